// Data set files: parsing and the cache of parsed files (data_set_file.h).
#include "host/datasets/data_set_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <unordered_set>

#include "host/datasets/csv_reader.h"
#include "host/datasets/csv_values.h"
#include "host/values/text_compare.h"

namespace refhost {

namespace {

// Which kinds of present values a column holds (bits of CellKind).
constexpr uint8_t kind_bit(CellKind k) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(k));
}

// fd -> its whole content, at most max_bytes bytes.
FileProblem read_all(int fd, uint64_t size_hint, uint64_t max_bytes, std::string* out) {
  out->clear();
  out->reserve(static_cast<size_t>(size_hint));
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FileProblem::io_error;
    }
    if (got == 0) return FileProblem::none;
    if (out->size() + static_cast<uint64_t>(got) > max_bytes) return FileProblem::too_large;
    out->append(chunk, static_cast<size_t>(got));
  }
}

// The variable named name (any case), or -1.
int find_named(const std::vector<DataSetVariable>& variables, std::string_view name) {
  for (size_t i = 0; i < variables.size(); ++i) {
    if (same_ignoring_case(variables[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string row_name(const DataSetFile::Row& row, int64_t r) {
  std::string text = "row " + std::to_string(r);
  if (row.line > 0) text += " (line " + std::to_string(row.line) + ")";
  return text;
}

// The note about the first row that lies out of order or overlaps the row
// before it, comparing the readable rows whose values are present; empty
// when the rows are in order or there is no BEGIN.
std::string order_note(const DataSetFile& file) {
  const int begin = find_named(file.variables, "BEGIN");
  if (begin < 0) return {};
  const int end = find_named(file.variables, "END");
  bool have_previous = false;
  double previous_begin = 0, previous_end = 0;
  int64_t previous = 0;
  for (int64_t r = 1; r <= file.row_count(); ++r) {
    const double* values = nullptr;
    if (file.row(r, &values) != RowProblem::none) continue;
    const double b = values[begin];
    const double e = end >= 0 ? values[end] : b;
    if (b != b || e != e) continue;  // a missing value
    const DataSetFile::Row& row = file.rows[static_cast<size_t>(r - 1)];
    if (e < b) return row_name(row, r) + " ends before it begins";
    if (have_previous && b <= previous_end) {
      const DataSetFile::Row& before = file.rows[static_cast<size_t>(previous - 1)];
      const char* what = b < previous_begin ? " begins before " : " overlaps ";
      return "rows are not in order: " + row_name(row, r) + what + row_name(before, previous) +
             "; the rows are used in the order stored";
    }
    have_previous = true;
    previous_begin = b;
    previous_end = e;
    previous = r;
  }
  return {};
}

const char* problem_text(RowProblem problem) {
  switch (problem) {
    case RowProblem::ragged: return "has another number of fields than the header";
    case RowProblem::bad_quoting: return "has broken quoting";
    default: return "cannot be read";
  }
}

}  // namespace

RowProblem DataSetFile::row(int64_t r, const double** out_values) const {
  assert(r >= 1 && r <= row_count());
  const Row& row = rows[static_cast<size_t>(r - 1)];
  if (row.problem == RowProblem::none) *out_values = values.data() + row.first_value;
  return row.problem;
}

void take_formats_from_values(std::vector<DataSetVariable>& variables,
                              const std::vector<uint8_t>& kinds) {
  for (size_t i = 0; i < variables.size() && i < kinds.size(); ++i) {
    DataSetVariable& v = variables[i];
    if (!v.format.empty()) continue;
    if (kinds[i] == kind_bit(CellKind::date)) {
      v.format = "DATE";
      v.width = 9;
    } else if (kinds[i] == kind_bit(CellKind::datetime)) {
      v.format = "DATETIME";
      v.width = 19;
    } else if (kinds[i] == kind_bit(CellKind::time)) {
      v.format = "TIME";
      v.width = 8;
    }
  }
}

FileProblem parse_data_set(std::string_view text, DataSetFile* out) {
  *out = DataSetFile{};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  CsvReader reader(text);
  reader.set_field_limit(MAX_VARIABLES + 1);
  if (!reader.next_record() || reader.malformed()) return FileProblem::bad_header;

  const size_t width = reader.field_count();
  if (width > MAX_VARIABLES) return FileProblem::bad_header;
  out->variables.reserve(width);
  std::unordered_set<std::string> seen;  // upper-case names
  for (size_t i = 0; i < width; ++i) {
    HeaderCell cell;
    if (!parse_header_cell(reader.field(i), &cell)) return FileProblem::bad_header;
    if (!seen.insert(ascii_upper_text(cell.name)).second) return FileProblem::bad_header;
    out->variables.push_back(
        {std::move(cell.name), std::move(cell.format), cell.width, cell.decimals});
  }
  // A row with more fields than the header is ragged whatever they hold.
  reader.set_field_limit(width + 1);

  // Room for every row at once: a record takes at least one line end (the
  // last may lack it), so the lines bound the rows.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  out->rows.reserve(lines);
  out->values.reserve(lines * width);

  std::vector<uint8_t> kinds(width, 0);
  std::vector<CellValue> cells(width);
  size_t unreadable = 0;
  std::string first_unreadable;
  // One record: its first line, its number of fields, whether its quoting
  // is broken, and field(i) for i < width.
  auto take = [&](size_t line, size_t count, bool malformed, auto field) {
    DataSetFile::Row row{out->values.size(), RowProblem::none,
                         static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX))};
    size_t bad_field = 0;
    if (malformed) {
      row.problem = RowProblem::bad_quoting;
    } else if (count != width) {
      row.problem = RowProblem::ragged;
    } else {
      for (size_t i = 0; i < width && row.problem == RowProblem::none; ++i) {
        const std::string_view cell = field(i);
        // Digits alone (the most common cell of a calendar: day numbers) are
        // read here, as parse_cell reads them.
        if (!cell.empty() && cell.size() <= 15) {
          int64_t v = 0;
          size_t k = 0;
          for (; k < cell.size() && cell[k] >= '0' && cell[k] <= '9'; ++k) v = v * 10 + (cell[k] - '0');
          if (k == cell.size()) {
            cells[i] = {CellKind::number, static_cast<double>(v)};
            continue;
          }
        }
        cells[i] = parse_cell(cell);
        if (cells[i].kind == CellKind::bad) {
          row.problem = RowProblem::bad_cell;
          bad_field = i;
        }
      }
    }
    if (row.problem == RowProblem::none) {
      for (size_t i = 0; i < width; ++i) {
        out->values.push_back(cells[i].value);
        if (cells[i].kind != CellKind::missing) kinds[i] |= kind_bit(cells[i].kind);
      }
    } else if (unreadable++ == 0) {
      const std::string at = "line " + std::to_string(row.line);
      if (row.problem == RowProblem::bad_cell) {
        const std::string cell(field(bad_field).substr(0, 40));
        first_unreadable = at + ", column " + std::to_string(bad_field + 1) + " (" +
                           out->variables[bad_field].name + "): '" + cell +
                           "' is not a number, date, datetime, time or missing value";
      } else {
        first_unreadable = at + " " + problem_text(row.problem);
      }
    }
    out->rows.push_back(row);
  };

  size_t pos = reader.position();
  if (text.find('"', pos) == std::string_view::npos) {
    // No quote in the rows: records are split here directly, as the reader
    // splits them (a record ends at a line feed, a carriage return or both;
    // blank lines are skipped but counted; fields beyond width + 1 are only
    // counted), without its per-field bookkeeping.
    size_t line = reader.next_line();
    const size_t n = text.size();
    std::vector<std::string_view> fields(width + 1);
    const auto field = [&](size_t i) { return fields[i]; };
    for (;;) {
      while (pos < n && (text[pos] == '\n' || text[pos] == '\r')) {
        if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') ++pos;
        ++pos;
        ++line;
      }
      if (pos >= n) break;
      const size_t record_line = line;
      size_t count = 0;
      for (size_t from = pos;;) {
        while (pos < n && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') ++pos;
        if (count <= width) fields[count] = text.substr(from, pos - from);
        ++count;
        if (pos >= n) break;
        const char c = text[pos++];
        if (c == ',') {
          from = pos;
          continue;
        }
        if (c == '\r' && pos < n && text[pos] == '\n') ++pos;
        ++line;
        break;
      }
      take(record_line, count, false, field);
    }
  } else {
    const auto field = [&](size_t i) { return reader.field(i); };
    while (reader.next_record()) take(reader.line(), reader.field_count(), reader.malformed(), field);
  }

  take_formats_from_values(out->variables, kinds);
  if (unreadable > 0) {
    if (unreadable > 1)
      first_unreadable += " (" + std::to_string(unreadable) + " rows cannot be read)";
    out->notes.push_back(std::move(first_unreadable));
  }
  if (std::string note = order_note(*out); !note.empty()) out->notes.push_back(std::move(note));
  return FileProblem::none;
}

bool make_data_set(std::span<const TableColumn> columns, size_t rows, DataSetFile* out,
                   std::string* error) {
  *out = DataSetFile{};
  auto fail = [&](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  if (columns.empty()) return fail("a table needs at least one column");
  if (columns.size() > MAX_VARIABLES)
    return fail("a table has at most " + std::to_string(MAX_VARIABLES) + " columns");
  std::unordered_set<std::string> seen;
  for (const TableColumn& c : columns) {
    if (!is_name(c.name))
      return fail(
          "'" + std::string(c.name) +
          "' is not a column name (letters, digits and underscore, not starting with a digit)");
    if (!seen.insert(ascii_upper_text(c.name)).second)
      return fail("the column name '" + std::string(c.name) + "' stands twice");
    HeaderCell format;
    if (!c.format.empty() && !parse_format(c.format, &format))
      return fail(std::string("'").append(c.format) + "' (column " + std::string(c.name) +
                  ") is not a format such as DATE9. or DATETIME19.");
    if (rows > 0 && c.values == nullptr)
      return fail("the column " + std::string(c.name) + " has no values");
    out->variables.push_back(
        {std::string(c.name), std::move(format.format), format.width, format.decimals});
  }
  out->rows.reserve(rows);
  out->values.reserve(rows * columns.size());
  for (size_t r = 0; r < rows; ++r) {
    out->rows.push_back({out->values.size(), RowProblem::none, 0});
    for (const TableColumn& c : columns) out->values.push_back(c.values[r]);
  }
  if (std::string note = order_note(*out); !note.empty()) out->notes.push_back(std::move(note));
  return true;
}

namespace {

// One word mixed into a running hash (a multiply-xorshift step).
inline uint64_t mix_word(uint64_t h, uint64_t word) {
  h ^= word + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

uint64_t mix_text(uint64_t h, std::string_view text) {
  h = mix_word(h, text.size());
  uint64_t word = 0;
  size_t n = 0;
  for (const char c : text) {
    word = (word << 8) | static_cast<unsigned char>(c);
    if (++n == 8) {
      h = mix_word(h, word);
      word = 0;
      n = 0;
    }
  }
  return n != 0 ? mix_word(h, word) : h;
}

}  // namespace

uint64_t data_set_fingerprint(const DataSetFile& file) {
  uint64_t h = mix_text(0x6a09e667f3bcc908ull, file.origin);
  h = mix_word(h, file.variables.size());
  for (const DataSetVariable& v : file.variables) {
    h = mix_text(h, v.name);
    h = mix_text(h, v.format);
    h = mix_word(h, (static_cast<uint64_t>(static_cast<uint32_t>(v.width)) << 32) |
                        static_cast<uint32_t>(v.decimals));
  }
  h = mix_word(h, file.rows.size());
  for (const DataSetFile::Row& r : file.rows)
    h = mix_word(h, r.problem == RowProblem::none ? r.first_value
                                                  : ~static_cast<uint64_t>(r.problem));
  for (const double v : file.values) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = mix_word(h, bits);
  }
  return h != 0 ? h : 1;  // 0 is no fingerprint
}

uint64_t next_data_set_version() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

DataSetFileCache::Stamp stamp_of(const struct stat& st) {
  DataSetFileCache::Stamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = st.st_mtim.tv_nsec;
  s.ctime_sec = st.st_ctim.tv_sec;
  s.ctime_nsec = st.st_ctim.tv_nsec;
  return s;
}

int64_t now_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// How long ago the file was last modified or had its status changed, in
// nanoseconds (negative for times ahead of the clock).
int64_t age_of(const DataSetFileCache::Stamp& s, int64_t at) {
  const int64_t m = s.mtime_sec * 1'000'000'000 + s.mtime_nsec;
  const int64_t c = s.ctime_sec * 1'000'000'000 + s.ctime_nsec;
  return at - (m > c ? m : c);
}

// The whole content of fd from its start.
FileProblem read_from_start(int fd, uint64_t size_hint, uint64_t max_bytes, std::string* out) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return FileProblem::io_error;
  return read_all(fd, size_hint, max_bytes, out);
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

FileProblem DataSetFileCache::read_one_version(const std::string& path, std::string* text,
                                                Stamp* stamp, const Stamp* previous) {
  std::string& again = again_;
  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    if (attempt > 0) {
      // A writer is at work: give it a moment (1, 2, 4, ... ms).
      struct timespec pause = {0, (1'000'000L << (attempt - 1))};
      ::nanosleep(&pause, nullptr);
    }
    // Non-blocking, so that a FIFO in the folder cannot hang the open; only
    // a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return FileProblem::not_found;
      return errno == EACCES || errno == EPERM ? FileProblem::permission_denied
                                               : FileProblem::io_error;
    }
    FdCloser closer{fd};
    struct stat before;
    if (::fstat(fd, &before) != 0) return FileProblem::io_error;
    if (!S_ISREG(before.st_mode)) return FileProblem::not_found;
    if (before.st_size < 0 || static_cast<uint64_t>(before.st_size) > max_bytes_)
      return FileProblem::too_large;
    FileProblem problem = read_all(fd, static_cast<uint64_t>(before.st_size), max_bytes_, text);
    // Grown past the limit while it was read: it is changing.
    if (problem == FileProblem::too_large) continue;
    if (problem != FileProblem::none) return problem;
    struct stat after;
    if (::fstat(fd, &after) != 0) return FileProblem::io_error;
    *stamp = stamp_of(before);
    if (!(stamp_of(after) == *stamp) || text->size() != static_cast<uint64_t>(before.st_size))
      continue;
    const int64_t age = age_of(*stamp, now_ns());
    // A truncation does not always move the times (an open with O_TRUNC may
    // leave them): an empty file, or one whose size changed under the same
    // times as the version read before, may be a writer's work in progress
    // just as a file modified just now.
    const bool same_times = previous != nullptr && previous->mtime_sec == stamp->mtime_sec &&
                            previous->mtime_nsec == stamp->mtime_nsec &&
                            previous->ctime_sec == stamp->ctime_sec &&
                            previous->ctime_nsec == stamp->ctime_nsec;
    if (age < SETTLE_NS || stamp->size == 0 || (same_times && previous->size != stamp->size)) {
      // Modified just now: a writer may be between two of its writes (a file
      // cut at a line end reads like a whole one), and a write within the
      // same tick of the file system's clock would leave the same times.
      // The file must stand still until it has settled and then read the
      // same again.
      const int64_t wait = age < 0 || age >= SETTLE_NS ? SETTLE_NS : SETTLE_NS - age;
      struct timespec pause = {static_cast<time_t>(wait / 1'000'000'000),
                               static_cast<long>(wait % 1'000'000'000)};
      ::nanosleep(&pause, nullptr);
      problem = read_from_start(fd, text->size(), max_bytes_, &again);
      if (problem == FileProblem::too_large) continue;
      if (problem != FileProblem::none) return problem;
      struct stat last;
      if (::fstat(fd, &last) != 0) return FileProblem::io_error;
      if (!(stamp_of(last) == *stamp) || again != *text) continue;
    }
    return FileProblem::none;
  }
  return FileProblem::changing;
}

FileProblem DataSetFileCache::load(const std::string& path,
                                   std::shared_ptr<const DataSetFile>* out) {
  out->reset();
  auto found = entries_.find(path);
  if (found != entries_.end()) {
    Entry& entry = found->second;
    // Checked in this request: the same version for every load of it.
    if (request_ != 0 && entry.checked == request_) {
      *out = entry.file;
      return FileProblem::none;
    }
    ++stats_;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && stamp_of(st) == entry.stamp && static_cast<uint64_t>(st.st_size) <= max_bytes_) {
      entry.checked = request_;
      *out = entry.file;
      return FileProblem::none;
    }
  }

  try {
    std::string& text = text_;
    Stamp stamp;
    FileProblem problem =
        read_one_version(path, &text, &stamp, found != entries_.end() ? &found->second.stamp : nullptr);
    if (problem != FileProblem::none) {
      if (found != entries_.end()) entries_.erase(found);
      return problem;
    }
    const size_t hash = std::hash<std::string_view>{}(text);
    if (found != entries_.end() && found->second.hash == hash &&
        found->second.stamp.size == stamp.size) {
      // New times, the same bytes: the same version.
      Entry& entry = found->second;
      entry.stamp = stamp;
      entry.checked = request_;
      *out = entry.file;
      return FileProblem::none;
    }
    auto file = std::make_shared<DataSetFile>();
    ++parses_;
    problem = parse_data_set(text, file.get());
    if (problem != FileProblem::none) {
      if (found != entries_.end()) entries_.erase(found);
      return problem;
    }
    file->origin = path;
    file->version = next_data_set_version();
    file->fingerprint = data_set_fingerprint(*file);
    Entry entry{stamp, request_, hash, file};
    if (found != entries_.end()) {
      found->second = std::move(entry);
    } else {
      entries_.emplace(path, std::move(entry));
    }
    *out = std::move(file);
    return FileProblem::none;
  } catch (const std::bad_alloc&) {
    return FileProblem::no_memory;
  }
}

}  // namespace refhost
