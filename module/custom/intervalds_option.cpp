// Splitting the "INTERVALDS" option into pairs (intervalds_option.h).
#include "module/custom/intervalds_option.h"

#include "module/frame/text_utils.h"

namespace ivl {
namespace {

bool is_delimiter(char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; }

// Stops at the terminating NUL as well, so an option ending in delimiters yields an empty token
// rather than a read past the text.
const char* skip_delimiters(const char* p) {
  while (*p != '\0' && is_delimiter(*p)) ++p;
  return p;
}

const char* token_end(const char* p) {
  while (*p != '\0' && !is_delimiter(*p)) ++p;
  return p;
}

// Without the cap, a length of 40000 would wrap to a negative int16_t; here it becomes 32767.
// Callers pass lengths that are never negative, so only the upper bound is tested.
int16_t clamp16(int32_t n) { return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n); }

}  // namespace

// For "Q (WORK.SPANS)" the name is "Q" and the data set token "WORK.SPANS"; the cursor is left on
// ")", which the next call skips before it finds the end and returns 1. That return also resets
// the cursor to null, so a further call would start over.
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

  // With "WORK.SPANS" the dot is at 4, giving a library length of 4 and a member length of 10 - 4
  // - 1 = 5.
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
  // Taken from the token, not the padded field: a member of 40 characters records 40 here although
  // its field holds 32.
  entry->library_written_length = clamp16(library_length);
  entry->member_written_length = clamp16(member_length);

  *cursor = data_set_end;
  return 0;
}

}  // namespace ivl
