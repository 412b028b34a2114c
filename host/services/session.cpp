// The reference host session: the context record, the service directory
// (filled with the operations of the other sources of this folder) and the
// module loader.
//
// The session owns everything the module is handed. Its end runs in a fixed
// order: first every session object goes (its destructor may call into the
// module and the store extension, so both are still loaded), then the
// extension libraries are closed, then the module, and last the host's own
// memory, including blocks the module allocated and never gave back (the
// function vector is one: the host owns it).
#include "host/services/session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_set>

#include "host/services/date_services.h"
#include "host/services/extension_loader.h"
#include "host/services/format_info.h"
#include "host/services/host_status.h"
#include "host/services/log_services.h"
#include "host/services/memory_services.h"
#include "host/services/session_impl.h"
#include "host/services/session_registry.h"
#include "host/services/status_objects.h"
#include "host/services/text_services.h"

namespace refhost {

namespace {

// Every live session, so that a session that comes back as current (the
// previous one when a session ends) is known to be still there; and the
// module images live sessions hold (dlopen handles), so that no image serves
// two sessions.
std::mutex g_process_mutex;
std::unordered_set<const Session::Impl*>& live_sessions() {
  static std::unordered_set<const Session::Impl*> sessions;
  return sessions;
}
std::unordered_set<void*>& images_in_use() {
  static std::unordered_set<void*> images;
  return images;
}

bool is_live(const Session::Impl* impl) {
  if (impl == nullptr) return false;
  std::lock_guard<std::mutex> hold(g_process_mutex);
  return live_sessions().count(impl) != 0;
}

// Marks a module image as held by the calling session; false when another
// live session holds it already.
bool claim_image(void* library) {
  std::lock_guard<std::mutex> hold(g_process_mutex);
  return images_in_use().insert(library).second;
}

std::string error_text(int error) { return std::system_category().message(error); }

// The name a private copy in the in-memory file fd is opened by, different
// from the name of every copy before it in this process. The dynamic loader
// answers a name it has loaded already with the image it loaded (without
// looking at the file), and the number of a closed descriptor comes back for
// the next file: /proc/self/fd/N alone would name a new copy like an old
// one. The copy's serial number is therefore spelled into the path in
// binary, a "./" for each one and a "/" for each zero (the kernel reads
// /proc/self/fd/.//./5 as /proc/self/fd/5), so that no two copies share a
// name and the descriptor can be closed as soon as the image is mapped.
std::string private_copy_name(int fd) {
  static uint64_t copies = 0;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> hold(g_process_mutex);
    serial = ++copies;
  }
  std::string name = "/proc/self/fd/";
  for (int bit = 63 - __builtin_clzll(serial); bit >= 0; --bit)
    name += (serial >> bit & 1) != 0 ? "./" : "/";
  name += std::to_string(fd);
  return name;
}

// Copies the file at path into an anonymous in-memory file and opens that
// with dlopen. The dynamic loader knows a library by its name and its file,
// and both are new, so the answer is a fresh image with its own variables.
// The in-memory file is closed once the image is mapped (the mapping keeps
// it), so a session holds no descriptor for its copy. Null with a reason in
// *why on failure.
void* open_private_copy(const std::string& path, std::string* why) {
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *why = "cannot open " + path + ": " + error_text(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(source, &info) != 0) {
    *why = "cannot read " + path + ": " + error_text(errno);
    ::close(source);
    return nullptr;
  }
  const int copy = ::memfd_create("libdorvalme.so", MFD_CLOEXEC);
  if (copy < 0) {
    *why = "cannot make a private copy of " + path + " for a second session: " + error_text(errno);
    ::close(source);
    return nullptr;
  }
  off_t left = info.st_size;
  bool copied = true;
  while (left > 0) {
    const ssize_t n = ::sendfile(copy, source, nullptr, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = false;
      break;
    }
    left -= n;
  }
  if (!copied) {
    *why = "cannot copy " + path + " for a second session: " + error_text(errno);
    ::close(source);
    ::close(copy);
    return nullptr;
  }
  ::close(source);
  const std::string name = private_copy_name(copy);
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(copy);
  if (library == nullptr) {
    const char* reason = dlerror();
    *why = "cannot open the private copy of " + path + ": " +
           (reason != nullptr ? reason : "unknown reason");
    return nullptr;
  }
  return library;
}

// Where each numbered operation sits, from the one service table (the data
// set operations' places are used by install_data_set_services, not here).
struct OperationPlace {
  unsigned vector;
  unsigned entry;
};
#define REFHOST_PLACE(name, v, f)                               \
  [[maybe_unused]] constexpr OperationPlace place_##name{v, f}; \
  static_assert((v) < ivl::HOST_VECTOR_COUNT && (f) < ivl::HOST_VECTOR_ENTRIES);
IVL_HOST_OPERATIONS(REFHOST_PLACE)
#undef REFHOST_PLACE

// The operations this file set fills; the data set operations come from
// install_data_set_services.
#define REFHOST_CORE_OPERATIONS(X) \
  X(host_upcase_text)              \
  X(host_convert_text)             \
  X(host_register_object_kind)     \
  X(host_add_session_object)       \
  X(host_set_session_object)       \
  X(host_remove_session_object)    \
  X(host_new_status_object)        \
  X(host_drop_callback)            \
  X(host_log_status)               \
  X(host_get_option)               \
  X(host_get_format_info)          \
  X(host_find_session_object)      \
  X(host_name_session_object)      \
  X(host_split_date)               \
  X(host_make_date)                \
  X(host_compose_date)             \
  X(host_get_weekday)              \
  X(host_get_time_of_day)          \
  X(host_write_log)

// Every entry nobody filled. It cannot know which entry it was called as,
// but the module sets the use byte of a vector just before calling through
// it, so the vectors listed are where to look for a wrong entry number.
void unfilled_entry() {
  char message[1024];
  int used = std::snprintf(message, sizeof message,
                           "refhost: a host service entry that the host does not provide was "
                           "called; vector-use bytes set:");
  if (g_current_impl != nullptr) {
    const std::vector<uint8_t>& bytes = g_current_impl->use_bytes;
    for (unsigned v = 0;
         v < bytes.size() && used > 0 && used < static_cast<int>(sizeof message) - 8; ++v) {
      if (bytes[v] != 0) used += std::snprintf(message + used, sizeof message - used, " 0x%X", v);
    }
  } else {
    std::snprintf(message + used, sizeof message - used, " (no session)");
  }
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

thread_local Session::Impl* g_current_impl __attribute__((tls_model("initial-exec"))) = nullptr;

[[noreturn]] void host_abort(const char* what) {
  std::fprintf(stderr, "refhost: %s\n", what);
  std::abort();
}

void abort_without_session() { host_abort("a host operation was called while no session exists"); }

// ---------------------------------------------------------------------------
// Session.
// ---------------------------------------------------------------------------
Session::Session() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.owner = this;

  m.vectors.resize(ivl::HOST_VECTOR_COUNT);
  m.directory.resize(ivl::HOST_VECTOR_COUNT);
  for (unsigned v = 0; v < ivl::HOST_VECTOR_COUNT; ++v) {
    m.vectors[v] = std::make_unique<ivl::host_entry[]>(ivl::HOST_VECTOR_ENTRIES);
    for (unsigned f = 0; f < ivl::HOST_VECTOR_ENTRIES; ++f) m.vectors[v][f] = &unfilled_entry;
    m.directory[v] = m.vectors[v].get();
  }
#define REFHOST_FILL(name)                                                   \
  static_assert(std::is_same_v<decltype(&ops::name), ivl::name##_fn>,        \
                #name " does not have the type of its service table entry"); \
  m.vectors[place_##name.vector][place_##name.entry] =                       \
      reinterpret_cast<ivl::host_entry>(&ops::name);
  REFHOST_CORE_OPERATIONS(REFHOST_FILL)
#undef REFHOST_FILL
  install_data_set_services(m.directory.data());
  m.use_bytes.assign(ivl::HOST_VECTOR_COUNT, 0);

  m.allocator1.object = {&ops::host_alloc_memory, &ops::host_free_memory};
  m.allocator1.which = 1;
  m.allocator2.object = {&ops::host_alloc_memory, &ops::host_free_memory};
  m.allocator2.which = 2;
  m.converters = {&ops::host_text_to_wide, &ops::host_wide_to_text};
  m.extension_loader.load_extension = &ops::host_load_extension;

  // The registry's companion objects: words 12 and 13 carry values the
  // module copies into its session cache.
  m.companion_a.words[12] = reinterpret_cast<void*>(uintptr_t{0xA12});
  m.companion_a.words[13] = reinterpret_cast<void*>(uintptr_t{0xA13});
  m.companion_b.words[12] = reinterpret_cast<void*>(uintptr_t{0xB12});
  m.companion_b.words[13] = reinterpret_cast<void*>(uintptr_t{0xB13});
  m.registry.page_size = 16;
  m.registry.object_a = &m.companion_a;
  m.registry.object_b = &m.companion_b;
  m.slots.resize(1);  // slot 0 (handle 0) is never given out
  m.pages.push_back(new void*[m.registry.page_size]());
  m.registry.pages = m.pages.data();
  m.registry.page_count = m.pages.size();
  m.record.registry = &m.registry;

  ivl::host_context& c = m.context;
  c.directory = m.directory.data();
  c.use_bytes = m.use_bytes.data();
  c.record = &m.record;
  c.upcase_table = ops::latin1_upcase_table();
  c.class_table = ops::latin1_class_table();
  c.allocator = &m.allocator1.object;
  c.encoding = &m.encoding;
  c.allocator2 = &m.allocator2.object;
  c.converters = &m.converters;
  c.extension_loader = &m.extension_loader;

  {
    std::lock_guard<std::mutex> hold(g_process_mutex);
    live_sessions().insert(&m);
  }
  m.previous = g_current_impl;
  g_current_impl = &m;
}

Session::~Session() {
  Impl& m = *impl_;
  // The session is current while objects go (destructors call host
  // operations). Afterwards the thread's current session is the one before
  // it when it was current itself, else the one current on entry; either
  // only when it is still alive.
  Impl* const on_entry = g_current_impl;
  Impl* const before = m.previous;
  {
    std::lock_guard<std::mutex> hold(g_process_mutex);
    live_sessions().erase(&m);
  }
  g_current_impl = &m;
  m.faults.clear();  // an armed fault must not keep an object (and its memory) alive
  m.remove_all_objects();
  for (HostStatusObject* object : m.status_objects) delete object;
  m.status_objects.clear();
  for (auto it = m.extension_libraries.rbegin(); it != m.extension_libraries.rend(); ++it) {
    dlclose(*it);
  }
  m.extension_libraries.clear();
  if (m.module.library != nullptr) {
    dlclose(m.module.library);
    std::lock_guard<std::mutex> hold(g_process_mutex);
    images_in_use().erase(m.module.library);
  }
  m.private_image = false;
  m.module = LoadedModule{};
  for (AllocatorState& state : m.allocator_state) {
    for (void* block : state.live) std::free(block);
    state.live.clear();
  }
  for (void** page : m.pages) delete[] page;
  m.pages.clear();
  Impl* const restore = on_entry == &m ? before : on_entry;
  g_current_impl = is_live(restore) ? restore : nullptr;
  impl_.reset();
}

CurrentSession::CurrentSession(Session* session) : previous_(g_current_impl) {
  g_current_impl = session != nullptr ? &session->impl() : nullptr;
}
CurrentSession::~CurrentSession() { g_current_impl = previous_; }

Session* Session::current() { return g_current_impl != nullptr ? g_current_impl->owner : nullptr; }
Session::Impl& Session::impl() { return *impl_; }
ivl::host_context* Session::context() { return &impl_->context; }

bool Session::module_is_private_copy() const { return impl_->private_image; }
void Session::set_keep_log(bool keep) { impl_->keep_log = keep; }

void Session::set_module_dir(std::string dir) { impl_->module_dir = std::move(dir); }
const std::string& Session::module_dir() const { return impl_->module_dir; }
const std::string& Session::last_error() const { return impl_->last_error; }

const LoadedModule* Session::load_module() {
  Impl& m = *impl_;
  if (m.module_loaded) return &m.module;
  std::string path = m.module_dir + "/libdorvalme.so";
  LoadedModule loaded;
  auto fail = [&](std::string reason) -> const LoadedModule* {
    m.last_error = std::move(reason);
    if (loaded.library != nullptr) {
      dlclose(loaded.library);
      std::lock_guard<std::mutex> hold(g_process_mutex);
      images_in_use().erase(loaded.library);
    }
    m.private_image = false;
    return nullptr;
  };
  loaded.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (loaded.library == nullptr) {
    const char* why = dlerror();
    return fail("cannot open " + path + ": " + (why != nullptr ? why : "unknown reason"));
  }
  if (!claim_image(loaded.library)) {
    // Another live session runs this image: load a copy of its own.
    dlclose(loaded.library);
    loaded.library = nullptr;
    std::string why;
    loaded.library = open_private_copy(path, &why);
    if (loaded.library == nullptr) return fail(std::move(why));
    m.private_image = true;
    if (!claim_image(loaded.library)) {
      return fail("the private copy of " + path + " opened as an image already in use");
    }
  }
  loaded.main = reinterpret_cast<mcn_main_fn>(dlsym(loaded.library, "mcn_main"));
  loaded.version = reinterpret_cast<hqvercn1_fn>(dlsym(loaded.library, "hqvercn1"));
  if (loaded.main == nullptr || loaded.version == nullptr) {
    return fail(path + " does not export mcn_main and hqvercn1");
  }
  loaded.image = loaded.main(&m.context, MODULE_HANDLE_VALUE);
  if (loaded.image == nullptr) return fail("mcn_main returned no image information block");
  static constexpr char kEyeCatcher[24] = "KAV_Image_Information=";
  if (std::memcmp(loaded.image->eye_catcher, kEyeCatcher, sizeof kEyeCatcher) != 0) {
    return fail("the image information block does not begin with its eye-catcher");
  }
  if (loaded.image->magic != ivl::IMAGE_MAGIC) {
    return fail("the image information block has the wrong magic number");
  }
  const ivl::module_descriptor* found = nullptr;
  constexpr int kMostDescriptors = 64;  // a list without its null end is not followed forever
  const ivl::module_descriptor* const* list = loaded.image->descriptors;
  for (int i = 0; list != nullptr && i < kMostDescriptors && list[i] != nullptr; ++i) {
    if (std::memcmp(list[i]->name, "dorvalme", 8) == 0) {
      found = list[i];
      break;
    }
  }
  if (found == nullptr) return fail("no module descriptor named dorvalme");
  if (found->build == nullptr) return fail("the module descriptor has no vector builder");
  loaded.vector = static_cast<ivl::function_vector*>(found->build());
  if (loaded.vector == nullptr) return fail("the vector builder returned null");
  m.module = loaded;
  m.module_loaded = true;
  m.last_error.clear();
  return &m.module;
}

void Session::set_option(const std::string& name, const std::string& value) {
  std::string key = name;
  for (char& ch : key) ch = static_cast<char>(ops::latin1_upcase_table()[static_cast<uint8_t>(ch)]);
  impl_->options[key] = value;
}

void Session::clear_option(const std::string& name) {
  std::string key = name;
  for (char& ch : key) ch = static_cast<char>(ops::latin1_upcase_table()[static_cast<uint8_t>(ch)]);
  impl_->options.erase(key);
}

const std::vector<std::string>& Session::log() const { return impl_->log; }
void Session::clear_log() { impl_->log.clear(); }
void Session::set_log_sink(std::function<void(const std::string&)> sink) {
  impl_->sink = std::move(sink);
}

void Session::set_upcase_through_host(bool on) { impl_->encoding.upcase_through_host = on ? 1 : 0; }

void Session::fail_next_allocation(int which) {
  if (which != 1 && which != 2) host_abort("fail_next_allocation: the allocator is 1 or 2");
  impl_->allocator_state[which - 1].fail_next = true;
}

uint64_t Session::allocation_count() const {
  return impl_->allocator_state[0].allocations + impl_->allocator_state[1].allocations;
}

uint64_t Session::live_allocations() const {
  return impl_->allocator_state[0].live.size() + impl_->allocator_state[1].live.size();
}

uint64_t Session::allocation_count(int which) const {
  if (which != 1 && which != 2) host_abort("allocation_count: the allocator is 1 or 2");
  return impl_->allocator_state[which - 1].allocations;
}

uint64_t Session::allocator_calls(int which) const {
  if (which != 1 && which != 2) host_abort("allocator_calls: the allocator is 1 or 2");
  return impl_->allocator_state[which - 1].calls;
}

ivl::session_registry* Session::registry() { return &impl_->registry; }

size_t Session::session_object_count() const {
  size_t n = 0;
  for (const SlotState& s : impl_->slots) n += s.in_use ? 1 : 0;
  return n;
}

size_t Session::live_status_objects() const { return impl_->status_objects.size(); }

bool Session::vector_used(unsigned v) const {
  return v < impl_->use_bytes.size() && impl_->use_bytes[v] != 0;
}
void Session::clear_vector_use() { std::fill(impl_->use_bytes.begin(), impl_->use_bytes.end(), 0); }

const std::vector<void*>& Session::dropped_callbacks() const { return impl_->dropped_callbacks; }
size_t Session::extension_library_count() const { return impl_->extension_libraries.size(); }

DataSetStore& Session::data_sets() { return impl_->data_sets; }
FaultSwitch& Session::faults() { return impl_->faults; }

}  // namespace refhost
