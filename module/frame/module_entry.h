// What the host sees of the module before the first interval function: the
// image information block that mcn_main returns, the module descriptor it
// leads to, the version record of hqvercn1 and the vector builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/frame/argument_block.h"
#include "module/frame/host_called.h"
#include "module/frame/host_context.h"

namespace ivl {

struct module_descriptor;

struct image_information {
  char eye_catcher[24];                         // 0x00 "KAV_Image_Information=", NUL filled
  uint32_t magic;                               // 0x18 0xB0BDEBED
  uint32_t eight;                               // 0x1C 8
  char short_release[6];                        // 0x20 major.minor
  char full_release[20];                        // 0x26
  char build_date[26];                          // 0x3A "Mon dd yyyy"
  const module_descriptor* const* descriptors;  // 0x54
  const char* owner_notice;                     // 0x58
  char revision[4];                             // 0x5C "001"
  const module_descriptor* descriptor_list[2];  // 0x60 one entry, then null
};

using vector_builder_fn = void* (*)();

struct module_descriptor {
  uint32_t marker;          // 0x00 0xFFFF0000
  uint32_t size_a;          // 0x04 1024
  uint32_t size_b;          // 0x08 1024
  char name[8];             // 0x0C "dorvalme", no terminator
  uint32_t zero;            // 0x14
  vector_builder_fn build;  // 0x18
  uint32_t numbers[4];      // 0x1C 1, 9683, 1295578, 15
  uint32_t zero2;           // 0x2C
};

inline constexpr uint32_t IMAGE_MAGIC = 0xB0BDEBEDu;
inline constexpr int VERSION_WORDS = 26;

// The function vector: four words, 16 bytes on i386.
struct function_vector {
  void* reserved;           // left as allocated (zero)
  entry_function count;     // word 1
  entry_function advance;   // word 2
  entry_function advance2;  // word 3, the advance entry again
};

#if defined(__i386__)
static_assert(offsetof(image_information, magic) == 0x18);
static_assert(offsetof(image_information, eight) == 0x1C);
static_assert(offsetof(image_information, short_release) == 0x20);
static_assert(offsetof(image_information, full_release) == 0x26);
static_assert(offsetof(image_information, build_date) == 0x3A);
static_assert(offsetof(image_information, descriptors) == 0x54);
static_assert(offsetof(image_information, owner_notice) == 0x58);
static_assert(offsetof(image_information, revision) == 0x5C);
static_assert(offsetof(image_information, descriptor_list) == 0x60);
static_assert(offsetof(module_descriptor, name) == 0x0C);
static_assert(offsetof(module_descriptor, build) == 0x18);
static_assert(offsetof(module_descriptor, numbers) == 0x1C);
static_assert(offsetof(module_descriptor, zero2) == 0x2C);
static_assert(sizeof(function_vector) == 16);
#endif

// Allocates the function vector from the host (16 bytes on i386) and fills
// words 1 to 3; null when the allocation fails.
IVL_HOST_CALLED void* build_function_vector();

}  // namespace ivl

// The two exports.
extern "C" {
// Stores the context record, the handle value and the extension loader;
// returns the image information block.
__attribute__((visibility("default"))) IVL_HOST_CALLED const ivl::image_information* mcn_main(
    ivl::host_context* context, uint32_t module_handle);
// Copies the 26-word version record into buffer; returns 0.
__attribute__((visibility("default"))) IVL_HOST_CALLED int32_t hqvercn1(uintptr_t* buffer);
}

// The host's view of the exports.
using mcn_main_fn = const ivl::image_information* (*)(ivl::host_context*, uint32_t);
using hqvercn1_fn = int32_t (*)(uintptr_t*);
