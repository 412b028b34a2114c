// Custom interval definitions built by hand: BEGIN, END and SEASON held by
// the test, the definition pointing into them, so that the lookups run on a
// table without a host or a store.
#pragma once

#include <cstdint>
#include <vector>

#include "module/frame/host_services.h"
#include "module/interval/parsed_interval.h"

namespace ivltest {

// A custom interval table held by the test, with a release that counts.
// An empty end or season vector leaves that array out of the definition.
struct CustomTable {
  std::vector<double> begin, end, season;
  ivl::custom_definition definition{};
  int releases = 0;

  CustomTable(std::vector<double> b, std::vector<double> e, std::vector<double> s);
  CustomTable(const CustomTable&) = delete;
  CustomTable& operator=(const CustomTable&) = delete;

  // A custom interval record with this table in its definition slot.
  ivl::extended_interval record(int32_t m, int32_t s);
};

}  // namespace ivltest
