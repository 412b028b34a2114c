// Functions the host calls: the exports, the vector builder, the entry
// functions of the function vector and the callbacks handed to the host or
// the definition store.
//
// The i386 calling convention promises a 16-byte aligned stack at every call,
// and the compiler lays the module's stack frames on that promise. A host may
// call with 4-byte alignment only; then every 8-byte value the module keeps
// on its stack may straddle a cache line, and the time of a call depends on
// where the caller's stack happens to start. IVL_HOST_CALLED realigns the
// stack on entry to such a function, so that everything below it runs on the
// alignment it was compiled for. (x86-64 callers always align to 16 bytes.)
#pragma once

#if defined(__i386__)
#define IVL_HOST_CALLED __attribute__((force_align_arg_pointer))
#else
#define IVL_HOST_CALLED
#endif
