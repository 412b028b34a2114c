// What the host reads of the module before any interval function runs: the
// image information block and its module descriptor, the version record of
// hqvercn1 and the function vector, checked on the statically linked module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/frame/host_services.h"
#include "module/frame/module_entry.h"
#include "module/functions/entry_functions.h"
#include "tests/support/module_fixture.h"

namespace ivl {
// The extern is needed: a const at namespace scope otherwise has internal linkage, and the name
// would not reach the module's own block.
extern const image_information IMAGE_INFORMATION;
}

namespace {

using ivl::image_information;
using ivl::module_descriptor;

// A NUL-filled field: its text, and whether every byte after it is NUL.
std::string field_text(const char* field, size_t size, bool* nul_filled) {
  // Bounded by size, so a field without any NUL is returned whole and nothing past it is read. The
  // tail loop then has nothing to check and nul_filled stays true.
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  *nul_filled = true;
  for (size_t i = n; i < size; ++i) *nul_filled &= field[i] == '\0';
  return std::string(field, n);
}

TEST(ImageInformation, Block) {
  const image_information& block = ivl::IMAGE_INFORMATION;
  bool nul_filled = false;

  // The 24 bytes are the 22 characters of the text and two NULs, so the padding is compared too.
  EXPECT_EQ(std::memcmp(block.eye_catcher, "KAV_Image_Information=\0\0", 24), 0);
  EXPECT_EQ(block.magic, 0xB0BDEBEDu);
  EXPECT_EQ(block.eight, 8u);

  const std::string short_release =
      field_text(block.short_release, sizeof block.short_release, &nul_filled);
  EXPECT_TRUE(nul_filled);
  ASSERT_FALSE(short_release.empty());
  EXPECT_NE(short_release.find('.'), std::string::npos) << "major.minor: " << short_release;
  // Strictly shorter than the field, so at least one NUL ends the text.
  EXPECT_LT(short_release.size(), sizeof block.short_release);

  EXPECT_FALSE(field_text(block.full_release, sizeof block.full_release, &nul_filled).empty());
  EXPECT_TRUE(nul_filled);

  // Three-letter month, day, four-digit year, separated by blanks.
  const std::string date = field_text(block.build_date, sizeof block.build_date, &nul_filled);
  EXPECT_TRUE(nul_filled);
  ASSERT_GE(date.size(), 10u);
  EXPECT_EQ(date[3], ' ');
  // The search starts after the blank at index 3. "Jan 2 2015" has 10 characters and its second
  // blank at 5, which leaves 10 - 5 - 1 = 4 for the year. A day padded with a blank would be found
  // at 4 and fail the check.
  const size_t second_blank = date.find(' ', 4);
  ASSERT_NE(second_blank, std::string::npos);
  EXPECT_EQ(date.size() - second_blank - 1, 4u) << date;

  ASSERT_NE(block.owner_notice, nullptr);
  EXPECT_GT(std::strlen(block.owner_notice), 0u);
  // Four bytes, so the NUL after the three digits is compared as well.
  EXPECT_EQ(std::memcmp(block.revision, "001", 4), 0);

  // The list follows in the block itself: one descriptor, then null.
  EXPECT_EQ(block.descriptors, block.descriptor_list);
  ASSERT_NE(block.descriptor_list[0], nullptr);
  EXPECT_EQ(block.descriptor_list[1], nullptr);
}

TEST(ImageInformation, ModuleDescriptor) {
  const module_descriptor& d = *ivl::IMAGE_INFORMATION.descriptors[0];
  EXPECT_EQ(d.marker, 0xFFFF0000u);
  EXPECT_EQ(d.size_a, 1024u);
  EXPECT_EQ(d.size_b, 1024u);
  // Built from exactly eight bytes, so the name needs no NUL after it.
  EXPECT_EQ(std::string(d.name, 8), "dorvalme");
  EXPECT_EQ(d.zero, 0u);
  EXPECT_EQ(d.build, &ivl::build_function_vector);
  EXPECT_EQ(d.numbers[0], 1u);
  EXPECT_EQ(d.numbers[1], 9683u);
  EXPECT_EQ(d.numbers[2], 1295578u);
  EXPECT_EQ(d.numbers[3], 15u);
  EXPECT_EQ(d.zero2, 0u);
}

// The version record, filled before mcn_main and after, word for word the
// same both times.
class VersionRecord : public ::testing::Test {
 protected:
  static void expect_record(const uintptr_t* words) {
    auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(words[i])); };
    // Word 3 is left out because it holds a number, not a text pointer. The ASSERT leaves this
    // helper before text() could read through a null word.
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
      ASSERT_NE(words[i], 0u) << "word " << i;
    }
    EXPECT_FALSE(text(0).empty());
    EXPECT_EQ(text(2), "");
    EXPECT_GT(words[3], 0u);
    // The word is as wide as a pointer, but its value must fit in 32 bits.
    EXPECT_LE(words[3], 0xFFFFFFFFu);
    EXPECT_EQ(text(4), "base");
    EXPECT_EQ(text(5).size(), 8u);
    EXPECT_EQ(text(6), "fnc");
    EXPECT_EQ(text(7).size(), 17u);
    EXPECT_EQ(text(8), "");
    EXPECT_EQ(text(9), "version");
    EXPECT_EQ(text(10), "::");
    EXPECT_EQ(text(11), "");
    // The blanks belong to the text: 26 characters and 39 blanks make 65, the same length as word
    // 14 with its 25 and 40.
    EXPECT_EQ(text(12), std::string("KAV_VERSION_HOTFIX_NUMBER=").append(39, ' '));
    EXPECT_EQ(text(13).size(), 57u);
    EXPECT_EQ(text(14), std::string("VERCON_IMAGE_DESCRIPTION=").append(40, ' '));
    const std::string tag = text(15);
    EXPECT_FALSE(tag.empty());
    for (char c : tag) EXPECT_FALSE(c >= 'A' && c <= 'Z') << tag;
    // The callers fill the buffer with 0xA5 first, so a zero here was written by hqvercn1 and not
    // merely left over.
    for (int i = 16; i < ivl::VERSION_WORDS; ++i) EXPECT_EQ(words[i], 0u) << "word " << i;
  }
};

TEST_F(VersionRecord, BeforeAndAfterMcnMain) {
  // g_module is shared by the whole process. A context already set there would make the first half
  // of the test a second "after".
  ASSERT_EQ(ivl::g_module.context, nullptr) << "this test must run before any module start";
  // One word more than the record, as a guard: it must still hold the fill pattern after the call.
  uintptr_t before[ivl::VERSION_WORDS + 1];
  std::memset(before, 0xA5, sizeof before);
  EXPECT_EQ(hqvercn1(before), 0);
  expect_record(before);
  EXPECT_EQ(before[ivl::VERSION_WORDS], static_cast<uintptr_t>(0xA5A5A5A5A5A5A5A5ull))
      << "wrote past the 26 words";

  ivltest::ModuleContext module;
  uintptr_t after[ivl::VERSION_WORDS];
  std::memset(after, 0xA5, sizeof after);
  EXPECT_EQ(hqvercn1(after), 0);
  expect_record(after);
  // The words are compared as they are, pointers included, so both calls must answer the same text
  // addresses and not just equal texts.
  EXPECT_EQ(std::memcmp(before, after, sizeof after), 0);
}

class ModuleStart : public ivltest::ModuleTest {};

TEST_F(ModuleStart, McnMainKeepsItsThreeValuesAndAnswersTheSameBlock) {
  // Checked before this test calls mcn_main itself, so the values come from the start made by the
  // fixture.
  EXPECT_EQ(ivl::g_module.context, context());
  EXPECT_EQ(ivl::g_module.module_handle, refhost::MODULE_HANDLE_VALUE);
  EXPECT_EQ(ivl::g_module.extension_loader, context()->extension_loader);

  // Copied and compared as raw bytes, so padding counts too; a plain struct assignment need not
  // preserve it.
  image_information copy;
  std::memcpy(&copy, &ivl::IMAGE_INFORMATION, sizeof copy);
  const image_information* first = mcn_main(context(), refhost::MODULE_HANDLE_VALUE);
  const image_information* second = mcn_main(context(), refhost::MODULE_HANDLE_VALUE);
  EXPECT_EQ(first, &ivl::IMAGE_INFORMATION);
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::memcmp(&copy, first, sizeof copy), 0) << "mcn_main changed the block";
}

TEST_F(ModuleStart, VectorBuilderFillsWordsOneToThree) {
  const uint64_t before = session().allocation_count();
  auto* vector = static_cast<ivl::function_vector*>(ivl::build_function_vector());
  ASSERT_NE(vector, nullptr);
  // The vector is built with a single allocation, so one free below gives everything back.
  EXPECT_EQ(session().allocation_count(), before + 1);
  EXPECT_EQ(vector->reserved, nullptr);
  EXPECT_EQ(vector->count, &ivl::count_intervals);
  EXPECT_EQ(vector->advance, &ivl::advance_interval);
  EXPECT_EQ(vector->advance2, &ivl::advance_interval);
  // The vector belongs to the caller, who returns it through the allocator of the same context.
  ivl::host_free_memory(context()->allocator, vector);
}

TEST_F(ModuleStart, VectorBuilderAnswersNullWhenTheAllocationFails) {
  session().fail_next_allocation(1);
  // Compared after the failed build, to show that it left no block allocated.
  const uint64_t live = session().live_allocations();
  EXPECT_EQ(ivl::build_function_vector(), nullptr);
  EXPECT_EQ(session().live_allocations(), live);
  // The failure was the allocator's, once: the next build succeeds.
  void* vector = ivl::build_function_vector();
  ASSERT_NE(vector, nullptr);
  ivl::host_free_memory(context()->allocator, vector);
}

}  // namespace
