// The judgments of host/embed/row_judgments.h.
#include "host/embed/row_judgments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/ivl_host.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"
#include "module/frame/argument_block.h"
#include "module/frame/missing_value.h"
#include "host/services/text_services.h"
#include "module/interval/catalogue.h"
#include "module/interval/interval_syntax.h"

namespace refhost {

namespace {


// Explains rows that fail: which argument is at fault, whether a base suits its interval, and what
// to tell the user. The column calls ask count_fault and base_fits while a row is evaluated;
// failure_message draws on both, with the row's code and flag, to build the full text. Where a
// judgment needs the module's own opinion it goes through call_module, which works on a local
// argument block and leaves the session's slots alone. The shared state is the session's
// base_memo, read and written here without a lock, so the caller must hold the session.
std::string upper_trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return refhost::ascii_upper_text(s);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The message of a lookup that names its text first ("'X': not an
// interval"), without the text.
std::string without_text(std::string_view text, const std::string& message) {
  // The prefix is cut only when the message really starts with the quoted text; any other message
  // is returned whole.
  const std::string named = quoted(text) + ": ";
  return message.rfind(named, 0) == 0 ? message.substr(named.size()) : message;
}

// Values counted in days, in seconds or as plain numbers.
char unit_of(ivl_kind kind) {
  switch (kind) {
    case IVL_KIND_DATE: return 'd';
    // Times and datetimes share a unit, so base_fits lets an interval of one kind take a base of
    // the other.
    case IVL_KIND_DATETIME:
    case IVL_KIND_TIME: return 's';
    default: return 'o';
  }
}

const char* values_of(ivl_kind kind) {
  switch (kind) {
    case IVL_KIND_DATE: return "dates";
    case IVL_KIND_DATETIME: return "datetimes";
    case IVL_KIND_TIME: return "times and datetimes";
    default: return "plain numbers";
  }
}

// The span of twelve intervals from 2000-01-01 (its midnight for values in
// seconds), or NaN when the module gives none.
double span_of(ivl_session& session, std::string_view interval, ivl_kind kind) {
  constexpr double REFERENCE_DAY = 14610;  // 2000-01-01
  row_arguments row;
  row.advance = true;
  row.count = 3;
  row.interval = interval;
  row.start = kind == IVL_KIND_DATE     ? REFERENCE_DAY
              : unit_of(kind) == 's'    ? REFERENCE_DAY * IVL_SECONDS_PER_DAY
                                        : 0;
  row.third = 0;
  // Two calls, advancing by 0 and by 12 from the same start, are subtracted, so the result
  // measures twelve steps and not the distance of the start from its own interval's beginning.
  const single_answer first = call_module(session, row);
  row.third = 12;
  const single_answer last = call_module(session, row);
  if (first.code != 0 || last.code != 0 || std::isnan(first.value) || std::isnan(last.value))
    return std::nan("");
  return last.value - first.value;
}

std::string outside_words() {
  return std::string("1582-01-01 to ") + IVL_LAST_DAY_TEXT;
}

// An infinite value lies outside every calendar.
bool day_outside(double day) {
  // The floor keeps a fraction of the last day inside the calendar. A NaN counts as outside here,
  // so missing values must be sorted out before the call.
  return !std::isfinite(day) || std::floor(day) < static_cast<double>(IVL_FIRST_DAY) ||
         std::floor(day) > static_cast<double>(IVL_LAST_DAY);
}

// Whether a value, as the module takes it, lies outside its days: values in
// seconds (datetimes, and the times and datetimes of HOUR, MINUTE, SECOND)
// by the day they fall on.
bool outside_the_calendar(double value, ivl_kind kind) {
  if (ivl::is_nan(value)) return false;
  if (kind == IVL_KIND_DATE) return day_outside(value);
  // Floor and not truncation: one second before day 0 falls on day -1, not on day 0.
  if (kind == IVL_KIND_DATETIME || kind == IVL_KIND_TIME)
    return day_outside(std::floor(value / IVL_SECONDS_PER_DAY));
  return false;
}

// "argument 2 (start) is missing", naming a special missing value (.A).
std::string missing_words(bool advance, int argument, double value) {
  // The ordinary missing value adds no letter to the message; only a special one is named.
  const char letter = missing_letter(value);
  std::string words = argument_words(advance, argument) + " is missing";
  if (letter != 0 && letter != '.') words += std::string(" (.") + letter + ")";
  return words;
}

std::string code_words(int32_t code) { return " (result code " + std::to_string(code) + ")"; }

}  // namespace

// Numbers outside the call's own list give an empty string and never null, so argument_words can
// append the result unchecked. Argument 5 has a name only for the advance.
const char* argument_name(bool advance, int argument) {
  static const char* const COUNT[] = {"interval", "start", "end", "method"};
  static const char* const ADVANCE[] = {"interval", "start", "n", "alignment", "base"};
  if (argument < 1) return "";
  if (advance) return argument <= 5 ? ADVANCE[argument - 1] : "";
  return argument <= 4 ? COUNT[argument - 1] : "";
}

std::string argument_words(bool advance, int argument) {
  return "argument " + std::to_string(argument) + " (" + argument_name(advance, argument) + ")";
}

std::string word_problem(std::string_view text, bool alignment) {
  const std::string u = upper_trimmed(text);
  std::string message = alignment
                            ? "not an alignment: write B, M, E or S (BEGIN, MIDDLE, END, SAMEDAY)"
                            : "not a method: write C (continuous) or D (discrete)";
  std::string best;
  // The allowed distance grows with the text: up to 5 letters allow 1 edit, 9 letters allow 3.
  // This keeps a short text from matching a word it hardly resembles.
  size_t best_distance = std::max<size_t>(1, u.size() / 3);
  // The nearest of the words the module takes (the header's lists).
  const std::string_view words = alignment ? IVL_ALIGNMENT_WORDS : IVL_METHOD_WORDS;
  for (size_t at = 0; at < words.size();) {
    size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    const std::string_view w = words.substr(at, end - at);
    at = end + 1;
    const size_t d = edit_distance(u, w);
    // The first word may lie exactly at the limit; later ones must be strictly nearer, so on a tie
    // the word listed first stays.
    if (d <= best_distance && (best.empty() || d < best_distance)) {
      best = std::string(w);
      best_distance = d;
    }
  }
  // A single letter gets no suggestion, because one edit turns it into any other one-letter word.
  if (!best.empty() && u.size() > 1) message += "; did you mean " + best + "?";
  return message;
}

// Names the base that belongs to an interval, for use in a suggestion. An empty result means there
// is none to name: the text is empty, too long or unreadable, or its code has no entry in the
// switch.
std::string derived_base(std::string_view interval) {
  // The text as the module's syntax reads it.
  std::string u(trimmed(interval));
  if (u.empty() || u.size() > 21) return {};
  const uint8_t* upcase = ops::latin1_upcase_table();
  for (char& c : u) c = static_cast<char>(upcase[static_cast<uint8_t>(c)]);
  ivl::parsed_interval record{};
  record.multiplier = 1;
  ivl::interval_syntax syntax{};
  if (ivl::read_interval_syntax(u.data(), static_cast<int32_t>(u.size()),
                                ops::latin1_class_table(), &record, &syntax) != ivl::PARSE_OK)
    return {};
  const bool datetime = syntax.prefix_length > 0;
  std::string base;
  switch (syntax.code) {
    case ivl::CODE_SECOND: base = "SECOND"; break;
    case ivl::CODE_MINUTE: base = "MINUTE"; break;
    case ivl::CODE_HOUR: base = "HOUR"; break;
    case ivl::CODE_DAY:
    case ivl::CODE_WEEK:
    case ivl::CODE_WEEKV: base = "DAY"; break;
    case ivl::CODE_WEEKDAY: {
      // The interval's own weekend, unless it is Saturday and Sunday.
      base = "WEEKDAY";
      // The usual weekend is exactly two days off, at positions 0 and 6. Any other is spelled out
      // with digits one above the position: days off at 5 and 6 give WEEKDAY67W.
      const bool usual = record.workdays == 5 && record.weekend[0] != 0 && record.weekend[6] != 0;
      if (!usual) {
        for (int d = 0; d < 7; ++d)
          if (record.weekend[d] != 0) base += static_cast<char>('1' + d);
        base += 'W';
      }
      break;
    }
    case ivl::CODE_TENDAY: base = "TENDAY"; break;
    case ivl::CODE_SEMIMONTH: base = "SEMIMONTH"; break;
    case ivl::CODE_MONTH:
    case ivl::CODE_QTR:
    case ivl::CODE_SEMIYEAR:
    case ivl::CODE_YEAR: base = "MONTH"; break;
    // Retail quarters and years go back to the month of their own week pattern, not to the
    // calendar MONTH.
    case ivl::CODE_R445MON:
    case ivl::CODE_R445QTR:
    case ivl::CODE_R445YR: base = "R445MON"; break;
    case ivl::CODE_R454MON:
    case ivl::CODE_R454QTR:
    case ivl::CODE_R454YR: base = "R454MON"; break;
    case ivl::CODE_R544MON:
    case ivl::CODE_R544QTR:
    case ivl::CODE_R544YR: base = "R544MON"; break;
    case ivl::CODE_YEARV: base = "WEEKV"; break;
    default: return {};  // NONE, OBS, a custom name
  }
  // A prefixed interval gets a prefixed base, so that both take the same kind of values: a
  // prefixed QTR gives DTMONTH.
  return datetime ? "DT" + base : base;
}

// Makes one call on a block of its own, so it can run while the session's slots still hold a row.
// The texts are not copied: row's views must stay valid during the call.
single_answer call_module(ivl_session& session, const row_arguments& row) {
  ivl::argument_block block{};
  // Both arrays are indexed by argument number, so entry 0 is unused; the start is argument 2 and
  // the end or n is argument 3.
  double numbers[4] = {0, 0, row.start, row.third};
  ivl::text_descriptor texts[6] = {};
  const std::string_view words[6] = {{}, row.interval, {}, {}, row.word, row.base};
  block.arg[0].count = row.count;
  for (int a = 1; a <= row.count; ++a) {
    if (a == 2 || a == 3) {
      block.arg[a].value = &numbers[a];
      continue;
    }
    // The descriptor's length has 16 bits. A longer text is refused under its argument number
    // before the module is called, as in the column calls.
    if (words[a].size() > UINT16_MAX) return {ivl::missing_value(), ivl::STATUS_INVALID_ARGUMENT,
                                              static_cast<uint8_t>(a)};
    texts[a].length = static_cast<uint16_t>(words[a].size());
    texts[a].bytes = words[a].empty() ? "" : words[a].data();
    block.arg[a].value = &texts[a];
  }
  const ivl::function_vector* v = session.module->vector;
  double result = ivl::missing_value();
  const int32_t code = (row.advance ? v->advance : v->count)(&block, &result);
  uint8_t flag = 0;
  // The lowest flagged argument wins, since the loop stops at the first flag.
  for (int a = 1; a <= row.count && flag == 0; ++a)
    if (block.arg[a].slot[1] & ivl::ARGUMENT_INVALID) flag = static_cast<uint8_t>(a);
  return {result, code, flag};
}

bool base_fits(ivl_session& session, std::string_view interval, std::string_view base,
               std::string* message) {
  // The memo holds just the last pair, which is enough for a column whose interval and base stay
  // the same from row to row. It depends on options and data sets too, so whatever changes those
  // must clear valid.
  auto& memo = session.base_memo;
  if (memo.valid && memo.interval == interval && memo.base == base) {
    if (!memo.fits && message != nullptr) *message = memo.message;
    return memo.fits;
  }
  interval_facts of_interval, of_base;
  std::string error;
  bool fits = true;
  std::string why;
  if (!interval_kind(*session.host, interval, of_interval, error)) {
    // Answering true here keeps the blame off argument 5 when the interval itself is unknown.
    fits = true;  // the interval's own fault comes first
  } else if (!interval_kind(*session.host, base, of_base, error)) {
    fits = false;
    why = argument_words(true, 5) + " " + quoted(base) + ": " + without_text(base, error);
  } else {
    const std::string own = derived_base(interval);
    const std::string shown_interval(trimmed(interval));
    auto refuse = [&](const std::string& reason) {
      fits = false;
      why = argument_words(true, 5) + " " + quoted(base) + ": " + reason;
      if (!own.empty())
        why += "; give " + own + ", the base " + shown_interval +
               " takes by itself, or leave the base out";
      else
        why += "; leave the base out";
    };
    if (unit_of(of_interval.kind) != unit_of(of_base.kind)) {
      refuse(std::string("a base must take the same kind of values as the interval, but ") +
             shown_interval + " takes " + values_of(of_interval.kind) + " and " +
             std::string(trimmed(base)) + " " + values_of(of_base.kind));
    } else if (!of_interval.custom && !of_base.custom) {
      // Coarser: twelve of the base span clearly more than twelve of the
      // interval (a retail month and a calendar month are alike).
      const double own_span = span_of(session, interval, of_interval.kind);
      const double base_span = span_of(session, base, of_base.kind);
      // The factor leaves room for intervals of nearly equal length. If twelve of the interval
      // span 366 days, the limit is 439.2: a base spanning 364 passes, one spanning 1096 is
      // refused. When either span is NaN, no refusal follows.
      if (!std::isnan(own_span) && !std::isnan(base_span) && base_span > own_span * 1.2)
        refuse(std::string("a base must be no coarser than the interval, but ") +
               std::string(trimmed(base)) + " is coarser than " + shown_interval);
    }
  }
  // Refusals are stored with their message, so a repeated bad pair costs no new lookups or module
  // calls.
  memo.valid = true;
  memo.interval.assign(interval);
  memo.base.assign(base);
  memo.fits = fits;
  memo.message = why;
  if (!fits && message != nullptr) *message = why;
  return fits;
}

// Finds the argument behind a failed count, or 0 when none can be blamed. A missing start is
// reported before a missing end.
uint8_t count_fault(ivl_session& session, const row_arguments& row, int32_t code) {
  if (code == ivl::STATUS_MISSING_ARGUMENT) {
    if (ivl::is_nan(row.start)) return 2;
    if (ivl::is_nan(row.third)) return 3;
    return 0;
  }
  if (code != ivl::STATUS_INVALID_ARGUMENT) return 0;
  // The advance reads the interval as the count does and flags it.
  row_arguments probe;
  probe.advance = true;
  probe.count = 3;
  probe.interval = row.interval;
  // A missing start is replaced by 0, so that it cannot disturb the probe, whose purpose is to see
  // whether the interval gets flagged.
  probe.start = ivl::is_nan(row.start) ? 0 : row.start;
  probe.third = 0;
  if (call_module(session, probe).flag == 1) return 1;
  if (row.count >= 4 && ivl_method_letter(ivl_text{row.word.data(), row.word.size()}) == 0)
    return 4;
  return 0;
}

std::string failure_message(ivl_session& session, const row_arguments& row, int32_t code,
                            uint8_t flag) {
  if (code == ivl::STATUS_OK) return {};
  const bool advance = row.advance;
  const std::string tail = code_words(code);
  interval_facts facts;
  std::string interval_error;
  const bool known = interval_kind(*session.host, row.interval, facts, interval_error);
  // Only the count needs this search; for the advance, the flag is taken as given.
  if (flag == 0 && !advance) flag = count_fault(session, row, code);
  switch (flag) {
    case 1: {
      std::string m = argument_words(advance, 1) + " " + quoted(row.interval) + ": ";
      if (!known)
        m += without_text(row.interval, interval_error);
      else if (facts.custom)
        m += "its data set cannot be used (the host's log says why), or its multiplier or shift "
             "does not fit it";
      else
        m += "its multiplier, shift or weekend is not valid (see the intervals in the docs)";
      return m + tail;
    }
    case 2:
    case 3:
      if (code != ivl::STATUS_MISSING_ARGUMENT) return argument_words(advance, flag) + " is not valid" + tail;
      return missing_words(advance, flag, flag == 2 ? row.start : row.third) + tail;
    case 4:
      return argument_words(advance, 4) + " " + quoted(row.word) + ": " +
             word_problem(row.word, advance) + tail;
    case 5: {
      std::string m;
      // base_fits supplies the reason, from its memo when this pair was judged last. If it finds
      // nothing wrong, the general sentence below is used.
      if (!base_fits(session, row.interval, row.base, &m))
        return m + tail;
      return argument_words(advance, 5) + " " + quoted(row.base) +
             ": not a base interval for this interval" + tail;
    }
    default: break;
  }
  if (code == ivl::STATUS_MISSING_ARGUMENT) {
    // With no flag to go by, the start is named if it is missing, otherwise argument 3.
    const int which = ivl::is_nan(row.start) ? 2 : 3;
    return missing_words(advance, which, which == 2 ? row.start : row.third) + tail;
  }
  // An interval that cannot be looked up has no kind, so its values are then judged as dates.
  const ivl_kind kind = known ? facts.kind : IVL_KIND_DATE;
  if (outside_the_calendar(row.start, kind))
    return "the start lies outside " + outside_words() + tail;
  // Only the count's third argument is a date or time; for the advance it is a number of
  // intervals, which has no place in the calendar.
  if (!advance && outside_the_calendar(row.third, kind))
    return "the end lies outside " + outside_words() + tail;
  if (known && facts.custom)
    return "no result: it would lie outside the custom interval's rows or " + outside_words() +
           tail;
  // Reached only when no argument is flagged or missing and the given values lie inside the
  // calendar, which leaves the result.
  return "the result lies outside " + outside_words() + tail;
}

}  // namespace refhost
