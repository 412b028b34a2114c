// The inside of a reference host session, shared by the host's source files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "host/services/fault_switch.h"
#include "host/services/session.h"
#include "module/frame/host_services.h"

namespace refhost {

// An allocator object: the ivl::host_allocator the module sees comes first so
// that the object pointer the module passes back is this record.
struct HostAllocator {
  ivl::host_allocator object;
  int which;  // 1 = context 0x28, 2 = context 0x4C
};
static_assert(offsetof(HostAllocator, object) == 0);

struct AllocatorState {
  bool fail_next = false;
  uint64_t allocations = 0;  // successful allocations
  uint64_t frees = 0;
  uint64_t calls = 0;  // alloc and free calls, failed ones included
  std::unordered_set<void*> live;
};

// A status object: the layout the module reads, then the code.
struct HostStatusObject {
  ivl::status_object object;
  int32_t code = 0;
};
static_assert(offsetof(HostStatusObject, object) == 0);

struct ObjectKind {
  ivl::object_destructor destructor;
  uint32_t module_handle;
};

struct SlotState {
  bool in_use = false;
  bool removing = false;  // its destructor is running
  int32_t kind = 0;
};

struct Session::Impl {
  Session* owner = nullptr;
  Impl* previous = nullptr;  // the session current on its thread before this one

  ivl::host_context context{};
  ivl::host_record record{};
  ivl::session_registry registry{};
  ivl::registry_companion companion_a{};
  ivl::registry_companion companion_b{};
  ivl::encoding_info encoding{};
  ivl::host_text_converters converters{};
  ivl::host_extension_loader extension_loader{};
  HostAllocator allocator1{};
  HostAllocator allocator2{};
  AllocatorState allocator_state[2];  // by which - 1

  // The directory: HOST_VECTOR_COUNT vectors of HOST_VECTOR_ENTRIES entries.
  std::vector<std::unique_ptr<ivl::host_entry[]>> vectors;
  std::vector<ivl::host_entry*> directory;
  std::vector<uint8_t> use_bytes;

  // Registry: pages of slots, their states, kinds and keys.
  std::vector<void**> pages;
  std::vector<SlotState> slots;  // index page * page_size + entry
  std::vector<uint32_t> free_handles;
  std::vector<ObjectKind> kinds;  // kind k is kinds[k - 1]
  std::map<std::string, uint32_t, std::less<>> keys;
  // The key host_find_session_object found last (end() when none).
  std::map<std::string, uint32_t, std::less<>>::iterator last_key = keys.end();

  std::unordered_set<HostStatusObject*> status_objects;
  std::vector<void*> dropped_callbacks;

  std::map<std::string, std::string> options;  // names upper case
  std::string option_copy;                     // what host_get_option answered last

  std::vector<std::string> log;
  bool keep_log = true;
  std::function<void(const std::string&)> sink;

  std::string module_dir = IVL_DEFAULT_MODULE_DIR;
  std::string last_error;
  LoadedModule module;
  bool module_loaded = false;
  bool private_image = false;  // the module was loaded from an in-memory copy
  std::vector<void*> extension_libraries;  // dlopen handles, in load order

  FaultSwitch faults;
  DataSetStore data_sets;

  void write_log_line(std::string line);
  bool owns_registry(const ivl::session_registry* r) const { return r == &registry; }
  // The slot state of a handle that names a slot, else null.
  SlotState* slot_state(uint32_t handle);
  void** slot(uint32_t handle);
  void remove_all_objects();
};

// The inside of Session::current() on this thread, so that every host
// operation reaches its session without a call; null when there is none.
// Initial-exec: a pointer of static TLS, read without a call into the
// dynamic loader also when the host is a library loaded with dlopen.
extern thread_local Session::Impl* g_current_impl __attribute__((tls_model("initial-exec")));
[[noreturn]] void abort_without_session();

// Writes "refhost: what" to stderr and aborts: for a caller that broke the
// host's rules (a block freed twice, an object this session does not hold).
[[noreturn]] void host_abort(const char* what);

// The current session's inside; aborts with a message when there is none
// (a host operation called outside any session is a bug of the caller).
inline Session::Impl& current_impl() {
  if (g_current_impl == nullptr) abort_without_session();
  return *g_current_impl;
}

}  // namespace refhost
