// The log, the options and the host's status messages.
//
// Log lines go, in order, to the session's log (tests read it) and to the
// sink (ivl prints them to stderr). host_write_log takes a printf-style
// format with one integer argument; the host formats it itself and accepts
// only the conversions %d, %i, %x and %%, with at most one integer
// conversion. Any other format is written as it stands, so a format can
// never make the host read an argument that was not passed.
#include "host/services/log_services.h"

#include <cstdio>
#include <string>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"
#include "host/services/text_services.h"

namespace refhost {

namespace {

struct StatusText {
  int32_t code;
  const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {ivl::HOST_NO_MEMORY, "ERROR: Out of memory."},
    {ivl::HOST_STATUS_INVALID, "ERROR: The status object is not valid."},
    {ivl::HOST_NO_OBSERVATIONS, "ERROR: The data set has no observations."},
    {ivl::HOST_KEY_UNKNOWN, "ERROR: The session object key is unknown."},
    {ivl::STORE_FAILED, "ERROR: The interval definition store failed."},
    {ivl::READER_FAILED, "ERROR: Reading the interval definition rows failed."},
    {HOST_BAD_ARGUMENT, "ERROR: A host service was called with an invalid argument."},
    {HOST_CONVERSION_FAILED, "ERROR: The text cannot be converted to the session encoding."},
    {HOST_DATE_NOT_CONVERTIBLE, "ERROR: The value cannot be converted to a date."},
    {HOST_FORMAT_UNKNOWN, "ERROR: The format is unknown."},
    {HOST_BAD_HANDLE, "ERROR: No session object has that handle."},
    {HOST_UNKNOWN_KIND, "ERROR: The session object kind is not registered."},
    {HOST_WRONG_REGISTRY, "ERROR: The session object registry is not this session's."},
    {EXTENSION_BAD_NAME, "ERROR: The extension name is not a valid name."},
    {EXTENSION_NOT_FOUND, "ERROR: The extension library cannot be loaded."},
    {EXTENSION_NO_ENTRY, "ERROR: The extension library has no entry point."},
    {EXTENSION_REFUSED, "ERROR: The extension could not be created."},
    {DATA_SET_LIBRARY_UNKNOWN, "ERROR: The data set library is not assigned."},
    {DATA_SET_NOT_FOUND, "ERROR: The data set does not exist."},
    {DATA_SET_BAD_FILE, "ERROR: The data set file cannot be read as a data set."},
    {DATA_SET_VARIABLE_UNKNOWN, "ERROR: The variable is not in the data set."},
    {DATA_SET_READ_FAILED, "ERROR: Reading the data set failed."},
    {DATA_SET_BAD_REQUEST, "ERROR: The data set request is not valid."},
    {DATA_SET_NOT_OPEN, "ERROR: The data set is not open."},
    {DATA_SET_ACCESS_DENIED, "ERROR: Permission to read the data set file is denied."},
    {DATA_SET_CHANGING, "ERROR: The data set file kept changing while it was read."},
};

// The line, or nullopt-like false when the format has conversions the host
// does not take.
bool format_line(const char* format, int32_t value, std::string& out) {
  int integers = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    char conversion = p[1];
    char digits[16];
    switch (conversion) {
      case '%': out.push_back('%'); break;
      case 'd':
      case 'i':
        if (++integers > 1) return false;
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
        out += digits;
        break;
      case 'x':
        if (++integers > 1) return false;
        std::snprintf(digits, sizeof digits, "%x",
                      static_cast<unsigned>(static_cast<uint32_t>(value)));
        out += digits;
        break;
      default: return false;  // including a lone % at the end
    }
    ++p;
  }
  return true;
}

}  // namespace

std::string status_message(int32_t status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.code == status) return entry.text;
  }
  char text[40];
  std::snprintf(text, sizeof text, "ERROR: status 0x%08X.",
                static_cast<unsigned>(static_cast<uint32_t>(status)));
  return text;
}

void Session::Impl::write_log_line(std::string line) {
  if (sink) sink(line);
  if (keep_log) log.push_back(std::move(line));
}

namespace ops {

void host_write_log(const char* format, int32_t value) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_write_log")) return;
  if (format == nullptr) return;
  std::string line;
  if (!format_line(format, value, line)) line = format;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  m.write_log_line(std::move(line));
}

void host_log_status(int32_t zero, int32_t status) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_log_status")) return;
  m.write_log_line(status_message(status));
}

char* host_get_option(const char* name) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_get_option")) return nullptr;
  if (name == nullptr) return nullptr;
  std::string key = name;
  for (char& ch : key) ch = static_cast<char>(latin1_upcase_table()[static_cast<uint8_t>(ch)]);
  auto it = m.options.find(key);
  if (it == m.options.end()) return nullptr;
  m.option_copy = it->second;
  return m.option_copy.data();
}

}  // namespace ops
}  // namespace refhost
