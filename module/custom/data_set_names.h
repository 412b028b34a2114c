// Data set names that may reach the host: a library of at most 8 and a
// member of at most 32 characters, each letters, digits and underscores not
// starting with a digit, so that no text from an option or the store can
// lead the host's open out of a library or to another data set.
#pragma once

#include <cstdint>

#include "module/custom/intervalds_option.h"

namespace ivl {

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

}  // namespace ivl
