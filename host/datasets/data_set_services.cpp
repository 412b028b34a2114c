// The data set services of the reference host over CSV files: libraries and
// members, the open data sets and their row buffers, and the operations of
// vectors 0xCB and 0x27 (see data_set_services.h for what each answers).
//
// Handles given to the module (open data sets, row buffers) are checked
// against the live ones on every call, so a stale or foreign pointer gets a
// status instead of being followed.
#include "host/datasets/data_set_services.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/datasets/csv_values.h"
#include "host/datasets/data_set_file.h"
#include "host/services/fault_switch.h"
#include "host/services/host_status.h"
#include "host/services/session.h"
#include "host/services/session_impl.h"
#include "host/values/text_compare.h"
#include "store/ivlcache_host.h"

namespace refhost {

namespace {

// Serves the module's data set calls: it opens a member, hands out row buffers, binds variables to
// addresses, and moves rows into them. An open finds the library's source, takes a pooled record
// and shares the parsed file; reading a row only sets the record's current row, and a separate
// copy then writes the bound values. So the order is open, new buffer, bind, then read and copy
// for each row. The store also numbers requests and keeps the version of the last open and the
// fingerprints read, which a second table offers to the store behind ivlcache.
struct OpenDataSet;

// target belongs to the caller and is only stored here. It is written by each copy_row_values, so
// it must stay valid until the buffer is freed or its data set closed.
struct Binding {
  size_t variable;  // 0-based
  double* target;
};

// The address of this record is itself the handle the module holds, which is why find compares it
// after a cast.
struct RowBuffer {
  OpenDataSet* set = nullptr;  // null while the buffer waits in the pool
  std::vector<Binding> bindings;
};

// Holds its own share of the parsed file, so replacing a table or reading a newer version of the
// file does not disturb a data set already open.
struct OpenDataSet {
  ivl::data_set handle;  // what the module holds: its first word is the table
  std::shared_ptr<const DataSetFile> file;
  // 1-based, and may point past the last row; the next read then answers the end.
  int64_t next_row = 1;     // the row the next read returns
  int64_t current_row = 0;  // the row just read successfully, 0 when none
  std::vector<RowBuffer*> buffers;
  bool live = false;  // false while the record waits in the pool
};

// The message for a file that kept changing while it was read.
std::string changing_text(const std::string& path) {
  return path + " changed while it was read, " +
         std::to_string(DataSetFileCache::READ_ATTEMPTS) +
         " times in a row (a writer kept rewriting or replacing it: write a new file and rename it "
         "over the old one, at most a few times a second)";
}

// These limits also size the fixed buffers of the last open and of the narrowed names, so lengths
// are checked or cut before anything is copied there.
constexpr size_t MAX_LIBRARY = 8;
constexpr size_t MAX_MEMBER = 32;

// A fixed field without its right padding (blanks, and NULs of a field that
// was never filled).
std::string_view unpadded(const char* field, size_t size) {
  while (size > 0 && (field[size - 1] == ' ' || field[size - 1] == '\0')) --size;
  // A field of nothing but padding gives an empty view, which the open takes as WORK for a library
  // and refuses for a member. Blanks inside the name stay.
  return std::string_view(field, size);
}

// Declared ahead because the table needs its address; every open data set points at this one
// table.
int32_t read_next_row(ivl::row_context* context);
const ivl::data_set_table DATA_SET_TABLE = {&read_next_row};

}  // namespace

// Open data sets and row buffers are records kept in pools: closing one puts
// it back for the next open, so a session that opens the same data sets over
// and over (the module does, once per call for a custom interval's default
// format) allocates nothing after its first calls. Only a handle that is a
// live record of the pool is followed.
struct DataSetStore::Impl {
  // The folder libraries made here keep a pointer to this cache. It is declared before them and so
  // outlives them.
  DataSetFileCache cache;
  std::map<std::string, std::unique_ptr<LibrarySource>> libraries;  // upper-case name -> source
  FolderLibrary work{".", &cache};                                  // WORK until it is assigned
  std::function<void(const std::string&)> sink;
  // The records are held by pointer, so a growing vector moves only the pointers and the handles
  // already given out stay valid.
  std::vector<std::unique_ptr<OpenDataSet>> sets;   // live and pooled
  std::vector<std::unique_ptr<RowBuffer>> buffers;  // live and pooled
  uint64_t open_count = 0;

  // Requests may nest; only the outermost begin and end change the number.
  int request_depth = 0;
  uint64_t request = 0;       // the current request, 0 outside one
  // Only counts up, so a later request never takes the number of an earlier one and a file
  // remembered from an old request cannot match.
  uint64_t last_request = 0;  // the latest request's number
  // The last open: upper-case library and member, and the version it got.
  char last_library[MAX_LIBRARY] = {};
  char last_member[MAX_MEMBER] = {};
  size_t last_library_length = 0, last_member_length = 0;
  uint64_t last_version = 0;
  // The file the last open answered and the request it was in: within a
  // request another open of the same data set answers it without asking the
  // source again.
  std::shared_ptr<const DataSetFile> last_file;
  uint64_t last_request_opened = 0;

  // library_key must already be in upper case, as it is compared byte by byte; the member may come
  // in any case.
  bool same_as_last(std::string_view library_key, std::string_view member) const {
    if (library_key.size() != last_library_length || member.size() != last_member_length)
      return false;
    if (std::memcmp(library_key.data(), last_library, last_library_length) != 0) return false;
    for (size_t i = 0; i < member.size(); ++i)
      if (ascii_upper(member[i]) != last_member[i]) return false;
    return true;
  }
  // Needed whenever a library or table changes, else an open in the same request would still
  // answer with the file from before the change.
  void forget_last_file() {
    last_file.reset();
    last_request_opened = 0;
  }

  // The fingerprints of the data sets the current request read, each once
  // (a few calendars: a short list, kept between requests so that it
  // allocates only while it grows), and their order-free combination.
  std::vector<uint64_t> request_reads;
  uint64_t request_versions = 0;
  // Outside a request nothing is noted. The same fingerprint counts once, however often its data
  // set is opened.
  void note_read(const DataSetFile& file) {
    if (request == 0) return;
    // Without a fingerprint the inverted version stands in: version 5 becomes 0xFFFFFFFFFFFFFFFA,
    // far from the small numbers versions would otherwise give.
    const uint64_t f = file.fingerprint != 0 ? file.fingerprint : ~file.version;
    for (const uint64_t seen : request_reads)
      if (seen == f) return;
    request_reads.push_back(f);
    uint64_t h = f * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    // Each fingerprint is mixed on its own and added with wrap-around, so reading A then B gives
    // the same number as B then A.
    request_versions += h * 0xbf58476d1ce4e5b9ull;
  }

  void set_request(uint64_t r) {
    // The list is emptied when a request starts, not when it ends; clear keeps the capacity, so
    // the next request can note its reads without allocating.
    if (r != 0) {
      request_reads.clear();
      request_versions = 0;
    }
    request = r;
    cache.set_request(r);
    work.set_request(r);
    // Reaches only the sources present now; add_library gives the number to one that is added
    // later in the request.
    for (auto& [name, source] : libraries) source->set_request(r);
  }
  // Stores the names in upper case, the form same_as_last and opened_version compare against, and
  // cuts them to the size of the buffers.
  void remember_open(std::string_view library, std::string_view member, uint64_t version) {
    if (version == 0) forget_last_file();
    last_library_length = library.size() < MAX_LIBRARY ? library.size() : MAX_LIBRARY;
    last_member_length = member.size() < MAX_MEMBER ? member.size() : MAX_MEMBER;
    for (size_t i = 0; i < last_library_length; ++i) last_library[i] = ascii_upper(library[i]);
    for (size_t i = 0; i < last_member_length; ++i) last_member[i] = ascii_upper(member[i]);
    last_version = version;
  }

  // The record found last, tried first (a reading loop asks for the same
  // data set and row buffer row after row); still only a live record.
  OpenDataSet* last_set = nullptr;
  RowBuffer* last_buffer = nullptr;
  // Compares addresses only and never reads through the pointer it was given. A closed record is
  // no longer live, so its handle is refused until the pool gives the record out again.
  OpenDataSet* find(const ivl::data_set* set) {
    if (set == nullptr) return nullptr;
    if (last_set != nullptr && last_set->live && &last_set->handle == set) return last_set;
    for (const auto& s : sets)
      if (s->live && &s->handle == set) return last_set = s.get();
    return nullptr;
  }
  RowBuffer* find(const ivl::row_buffer* buffer) {
    if (buffer == nullptr) return nullptr;
    if (last_buffer != nullptr && last_buffer->set != nullptr &&
        reinterpret_cast<const ivl::row_buffer*>(last_buffer) == buffer)
      return last_buffer;
    for (const auto& b : buffers)
      if (b->set != nullptr && reinterpret_cast<const ivl::row_buffer*>(b.get()) == buffer)
        return last_buffer = b.get();
    return nullptr;
  }
  // The record comes back not yet live. The caller sets live once the open has succeeded, so a
  // failed open leaves it free for the next one.
  OpenDataSet* take_set() {
    for (const auto& s : sets)
      if (!s->live) return s.get();
    sets.push_back(std::make_unique<OpenDataSet>());
    return sets.back().get();
  }
  // The buffer counts as free until its set is filled in, so the caller must do that before taking
  // another.
  RowBuffer* take_buffer() {
    for (const auto& b : buffers)
      if (b->set == nullptr) return b.get();
    buffers.push_back(std::make_unique<RowBuffer>());
    return buffers.back().get();
  }
  uint64_t live_sets() const {
    uint64_t n = 0;
    for (const auto& s : sets) n += s->live;
    return n;
  }
  // Expects a buffer in use, as it reads buffer->set at once. Clearing the bindings keeps their
  // storage for the next user, and the null set puts the record back in the pool.
  void free_buffer(RowBuffer* buffer) {
    std::vector<RowBuffer*>& list = buffer->set->buffers;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == buffer) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    buffer->bindings.clear();
    buffer->set = nullptr;
  }
  // The map is asked first, so an assigned WORK hides the current folder. The name must be in
  // upper case, like the keys.
  LibrarySource* source(const std::string& upper_name) {
    auto lib = libraries.find(upper_name);
    if (lib != libraries.end()) return lib->second.get();
    return upper_name == "WORK" ? &work : nullptr;
  }
  void tell(std::string_view library, std::string_view member, const std::string& text) {
    if (!sink) return;
    std::string line = "data set ";
    line.append(library).append(".").append(member).append(": ").append(text);
    sink(line);
  }
  // The notes of a parsed data set, the first time it is opened with a sink.
  void tell_notes(std::string_view library, std::string_view member, const DataSetFile& file) {
    // Without a sink the flag stays unset, so the notes are still told at a later open that has
    // one.
    if (!sink || file.notes_told || file.notes.empty()) return;
    file.notes_told = true;
    for (const std::string& note : file.notes) tell(library, member, file.origin + ": " + note);
  }
  // free_buffer takes each buffer off the list, which ends the loop. The buffers' handles
  // therefore die with the data set, and dropping the file lets its memory go once nobody else
  // shares it.
  void close(OpenDataSet* set) {
    while (!set->buffers.empty()) free_buffer(set->buffers.back());
    set->file.reset();
    set->live = false;
  }
};

DataSetStore::DataSetStore() : impl_(std::make_unique<Impl>()) {}
DataSetStore::~DataSetStore() = default;

bool DataSetStore::assign_library(const std::string& name, const std::string& folder) {
  // An empty folder would make paths such as /myds.csv, at the root of the file system.
  if (folder.empty()) return false;
  return add_library(name, std::make_unique<FolderLibrary>(folder, &impl_->cache));
}

bool DataSetStore::add_library(const std::string& name, std::unique_ptr<LibrarySource> source,
                               std::string* error) {
  auto fail = [&](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  if (!is_name(name))
    return fail(
        "'" + name +
        "' is not a library name (letters, digits and underscore, not starting with a digit)");
  if (name.size() > MAX_LIBRARY)
    return fail("the library name '" + name + "' is longer than " + std::to_string(MAX_LIBRARY) +
                " characters");
  if (source == nullptr) return fail("no source for library " + name);
  // set_request tells sources only when the number changes, so one added in the middle of a
  // request has to learn it here.
  source->set_request(impl_->request);
  impl_->forget_last_file();
  // Replaces a source already assigned to the name. Data sets opened from the old one keep their
  // files.
  impl_->libraries[ascii_upper_text(name)] = std::move(source);
  return true;
}

bool DataSetStore::add_table(const std::string& library, const std::string& member,
                             std::span<const TableColumn> columns, size_t rows,
                             std::string* error) {
  auto fail = [&](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  if (!is_name(library) || library.size() > MAX_LIBRARY)
    return fail("'" + library + "' is not a library name (at most " + std::to_string(MAX_LIBRARY) +
                " letters, digits or underscores, not starting with a digit)");
  if (!is_name(member) || member.size() > MAX_MEMBER)
    return fail("'" + member + "' is not a member name (at most " + std::to_string(MAX_MEMBER) +
                " letters, digits or underscores, not starting with a digit)");
  const std::string key = ascii_upper_text(library);
  auto lib = impl_->libraries.find(key);
  MemoryLibrary* memory = nullptr;
  if (lib != impl_->libraries.end()) {
    // A table can join only a library of tables; one assigned to a folder or another kind of
    // source is refused, not replaced.
    memory = lib->second->as_memory();
    if (memory == nullptr)
      return fail("library " + key + " is assigned to " + lib->second->describe() +
                  ", not to tables in memory");
  }
  auto file = std::make_shared<DataSetFile>();
  // Built before any library is created, so a bad column leaves the store as it was.
  if (!make_data_set(columns, rows, file.get(), error)) return false;
  file->origin = "table " + key + "." + ascii_upper_text(member) + " in memory";
  file->version = next_data_set_version();
  // Comes after the origin is set, because the fingerprint covers it.
  file->fingerprint = data_set_fingerprint(*file);
  // The first table of an unassigned name creates its library. For WORK this means that the
  // current folder is no longer searched.
  if (memory == nullptr) {
    auto made = std::make_unique<MemoryLibrary>();
    memory = made.get();
    impl_->libraries[key] = std::move(made);
  }
  memory->add(member, std::move(file));
  impl_->forget_last_file();
  return true;
}

LibrarySource* DataSetStore::library(const std::string& name) {
  return impl_->source(ascii_upper_text(name));
}

// An empty function turns messages off; tell and tell_notes then return at once.
void DataSetStore::set_diagnostic_sink(std::function<void(const std::string&)> sink) {
  impl_->sink = std::move(sink);
}

DataSetFileCache& DataSetStore::file_cache() { return impl_->cache; }

uint64_t DataSetStore::open_count() const { return impl_->open_count; }
uint64_t DataSetStore::open_now() const { return impl_->live_sets(); }
uint64_t DataSetStore::file_parses() const { return impl_->cache.parse_count(); }
void DataSetStore::set_max_file_bytes(uint64_t bytes) { impl_->cache.set_max_file_bytes(bytes); }
DataSetStore::Impl& DataSetStore::impl() { return *impl_; }

void DataSetStore::begin_request() {
  // The depth is raised before the number is given, so a nested begin keeps the outer request:
  // begin, begin, end leaves the number unchanged, and the second end sets it to 0.
  if (impl_->request_depth++ == 0) impl_->set_request(++impl_->last_request);
}

void DataSetStore::end_request() {
  // An end without a begin is ignored, so the depth never goes below zero.
  if (impl_->request_depth > 0 && --impl_->request_depth == 0) impl_->set_request(0);
}

uint64_t DataSetStore::request() const { return impl_->request; }

uint64_t DataSetStore::request_versions() const {
  return impl_->request != 0 ? impl_->request_versions : 0;
}

// Asks the source for the member's present version without opening a data set. The member counts
// as read by the request, and a bad name, a failed load or an exception all give 0.
uint64_t DataSetStore::member_version(std::string_view library, std::string_view member) {
  if (library.empty()) library = "WORK";
  if (!is_name(library) || library.size() > MAX_LIBRARY || !is_name(member) ||
      member.size() > MAX_MEMBER)
    return 0;
  try {
    LibrarySource* source = impl_->source(ascii_upper_text(library));
    if (source == nullptr) return 0;
    std::shared_ptr<const DataSetFile> file;
    if (source->open_member(member, &file, nullptr) != FileProblem::none || file == nullptr)
      return 0;
    impl_->note_read(*file);
    return file->version;
  } catch (...) {
    return 0;
  }
}

// Answers from the names kept by the last open and asks no source. Since every open first sets the
// version to 0, a failed open of B also makes this 0 for an A opened before it.
uint64_t DataSetStore::opened_version(std::string_view library, std::string_view member) const {
  if (library.empty()) library = "WORK";
  const Impl& m = *impl_;
  if (library.size() != m.last_library_length || member.size() != m.last_member_length) return 0;
  for (size_t i = 0; i < library.size(); ++i)
    if (ascii_upper(library[i]) != m.last_library[i]) return 0;
  for (size_t i = 0; i < member.size(); ++i)
    if (ascii_upper(member[i]) != m.last_member[i]) return 0;
  return m.last_version;
}

// why must not be null: it is written on every failure. Unlike an open, this takes no record and
// leaves the last version alone, but the data set still counts among the request's reads.
bool DataSetStore::find_member(std::string_view library, std::string_view member,
                               std::shared_ptr<const DataSetFile>* out, std::string* why) {
  if (library.empty()) library = "WORK";
  if (!is_name(library) || library.size() > MAX_LIBRARY || !is_name(member) ||
      member.size() > MAX_MEMBER) {
    *why = "not a data set name";
    return false;
  }
  LibrarySource* source = impl_->source(ascii_upper_text(library));
  if (source == nullptr) {
    *why = "the library " + std::string(library) + " is not assigned";
    return false;
  }
  std::string tried;
  switch (source->open_member(member, out, &tried)) {
    case FileProblem::none:
      if (*out != nullptr) impl_->note_read(**out);
      return true;
    case FileProblem::not_found: *why = "not found (" + tried + ")"; return false;
    case FileProblem::permission_denied: *why = "permission denied: " + tried; return false;
    case FileProblem::changing: *why = changing_text(tried); return false;
    default: *why = tried + " cannot be read as a data set"; return false;
  }
}

namespace {

// The current session's inside, read once per operation (null when there is
// none).
inline Session::Impl* session_inside() { return g_current_impl; }

// Runs an operation body; no exception leaves the host for the module.
template <typename Body>
int32_t guarded(Body body) {
  // An exception passing into the module would not be handled there, so running out of memory gets
  // its own status and everything else becomes HOST_BAD_ARGUMENT.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ivl::HOST_NO_MEMORY;
  } catch (...) {
    return HOST_BAD_ARGUMENT;
  }
}

// The start of every operation: the fault switch, then the session's store.
#define DATA_SET_OPERATION(name)                              \
  Session::Impl* const inside = session_inside();             \
  if (inside == nullptr) return HOST_BAD_ARGUMENT;            \
  if (auto fault = inside->faults.trip(name)) return *fault;  \
  DataSetStore::Impl* const st = &inside->data_sets.impl()

// The names are checked first, then the last file or the library's source answers. The record goes
// live only after the file is in hand, and out_set stays null on every failure past the argument
// check.
int32_t open_data_set(const ivl::open_request* request, ivl::data_set** out_set) {
  DATA_SET_OPERATION("host_open_data_set");
  if (request == nullptr || out_set == nullptr) return HOST_BAD_ARGUMENT;
  *out_set = nullptr;
  st->last_version = 0;  // until this open succeeds, no version of the last open
  return guarded([&]() -> int32_t {
    std::string_view library = unpadded(request->library, sizeof request->library);
    if (library.empty()) library = "WORK";
    if (!is_name(library)) return DATA_SET_BAD_REQUEST;
    // Checked as a signed number before the cast: -1 turned into size_t would be huge. The limit
    // also keeps the view within 32 characters.
    if (request->member_length < 1 || static_cast<size_t>(request->member_length) > MAX_MEMBER)
      return DATA_SET_BAD_REQUEST;
    const std::string_view member =
        unpadded(request->member, static_cast<size_t>(request->member_length));
    if (!is_name(member)) return DATA_SET_BAD_REQUEST;

    // The data set opened last in this request: the same file again, without
    // asking its library (nothing to tell, nothing to check).
    if (st->request != 0 && st->last_request_opened == st->request && st->last_file &&
        library.size() <= MAX_LIBRARY) {
      // On the stack, so that a repeated open builds no string; the size test above keeps the copy
      // within the 8 characters.
      char upper[MAX_LIBRARY];
      for (size_t i = 0; i < library.size(); ++i) upper[i] = ascii_upper(library[i]);
      if (st->same_as_last(std::string_view(upper, library.size()), member)) {
        OpenDataSet* set = st->take_set();
        set->file = st->last_file;
        set->handle.table = &DATA_SET_TABLE;
        set->next_row = 1;
        set->current_row = 0;
        set->buffers.clear();
        set->live = true;
        // Puts back the version cleared at the start. The read needs no new note, as the first
        // open in this request made it.
        st->last_version = set->file->version;
        ++st->open_count;
        *out_set = &set->handle;
        return 0;
      }
    }

    // Library names are at most 8 characters: the upper-case copy stays in its
    // own storage.
    const std::string library_key = ascii_upper_text(library);
    LibrarySource* source = st->source(library_key);
    if (source == nullptr) {
      st->tell(library_key, member, "library " + library_key + " is not assigned");
      return DATA_SET_LIBRARY_UNKNOWN;
    }

    OpenDataSet* set = st->take_set();
    std::string tried;
    // The source is asked for the places it tried only when there is a sink. Without one, tried
    // stays empty and tell drops the message.
    const FileProblem problem =
        source->open_member(member, &set->file, st->sink ? &tried : nullptr);
    if (problem != FileProblem::none) {
      // Leaves nothing in the pooled record, which is still not live and will serve the next open.
      set->file.reset();
      switch (problem) {
        case FileProblem::not_found:
          st->tell(library_key, member, "not found (" + tried + ")");
          return DATA_SET_NOT_FOUND;
        case FileProblem::permission_denied:
          st->tell(library_key, member, "permission denied: " + tried);
          return DATA_SET_ACCESS_DENIED;
        case FileProblem::no_memory: return ivl::HOST_NO_MEMORY;
        case FileProblem::too_large:
          st->tell(library_key, member, "larger than the largest file read: " + tried);
          return DATA_SET_BAD_FILE;
        case FileProblem::bad_header:
          st->tell(library_key, member, "no valid header: " + tried);
          return DATA_SET_BAD_FILE;
        case FileProblem::changing:
          st->tell(library_key, member, changing_text(tried));
          return DATA_SET_CHANGING;
        default:
          st->tell(library_key, member, "cannot be read: " + tried);
          return DATA_SET_BAD_FILE;
      }
    }
    st->tell_notes(library_key, member, *set->file);
    st->note_read(*set->file);
    const uint64_t version = set->file->version;
    st->remember_open(library_key, member, version);
    // Keeps a share of the file, so a second open in this request gets the same version even if
    // the file on disk changes between the two.
    st->last_file = set->file;
    // Outside a request this stores 0, and the shortcut above is not taken because it asks for a
    // request other than 0.
    st->last_request_opened = st->request;
    set->handle.table = &DATA_SET_TABLE;
    set->next_row = 1;
    set->current_row = 0;
    set->buffers.clear();
    set->live = true;
    ++st->open_count;
    *out_set = &set->handle;
    return 0;
  });
}

int32_t close_data_set(ivl::data_set* set, int32_t zero) {
  DATA_SET_OPERATION("host_close_data_set");
  OpenDataSet* open = st->find(set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  // Also frees the row buffers still attached, so they need not be freed first; freeing one
  // afterwards answers DATA_SET_NOT_OPEN.
  st->close(open);
  return 0;
}

int32_t new_row_buffer(ivl::data_set* set, int32_t kind, ivl::row_buffer** out_buffer) {
  DATA_SET_OPERATION("host_new_row_buffer");
  if (out_buffer == nullptr) return HOST_BAD_ARGUMENT;
  *out_buffer = nullptr;
  OpenDataSet* open = st->find(set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  if (kind != 3) return HOST_BAD_ARGUMENT;
  return guarded([&]() -> int32_t {
    RowBuffer* buffer = st->take_buffer();
    // Room is made before the buffer is marked as taken. If this throws, the buffer is still free
    // in the pool, and the push_back below cannot fail.
    open->buffers.reserve(open->buffers.size() + 1);
    buffer->set = open;
    buffer->bindings.clear();
    open->buffers.push_back(buffer);
    *out_buffer = reinterpret_cast<ivl::row_buffer*>(buffer);
    return 0;
  });
}

int32_t free_row_buffer(ivl::row_buffer* buffer) {
  DATA_SET_OPERATION("host_free_row_buffer");
  RowBuffer* live = st->find(buffer);
  if (live == nullptr) return DATA_SET_NOT_OPEN;
  st->free_buffer(live);
  return 0;
}

// Numbers variables from 1 and ignores case and right padding: with the header A,B the name "b  "
// gives 2. An unknown name leaves 0 in out_variable.
int32_t find_variable(ivl::data_set* set, const char* name, int32_t length, int32_t* out_variable) {
  DATA_SET_OPERATION("host_find_variable");
  OpenDataSet* open = st->find(set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  if (out_variable == nullptr || length < 0 || (name == nullptr && length > 0))
    return HOST_BAD_ARGUMENT;
  *out_variable = 0;
  return guarded([&]() -> int32_t {
    const std::string_view wanted = unpadded(name, static_cast<size_t>(length));
    const std::vector<DataSetVariable>& vars = open->file->variables;
    for (size_t i = 0; i < vars.size(); ++i)
      if (same_ignoring_case(vars[i].name, wanted)) {
        *out_variable = static_cast<int32_t>(i + 1);
        return 0;
      }
    return DATA_SET_VARIABLE_UNKNOWN;
  });
}

int32_t bind_variable(ivl::row_buffer* buffer, int32_t variable, int32_t zero, double* target,
                      int32_t size, int32_t size2, int32_t zero2, int32_t zero3) {
  DATA_SET_OPERATION("host_bind_variable");
  RowBuffer* live = st->find(buffer);
  if (live == nullptr) return DATA_SET_NOT_OPEN;
  // Both sizes must be 8 because the copy writes a whole double to target.
  if (target == nullptr || size != 8 || size2 != 8) return HOST_BAD_ARGUMENT;
  // The number runs from 1 to the count of variables. This is the only range check;
  // copy_row_values indexes the row without another.
  if (variable < 1 || static_cast<size_t>(variable) > live->set->file->variables.size())
    return HOST_BAD_ARGUMENT;
  return guarded([&]() -> int32_t {
    // Nothing looks for an earlier binding, so a variable bound twice is written to both
    // addresses.
    live->bindings.push_back({static_cast<size_t>(variable - 1), target});
    return 0;
  });
}

// Has nothing to finish; it only tells whether the handle is still open.
int32_t finish_lookup(ivl::data_set* set) {
  DATA_SET_OPERATION("host_finish_lookup");
  return st->find(set) ? 0 : DATA_SET_NOT_OPEN;
}

int32_t finish_binding(ivl::row_buffer* buffer) {
  DATA_SET_OPERATION("host_finish_binding");
  return st->find(buffer) ? 0 : DATA_SET_NOT_OPEN;
}

int32_t copy_row_values(ivl::row_buffer* buffer, ivl::row_context* context) {
  DATA_SET_OPERATION("host_copy_row_values");
  RowBuffer* live = st->find(buffer);
  if (live == nullptr) return DATA_SET_NOT_OPEN;
  // The context must belong to the data set the buffer was made for, else values of another data
  // set's row would be copied.
  if (context == nullptr || context->set != &live->set->handle) return HOST_BAD_ARGUMENT;
  const OpenDataSet* open = live->set;
  // No row is current before the first read, after a seek, at the end, or after a row that could
  // not be read.
  if (open->current_row == 0) return DATA_SET_BAD_REQUEST;
  const double* values = nullptr;
  if (open->file->row(open->current_row, &values) != RowProblem::none) return DATA_SET_READ_FAILED;
  // The index is in range because bind_variable checked it against this file, and an open data set
  // keeps its file until it is closed.
  for (const Binding& b : live->bindings) *b.target = values[b.variable];
  return 0;
}

// Only moves the position. With 10 rows, a seek to row 4 makes the next read return row 4 and the
// one after it row 5.
int32_t seek_row(ivl::row_context* context) {
  DATA_SET_OPERATION("host_seek_row");
  if (context == nullptr) return HOST_BAD_ARGUMENT;
  OpenDataSet* open = st->find(context->set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  const int64_t rows = open->file->row_count();
  switch (context->mode) {
    case ivl::SEEK_TO_ROW:
      // Only the lower end is checked. A row past the last is accepted, and the next read reports
      // the end.
      if (context->row_number < 1) return DATA_SET_BAD_REQUEST;
      open->next_row = context->row_number;
      break;
    case ivl::SEEK_LAST_ROW:
    // An empty data set goes to row 1, which lies past its 0 rows, so the next read answers the
    // end.
    case ivl::SEEK_AGAIN_LAST: open->next_row = rows > 0 ? rows : 1; break;
    default: return DATA_SET_BAD_REQUEST;
  }
  // The row read before the seek can no longer be copied; a read must come first.
  open->current_row = 0;
  return 0;
}

int32_t get_row_count(ivl::data_set* set, int32_t kind, int64_t* out_count) {
  DATA_SET_OPERATION("host_get_row_count");
  OpenDataSet* open = st->find(set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  // Both kinds give the same count, which includes the rows that cannot be read.
  if (out_count == nullptr || (kind != 3 && kind != 2)) return HOST_BAD_ARGUMENT;
  *out_count = open->file->row_count();
  return 0;
}

// Translates the answer of a read: the 1 that read_next_row gives at the end becomes
// READ_NO_MORE_ROWS, while 0 and negative answers pass unchanged.
int32_t read_status(ivl::row_context* context, int32_t answer, int32_t one) {
  if (auto fault = faults().trip("host_read_status")) return *fault;
  if (answer == 0) return 0;
  return answer > 0 ? ivl::READ_NO_MORE_ROWS : answer;
}

int32_t get_variable_info(ivl::data_set* set, int32_t variable, ivl::variable_info* out_info) {
  DATA_SET_OPERATION("host_get_variable_info");
  OpenDataSet* open = st->find(set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  const std::vector<DataSetVariable>& vars = open->file->variables;
  if (out_info == nullptr || variable < 1 || static_cast<size_t>(variable) > vars.size())
    return HOST_BAD_ARGUMENT;
  const DataSetVariable& v = vars[static_cast<size_t>(variable - 1)];
  // Points into the parsed file, not at a copy, so it is to be used only while the data set is
  // open. A variable without a format gives an empty text of length 0.
  out_info->format_name = v.format.c_str();
  out_info->format_name_length = static_cast<int32_t>(v.format.size());
  out_info->format_width = v.width;
  out_info->format_decimals = v.decimals;
  out_info->length = 8;
  return 0;
}

// Advances by one row but copies no values. Answers 0 for a row, 1 at the end, and a status for a
// row that cannot be read or a handle that is not open.
int32_t read_next_row(ivl::row_context* context) {
  DATA_SET_OPERATION("host_read_next_row");
  if (context == nullptr) return HOST_BAD_ARGUMENT;
  if (context->set == nullptr) return 1;
  OpenDataSet* open = st->find(context->set);
  if (open == nullptr) return DATA_SET_NOT_OPEN;
  // Cleared before anything can fail, so that a failed read or the end does not leave the earlier
  // row to be copied as if it were new.
  open->current_row = 0;
  if (open->next_row > open->file->row_count()) return 1;
  // Moves on before the row is looked at, so a bad row does not stop the reading. With three rows
  // and the second bad, four reads give 0, DATA_SET_READ_FAILED, 0 and 1.
  const int64_t r = open->next_row++;
  context->row_number = r;
  const double* values = nullptr;
  if (open->file->row(r, &values) != RowProblem::none) return DATA_SET_READ_FAILED;
  open->current_row = r;
  return 0;
}

#undef DATA_SET_OPERATION

// Vector and entry of each operation, from the service table.
#define IVL_SLOT(name, v, f) [[maybe_unused]] constexpr unsigned name##_slot[2] = {v, f};
// Makes one pair for each operation, such as host_open_data_set_slot, which
// install_data_set_services uses to find the place in the vectors.
IVL_HOST_OPERATIONS(IVL_SLOT)
#undef IVL_SLOT

template <typename Fn>
void put(ivl::host_entry** vectors, const unsigned (&slot)[2], Fn fn) {
  // The entry loses its function type here, so a caller must cast it back to the exact type before
  // calling it.
  vectors[slot[0]][slot[1]] = reinterpret_cast<ivl::host_entry>(fn);
}

}  // namespace

namespace {

// UTF-16 name -> its Latin-1 text in out (room for size); false when it does
// not fit or has a unit above 0xFF.
bool narrow_name(const uint16_t* text, int32_t units, char* out, size_t size, size_t* length) {
  if (units < 0 || static_cast<size_t>(units) > size || (text == nullptr && units > 0))
    return false;
  for (int32_t i = 0; i < units; ++i) {
    // Refused rather than cut: the unit 0x0141 would otherwise become 0x41, the letter A, and name
    // another data set.
    if (text[i] > 0xFF) return false;
    out[i] = static_cast<char>(text[i]);
  }
  *length = static_cast<size_t>(units);
  return true;
}

// Without a current session this is 0, the same answer as outside any request.
uint64_t store_request() {
  Session* session = Session::current();
  return session != nullptr ? session->data_sets().request() : 0;
}

// One body for two table entries: false asks the source for the member's version now, true gives
// the version the last open got. Names that do not fit the buffers give 0.
template <bool Opened>
uint64_t store_version(const uint16_t* library, int32_t library_units, const uint16_t* member,
                       int32_t member_units) {
  Session* session = Session::current();
  char lib[MAX_LIBRARY], mem[MAX_MEMBER];
  size_t lib_length = 0, mem_length = 0;
  if (session == nullptr || !narrow_name(library, library_units, lib, sizeof lib, &lib_length) ||
      !narrow_name(member, member_units, mem, sizeof mem, &mem_length))
    return 0;
  const std::string_view l(lib, lib_length), m(mem, mem_length);
  DataSetStore& store = session->data_sets();
  return Opened ? store.opened_version(l, m) : store.member_version(l, m);
}

const ivlcache::host_table STORE_TABLE = {&store_request, &store_version<false>,
                                          &store_version<true>};

}  // namespace

// The table is a constant of the process, so the pointer stays valid; the receiver must cast it
// back to ivlcache::host_table.
const void* data_set_versions_for_store() { return &STORE_TABLE; }

// The vectors and the entries named by the slots must already exist, since they are written
// without a check. Each static_cast makes the compiler hold the function to its declared type
// before put drops that type.
void install_data_set_services(ivl::host_entry** vectors) {
  put(vectors, host_open_data_set_slot, static_cast<ivl::host_open_data_set_fn>(&open_data_set));
  put(vectors, host_close_data_set_slot, static_cast<ivl::host_close_data_set_fn>(&close_data_set));
  put(vectors, host_new_row_buffer_slot, static_cast<ivl::host_new_row_buffer_fn>(&new_row_buffer));
  put(vectors, host_free_row_buffer_slot,
      static_cast<ivl::host_free_row_buffer_fn>(&free_row_buffer));
  put(vectors, host_find_variable_slot, static_cast<ivl::host_find_variable_fn>(&find_variable));
  put(vectors, host_bind_variable_slot, static_cast<ivl::host_bind_variable_fn>(&bind_variable));
  put(vectors, host_finish_lookup_slot, static_cast<ivl::host_finish_lookup_fn>(&finish_lookup));
  put(vectors, host_finish_binding_slot, static_cast<ivl::host_finish_binding_fn>(&finish_binding));
  put(vectors, host_copy_row_values_slot,
      static_cast<ivl::host_copy_row_values_fn>(&copy_row_values));
  put(vectors, host_seek_row_slot, static_cast<ivl::host_seek_row_fn>(&seek_row));
  put(vectors, host_get_row_count_slot, static_cast<ivl::host_get_row_count_fn>(&get_row_count));
  put(vectors, host_read_status_slot, static_cast<ivl::host_read_status_fn>(&read_status));
  put(vectors, host_get_variable_info_slot,
      static_cast<ivl::host_get_variable_info_fn>(&get_variable_info));
}

}  // namespace refhost
