// The session's two allocators: see memory_services.h.
#include "host/services/memory_services.h"

#include <cstdlib>

#include "host/services/session_impl.h"

namespace refhost {

namespace {

// Tells the allocators apart by the address of the object passed in, so a caller must pass the
// session's own object, never a copy of it.
AllocatorState& allocator_state(Session::Impl& m, ivl::host_allocator* self) {
  if (self == &m.allocator1.object) return m.allocator_state[0];
  if (self == &m.allocator2.object) return m.allocator_state[1];
  host_abort("an allocator call was given an object that is not one of this session's allocators");
}

}  // namespace

namespace ops {

void* host_alloc_memory(ivl::host_allocator* self, size_t size, uint32_t flags) {
  Session::Impl& m = current_impl();
  AllocatorState& state = allocator_state(m, self);
  ++state.calls;
  if (m.faults.trip("host_alloc_memory")) return nullptr;
  // One-shot: the flag is cleared as it fires. A tripped fault returns earlier and leaves it armed
  // for the next call.
  if (state.fail_next) {
    state.fail_next = false;
    return nullptr;
  }
  // A zero size becomes one byte, since calloc(0) may answer null, which callers would take for
  // failure. Blocks start zeroed.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) return nullptr;
  state.live.insert(block);
  ++state.allocations;
  return block;
}

void host_free_memory(ivl::host_allocator* self, void* block, int32_t minus_one, int32_t four) {
  Session::Impl& m = current_impl();
  AllocatorState& state = allocator_state(m, self);
  ++state.calls;
  m.faults.trip("host_free_memory");  // cannot fail: the block goes anyway
  if (block == nullptr) return;
  // Erasing must accompany the free: the session's destructor frees whatever is still in live.
  if (state.live.erase(block) == 0) {
    host_abort(
        "host_free_memory was given a block that this allocator does not hold "
        "(freed twice, or allocated from the other allocator)");
  }
  ++state.frees;
  std::free(block);
}

}  // namespace ops
}  // namespace refhost
