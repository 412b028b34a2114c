// The kind of values an interval takes: see interval_kinds.h.
#include "host/values/interval_kinds.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_services.h"
#include "host/services/session_impl.h"
#include "host/services/text_services.h"
#include "host/values/civil_days.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"
#include "module/custom/intervalds_option.h"
#include "module/interval/catalogue.h"
#include "module/interval/format_table.h"
#include "module/interval/interval_syntax.h"

namespace refhost {

namespace {

constexpr size_t SPEC_MAX = 21;  // the longest interval specification
constexpr size_t LIBRARY_MAX = 8;
constexpr size_t MEMBER_MAX = 32;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_name(std::string_view s) {
  if (s.empty() || is_digit(s.front())) return false;
  for (char c : s)
    if (!(c >= 'A' && c <= 'Z') && !is_digit(c) && c != '_') return false;
  return true;
}

// What the module's syntax reads in a specification of 1 to 21 bytes, with
// the tables of the session encoding (Latin-1), exactly as the parser reads
// it.
struct spec_reading {
  std::string upper;  // the specification upper-cased, as the parser's work copy
  ivl::parsed_interval record{};
  ivl::interval_syntax syntax{};
  int32_t status = ivl::PARSE_OK;

  // A catalogue name or a bare number (its weekend, multiplier or shift may
  // still be refused).
  bool catalogue() const { return syntax.code >= 0 && syntax.code != ivl::CODE_CUSTOM; }
  // A name left to the custom resolution.
  bool custom() const { return syntax.code == ivl::CODE_CUSTOM; }
  std::string_view name() const {
    return std::string_view(upper).substr(0, static_cast<size_t>(syntax.name_length));
  }
};

// text with its letters upper-cased the way the session encoding does it
// (the module upper-cases interval texts and the INTERVALDS option so).
std::string session_upper(std::string_view text) {
  const uint8_t* table = ops::latin1_upcase_table();
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  return upper;
}

spec_reading read_specification(std::string_view spec) {
  spec_reading r;
  r.upper = session_upper(spec);
  r.record.multiplier = 1;
  r.status = ivl::read_interval_syntax(r.upper.data(), static_cast<int32_t>(r.upper.size()),
                                       ops::latin1_class_table(), &r.record, &r.syntax);
  return r;
}

// The kind of values a catalogue specification takes.
ivl_kind catalogue_kind(const ivl::interval_syntax& syntax) {
  if (syntax.prefix_length > 0) return IVL_KIND_DATETIME;
  if (syntax.code == ivl::CODE_NONE || syntax.code == ivl::CODE_OBS) return IVL_KIND_NUMBER;
  if (syntax.code < ivl::CODE_DAY) return IVL_KIND_TIME;
  return IVL_KIND_DATE;
}

// The pair named exactly name (upper case in the session encoding, as the
// definition store and the module compare names), or null.
const intervalds_pair* pair_named(const std::vector<intervalds_pair>& pairs,
                                  std::string_view name) {
  for (const intervalds_pair& p : pairs)
    if (session_upper(p.name) == name) return &p;
  return nullptr;
}

// Whether a name outside the catalogue is a custom interval, decided as the
// parser decides it: the registered name of its name part (prefix
// included), else of the whole text, which then takes no multiplier or
// shift. The registered pair, or null; the multiplier and shift the parser
// leaves in its record.
const intervalds_pair* registered_pair(const std::vector<intervalds_pair>& pairs,
                                       const spec_reading& reading, int32_t& multiplier,
                                       int32_t& shift) {
  if (reading.syntax.name_length == 0) return nullptr;
  multiplier = reading.record.multiplier;
  shift = reading.record.shift;
  if (const intervalds_pair* p = pair_named(pairs, reading.name())) return p;
  multiplier = 1;
  shift = 0;
  return pair_named(pairs, reading.upper);
}

// The pair whose data set gives a custom interval its values, chosen as the
// module's data set access chooses it from the parsed record: the pair of
// the whole text; else one whose name the text continues with exactly the
// multiplier as a number ("CAL2"), or the multiplier, a dot and the shift
// index ("CAL2.3"), or ".1" when there is neither; else the pair of the text
// without its trailing digits and dots (CAL02 and CAL2. as CAL).
const intervalds_pair* data_set_pair(const std::vector<intervalds_pair>& pairs,
                                     std::string_view text, int32_t multiplier, int32_t shift) {
  if (const intervalds_pair* p = pair_named(pairs, text)) return p;
  const std::string times = std::to_string(multiplier);
  const std::string times_shift = times + "." + std::to_string(int64_t{shift} + 1);
  const bool plain = multiplier == 1 && shift == 0;
  for (const intervalds_pair& p : pairs) {
    const std::string name = session_upper(p.name);
    if (name.empty() || !text.starts_with(name)) continue;
    const std::string_view rest = text.substr(name.size());
    if (rest == times || rest == times_shift || (plain && rest == ".1")) return &p;
  }
  const size_t kept = text.find_last_not_of("0123456789.");
  if (kept == std::string_view::npos) return nullptr;
  return pair_named(pairs, text.substr(0, kept + 1));
}

ivl_kind category_kind(std::string_view format) {
  for (int32_t r = 0; r < ivl::FORMAT_TABLE_ROWS; ++r) {
    const ivl::format_row& row = ivl::FORMAT_TABLE[r];
    if (format != row.name) continue;
    const std::string_view category = row.category;
    if (category == "num") return IVL_KIND_NUMBER;
    if (category == "time") return IVL_KIND_TIME;
    if (category == "datetime") return IVL_KIND_DATETIME;
    return IVL_KIND_DATE;
  }
  return IVL_KIND_DATE;  // a format of another category, or none the table knows
}

// A custom interval's kind from its data set.
bool custom_kind(const intervalds_pair& pair, std::string_view text, DataSetStore& store,
                 ivl_kind& kind, std::string& error) {
  std::shared_ptr<const DataSetFile> file;
  std::string why;
  const std::string data_set =
      (pair.library.empty() ? std::string("WORK") : pair.library) + "." + pair.member;
  if (pair.library_written > LIBRARY_MAX || pair.member_written > MEMBER_MAX) {
    error = quoted(text) + ": the custom interval's data set " + data_set +
            " cannot be read: a library name has at most 8 characters, a member name 32";
    return false;
  }
  if (!store.find_member(pair.library, pair.member, &file, &why)) {
    error =
        quoted(text) + ": the custom interval's data set " + data_set + " cannot be read: " + why;
    return false;
  }
  size_t begin = file->variables.size(), end = file->variables.size();
  for (size_t v = 0; v < file->variables.size(); ++v) {
    if (same_ignoring_case(file->variables[v].name, "BEGIN")) begin = v;
    if (same_ignoring_case(file->variables[v].name, "END")) end = v;
  }
  if (begin == file->variables.size()) {
    error =
        quoted(text) + ": the custom interval's data set " + data_set + " has no BEGIN variable";
    return false;
  }
  if (!file->variables[begin].format.empty()) {
    kind = category_kind(file->variables[begin].format);
    return true;
  }
  // Without a format the values decide: the first value and the last one
  // (END, else BEGIN), as the module judges them.
  double first = std::nan(""), last = std::nan("");
  for (int64_t r = 1; r <= file->row_count(); ++r) {
    const double* values = nullptr;
    if (file->row(r, &values) != RowProblem::none) continue;
    const double b = values[begin];
    const double e = end < file->variables.size() ? values[end] : b;
    if (std::isnan(first)) first = std::isnan(b) ? e : b;
    if (!std::isnan(e))
      last = e;
    else if (!std::isnan(b))
      last = b;
  }
  if (std::isnan(first) || std::isnan(last)) {
    error = quoted(text) + ": the custom interval's data set " + data_set + " has no BEGIN values";
    return false;
  }
  kind = std::fabs(first) >= SECONDS_PER_DAY || std::fabs(last) >= SECONDS_PER_DAY
             ? IVL_KIND_DATETIME
             : IVL_KIND_DATE;
  return true;
}

std::string not_an_interval(std::string_view text, std::string_view name, std::string_view prefix) {
  std::string message = quoted(text) + ": not an interval";
  const std::vector<std::string> near = nearest_interval_names(name);
  if (!near.empty()) {
    message += "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
      if (i > 0) message += i + 1 == near.size() ? " or " : ", ";
      message += std::string(prefix) + near[i];
    }
    message += "?";
  } else {
    message += " (neither a catalogue interval nor a custom one named in INTERVALDS: the names are "
               "in docs/intervals.md and ivl help intervals)";
  }
  return message;
}

}  // namespace

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::vector<std::string> nearest_interval_names(std::string_view name, size_t most) {
  const std::string u = ascii_upper_text(name);
  // Close means at most a third of the name wrong, at least one edit.
  size_t best = std::max<size_t>(1, u.size() / 3);
  std::vector<std::string> found;
  for (int32_t i = 0; i < ivl::catalogue_names(); ++i) {
    const std::string candidate = ivl::catalogue_name_at(i, nullptr);
    const size_t d = edit_distance(u, candidate);
    if (d > best) continue;
    if (d < best) {
      best = d;
      found.clear();
    }
    if (found.size() < most) found.push_back(candidate);
  }
  return found;
}

std::vector<intervalds_pair> intervalds_pairs(std::string_view text) {
  const std::string option = session_upper(text);  // read up to a NUL, as the module reads it
  std::vector<intervalds_pair> pairs;
  ivl::intervalds_entry entry{};
  const char* cursor = nullptr;
  while (ivl::next_intervalds_entry(option.c_str(), &entry, &cursor) == 0) {
    intervalds_pair p;
    p.name.assign(entry.name, static_cast<size_t>(entry.name_length));
    p.library.assign(entry.library, static_cast<size_t>(entry.library_length));
    p.member.assign(entry.member, static_cast<size_t>(entry.member_length));
    p.library_written = static_cast<size_t>(entry.library_written_length);
    p.member_written = static_cast<size_t>(entry.member_written_length);
    pairs.push_back(std::move(p));
  }
  return pairs;
}

std::vector<std::string> check_intervalds(std::string_view text) {
  std::vector<std::string> problems;
  const std::vector<intervalds_pair> pairs = intervalds_pairs(text);
  size_t tokens = 0;
  {
    bool in_token = false;
    for (char c : text) {
      const bool d = c == ' ' || c == '(' || c == ')' || c == ',' || c == '=';
      if (!d && !in_token) ++tokens;
      in_token = !d;
    }
  }
  if (pairs.empty()) {
    problems.push_back(
        "INTERVALDS " + quoted(text) +
        " names no custom interval: write NAME=LIBRARY.MEMBER, pairs separated by blanks");
    return problems;
  }
  if (tokens % 2 != 0)
    problems.push_back("INTERVALDS " + quoted(text) +
                       ": the last name has no data set and is left out");
  for (const intervalds_pair& p : pairs) {
    const std::string which = "INTERVALDS: the custom interval " + quoted(p.name);
    if (p.name.size() > SPEC_MAX) {
      problems.push_back(
          which + " is longer than 21 characters, the most an interval has: no call can name it");
    } else {
      const spec_reading r = read_specification(p.name);
      if (r.catalogue() && r.syntax.name_length == 0 && r.status == ivl::PARSE_OK)
        problems.push_back(
            which + " starts with a digit: an interval written so is a number of observations");
      else if (r.catalogue() && r.status == ivl::PARSE_OK)
        problems.push_back(
            which + " is a catalogue interval: the catalogue's meaning is used, not the data set");
      else if (!r.custom())
        problems.push_back(which +
                           " is not written as an interval can be (a dot is followed only by a "
                           "shift index, a catalogue name only by what it takes): no call can "
                           "name it");
    }
    if (!p.library.empty() && (!is_name(p.library) || p.library_written > LIBRARY_MAX))
      problems.push_back(
          which + ": the library " + quoted(p.library) +
          " is not a library name (at most 8 letters, digits or underscores, not starting with a digit)");
    if (!is_name(p.member) || p.member_written > MEMBER_MAX)
      problems.push_back(
          which + ": the member " + quoted(p.member) +
          " is not a data set name (at most 32 letters, digits or underscores, not starting with a digit)");
  }
  return problems;
}

bool is_catalogue_interval(std::string_view text) {
  const std::string_view spec = trim_blanks(text);
  if (spec.empty() || spec.size() > SPEC_MAX) return false;
  return read_specification(spec).catalogue();
}

std::string datetime_form(std::string_view text) { return "DT" + std::string(trim_blanks(text)); }

bool interval_kind(std::string_view text, std::string_view intervalds, DataSetStore& store,
                   interval_facts& out, std::string& error) {
  out = interval_facts{};
  const std::string_view spec = trim_blanks(text);
  if (spec.empty() || spec.size() > SPEC_MAX) {
    error = quoted(text) + ": not an interval (an interval has 1 to 21 characters)";
    return false;
  }
  const spec_reading reading = read_specification(spec);
  if (reading.catalogue()) {
    out.kind = catalogue_kind(reading.syntax);
    if (out.kind == IVL_KIND_DATE) out.datetime_form = datetime_form(spec);
    return true;
  }
  if (reading.custom()) {
    const std::vector<intervalds_pair> pairs = intervalds_pairs(intervalds);
    int32_t multiplier = 1, shift = 0;
    if (const intervalds_pair* pair = registered_pair(pairs, reading, multiplier, shift)) {
      out.custom = true;
      const intervalds_pair* values = data_set_pair(pairs, reading.upper, multiplier, shift);
      return custom_kind(values != nullptr ? *values : *pair, spec, store, out.kind, error);
    }
  }
  const std::string_view part = reading.name();
  const bool prefixed = part.size() > 2 && part.starts_with("DT");
  error = not_an_interval(spec, prefixed ? part.substr(2) : part, prefixed ? "DT" : "");
  return false;
}

bool interval_kind(Session& session, std::string_view text, interval_facts& out,
                   std::string& error) {
  const auto& options = session.impl().options;
  const auto found = options.find("INTERVALDS");
  const std::string_view intervalds = found == options.end() ? std::string_view() : found->second;
  return interval_kind(text, intervalds, session.data_sets(), out, error);
}

}  // namespace refhost
