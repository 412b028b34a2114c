// Reading, fitting and explaining the arguments of a call, through the
// judgments of the embedding interface.
#include "cli/arguments.h"

#include <cmath>
#include <ctime>

namespace cli {

namespace {

// Size of the buffers one value is formatted into; written() keeps at most 95 characters, leaving
// room for the terminator.
constexpr size_t VALUE_TEXT = 96;

ivl_function function_of(const function_info& f) {
  return f.id == function_id::advance ? IVL_FUNCTION_ADVANCE : IVL_FUNCTION_COUNT;
}

// Borrows the bytes without copying or terminating them, so the viewed text must outlive every use
// of the result.
ivl_text text_of(std::string_view s) { return {s.data(), s.size()}; }

// Arguments are counted from 1 but types is indexed from 0, hence i - 1; i must be at least 1.
bool is_value_argument(const function_info& f, int i) {
  return f.types[i - 1] == argument_type::number;
}

// The digits of the fraction of a written datetime or time, or -1.
int fraction_digits_of(std::string_view text, ivl_kind kind) {
  if (kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME) return -1;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const size_t dot = text.rfind('.');
  // A dot counts as a fraction only in a text that also has a colon. "10:00:00.250" has 12 bytes
  // with the dot at index 8, so 12 - 8 - 1 gives 3.
  if (dot == std::string_view::npos || text.find(':') == std::string_view::npos) return -1;
  return static_cast<int>(text.size() - dot - 1);
}

}  // namespace

bool is_method_word(std::string_view text) { return ivl_method_letter(text_of(text)) != 0; }
bool is_alignment_word(std::string_view text) { return ivl_alignment_letter(text_of(text)) != 0; }

std::string word_problem(evaluator& ev, std::string_view text, bool alignment) {
  char message[1024] = "";
  // The message starts empty, so if nothing is written to it the caller gets an empty string.
  ivl_text_argument(ev.session(), alignment ? IVL_FUNCTION_ADVANCE : IVL_FUNCTION_COUNT, 4,
                    ivl_text{nullptr, 0}, text_of(text), message, sizeof message);
  return message;
}

bool prepare_call(evaluator& ev, const function_info& f, const std::string_view* args, int count,
                  bool raw, prepared_call& out, std::string& error) {
  // Clears leftovers of an earlier call. When a later argument is refused, out stays partly filled
  // and must not be used.
  out = prepared_call{};
  out.function = &f;
  out.count = count;
  // args[1] is read before count is looked at, so callers must check the number of arguments
  // first, as batch does.
  const interval_lookup& interval = ev.interval(args[1]);
  out.interval_known = interval.known;
  out.interval_kind = interval.facts.kind;
  char message[1024];
  for (int i = 1; i <= count; ++i) {
    const std::string_view text = args[i];
    // Only the view is stored: the prepared call is valid no longer than the caller's text, in
    // batch until the next record is read.
    out.texts[i] = text;
    if (!is_value_argument(f, i)) {
      // 65535 bytes still pass, 65536 are refused. Only text arguments are measured here.
      if (text.size() > UINT16_MAX) {
        // Appended piece by piece (a sum of temporaries here trips a false
        // overlap warning of GCC 12 on i386).
        error.assign("argument ");
        error.append(std::to_string(i));
        error.append(" (");
        error.append(f.argument_names[i - 1]);
        error.append(") is longer than 65535 bytes");
        return false;
      }
      continue;
    }
    ivl_kind kind = IVL_KIND_NUMBER;
    // The interval's facts are the evaluator's, asked once per text.
    if (ivl_read_argument(function_of(f), i, text_of(args[1]),
                          interval.known ? &interval.facts : nullptr, text_of(text), raw ? 1 : 0,
                          &out.numbers[i], &kind, message, sizeof message) != 0) {
      // The hint below depends on the exact ending of this message; if that wording changes, --raw
      // is no longer suggested.
      error = message;
      // The command's way of passing one.
      if (error.ends_with(", or pass it as a host number")) error += " (add --raw)";
      return false;
    }
    out.kinds[i] = kind;
    if (i == 2) out.fraction_digits = fraction_digits_of(text, kind);
  }
  return true;
}

call_result make_call(evaluator& ev, const prepared_call& call) {
  const function_info& f = *call.function;
  for (int i = 1; i <= call.count; ++i) {
    if (is_value_argument(f, i))
      ev.number(i, call.numbers[i]);
    else
      ev.text(i, call.texts[i]);
  }
  return ev.call(f.id, call.count);
}

std::string explain_failure(evaluator& ev, const prepared_call& call, const call_result& result) {
  // Slots past count were zeroed by prepare_call, and an omitted word or base stays a null text of
  // size 0.
  ivl_call_row row{text_of(call.texts[1]), call.numbers[2], call.numbers[3], {nullptr, 0},
                   {nullptr, 0}};
  if (call.count >= 4) row.word = text_of(call.texts[4]);
  if (call.count >= 5) row.base = text_of(call.texts[5]);
  char message[1024] = "";
  ivl_failure_message(ev.session(), function_of(*call.function), &row, result.code,
                      static_cast<uint8_t>(result.flagged), message, sizeof message);
  return message;
}

ivl_kind result_kind(const prepared_call& call, bool raw) {
  if (raw || call.function->id == function_id::count) return IVL_KIND_NUMBER;
  const ivl_kind written = call.kinds[2];
  // The opposite case, a datetime start with a date interval, falls through and keeps the datetime
  // form; result_value() then converts the number.
  if (written == IVL_KIND_DATE && call.interval_known && call.interval_kind == IVL_KIND_DATETIME)
    return IVL_KIND_DATETIME;
  return written;
}

double result_value(const prepared_call& call, double value, bool raw) {
  const ivl_kind form = result_kind(call, raw);
  if (form == IVL_KIND_NUMBER || !call.interval_known) return value;
  // The result comes in the interval's kind. If it cannot be converted to the start's form, it is
  // returned unchanged.
  double out = value;
  // A datetime at midnight given to a date interval answers in its own form.
  if (ivl_convert_kind(value, call.interval_kind, form, &out) != IVL_CONVERTED) return value;
  return out;
}

bool result_fits(double value, ivl_kind kind, std::string& message) {
  if (ivl_has_written_form(value, kind)) return true;
  char buf[VALUE_TEXT];
  ivl_format_value(value, IVL_KIND_NUMBER, buf, sizeof buf);
  message = std::string("the result (host number ") + buf +
            ") has no ISO form: it lies outside 1582-01-01 to 20000-12-31; --raw writes it as a "
            "host number";
  return false;
}

char zone_conversion(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    size_t j = i + 1;
    // Flags, a width and the E or O modifier may stand between.
    while (j < pattern.size() &&
           (pattern[j] == '-' || pattern[j] == '_' || pattern[j] == '0' || pattern[j] == '^' ||
            pattern[j] == '#' || (pattern[j] >= '1' && pattern[j] <= '9') || pattern[j] == 'E' ||
            pattern[j] == 'O'))
      ++j;
    // The pattern ends inside a conversion, so there is no letter left to judge.
    if (j >= pattern.size()) break;
    const char c = pattern[j];
    if (c == 's' || c == 'z' || c == 'Z') return c;
    // Resuming after the conversion letter keeps the second % of "%%z" from starting a new one:
    // that z is plain text and the answer is 0. In "%-5z" the flag and width are skipped and z is
    // returned.
    i = j;  // "%%" and every other conversion
  }
  return 0;
}

std::string written(double value, ivl_kind kind, const std::string& pattern,
                    int fraction_digits) {
  char buf[VALUE_TEXT];
  ivl_civil c{};
  const bool calendar = kind == IVL_KIND_DATE || kind == IVL_KIND_DATETIME || kind == IVL_KIND_TIME;
  // The split runs last, only for a calendar kind with a pattern; a value it cannot split falls
  // back to the plain form.
  if (pattern.empty() || !calendar || ivl_split_value(value, kind, &c) != 0) {
    const size_t n = fraction_digits >= 0
                         ? ivl_format_value_digits(value, kind, fraction_digits, buf, sizeof buf)
                         : ivl_format_value(value, kind, buf, sizeof buf);
    // The length returned may reach the buffer size, so it is cut to what the buffer can hold.
    return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
  }
  tm t{};
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  if (kind != IVL_KIND_TIME) {
    // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. A time leaves all
    // the date fields zero.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_wday = c.weekday;
    t.tm_yday = c.day_of_year;
  }
  char text[512];
  // strftime returns 0 when the text does not fit, which gives an empty string here.
  const size_t n = std::strftime(text, sizeof text, pattern.c_str(), &t);
  return std::string(text, n);
}

}  // namespace cli
