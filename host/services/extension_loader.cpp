// The extension loader: see extension_loader.h.
#include "host/services/extension_loader.h"

#include <dlfcn.h>

#include <string>

#include "host/services/host_status.h"
#include "host/services/session_impl.h"
#include "host/services/status_objects.h"
#include "host/datasets/data_set_services.h"
#include "store/ivlcache_host.h"

namespace refhost::ops {

// lib<name>.so from the module folder. The name is letters, digits and
// underscores only, so no path (no "/", no "..") can be made of it.
void* host_load_extension(ivl::host_extension_loader* self, const uint16_t* name, int32_t units,
                          ivl::status_object* status) {
  Session::Impl& m = current_impl();
  if (auto fault = m.faults.trip("host_load_extension")) {
    leave_status(status, *fault);
    return nullptr;
  }
  constexpr int32_t kLongestName = 64;
  if (name == nullptr || units <= 0 || units > kLongestName) {
    leave_status(status, EXTENSION_BAD_NAME);
    return nullptr;
  }
  std::string text;
  for (int32_t i = 0; i < units; ++i) {
    uint16_t u = name[i];
    bool ok =
        (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    if (!ok) {
      leave_status(status, EXTENSION_BAD_NAME);
      return nullptr;
    }
    text.push_back(static_cast<char>(u));
  }
  std::string path = m.module_dir + "/lib" + text + ".so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    m.last_error = "cannot open " + path + ": " + (why != nullptr ? why : "unknown reason");
    leave_status(status, EXTENSION_NOT_FOUND);
    return nullptr;
  }
  auto create =
      reinterpret_cast<ivl::extension_create_fn>(dlsym(library, ivl::EXTENSION_CREATE_SYMBOL));
  if (create == nullptr) {
    m.last_error = path + " does not export " + ivl::EXTENSION_CREATE_SYMBOL;
    dlclose(library);
    leave_status(status, EXTENSION_NO_ENTRY);
    return nullptr;
  }
  // From here the library stays until the session ends: whatever create did
  // (even when it answers null) may have left state in it.
  m.extension_libraries.push_back(library);
  // A store that can check its definitions against the data sets' versions
  // is told how to ask.
  if (auto bind = reinterpret_cast<ivlcache::bind_host_fn>(
          dlsym(library, ivlcache::BIND_HOST_SYMBOL))) {
    bind(static_cast<const ivlcache::host_table*>(data_set_versions_for_store()));
  }
  void* extension = create(status);
  if (extension == nullptr) {
    m.last_error = path + ": " + ivl::EXTENSION_CREATE_SYMBOL + " answered null";
    int32_t left = 0;
    bool has_code = status != nullptr && status->marker == ivl::STATUS_MARKER &&
                    status->get_status != nullptr && status->get_status(status, &left) == 0 &&
                    left != 0;
    if (!has_code) leave_status(status, EXTENSION_REFUSED);
  }
  return extension;
}

void host_drop_callback(void* callback) {
  Session::Impl& m = current_impl();
  if (m.faults.trip("host_drop_callback")) return;
  m.dropped_callbacks.push_back(callback);
}

}  // namespace refhost::ops
