// Calling an entry function of the function vector the way a host may call
// it on i386: with the stack only 4-byte aligned at the call, where the
// calling convention promises 16. (On x86-64 every caller aligns to 16:
// the call is made plainly.)
#pragma once

#include <cstdint>

#include "module/frame/argument_block.h"

namespace ivltest {

inline int32_t call_with_stack_off_by_4(ivl::entry_function f, ivl::argument_block* block,
                                        double* result) {
#if defined(__i386__)
  int32_t code;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $4, %%esp\n\t"  // 4 + the two arguments' 8: 4 mod 16 at the call
      "pushl %%edx\n\t"
      "pushl %%ecx\n\t"
      "call *%%edi\n\t"
      "movl %%esi, %%esp"
      : "=a"(code), "+c"(block), "+d"(result)
      : "D"(f)
      : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
        "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return code;
#else
  return f(block, result);
#endif
}

}  // namespace ivltest
