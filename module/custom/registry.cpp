// The session's custom interval cache and the "INTERVALDS" option.
//
// One record per host session, owned by the host's session object registry
// under "_ZIVLCACHE_", leads to the definition store ivlcache. It is made on
// first need: the store extension is loaded, the option is read once,
// upper-cased and split into name / data set pairs, and every pair is
// registered with the store. A failed creation removes the half-built
// record, so the next call starts again from nothing.
//
// The option is a list of pairs "name library.member"; the five characters
// blank ( ) , = are delimiters in any number and mix. A data set without a
// "." has no library (the host then uses WORK).
#include "module/custom/registry.h"

#include <cstring>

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
    if (status == 0 &&
        (host_text_to_wide(entry.member, entry.member_length, member, sizeof member,
                           &member_units) < 0 ||
         member_units <= 0)) {
      status = STORE_FAILED;
    }
    if (status == 0) {
      const entry_request request = {name, name_units, library, library_units, member,
                                     member_units};
      if (store->table->register_entry(store, &request) != 0) status = STORE_FAILED;
    }
    if (status != 0) {
      host_log_status(0, status);
      return status;
    }
  }
  return 0;
}

bool is_delimiter(char c) {
  return c == ' ' || c == '(' || c == ')' || c == ',' || c == '=';
}

const char* skip_delimiters(const char* p) {
  while (*p != '\0' && is_delimiter(*p)) ++p;
  return p;
}

const char* token_end(const char* p) {
  while (*p != '\0' && !is_delimiter(*p)) ++p;
  return p;
}

int16_t clamp16(int32_t n) { return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n); }

}  // namespace

int32_t read_failure_status(status_object* status) {
  if (status == nullptr || status->marker != STATUS_MARKER) return HOST_STATUS_INVALID;
  int32_t code = 0;
  const int32_t answer = status->get_status(status, &code);
  const int32_t result = answer != 0 ? answer : code;
  // A code that is not negative would pass as success to callers that only
  // pass on negative results.
  return result < 0 ? result : STORE_FAILED;
}

bool entry_names_fit(const intervalds_entry* entry) {
  const int32_t library = entry->library_written_length > entry->library_length
                              ? entry->library_written_length
                              : entry->library_length;
  const int32_t member = entry->member_written_length > entry->member_length
                             ? entry->member_written_length
                             : entry->member_length;
  return library <= LIBRARY_NAME_MAX && member <= MEMBER_NAME_MAX;
}

bool entry_names_valid(const intervalds_entry* entry) {
  return (entry->library_length == 0 ||
          is_data_set_name(entry->library, entry->library_length)) &&
         is_data_set_name(entry->member, entry->member_length);
}

bool is_data_set_name(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return false;
  const uint8_t* classes = host()->class_table;
  for (int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const uint8_t kind = classes[c];
    const bool letter = (kind & (CLASS_LETTER_UPPER | CLASS_LETTER_LOWER)) != 0 || c == '_';
    const bool digit = (kind & CLASS_DIGIT) != 0;
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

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
    cache->object_a = reg->object_a;
    cache->object_b = reg->object_b;
    if (reg->object_a != nullptr) {
      cache->a_word_30 = reg->object_a->words[12];
      cache->a_word_34 = reg->object_a->words[13];
    }
    if (reg->object_b != nullptr) {
      cache->b_word_30 = reg->object_b->words[12];
      cache->b_word_34 = reg->object_b->words[13];
    }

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

int32_t next_intervalds_entry(const char* option, intervalds_entry* entry, const char** cursor) {
  const char* p = *cursor != nullptr ? *cursor : option;
  p = skip_delimiters(p);
  const char* name = p;
  const char* name_end = token_end(name);
  const char* data_set = skip_delimiters(name_end);
  if (name == name_end || *data_set == '\0') {
    *cursor = nullptr;  // nothing, or a name without a data set: dropped
    return 1;
  }
  const char* data_set_end = token_end(data_set);
  const int32_t name_length = static_cast<int32_t>(name_end - name);
  const int32_t data_set_length = static_cast<int32_t>(data_set_end - data_set);

  const int32_t dot = find_byte(data_set, data_set_length, '.');
  const char* library = data_set;
  const int32_t library_length = dot < 0 ? 0 : dot;
  const char* member = dot < 0 ? data_set : data_set + dot + 1;
  const int32_t member_length = dot < 0 ? data_set_length : data_set_length - dot - 1;

  copy_padded(name, name_length, entry->name, 32);
  entry->name_length = static_cast<int16_t>(name_length < 32 ? name_length : 32);
  copy_padded(library, library_length, entry->library, 32);
  entry->library_length = static_cast<int16_t>(wzstrip(entry->library, 32));
  copy_padded(member, member_length, entry->member, 32);
  entry->member_length = static_cast<int16_t>(wzstrip(entry->member, 32));
  entry->library_written_length = clamp16(library_length);
  entry->member_written_length = clamp16(member_length);

  *cursor = data_set_end;
  return 0;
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
