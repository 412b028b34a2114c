// Data sets of the reference host: libraries of members (CSV files in a
// folder, tables in memory, or another source), and the host's data set
// services on top of them.
//
// A library name maps to one source (host/datasets/data_set_library.h): a folder
// assigned with assign_library, tables registered with add_table, or any
// other LibrarySource handed to add_library. WORK is the current folder
// unless assigned. In a folder, the member MYDS is the file "myds.csv", else
// "MYDS.csv", else the one file named so in another mix of case. Library
// names have at most 8 characters, member names at most 32; both are names
// (letters, digits, underscore, not starting with a digit), compared without
// regard to case. Anything else is refused when the data set is opened, so
// no text from outside reaches another path. The file format is described
// in host/datasets/data_set_file.h and host/datasets/csv_values.h.
//
// Diagnostics for the user, apart from the log the module writes to: a
// sink set with set_diagnostic_sink receives one line per event, each
// starting with "data set LIB.MEMBER: ":
//   - a member that cannot be opened: what was tried and why, for example
//     "data set CAL.FISCAL: not found (tried /data/fiscal.csv and
//     /data/FISCAL.csv)", "... permission denied: /data/fiscal.csv", "...
//     no valid header: /data/fiscal.csv", "library CAL is not assigned",
//     "/data/fiscal.csv changed while it was read, 6 times in a row (...)";
//   - the notes of a parsed data set (host/datasets/data_set_file.h), once per parsed
//     version, when it is first opened: the first row that cannot be read
//     ("/data/fiscal.csv: line 5, column 2 (END): '2015-13-01' is not a
//     number, date, datetime, time or missing value") and the first row out
//     of order or overlapping ("/data/fiscal.csv: rows are not in order: row
//     3 (line 4) overlaps row 2 (line 3); the rows are used in the order
//     stored").
// Without a sink these lines go nowhere; nothing else changes.
//
// The services (vectors 0xCB and 0x27 of the service table):
// - Variables are numbered from 1, in header order.
// - Row counts: kinds 3 and 2 both answer the exact number of rows (rows
//   that fail to read included); other kinds are refused.
// - Reading: the reading position belongs to the open data set. A fresh
//   data set reads row 1 first; each read returns the row at the position
//   and moves past it, setting the context's row number to that row's
//   number, also when the row fails to read (the answer is then
//   DATA_SET_READ_FAILED). Past the last row a read answers 1 (no more rows) and moves
//   nothing. A context without a data set reads as no more rows.
// - Seeks: mode 4 places the position at the context's row number (1 or
//   more; beyond the last row the next read finds no more rows; below 1 the
//   seek fails with DATA_SET_BAD_REQUEST); modes 3 and 5 place it at the
//   last row. Any other mode fails.
// - host_read_status(context, answer, 1): 0 for 0, READ_NO_MORE_ROWS for a
//   positive answer, the answer itself for a negative one.
// - Copying the row values needs a row just read successfully; after a
//   failed read, a seek or no read at all it fails with
//   DATA_SET_BAD_REQUEST and leaves the targets alone.
// - Statuses (host/services/host_status.h): a refused name or malformed request
//   DATA_SET_BAD_REQUEST, an unassigned library DATA_SET_LIBRARY_UNKNOWN, no
//   such file DATA_SET_NOT_FOUND, a file that is too large or has no valid
//   header DATA_SET_BAD_FILE, a file that kept changing while it was read
//   DATA_SET_CHANGING, a row that cannot be read
//   DATA_SET_READ_FAILED, an unknown variable DATA_SET_VARIABLE_UNKNOWN, a
//   data set or row buffer that is not open DATA_SET_NOT_OPEN, a file the
//   user may not read DATA_SET_ACCESS_DENIED, a null or out-of-range
//   argument HOST_BAD_ARGUMENT, no memory HOST_NO_MEMORY.
// Every operation first asks the session's fault switch under its own name
// (and "host_read_next_row" for the read) and fails with the armed status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_library.h"
#include "module/frame/host_services.h"

namespace refhost {

class DataSetStore {
 public:
  DataSetStore();
  ~DataSetStore();

  // Assigns a library name (letters, digits, underscore; case-insensitive)
  // to a folder. Returns false for a name that is not a name, a name of more
  // than 8 characters (no open request could name it) or an empty folder.
  bool assign_library(const std::string& name, const std::string& folder);

  // The one way to give a library name a source of any kind: the name gets
  // source in place of what it had (data sets already open keep reading what
  // they opened). False, with a reason in *error when error is not null, for
  // a name that is not a library name or a null source.
  bool add_library(const std::string& name, std::unique_ptr<LibrarySource> source,
                   std::string* error = nullptr);

  // Registers a table of columns (each rows values long) as library.member,
  // in place of a table of that name; the data is copied. The library
  // becomes a memory library when it has no source yet; a library assigned
  // to a folder or another kind of source is refused. False with a reason in
  // *error (when not null) for a bad library or member name or a bad table
  // (make_data_set in host/datasets/data_set_file.h).
  bool add_table(const std::string& library, const std::string& member,
                 std::span<const TableColumn> columns, size_t rows, std::string* error = nullptr);

  // The source of a library (null when the name has none; WORK has the
  // current folder until assigned).
  LibrarySource* library(const std::string& name);

  // Where diagnostics for the user go (see above); null for nowhere.
  void set_diagnostic_sink(std::function<void(const std::string&)> sink);

  // The store's cache of parsed files, for sources that read files.
  DataSetFileCache& file_cache();

  // Counters for tests.
  uint64_t open_count() const;   // successful host_open_data_set calls
  uint64_t open_now() const;     // data sets open at this moment
  uint64_t file_parses() const;  // files read and parsed (cache misses)

  // Files larger than this are refused (DATA_SET_BAD_FILE); 16 MiB unless
  // set.
  void set_max_file_bytes(uint64_t bytes);

  // The parsed data set library.member (an empty library is WORK), found as
  // host_open_data_set finds it, for front ends that need to know what a
  // data set holds (the format of a custom interval's BEGIN). On failure
  // returns false with the reason in *why.
  bool find_member(std::string_view library, std::string_view member,
                   std::shared_ptr<const struct DataSetFile>* out, std::string* why);

  // Requests. Calls between begin_request and the matching end_request (they
  // nest; the outermost pair counts) are one request of the user: each file
  // and database a data set comes from is checked once for a change, on the
  // first open of the request, and every open of the same data set in it
  // answers that one version. Outside a request every open checks.
  void begin_request();
  void end_request();
  // The current request's number (it changes with every request), or 0
  // outside one.
  uint64_t request() const;
  // The versions of the data sets the current request has read so far: an
  // order-free combination of their fingerprints (DataSetFile::fingerprint),
  // each counted once; 0 when it read none (or outside a request). Two
  // requests, of any sessions, that read the same versions of the same data
  // sets give the same number.
  uint64_t request_versions() const;

  // The version of library.member now (DataSetFile::version): checked as an
  // open checks it. 0 when it cannot be had (the data set cannot be opened).
  uint64_t member_version(std::string_view library, std::string_view member);
  // The version the last successful host_open_data_set of library.member
  // answered, when that was the last open of all; else 0.
  uint64_t opened_version(std::string_view library, std::string_view member) const;

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

// The table the host binds the definition store to (store/ivlcache_host.h):
// the current session's request and data set versions.
const void* data_set_versions_for_store();

// Puts the data set operations (vectors 0xCB and 0x27) into the directory.
// vectors[v] is vector v, with ivl::HOST_VECTOR_ENTRIES entries.
void install_data_set_services(ivl::host_entry** vectors);

}  // namespace refhost
