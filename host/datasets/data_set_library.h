// Where the members of a data set library come from.
//
// The data set store (host/datasets/data_set_services.h) maps each library name to
// one source. host_open_data_set asks the library's source for the member
// and reads the parsed file it gets back (host/datasets/data_set_file.h); everything
// after the open (variables, row buffers, reads, seeks) works the same
// whatever the source.
//
// Two kinds of source come with the host:
// - FolderLibrary: a folder of CSV files. The member MYDS is the file
//   "myds.csv" (the name in lower case), else "MYDS.csv" (the name as the
//   open request gives it), else the one file of the folder whose name is
//   "myds.csv" in any mix of case. Files are read through the store's file
//   cache: a file is parsed again only when its size or modification time
//   changes.
// - MemoryLibrary: tables registered under member names (make_data_set
//   builds one from columns of host numbers); a member registered again
//   replaces the earlier table, which data sets already open keep reading.
//
// Adding another kind of library: derive from LibrarySource, implement
// open_member (and describe), and hand an instance to
// DataSetStore::add_library. open_member runs on every open, and a custom
// interval's default format opens its data set on every call that parses
// the interval, so a member the source has handed out before must be
// answered again without allocating (keep the parsed file, check cheaply
// whether it is still current). Member names reach a source already checked
// (letters, digits, underscore, not starting with a digit, 1 to 32 long).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/datasets/data_set_file.h"

namespace refhost {

class LibrarySource {
 public:
  virtual ~LibrarySource() = default;

  // The member's parsed data set into *out. On failure *out stays empty and,
  // when tried is not null, *tried says for a message to the user where the
  // member was looked for when it was not found ("tried /d/x.csv and
  // /d/X.csv"), else what could not be read (a path).
  virtual FileProblem open_member(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                                  std::string* tried) = 0;

  // What the library is, for messages ("folder /data/cal", "tables in memory").
  virtual std::string describe() const = 0;

  // The source as a memory library, or null when it is another kind.
  virtual class MemoryLibrary* as_memory() { return nullptr; }

  // The request the next opens belong to, 0 for none (DataSetStore::
  // begin_request): a source that checks whether its members changed checks
  // each once per request.
  virtual void set_request(uint64_t request) { (void)request; }
};

// Compares names without regard to the case of ASCII letters; accepts
// string_views so that a look-up builds no string.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class FolderLibrary final : public LibrarySource {
 public:
  FolderLibrary(std::string folder, DataSetFileCache* cache);
  FileProblem open_member(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                          std::string* tried) override;
  std::string describe() const override;
  const std::string& folder() const { return folder_; }

 private:
  FileProblem try_path(std::shared_ptr<const DataSetFile>* out);
  bool find_any_case(std::string_view member);

  std::string folder_;
  DataSetFileCache* cache_;
  std::string path_;                                    // reused for each open
  std::map<std::string, std::string, NameLess> found_;  // member -> the path that held it
};

class MemoryLibrary final : public LibrarySource {
 public:
  void add(std::string_view member, std::shared_ptr<const DataSetFile> file);
  // Forgets the member (data sets open on it keep reading it).
  void remove(std::string_view member);
  FileProblem open_member(std::string_view member, std::shared_ptr<const DataSetFile>* out,
                          std::string* tried) override;
  std::string describe() const override;
  MemoryLibrary* as_memory() override { return this; }

 private:
  std::map<std::string, std::shared_ptr<const DataSetFile>, NameLess> members_;
};

}  // namespace refhost
