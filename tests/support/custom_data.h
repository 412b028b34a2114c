// Test support for custom intervals: a temporary folder assigned as a data
// set library, CSV members written into it, the removal of the session's
// custom interval cache, and (from records.h) parsed records of custom
// intervals. Header only, for the custom interval tests
// that include it.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/datasets/data_set_services.h"
#include "host/services/session.h"
#include "module/custom/registry.h"
#include "module/frame/host_services.h"
#include "tests/support/records.h"

namespace ivltest {

class CustomDataFolder {
 public:
  // A fresh folder under the system's temporary folder, assigned to library
  // in session.
  explicit CustomDataFolder(refhost::Session& session, const std::string& library = "TLIB") {
    std::string pattern = (std::filesystem::temp_directory_path() / "ivl-custom-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (!session.data_sets().assign_library(library, path_)) {
      throw std::runtime_error("library not assigned: " + library);
    }
  }
  ~CustomDataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  CustomDataFolder(const CustomDataFolder&) = delete;
  CustomDataFolder& operator=(const CustomDataFolder&) = delete;

  const std::string& path() const { return path_; }

  // Writes <member in lower case>.csv with the given text.
  void write(const std::string& member, const std::string& text) const {
    std::ofstream out(path_ + "/" + lower(member) + ".csv", std::ios::binary | std::ios::trunc);
    out << text;
  }

 private:
  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  std::string path_;
};

// Removes the session's custom interval cache from its registry, and with it
// the store and every definition the store kept, so that the next lookup
// starts afresh. A cache that is not there, or not removed, fails the test.
inline void remove_custom_cache(refhost::Session& session) {
  uint32_t handle = 0;
  ASSERT_EQ(ivl::host_find_session_object(session.registry(), ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH,
                                          2, &handle),
            0);
  ASSERT_EQ(ivl::host_remove_session_object(session.registry(), handle), 0);
}

}  // namespace ivltest
