/*
 * Wires a definition to vectors that the table itself owns, and keeps the table's address in the
 * definition so that the captureless release callback can find the counter.
 */
#include "tests/support/custom_tables.h"

#include <utility>

#include "tests/support/records.h"

namespace ivltest {

CustomTable::CustomTable(std::vector<double> b, std::vector<double> e, std::vector<double> s)
    : begin(std::move(b)), end(std::move(e)), season(std::move(s)) {
  definition.reserved_00 = this;
  definition.release = [](ivl::custom_definition* d) {
    ++static_cast<CustomTable*>(d->reserved_00)->releases;
    return 0;
  };
  definition.row_count = static_cast<int32_t>(begin.size());
  definition.begin = begin.data();
  // An empty vector's data() need not be null, hence the explicit test.
  definition.end = end.empty() ? nullptr : end.data();
  definition.season = season.empty() ? nullptr : season.data();
}

ivl::extended_interval CustomTable::record(int32_t m, int32_t s) {
  ivl::extended_interval r = custom_extended("", m, s);
  // Only a pointer is stored: the table must outlive the record.
  r.definition = &definition;
  return r;
}

}  // namespace ivltest
