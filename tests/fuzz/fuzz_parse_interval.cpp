// parse_interval on arbitrary bytes and lengths, with the real host's tables.
// The first byte picks the form: its low bit asks for a NUL-terminated text
// (length -1), the next bit switches upper-casing to the host service.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/session.h"
#include "module/frame/module_entry.h"
#include "module/interval/parser.h"

static refhost::Session* session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  mcn_main(session->context(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  session->set_upcase_through_host((mode & 2) != 0);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ivl::parsed_interval record;
  std::memset(&record, 0xA5, sizeof record);
  const int32_t length = (mode & 1) ? -1 : static_cast<int32_t>(text.size());
  const int32_t result = ivl::parse_interval(text.c_str(), length, &record);
  if (result == ivl::PARSE_OK) {
    // A parsed record holds a name of 1 to 21 characters and a multiplier in range.
    if (record.name_length < 1 || record.name_length > 21) __builtin_trap();
    if (record.multiplier < 1 || record.multiplier > 32767) __builtin_trap();
    if (record.shift < 0 || record.shift > 32767) __builtin_trap();
  }
  return 0;
}
