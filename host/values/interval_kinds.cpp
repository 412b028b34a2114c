// The kind of values an interval takes: see interval_kinds.h.
#include "host/values/interval_kinds.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_services.h"
#include "host/services/session_impl.h"
#include "host/values/civil_days.h"
#include "host/values/text_compare.h"
#include "host/values/value_forms.h"
#include "module/interval/catalogue.h"
#include "module/interval/format_table.h"

namespace refhost {

namespace {

constexpr size_t SPEC_MAX = 21;  // the longest interval specification
constexpr size_t LIBRARY_MAX = 8;
constexpr size_t MEMBER_MAX = 32;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_name(std::string_view s) {
  if (s.empty() || is_digit(s.front())) return false;
  for (char c : s)
    if (!is_upper(c) && !is_digit(c) && c != '_') return false;
  return true;
}

int32_t catalogue_code(std::string_view name) {
  if (name.size() < 2) return -1;
  return ivl::recognise_interval_name(name.data(), static_cast<int32_t>(name.size()));
}

// The length of the name part of an upper-cased specification: its leading
// letters, where the digits of a retail name (R445MON, DTR544YR2) count as
// letters.
size_t name_part_length(std::string_view u) {
  size_t retail = std::string_view::npos;
  for (const char* digits : {"445", "454", "544"}) {
    const size_t at = u.find(digits);
    if (at == std::string_view::npos) continue;
    const std::string_view after = u.substr(at + 3);
    if (at > 0 && u[at - 1] == 'R' &&
        (after.starts_with("YR") || after.starts_with("QTR") || after.starts_with("MON")))
      retail = at;
    break;  // only the first group found counts
  }
  size_t n = 0;
  while (n < u.size() &&
         (is_upper(u[n]) || (retail != std::string_view::npos && n >= retail && n < retail + 3)))
    ++n;
  return n;
}

// Whether the rest after a name part is digits, at most one dot and (for a
// WEEKDAY) a W before them: what the catalogue grammar allows after a name.
bool regular_tail(std::string_view tail) {
  bool dot = false, w = false;
  for (char c : tail) {
    if (is_digit(c)) continue;
    if (c == '.' && !dot) {
      dot = true;
    } else if (c == 'W' && !dot && !w) {
      w = true;
    } else {
      return false;
    }
  }
  return true;
}

// A custom name followed by a multiplier and a shift: the rest is digits,
// optionally a dot and more digits.
bool multiplier_and_shift(std::string_view rest) {
  const size_t dot = rest.find('.');
  const std::string_view before = rest.substr(0, dot);
  for (char c : before)
    if (!is_digit(c)) return false;
  if (dot == std::string_view::npos) return true;
  for (char c : rest.substr(dot + 1))
    if (!is_digit(c)) return false;
  return true;
}

const intervalds_pair* find_pair(const std::vector<intervalds_pair>& pairs, std::string_view u) {
  for (const intervalds_pair& p : pairs)
    if (p.name == u) return &p;
  for (const intervalds_pair& p : pairs)
    if (u.size() > p.name.size() && u.starts_with(p.name) &&
        multiplier_and_shift(u.substr(p.name.size())))
      return &p;
  return nullptr;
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
    message += " (see ivl help intervals)";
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
  auto delimiter = [](char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; };
  std::vector<std::string_view> tokens;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && delimiter(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !delimiter(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  std::vector<intervalds_pair> pairs;
  for (size_t t = 0; t + 1 < tokens.size(); t += 2) {
    intervalds_pair p;
    p.name = ascii_upper_text(tokens[t]);
    const std::string data_set = ascii_upper_text(tokens[t + 1]);
    const size_t dot = data_set.find('.');
    if (dot == std::string::npos) {
      p.member = data_set;
    } else {
      p.library = data_set.substr(0, dot);
      p.member = data_set.substr(dot + 1);
    }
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
    } else if (is_digit(p.name.front()) || p.name.front() == '.') {
      problems.push_back(
          which + " starts with a digit: an interval written so is a number of observations");
    } else {
      const size_t n = name_part_length(p.name);
      const std::string_view part(p.name.data(), n);
      const bool prefixed =
          (part.starts_with("DT") && n > 2) || (part.starts_with("T") && n > 1 && part[1] != 'E');
      const std::string_view unprefixed = part.starts_with("DT") ? part.substr(2) : part.substr(1);
      if (n == p.name.size() &&
          (catalogue_code(part) >= 0 || (prefixed && catalogue_code(unprefixed) >= 0)))
        problems.push_back(
            which + " is a catalogue interval: the catalogue's meaning is used, not the data set");
    }
    if (!p.library.empty() && (!is_name(p.library) || p.library.size() > LIBRARY_MAX))
      problems.push_back(
          which + ": the library " + quoted(p.library) +
          " is not a library name (at most 8 letters, digits or underscores, not starting with a digit)");
    if (!is_name(p.member) || p.member.size() > MEMBER_MAX)
      problems.push_back(
          which + ": the member " + quoted(p.member) +
          " is not a data set name (at most 32 letters, digits or underscores, not starting with a digit)");
  }
  return problems;
}

namespace {

// The kind of a catalogue specification u (upper case) with name part
// length n; false when it is not one.
bool catalogue_kind(std::string_view u, size_t n, ivl_kind& kind) {
  const std::string_view part = u.substr(0, n);
  if (!regular_tail(u.substr(n))) return false;
  if (n == 0) {  // a bare number: that many observations
    kind = IVL_KIND_NUMBER;
    return true;
  }
  std::string_view name = part;
  bool prefixed = false;
  if (n >= 2 && part.starts_with("DT")) {
    name = part.substr(2);
    prefixed = true;
  } else if (n >= 2 && part[0] == 'T' && part[1] != 'E') {
    name = part.substr(1);
    prefixed = true;
  }
  const int32_t code = catalogue_code(name);
  if (code < 0) return false;
  if (prefixed)
    kind = IVL_KIND_DATETIME;
  else if (code == ivl::CODE_NONE || code == ivl::CODE_OBS)
    kind = IVL_KIND_NUMBER;
  else if (code < ivl::CODE_DAY)
    kind = IVL_KIND_TIME;
  else
    kind = IVL_KIND_DATE;
  return true;
}

}  // namespace

bool is_catalogue_interval(std::string_view text) {
  const std::string_view spec = trim_blanks(text);
  if (spec.empty() || spec.size() > SPEC_MAX) return false;
  const std::string u = ascii_upper_text(spec);
  ivl_kind kind = IVL_KIND_DATE;
  return catalogue_kind(u, name_part_length(u), kind);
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
  const std::string u = ascii_upper_text(spec);
  const size_t n = name_part_length(u);
  const std::string_view part(u.data(), n);
  if (catalogue_kind(u, n, out.kind)) {
    if (out.kind == IVL_KIND_DATE && n > 0) out.datetime_form = datetime_form(spec);
    return true;
  }
  // Not in the catalogue: a custom interval, by the name part or the whole text.
  const std::vector<intervalds_pair> pairs = intervalds_pairs(intervalds);
  const intervalds_pair* pair = find_pair(pairs, u);
  if (pair == nullptr && n > 0) {
    for (const intervalds_pair& p : pairs)
      if (p.name == part) pair = &p;
  }
  if (pair != nullptr) {
    out.custom = true;
    return custom_kind(*pair, spec, store, out.kind, error);
  }
  const bool prefixed = n > 2 && part.starts_with("DT");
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
