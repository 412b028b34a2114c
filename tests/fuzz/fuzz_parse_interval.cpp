// parse_interval on arbitrary bytes and lengths, with the real host's tables
// and custom interval calendars registered (fuzz_support.h).
// The first byte picks the form: its low bit asks for a NUL-terminated text
// (length -1), the next bit switches upper-casing to the host service. The
// rest is the text; with an explicit length it sits in a block of exactly
// that size, so that a read beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/session.h"
#include "module/frame/module_entry.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

static refhost::Session* session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  ivlfuzz::install_calendars(*session);
  mcn_main(session->context(), refhost::MODULE_HANDLE_VALUE);
  return 0;
}

namespace {

// What a record filled with result 0 must hold.
void check_record(const ivl::parsed_interval& record, const char* text, size_t length) {
  FUZZ_CHECK(record.name_length >= 1 && record.name_length <= ivl::SPEC_MAX_LENGTH);
  FUZZ_CHECK(static_cast<size_t>(record.name_length) == length);
  FUZZ_CHECK(std::memcmp(record.name, text, length) == 0);
  for (size_t i = length; i < sizeof record.name; ++i)
    FUZZ_CHECK(record.name[i] == 0);
  FUZZ_CHECK(record.multiplier >= 1 && record.multiplier <= 32767);
  FUZZ_CHECK(record.shift >= 0 && record.shift < 32767);
  FUZZ_CHECK(record.code <= ivl::CODE_CUSTOM);
  const char k = record.kind;
  FUZZ_CHECK(k == ivl::KIND_DAYS || k == ivl::KIND_SECONDS || k == ivl::KIND_OBSERVATIONS ||
             k == ivl::KIND_NONE);
  // A prefix sets kind 's' whatever the name (DTOBS, TNONE); without one,
  // NONE is 'u' and only NONE is.
  FUZZ_CHECK(k != ivl::KIND_NONE || record.code == 0);
  FUZZ_CHECK(record.code != 0 || (record.multiplier == 1 && record.shift == 0));
  // The code is one the catalogue gives or the custom code, and the shift
  // stays within the multiplier's shift units.
  static constexpr uint8_t CODES[] = {0,  1,  10, 15, 20, 25, 27, 30, 31, 35, 40, 45, 46, 47,
                                      48, 50, 51, 52, 53, 55, 60, 61, 62, 63, 64, 65};
  bool known = false;
  for (uint8_t c : CODES) known = known || c == record.code;
  FUZZ_CHECK(known);
  FUZZ_CHECK(record.code == 0 ||
             int64_t{record.shift} + 1 <= int64_t{record.multiplier} * ivl::shift_factor(record.code));
  int off = 0;
  for (uint8_t w : record.weekend) {
    FUZZ_CHECK(w <= 1);
    off += w;
  }
  if (record.code == 27) {
    FUZZ_CHECK(record.workdays >= 1 && record.workdays <= 6 && record.workdays == 7 - off);
  } else {
    FUZZ_CHECK(record.workdays == 0 && off == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  session->set_upcase_through_host((mode & 2) != 0);
  const size_t n = size - 1;
  const bool terminated = (mode & 1) != 0;
  std::unique_ptr<char[]> text(new char[n + (terminated ? 1 : 0) + (n == 0 ? 1 : 0)]);
  std::memcpy(text.get(), data + 1, n);
  if (terminated) text[n] = 0;
  const size_t length = terminated ? std::strlen(text.get()) : n;

  ivl::parsed_interval record;
  std::memset(&record, 0xA5, sizeof record);
  ivl::parsed_interval untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  const int32_t result = ivl::parse_interval(
      text.get(), terminated ? -1 : static_cast<int32_t>(length), &record);
  switch (result) {
    case ivl::PARSE_OK:
      check_record(record, text.get(), length);
      break;
    case ivl::PARSE_TOO_LONG:
      FUZZ_CHECK(length == 0 || length > ivl::SPEC_MAX_LENGTH);
      FUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0);
      break;
    case ivl::PARSE_BAD_SYNTAX:
    case ivl::PARSE_UNKNOWN_NAME:
    case ivl::PARSE_BAD_MULTIPLIER:
    case ivl::PARSE_BAD_SHIFT:
    case ivl::PARSE_LOAD_FAILED:
      FUZZ_CHECK(length >= 1 && length <= ivl::SPEC_MAX_LENGTH);
      break;
    default:
      FUZZ_CHECK(!"a result parse_interval does not give");
  }
  session->clear_log();
  return 0;
}
