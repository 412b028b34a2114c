// Data set names that may reach the host (data_set_names.h).
#include "module/custom/data_set_names.h"

#include "module/frame/host_context.h"
#include "module/frame/host_services.h"

namespace ivl {

// Checks lengths only, so a name that fits can still fail entry_names_valid; a length of zero
// fits.
bool entry_names_fit(const intervalds_entry* entry) {
  // The larger of the two lengths counts: a library_length of 8 with a library_written_length of 9
  // gives 9 and is refused.
  const int32_t library = entry->library_written_length > entry->library_length
                              ? entry->library_written_length
                              : entry->library_length;
  const int32_t member = entry->member_written_length > entry->member_length
                             ? entry->member_written_length
                             : entry->member_length;
  return library <= LIBRARY_NAME_MAX && member <= MEMBER_NAME_MAX;
}

bool entry_names_valid(const intervalds_entry* entry) {
  // An empty library passes, but an empty member fails, because is_data_set_name refuses length 0.
  return (entry->library_length == 0 || is_data_set_name(entry->library, entry->library_length)) &&
         is_data_set_name(entry->member, entry->member_length);
}

bool is_data_set_name(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return false;
  const uint8_t* classes = host()->class_table;
  for (int32_t i = 0; i < length; ++i) {
    // Unsigned, so that a byte above 127 cannot become a negative index into the class table.
    const auto c = static_cast<unsigned char>(text[i]);
    const uint8_t kind = classes[c];
    const bool letter = (kind & (CLASS_LETTER_UPPER | CLASS_LETTER_LOWER)) != 0 || c == '_';
    const bool digit = (kind & CLASS_DIGIT) != 0;
    // A digit passes only after the first character: "A1" is accepted, "1A" stops at i = 0.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace ivl
