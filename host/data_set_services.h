// Data sets of the reference host: CSV files in folders assigned as
// libraries, and the host's data set services on top of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module/frame/host_services.h"

namespace refhost {

class DataSetStore {
 public:
  DataSetStore();
  ~DataSetStore();

  // Assigns a library name (letters, digits, underscore; case-insensitive)
  // to a folder. Returns false for a name that is not a name.
  bool assign_library(const std::string& name, const std::string& folder);

  // Counters for tests.
  uint64_t open_count() const;   // successful host_open_data_set calls
  uint64_t open_now() const;     // data sets open at this moment

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

// Puts the data set operations (vectors 0xCB and 0x27) into the directory.
// vectors[v] is vector v, with ivl::HOST_VECTOR_ENTRIES entries.
void install_data_set_services(ivl::host_entry** vectors);

}  // namespace refhost
