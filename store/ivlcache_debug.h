// What the definition store puts behind each custom_definition it hands
// out, for tests that want to see the holds.
//
// Every definition the store makes is an ivlcache_definition whose first
// member is the custom_definition the module sees; the two words after it
// are the store's own bookkeeping. Nothing in the module reads them.
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace ivlcache {

struct ivlcache_definition {
  ivl::custom_definition base;  // what get hands out; must stay first
  int32_t holds;                // holds taken by get and not yet given back
  int32_t kept;                 // 1 while the store itself keeps the definition
};

// definition handed out by get -> the holds it carries at this moment.
inline int32_t hold_count(const ivl::custom_definition* definition) {
  return reinterpret_cast<const ivlcache_definition*>(definition)->holds;
}

// definition handed out by get -> 1 while the store still keeps it.
inline int32_t is_kept(const ivl::custom_definition* definition) {
  return reinterpret_cast<const ivlcache_definition*>(definition)->kept;
}

}  // namespace ivlcache
