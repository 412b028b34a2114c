// The session's two allocators: the object-reached operations the module
// allocates and frees host memory with. Every block is counted per
// allocator (live blocks, allocations, calls), and a block given back to an
// allocator that does not hold it stops the host.
//
// Both fill the function slots of the allocator objects of
// module/frame/host_services.h (the session puts them there, so their types
// are checked) and act on Session::current().
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/frame/host_services.h"

namespace refhost::ops {

void* host_alloc_memory(ivl::host_allocator* self, size_t size, uint32_t flags);
void host_free_memory(ivl::host_allocator* self, void* block, int32_t minus_one, int32_t four);

}  // namespace refhost::ops
