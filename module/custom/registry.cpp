// The session's custom interval cache.
//
// One record per host session, owned by the host's session object registry
// under "_ZIVLCACHE_", leads to the definition store ivlcache. It is made on
// first need: the store extension is loaded, the "INTERVALDS" option is read
// once, upper-cased and split into name / data set pairs
// (intervalds_option.h), and every pair is registered with the store. A
// failed creation removes the half-built record, so the next call starts
// again from nothing.
#include "module/custom/registry.h"

#include <cstring>

#include "module/custom/data_set_names.h"
#include "module/custom/failure_status.h"
#include "module/custom/intervalds_option.h"

#include "module/frame/text_utils.h"
#include "module/interval/catalogue.h"

namespace ivl {
namespace {

constexpr uint16_t EXTENSION_NAME[] = {'i', 'v', 'l', 'c', 'a', 'c', 'h', 'e'};
constexpr int32_t EXTENSION_NAME_UNITS = 8;
constexpr int32_t SCOPE_LOOKUP = 2;
constexpr int32_t SCOPE_NAMING = 1;

session_registry* registry() { return host()->record->registry; }

// handle -> the record in its registry slot, or null.
void* slot_of(session_registry* reg, uint32_t handle) {
  const uintptr_t page = handle >> 16;
  const uintptr_t index = handle & 0xFFFFu;
  if (reg == nullptr || reg->pages == nullptr || page >= reg->page_count ||
      index >= reg->page_size || reg->pages[page] == nullptr) {
    return nullptr;
  }
  return reg->pages[page][index];
}

companion_snapshot snapshot_of(registry_companion* object) {
  companion_snapshot copy = {object, {nullptr, nullptr}};
  if (object != nullptr) {
    copy.saved_words[0] = object->words[12];
    copy.saved_words[1] = object->words[13];
  }
  return copy;
}

int32_t find_cache_handle(uint32_t* handle) {
  *handle = 0;
  return host_find_session_object(registry(), CACHE_KEY, CACHE_KEY_LENGTH, SCOPE_LOOKUP, handle);
}

// Takes the record out of the registry again; its destructor frees it
// -> 0, or the failing status (logged).
int32_t remove_cache() {
  uint32_t handle = 0;
  int32_t status = find_cache_handle(&handle);
  if (status >= 0) status = host_remove_session_object(registry(), handle);
  if (status < 0) host_log_status(0, status);
  return status < 0 ? status : 0;
}

// Releases the store instance and the extension of a record that failed to
// come up. Should its removal fail too, the record stays in the registry
// without a store, which marks it as unusable for the next call.
void release_store(custom_cache* cache) {
  if (cache->store != nullptr) {
    cache->store->release(cache->store);
    cache->store = nullptr;
  }
  if (cache->extension != nullptr) {
    cache->extension->release(cache->extension);
    cache->extension = nullptr;
  }
}

// Puts a fresh record under the key -> 0, or the failing step's status
// (the record is then gone).
int32_t register_cache(custom_cache* cache) {
  session_registry* reg = registry();
  host_allocator* allocator = host()->allocator2;
  uint32_t handle = 0;
  const int32_t found = find_cache_handle(&handle);
  if (found == HOST_KEY_UNKNOWN) {
    int32_t kind = 0;
    host_register_object_kind(&destroy_custom_cache, reg, g_module.module_handle, &kind);
    uint32_t new_handle = 0;
    const int32_t added = host_add_session_object(reg, kind, cache, &new_handle);
    if (added < 0) {
      host_free_memory(allocator, cache);
      return added;
    }
    const int32_t named =
        host_name_session_object(reg, CACHE_KEY, CACHE_KEY_LENGTH, SCOPE_NAMING, new_handle);
    if (named < 0) {
      host_remove_session_object(reg, new_handle);  // its destructor frees the record
      return named;
    }
    return 0;
  }
  if (found < 0) {
    host_free_memory(allocator, cache);
    return found;
  }
  const int32_t stored = host_set_session_object(reg, handle, cache);
  if (stored < 0) {
    host_free_memory(allocator, cache);
    return stored;
  }
  return 0;
}

// Registers every pair of the option -> 0, or STORE_FAILED (logged).
int32_t register_option_pairs(store_instance* store) {
  char* option = host_get_option(INTERVALDS_OPTION);
  if (option == nullptr) return 0;
  const int32_t length = static_cast<int32_t>(std::strlen(option));
  if (length == 0) return 0;
  host_upcase_text(option, length);

  intervalds_entry entry;
  const char* cursor = nullptr;
  while (next_intervalds_entry(option, &entry, &cursor) == 0) {
    uint16_t name[32];
    uint16_t library[8];
    uint16_t member[32];
    int32_t name_units = 0;
    int32_t library_units = 0;
    int32_t member_units = 0;
    int32_t status = 0;
    // A library or member that the host's open request cannot hold whole is
    // refused: cut, it would name another data set.
    if (!entry_names_fit(&entry)) status = STORE_FAILED;
    if (status == 0 &&
        (host_text_to_wide(entry.name, entry.name_length, name, sizeof name, &name_units) < 0 ||
         name_units <= 0)) {
      status = STORE_FAILED;
    }
    if (status == 0 && entry.library_length > 0 &&
        host_text_to_wide(entry.library, entry.library_length, library, sizeof library,
                          &library_units) < 0) {
      status = STORE_FAILED;
    }
    if (status == 0 && (host_text_to_wide(entry.member, entry.member_length, member, sizeof member,
                                          &member_units) < 0 ||
                        member_units <= 0)) {
      status = STORE_FAILED;
    }
    if (status == 0) {
      const entry_request request = {name,          name_units, library,
                                     library_units, member,     member_units};
      if (store->table->register_entry(store, &request) != 0) status = STORE_FAILED;
    }
    if (status != 0) {
      host_log_status(0, status);
      return status;
    }
  }
  return 0;
}

}  // namespace

int32_t get_custom_cache(custom_cache** out_cache) {
  uint32_t handle = 0;
  if (find_cache_handle(&handle) >= 0) {
    if (auto* record = static_cast<custom_cache*>(slot_of(registry(), handle))) {
      if (record->store != nullptr) {
        *out_cache = record;
        return 0;
      }
      // A record without a store is what a failed creation leaves when its
      // removal failed as well: take it away now and start again.
      const int32_t removed = remove_cache();
      if (removed < 0) return removed;
    }
  }

  auto* cache =
      static_cast<custom_cache*>(host_alloc_memory(host()->allocator2, sizeof(custom_cache)));
  if (cache == nullptr) return HOST_NO_MEMORY;
  const int32_t registered = register_cache(cache);
  if (registered < 0) return registered;

  int32_t failure = 0;
  cache->status = host_new_status_object(0, 0);
  if (cache->status == nullptr) failure = HOST_NO_MEMORY;

  if (failure == 0) {
    session_registry* reg = registry();
    cache->registry_fourth = snapshot_of(reg->object_a);
    cache->registry_fifth = snapshot_of(reg->object_b);

    cache->extension = static_cast<extension_object*>(
        host_load_extension(EXTENSION_NAME, EXTENSION_NAME_UNITS, cache->status));
    if (cache->extension != nullptr) {
      cache->store = cache->extension->table->new_instance(cache->extension, cache->status);
    }
    if (cache->extension == nullptr || cache->store == nullptr) {
      failure = read_failure_status(cache->status);
    }
  }

  if (failure == 0) failure = register_option_pairs(cache->store);

  if (failure != 0) {
    release_store(cache);
    remove_cache();
    return failure;
  }
  *out_cache = cache;
  return 0;
}

int32_t is_custom_interval(const char* text, int32_t length) {
  custom_cache* cache = nullptr;
  const int32_t status = get_custom_cache(&cache);
  if (status < 0) return status;
  uint16_t wide[32];
  int32_t units = 0;
  if (host_text_to_wide(text, length, wide, sizeof wide, &units) < 0 || units < 0) units = 0;
  uintptr_t block[6] = {0, 0, 0, 0, 0, 0};  // six words the store may use; not read
  store_instance* store = cache->store;
  return store->table->lookup_name(store, wide, units, block) == 0 ? CODE_CUSTOM : 0;
}

int32_t release_definition(custom_definition* definition) {
  if (definition == nullptr) return 0;
  return definition->release(definition);
}

void destroy_custom_cache(session_registry* reg, uint32_t handle) {
  auto* cache = static_cast<custom_cache*>(slot_of(reg, handle));
  if (cache == nullptr) return;
  release_store(cache);
  if (cache->status != nullptr) {
    cache->status->release(cache->status);
    cache->status = nullptr;
  }
  host_free_memory(host()->allocator2, cache);
}

}  // namespace ivl
