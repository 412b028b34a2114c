// Loading a custom interval's definition into the store.
#pragma once

#include <cstdint>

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

// record, definition slot -> 0 (slot set, or left null when the store knows
// no definition), or a negative status.
int32_t get_custom_definition(const parsed_interval* record, custom_definition** slot);

// The store's row reader callback -> 0, or READER_FAILED.
int32_t read_definition_rows(void* context, load_request* request,
                             custom_definition* definition);

}  // namespace ivl
