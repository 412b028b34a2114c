// Data set files: parsing and the cache of parsed files (data_set_file.h).
#include "host/data_set_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <new>
#include <unordered_set>

#include "host/csv_reader.h"
#include "host/csv_values.h"

namespace refhost {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Which kinds of present values a column holds (bits of CellKind).
constexpr uint8_t kind_bit(CellKind k) { return static_cast<uint8_t>(1u << static_cast<unsigned>(k)); }

// fd -> its whole content, at most max_bytes bytes.
FileProblem read_all(int fd, uint64_t size_hint, uint64_t max_bytes, std::string* out) {
  out->clear();
  out->reserve(static_cast<size_t>(size_hint));
  char chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      // A signal that interrupts the read before data arrives is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      return FileProblem::io_error;
    }
    if (got == 0) return FileProblem::none;
    // Tested before appending, and on the bytes really read, because the file can grow after its
    // size was taken.
    if (out->size() + static_cast<uint64_t>(got) > max_bytes) return FileProblem::too_large;
    out->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

// Rows count from 1. On success *out_values points into this object's own values, so it holds only
// while the object lives and values is unchanged. For a row with a problem it is left as it was.
RowProblem DataSetFile::row(int64_t r, const double** out_values) const {
  assert(r >= 1 && r <= row_count());
  const Row& row = rows[static_cast<size_t>(r - 1)];
  if (row.problem == RowProblem::none) *out_values = values.data() + row.first_value;
  return row.problem;
}

// A bad header fails the whole file, while a bad row is recorded with its problem and parsing goes
// on, so later rows keep their numbers.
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
    // Names that differ only in case, such as Age and AGE, count as duplicates and refuse the
    // header.
    if (!seen.insert(upper(cell.name)).second) return FileProblem::bad_header;
    out->variables.push_back({std::move(cell.name), std::move(cell.format), cell.width, cell.decimals});
  }
  // A row with more fields than the header is ragged whatever they hold.
  reader.set_field_limit(width + 1);

  std::vector<uint8_t> kinds(width, 0);
  std::vector<CellValue> cells(width);
  while (reader.next_record()) {
    // first_value is taken before any cell is stored. A failed row stores none, so the next row
    // starts at the same place.
    DataSetFile::Row row{out->values.size(), RowProblem::none};
    if (reader.malformed()) {
      row.problem = RowProblem::bad_quoting;
    } else if (reader.field_count() != width) {
      row.problem = RowProblem::ragged;
    } else {
      for (size_t i = 0; i < width && row.problem == RowProblem::none; ++i) {
        cells[i] = parse_cell(reader.field(i));
        if (cells[i].kind == CellKind::bad) row.problem = RowProblem::bad_cell;
      }
    }
    // Cells are stored only once the whole row has passed, so values grows by exactly width for
    // each good row and bad rows do not influence the column's kinds.
    if (row.problem == RowProblem::none) {
      for (size_t i = 0; i < width; ++i) {
        out->values.push_back(cells[i].value);
        if (cells[i].kind != CellKind::missing) kinds[i] |= kind_bit(cells[i].kind);
      }
    }
    out->rows.push_back(row);
  }

  for (size_t i = 0; i < width; ++i) {
    DataSetVariable& v = out->variables[i];
    // A format given in the header wins over one derived from the cells.
    if (!v.format.empty()) continue;
    // Equality means that every present value had this one kind. A column mixing dates and numbers
    // has two bits set, an all-missing column has none, and both keep an empty format.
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
  return FileProblem::none;
}

// *out stays null unless the result is none. Failed loads are not cached, so the next call tries
// the file again.
FileProblem DataSetFileCache::load(const std::string& path, std::shared_ptr<const DataSetFile>* out) {
  out->reset();
  // Non-blocking, so that a FIFO in the folder cannot hang the open; only a
  // regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileProblem::not_found : FileProblem::io_error;
  struct FdCloser {
    // Closes the descriptor on every return below, including when an exception is thrown.
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) return FileProblem::io_error;
  if (!S_ISREG(st.st_mode)) return FileProblem::not_found;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max_bytes_) return FileProblem::too_large;

  auto found = entries_.find(path);
  // Size and modification time, to the nanosecond, must both match for a cached file to be reused.
  // They come from the open descriptor, so they describe the file that would be read.
  if (found != entries_.end() && found->second.size == st.st_size &&
      found->second.mtime_sec == st.st_mtim.tv_sec && found->second.mtime_nsec == st.st_mtim.tv_nsec) {
    *out = found->second.file;
    return FileProblem::none;
  }
  // The stale entry goes before the new parse, so a failure cannot leave old content cached.
  // Callers still holding the old file keep it through their shared_ptr.
  if (found != entries_.end()) entries_.erase(found);

  try {
    std::string text;
    FileProblem problem = read_all(fd, static_cast<uint64_t>(st.st_size), max_bytes_, &text);
    if (problem != FileProblem::none) return problem;
    auto file = std::make_shared<DataSetFile>();
    // Counted before parsing, so a file refused for its header counts too, while a cache hit does
    // not.
    ++parses_;
    problem = parse_data_set(text, file.get());
    if (problem != FileProblem::none) return problem;
    entries_[path] = Entry{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, file};
    *out = std::move(file);
    return FileProblem::none;
  } catch (const std::bad_alloc&) {
    return FileProblem::no_memory;
  }
}

}  // namespace refhost
