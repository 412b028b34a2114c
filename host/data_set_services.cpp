// Data sets of the reference host: libraries, members and the data set
// services. (First cut: the store and its counters; services follow.)
#include "host/data_set_services.h"

#include <map>
#include <string>

namespace refhost {

struct DataSetStore::Impl {
  std::map<std::string, std::string> libraries;
  uint64_t open_count = 0;
  uint64_t open_now = 0;
};

DataSetStore::DataSetStore() : impl_(std::make_unique<Impl>()) {}
DataSetStore::~DataSetStore() = default;

bool DataSetStore::assign_library(const std::string& name, const std::string& folder) {
  impl_->libraries[name] = folder;
  return true;
}

uint64_t DataSetStore::open_count() const { return impl_->open_count; }
uint64_t DataSetStore::open_now() const { return impl_->open_now; }
DataSetStore::Impl& DataSetStore::impl() { return *impl_; }

void install_data_set_services(ivl::host_entry** vectors) { (void)vectors; }

}  // namespace refhost
