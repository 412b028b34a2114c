// The text part of the embedding interface: names compared ignoring case,
// texts quoted as messages show them, and CSV records split by the host's
// reader (host/datasets/csv_reader.h), so that a front end reading CSV
// follows the rule data set files are read by.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/datasets/csv_reader.h"
#include "host/ivl_host.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"

struct ivl_csv {
  explicit ivl_csv(size_t field_limit) : reader(std::string_view()), limit(field_limit) {
    reader.set_field_limit(field_limit);
  }
  refhost::CsvReader reader;
  size_t limit;
  std::vector<ivl_text> fields;  // the kept fields of the last record, as views
};

namespace {

std::string_view view(ivl_text text) {
  return text.size == 0 ? std::string_view() : std::string_view(text.data, text.size);
}

}  // namespace

extern "C" {

IVL_HOST_API int ivl_same_name(ivl_text a, ivl_text b) {
  return refhost::same_ignoring_case(view(a), view(b)) ? 1 : 0;
}

IVL_HOST_API size_t ivl_quote_text(ivl_text text, char* buf, size_t size) {
  const std::string shown = refhost::quoted(view(text));
  if (buf != nullptr && size > 0) {
    const size_t n = shown.size() < size - 1 ? shown.size() : size - 1;
    std::memcpy(buf, shown.data(), n);
    buf[n] = '\0';
  }
  return shown.size();
}

IVL_HOST_API ivl_csv* ivl_csv_open(char delimiter, size_t field_limit) {
  if (delimiter == '"' || delimiter == '\n' || delimiter == '\r') return nullptr;
  ivl_csv* csv = new (std::nothrow) ivl_csv(field_limit);
  if (csv != nullptr) csv->reader.set_delimiter(delimiter);
  return csv;
}

IVL_HOST_API void ivl_csv_close(ivl_csv* csv) { delete csv; }

IVL_HOST_API size_t ivl_csv_split(ivl_csv* csv, const char* text, size_t size,
                                  const ivl_text** fields, const char** problem) {
  *fields = csv->fields.data();
  *problem = nullptr;
  csv->reader.reset(size == 0 ? std::string_view() : std::string_view(text, size));
  if (!csv->reader.next_record()) return 0;
  const size_t count = csv->reader.field_count();
  const size_t kept = count < csv->limit ? count : csv->limit;
  if (csv->fields.size() < kept) csv->fields.resize(kept);  // grows only, kept from record to record
  ivl_text* out = csv->fields.data();
  for (size_t i = 0; i < kept; ++i) {
    const std::string_view field = csv->reader.field(i);
    out[i] = ivl_text{field.data(), field.size()};
  }
  *fields = out;
  *problem = csv->reader.malformed() ? csv->reader.problem() : nullptr;
  return count;
}

}  // extern "C"
