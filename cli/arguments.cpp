// Reading, fitting and explaining the arguments of a call.
#include "cli/arguments.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "host/values/civil_days.h"
#include "host/values/interval_kinds.h"
#include "host/values/value_forms.h"

namespace cli {

using refhost::quoted;

namespace {

constexpr const char* METHOD_WORDS[] = {"C", "D", "CONT", "DISC", "CONTINUOUS", "DISCRETE"};
constexpr const char* ALIGNMENT_WORDS[] = {"B",     "M",       "E",      "S",   "BEGINNING",
                                           "BEGIN", "BEG",     "MIDDLE", "MID", "ENDING",
                                           "END",   "SAMEDAY", "SAME"};
constexpr int64_t LAST_MODULE_DAY = 6589335;  // 20000-12-26, the module's last day

std::string upper_trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

template <size_t N>
bool is_word(std::string_view text, const char* const (&words)[N]) {
  const std::string u = upper_trimmed(text);
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return u == w; });
}

const char* argument_name(const function_info& f, int i) { return f.argument_names[i - 1]; }

// "argument 2 (start)" for messages.
std::string argument_words(const function_info& f, int i) {
  std::string words = "argument ";
  words += std::to_string(i);
  words += " (";
  words += argument_name(f, i);
  words += ")";
  return words;
}

bool is_value_argument(const function_info& f, int i) {
  return f.types[i - 1] == argument_type::number;
}

// Whether a value argument is the number of intervals (advance's n), which
// stays a plain number.
bool is_count_argument(const function_info& f, int i) {
  return f.id == function_id::advance && i == 3;
}

bool day_outside(double day) {
  return std::isfinite(day) && (std::floor(day) < static_cast<double>(refhost::FIRST_DAY) ||
                                std::floor(day) > static_cast<double>(LAST_MODULE_DAY));
}

// Whether a value, as the module takes it, lies outside the module's days.
bool outside_the_calendar(double value, ivl_kind interval_kind) {
  if (refhost::missing_letter(value) != 0) return false;
  if (interval_kind == IVL_KIND_DATE) return day_outside(value);
  if (interval_kind == IVL_KIND_DATETIME || interval_kind == IVL_KIND_TIME)
    return day_outside(std::floor(value / 86400));
  return false;
}

}  // namespace

bool is_method_word(std::string_view text) { return is_word(text, METHOD_WORDS); }
bool is_alignment_word(std::string_view text) { return is_word(text, ALIGNMENT_WORDS); }

std::string word_problem(std::string_view text, bool alignment) {
  const std::string u = upper_trimmed(text);
  std::string message = alignment
                            ? "not an alignment: write B, M, E or S (BEGIN, MIDDLE, END, SAMEDAY)"
                            : "not a method: write C (continuous) or D (discrete)";
  std::string best;
  size_t best_distance = std::max<size_t>(1, u.size() / 3);
  auto consider = [&](const char* w) {
    const size_t d = refhost::edit_distance(u, w);
    if (d <= best_distance && (best.empty() || d < best_distance)) {
      best = w;
      best_distance = d;
    }
  };
  if (alignment)
    for (const char* w : ALIGNMENT_WORDS) consider(w);
  else
    for (const char* w : METHOD_WORDS) consider(w);
  if (!best.empty() && u.size() > 1) message += "; did you mean " + best + "?";
  return message;
}

bool prepare_call(evaluator& ev, const function_info& f, const std::string_view* args, int count,
                  bool raw, prepared_call& out, std::string& error) {
  out = prepared_call{};
  out.function = &f;
  out.count = count;
  const interval_lookup& interval = ev.interval(args[1]);
  out.interval_known = interval.known;
  out.interval_kind = interval.facts.kind;
  out.custom = interval.facts.custom;
  for (int i = 1; i <= count; ++i) {
    const std::string_view text = args[i];
    if (!is_value_argument(f, i)) {
      if (text.size() > UINT16_MAX) {
        error = argument_words(f, i) + " is longer than 65535 bytes";
        return false;
      }
      out.texts[i] = text;
      continue;
    }
    out.texts[i] = text;
    refhost::parsed_value v;
    const char* why = nullptr;
    if (!refhost::parse_value(text, v, &why)) {
      error = argument_words(f, i) + " " + quoted(text) + ": " + why;
      return false;
    }
    if (is_count_argument(f, i)) {
      if (v.kind != IVL_KIND_NUMBER && v.kind != IVL_KIND_MISSING) {
        error = argument_words(f, i) + " " + quoted(text) + " is " + refhost::kind_article(v.kind) +
                ": n is a number of intervals, such as 1 or -3";
        return false;
      }
    } else if (interval.known) {
      const std::string& dt = interval.facts.datetime_form;
      std::string_view name = args[1];
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      const refhost::fit_context context{name, dt, "add --raw to give host numbers"};
      std::string why_not;
      if (!refhost::fit_value(v.value, v.kind, interval.facts.kind, raw, text, why_not, context)) {
        error = argument_words(f, i) + " " + why_not;
        return false;
      }
      if (v.kind == IVL_KIND_DATE && interval.facts.kind == IVL_KIND_DATETIME)
        v.kind = IVL_KIND_DATETIME;
    }
    out.numbers[i] = v.value;
    out.kinds[i] = v.kind;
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
  const function_info& f = *call.function;
  std::string message = "failed with result code " + std::to_string(result.code) + " (" +
                        refhost::result_code_name(result.code) + ")";
  const interval_lookup& interval = ev.interval(call.texts[1]);
  // The argument at fault: the one the module flagged, else the first one
  // the command can tell is wrong (the count function flags none).
  int bad = result.flagged;
  std::string why;
  if (bad == 0 || bad == 1) {
    if (!interval.known) {
      bad = 1;
      why = interval.error;
    }
  }
  if (bad == 0 && result.code == CODE_MISSING_ARGUMENT) {
    for (int i = 2; i <= call.count && bad == 0; ++i)
      if (is_value_argument(f, i) && refhost::missing_letter(call.numbers[i]) != 0) bad = i;
  }
  if (bad == 0 && call.count >= 4) {
    const bool alignment = f.id == function_id::advance;
    if (!(alignment ? is_alignment_word(call.texts[4]) : is_method_word(call.texts[4]))) bad = 4;
  }
  if (bad == 0 && f.id == function_id::count) {
    // The count function flags nothing: an advance by 0 from the start tells
    // whether the interval itself is refused.
    ev.text(1, call.texts[1]);
    ev.number(2, call.numbers[2]);
    ev.number(3, 0);
    if (ev.call(function_id::advance, 3).flagged == 1) bad = 1;
  }
  if (bad > 0) {
    const std::string_view text = call.texts[bad];
    message +=
        "; argument " + std::to_string(bad) + ", the " + argument_name(f, bad) + " " + quoted(text);
    if (!why.empty()) {
      const std::string named = quoted(text) + ": ";
      message += ": " + (why.rfind(named, 0) == 0 ? why.substr(named.size()) : why);
    } else if (is_value_argument(f, bad)) {
      message += result.code == CODE_MISSING_ARGUMENT ? ", is missing" : ", is not valid";
    } else if (bad == 4) {
      message += ": " + word_problem(text, f.id == function_id::advance);
    } else if (bad == 5) {
      const interval_lookup& base = ev.interval(text);
      const std::string named = quoted(text) + ": ";
      message +=
          base.known
              ? std::string(": not a base interval for this interval (see ivl help intervals)")
          : base.error.rfind(named, 0) == 0 ? ": " + base.error.substr(named.size())
                                            : ": " + base.error;
    } else if (interval.facts.custom) {
      message +=
          ": its data set cannot be used (the messages above say why), or its multiplier or shift "
          "does not fit it";
    } else {
      message += ": its multiplier, shift or weekend is not valid (see ivl help intervals)";
    }
    return message;
  }
  // Every argument is well formed: the values or the result lie outside the
  // calendar.
  for (int i = 2; i <= call.count; ++i) {
    if (is_value_argument(f, i) && !is_count_argument(f, i) &&
        outside_the_calendar(call.numbers[i],
                             call.interval_known ? call.interval_kind : IVL_KIND_DATE)) {
      return message + "; the " + argument_name(f, i) + " lies outside the years 1582 to 20000";
    }
  }
  if (call.custom)
    return message +
           "; no result: it would lie outside the custom interval's rows or the years 1582 to 20000";
  return message + "; the result lies outside the years 1582 to 20000";
}

ivl_kind result_kind(const prepared_call& call, bool raw) {
  if (raw || call.function->id == function_id::count) return IVL_KIND_NUMBER;
  return call.kinds[2];
}

bool result_fits(double value, ivl_kind kind, std::string& message) {
  if (refhost::has_written_form(value, kind)) return true;
  char buf[refhost::FORMAT_BUFFER];
  message = "the result (host number " + std::string(buf, refhost::format_number(value, buf)) +
            ") lies outside the years 1582 to 20000; --raw writes it as a host number";
  return false;
}

std::string written(double value, ivl_kind kind, const std::string& pattern) {
  char buf[refhost::FORMAT_BUFFER];
  const bool calendar = kind == IVL_KIND_DATE || kind == IVL_KIND_DATETIME || kind == IVL_KIND_TIME;
  if (pattern.empty() || !calendar || refhost::missing_letter(value) != 0 ||
      !std::isfinite(value) || !refhost::has_written_form(value, kind))
    return std::string(buf, refhost::format_value(value, kind, buf));
  tm t{};
  if (kind == IVL_KIND_TIME) {
    // A time of day: hours as they are (they may pass 23), on no date.
    const int64_t seconds = static_cast<int64_t>(std::floor(value));
    t.tm_hour = static_cast<int>(seconds / 3600);
    t.tm_min = static_cast<int>(refhost::floor_mod(seconds, 3600) / 60);
    t.tm_sec = static_cast<int>(refhost::floor_mod(seconds, 60));
  } else {
    const double day = kind == IVL_KIND_DATE ? std::floor(value) : std::floor(value / 86400);
    const int64_t days = static_cast<int64_t>(day);
    const refhost::civil_date date = refhost::from_days(days);
    t.tm_year = static_cast<int>(date.year - 1900);
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    t.tm_wday = refhost::weekday_of(days) - 1;  // 0 = Sunday
    t.tm_yday = static_cast<int>(days - refhost::to_days(date.year, 1, 1));
    if (kind == IVL_KIND_DATETIME) {
      const int64_t seconds = static_cast<int64_t>(std::floor(value - day * 86400));
      t.tm_hour = static_cast<int>(seconds / 3600);
      t.tm_min = static_cast<int>(seconds / 60 % 60);
      t.tm_sec = static_cast<int>(seconds % 60);
    }
  }
  char text[512];
  const size_t n = std::strftime(text, sizeof text, pattern.c_str(), &t);
  return std::string(text, n);
}

}  // namespace cli
