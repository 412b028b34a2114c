// The "INTERVALDS" option grammar on arbitrary text.
//
// First next_intervalds_entry alone: it must always move forward, end, and
// fill fields within their widths, blank padded, with no delimiter inside a
// field. Then the whole registry: the text becomes the session's option,
// the custom interval cache is created from it (splitting, converting and
// registering every pair with the definition store), and every name the
// option gives must then be known to the store; the cache is removed again
// so that the next input starts from a session without one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/services/session.h"
#include "host/services/text_services.h"
#include "module/custom/intervalds_option.h"
#include "module/custom/registry.h"
#include "module/frame/module_entry.h"
#include "module/interval/catalogue.h"

static refhost::Session* session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  mcn_main(session->context(), refhost::MODULE_HANDLE_VALUE);
  return 0;
}

namespace {

bool is_delimiter(char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; }

void check_field(const char* field, int16_t length, bool allow_dot) {
  FUZZ_CHECK(length >= 0 && length <= 32);
  for (int i = 0; i < length; ++i) {
    FUZZ_CHECK(field[i] != 0 && !is_delimiter(field[i]) && (allow_dot || field[i] != '.'));
  }
  for (int i = length; i < 32; ++i) FUZZ_CHECK(field[i] == ' ');
}

// Splits option into its pairs, checking each.
std::vector<ivl::intervalds_entry> split(const std::string& option) {
  std::vector<ivl::intervalds_entry> entries;
  const char* cursor = nullptr;
  const char* previous = option.c_str();
  const char* end = option.c_str() + std::strlen(option.c_str());
  for (;;) {
    ivl::intervalds_entry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    const int32_t r = ivl::next_intervalds_entry(option.c_str(), &entry, &cursor);
    if (r == 1) {
      FUZZ_CHECK(cursor == nullptr);
      break;
    }
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(cursor != nullptr && cursor > previous && cursor <= end);
    FUZZ_CHECK(entry.name_length >= 1);
    check_field(entry.name, entry.name_length, true);
    check_field(entry.library, entry.library_length, false);
    check_field(entry.member, entry.member_length, true);
    FUZZ_CHECK(entry.library_written_length >= entry.library_length);
    FUZZ_CHECK(entry.member_written_length >= entry.member_length);
    FUZZ_CHECK(entries.size() <= option.size());
    entries.push_back(entry);
    previous = cursor;
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string option(reinterpret_cast<const char*>(data), size);
  split(option);

  // The registry splits the option after upper-casing it.
  std::string upper = option.substr(0, std::strlen(option.c_str()));
  const uint8_t* table = refhost::ops::latin1_upcase_table();
  for (char& c : upper) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  const std::vector<ivl::intervalds_entry> entries = split(upper);

  session->set_option("INTERVALDS", upper);
  ivl::custom_cache* cache = nullptr;
  const int32_t created = ivl::get_custom_cache(&cache);
  FUZZ_CHECK(created <= 0);
  if (created == 0) {
    FUZZ_CHECK(cache != nullptr && cache->store != nullptr);
    for (const ivl::intervalds_entry& entry : entries) {
      FUZZ_CHECK(ivl::is_custom_interval(entry.name, entry.name_length) == ivl::CODE_CUSTOM);
    }
  }
  ivlfuzz::drop_custom_cache(*session);
  FUZZ_CHECK(session->session_object_count() == 0);
  session->clear_log();
  return 0;
}
