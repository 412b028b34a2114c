// The session's custom interval cache: the one record, held by the host's
// session registry under "_ZIVLCACHE_", through which the module reaches the
// definition store.
#pragma once

#include <cstdint>

#include "module/frame/host_services.h"

namespace ivl {

struct custom_cache {
  status_object* status;     // word 1
  extension_object* extension;  // word 2
  store_instance* store;     // word 3
  registry_companion* object_a;  // words 4 to 9: copied at creation
  void* a_word_30;
  void* a_word_34;
  registry_companion* object_b;
  void* b_word_30;
  void* b_word_34;
};

// One name / data set pair of the "INTERVALDS" option, upper case.
struct intervalds_entry {
  int16_t name_length;
  char name[32];
  int16_t library_length;
  char library[32];
  int16_t member_length;
  char member[32];
  // The library and member as written in the option, before they were cut
  // to their fields (at most INT16_MAX); 0 in an entry built by hand, which
  // means "as long as the field length says". A data set name that does not
  // fit the host's open request (8 characters of library, 32 of member) is
  // refused rather than cut, so that it can never open another data set.
  int16_t library_written_length;
  int16_t member_written_length;
};

// The longest library and member names the host's open request holds.
inline constexpr int32_t LIBRARY_NAME_MAX = 8;
inline constexpr int32_t MEMBER_NAME_MAX = 32;

// entry -> true when its library and member fit the open request uncut.
bool entry_names_fit(const intervalds_entry* entry);

// entry -> true when its library (if any) and member are names (below), so
// that opening it can only reach a member of a library.
bool entry_names_valid(const intervalds_entry* entry);

// text -> true when it is a data set name: letters, digits and underscores,
// not starting with a digit, not empty. No path separator or dot can be in
// one.
bool is_data_set_name(const char* text, int32_t length);

// The failure a status object reports: 0x80000805 without its marker, else
// its code; a code that is not negative becomes STORE_FAILED, so that a
// failure never reads as success.
int32_t read_failure_status(status_object* status);

// The session option that pairs custom interval names with data sets.
inline constexpr const char* INTERVALDS_OPTION = "INTERVALDS";

inline constexpr const char* CACHE_KEY = "_ZIVLCACHE_";
inline constexpr int32_t CACHE_KEY_LENGTH = 11;

// -> 0 and the cache, or a negative host status.
int32_t get_custom_cache(custom_cache** out_cache);

// name as the user wrote it -> 65 when registered, 0 when not, or a negative
// status of get_custom_cache.
int32_t is_custom_interval(const char* text, int32_t length);

// Gives back one hold on a definition.
int32_t release_definition(custom_definition* definition);

// Splits one pair off the NUL-terminated option text at *cursor (null before
// the first call) -> 0 with entry filled, 1 when there are no more pairs.
int32_t next_intervalds_entry(const char* option, intervalds_entry* entry, const char** cursor);

// The destructor of the cache's object kind.
void destroy_custom_cache(session_registry* registry, uint32_t handle);

}  // namespace ivl
