// The session object registry: objects of registered kinds kept under
// handles, and keys bound to handles.
//
// The module reads the slots itself: slot of handle h is
// pages[h >> 16][h & 0xFFFF]. The host keeps, beside each slot, whether the
// handle is given out and the object's kind, whose destructor runs when the
// object is removed (while it is still in its slot, so the destructor finds
// it there).
#include "host/services/session_registry.h"

#include <string>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"

namespace refhost {

namespace {
// More pages would make handles whose page part no longer fits 15 bits.
constexpr size_t kMostPages = 0x7FFF;
}  // namespace

SlotState* Session::Impl::slot_state(uint32_t handle) {
  size_t page = handle >> 16;
  size_t entry = handle & 0xFFFFu;
  if (page >= pages.size() || entry >= registry.page_size) return nullptr;
  size_t index = page * registry.page_size + entry;
  return index < slots.size() ? &slots[index] : nullptr;
}

void** Session::Impl::slot(uint32_t handle) { return &pages[handle >> 16][handle & 0xFFFFu]; }

void Session::Impl::remove_all_objects() {
  // A destructor may add or remove objects itself; go round until none is
  // left, with a bound so that a destructor that keeps adding cannot hang
  // the end of the session.
  for (int round = 0; round < 16; ++round) {
    bool any = false;
    for (size_t index = 1; index < slots.size(); ++index) {
      if (!slots[index].in_use || slots[index].removing) continue;
      any = true;
      uint32_t handle =
          static_cast<uint32_t>((index / registry.page_size) << 16 | (index % registry.page_size));
      ops::host_remove_session_object(&registry, handle);
    }
    if (!any) return;
  }
}

namespace ops {

int32_t host_register_object_kind(ivl::object_destructor destructor,
                                  ivl::session_registry* registry, uint32_t module_handle,
                                  int32_t* out_kind) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_register_object_kind")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  if (out_kind == nullptr) return HOST_BAD_ARGUMENT;
  // The same destructor for the same module is the same kind: a module that
  // registers again after a failed start does not pile up kinds.
  for (size_t k = 0; k < m.kinds.size(); ++k) {
    if (m.kinds[k].destructor == destructor && m.kinds[k].module_handle == module_handle) {
      *out_kind = static_cast<int32_t>(k + 1);
      return 0;
    }
  }
  m.kinds.push_back(ObjectKind{destructor, module_handle});
  *out_kind = static_cast<int32_t>(m.kinds.size());
  return 0;
}

int32_t host_add_session_object(ivl::session_registry* registry, int32_t kind, void* object,
                                uint32_t* out_handle) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_add_session_object")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  if (out_handle == nullptr) return HOST_BAD_ARGUMENT;
  if (kind <= 0 || static_cast<size_t>(kind) > m.kinds.size()) return HOST_UNKNOWN_KIND;
  size_t index;
  if (!m.free_handles.empty()) {
    uint32_t handle = m.free_handles.back();
    m.free_handles.pop_back();
    index = (handle >> 16) * m.registry.page_size + (handle & 0xFFFFu);
  } else {
    index = m.slots.size();
    if (index / m.registry.page_size >= m.pages.size()) {
      if (m.pages.size() >= kMostPages) return ivl::HOST_NO_MEMORY;
      m.pages.push_back(new void*[m.registry.page_size]());
      m.registry.pages = m.pages.data();
      m.registry.page_count = m.pages.size();
    }
    m.slots.emplace_back();
  }
  uint32_t handle =
      static_cast<uint32_t>((index / m.registry.page_size) << 16 | (index % m.registry.page_size));
  m.slots[index] = SlotState{true, false, kind};
  *m.slot(handle) = object;
  *out_handle = handle;
  return 0;
}

int32_t host_set_session_object(ivl::session_registry* registry, uint32_t handle, void* object) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_set_session_object")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  SlotState* state = m.slot_state(handle);
  if (state == nullptr || !state->in_use) return HOST_BAD_HANDLE;
  *m.slot(handle) = object;
  return 0;
}

int32_t host_remove_session_object(ivl::session_registry* registry, uint32_t handle) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_remove_session_object")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  SlotState* state = m.slot_state(handle);
  if (state == nullptr || !state->in_use || state->removing) return HOST_BAD_HANDLE;
  state->removing = true;
  ivl::object_destructor destructor = m.kinds[static_cast<size_t>(state->kind) - 1].destructor;
  if (destructor != nullptr) destructor(&m.registry, handle);
  // The destructor may have grown the slot table: look the state up again.
  state = m.slot_state(handle);
  *m.slot(handle) = nullptr;
  *state = SlotState{};
  m.last_key = m.keys.end();
  for (auto it = m.keys.begin(); it != m.keys.end();) {
    it = it->second == handle ? m.keys.erase(it) : std::next(it);
  }
  m.free_handles.push_back(handle);
  return 0;
}

int32_t host_find_session_object(ivl::session_registry* registry, const char* key,
                                 int32_t key_length, int32_t scope, uint32_t* out_handle) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_find_session_object")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  if (key == nullptr || key_length <= 0 || out_handle == nullptr) return HOST_BAD_ARGUMENT;
  const std::string_view wanted(key, static_cast<size_t>(key_length));
  // The key found last is asked again and again (the module's cache key).
  if (m.last_key != m.keys.end() && m.last_key->first == wanted) {
    *out_handle = m.last_key->second;
    return 0;
  }
  auto it = m.keys.find(wanted);
  if (it == m.keys.end()) return ivl::HOST_KEY_UNKNOWN;
  m.last_key = it;
  *out_handle = it->second;
  return 0;
}

int32_t host_name_session_object(ivl::session_registry* registry, const char* key,
                                 int32_t key_length, int32_t scope, uint32_t handle) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_name_session_object")) return *fault;
  if (!m.owns_registry(registry)) return HOST_WRONG_REGISTRY;
  if (key == nullptr || key_length <= 0) return HOST_BAD_ARGUMENT;
  SlotState* state = m.slot_state(handle);
  if (state == nullptr || !state->in_use) return HOST_BAD_HANDLE;
  m.keys[std::string(key, static_cast<size_t>(key_length))] = handle;
  m.last_key = m.keys.end();
  return 0;
}

}  // namespace ops
}  // namespace refhost
