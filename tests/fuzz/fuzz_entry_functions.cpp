// Both entry functions on arbitrary argument blocks: 3 to 5 arguments,
// arbitrary doubles (every NaN pattern and infinities included) and
// arbitrary texts, through the function vector of the loaded module, with
// custom interval calendars registered (fuzz_support.h). Every call is
// checked for its result code, result, flags and slot bytes; a successful
// plain advance over a catalogue interval is also checked against the count
// and against the four alignments.
//
// Input layout: byte 0 picks the function (bit 0) and the argument count
// (3 + (byte >> 1) % 3); then two raw 8-byte doubles (big-endian); then the
// texts (interval, 4th, 5th), each a length byte followed by that many bytes
// (what is missing is empty). Arguments beyond the count are not passed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"
#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

static refhost::Session* session;
static const refhost::LoadedModule* module;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  ivlfuzz::install_calendars(*session);
  module = session->load_module();
  FUZZ_CHECK(module != nullptr);
  // The linked copy of the parser tells the target what an interval is.
  mcn_main(session->context(), refhost::MODULE_HANDLE_VALUE);
  return 0;
}

namespace {

// A plain advance and the discrete count agree on catalogue intervals: from
// start, the value n intervals on lies n boundaries away. Checked for whole
// starts (advancing takes a start within 1e-12 below a whole number as that
// number, counting floors it) well inside the range in which doubles hold
// whole seconds.
void check_count_of_advance(const std::string& interval, double start, double n, double reached) {
  int32_t length = 0;
  int32_t offset = 0;
  std::string trimmed = interval;
  ivl::trim_text(trimmed.data(), static_cast<int32_t>(trimmed.size()), 'n', &length, &offset);
  ivl::parsed_interval record;
  if (ivl::parse_interval(trimmed.data() + offset, length, &record) != ivl::PARSE_OK) return;
  if (record.code == ivl::CODE_NONE || record.code == ivl::CODE_CUSTOM) return;
  constexpr double LIMIT = 1099511627776.0;  // 2^40
  if (!(std::fabs(start) < LIMIT) || !(std::fabs(reached) < LIMIT) || !(std::fabs(n) < 1e6))
    return;
  if (start != std::floor(start)) return;
  ivlfuzz::Block block(3);
  block.text(1, interval);
  block.number(2, start);
  block.number(3, reached);
  double counted = 0;
  const int32_t code = module->vector->count(block.get(), &counted);
  FUZZ_CHECK(code == ivl::STATUS_OK && counted == std::floor(n + 1e-12));

  // The aligned forms, for a whole n: B is the plain advance; the middle,
  // the end and the same position lie in the target interval, whose end the
  // count also reaches in n intervals.
  if (n != std::floor(n)) return;
  double aligned[4];
  const char* const letters[4] = {"B", "M", "E", "S"};
  for (int i = 0; i < 4; ++i) {
    ivlfuzz::Block with(4);
    with.text(1, interval);
    with.number(2, start);
    with.number(3, n);
    with.text(4, letters[i]);
    const int32_t r = module->vector->advance(with.get(), &aligned[i]);
    ivlfuzz::check_call(true, r, aligned[i], with);
    if (r != ivl::STATUS_OK) aligned[i] = std::nan("");
  }
  const double b = aligned[0], m = aligned[1], e = aligned[2], same = aligned[3];
  FUZZ_CHECK(ivlfuzz::bits_of(b) == ivlfuzz::bits_of(reached));
  if (e != e) return;
  FUZZ_CHECK(e >= b);
  FUZZ_CHECK(m != m || (b <= m && m <= e));
  FUZZ_CHECK(same != same || (b <= same && same <= e));
  ivlfuzz::Block to_end(3);
  to_end.text(1, interval);
  to_end.number(2, start);
  to_end.number(3, e);
  FUZZ_CHECK(module->vector->count(to_end.get(), &counted) == ivl::STATUS_OK);
  FUZZ_CHECK(counted == std::floor(n + 1e-12));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ivlfuzz::Reader in{data, size, 1};
  const bool advance = data[0] & 1;
  const int count = 3 + (data[0] >> 1) % 3;
  const double start = in.number();
  const double second = in.number();
  const std::string interval = in.text();
  const std::string fourth = in.text();
  const std::string fifth = in.text();

  ivlfuzz::Block block(count);
  block.text(1, interval);
  block.number(2, start);
  block.number(3, second);
  if (count >= 4) block.text(4, fourth);
  if (count >= 5) block.text(5, fifth);
  double result = 0;
  const int32_t code = advance ? module->vector->advance(block.get(), &result)
                               : module->vector->count(block.get(), &result);
  ivlfuzz::check_call(advance, code, result, block);
  if (advance && count == 3 && code == ivl::STATUS_OK && result == result)
    check_count_of_advance(interval, start, second, result);
  session->clear_log();
  return 0;
}
