/*
 * Makes interval records for the tests, either by running the parser on a text or by filling the
 * fields by hand; the extended form wraps such a handmade record and leaves the rest zero.
 */
#include "tests/support/records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "module/interval/catalogue.h"
#include "module/interval/parser.h"

namespace ivltest {

ivl::parsed_interval parse(const char* text) {
  ivl::parsed_interval record{};
  EXPECT_EQ(ivl::parse_interval(text, -1, &record), ivl::PARSE_OK) << text;
  return record;
}

ivl::parsed_interval custom_record(const std::string& name, int32_t multiplier, int32_t shift) {
  ivl::parsed_interval record;
  // Zeroes the padding bytes and the unused end of name as well.
  std::memset(&record, 0, sizeof record);
  record.kind = ivl::KIND_DAYS;
  record.code = ivl::CODE_CUSTOM;
  record.multiplier = multiplier;
  record.shift = shift;
  // A name of 25 characters is stored as 21, and name_length says 21 too.
  const size_t n = name.size() < 21 ? name.size() : 21;
  std::memcpy(record.name, name.data(), n);
  record.name_length = static_cast<int16_t>(n);
  return record;
}

ivl::extended_interval custom_extended(const std::string& name, int32_t multiplier, int32_t shift) {
  ivl::extended_interval extended;
  std::memset(&extended, 0, sizeof extended);
  extended.record = custom_record(name, multiplier, shift);
  return extended;
}

}  // namespace ivltest
