// The value part of the embedding interface: reading, writing and fitting
// values, the kind of values an interval takes, and the names of result
// codes, over host/values/value_forms.h and host/values/interval_kinds.h.
#include <cstring>
#include <string>
#include <string_view>

#include "host/embed/embed_session.h"
#include "host/values/interval_kinds.h"
#include "host/ivl_host.h"
#include "host/values/value_forms.h"

namespace {

// Copies text into a caller's buffer, NUL terminated and cut to fit.
void copy_out(std::string_view text, char* buf, size_t size) {
  // The test for 0 also guards the next line, where size - 1 would wrap round to a huge count.
  if (buf == nullptr || size == 0) return;
  // One byte stays free for the NUL: a text of 10 bytes and a size of 8 give n = 7.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// A range test is enough because the kinds run from 0 to 4 without gaps; a C caller can pass any
// integer as an ivl_kind.
bool known_kind(ivl_kind kind) { return kind >= IVL_KIND_NUMBER && kind <= IVL_KIND_MISSING; }

}  // namespace

extern "C" {

IVL_HOST_API int ivl_parse_value(const char* text, size_t size, double* value, ivl_kind* kind,
                                 const char** reason) {
  if ((text == nullptr && size != 0) || value == nullptr) {
    if (reason != nullptr) *reason = "no text or no place for the value";
    return 1;
  }
  refhost::parsed_value parsed;
  // The fixed forms (a date, a datetime to the second, a time) straight away.
  if ((size == 10 || size == 19 || size == 8) &&
      refhost::quick_value(std::string_view(text, size), parsed)) {
    *value = parsed.value;
    if (kind != nullptr) *kind = parsed.kind;
    if (reason != nullptr) *reason = nullptr;
    return 0;
  }
  // A text of 8, 10 or 19 bytes that quick_value turns down gets here too, so its false is not yet
  // a failure.
  const char* why = nullptr;
  if (!refhost::parse_value(std::string_view(size == 0 ? "" : text, size), parsed, &why)) {
    // On failure only the reason is set; *value and *kind keep what the caller had in them.
    if (reason != nullptr) *reason = why;
    return 1;
  }
  *value = parsed.value;
  if (kind != nullptr) *kind = parsed.kind;
  if (reason != nullptr) *reason = nullptr;
  return 0;
}

IVL_HOST_API size_t ivl_format_value(double value, ivl_kind kind, char* buf, size_t size) {
  // The size must exceed FORMAT_BUFFER, not just equal it, so that buf[n] stays inside buf even
  // when the form fills FORMAT_BUFFER bytes.
  if (buf != nullptr && size > refhost::FORMAT_BUFFER) {  // room for any form and the NUL
    const size_t n = refhost::format_value(value, known_kind(kind) ? kind : IVL_KIND_NUMBER, buf);
    buf[n] = '\0';
    return n;
  }
  // A null or smaller buffer takes this way: the form is written whole here, then cut. A 10-byte
  // form with size 8 leaves 7 bytes and a NUL in buf but returns 10, so a result of size or more
  // tells the caller of the cut.
  char text[refhost::FORMAT_BUFFER];
  const size_t n = refhost::format_value(value, known_kind(kind) ? kind : IVL_KIND_NUMBER, text);
  copy_out(std::string_view(text, n), buf, size);
  return n;
}

IVL_HOST_API int ivl_fit_value(double* value, ivl_kind value_kind, ivl_kind interval_kind, int raw,
                               const char* text, size_t size, char* error, size_t error_size) {
  // IVL_KIND_MISSING passes as the kind of the value but not of the interval.
  if (value == nullptr || (text == nullptr && size != 0) || !known_kind(value_kind) ||
      !known_kind(interval_kind) || interval_kind == IVL_KIND_MISSING) {
    copy_out("ivl_fit_value: no value, or a kind that is not one", error, error_size);
    return 1;
  }
  // Settles a value that fits without building a std::string; false only hands the decision to
  // fit_value, which can still accept.
  if (refhost::fit_without_message(*value, value_kind, interval_kind, raw != 0)) {
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return 0;
  }
  std::string message;
  const std::string_view shown(size == 0 ? "" : text, size);
  if (!refhost::fit_value(*value, value_kind, interval_kind, raw != 0, shown, message)) {
    copy_out(message, error, error_size);
    return 1;
  }
  copy_out("", error, error_size);
  return 0;
}

IVL_HOST_API int ivl_interval_kind(ivl_session* session, ivl_text interval, ivl_kind* kind,
                                   char* error, size_t error_size) {
  if (session == nullptr || kind == nullptr || (interval.data == nullptr && interval.size != 0)) {
    copy_out("ivl_interval_kind: no session, no interval text or no place for the kind", error,
             error_size);
    return 1;
  }
  // Holds the session's lock until the function returns, so the null check on session has to come
  // first.
  refhost::SessionCall call(*session);
  // Must precede the use of *session->host below, since ivl_close ends the host session of a
  // closed object.
  if (call.refused()) {
    copy_out(call.problem(), error, error_size);
    return 1;
  }
  refhost::interval_facts facts;
  std::string message;
  const std::string_view text(interval.size == 0 ? "" : interval.data, interval.size);
  if (!refhost::interval_kind(*session->host, text, facts, message)) {
    copy_out(message, error, error_size);
    return 1;
  }
  *kind = facts.kind;
  copy_out("", error, error_size);
  return 0;
}

IVL_HOST_API const char* ivl_result_name(int32_t code) { return refhost::result_code_name(code); }

}  // extern "C"
