// The module's face to the host: the two exports, the static image
// information block and module descriptor that lead the host to the vector
// builder, the version record, and the module-wide state.
//
// The library has no load-time initialisation: everything the module needs is
// set by mcn_main, which the host calls once before any other call. All the
// blocks below are constant data laid out at compile time, so hqvercn1 and the
// image block are valid before mcn_main has run.
#include "module/frame/module_entry.h"

#include <cstring>

#include "module/frame/host_services.h"
#include "module/functions/entry_functions.h"

namespace ivl {

module_state g_module{};

namespace {

// Release texts. The full release with the build date appended is what the
// version record hands out first.
#define IVL_SHORT_RELEASE "1.0"
#define IVL_FULL_RELEASE "1.0.0"
#define IVL_BUILD_DATE "Dec 22 2026"

constexpr uint32_t BUILD_TIME = 1797897600u;  // 22 December 2026 00:00 UTC

#if defined(__i386__)
#define IVL_PLATFORM_TAG "linux32"
#else
#define IVL_PLATFORM_TAG "linux64"
#endif

const char OWNER_NOTICE[] = "Interval function module. All rights reserved by its owner.";

const module_descriptor MODULE_DESCRIPTOR = {
    0xFFFF0000u,
    1024,
    1024,
    {'d', 'o', 'r', 'v', 'a', 'l', 'm', 'e'},
    0,
    &build_function_vector,
    {1, 9683, 1295578, 15},
    0,
};

}  // namespace

// mcn_main answers the address of this block. It has external (hidden)
// linkage so that the statically linked tests can name it.
extern const image_information IMAGE_INFORMATION;
const image_information IMAGE_INFORMATION = {
    "KAV_Image_Information=",
    IMAGE_MAGIC,
    8,
    IVL_SHORT_RELEASE,
    IVL_FULL_RELEASE,
    IVL_BUILD_DATE,
    IMAGE_INFORMATION.descriptor_list,
    OWNER_NOTICE,
    "001",
    {&MODULE_DESCRIPTOR, nullptr},
};

namespace {

// The version record: 26 pointer-sized words, copied word for word by
// hqvercn1. Words 16 to 25 stay zero.
struct version_record {
  const char* release_with_date;  // 0
  const char* build_location;     // 1
  const char* empty_2;            // 2
  uintptr_t build_time;           // 3 seconds since 1970, unsigned 32-bit
  const char* base;               // 4 "base"
  const char* identifier_8;       // 5
  const char* fnc;                // 6 "fnc"
  const char* identifier_17;      // 7
  const char* empty_8;            // 8
  const char* version;            // 9 "version"
  const char* separator;          // 10 "::"
  const char* empty_11;           // 11
  const char* hotfix_slot;        // 12 65 characters
  const char* identifier_57;      // 13
  const char* description_slot;   // 14 65 characters
  const char* platform_tag;       // 15
  uintptr_t zero[10];             // 16..25
};
static_assert(sizeof(version_record) == VERSION_WORDS * sizeof(uintptr_t));

// The two slots are stored at their full width, blanks included.
const char HOTFIX_SLOT[] = "KAV_VERSION_HOTFIX_NUMBER=                                       ";
const char DESCRIPTION_SLOT[] = "VERCON_IMAGE_DESCRIPTION=                                        ";
static_assert(sizeof(HOTFIX_SLOT) == 66);
static_assert(sizeof(DESCRIPTION_SLOT) == 66);

const char IDENTIFIER_8[] = "00010000";
const char IDENTIFIER_17[] = "00010000000000001";
const char IDENTIFIER_57[] = "000100000000000000000000000000000000000000000000000000001";
static_assert(sizeof(IDENTIFIER_8) == 9);
static_assert(sizeof(IDENTIFIER_17) == 18);
static_assert(sizeof(IDENTIFIER_57) == 58);

const char EMPTY[] = "";

const version_record VERSION_RECORD = {
    IVL_FULL_RELEASE " " IVL_BUILD_DATE,
    "/build/ivl",
    EMPTY,
    BUILD_TIME,
    "base",
    IDENTIFIER_8,
    "fnc",
    IDENTIFIER_17,
    EMPTY,
    "version",
    "::",
    EMPTY,
    HOTFIX_SLOT,
    IDENTIFIER_57,
    DESCRIPTION_SLOT,
    IVL_PLATFORM_TAG,
    {},
};

}  // namespace

void* build_function_vector() {
  host_allocator* allocator = host()->allocator;
  auto* vector =
      static_cast<function_vector*>(host_alloc_memory(allocator, sizeof(function_vector)));
  if (vector == nullptr) return nullptr;
  // Word 0 stays as allocated (zero).
  vector->count = &count_intervals;
  vector->advance = &advance_interval;
  vector->advance2 = &advance_interval;
  return vector;
}

}  // namespace ivl

extern "C" const ivl::image_information* mcn_main(ivl::host_context* context,
                                                  uint32_t module_handle) {
  ivl::g_module.context = context;
  ivl::g_module.module_handle = module_handle;
  ivl::g_module.extension_loader = context != nullptr ? context->extension_loader : nullptr;
  static uint32_t mcn_main_calls = 0;  // never goes back, whatever is copied into g_module
  ivl::g_module.host_generation = ++mcn_main_calls;
  return &ivl::IMAGE_INFORMATION;
}

extern "C" int32_t hqvercn1(uintptr_t* buffer) {
  std::memcpy(buffer, &ivl::VERSION_RECORD, sizeof(ivl::VERSION_RECORD));
  return 0;
}
