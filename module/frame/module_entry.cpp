// Placeholder until this file is written; replaced by its owner.
#include "module/frame/module_entry.h"

namespace ivl {
module_state g_module{};
void* build_function_vector() { return nullptr; }
}  // namespace ivl

extern "C" const ivl::image_information* mcn_main(ivl::host_context* context, uint32_t handle) {
  ivl::g_module.context = context;
  ivl::g_module.module_handle = handle;
  ivl::g_module.extension_loader = context ? context->extension_loader : nullptr;
  return nullptr;
}
extern "C" int32_t hqvercn1(uintptr_t* buffer) {
  for (int i = 0; i < ivl::VERSION_WORDS; ++i) buffer[i] = 0;
  return 0;
}
