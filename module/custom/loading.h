// Loading a custom interval's definition into the store.
#pragma once

#include <cstdint>

#include "module/frame/host_called.h"
#include "module/frame/host_services.h"
#include "module/interval/parsed_interval.h"

namespace ivl {

// The reading context handed to the row reader through the store.
struct load_context {
  row_context reading;
  row_buffer* buffer;
  double begin;
  double end;
  double season;
  int64_t observation_count;
  int32_t final_status;
};

// The kind of row buffer the readers of a custom interval data set ask for.
inline constexpr int32_t ROW_BUFFER_KIND = 3;

// request -> zero filled, with no library (8 blanks) and the fixed words of
// an open for reading; the member, and any library, are the caller's to fill.
void start_open_request(open_request* request);

// record, definition slot -> 0 (slot set, or left null when the store knows
// no definition), or a negative status.
int32_t get_custom_definition(const parsed_interval* record, custom_definition** slot);

// The store's row reader callback -> 0, or READER_FAILED.
IVL_HOST_CALLED int32_t read_definition_rows(void* context, load_request* request,
                                             custom_definition* definition);

}  // namespace ivl
