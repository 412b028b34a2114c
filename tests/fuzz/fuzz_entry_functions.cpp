// Both entry functions on arbitrary argument blocks: 3 to 5 arguments,
// arbitrary doubles (every NaN pattern and infinities included) and
// arbitrary texts, through the function vector of the loaded module.
//
// Input layout: byte 0 picks the function (bit 0) and the argument count
// (3 + (byte >> 1) % 3); then two raw 8-byte doubles; then the texts, each a
// length byte followed by that many bytes (what is missing is empty).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"

static refhost::Session* session;
static const refhost::LoadedModule* module;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  module = session->load_module();
  if (module == nullptr) __builtin_trap();
  return 0;
}

namespace {
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  double number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | (at < size ? data[at++] : 0);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string text() {
    if (at >= size) return {};
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data, size, 1};
  const bool advance = data[0] & 1;
  const int count = 3 + (data[0] >> 1) % 3;
  double numbers[2] = {in.number(), in.number()};
  std::string texts[3] = {in.text(), in.text(), in.text()};  // interval, 4th, 5th
  ivl::text_descriptor descriptors[3]{};
  for (int i = 0; i < 3; ++i) {
    descriptors[i].length = static_cast<uint16_t>(texts[i].size());
    descriptors[i].bytes = texts[i].data();
  }
  ivl::argument_block block{};
  block.arg[0].count = count;
  block.arg[1].value = &descriptors[0];
  block.arg[2].value = &numbers[0];
  block.arg[3].value = &numbers[1];
  block.arg[4].value = &descriptors[1];
  block.arg[5].value = &descriptors[2];
  double result = 0;
  const int32_t code = advance ? module->vector->advance(&block, &result)
                               : module->vector->count(&block, &result);
  if (code != 0 && code != ivl::STATUS_MISSING_ARGUMENT && code != ivl::STATUS_INVALID_ARGUMENT)
    __builtin_trap();
  // A failed call leaves a missing value; the count function always "."
  uint64_t bits;
  std::memcpy(&bits, &result, sizeof bits);
  if (code != 0 && (bits >> 48) != 0xFFFF) __builtin_trap();
  // At most one flag is set, and only by the advance function.
  int flags = 0;
  for (int i = 1; i <= 5; ++i) flags += block.arg[i].slot[1] & 1;
  if (flags > (advance ? 1 : 0)) __builtin_trap();
  return 0;
}
