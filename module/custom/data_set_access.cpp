// Reaching a custom interval's data set without the definition store.
//
// find_intervalds_entry reads "INTERVALDS" afresh on every call (the store
// only learns the option once per session) and matches the interval's name
// to a pair: the whole name first, then a pair's name followed by the
// multiplier, by multiplier "." shift+1, or by ".1". open_custom_data_set
// opens a pair's data set with BEGIN, END and SEASON bound to the caller's
// doubles. custom_default_format names the format of an interval's values:
// BEGIN's own format, or DATE / DATETIME judged from the values (a value of
// at least 86400 in absolute size is taken for a datetime).
#include "module/custom/data_set_access.h"

#include <cmath>
#include <cstring>

#include "module/custom/data_set_names.h"
#include "module/custom/loading.h"
#include "module/custom/table_lookup.h"
#include "module/frame/day_numbers.h"
#include "module/frame/missing_value.h"
#include "module/frame/text_utils.h"

namespace ivl {
namespace {

constexpr int32_t MAX_ENTRIES = 20;  // pairs after the twentieth are not looked at
constexpr int32_t FORMAT_INFO_KIND = 0x46;
constexpr int32_t FIELD_SIZE = 32;

intervalds_entry empty_entry() {
  intervalds_entry entry;
  std::memset(&entry, 0, sizeof entry);
  std::memset(entry.name, ' ', sizeof entry.name);
  std::memset(entry.library, ' ', sizeof entry.library);
  std::memset(entry.member, ' ', sizeof entry.member);
  return entry;
}

bool same_text(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  return a_length == b_length && std::memcmp(a, b, static_cast<size_t>(a_length)) == 0;
}

int16_t to_int16(int32_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

void close_opened(opened_custom_data_set* opened) {
  if (opened->buffer != nullptr) host_free_row_buffer(opened->buffer);
  if (opened->set != nullptr) host_close_data_set(opened->set, 0);
  opened->buffer = nullptr;
  opened->set = nullptr;
}

}  // namespace

intervalds_entry find_intervalds_entry(parsed_interval* record, int32_t* out_multiplier,
                                       int32_t* out_shift) {
  *out_multiplier = -1;
  *out_shift = -1;

  char* option = host_get_option(INTERVALDS_OPTION);
  const int32_t option_length = option != nullptr ? static_cast<int32_t>(std::strlen(option)) : 0;
  if (option_length > 0) host_upcase_text(option, option_length);

  int32_t length = record->name_length;
  if (length < 0) length = 0;
  if (length > NAME_CAPACITY) length = NAME_CAPACITY;
  upcase_text(record->name, length);
  const char* name = record->name;

  // The exact pass as the pairs are split: the first pair of the whole name
  // is the answer, and the pairs after it need not be split.
  intervalds_entry entries[MAX_ENTRIES];
  int32_t count = 0;
  if (option_length > 0) {
    const char* cursor = nullptr;
    while (count < MAX_ENTRIES && next_intervalds_entry(option, &entries[count], &cursor) == 0) {
      if (wzstcom(entries[count].name, sizeof entries[count].name, name, length) == 0) {
        *out_multiplier = 1;
        *out_shift = 0;
        return entries[count];
      }
      ++count;
    }
  }

  const int32_t multiplier = record->multiplier;
  const int32_t shift = record->shift;
  if (multiplier > 0) {
    char times[12];
    const int32_t times_length = format_integer(multiplier, times);
    // multiplier "." shift+1; there is no such text for a shift that has no
    // successor in 32 bits.
    char times_shift[24];
    int32_t times_shift_length = -1;
    if (shift >= 0 && shift < INT32_MAX) {
      std::memcpy(times_shift, times, static_cast<size_t>(times_length));
      times_shift[times_length] = '.';
      times_shift_length =
          times_length + 1 + format_integer(shift + 1, times_shift + times_length + 1);
    }
    const bool plain = multiplier == 1 && shift == 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = entries[k].name_length;
      if (n <= 0 || n > length || std::memcmp(entries[k].name, name, static_cast<size_t>(n)) != 0) {
        continue;
      }
      const char* rest = name + n;
      const int32_t rest_length = length - n;
      if (same_text(rest, rest_length, times, times_length)) {
        *out_multiplier = multiplier;
        *out_shift = 0;
        return entries[k];
      }
      if (times_shift_length > 0 && same_text(rest, rest_length, times_shift, times_shift_length)) {
        *out_multiplier = multiplier;
        *out_shift = shift;
        return entries[k];
      }
      if (plain && same_text(rest, rest_length, ".1", 2)) {
        *out_multiplier = 1;
        *out_shift = 0;
        return entries[k];
      }
    }
  }
  return empty_entry();
}

int32_t open_custom_data_set(const intervalds_entry* entry, double* begin, double* end,
                             double* season, opened_custom_data_set* out) {
  std::memset(out, 0, sizeof *out);
  // A library or member longer than the open request holds would be cut to
  // the name of another data set, and a text that is not a name could lead
  // out of its library: refuse both. The empty entry (no pair matched) goes
  // to the host, which refuses it.
  if (!entry_names_fit(entry) || (entry->member_length > 0 && !entry_names_valid(entry))) {
    host_log_status(0, STORE_FAILED);
    return STORE_FAILED;
  }
  open_request request;
  start_open_request(&request);
  std::memcpy(request.library, entry->library, sizeof request.library);
  request.member_length = entry->member_length;
  std::memcpy(request.member, entry->member, sizeof request.member);

  int32_t status = host_open_data_set(&request, &out->set);
  if (status != 0) {
    out->set = nullptr;
    return status;
  }
  status = host_new_row_buffer(out->set, ROW_BUFFER_KIND, &out->buffer);
  if (status != 0) {
    out->buffer = nullptr;  // not made
    close_opened(out);
    return status;
  }
  int32_t variable = -1;
  status = host_find_variable(out->set, "BEGIN", 5, &variable);
  if (status != 0) {
    close_opened(out);
    return status;
  }
  host_bind_variable(out->buffer, variable, 0, begin, 8, 8, 0, 0);
  if (host_find_variable(out->set, "END", 3, &variable) == 0) {
    host_bind_variable(out->buffer, variable, 0, end, 8, 8, 0, 0);
    out->has_end = true;
  }
  if (host_find_variable(out->set, "SEASON", 6, &variable) == 0) {
    host_bind_variable(out->buffer, variable, 0, season, 8, 8, 0, 0);
    out->has_season = true;
  }
  host_finish_lookup(out->set);
  host_finish_binding(out->buffer);
  return 0;
}

// The work of custom_default_format while the data set is open.
static int32_t default_format_of_open(extended_interval* record, opened_custom_data_set* opened,
                                      char* name_field, int16_t* out_length, int16_t* out_width,
                                      int16_t* out_second_width) {
  int32_t variable = -1;
  if (host_find_variable(opened->set, "BEGIN", 5, &variable) != 0) return -1;
  variable_info info{};
  if (host_get_variable_info(opened->set, variable, &info) != 0) return -1;

  if (info.format_name != nullptr && info.format_name_length > 0) {
    // The host's name may be longer than the caller's field: copy and report
    // at most the field.
    const int32_t length =
        info.format_name_length < FIELD_SIZE ? info.format_name_length : FIELD_SIZE;
    std::memcpy(name_field, info.format_name, static_cast<size_t>(length));
    *out_length = static_cast<int16_t>(length);
    if (info.format_width != 0) {
      *out_width = to_int16(info.format_width);
      *out_second_width = to_int16(info.format_width);
    } else {
      format_info answer{};  // its status is not looked at: zeros when it gives nothing
      host_get_format_info(host()->record->registry, info.format_name, info.format_name_length,
                           FORMAT_INFO_KIND, &answer);
      *out_width = answer.width;
      *out_second_width = answer.second_width;
    }
    return 0;
  }

  if (record->definition == nullptr) {
    const int32_t status = get_custom_definition(&record->record, &record->definition);
    if (status < 0) host_log_status(0, status);
  }
  const custom_definition* definition = record->definition;
  if (definition == nullptr || definition->row_count <= 0 || definition->begin == nullptr) {
    return -1;
  }
  const int32_t n = definition->row_count;
  const double* begin = definition->begin;
  bool have_first = false;
  double first = 0;
  for (int32_t i = 0; i < n && !have_first; ++i) {
    if (!is_nan(begin[i])) {
      first = begin[i];
      have_first = true;
    } else if (const double e = custom_row_end(definition, i + 1); !is_nan(e)) {
      first = e;
      have_first = true;
    }
  }
  bool have_last = false;
  double last = 0;
  for (int32_t i = n - 1; i >= 0 && !have_last; --i) {
    if (const double e = custom_row_end(definition, i + 1); !is_nan(e)) {
      last = e;
      have_last = true;
    } else if (!is_nan(begin[i])) {
      last = begin[i];
      have_last = true;
    }
  }
  if (!have_first || !have_last) return -1;

  if (std::fabs(first) >= SECONDS_PER_DAY || std::fabs(last) >= SECONDS_PER_DAY) {
    std::memcpy(name_field, "DATETIME", 8);
    *out_length = 8;
    *out_width = 16;
    *out_second_width = 16;
  } else {
    std::memcpy(name_field, "DATE", 4);
    *out_length = 4;
    *out_width = 9;
    *out_second_width = 7;
  }
  return 0;
}

int32_t custom_default_format(extended_interval* record, char* name_field, int16_t* out_length,
                              int16_t* out_width, int16_t* out_second_width) {
  *out_length = 0;
  *out_width = 0;
  *out_second_width = 0;
  int32_t multiplier = -1;
  int32_t shift = -1;
  const intervalds_entry entry = find_intervalds_entry(&record->record, &multiplier, &shift);
  double begin = missing_value();
  double end = missing_value();
  double season = missing_value();
  opened_custom_data_set opened;
  if (open_custom_data_set(&entry, &begin, &end, &season, &opened) != 0) return -1;
  const int32_t result =
      default_format_of_open(record, &opened, name_field, out_length, out_width, out_second_width);
  close_opened(&opened);
  return result;
}

}  // namespace ivl
