// Both entry functions on arbitrary argument blocks: 3 to 5 arguments,
// arbitrary doubles (every NaN pattern and infinities included) and
// arbitrary texts, through the function vector of the loaded module, with
// custom interval calendars registered (fuzz_support.h). Every call is
// checked for its result code, result, flags and slot bytes; a successful
// plain advance over a catalogue interval is also checked against the count
// and against the four alignments, and the custom interval FZMON against
// MONTH inside the years its table covers.
//
// Input layout: byte 0 picks the function (bit 0) and the argument count
// (3 + (byte >> 1) % 3); then two raw 8-byte doubles (big-endian); then the
// texts (interval, 4th, 5th), each a length byte followed by that many bytes
// (what is missing is empty). Arguments beyond the count are not passed.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/services/session.h"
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
  if (!(std::fabs(start) < LIMIT) || !(std::fabs(reached) < LIMIT) || !(std::fabs(n) < 1e6)) return;
  if (start != std::floor(start)) return;
  ivlfuzz::Block block(3);
  block.text(1, interval);
  block.number(2, start);
  block.number(3, reached);
  double counted = 0;
  const int32_t code = module->vector->count(block.get(), &counted);
  FUZZ_CHECK(code == ivl::STATUS_OK && counted == std::floor(n + 1e-12));

  // The aligned forms: B is the plain advance; the middle, the end and the
  // same position lie in the target interval, whose end the count also
  // reaches in n intervals.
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

// The custom interval FZMON holds the calendar months of 2014 to 2016, one
// row each, so within those years it must count and advance as MONTH does,
// with the same multiplier and shift, for the multipliers that divide 648
// (row 1, January 2014, is month 648 from 1960, so both start a group
// there). Checked for
// whole starts, ends and increments inside the table; the same-position
// alignment and the continuous count differ by design (a custom interval
// aligns S at the beginning).
constexpr double TABLE_FIRST = 19724;  // 2014-01-01
constexpr double TABLE_LAST = 20819;   // 2016-12-31

bool in_table(double v) { return v >= TABLE_FIRST && v <= TABLE_LAST && v == std::floor(v); }

void check_against_month(bool advance, int count, const std::string& interval, double start,
                         double second, const std::string& fourth, int32_t code, double result) {
  if (code != ivl::STATUS_OK || result != result || !in_table(start)) return;
  int32_t length = 0;
  int32_t offset = 0;
  std::string text = interval;
  ivl::trim_text(text.data(), static_cast<int32_t>(text.size()), 'n', &length, &offset);
  text = text.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  ivl::parsed_interval record;
  if (ivl::parse_interval(text.data(), length, &record) != ivl::PARSE_OK ||
      record.code != ivl::CODE_CUSTOM || text.size() < 5 || 648 % record.multiplier != 0)
    return;
  std::string head = text.substr(0, 5);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head != "FZMON" || (text.size() > 5 && std::isalpha(static_cast<unsigned char>(text[5]))))
    return;
  const std::string month = "MONTH" + text.substr(5);

  std::string word;  // the method or alignment, trimmed and upper-cased
  if (count >= 4) {
    for (char c : fourth)
      if (c != ' ') word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  ivlfuzz::Block block(count >= 4 ? 4 : 3);
  block.text(1, month);
  block.number(2, start);
  block.number(3, second);
  if (count >= 4) block.text(4, fourth);
  double expected = 0;
  if (!advance) {
    if (!in_table(second) || (!word.empty() && word[0] == 'C')) return;
    FUZZ_CHECK(module->vector->count(block.get(), &expected) == ivl::STATUS_OK);
    FUZZ_CHECK(result == expected);
    return;
  }
  if (second != std::floor(second) || count == 5) return;
  if (!word.empty() && word[0] == 'S') return;
  if (module->vector->advance(block.get(), &expected) != ivl::STATUS_OK) return;
  if (!in_table(expected)) return;
  // The end of a group that runs past the table's last row is not the
  // calendar's; the begin of the next group tells.
  if (!word.empty() && (word[0] == 'E' || word[0] == 'M')) {
    ivlfuzz::Block next(3);
    next.text(1, month);
    next.number(2, start);
    next.number(3, second + 1);
    double after = 0;
    if (module->vector->advance(next.get(), &after) != ivl::STATUS_OK || !in_table(after - 1))
      return;
  }
  FUZZ_CHECK(result == expected);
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
  check_against_month(advance, count, interval, start, second, fourth, code, result);
  session->clear_log();
  return 0;
}
