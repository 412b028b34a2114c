// Loading a custom interval's definition into the definition store.
//
// The store resolves the interval's name to a key and a data set. When it
// does not hold the key's definition yet, the data set is opened here with
// BEGIN (required), END and SEASON (optional) bound, and the store's load
// operation calls back read_definition_rows, which copies every row into the
// arrays the store sized from the observation count. The data set and its
// row buffer are open only inside get_custom_definition.
#include "module/custom/loading.h"

#include <cstring>

#include "module/custom/data_set_names.h"
#include "module/custom/failure_status.h"
#include "module/custom/registry.h"
#include "module/custom/table_lookup.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"

namespace ivl {
namespace {

constexpr int32_t ROW_COUNT_KIND = 3;
constexpr int32_t ROW_COUNT_KIND_FALLBACK = 2;
constexpr int32_t FORMAT_NAME_MAX = 32;  // what the load request's 64-byte buffer holds

// Fills the open request's library and member from the store's UTF-16 texts
// -> 0, or STORE_FAILED for a name the request cannot hold whole.
int32_t fill_open_request(const definition_lookup& lookup, open_request* request) {
  start_open_request(request);
  // Longer names would be cut by the bounded conversions and could open a
  // different data set: refuse them instead.
  if (lookup.library_length > LIBRARY_NAME_MAX || lookup.member_length > MEMBER_NAME_MAX ||
      lookup.member_length <= 0) {
    return STORE_FAILED;
  }
  int32_t bytes = 0;
  if (lookup.library_length > 0 &&
      (host_wide_to_text(lookup.library, lookup.library_length, request->library,
                         sizeof request->library, &bytes) < 0 ||
       bytes != lookup.library_length)) {
    return STORE_FAILED;
  }
  bytes = 0;
  if (host_wide_to_text(lookup.member, lookup.member_length, request->member,
                        sizeof request->member, &bytes) < 0 ||
      bytes != lookup.member_length) {
    return STORE_FAILED;
  }
  request->member_length = static_cast<int16_t>(bytes);
  // Only names reach the host: no separator or dot can lead out of the
  // library.
  const int32_t library_length = wzstrip(request->library, sizeof request->library);
  if ((library_length > 0 && !is_data_set_name(request->library, library_length)) ||
      !is_data_set_name(request->member, request->member_length)) {
    return STORE_FAILED;
  }
  return 0;
}

// Binds the optional variable name to target -> true when bound.
bool bind_optional(data_set* set, row_buffer* buffer, const char* name, int32_t length,
                   double* target) {
  int32_t variable = -1;
  if (host_find_variable(set, name, length, &variable) != 0) return false;
  return host_bind_variable(buffer, variable, 0, target, 8, 8, 0, 0) == 0;
}

// Steps from the observation count to the second get, with the data set
// open -> 0 and the slot filled, or a failure status.
int32_t load_open_data_set(custom_cache* cache, const definition_lookup& lookup,
                           load_context* context, custom_definition** slot) {
  data_set* set = context->reading.set;

  int64_t count = 0;
  if (host_get_row_count(set, ROW_COUNT_KIND, &count) < 0 || count <= 0) {
    count = 0;
    if (host_get_row_count(set, ROW_COUNT_KIND_FALLBACK, &count) < 0 || count <= 0) {
      return HOST_NO_OBSERVATIONS;
    }
  }
  // The request carries the capacity in 32 bits: a larger count is refused
  // rather than cut to its low word.
  if (count > INT32_MAX) return STORE_FAILED;
  context->observation_count = count;

  int32_t status = host_new_row_buffer(set, ROW_BUFFER_KIND, &context->buffer);
  if (status < 0) return status;
  int32_t begin = -1;
  status = host_find_variable(set, "BEGIN", 5, &begin);
  if (status < 0) return status;
  variable_info info{};
  status = host_get_variable_info(set, begin, &info);
  if (status < 0) return status;
  status = host_bind_variable(context->buffer, begin, 0, &context->begin, 8, 8, 0, 0);
  if (status < 0) return status;

  int32_t flags = 0;
  if (bind_optional(set, context->buffer, "END", 3, &context->end)) flags |= LOAD_HAS_END;
  if (bind_optional(set, context->buffer, "SEASON", 6, &context->season)) flags |= LOAD_HAS_SEASON;
  host_finish_lookup(set);
  host_finish_binding(context->buffer);

  load_request request{};
  request.flags = flags;
  request.row_capacity = static_cast<int32_t>(count);
  request.library = lookup.library;
  request.library_length = lookup.library_length;
  request.member = lookup.member;
  request.member_length = lookup.member_length;
  uint16_t format[FORMAT_NAME_MAX];
  if (info.format_name != nullptr && info.format_name_length > 0) {
    // The host's format name may be longer than the buffer: convert at most
    // what the buffer holds.
    const int32_t length =
        info.format_name_length < FORMAT_NAME_MAX ? info.format_name_length : FORMAT_NAME_MAX;
    int32_t units = 0;
    if (host_text_to_wide(info.format_name, length, format, sizeof format, &units) >= 0 &&
        units > 0) {
      request.format = format;
      request.format_length = units < FORMAT_NAME_MAX ? units : FORMAT_NAME_MAX;
    }
    const int32_t width = info.format_width != 0 ? info.format_width : -1;
    request.format_width = width;
    request.format_width2 = width;
  }

  store_instance* store = cache->store;
  int32_t result = 0;
  if (store->table->load(store, &request, &read_definition_rows, context, cache->status) != 0) {
    result = read_failure_status(cache->status);
  }
  host_drop_callback(reinterpret_cast<void*>(&read_definition_rows));
  if (context->final_status < 0) result = context->final_status;
  if (result != 0) return result;

  if (store->table->get(store, lookup.key, lookup.key_length, slot) != 0 || *slot == nullptr) {
    *slot = nullptr;
    return STORE_FAILED;
  }
  return 0;
}

}  // namespace

void start_open_request(open_request* request) {
  std::memset(request, 0, sizeof *request);
  std::memset(request->library, ' ', sizeof request->library);
  request->open_flags = 0x4000001;
  request->minus_one_a = -1;
  request->minus_one_b = -1;
  request->one = 1;
}

int32_t get_custom_definition(const parsed_interval* record, custom_definition** slot) {
  *slot = nullptr;
  custom_cache* cache = nullptr;
  const int32_t status = get_custom_cache(&cache);
  if (status < 0) return status;

  uint16_t name[NAME_CAPACITY];
  int32_t name_units = 0;
  int32_t name_length = record->name_length;
  if (name_length < 0) name_length = 0;
  if (name_length > NAME_CAPACITY) name_length = NAME_CAPACITY;
  if (host_text_to_wide(record->name, name_length, name, sizeof name, &name_units) < 0 ||
      name_units < 0) {
    name_units = 0;
  }

  uint16_t key[32];
  uint16_t library[8];
  uint16_t member[32];
  definition_lookup lookup = {key, -1, library, 0, member, 0};
  uintptr_t out_a = 0;  // two out words of find, not read
  uintptr_t out_b = 0;
  store_instance* store = cache->store;
  const int32_t found = store->table->find(store, name, name_units, record->multiplier,
                                           record->shift, &lookup, &out_a, &out_b);
  if (lookup.key_length == 0) return 0;
  if (found != 0 || lookup.key_length < 0) return STORE_FAILED;

  if (store->table->get(store, lookup.key, lookup.key_length, slot) != 0) {
    *slot = nullptr;
    return STORE_FAILED;
  }
  if (*slot != nullptr) return 0;

  open_request request;
  if (fill_open_request(lookup, &request) != 0) {
    host_log_status(0, STORE_FAILED);
    return STORE_FAILED;
  }
  load_context context;
  std::memset(&context, 0, sizeof context);
  data_set* set = nullptr;
  const int32_t opened = host_open_data_set(&request, &set);
  if (opened < 0) return opened;
  context.reading.set = set;

  const int32_t result = load_open_data_set(cache, lookup, &context, slot);
  if (result != 0) host_log_status(0, result);
  if (context.buffer != nullptr) host_free_row_buffer(context.buffer);
  host_close_data_set(set, 0);
  return result;
}

int32_t read_definition_rows(void* reader_context, load_request* request,
                             custom_definition* definition) {
  auto* context = static_cast<load_context*>(reader_context);
  int32_t i = 0;
  int32_t status = 0;
  if (context->reading.set != nullptr) {
    // No BEGIN array, no room: nothing can be stored.
    const int32_t capacity = definition->begin != nullptr ? request->row_capacity : 0;
    const bool store_end = (request->flags & LOAD_HAS_END) != 0 && definition->end != nullptr;
    const bool store_season =
        (request->flags & LOAD_HAS_SEASON) != 0 && definition->season != nullptr;
    for (;;) {
      context->reading.mode = MODE_READ;
      context->reading.flags |= READ_FLAG;
      const int32_t answer = host_read_next_row(&context->reading);
      if (answer != 0) {
        status = answer > 0 ? 0 : answer;  // positive: no more rows
        break;
      }
      context->begin = missing_value();
      context->end = missing_value();
      context->season = missing_value();
      status = host_copy_row_values(context->buffer, &context->reading);
      if (status != 0) break;
      // The arrays hold the capacity the request gave, whatever the data
      // set still yields.
      if (i >= capacity) {
        status = 0;
        break;
      }
      definition->begin[i] = context->begin;
      if (store_end) definition->end[i] = context->end;
      if (store_season) definition->season[i] = context->season;
      ++i;
    }
  }
  definition->row_count = i;
  definition->rows_ordered = rows_strictly_ordered(definition) ? 1 : 0;
  context->final_status = status;
  return status < 0 ? READER_FAILED : 0;
}

}  // namespace ivl
