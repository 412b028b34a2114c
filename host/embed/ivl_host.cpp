// The embedding interface (host/ivl_host.h): sessions, their settings and
// the column calls.
//
// A call sequence (one ivl_count or ivl_advance) points the session's
// argument block at the session's value slots once; each row then only
// writes the row's values into the slots, clears the flag bytes and calls
// the entry function, so no row allocates. A text that the descriptor's
// 16-bit length cannot hold never reaches the module: its row answers the
// missing value, STATUS_INVALID_ARGUMENT and the argument's number.
#include "host/ivl_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/datasets/csv_values.h"
#include "host/datasets/data_set_services.h"
#include "host/embed/embed_session.h"
#include "host/embed/row_judgments.h"
#include "host/datasets/library_paths.h"
#include "module/frame/missing_value.h"
#include "module/frame/module_entry.h"

namespace refhost {

int set_error(char* error, size_t error_size, std::string_view message) {
  if (error != nullptr && error_size > 0) {
    const size_t n = message.size() < error_size - 1 ? message.size() : error_size - 1;
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
  }
  return 1;
}

namespace {

constexpr const char* kNoSession = "no session: the session is null (open one with ivl_open)";

// The folder holding the library this code is part of, when the module is
// there too (the shared host library next to the module, as an installed
// package lays them out); else the build's default folder.
std::string default_module_dir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ivl_open), &info) != 0 && info.dli_fname != nullptr) {
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) {
      std::string dir(self, 0, slash);
      std::string module = dir;
      module.append("/libdorvalme.so");
      if (::access(module.c_str(), R_OK) == 0) return dir;
    }
  }
  return IVL_DEFAULT_MODULE_DIR;
}

// A column of a table in memory as the data set keeps it: a NaN that is not
// one of the host's missing values (a NaN of a numeric library, say) becomes
// the ordinary missing value; an infinity is refused (no date, no bound).
bool column_values(const double* given, size_t rows, std::vector<double>* out,
                   std::string* problem) {
  static const std::vector<uint64_t> missing = [] {
    std::vector<uint64_t> all;
    for (char c : std::string_view(".ABCDEFGHIJKLMNOPQRSTUVWXYZ_"))
      all.push_back(std::bit_cast<uint64_t>(missing_of(c)));
    return all;
  }();
  out->resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    double v = given[r];
    if (std::isinf(v)) {
      *problem = "row " + std::to_string(r + 1) +
                 " is infinite (give a number, a date or a missing value)";
      return false;
    }
    if (std::isnan(v)) {
      const uint64_t bits = std::bit_cast<uint64_t>(v);
      bool known = false;
      for (uint64_t m : missing) known = known || m == bits;
      if (!known) v = ivl::missing_value();
    }
    (*out)[r] = v;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Column calls.
// ---------------------------------------------------------------------------
enum class column_kind : uint8_t { text, number };

struct column {
  column_kind kind;
  const void* data;  // null: the argument is left out
  ptrdiff_t stride;
};

column text_column(ivl_texts c) { return {column_kind::text, c.data, c.stride}; }
column number_column(ivl_numbers c) { return {column_kind::number, c.data, c.stride}; }

// Answers every row with the missing value, code and flagged argument.
size_t fail_all(size_t rows, double* out, int32_t* codes, uint8_t* flags, int32_t code,
                uint8_t flagged) {
  for (size_t i = 0; i < rows; ++i) {
    if (out != nullptr) out[i] = ivl::missing_value();
    if (codes != nullptr) codes[i] = code;
    if (flags != nullptr) flags[i] = flagged;
  }
  return rows;
}

// Evaluates rows calls of entry with arguments 1..count taken from args[0..
// count - 1]. The session is held by the caller.
std::string_view text_of(const ivl_session& s, int a) {
  return std::string_view(s.texts[a].bytes, s.texts[a].length);
}

// The row the session's slots hold.
row_arguments row_of(const ivl_session& s, bool advance, int count) {
  row_arguments row;
  row.advance = advance;
  row.count = count;
  row.interval = text_of(s, 1);
  row.start = s.numbers[2];
  row.third = s.numbers[3];
  if (count >= 4) row.word = text_of(s, 4);
  if (count >= 5) row.base = text_of(s, 5);
  return row;
}

// Writes row's value of argument a into its slot; false when the block
// cannot carry it (a text too long for the descriptor, or without bytes).
inline bool fill_slot(ivl_session& s, const column& c, int a, ptrdiff_t row) {
  if (c.kind == column_kind::text) {
    const ivl_text& t = static_cast<const ivl_text*>(c.data)[row * c.stride];
    if (t.size > UINT16_MAX || (t.data == nullptr && t.size > 0)) return false;
    s.texts[a].length = static_cast<uint16_t>(t.size);
    s.texts[a].bytes = t.size > 0 ? t.data : "";  // never a null pointer
  } else {
    s.numbers[a] = static_cast<const double*>(c.data)[row * c.stride];
  }
  return true;
}

size_t evaluate(ivl_session& s, bool advance, ivl::entry_function entry, size_t rows,
                const column* args, int count, double* out, int32_t* codes, uint8_t* flags) {
  ivl::argument_block& block = s.block;
  block = ivl::argument_block{};
  block.arg[0].count = count;
  // A scalar argument (stride 0) is written into its slot once for all the
  // rows; only the columns that move are written per row.
  uint8_t scalar_refused = 0;  // the first scalar the block cannot carry
  int moving[ivl::ARGUMENT_SLOTS];
  int moving_count = 0;
  for (int a = 1; a <= count; ++a) {
    const column& c = args[a - 1];
    if (c.kind == column_kind::text) {
      s.texts[a] = ivl::text_descriptor{};
      block.arg[a].value = &s.texts[a];
    } else {
      block.arg[a].value = &s.numbers[a];
    }
    if (c.stride != 0) {
      moving[moving_count++] = a;
    } else if (!fill_slot(s, c, a, 0) && scalar_refused == 0) {
      scalar_refused = static_cast<uint8_t>(a);
    }
  }
  size_t failed = 0;
  for (size_t i = 0; i < rows; ++i) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(i);
    uint8_t refused = scalar_refused;  // an argument the block cannot carry
    for (int m = 0; m < moving_count; ++m) {
      const int a = moving[m];
      if (refused != 0 && a > refused) break;
      if (!fill_slot(s, args[a - 1], a, row)) {
        refused = static_cast<uint8_t>(a);
        break;
      }
    }
    double result = ivl::missing_value();
    int32_t code = ivl::STATUS_INVALID_ARGUMENT;
    uint8_t flagged = refused;
    if (refused == 0) {
      for (int a = 1; a <= count; ++a) std::memset(block.arg[a].slot, 0, sizeof block.arg[a].slot);
      code = entry(&block, &result);
      for (int a = 1; a <= count; ++a) {
        if (block.arg[a].slot[1] & ivl::ARGUMENT_INVALID) {
          flagged = static_cast<uint8_t>(a);
          break;
        }
      }
      if (code != ivl::STATUS_OK && flagged == 0 && !advance) {
        // The count flags nothing: the host finds the argument at fault.
        flagged = count_fault(s, row_of(s, false, count), code);
      } else if (flagged == 0 && count == 5 &&
                 !base_fits(s, text_of(s, 1), text_of(s, 5), nullptr)) {
        // A base that cannot measure positions in the interval: its answer,
        // or its failure, is the base's fault.
        result = ivl::missing_value();
        code = ivl::STATUS_INVALID_ARGUMENT;
        flagged = 5;
      }
    }
    if (out != nullptr) out[i] = result;
    if (codes != nullptr) codes[i] = code;
    if (flags != nullptr) flags[i] = flagged;
    failed += code != ivl::STATUS_OK;
  }
  return failed;
}

// The checks every column call makes before it evaluates: a session, a
// place for the results, every argument that must be there. Answers the
// number of the first argument that is absent although required (0 when all
// are there).
uint8_t first_absent(const column* args, int required) {
  for (int a = 1; a <= required; ++a)
    if (args[a - 1].data == nullptr) return static_cast<uint8_t>(a);
  return 0;
}

size_t call(ivl_session* session, bool advance, size_t rows, const column* args, int count,
            double* out, int32_t* codes, uint8_t* flags) {
  if (rows == 0) return 0;
  if (session == nullptr || out == nullptr) {
    return fail_all(rows, out, codes, flags, ivl::STATUS_INVALID_ARGUMENT, 0);
  }
  if (const uint8_t absent = first_absent(args, 3)) {
    return fail_all(rows, out, codes, flags, ivl::STATUS_INVALID_ARGUMENT, absent);
  }
  SessionCall hold(*session);
  if (hold.refused()) return fail_all(rows, out, codes, flags, ivl::STATUS_INVALID_ARGUMENT, 0);
  const ivl::function_vector* v = session->module->vector;
  // One request: each calendar is checked once for all the rows.
  DataSetStore& data_sets = session->host->data_sets();
  data_sets.begin_request();
  const size_t failed =
      evaluate(*session, advance, advance ? v->advance : v->count, rows, args, count, out, codes,
               flags);
  data_sets.end_request();
  return failed;
}

}  // namespace
}  // namespace refhost

using refhost::set_error;

// ---------------------------------------------------------------------------
// Sessions.
// ---------------------------------------------------------------------------
ivl_session* ivl_open(const char* module_dir, char* error, size_t error_size) {
  try {
    // A session that does not start goes back unused.
    struct unstarted {
      void operator()(ivl_session* s) const {
        s->host.reset();
        s->module = nullptr;
        refhost::keep_closed_session_object(s);
      }
    };
    std::unique_ptr<ivl_session, unstarted> session(refhost::take_session_object());
    // The host session becomes current on this thread while it starts; the
    // thread's current session is put back afterwards, since later calls may
    // come from any thread.
    refhost::CurrentSession keep(refhost::Session::current());
    session->host = std::make_unique<refhost::Session>();
    refhost::Session& host = *session->host;
    const std::string dir =
        module_dir != nullptr && *module_dir != '\0' ? module_dir : refhost::default_module_dir();
    host.set_module_dir(dir);
    host.set_keep_log(false);
    session->module = host.load_module();
    if (session->module == nullptr || session->module->vector == nullptr) {
      set_error(error, error_size,
                "cannot load the interval module from " + dir + ": " + host.last_error());
      return nullptr;
    }
    return session.release();
  } catch (const std::bad_alloc&) {
    set_error(error, error_size, "out of memory while opening a session");
  } catch (...) {
    set_error(error, error_size, "cannot open a session");
  }
  return nullptr;
}

void ivl_close(ivl_session* session) {
  if (session == nullptr) return;
  // From inside a call of the session (its log sink) it cannot end: the
  // call still uses it.
  if (session->holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  {
    // Waits for a call still running on another thread. A session closed
    // already is left as it is.
    std::lock_guard<std::mutex> hold(session->lock);
    if (session->host == nullptr) return;
    // A log sink that calls back while the host ends is refused, as in a call.
    session->holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    session->host.reset();
    session->holder.store(std::thread::id(), std::memory_order_relaxed);
    session->module = nullptr;
    session->sink = nullptr;
    session->sink_user = nullptr;
  }
  // The object stays allocated, so that a call through a pointer kept after
  // this one meets a closed session.
  refhost::keep_closed_session_object(session);
}

int ivl_set_option(ivl_session* session, const char* name, const char* value, char* error,
                   size_t error_size) {
  if (session == nullptr) return set_error(error, error_size, refhost::kNoSession);
  if (name == nullptr || *name == '\0') {
    return set_error(error, error_size, "the option name is empty: give a name such as INTERVALDS");
  }
  try {
    refhost::SessionCall hold(*session);
    if (hold.refused()) return set_error(error, error_size, hold.problem());
    session->base_memo.valid = false;  // a custom interval may change
    if (value == nullptr) {
      session->host->clear_option(name);
    } else {
      session->host->set_option(name, value);
    }
    return 0;
  } catch (...) {
    return set_error(error, error_size, "out of memory while setting an option");
  }
}

int ivl_add_library(ivl_session* session, const char* name, const char* path, char* error,
                    size_t error_size) {
  if (session == nullptr) return set_error(error, error_size, refhost::kNoSession);
  if (name == nullptr || *name == '\0') {
    return set_error(error, error_size,
                     "the library name is empty: give 1 to 8 letters, digits "
                     "or underscores, not starting with a digit");
  }
  if (path == nullptr || *path == '\0') {
    return set_error(error, error_size,
                     std::string("the path of library '") + name +
                         "' is empty: give a folder or a database file");
  }
  try {
    if (refhost::is_database_path(path)) {
      std::string message;
      refhost::SessionCall hold(*session);
      if (hold.refused()) return set_error(error, error_size, hold.problem());
      session->base_memo.valid = false;  // a custom interval may change
      if (!refhost::assign_library_path(session->host->data_sets(), name, path, &message))
        return set_error(error, error_size, message);
      return 0;
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
      return set_error(error, error_size,
                       std::string("library '") + name + "': there is nothing at " + path);
    }
    if (!S_ISDIR(info.st_mode) && !refhost::is_database_path(path)) {
      return set_error(error, error_size,
                       std::string("library '") + name + "': " + path +
                           " is not a folder (give a folder of CSV files, or a database file "
                           "ending in .db, .sqlite or .sqlite3)");
    }
    refhost::SessionCall hold(*session);
    if (hold.refused()) return set_error(error, error_size, hold.problem());
    session->base_memo.valid = false;  // a custom interval may change
    // A folder of CSV files, or a database file (.db, .sqlite, .sqlite3).
    std::string why;
    if (!refhost::assign_library_path(session->host->data_sets(), name, path, &why)) {
      return set_error(error, error_size, why);
    }
    return 0;
  } catch (...) {
    return set_error(error, error_size, "out of memory while adding a library");
  }
}

int ivl_add_table(ivl_session* session, const char* library, const char* member, size_t variables,
                  const char* const* names, const char* const* formats, size_t rows,
                  const double* const* columns, char* error, size_t error_size) {
  using refhost::column_values;
  if (session == nullptr) return set_error(error, error_size, refhost::kNoSession);
  if (library == nullptr || member == nullptr) {
    return set_error(error, error_size, "ivl_add_table: the library or member name is null");
  }
  if (variables == 0 || names == nullptr || (rows > 0 && columns == nullptr)) {
    return set_error(error, error_size,
                     std::string("table ") + library + "." + member +
                         ": no columns (give names and columns, at least a BEGIN column)");
  }
  try {
    std::vector<std::vector<double>> values(variables);
    std::vector<refhost::TableColumn> table(variables);
    for (size_t v = 0; v < variables; ++v) {
      if (names[v] == nullptr) {
        return set_error(error, error_size,
                         std::string("table ") + library + "." + member + ": column " +
                             std::to_string(v + 1) + " has no name");
      }
      const double* given = rows > 0 ? columns[v] : nullptr;
      if (rows > 0 && given == nullptr) {
        return set_error(error, error_size,
                         std::string("table ") + library + "." + member + ": the column " +
                             names[v] + " has no values");
      }
      std::string problem;
      if (!column_values(given, rows, &values[v], &problem)) {
        return set_error(error, error_size,
                         std::string("table ") + library + "." + member + ", column " + names[v] +
                             ": " + problem);
      }
      table[v].name = names[v];
      table[v].format = formats != nullptr && formats[v] != nullptr ? formats[v] : "";
      table[v].values = values[v].data();
    }
    refhost::SessionCall hold(*session);
    if (hold.refused()) return set_error(error, error_size, hold.problem());
    session->base_memo.valid = false;  // a custom interval may change
    std::string why;
    if (!session->host->data_sets().add_table(library, member, table, rows, &why)) {
      return set_error(error, error_size,
                       std::string("table ") + library + "." + member + ": " + why);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return set_error(error, error_size, "out of memory while adding a table");
  }
}

void ivl_set_log_sink(ivl_session* session, ivl_log_sink sink, void* user) {
  if (session == nullptr) return;
  refhost::SessionCall hold(*session);
  if (hold.refused()) return;  // the sink that runs stays as it is
  session->sink = sink;
  session->sink_user = user;
  if (sink == nullptr) {
    session->host->set_log_sink(nullptr);
    session->host->data_sets().set_diagnostic_sink(nullptr);
    return;
  }
  auto hand_over = [session](const std::string& line) {
    if (session->sink != nullptr) session->sink(session->sink_user, line.data(), line.size());
  };
  session->host->set_log_sink(hand_over);
  session->host->data_sets().set_diagnostic_sink(hand_over);
}

// ---------------------------------------------------------------------------
// Calls.
// ---------------------------------------------------------------------------
void ivl_begin_request(ivl_session* session) {
  if (session == nullptr) return;
  refhost::SessionCall hold(*session);
  if (hold.reentered()) return;
  session->host->data_sets().begin_request();
}

void ivl_end_request(ivl_session* session) {
  if (session == nullptr) return;
  refhost::SessionCall hold(*session);
  if (hold.reentered()) return;
  session->host->data_sets().end_request();
}

uint64_t ivl_request_versions(ivl_session* session) {
  if (session == nullptr) return 0;
  refhost::SessionCall hold(*session);
  if (hold.reentered()) return 0;
  return session->host->data_sets().request_versions();
}

size_t ivl_count(ivl_session* session, size_t rows, ivl_texts interval, ivl_numbers start,
                 ivl_numbers end, ivl_texts method, double* out, int32_t* codes, uint8_t* flags) {
  using namespace refhost;
  const column args[4] = {text_column(interval), number_column(start), number_column(end),
                          text_column(method)};
  return call(session, false, rows, args, method.data != nullptr ? 4 : 3, out, codes, flags);
}

size_t ivl_advance(ivl_session* session, size_t rows, ivl_texts interval, ivl_numbers start,
                   ivl_numbers n, ivl_texts alignment, ivl_texts base, double* out, int32_t* codes,
                   uint8_t* flags) {
  using namespace refhost;
  if (base.data != nullptr && alignment.data == nullptr) {
    // Arguments are positional: a base needs the alignment before it.
    return fail_all(rows, out, codes, flags, ivl::STATUS_INVALID_ARGUMENT, 5);
  }
  const column args[5] = {text_column(interval), number_column(start), number_column(n),
                          text_column(alignment), text_column(base)};
  const int count = base.data != nullptr ? 5 : alignment.data != nullptr ? 4 : 3;
  return call(session, true, rows, args, count, out, codes, flags);
}

int ivl_version(ivl_session* session, uintptr_t* words, size_t count) {
  if (session == nullptr || (words == nullptr && count > 0)) return 1;
  refhost::SessionCall hold(*session);
  if (hold.refused() || session->module->version == nullptr) return 1;
  uintptr_t record[ivl::VERSION_WORDS] = {};
  const int32_t answer = session->module->version(record);
  if (answer != 0) return answer;
  for (size_t i = 0; i < count && i < ivl::VERSION_WORDS; ++i) words[i] = record[i];
  return 0;
}
