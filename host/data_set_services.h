// Data sets of the reference host: CSV files in folders assigned as
// libraries, and the host's data set services on top of them.
//
// A library is a folder assigned to a name; WORK is the current folder
// unless assigned. A member is the file "<member in lower case>.csv" of its
// library's folder. Library names have at most 8 characters, member names
// at most 32; both are names (letters, digits, underscore, not starting with
// a digit), compared without regard to case. Anything else is refused when
// the data set is opened, so no text from outside reaches another path.
// The file format is described in host/data_set_file.h and
// host/csv_values.h.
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
// - Statuses (host/host_status.h): a refused name or malformed request
//   DATA_SET_BAD_REQUEST, an unassigned library DATA_SET_LIBRARY_UNKNOWN, no
//   such file DATA_SET_NOT_FOUND, a file that is too large or has no valid
//   header DATA_SET_BAD_FILE, a row that cannot be read
//   DATA_SET_READ_FAILED, an unknown variable DATA_SET_VARIABLE_UNKNOWN, a
//   data set or row buffer that is not open DATA_SET_NOT_OPEN, a null or
//   out-of-range argument HOST_BAD_ARGUMENT, no memory HOST_NO_MEMORY.
// Every operation first asks the session's fault switch under its own name
// (and "host_read_next_row" for the read) and fails with the armed status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  struct Impl;
  Impl& impl();

 private:
  std::unique_ptr<Impl> impl_;
};

// Puts the data set operations (vectors 0xCB and 0x27) into the directory.
// vectors[v] is vector v, with ivl::HOST_VECTOR_ENTRIES entries.
void install_data_set_services(ivl::host_entry** vectors);

}  // namespace refhost
