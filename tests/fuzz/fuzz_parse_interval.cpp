// parse_interval on arbitrary bytes and lengths, with the real host's tables
// and custom interval calendars registered (fuzz_support.h).
// The first byte picks the form: its low bit asks for a NUL-terminated text
// (length -1), the next bit switches upper-casing to the host service. The
// rest is the text; with an explicit length it sits in a block of exactly
// that size, so that a read beyond it is caught. The same bytes also go
// through the blank-padded text routines, checked against their rules. A
// text the parser takes is also read by the host's interval kinds, which
// must take it too and agree with the parser on its kind and on whether it
// is a custom interval.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/services/session.h"
#include "host/values/interval_kinds.h"
#include "module/frame/module_entry.h"
#include "module/frame/text_utils.h"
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
  for (size_t i = length; i < sizeof record.name; ++i) FUZZ_CHECK(record.name[i] == 0);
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
  // clang-format off
  static constexpr uint8_t CODES[] = {0,  1,  10, 15, 20, 25, 27, 30, 31, 35, 40, 45, 46, 47,
                                      48, 50, 51, 52, 53, 55, 60, 61, 62, 63, 64, 65};
  // clang-format on
  bool known = false;
  for (uint8_t c : CODES) known = known || c == record.code;
  FUZZ_CHECK(known);
  FUZZ_CHECK(record.code == 0 || int64_t{record.shift} + 1 <=
                                     int64_t{record.multiplier} * ivl::shift_factor(record.code));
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

// The blank-padded text routines the parser and the entry functions rest
// on, against plain byte-by-byte statements of their rules, on the input cut
// in two at a point the input chooses.
void check_text_routines(const uint8_t* data, size_t size) {
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::string a(reinterpret_cast<const char*>(data), cut);
  const std::string b(reinterpret_cast<const char*>(data) + cut, size - cut);
  const auto la = static_cast<int32_t>(a.size());
  const auto lb = static_cast<int32_t>(b.size());
  // The routines read exact-size copies, so that a read past a length shows.
  const std::unique_ptr<char[]> pa(new char[std::max<size_t>(a.size(), 1)]);
  const std::unique_ptr<char[]> pb(new char[std::max<size_t>(b.size(), 1)]);
  std::memcpy(pa.get(), a.data(), a.size());
  std::memcpy(pb.get(), b.data(), b.size());

  int32_t expected = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) && expected == 0; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) expected = x < y ? -static_cast<int32_t>(i + 1) : static_cast<int32_t>(i + 1);
  }
  FUZZ_CHECK(ivl::wzstcom(pa.get(), la, pb.get(), lb) == expected);

  const size_t found = std::string_view(a).find(b);
  FUZZ_CHECK(ivl::find_text(pa.get(), la, pb.get(), lb) ==
             (found == std::string_view::npos ? -1 : static_cast<int32_t>(found)));
  if (!b.empty()) {
    const size_t at = a.find(b[0]);
    FUZZ_CHECK(ivl::find_byte(pa.get(), la, b[0]) ==
               (at == std::string::npos ? -1 : static_cast<int32_t>(at)));
  }

  const size_t last = b.find_last_not_of(' ');
  const size_t end = last == std::string::npos ? 0 : last + 1;
  FUZZ_CHECK(ivl::wzstrip(pb.get(), lb) == static_cast<int32_t>(end));
  const size_t first = end == 0 ? 0 : b.find_first_not_of(' ');
  const std::string content = b.substr(first, end - first);
  for (char mode : {'n', 'L', 'R', 'C'}) {
    std::memcpy(pb.get(), b.data(), b.size());
    int32_t length = -1;
    int32_t offset = -1;
    ivl::trim_text(pb.get(), lb, mode, &length, &offset);
    const std::string field(pb.get(), b.size());
    FUZZ_CHECK(length == static_cast<int32_t>(content.size()));
    size_t target = content.empty() ? 0 : first;
    if (!content.empty() && mode == 'L') target = 0;
    if (!content.empty() && mode == 'R') target = b.size() - content.size();
    if (!content.empty() && mode == 'C') target = (b.size() - content.size()) / 2;
    FUZZ_CHECK(offset == static_cast<int32_t>(target));
    if (mode == 'n' || content.empty()) {
      FUZZ_CHECK(field == b);
    } else {
      FUZZ_CHECK(field == std::string(target, ' ') + content +
                              std::string(b.size() - target - content.size(), ' '));
    }
  }
}

// The host's reading of a text the parser took (blanks at either end aside:
// the host trims them, the entry functions trim them before parsing).
void check_host_reading(const ivl::parsed_interval& record, const char* text, size_t length) {
  const std::string_view spec(text, length);
  if (spec.front() == ' ' || spec.back() == ' ') return;
  refhost::interval_facts facts;
  std::string error;
  if (!refhost::interval_kind(*session, spec, facts, error)) {
    // Only a custom interval whose data set cannot be read (FZGONE: the
    // parser passes it when the store has no definition to offer; every call
    // then fails) may be refused here, and the refusal names its data set.
    FUZZ_CHECK(record.code == ivl::CODE_CUSTOM);
    FUZZ_CHECK(error.find("the custom interval's data set") != std::string::npos);
    return;
  }
  FUZZ_CHECK(facts.custom == (record.code == ivl::CODE_CUSTOM));
  switch (record.kind) {
    case ivl::KIND_DAYS: FUZZ_CHECK(facts.kind == IVL_KIND_DATE); break;
    case ivl::KIND_SECONDS:
      FUZZ_CHECK(facts.kind == IVL_KIND_DATETIME || facts.kind == IVL_KIND_TIME);
      break;
    default: FUZZ_CHECK(facts.kind == IVL_KIND_NUMBER);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_text_routines(data, size);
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
  const int32_t result =
      ivl::parse_interval(text.get(), terminated ? -1 : static_cast<int32_t>(length), &record);
  switch (result) {
    case ivl::PARSE_OK:
      check_record(record, text.get(), length);
      check_host_reading(record, text.get(), length);
      break;
    case ivl::PARSE_TOO_LONG:
      FUZZ_CHECK(length == 0 || length > ivl::SPEC_MAX_LENGTH);
      FUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0);
      break;
    case ivl::PARSE_BAD_SYNTAX:
    case ivl::PARSE_UNKNOWN_NAME:
    case ivl::PARSE_BAD_MULTIPLIER:
    case ivl::PARSE_BAD_SHIFT:
    case ivl::PARSE_LOAD_FAILED: FUZZ_CHECK(length >= 1 && length <= ivl::SPEC_MAX_LENGTH); break;
    default: FUZZ_CHECK(!"a result parse_interval does not give");
  }
  session->clear_log();
  return 0;
}
