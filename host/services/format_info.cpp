// Format information: the default width and the smallest width of the
// formats the host knows. Names are matched without regard to case, trailing
// blanks ignored.
#include "host/services/format_info.h"

#include <cstring>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"
#include "host/services/text_services.h"

namespace refhost {

namespace {

// A row's name must be stored in upper case and without trailing blanks: same_name upcases only
// the caller's bytes, so a lower-case letter here would never match.
struct FormatWidths {
  const char* name;
  int16_t width;     // default width
  int16_t smallest;  // minimum width
};

// Dates.
// clang-format off
constexpr FormatWidths kFormats[] = {
    {"DATE", 7, 5},       {"DAY", 2, 2},        {"DDMMYY", 8, 2},     {"MMDDYY", 8, 2},
    {"YYMMDD", 8, 2},     {"DDMMYYN", 6, 2},    {"MMDDYYN", 6, 2},    {"YYMMDDN", 6, 2},
    {"MMYY", 7, 5},       {"YYMM", 7, 5},       {"MONYY", 5, 5},      {"MONTH", 2, 1},
    {"MONNAME", 9, 1},    {"YEAR", 4, 2},       {"QTR", 1, 1},        {"YYQ", 6, 4},
    {"JULIAN", 5, 5},     {"WEEKDAY", 1, 1},    {"DOWNAME", 9, 1},    {"WEEKDATE", 29, 3},
    {"WORDDATE", 18, 3},  {"ISODATE", 10, 10},
    // Datetimes.
    {"DATETIME", 16, 7},  {"DTDATE", 7, 5},     {"DTMONYY", 5, 5},    {"DTYEAR", 4, 2},
    {"DTWKDATX", 29, 3},  {"ISODATETIME", 19, 19},
    // Times.
    {"TIME", 8, 2},       {"TOD", 8, 2},        {"HHMM", 5, 2},       {"HOUR", 2, 2},
    {"MMSS", 5, 2},
    // Numbers.
    {"BEST", 12, 1},      {"F", 12, 1},         {"COMMA", 6, 1},      {"E", 12, 7},
    {"PERCENT", 6, 4},    {"Z", 1, 1},
};
// clang-format on

bool same_name(const char* known, const char* name, size_t length) {
  // Equal lengths are required first, so DATE does not match DATETIME, and the loop stays inside
  // both names although the caller's has no terminator.
  if (std::strlen(known) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    // The cast to uint8_t keeps bytes above 127 from becoming negative indexes where char is
    // signed.
    char upper = static_cast<char>(ops::latin1_upcase_table()[static_cast<uint8_t>(name[i])]);
    if (upper != known[i]) return false;
  }
  return true;
}

}  // namespace

namespace ops {

int32_t host_get_format_info(ivl::session_registry* registry, const char* name, int32_t length,
                             int32_t kind, ivl::format_info* answer) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_get_format_info")) return *fault;
  if (answer == nullptr) return HOST_BAD_ARGUMENT;
  *answer = ivl::format_info{};
  // The answer is already reset here, so this and the later failures leave no stale widths; the
  // two returns above leave it untouched.
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  // A negative length must stop here, before the conversion to size_t makes it huge. Null with
  // length 0 passes and ends as an unknown format.
  if ((name == nullptr && length > 0) || length < 0) return HOST_BAD_ARGUMENT;
  size_t n = static_cast<size_t>(length);
  while (n > 0 && name[n - 1] == ' ') --n;
  for (const FormatWidths& format : kFormats) {
    // For "date  " with length 6, n is 4 and the DATE row answers width 7 and second_width 5.
    if (same_name(format.name, name, n)) {
      answer->width = format.width;
      answer->second_width = format.smallest;
      return 0;
    }
  }
  return HOST_FORMAT_UNKNOWN;
}

}  // namespace ops
}  // namespace refhost
