// The interval functions as a loadable SQLite extension.
//
//   ivl_count(interval, start, end [, method])                 -> INTEGER or NULL
//   ivl_advance(interval, start, n [, alignment [, base]])      -> the start's form
//   ivl_count_host, ivl_advance_host: the same with numbers as host numbers
//   ivl_count_std, ivl_advance_std: the same for the standard intervals
//                                  only, deterministic (for indexes, CHECK
//                                  constraints and generated columns)
//   ivl_option(name, value)   sets a host option, answers value
//   ivl_library(name, path)   assigns a data set library, answers path
//   ivl_version()             the module's version record as text
//
// Every answer is the module's own: each call goes through the reference
// host's embedding interface (host/ivl_host.h) to the module's function
// vector, and every judgment of a value, an argument or a failure is the
// interface's. Each database connection gets its own host session, opened
// on the first call that needs one and closed with the connection; the
// settings made with ivl_option and ivl_library belong to the connection. A
// change of settings starts a fresh session (with every setting made so
// far), so a later call never works from definitions read under earlier
// settings.
//
// Values: TEXT in the ISO forms the built-in date functions write and read
// ('YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS' with an optional fraction and a 'T'
// or a blank between date and time, 'HH:MM:SS') or a missing token ('.',
// '.A' ... '.Z', '._'). A number (INTEGER or REAL) is what the built-in date
// functions take it to be: a Julian day number, fractional for a time of
// day, and an advanced number comes back as one. The _host functions take
// and give host numbers instead (day 0 is 1960-01-01, datetimes count
// seconds from its midnight). Intervals over plain numbers (OBS) take plain
// numbers. A date given to a datetime interval means its midnight, a
// datetime at exactly midnight given to a date interval that date.
// ivl_advance answers TEXT in the start's layout (its separator and its
// fraction digits) for a TEXT start. NULL in any argument gives NULL out.
//
// Errors: a request the module answers with a missing result, or whose
// result has no ISO form, gives NULL. An interval, method, alignment or base
// interval the module does not accept, a text that is not a value, a value
// that does not fit the interval, a whole number a host number cannot hold
// exactly, a BLOB or a wrong number of arguments is an SQL error naming the
// argument.
//
// Custom intervals answer from the connection's settings and calendar rows,
// which change: ivl_count and ivl_advance are therefore registered as not
// deterministic, so SQLite refuses them in indexes, CHECK constraints and
// generated columns (which must give one answer for ever), and the _std
// functions, which are deterministic, refuse custom intervals.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ivl_host.h"

namespace {

constexpr size_t ERROR_SIZE = 1024;
constexpr size_t SHOWN_TEXT = 60;  // bytes of a bad argument shown in a message
constexpr size_t LOG_LINES_KEPT = 4;

// One text argument as the host takes it.
std::string shown(const char* text, size_t size) {
  std::string s = "'";
  s.append(text, size < SHOWN_TEXT ? size : SHOWN_TEXT);
  if (size > SHOWN_TEXT) s += "...";
  return s + "'";
}

struct Setting {
  std::string name;
  std::string value;
  bool own_schema = false;  // a library that is a schema of this connection
};

// What a connection keeps: its session, its settings, the kind of the
// interval text it saw last and the host's latest log lines.
class Connection {
 public:
  // routines: those of the SQLite library that loaded the extension, which
  // the host reads the connection's own tables through.
  Connection(sqlite3* db, const ivl_sqlite_routines* routines) : db_(db), routines_(routines) {}
  ~Connection() { ivl_close(session_); }

  int refs = 0;  // functions registered with this record

  // The session, opened with every setting when there is none. Null with
  // a message in error on failure.
  // A session whose libraries include a schema of this connection starts
  // afresh once that schema has changed (a commit of this connection or
  // another), so a calendar table edited between statements is read again.
  ivl_session* session(std::string& error) {
    if (session_ != nullptr && !schemas_changed()) return session_;
    ivl_close(session_);
    ++generation_;
    forget_kind();
    session_ = open_with(options_, libraries_, error);
    return session_;
  }

  // Which session is open: it changes whenever the session is replaced.
  uint64_t generation() const { return generation_; }
  // Whether session is still the one of generation.
  bool is_current(const ivl_session* session, uint64_t generation) const {
    return session == session_ && generation == generation_;
  }

  // Applies a setting: a fresh session with every setting so far and this
  // one; on failure the earlier settings stay and the message is in error.
  bool set(bool library, Setting setting, std::string& error) {
    std::vector<Setting> options = options_, libraries = libraries_;
    std::vector<Setting>& list = library ? libraries : options;
    bool replaced = false;
    for (Setting& s : list)
      if (same_name(s.name, setting.name)) {
        s = setting;
        replaced = true;
      }
    if (!replaced) list.push_back(setting);
    ivl_close(session_);
    ++generation_;
    session_ = nullptr;
    forget_kind();
    ivl_session* fresh = open_with(options, libraries, error);
    if (fresh == nullptr) return false;
    session_ = fresh;
    options_ = std::move(options);
    libraries_ = std::move(libraries);
    return true;
  }

  // What the interval takes (kept by the connection until the session or
  // the interval text changes); null with the host's message.
  const ivl_interval_info* interval_info(ivl_session* session, const char* text, size_t size,
                                         std::string& error) {
    if (info_known_ && info_text_.size() == size && std::memcmp(info_text_.data(), text, size) == 0)
      return &info_;
    char message[ERROR_SIZE];
    message[0] = '\0';
    const size_t logged = log_count_;
    ivl_interval_info info{};
    if (ivl_interval_info_of(session, ivl_text{text, size}, &info, message, sizeof message) != 0) {
      error = message;
      append_log_since(logged, error);
      return nullptr;
    }
    info_text_.assign(text, size);
    info_ = info;
    info_known_ = true;
    return &info_;
  }

  // Adds the host's log lines written since the count was logged.
  void append_log_since(size_t logged, std::string& message) const {
    const size_t fresh = log_count_ - logged;
    const size_t kept = fresh < log_.size() ? fresh : log_.size();
    for (size_t i = log_.size() - kept; i < log_.size(); ++i) message += "; host: " + log_[i];
  }
  size_t log_count() const { return log_count_; }

  sqlite3* db() const { return db_; }

 private:
  static bool same_name(const std::string& a, const std::string& b) {
    return ivl_same_name(ivl_text{a.data(), a.size()}, ivl_text{b.data(), b.size()}) != 0;
  }

  static void log_sink(void* user, const char* line, size_t size) {
    Connection* c = static_cast<Connection*>(user);
    try {
      std::string text(line, size < 300 ? size : 300);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      if (c->log_.size() == LOG_LINES_KEPT) c->log_.erase(c->log_.begin());
      c->log_.push_back(std::move(text));
      ++c->log_count_;
    } catch (...) {
      // A line that cannot be kept is only lost for messages.
    }
  }

  ivl_session* open_with(const std::vector<Setting>& options, const std::vector<Setting>& libraries,
                         std::string& error) {
    char message[ERROR_SIZE];
    message[0] = '\0';
    ivl_session* s = ivl_open(nullptr, message, sizeof message);
    if (s == nullptr) {
      error = std::string("cannot start the interval module: ") + message;
      return nullptr;
    }
    ivl_set_log_sink(s, &log_sink, this);
    for (const Setting& o : options)
      if (ivl_set_option(s, o.name.c_str(), o.value.c_str(), message, sizeof message) != 0) {
        error = "option " + o.name + ": " + message;
        ivl_close(s);
        return nullptr;
      }
    for (const Setting& l : libraries) {
      const int rc = l.own_schema ? ivl_add_sqlite_library(s, l.name.c_str(), db_, l.value.c_str(),
                                                           routines_, message, sizeof message)
                                  : ivl_add_library(s, l.name.c_str(), l.value.c_str(), message,
                                                    sizeof message);
      if (rc != 0) {
        error = message;  // the host's message names the library
        ivl_close(s);
        return nullptr;
      }
    }
    has_own_schema_ = false;
    for (const Setting& l : libraries) has_own_schema_ = has_own_schema_ || l.own_schema;
    if (has_own_schema_) schema_versions(libraries, session_versions_);
    return s;
  }

  // The data version of every schema of this connection that is a library,
  // in the order of the libraries; false when it cannot be had.
  bool schema_versions(const std::vector<Setting>& libraries, std::vector<unsigned>& out) const {
    out.clear();
    for (const Setting& l : libraries) {
      if (!l.own_schema) continue;
      unsigned version = 0;
      if (sqlite3_file_control(db_, l.value.c_str(), SQLITE_FCNTL_DATA_VERSION, &version) !=
          SQLITE_OK)
        return false;
      out.push_back(version);
    }
    return true;
  }

  bool schemas_changed() {
    if (!has_own_schema_) return false;
    return !schema_versions(libraries_, now_versions_) || now_versions_ != session_versions_;
  }

  void forget_kind() { info_known_ = false; }

  sqlite3* db_;
  const ivl_sqlite_routines* routines_;
  ivl_session* session_ = nullptr;
  uint64_t generation_ = 0;
  std::vector<Setting> options_, libraries_;
  std::string info_text_;
  ivl_interval_info info_{};
  bool info_known_ = false;
  std::vector<std::string> log_;
  size_t log_count_ = 0;
  bool has_own_schema_ = false;
  std::vector<unsigned> session_versions_, now_versions_;  // of the own schemas
};

void release(void* p) {
  Connection* c = static_cast<Connection*>(p);
  if (--c->refs == 0) delete c;
}

Connection* connection_of(sqlite3_context* ctx) {
  return static_cast<Connection*>(sqlite3_user_data(ctx));
}

void fail(sqlite3_context* ctx, const char* function, const std::string& message) {
  const std::string text = std::string(function) + ": " + message;
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

// A text argument (interval, method, alignment, base). A number is taken as
// its text; a BLOB is refused.
bool text_argument(sqlite3_context* ctx, const char* function, sqlite3_value* v, int index,
                   const char* what, ivl_text* out) {
  if (sqlite3_value_type(v) == SQLITE_BLOB) {
    fail(ctx, function,
         "argument " + std::to_string(index) + " (" + what + ") is a BLOB; give text");
    return false;
  }
  const unsigned char* text = sqlite3_value_text(v);
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  out->data = reinterpret_cast<const char*>(text);
  out->size = static_cast<size_t>(sqlite3_value_bytes(v));
  return true;
}

// What the numbers of a call mean: Julian day numbers, as the built-in
// date functions read them, or host numbers (the _host functions).
enum class Numbers { julian_day, host };

// How the functions of one name read their arguments.
struct Flavour {
  Numbers numbers;
  bool standard_only;  // the deterministic functions: no custom intervals
};

// How a value argument was written: as text (its kind, the separator of a
// datetime and its fraction digits), or as a number.
struct ValueForm {
  bool text = false;
  ivl_kind kind = IVL_KIND_NUMBER;
  bool t_separator = false;
  int fraction_digits = -1;
  bool julian_day = false;  // a number read as a Julian day
};

int fraction_digits_of(const char* text, size_t size, ivl_kind kind) {
  if (kind != IVL_KIND_DATETIME && kind != IVL_KIND_TIME) return -1;
  const std::string_view t(text, size);
  const size_t dot = t.rfind('.');
  if (dot == std::string_view::npos || t.find(':') == std::string_view::npos) return -1;
  size_t end = t.size();
  while (end > dot + 1 && t[end - 1] == ' ') --end;
  return static_cast<int>(end - dot - 1);
}

std::string number_text(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t == nullptr ? std::string("?") : std::string(reinterpret_cast<const char*>(t));
}

// An INTEGER as a host number, refused beyond what a double holds exactly.
bool whole_number(sqlite3_context* ctx, const char* function, sqlite3_value* v, int index,
                  const char* what, double* out) {
  if (ivl_number_from_integer(sqlite3_value_int64(v), out) == 0) return true;
  fail(ctx, function,
       "argument " + std::to_string(index) + " (" + what + ") " + number_text(v) +
           " is a whole number beyond 2^53 that a host number cannot hold exactly");
  return false;
}

// A REAL as a host number, fitted by the host (an infinity is refused).
bool real_number(sqlite3_context* ctx, const char* function, ivl_function fn,
                 const ivl_text& interval, const ivl_interval_info* info, sqlite3_value* v,
                 int index, double* out) {
  *out = sqlite3_value_double(v);
  char message[ERROR_SIZE] = "";
  if (ivl_fit_to(fn, index, interval, info, out, IVL_KIND_NUMBER, 1, ivl_text{nullptr, 0},
                 message, sizeof message) == 0)
    return true;
  // The message shows the value as SQL writes it.
  const std::string shown = number_text(v);
  (void)ivl_fit_to(fn, index, interval, info, out, IVL_KIND_NUMBER, 1,
                   ivl_text{shown.data(), shown.size()}, message, sizeof message);
  fail(ctx, function, message);
  return false;
}

// A Julian day number (as the date functions read it) -> the host number
// for the interval.
bool julian_value(sqlite3_context* ctx, const char* function, ivl_function fn,
                  const ivl_text& interval, const ivl_interval_info& info, double jd,
                  const std::string& shown, int index, const char* what, double* out,
                  ValueForm* form) {
  char message[ERROR_SIZE];
  message[0] = '\0';
  if (ivl_from_julian_day(jd, IVL_KIND_DATETIME, out) != IVL_CONVERTED) {
    fail(ctx, function,
         "argument " + std::to_string(index) + " (" + what + ") " + shown +
             " is not a Julian day number the date functions read (0 to 5373484.5; for Unix "
             "seconds write datetime(x, 'unixepoch'), for host numbers use " + function +
             "_host)");
    return false;
  }
  if (ivl_fit_to(fn, index, interval, &info, out, IVL_KIND_DATETIME, 1,
                 ivl_text{shown.data(), shown.size()}, message, sizeof message) != 0) {
    std::string why = message;
    if (jd == static_cast<double>(static_cast<int64_t>(jd)))
      why += " (a whole Julian day number is the noon of its day; julianday('YYYY-MM-DD') is "
             "its midnight)";
    fail(ctx, function, why);
    return false;
  }
  form->julian_day = true;
  return true;
}

// A value text refused with message: an SQL error, false.
bool refused_value(sqlite3_context* ctx, const char* function, ivl_function fn,
                   const char* message) {
  std::string why = message;
  if (why.ends_with(", or pass it as a host number"))
    why += std::string(" (") + (fn == IVL_FUNCTION_COUNT ? "ivl_count_host" : "ivl_advance_host") +
           " takes host numbers)";
  fail(ctx, function, why);
  return false;
}

// A start or end value -> the host number for the interval.
bool value_argument(sqlite3_context* ctx, const char* function, ivl_session* session,
                    ivl_function fn, const ivl_text& interval, const ivl_interval_info& info,
                    sqlite3_value* v, int index, const char* what, Flavour flavour, double* out,
                    ValueForm* form) {
  *form = ValueForm{};
  char message[ERROR_SIZE];
  message[0] = '\0';
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    const bool plain = flavour.numbers == Numbers::host || info.kind == IVL_KIND_NUMBER;
    if (plain) {
      if (type == SQLITE_INTEGER) return whole_number(ctx, function, v, index, what, out);
      return real_number(ctx, function, fn, interval, &info, v, index, out);
    }
    return julian_value(ctx, function, fn, interval, info, sqlite3_value_double(v),
                        number_text(v), index, what, out, form);
  }
  if (type != SQLITE_TEXT) {
    fail(ctx, function,
         "argument " + std::to_string(index) + " (" + what +
             ") is a BLOB; give an ISO date, datetime or time text or a number");
    return false;
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  const size_t size = static_cast<size_t>(sqlite3_value_bytes(v));
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  // The text is read once. A text that is a number is a Julian day number
  // too, as the date functions read it; any other value is fitted to the
  // interval. A text that does not read is read again by the interface's
  // reader of arguments, for the message naming the argument.
  ivl_kind kind = IVL_KIND_NUMBER;
  double read = 0;
  const int raw = flavour.numbers == Numbers::host ? 1 : 0;
  if (ivl_parse_value(text, size, &read, &kind, nullptr) == 0) {
    if (kind == IVL_KIND_NUMBER && flavour.numbers == Numbers::julian_day &&
        info.kind != IVL_KIND_NUMBER)
      return julian_value(ctx, function, fn, interval, info, read, std::string(text, size), index,
                          what, out, form);
    if (ivl_fit_to(fn, index, interval, &info, &read, kind, raw, ivl_text{text, size}, message,
                   sizeof message) != 0)
      return refused_value(ctx, function, fn, message);
    *out = read;
  } else if (ivl_read_argument(fn, index, interval, &info, ivl_text{text, size}, raw, out, &kind,
                               message, sizeof message) != 0) {
    return refused_value(ctx, function, fn, message);
  }
  form->text = kind != IVL_KIND_NUMBER && kind != IVL_KIND_MISSING;
  form->kind = kind;
  form->t_separator = kind == IVL_KIND_DATETIME && size > 10 && text[10] == 'T';
  form->fraction_digits = fraction_digits_of(text, size, kind);
  return true;
}

// n, the number of intervals: a number (an INTEGER exactly), or a text
// that is one.
bool count_argument(sqlite3_context* ctx, const char* function, ivl_session* session,
                    const ivl_text& interval, sqlite3_value* v, double* out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return whole_number(ctx, function, v, 3, "n", out);
    case SQLITE_FLOAT:
      return real_number(ctx, function, IVL_FUNCTION_ADVANCE, interval, nullptr, v, 3, out);
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      if (text == nullptr) {
        sqlite3_result_error_nomem(ctx);
        return false;
      }
      char message[ERROR_SIZE];
      message[0] = '\0';
      if (ivl_read_argument(IVL_FUNCTION_ADVANCE, 3, interval, nullptr,
                            ivl_text{text, static_cast<size_t>(sqlite3_value_bytes(v))}, 0, out,
                            nullptr, message, sizeof message) != 0) {
        fail(ctx, function, message);
        return false;
      }
      return true;
    }
    default: fail(ctx, function, "argument 3 (n) is a BLOB; give a number"); return false;
  }
}

bool any_null(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

bool is_nan(double v) { return v != v; }

// The rows of one statement are one request of the host (each calendar
// checked once for all of them), held while the statement keeps the
// interval argument's auxiliary data: SQLite keeps it for a constant
// argument until the statement is reset or finalized, and drops it after
// each row otherwise (then each row is a request of its own). A session
// replaced meanwhile has no request left to end.
struct StatementRequest {
  Connection* connection;
  ivl_session* session;
  uint64_t generation;
};

void end_statement_request(void* data) {
  auto* r = static_cast<StatementRequest*>(data);
  if (r->connection->is_current(r->session, r->generation)) ivl_end_request(r->session);
  delete r;
}

void hold_statement_request(sqlite3_context* ctx, Connection* c, ivl_session* session) {
  if (sqlite3_get_auxdata(ctx, 0) != nullptr) return;  // held since an earlier row
  auto* r = new (std::nothrow) StatementRequest{c, session, c->generation()};
  if (r == nullptr) return;
  ivl_begin_request(session);
  // On failure SQLite calls the destructor at once, which ends the request.
  sqlite3_set_auxdata(ctx, 0, r, &end_statement_request);
}

// The session and the interval of a call; false when the call is answered
// (an error) already.
bool begin_call(sqlite3_context* ctx, const char* name, sqlite3_value* interval_value,
                Flavour flavour, ivl_session** session, ivl_text* interval,
                const ivl_interval_info** info) {
  Connection* c = connection_of(ctx);
  std::string error;
  *session = c->session(error);
  if (*session == nullptr) {
    fail(ctx, name, error);
    return false;
  }
  if (!text_argument(ctx, name, interval_value, 1, "interval", interval)) return false;
  *info = c->interval_info(*session, interval->data, interval->size, error);
  if (*info == nullptr) {
    fail(ctx, name, "argument 1 (interval) " + error);
    return false;
  }
  if ((*info)->custom) hold_statement_request(ctx, c, *session);
  if (flavour.standard_only && (*info)->custom) {
    fail(ctx, name,
         "argument 1 (interval) " + shown(interval->data, interval->size) +
             " is a custom interval, whose answers follow the connection's settings and its "
             "calendar's rows, which change; this function gives one answer for ever (for "
             "indexes, CHECK constraints and generated columns) and takes the standard "
             "intervals only: use ivl_count or ivl_advance in queries");
    return false;
  }
  return true;
}

// A failed row: an SQL error naming the argument at fault, or NULL when no
// argument is (the module could not compute these values).
void failed_row(sqlite3_context* ctx, const char* name, ivl_session* session, ivl_function fn,
                const ivl_call_row& row, int32_t code, uint8_t flag) {
  if (flag == 1 || flag == 4 || flag == 5) {
    char message[ERROR_SIZE];
    message[0] = '\0';
    ivl_failure_message(session, fn, &row, code, flag, message, sizeof message);
    return fail(ctx, name, message);
  }
  sqlite3_result_null(ctx);
}

void count_with(sqlite3_context* ctx, int argc, sqlite3_value** argv, const char* name,
                Flavour flavour) {
  try {
    if (argc != 3 && argc != 4) {
      fail(ctx, name,
           "takes 3 or 4 arguments (interval, start, end [, method]), not " + std::to_string(argc));
      return;
    }
    if (any_null(argc, argv)) return;  // NULL
    ivl_session* session = nullptr;
    ivl_text interval, method{nullptr, 0};
    const ivl_interval_info* info = nullptr;
    if (!begin_call(ctx, name, argv[0], flavour, &session, &interval, &info)) return;
    if (argc == 4 && !text_argument(ctx, name, argv[3], 4, "method", &method)) return;
    double start, end;
    ValueForm start_form, end_form;
    if (!value_argument(ctx, name, session, IVL_FUNCTION_COUNT, interval, *info, argv[1], 2,
                        "start", flavour, &start, &start_form) ||
        !value_argument(ctx, name, session, IVL_FUNCTION_COUNT, interval, *info, argv[2], 3, "end",
                        flavour, &end, &end_form))
      return;

    double out = 0;
    int32_t code = 0;
    uint8_t flag = 0;
    ivl_count(session, 1, ivl_texts{&interval, 0}, ivl_numbers{&start, 0}, ivl_numbers{&end, 0},
              ivl_texts{argc == 4 ? &method : nullptr, 0}, &out, &code, &flag);
    if (code == 0 && !is_nan(out)) {
      // A count is a whole number: an INTEGER.
      if (out == static_cast<double>(static_cast<sqlite3_int64>(out)))
        return sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(out));
      return sqlite3_result_double(ctx, out);
    }
    failed_row(ctx, name, session, IVL_FUNCTION_COUNT,
               ivl_call_row{interval, start, end, method, {nullptr, 0}}, code, flag);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    fail(ctx, name, "internal error");
  }
}

// The advanced value in the start's form: TEXT in its layout, a Julian day
// number, or a host number; NULL when it has no such form.
void advanced_result(sqlite3_context* ctx, double value, const ValueForm& start,
                     ivl_kind interval_kind) {
  if (start.julian_day) {
    double jd = 0;
    if (ivl_to_julian_day(value, interval_kind == IVL_KIND_DATE ? IVL_KIND_DATE : IVL_KIND_DATETIME,
                          &jd) != IVL_CONVERTED)
      return sqlite3_result_null(ctx);
    return sqlite3_result_double(ctx, jd);
  }
  if (!start.text) return sqlite3_result_double(ctx, value);
  ivl_kind kind = start.kind;
  if (kind == IVL_KIND_DATE && interval_kind == IVL_KIND_DATETIME) kind = IVL_KIND_DATETIME;
  double shown_value = value;
  // A datetime at midnight given to a date interval answers as a datetime.
  if (ivl_convert_kind(value, interval_kind, kind, &shown_value) != IVL_CONVERTED)
    return sqlite3_result_null(ctx);
  if (!ivl_has_written_form(shown_value, kind)) return sqlite3_result_null(ctx);
  char buf[96];
  size_t n = ivl_format_value_digits(shown_value, kind, start.fraction_digits, buf, sizeof buf);
  if (n >= sizeof buf) n = sizeof buf - 1;
  if (kind == IVL_KIND_DATETIME && !start.t_separator)
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == 'T') buf[i] = ' ';
  sqlite3_result_text(ctx, buf, static_cast<int>(n), SQLITE_TRANSIENT);
}

void advance_with(sqlite3_context* ctx, int argc, sqlite3_value** argv, const char* name,
                  Flavour flavour) {
  try {
    if (argc < 3 || argc > 5) {
      fail(ctx, name,
           "takes 3 to 5 arguments (interval, start, n [, alignment [, base]]), not " +
               std::to_string(argc));
      return;
    }
    if (any_null(argc, argv)) return;  // NULL
    ivl_session* session = nullptr;
    ivl_text interval, alignment{nullptr, 0}, base{nullptr, 0};
    const ivl_interval_info* info = nullptr;
    if (!begin_call(ctx, name, argv[0], flavour, &session, &interval, &info)) return;
    if (argc >= 4 && !text_argument(ctx, name, argv[3], 4, "alignment", &alignment)) return;
    if (argc == 5 && !text_argument(ctx, name, argv[4], 5, "base", &base)) return;
    double start, n;
    ValueForm start_form;
    if (!value_argument(ctx, name, session, IVL_FUNCTION_ADVANCE, interval, *info, argv[1], 2,
                        "start", flavour, &start, &start_form))
      return;
    if (!count_argument(ctx, name, session, interval, argv[2], &n)) return;

    double out = 0;
    int32_t code = 0;
    uint8_t flag = 0;
    ivl_advance(session, 1, ivl_texts{&interval, 0}, ivl_numbers{&start, 0}, ivl_numbers{&n, 0},
                ivl_texts{argc >= 4 ? &alignment : nullptr, 0},
                ivl_texts{argc == 5 ? &base : nullptr, 0}, &out, &code, &flag);
    if (code != 0)
      return failed_row(ctx, name, session, IVL_FUNCTION_ADVANCE,
                        ivl_call_row{interval, start, n, alignment, base}, code, flag);
    if (is_nan(out)) return sqlite3_result_null(ctx);  // the open ends of a custom interval
    advanced_result(ctx, out, start_form, info->kind);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    fail(ctx, name, "internal error");
  }
}

constexpr Flavour JULIAN{Numbers::julian_day, false};
constexpr Flavour HOST{Numbers::host, false};
constexpr Flavour STANDARD{Numbers::julian_day, true};

void count_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  count_with(ctx, argc, argv, "ivl_count", JULIAN);
}
void advance_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  advance_with(ctx, argc, argv, "ivl_advance", JULIAN);
}
void count_host_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  count_with(ctx, argc, argv, "ivl_count_host", HOST);
}
void advance_host_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  advance_with(ctx, argc, argv, "ivl_advance_host", HOST);
}
void count_std_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  count_with(ctx, argc, argv, "ivl_count_std", STANDARD);
}
void advance_std_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  advance_with(ctx, argc, argv, "ivl_advance_std", STANDARD);
}

// Two text arguments, neither NULL nor a BLOB.
bool setting_arguments(sqlite3_context* ctx, const char* function, sqlite3_value** argv,
                       std::string* name, std::string* value) {
  for (int i = 0; i < 2; ++i) {
    const int type = sqlite3_value_type(argv[i]);
    if (type == SQLITE_NULL || type == SQLITE_BLOB) {
      fail(ctx, function,
           std::string("argument ") + std::to_string(i + 1) + (i ? " (value)" : " (name)") +
               " must be text");
      return false;
    }
  }
  name->assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
               static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  value->assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  if (name->find('\0') != std::string::npos || value->find('\0') != std::string::npos) {
    fail(ctx, function, "a name or value with a NUL byte");
    return false;
  }
  return true;
}

void option_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  static const char NAME[] = "ivl_option";
  try {
    std::string name, value, error;
    if (!setting_arguments(ctx, NAME, argv, &name, &value)) return;
    if (!connection_of(ctx)->set(false, Setting{name, value, false}, error))
      return fail(ctx, NAME, error);
    sqlite3_result_text(ctx, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

// Whether name is a schema of the connection (main, temp, an attached name).
bool is_schema(sqlite3* db, const std::string& name) {
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_database_list WHERE name = ?1 COLLATE NOCASE",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    found = sqlite3_step(stmt) == SQLITE_ROW;
  }
  sqlite3_finalize(stmt);
  return found;
}

void library_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  static const char NAME[] = "ivl_library";
  try {
    std::string name, path, error;
    if (!setting_arguments(ctx, NAME, argv, &name, &path)) return;
    Connection* c = connection_of(ctx);
    const bool own = is_schema(c->db(), path);
    if (!c->set(true, Setting{name, path, own}, error)) return fail(ctx, NAME, error);
    sqlite3_result_text(ctx, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

void version_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  static const char NAME[] = "ivl_version";
  try {
    std::string error;
    ivl_session* session = connection_of(ctx)->session(error);
    if (session == nullptr) return fail(ctx, NAME, error);
    ivl_version_info v{};
    if (ivl_version_info_of(session, &v) != 0)
      return fail(ctx, NAME, "the module gave no version record");
    char when[32] = "";
    const time_t built = static_cast<time_t>(v.build_time);
    if (built != 0) {
      tm t{};
      gmtime_r(&built, &t);
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
    }
    std::string text = std::string("release ") + v.release + "; built " + when +
                       (*when ? " at " : "") + v.build_location + "; platform " + v.platform +
                       "; " + v.base_label + " " + v.base_id + "; " + v.fnc_label + " " +
                       v.fnc_id + "; " + v.version_label + " " + v.version_id;
    // The hotfix and description slots only when the build filled them, as ivl version does.
    if (*v.hotfix != '\0') text += std::string("; hotfix ") + v.hotfix;
    if (*v.description != '\0') text += std::string("; ") + v.description;
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  }
}

struct FunctionSpec {
  const char* name;
  int arguments;  // -1: checked by the function
  int flags;
  void (*body)(sqlite3_context*, int, sqlite3_value**);
};

// The interval functions read only what the connection's settings name;
// settings themselves change the connection's state and may not be called
// from a view or trigger of a database someone else made. Only the
// functions of the standard intervals are deterministic: a custom
// interval's answer follows settings and calendar rows that change, so an
// index, a CHECK constraint or a generated column (which SQLite keeps with
// the answer it had) may not use it.
constexpr int PURE = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
constexpr int READS_SETTINGS = SQLITE_UTF8 | SQLITE_INNOCUOUS;
constexpr int SETTING = SQLITE_UTF8 | SQLITE_DIRECTONLY;

const FunctionSpec FUNCTIONS[] = {
    {"ivl_count", -1, READS_SETTINGS, &count_function},
    {"ivl_advance", -1, READS_SETTINGS, &advance_function},
    {"ivl_count_host", -1, READS_SETTINGS, &count_host_function},
    {"ivl_advance_host", -1, READS_SETTINGS, &advance_host_function},
    {"ivl_count_std", -1, PURE, &count_std_function},
    {"ivl_advance_std", -1, PURE, &advance_std_function},
    {"ivl_option", 2, SETTING, &option_function},
    {"ivl_library", 2, SETTING, &library_function},
    {"ivl_version", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, &version_function},
};

ivl_sqlite_routines routines_of(const sqlite3_api_routines* api) {
  ivl_sqlite_routines r{};
  r.prepare_v2 = api->prepare_v2;
  r.bind_text = api->bind_text;
  r.step = api->step;
  r.finalize = api->finalize;
  r.column_count = api->column_count;
  r.column_type = api->column_type;
  r.column_int64 = api->column_int64;
  r.column_double = api->column_double;
  r.column_text = api->column_text;
  r.column_bytes = api->column_bytes;
  r.column_name = api->column_name;
  r.column_decltype = api->column_decltype;
  r.errmsg = api->errmsg;
  r.total_changes = api->total_changes;
  r.file_control = api->file_control;
  return r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_ivlsqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  static const ivl_sqlite_routines loaded = routines_of(api);  // once, whichever thread loads first
  Connection* c = new (std::nothrow) Connection(db, &loaded);
  if (c == nullptr) return SQLITE_NOMEM;
  c->refs = 1;  // held here until every function is registered
  int rc = SQLITE_OK;
  for (const FunctionSpec& f : FUNCTIONS) {
    ++c->refs;
    rc = sqlite3_create_function_v2(db, f.name, f.arguments, f.flags, c, f.body, nullptr, nullptr,
                                    &release);
    if (rc != SQLITE_OK) break;  // SQLite has already called release for this one
  }
  release(c);
  if (rc != SQLITE_OK && error != nullptr)
    *error = sqlite3_mprintf("ivl: cannot register the functions");
  return rc;
}

// The entry point SQLite looks for when none is named.
extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  return sqlite3_ivlsqlite_init(db, error, api);
}
