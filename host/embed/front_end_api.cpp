// The facts and judgments of the embedding interface that every front end
// shares (host/ivl_host.h): missing values, the method and alignment words,
// whole numbers, what an interval takes, the arguments of a call and the
// message of a failed row, the INTERVALDS check and the version record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/embed/embed_session.h"
#include "host/embed/row_judgments.h"
#include "host/ivl_host.h"
#include "host/values/interval_kinds.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"
#include "module/interval/catalogue.h"

// Turns a caller's texts and numbers into fitted values, single letters, facts and error messages
// behind C functions. Argument values take one of two paths to the same fitting helpers.
// ivl_value_argument and ivl_fit_argument look the interval up under the session's lock, helped by
// the session's memo. ivl_read_argument and ivl_fit_to take no session and rely on the facts a
// caller got earlier from ivl_interval_info_of. A caller's number is overwritten only once it has
// been accepted. Functions that touch the host or module hold a SessionCall first, and those that
// build strings catch exceptions so that none crosses the C boundary.
static_assert(IVL_STATUS_MISSING_ARGUMENT == ivl::STATUS_MISSING_ARGUMENT);
// Status codes are handed to the host's helpers without conversion, so a difference between the
// public and the module's numbers has to stop the build.
static_assert(IVL_STATUS_INVALID_ARGUMENT == ivl::STATUS_INVALID_ARGUMENT);
static_assert(IVL_SECONDS_PER_DAY == 86400);

namespace {

// Copies text into a caller's buffer, NUL terminated and cut to fit;
// returns the text's length.
size_t copy_out(std::string_view text, char* buf, size_t size) {
  // The size test also protects the subtraction below: size is unsigned, and 0 - 1 would wrap to a
  // huge limit. With size 4 and the text "abcdef", n is 3, the buffer gets "abc" and a NUL, and
  // the result is 6.
  if (buf != nullptr && size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  // This is the uncut length, even when nothing was written. A result of size or more tells the
  // caller that the text was cut, and a null buffer can be used to measure.
  return text.size();
}

// Taking the field as an array reference lets N follow the field's declared size, so the cut
// always matches the record. A pointer parameter would lose that size.
template <size_t N>
void copy_field(std::string_view text, char (&field)[N]) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  copy_out(text, field, N);
}

// A null pointer gives an empty view whatever its size says, so this alone cannot tell a malformed
// text from an empty one. Entry points test bad_text first for that reason.
std::string_view view(ivl_text t) {
  return t.size == 0 || t.data == nullptr ? std::string_view() : std::string_view(t.data, t.size);
}

// Null with size 0 is a valid empty text; only null with a size above 0 is refused.
bool bad_text(ivl_text t) { return t.data == nullptr && t.size != 0; }

// Removes blanks only: a tab or line break stays and takes part in later comparisons. The result
// still points into the caller's text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The word's letter when text is one of the blank-separated words (upper
// cased in a buffer of its own: asked for every row, it allocates nothing).
char letter_in(std::string_view words, ivl_text text) {
  // Zero means "not one of the words" for every kind of failure: a malformed text, a blank one,
  // one that is too long or one that is unknown.
  if (bad_text(text)) return 0;
  const std::string_view t = trimmed(view(text));
  // The limit of 12 is the size of the buffer below, and the two must change together. A listed
  // word longer than that could never match.
  if (t.empty() || t.size() > 12) return 0;
  char buffer[12];
  for (size_t i = 0; i < t.size(); ++i)
    buffer[i] = refhost::ascii_upper(t[i]);
  const std::string_view u(buffer, t.size());
  size_t at = 0;
  // Compares whole words, so an abbreviation matches only if it is listed itself. With words "AB
  // CD" and text " cd ", the first round compares "AB", at moves to 3, the second round takes "CD"
  // up to the end of the list, and 'C' is returned. A text with a blank inside cannot match, since
  // no piece cut here contains one.
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(at, end - at) == u) return u[0];
    // After the last word this is one past the list's size, which ends the loop.
    at = end + 1;
  }
  return 0;
}


constexpr const char* kNoSession = "no session: the session is null (open one with ivl_open)";

// n of an advance: a plain number, finite and in range.
bool fit_count_of_intervals(double value, ivl_kind kind, std::string_view shown,
                            std::string& error) {
  // A date is refused here although it is a double like any other, because only its kind shows
  // that it is no count. A missing value passes this test and is left to the range check.
  if (kind != IVL_KIND_NUMBER && kind != IVL_KIND_MISSING) {
    error = refhost::argument_words(true, 3) + " " + refhost::quoted(shown) + " is " +
            refhost::kind_article(kind) + ": n is a number of intervals, such as 1 or -3";
    return false;
  }
  std::string why_not;
  if (!refhost::value_in_range(value, kind, shown, why_not)) {
    error = refhost::argument_words(true, 3) + " " + why_not;
    return false;
  }
  return true;
}

// A value of a call whose interval is not one (the call names the interval):
// judged by its range alone.
bool fit_range_only(bool advance, int argument, double value, ivl_kind kind,
                    std::string_view shown, std::string& error) {
  // The value is received as a copy, so nothing is converted. True means only that the number is
  // in range; it says nothing in favour of the interval.
  std::string why_not;
  if (refhost::value_in_range(value, kind, shown, why_not)) return true;
  error = refhost::argument_words(advance, argument) + " " + why_not;
  return false;
}

// fit_value, its message naming the argument.
bool fit_named(bool advance, int argument, std::string_view interval,
               std::string_view datetime_form, double& value, ivl_kind kind,
               ivl_kind interval_kind, bool raw, std::string_view shown, std::string& error) {
  // The context holds views, not copies: interval and datetime_form must stay alive until
  // fit_value returns.
  const refhost::fit_context context{trimmed(interval), datetime_form,
                                     "pass it as a host number"};
  std::string why_not;
  if (refhost::fit_value(value, kind, interval_kind, raw, shown, why_not, context)) return true;
  error = refhost::argument_words(advance, argument) + " " + why_not;
  return false;
}

// Fits a read value to the interval, with the session held; the message
// names the argument.
bool fit_to_interval(ivl_session& session, bool advance, int argument, std::string_view interval,
                     double& value, ivl_kind kind, bool raw, std::string_view shown,
                     std::string& error) {
  // The third argument of an advance is a count and does not depend on the interval, so the lookup
  // and the memo are skipped.
  if (advance && argument == 3) return fit_count_of_intervals(value, kind, shown, error);
  auto& memo = session.interval_memo;
  // The comparison is exact, so the same interval in other case or with extra blanks is looked up
  // again and replaces the memo. The memo belongs to the session, which is why the caller must
  // hold it.
  if (!memo.valid || memo.text != interval) {
    refhost::interval_facts facts;
    std::string why;
    // Cleared before anything can fail or throw. If the lookup refuses the interval or an
    // assignment below runs out of memory, a half-written memo is never used; the next row asks
    // again.
    memo.valid = false;
    // An interval that is not one is the call's fault, named by the call.
    if (!refhost::interval_kind(*session.host, interval, facts, why))
      return fit_range_only(advance, argument, value, kind, shown, error);
    memo.text.assign(interval);
    memo.kind = facts.kind;
    memo.datetime_form = facts.datetime_form;
    // Set last, once text, kind and form belong together. A custom interval leaves it false, so
    // its next row goes through the lookup again.
    memo.valid = !facts.custom;
    if (facts.custom)
      return fit_named(advance, argument, interval, facts.datetime_form, value, kind, facts.kind,
                       raw, shown, error);
  }
  // Reached with a memo that matched or was just filled from a catalogue interval.
  return fit_named(advance, argument, interval, memo.datetime_form, value, kind, memo.kind, raw,
                   shown, error);
}

// Fits a value to an interval of known facts; the message names the
// argument.
bool fit_with(bool advance, int argument, std::string_view interval,
              const ivl_interval_info* info, double& value, ivl_kind kind, bool raw,
              std::string_view shown, std::string& error) {
  // Same rule as in fit_to_interval: a count is judged without the interval's facts, so info may
  // be null here.
  if (advance && argument == 3) return fit_count_of_intervals(value, kind, shown, error);
  // The value can still be accepted on its range, leaving the interval to be reported by the call
  // itself.
  if (info == nullptr)  // the call names an interval that is not one
    return fit_range_only(advance, argument, value, kind, shown, error);
  // The values that fit, without building a message (every row of a column
  // of the interval's own kind).
  if (refhost::fit_without_message(value, kind, info->kind, raw)) return true;
  // A false answer from the quick test is not yet a refusal. The full fit decides, and may still
  // accept the value.
  return fit_named(advance, argument, interval, info->datetime_form, value, kind, info->kind, raw,
                   shown, error);
}

}  // namespace

extern "C" {

IVL_HOST_API int ivl_read_argument(ivl_function function, int argument, ivl_text interval,
                                   const ivl_interval_info* info, ivl_text text, int raw,
                                   double* value, ivl_kind* kind, char* error,
                                   size_t error_size) {
  // Any function value other than IVL_FUNCTION_ADVANCE is treated as the other function; it is not
  // checked.
  const bool advance = function == IVL_FUNCTION_ADVANCE;
  if (value == nullptr || bad_text(interval) || bad_text(text) || argument < 2 || argument > 3)
    return refhost::set_error(error, error_size,
                              "ivl_read_argument: argument 2 or 3, a text and a place for the "
                              "value");
  // Strings are built below and may throw, and an exception must not leave a C function.
  try {
    refhost::parsed_value v;
    const char* why = nullptr;
    if (!refhost::parse_value(view(text), v, &why)) {
      return refhost::set_error(error, error_size,
                                refhost::argument_words(advance, argument) + " " +
                                    refhost::quoted(view(text)) + ": " + why);
    }
    std::string message;
    if (!fit_with(advance, argument, view(interval), info, v.value, v.kind, raw != 0, view(text),
                  message))
      return refhost::set_error(error, error_size, message);
    *value = v.value;
    // This is the kind the text was read as, not the interval's kind: fitting receives the kind by
    // value and cannot change it.
    if (kind != nullptr) *kind = v.kind;
    // The error buffer is left as it was on success, unlike in ivl_value_argument, so callers must
    // go by the result and not by the buffer.
    return 0;
  } catch (...) {
    return refhost::set_error(error, error_size, "out of memory");
  }
}

IVL_HOST_API int ivl_fit_to(ivl_function function, int argument, ivl_text interval,
                            const ivl_interval_info* info, double* value, ivl_kind value_kind,
                            int raw, ivl_text shown, char* error, size_t error_size) {
  if (value == nullptr || bad_text(interval) || bad_text(shown) || argument < 2 || argument > 3 ||
      value_kind < IVL_KIND_NUMBER || value_kind > IVL_KIND_MISSING)
    return refhost::set_error(error, error_size,
                              "ivl_fit_to: argument 2 or 3, a kind and a place for the value");
  // A start or end that fits without a message (a column of the interval's
  // own kind) is answered at once.
  if (info != nullptr && !(function == IVL_FUNCTION_ADVANCE && argument == 3) &&
      refhost::fit_without_message(*value, value_kind, info->kind, raw != 0))
    return 0;
  try {
    std::string message;
    // Fitting works on a copy, so a refused value leaves the caller's number unchanged.
    double v = *value;
    if (!fit_with(function == IVL_FUNCTION_ADVANCE, argument, view(interval), info, v, value_kind,
                  raw != 0, view(shown), message))
      return refhost::set_error(error, error_size, message);
    *value = v;
    return 0;
  } catch (...) {
    return refhost::set_error(error, error_size, "out of memory");
  }
}

IVL_HOST_API double ivl_missing(char letter) { return refhost::missing(letter); }

IVL_HOST_API char ivl_missing_letter(double value) { return refhost::missing_letter(value); }

IVL_HOST_API char ivl_method_letter(ivl_text text) { return letter_in(IVL_METHOD_WORDS, text); }

IVL_HOST_API char ivl_alignment_letter(ivl_text text) {
  return letter_in(IVL_ALIGNMENT_WORDS, text);
}

IVL_HOST_API int ivl_number_from_integer(int64_t whole, double* value) {
  if (value == nullptr) return 1;
  // Exact when the bits between the highest and the lowest set bit fit the
  // 53 bits of a double's significand (checked on the integer: an x87
  // register would hold the double more exactly than memory does).
  const uint64_t magnitude =
      whole < 0 ? uint64_t{0} - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
  // Shifting out the trailing zero bits leaves the span that the significand must hold. 2^53 + 1
  // is odd, keeps all 54 bits and is refused; 2^53 + 2 shifts to 2^52 + 1 and is accepted. Zero is
  // tested first because counting its trailing zeros is undefined. The most negative integer has
  // magnitude 2^63, formed without signed overflow by the unsigned subtraction, and shifts down to
  // 1.
  if (magnitude != 0 && (magnitude >> __builtin_ctzll(magnitude)) >= (uint64_t{1} << 53)) return 1;
  *value = static_cast<double>(whole);
  return 0;
}

IVL_HOST_API int ivl_interval_info_of(ivl_session* session, ivl_text interval,
                                      ivl_interval_info* info, char* error, size_t error_size) {
  if (session == nullptr || info == nullptr || bad_text(interval)) {
    copy_out("ivl_interval_info_of: no session, no interval text or no place for the facts",
             error, error_size);
    return 1;
  }
  // The facts describe the interval at the time of this call. Those of a custom interval can go
  // stale when its data set changes, and a caller that keeps them for ivl_read_argument or
  // ivl_fit_to must then ask again.
  try {
    refhost::SessionCall call(*session);
    // Also true for a closed session, so the host pointer used below is not null.
    if (call.reentered()) {
      copy_out(refhost::kReentered, error, error_size);
      return 1;
    }
    refhost::interval_facts facts;
    std::string message;
    if (!refhost::interval_kind(*session->host, view(interval), facts, message)) {
      copy_out(message, error, error_size);
      return 1;
    }
    *info = ivl_interval_info{};
    info->kind = facts.kind;
    const bool catalogue = refhost::is_catalogue_interval(view(interval));
    info->custom = !catalogue;
    // The form stays empty for custom intervals and for catalogue intervals of another kind,
    // because the record was zeroed just before.
    if (catalogue && facts.kind == IVL_KIND_DATE)
      copy_out(refhost::datetime_form(view(interval)), info->datetime_form,
               sizeof info->datetime_form);
    copy_out(refhost::derived_base(view(interval)), info->base, sizeof info->base);
    // Empties the buffer on success, so a message from an earlier call does not linger in it.
    copy_out("", error, error_size);
    return 0;
  } catch (...) {
    copy_out("out of memory", error, error_size);
    return 1;
  }
}

IVL_HOST_API const char* ivl_catalogue_name(size_t index, int* group) {
  // Compared at full width before the index is narrowed to 32 bits; otherwise a huge index could
  // wrap to a valid one. The null answer lets a caller count up from 0 until the names end.
  if (index >= static_cast<size_t>(ivl::catalogue_names())) return nullptr;
  int32_t code = 0;
  const char* name = ivl::catalogue_name_at(static_cast<int32_t>(index), &code);
  if (group != nullptr) *group = code;
  return name;
}

IVL_HOST_API const char* ivl_argument_name(ivl_function function, int argument) {
  return refhost::argument_name(function == IVL_FUNCTION_ADVANCE, argument);
}

IVL_HOST_API int ivl_value_argument(ivl_session* session, ivl_function function, int argument,
                                    ivl_text interval, ivl_text text, int raw, double* value,
                                    ivl_kind* kind, char* error, size_t error_size) {
  const bool advance = function == IVL_FUNCTION_ADVANCE;
  if (session == nullptr) return refhost::set_error(error, error_size, kNoSession);
  if (value == nullptr || bad_text(interval) || bad_text(text) || argument < 2 || argument > 3)
    return refhost::set_error(error, error_size,
                              "ivl_value_argument: argument 2 or 3, a text and a place for the "
                              "value");
  try {
    refhost::parsed_value v;
    const char* why = nullptr;
    // Reading the text needs no session, so an unreadable value is answered before the lock is
    // taken.
    if (!refhost::parse_value(view(text), v, &why)) {
      return refhost::set_error(error, error_size,
                                refhost::argument_words(advance, argument) + " " +
                                    refhost::quoted(view(text)) + ": " + why);
    }
    // Held to the end of the try block, which covers both the lookup and the update of the
    // interval memo.
    refhost::SessionCall call(*session);
    if (call.reentered()) return refhost::set_error(error, error_size, refhost::kReentered);
    std::string message;
    if (!fit_to_interval(*session, advance, argument, view(interval), v.value, v.kind, raw != 0,
                         view(text), message))
      return refhost::set_error(error, error_size, message);
    *value = v.value;
    if (kind != nullptr) *kind = v.kind;
    copy_out("", error, error_size);
    return 0;
  } catch (...) {
    return refhost::set_error(error, error_size, "out of memory");
  }
}

IVL_HOST_API int ivl_fit_argument(ivl_session* session, ivl_function function, int argument,
                                  ivl_text interval, double* value, ivl_kind value_kind,
                                  ivl_text shown, char* error, size_t error_size) {
  const bool advance = function == IVL_FUNCTION_ADVANCE;
  if (session == nullptr) return refhost::set_error(error, error_size, kNoSession);
  if (value == nullptr || bad_text(interval) || bad_text(shown) || argument < 2 || argument > 3 ||
      value_kind < IVL_KIND_NUMBER || value_kind > IVL_KIND_MISSING)
    return refhost::set_error(error, error_size,
                              "ivl_fit_argument: argument 2 or 3, a kind and a place for the value");
  try {
    refhost::SessionCall call(*session);
    if (call.reentered()) return refhost::set_error(error, error_size, refhost::kReentered);
    std::string message;
    double v = *value;
    // Raw is fixed to true here, whereas ivl_fit_to leaves that choice to its caller.
    if (!fit_to_interval(*session, advance, argument, view(interval), v, value_kind, true,
                         view(shown), message))
      return refhost::set_error(error, error_size, message);
    *value = v;
    copy_out("", error, error_size);
    return 0;
  } catch (...) {
    return refhost::set_error(error, error_size, "out of memory");
  }
}

IVL_HOST_API int ivl_text_argument(ivl_session* session, ivl_function function, int argument,
                                   ivl_text interval, ivl_text text, char* error,
                                   size_t error_size) {
  const bool advance = function == IVL_FUNCTION_ADVANCE;
  if (session == nullptr) return refhost::set_error(error, error_size, kNoSession);
  // Arguments 2 and 3 are values and belong to ivl_value_argument or ivl_fit_argument. Argument 5
  // exists only for an advance.
  if (bad_text(interval) || bad_text(text) || (argument != 1 && argument != 4 && argument != 5) ||
      (argument == 5 && !advance))
    return refhost::set_error(error, error_size,
                              "ivl_text_argument: argument 1, 4 or (for advance) 5, and a text");
  try {
    // Method and alignment words are judged from fixed lists, so the session is neither locked nor
    // consulted, although a null one has already been refused.
    if (argument == 4) {
      const bool fits = advance ? ivl_alignment_letter(text) != 0 : ivl_method_letter(text) != 0;
      // The comma drops the length that copy_out returns and answers 0.
      if (fits) return copy_out("", error, error_size), 0;
      return refhost::set_error(error, error_size,
                                refhost::argument_words(advance, 4) + " " +
                                    refhost::quoted(view(text)) + ": " +
                                    refhost::word_problem(view(text), advance));
    }
    refhost::SessionCall call(*session);
    if (call.reentered()) return refhost::set_error(error, error_size, refhost::kReentered);
    if (argument == 5) {
      std::string message;
      if (refhost::base_fits(*session, view(interval), view(text), &message))
        return copy_out("", error, error_size), 0;
      return refhost::set_error(error, error_size, message);
    }
    refhost::interval_facts facts;
    std::string message;
    refhost::row_arguments row;
    // The trial call below is an advance whichever function the caller named; the real function is
    // put back before a message is built.
    row.advance = true;
    row.interval = view(text);
    if (refhost::interval_kind(*session->host, view(text), facts, message)) {
      // The module's own reading: an advance by 0 flags an interval it refuses.
      row.start = 0;  // 1960-01-01, its midnight, or observation 0: a value of every kind
      // Flag 1 is the module's refusal; any other flag accepts the interval. An interval that
      // interval_kind already refused skips this call and goes straight to the message.
      if (refhost::call_module(*session, row).flag != 1) return copy_out("", error, error_size), 0;
    }
    // Without this, the message for the other function would be worded as one for an advance.
    row.advance = advance;
    const std::string full =
        refhost::failure_message(*session, row, IVL_STATUS_INVALID_ARGUMENT, 1);
    // Without the result code: no call was made.
    const size_t cut = full.rfind(" (result code ");
    return refhost::set_error(error, error_size,
                              cut == std::string::npos ? full : full.substr(0, cut));
  } catch (...) {
    return refhost::set_error(error, error_size, "out of memory");
  }
}

IVL_HOST_API size_t ivl_failure_message(ivl_session* session, ivl_function function,
                                        const ivl_call_row* row, int32_t code, uint8_t flag,
                                        char* buf, size_t size) {
  // Tested before the pointers, so a successful row gives an empty message even with no session or
  // row.
  if (code == IVL_STATUS_OK) return copy_out("", buf, size);
  if (session == nullptr || row == nullptr || bad_text(row->interval) || bad_text(row->word) ||
      bad_text(row->base))
    return copy_out("ivl_failure_message: no session or no row", buf, size);
  try {
    refhost::SessionCall call(*session);
    if (call.reentered()) return copy_out(refhost::kReentered, buf, size);
    refhost::row_arguments r;
    r.advance = function == IVL_FUNCTION_ADVANCE;
    r.interval = view(row->interval);
    r.start = row->start;
    r.third = row->third;
    r.count = 3;
    // A null pointer means the argument was left out, while a non-null one of size 0 counts as
    // given but empty. Arguments are positional, so a base counts only after a word: with word
    // null and base set, count stays 3 and the base is ignored.
    if (row->word.data != nullptr) {
      r.count = 4;
      r.word = view(row->word);
      if (r.advance && row->base.data != nullptr) {
        r.count = 5;
        r.base = view(row->base);
      }
    }
    // Returns the message's full length, which may exceed what fitted in buf.
    return copy_out(refhost::failure_message(*session, r, code, flag), buf, size);
  } catch (...) {
    return copy_out("out of memory", buf, size);
  }
}

IVL_HOST_API size_t ivl_check_intervalds(const char* text, size_t size, char* buf,
                                         size_t buf_size) {
  if (text == nullptr && size != 0) return copy_out("", buf, buf_size), 0;
  try {
    const auto problems =
        refhost::check_intervalds(size == 0 ? std::string_view() : std::string_view(text, size));
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    copy_out(all, buf, buf_size);
    // The count covers every problem found, even when the list in buf was cut.
    return problems.size();
  } catch (...) {
    copy_out("out of memory\n", buf, buf_size);
    // Counted as one problem, so a check that could not finish does not look like one that found
    // nothing.
    return 1;
  }
}

IVL_HOST_API int ivl_version_info_of(ivl_session* session, ivl_version_info* info) {
  if (session == nullptr || info == nullptr) return 1;
  refhost::SessionCall hold(*session);
  // A module may come without a version function; the caller then gets 1 and info is left
  // untouched.
  if (hold.reentered() || session->module->version == nullptr) return 1;
  // Zeroed so that a word the module does not fill reads as absent and gives an empty field.
  uintptr_t w[ivl::VERSION_WORDS] = {};
  if (session->module->version(w) != 0) return 1;
  // Treats a word as the address of a text. At most 256 bytes are examined, so a missing NUL
  // cannot send the scan further. The view points at the module's own memory, so it is copied into
  // info while the session is held.
  auto text = [&](int i) -> std::string_view {
    if (w[i] == 0) return {};
    const char* p = reinterpret_cast<const char*>(w[i]);
    return std::string_view(p, strnlen(p, 256));
  };
  // Keeps what follows the first '=': "A=B" gives "B", "A=B=C" gives "B=C", and a text without one
  // is kept whole.
  auto slot = [&](int i) {
    std::string_view t = text(i);
    const size_t eq = t.find('=');
    return eq == std::string_view::npos ? t : t.substr(eq + 1);
  };
  *info = ivl_version_info{};
  copy_field(text(0), info->release);
  copy_field(text(1), info->build_location);
  // Unlike the other words copied here, this one is a number and not an address, and only its low
  // 32 bits are kept.
  info->build_time = static_cast<uint32_t>(w[3]);
  copy_field(text(4), info->base_label);
  copy_field(text(5), info->base_id);
  copy_field(text(6), info->fnc_label);
  copy_field(text(7), info->fnc_id);
  copy_field(text(9), info->version_label);
  copy_field(text(13), info->version_id);
  copy_field(slot(12), info->hotfix);
  copy_field(slot(14), info->description);
  copy_field(text(15), info->platform);
  return 0;
}

}  // extern "C"
