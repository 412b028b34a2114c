// The "INTERVALDS" option: pairs of a custom interval name and the data set
// library.member that defines it.
//
// The option is a list of pairs "name library.member"; the five characters
// blank ( ) , = are delimiters in any number and mix, and nothing else has a
// meaning. A data set without a "." has no library (the host then uses
// WORK); a name at the end without a data set is dropped.
#pragma once

#include <cstdint>

namespace ivl {

// The session option that pairs custom interval names with data sets.
inline constexpr const char* INTERVALDS_OPTION = "INTERVALDS";

// One name / data set pair of the option, upper case.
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

// Splits one pair off the NUL-terminated option text at *cursor (null before
// the first call) -> 0 with entry filled, 1 when there are no more pairs.
int32_t next_intervalds_entry(const char* option, intervalds_entry* entry, const char** cursor);

}  // namespace ivl
