// Counting and advancing over custom intervals.
#pragma once

#include <cstring>

#include "module/custom/registry.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

double custom_count(extended_interval* record, double from, double to);
void custom_advance(extended_interval* record, double start, double n, double* begin, double* end,
                    double* season);
double custom_advance_begin(extended_interval* record, double start, double n);
double custom_advance_end(extended_interval* record, double start, double n);

// Runs entry(&extended) on an extended record made for this call alone (a
// zero-filled copy of record with an empty definition slot) and gives back
// the definition a lookup put into its slot -> what entry answered. The
// cores hand custom intervals over through it.
template <typename Entry>
double on_extended_record(const parsed_interval* record, Entry entry) {
  extended_interval extended;
  std::memset(&extended, 0, sizeof extended);
  std::memcpy(&extended.record, record, sizeof *record);
  const double result = entry(&extended);
  if (extended.definition != nullptr) {
    release_definition(extended.definition);
    extended.definition = nullptr;
  }
  return result;
}

}  // namespace ivl
