// Comparing names without regard to the case of ASCII letters: column names
// of a CSV file, library and member names of data sets.
#pragma once

#include <string>
#include <string_view>

namespace refhost {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// text with its ASCII letters in upper case.
inline std::string ascii_upper_text(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

constexpr bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace refhost
