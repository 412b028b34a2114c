// A data set file: a CSV text whose header names the variables (each with
// an optional format) and whose records are the rows, in order, every value
// a host number (host/datasets/csv_values.h).
//
// A row that cannot be read (a bad cell, a ragged record with fewer or more
// fields than the header, broken quoting) stays a row, numbered like the
// others, whose read fails. A variable without a format in
// the header takes one from its values when every present value is of one
// kind: dates DATE (width 9), datetimes DATETIME (width 19), times TIME
// (width 8); plain numbers or a mixture give no format. Only the rows that
// can be read count for this.
//
// A header names at most MAX_VARIABLES variables.
//
// A parsed data set also carries notes for the user: the first row that
// cannot be read (its line, column and variable), and, when the data set has
// a BEGIN variable, the first row that is out of order or overlaps the row
// before it (rows are used in the order stored; the note only says so).
//
// Files are kept parsed in a cache keyed by path (DataSetFileCache below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace refhost {

inline constexpr size_t MAX_VARIABLES = 32767;

// Why a row cannot be read.
enum class RowProblem : uint8_t { none, bad_cell, ragged, bad_quoting };

// Why a file cannot be had.
enum class FileProblem : uint8_t {
  none,
  not_found,
  too_large,
  bad_header,
  io_error,
  no_memory,
  permission_denied,
  changing,  // the file kept changing while it was read
};

struct DataSetVariable {
  std::string name;    // as written in the header
  std::string format;  // upper case; empty when there is none
  int32_t width = 0;   // 0 when the format has no width
  int32_t decimals = 0;
};

struct DataSetFile {
  std::vector<DataSetVariable> variables;

  int64_t row_count() const { return static_cast<int64_t>(rows.size()); }
  // Row r (1-based, 1 <= r <= row_count()): none with its values (one per
  // variable), or why it cannot be read.
  RowProblem row(int64_t r, const double** out_values) const;

  struct Row {
    size_t first_value;  // index into values; unused when there is a problem
    RowProblem problem;
    uint32_t line = 0;  // the line of the file the row starts on; 0 for a table
  };
  std::vector<Row> rows;
  std::vector<double> values;

  // Where the data set came from (a path, "memory table LIB.MEMBER"), set by
  // its library; the notes below are told with it.
  std::string origin;
  // Remarks for the user, each a line without the origin.
  std::vector<std::string> notes;
  // Whether the notes have been handed to the user (once per parsed data set).
  mutable bool notes_told = false;

  // Which version of its data set this is: a number no other parse or table
  // of the process has had (next_data_set_version), given by whoever made
  // it; 0 when it has none.
  uint64_t version = 0;
  // What the data set holds, as a 64-bit hash over its origin, variables,
  // rows and values (data_set_fingerprint): equal for two reads of one
  // version, by any session, and different (but for a hash collision) for
  // two versions that answer differently.
  uint64_t fingerprint = 0;
};

// The fingerprint of a data set as it stands (DataSetFile::fingerprint).
uint64_t data_set_fingerprint(const DataSetFile& file);

// A number no data set version of this process has had yet (never 0).
uint64_t next_data_set_version();

// One column of a table in memory: a variable name, its format text as a
// header gives it ("DATE9.", "DATETIME", "" for none) and its values.
struct TableColumn {
  std::string_view name;
  std::string_view format;
  const double* values;  // rows values
};

// Which kinds of present values each column holds (bit 1 << k for each
// CellKind k of host/datasets/csv_values.h) -> the format a variable without one
// takes: DATE (width 9), DATETIME (width 19) or TIME (width 8) when every
// present value is of that kind; none otherwise. Variables that have a
// format keep it.
void take_formats_from_values(std::vector<DataSetVariable>& variables,
                              const std::vector<uint8_t>& kinds);

// columns of rows values each -> a data set; false with a reason in *error
// for a column name that is not a name or stands twice, a format that is not
// one, no columns or more than MAX_VARIABLES.
bool make_data_set(std::span<const TableColumn> columns, size_t rows, DataSetFile* out,
                   std::string* error);

// text -> the parsed file; bad_header when there is no header or it names a
// variable badly or twice, gives a format that is not one, or names more
// than MAX_VARIABLES variables.
FileProblem parse_data_set(std::string_view text, DataSetFile* out);

// The default largest file read (bigger ones are refused).
inline constexpr uint64_t DEFAULT_MAX_FILE_BYTES = 16ull << 20;

// Parsed files by path.
//
// A file is read as one version: its identity, size, modification and change
// times are taken before and after the bytes are read and must agree with
// each other and with the number of bytes read; a file modified less than
// SETTLE_NS before it is read (a writer may be between two of its writes, and
// a file cut at a line end reads like a whole one), an empty one and one
// whose size changed under the times of the version read before (a
// truncation may leave the times) must then stand still for SETTLE_NS and
// read the same bytes again. A file that fails this
// is read again (up to READ_ATTEMPTS times, with a short pause that doubles
// each time), and after that the load fails with changing: a mixture of two
// versions, or a version still being written, is never parsed.
//
class DataSetFileCache {
 public:
  static constexpr int READ_ATTEMPTS = 6;
  static constexpr int64_t SETTLE_NS = 25'000'000;  // 25 ms

  // path -> the parsed file (not_found also for a path that is not a
  // regular file). A file checked in this request costs no system call and
  // no allocation; one checked in an earlier request one stat.
  FileProblem load(const std::string& path, std::shared_ptr<const DataSetFile>* out);

  // The request loads belong to (a number that changes with every request),
  // or 0 outside any request, where every load checks its file.
  void set_request(uint64_t request) { request_ = request; }

  void set_max_file_bytes(uint64_t bytes) { max_bytes_ = bytes; }
  uint64_t parse_count() const { return parses_; }  // files read and parsed
  uint64_t stat_count() const { return stats_; }    // checks of a cached file
  void clear() { entries_.clear(); }

  // What identifies one state of a file.
  struct Stamp {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Entry {
    Stamp stamp;
    uint64_t checked = 0;  // the request it was last checked in
    size_t hash = 0;       // of the bytes parsed
    std::shared_ptr<const DataSetFile> file;
  };
  // previous: the stamp of the version read before, or null.
  FileProblem read_one_version(const std::string& path, std::string* text, Stamp* stamp,
                               const Stamp* previous);

  std::map<std::string, Entry, std::less<>> entries_;
  // Reused for every read, so that checking a file again allocates nothing
  // once the buffers have grown to its size.
  std::string text_, again_;
  uint64_t max_bytes_ = DEFAULT_MAX_FILE_BYTES;
  uint64_t parses_ = 0;
  uint64_t stats_ = 0;
  uint64_t request_ = 0;
};

}  // namespace refhost
