// Library sources of the data set store: folders of CSV files and tables in
// memory (data_set_library.h).
#include "host/datasets/data_set_library.h"

#include <dirent.h>

#include <utility>

#include "host/values/text_compare.h"

namespace refhost {

// Turns a member name into a parsed data set, from files on disk or from a map of tables. A folder
// open tries the remembered path, then the lower-case name, the name as given and last a directory
// scan, and each attempt loads whatever stands in path_ through the file cache. A hit is
// remembered for later opens. Both maps order their keys with the comparison here, which treats
// myds and MYDS as one key.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = ascii_upper(a[i]), y = ascii_upper(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

FolderLibrary::FolderLibrary(std::string folder, DataSetFileCache* cache)
    : folder_(std::move(folder)), cache_(cache) {}

std::string FolderLibrary::describe() const { return "folder " + folder_; }

FileProblem FolderLibrary::try_path(std::shared_ptr<const DataSetFile>* out) {
  return cache_->load(path_, out);
}

// The one file of the folder named <member>.csv in another mix of case into
// path_; false when there is none or more than one.
bool FolderLibrary::find_any_case(std::string_view member) {
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return false;
  std::string wanted(member);
  wanted.append(".csv");
  std::string match;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (same_ignoring_case(entry->d_name, wanted)) {
      match = entry->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
  // With both Myds.csv and mYDS.csv in the folder neither is taken, since readdir promises no
  // order to choose by.
  if (matches != 1) return false;
  path_.assign(folder_).append("/").append(match);
  return true;
}

FileProblem FolderLibrary::open_member(std::string_view member,
                                       std::shared_ptr<const DataSetFile>* out,
                                       std::string* tried) {
  out->reset();
  // Where the member was found before: one stat while the file stays.
  if (auto known = found_.find(member); known != found_.end()) {
    path_.assign(known->second);
    const FileProblem problem = try_path(out);
    // Only not_found starts a new search. A file that is there but cannot be read is reported, not
    // passed over for another spelling.
    if (problem != FileProblem::not_found) {
      if (problem != FileProblem::none && tried != nullptr) *tried = path_;
      return problem;
    }
    // Must go before the search, because emplace below leaves an existing key alone and would keep
    // the dead path.
    found_.erase(known);
  }

  path_.assign(folder_).append("/");
  for (char c : member) path_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  path_.append(".csv");
  // Later attempts overwrite path_, so the first path is kept for the comparison and the message.
  const std::string lower_path = path_;
  FileProblem problem = try_path(out);
  if (problem == FileProblem::not_found) {
    path_.assign(folder_).append("/").append(member).append(".csv");
    // For the member myds both spellings give one path, and the second load is skipped.
    if (path_ != lower_path) problem = try_path(out);
  }
  if (problem == FileProblem::not_found && find_any_case(member)) problem = try_path(out);
  if (problem == FileProblem::none) {
    found_.emplace(std::string(member), path_);
  } else if (tried != nullptr) {
    const std::string as_written = folder_ + "/" + std::string(member) + ".csv";
    if (problem != FileProblem::not_found) {
      *tried = path_;
    } else {
      *tried = "tried " + lower_path;
      if (as_written != lower_path) *tried += " and " + as_written;
    }
  }
  return problem;
}

void MemoryLibrary::add(std::string_view member, std::shared_ptr<const DataSetFile> file) {
  auto it = members_.find(member);
  if (it != members_.end()) {
    // The key keeps the spelling of the first add; only the table changes.
    it->second = std::move(file);
  } else {
    members_.emplace(std::string(member), std::move(file));
  }
}

void MemoryLibrary::remove(std::string_view member) {
  if (auto it = members_.find(member); it != members_.end()) members_.erase(it);
}

FileProblem MemoryLibrary::open_member(std::string_view member,
                                       std::shared_ptr<const DataSetFile>* out,
                                       std::string* tried) {
  auto it = members_.find(member);
  if (it == members_.end() || it->second == nullptr) {
    out->reset();
    if (tried != nullptr) *tried = "no table of that name among the tables in memory";
    return FileProblem::not_found;
  }
  *out = it->second;
  return FileProblem::none;
}

std::string MemoryLibrary::describe() const { return "tables in memory"; }

}  // namespace refhost
