// The session's custom interval cache: the one record, held by the host's
// session registry under "_ZIVLCACHE_", through which the module reaches the
// definition store.
#pragma once

#include <cstdint>

#include "module/frame/host_called.h"
#include "module/frame/host_services.h"

namespace ivl {

// One of the session registry's two companion objects as the cache copies
// it when it is made: the object and its words 12 and 13 (+0x30 and +0x34
// on i386). No operation of the module reads them; they belong to the
// record's shared layout.
struct companion_snapshot {
  registry_companion* object;
  void* saved_words[2];
};

struct custom_cache {
  status_object* status;               // word 1
  extension_object* extension;         // word 2
  store_instance* store;               // word 3
  companion_snapshot registry_fourth;  // words 4 to 6: the registry's fourth word
  companion_snapshot registry_fifth;   // words 7 to 9: its fifth word
};

inline constexpr const char* CACHE_KEY = "_ZIVLCACHE_";
inline constexpr int32_t CACHE_KEY_LENGTH = 11;

// -> 0 and the cache, or a negative host status.
int32_t get_custom_cache(custom_cache** out_cache);

// name as the user wrote it -> 65 when registered, 0 when not, or a negative
// status of get_custom_cache.
int32_t is_custom_interval(const char* text, int32_t length);

// Gives back one hold on a definition.
int32_t release_definition(custom_definition* definition);

// The destructor of the cache's object kind.
IVL_HOST_CALLED void destroy_custom_cache(session_registry* registry, uint32_t handle);

}  // namespace ivl
