// The "INTERVALDS" option grammar on arbitrary text: next_intervalds_entry
// must always move forward, end, and fill fields within their widths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/session.h"
#include "module/custom/registry.h"
#include "module/frame/module_entry.h"

static refhost::Session* session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  mcn_main(session->context(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string option(reinterpret_cast<const char*>(data), size);
  const char* cursor = nullptr;
  const char* previous = option.c_str();
  for (size_t pairs = 0;; ++pairs) {
    ivl::intervalds_entry entry;
    if (ivl::next_intervalds_entry(option.c_str(), &entry, &cursor) != 0) break;
    if (cursor == nullptr || cursor <= previous || cursor > option.c_str() + option.size())
      __builtin_trap();
    if (entry.name_length < 1 || entry.name_length > 32) __builtin_trap();
    if (entry.library_length < 0 || entry.library_length > 32) __builtin_trap();
    if (entry.member_length < 0 || entry.member_length > 32) __builtin_trap();
    if (pairs > size) __builtin_trap();
    previous = cursor;
  }
  return 0;
}
