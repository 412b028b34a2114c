// Reaching a custom interval's data set without the store: its
// "INTERVALDS" entry, its opening, its default format.
#pragma once

#include <cstdint>

#include "module/custom/intervalds_option.h"
#include "module/custom/registry.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// record (its name is upper-cased in place) -> its entry, with the
// multiplier and shift the match implies (-1 and -1 when none matches).
intervalds_entry find_intervalds_entry(parsed_interval* record, int32_t* out_multiplier,
                                       int32_t* out_shift);

// An opened custom interval data set with BEGIN, END and SEASON bound.
struct opened_custom_data_set {
  data_set* set;
  row_buffer* buffer;
  bool has_end;
  bool has_season;
};

// entry, three doubles -> 0 with the data set open, or nonzero (nothing left
// open).
int32_t open_custom_data_set(const intervalds_entry* entry, double* begin, double* end,
                             double* season, opened_custom_data_set* out);

// extended record, 32-byte blank-filled field -> 0 with the outputs set, or -1.
int32_t custom_default_format(extended_interval* record, char* name_field, int16_t* out_length,
                              int16_t* out_width, int16_t* out_second_width);

}  // namespace ivl
