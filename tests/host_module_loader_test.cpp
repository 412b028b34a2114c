// The module as the host loads it: libdorvalme.so opened with dlopen, its
// image information block, module descriptor, version record and function
// vector, and a first call through the vector.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"
#include "tests/support/argument_builder.h"

namespace {

class ModuleLoader : public ::testing::Test {
 protected:
  refhost::Session session_;
};

void expect_version_record(hqvercn1_fn version) {
  uintptr_t words[ivl::VERSION_WORDS + 2];
  std::memset(words, 0xA5, sizeof words);
  EXPECT_EQ(version(words), 0);
  for (int i = 0; i < 16; ++i) {
    if (i != 3) {  // word 3 is the build time
      EXPECT_NE(words[i], 0u) << "word " << i;
    }
  }
  for (int i = 16; i < ivl::VERSION_WORDS; ++i) EXPECT_EQ(words[i], 0u) << "word " << i;
  uintptr_t untouched;
  std::memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(words[ivl::VERSION_WORDS], untouched);  // nothing past the 26 words
  EXPECT_STREQ(reinterpret_cast<const char*>(words[4]), "base");
  EXPECT_STREQ(reinterpret_cast<const char*>(words[6]), "fnc");
  EXPECT_STREQ(reinterpret_cast<const char*>(words[9]), "version");
  EXPECT_STREQ(reinterpret_cast<const char*>(words[10]), "::");
}

// First in the file, so that the library is not yet loaded in this process.
TEST_F(ModuleLoader, VersionRecordBeforeAndAfterMcnMain) {
  std::string path = session_.module_dir() + "/libdorvalme.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto version = reinterpret_cast<hqvercn1_fn>(dlsym(library, "hqvercn1"));
  ASSERT_NE(version, nullptr);
  expect_version_record(version);  // mcn_main not called yet
  const refhost::LoadedModule* module = session_.load_module();
  ASSERT_NE(module, nullptr) << session_.last_error();
  EXPECT_EQ(module->version, version);
  expect_version_record(version);
  dlclose(library);
}

TEST_F(ModuleLoader, ImageBlockAndDescriptor) {
  const refhost::LoadedModule* module = session_.load_module();
  ASSERT_NE(module, nullptr) << session_.last_error();
  const ivl::image_information* image = module->image;
  EXPECT_EQ(std::memcmp(image->eye_catcher, "KAV_Image_Information=\0\0", 24), 0);
  EXPECT_EQ(image->magic, 0xB0BDEBEDu);
  EXPECT_EQ(image->eight, 8u);
  EXPECT_STREQ(image->revision, "001");
  EXPECT_EQ(image->descriptors, image->descriptor_list);  // the list follows the block at 0x60
  ASSERT_NE(image->descriptor_list[0], nullptr);
  EXPECT_EQ(image->descriptor_list[1], nullptr);
  ASSERT_NE(image->owner_notice, nullptr);

  const ivl::module_descriptor* d = image->descriptor_list[0];
  EXPECT_EQ(d->marker, 0xFFFF0000u);
  EXPECT_EQ(d->size_a, 1024u);
  EXPECT_EQ(d->size_b, 1024u);
  EXPECT_EQ(std::string(d->name, 8), "dorvalme");
  EXPECT_EQ(d->zero, 0u);
  EXPECT_NE(d->build, nullptr);
  EXPECT_EQ(d->numbers[0], 1u);
  EXPECT_EQ(d->numbers[1], 9683u);
  EXPECT_EQ(d->numbers[2], 1295578u);
  EXPECT_EQ(d->numbers[3], 15u);
  EXPECT_EQ(d->zero2, 0u);

  // mcn_main answers the same block again and leaves it as it was.
  unsigned char before[sizeof(ivl::image_information)];
  std::memcpy(before, image, sizeof before);
  EXPECT_EQ(module->main(session_.context(), refhost::MODULE_HANDLE_VALUE), image);
  EXPECT_EQ(std::memcmp(before, image, sizeof before), 0);
  // Loading again hands back the same module.
  EXPECT_EQ(session_.load_module(), module);
}

TEST_F(ModuleLoader, FunctionVector) {
  uint64_t before = session_.allocation_count(1);
  const refhost::LoadedModule* module = session_.load_module();
  ASSERT_NE(module, nullptr) << session_.last_error();
  EXPECT_EQ(session_.allocation_count(1), before + 1);  // 16 bytes from the first allocator
  const ivl::function_vector* v = module->vector;
  EXPECT_EQ(v->reserved, nullptr);
  EXPECT_NE(v->count, nullptr);
  EXPECT_NE(v->advance, nullptr);
  EXPECT_EQ(v->advance, v->advance2);
  EXPECT_NE(v->count, v->advance);
}

TEST_F(ModuleLoader, FailedAllocationMakesTheBuilderAnswerNull) {
  session_.fail_next_allocation(1);
  EXPECT_EQ(session_.load_module(), nullptr);
  EXPECT_NE(session_.last_error().find("vector builder returned null"), std::string::npos)
      << session_.last_error();
  // The next attempt succeeds.
  EXPECT_NE(session_.load_module(), nullptr) << session_.last_error();
}

TEST_F(ModuleLoader, MissingLibraryIsReported) {
  session_.set_module_dir("/nonexistent-folder");
  EXPECT_EQ(session_.load_module(), nullptr);
  EXPECT_NE(session_.last_error().find("/nonexistent-folder/libdorvalme.so"), std::string::npos);
}

TEST_F(ModuleLoader, OnlyTheTwoEntryPointsAreExported) {
  const refhost::LoadedModule* module = session_.load_module();
  ASSERT_NE(module, nullptr) << session_.last_error();
  EXPECT_EQ(dlsym(module->library, "build_function_vector"), nullptr);
  EXPECT_EQ(dlsym(module->library, "_ZN3ivl21build_function_vectorEv"), nullptr);
  EXPECT_EQ(dlsym(module->library, "_ZN3ivl8g_moduleE"), nullptr);
}

// One count through the vector: MONTH from 1 January to 1 February 2015.
TEST_F(ModuleLoader, CountThroughTheVector) {
  const refhost::LoadedModule* module = session_.load_module();
  ASSERT_NE(module, nullptr) << session_.last_error();
  ivltest::argument_builder args;
  args.text("MONTH", 5).number(20089).number(20120);
  double result = -1;
  EXPECT_EQ(module->vector->count(args.block(), &result), ivl::STATUS_OK);
  EXPECT_EQ(result, 1);
}

}  // namespace

// A custom interval name makes the loaded module create its session cache:
// one registry object and the store library. The session's end removes the
// object through the module's destructor, which releases the store; under
// the leak checker nothing may be left.
TEST(ModuleLoaderSession, SessionCacheGoesWithTheSession) {
  refhost::Session session;
  session.set_option("INTERVALDS", "MYINT=WORK.NOSUCHSET");
  const refhost::LoadedModule* module = session.load_module();
  ASSERT_NE(module, nullptr) << session.last_error();
  ivltest::argument_builder args;
  args.text("MYINT", 5).number(0).number(10);
  double result = 0;
  module->vector->count(args.block(), &result);
  EXPECT_EQ(session.session_object_count(), 1u);
  EXPECT_EQ(session.extension_library_count(), 1u);
  uint32_t handle = 0;
  auto find =
      reinterpret_cast<ivl::host_find_session_object_fn>(session.context()->directory[0x1E][0xA6]);
  EXPECT_EQ(find(session.registry(), "_ZIVLCACHE_", 11, 2, &handle), 0);
  EXPECT_GE(session.live_status_objects(), 1u);
}
