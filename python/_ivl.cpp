// _ivl: the extension behind the ivl package. It holds host sessions and
// runs the two interval functions over columns through the embedding
// interface, converting numpy datetime64 and timedelta64 ticks to host
// numbers and back on the way with the host's conversions. Every judgment
// (what a value means, whether it fits, why a row failed) is the host's;
// the extension only lays numpy's and Python's values out for it.
//
// Rows go through in chunks that fit the cache: each chunk's converted
// inputs and outputs live in per-worker buffers, so a call over a million
// rows allocates nothing per row. Long calls release the GIL; a call given
// several sessions splits its rows over one thread per session.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
// numpy's own C interface, for the datetime64 scalars of the quick route.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>
// Python's datetime.date, for the quick route.
#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/ivl_host.h"

namespace py = pybind11;

namespace {

constexpr size_t ERROR_SIZE = 1024;
constexpr size_t CHUNK = 2048;
// Calls shorter than this keep the GIL: releasing it costs more than the call.
constexpr size_t GIL_RELEASE_ROWS = 512;

constexpr int64_t NAT = std::numeric_limits<int64_t>::min();  // numpy's missing tick

// The units of datetime64/timedelta64 ticks the extension converts, by
// ticks per second (0: days).
ivl_unit unit_of(int64_t ticks_per_second) {
  switch (ticks_per_second) {
    case 0: return IVL_UNIT_DAY;
    case 1: return IVL_UNIT_SECOND;
    case 1000: return IVL_UNIT_MILLISECOND;
    case 1000000: return IVL_UNIT_MICROSECOND;
    case 1000000000: return IVL_UNIT_NANOSECOND;
    default: throw py::value_error("ticks per second must be 0 (days), 1, 1000, 10^6 or 10^9");
  }
}

// The host's texts are in the session's encoding, Latin-1 here: a message
// naming a text shows its letters as given.
py::str latin1(const char* text, size_t size) {
  PyObject* s = PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(size), "replace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}
py::str latin1(const char* text) { return latin1(text, std::strlen(text)); }

// ValueError with a message of the host.
[[noreturn]] void host_refused(const char* error) {
  PyErr_SetObject(PyExc_ValueError, latin1(error).ptr());
  throw py::error_already_set();
}

class Session {
 public:
  explicit Session(const std::string* module_dir) {
    char error[ERROR_SIZE] = "";
    session_ = ivl_open(module_dir ? module_dir->c_str() : nullptr, error, sizeof error);
    if (session_ == nullptr)
      throw std::runtime_error(std::string("cannot open a host session: ") +
                               (*error ? error : "no reason given"));
  }
  ~Session() { ivl_close(session_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void close() {
    py::gil_scoped_release release;
    std::unique_lock lock(life_);
    ivl_close(session_);
    session_ = nullptr;
  }
  bool closed() const { return session_ == nullptr; }

  void set_option(const std::string& name, const std::string& value) {
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_set_option(open_session(), name.c_str(), value.c_str(), error, sizeof error) != 0)
      host_refused(error);
  }

  void add_library(const std::string& name, const std::string& path) {
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_add_library(open_session(), name.c_str(), path.c_str(), error, sizeof error) != 0)
      host_refused(error);
  }

  // columns: float64 arrays of one length, one per name.
  void add_table(
      const std::string& library, const std::string& member, const std::vector<std::string>& names,
      const std::vector<std::string>& formats,
      const std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>>& columns) {
    if (names.size() != columns.size() || formats.size() != columns.size())
      throw py::value_error("add_table: names, formats and columns differ in number");
    const size_t rows = columns.empty() ? 0 : static_cast<size_t>(columns[0].size());
    std::vector<const char*> name_ptrs, format_ptrs;
    std::vector<const double*> data;
    for (size_t v = 0; v < columns.size(); ++v) {
      if (static_cast<size_t>(columns[v].size()) != rows)
        throw py::value_error("add_table: the columns differ in length");
      name_ptrs.push_back(names[v].c_str());
      format_ptrs.push_back(formats[v].c_str());
      data.push_back(columns[v].data());
    }
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_add_table(open_session(), library.c_str(), member.c_str(), columns.size(),
                      name_ptrs.data(), format_ptrs.data(), rows, data.data(), error,
                      sizeof error) != 0)
      host_refused(error);
  }

  // The kind of an interval's values; ValueError with the host's message
  // when the text is not an interval.
  int interval_kind(const py::bytes& text) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(text.ptr(), &data, &size);
    ivl_kind kind = IVL_KIND_NUMBER;
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_interval_kind(open_session(), ivl_text{data, static_cast<size_t>(size)}, &kind, error,
                          sizeof error) != 0)
      host_refused(error);
    return static_cast<int>(kind);
  }

  // The module's version record, decoded by the host.
  py::dict version() {
    ivl_version_info info{};
    {
      std::shared_lock lock(life_);
      if (ivl_version_info_of(open_session(), &info) != 0)
        throw py::value_error("the module gave no version record");
    }
    py::dict d;
    d["release"] = info.release;
    d["build_location"] = info.build_location;
    d["build_time"] = info.build_time;
    d["base_label"] = info.base_label;
    d["base_id"] = info.base_id;
    d["fnc_label"] = info.fnc_label;
    d["fnc_id"] = info.fnc_id;
    d["version_label"] = info.version_label;
    d["version_id"] = info.version_id;
    d["hotfix"] = info.hotfix;
    d["description"] = info.description;
    d["platform"] = info.platform;
    return d;
  }

  // Whether a text argument (1 interval, 4 method or alignment, 5 base) is
  // one a call of function takes: None, or the host's message.
  std::optional<py::str> text_argument(int function, int argument, const py::bytes& interval,
                                           const py::bytes& text) {
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_text_argument(open_session(), static_cast<ivl_function>(function), argument,
                          text_of(interval), text_of(text), error, sizeof error) == 0)
      return std::nullopt;
    return latin1(error);
  }

  // Whether a value of value_kind (argument 2 or 3) fits interval: None, or
  // the host's message showing the value as shown.
  std::optional<py::str> fit_argument(int function, int argument, const py::bytes& interval,
                                          double value, int value_kind, const std::string& shown) {
    char error[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    if (ivl_fit_argument(open_session(), static_cast<ivl_function>(function), argument,
                         text_of(interval), &value, static_cast<ivl_kind>(value_kind),
                         ivl_text{shown.data(), shown.size()}, error, sizeof error) == 0)
      return std::nullopt;
    return latin1(error);
  }

  // The host's message for a failed row.
  py::str failure_message(int function, const py::bytes& interval, double start, double third,
                              const std::optional<py::bytes>& word,
                              const std::optional<py::bytes>& base, int32_t code, int flag) {
    ivl_call_row row{};
    row.interval = text_of(interval);
    row.start = start;
    row.third = third;
    if (word) row.word = text_of(*word);
    if (base) row.base = text_of(*base);
    char buf[ERROR_SIZE] = "";
    std::shared_lock lock(life_);
    const size_t n = ivl_failure_message(open_session(), static_cast<ivl_function>(function), &row,
                                         code, static_cast<uint8_t>(flag), buf, sizeof buf);
    return latin1(buf, std::min(n, sizeof buf - 1));
  }

  static ivl_text text_of(const py::bytes& b) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(b.ptr(), &data, &size);
    return ivl_text{data, static_cast<size_t>(size)};
  }

  ivl_session* open_session() const {
    if (session_ == nullptr) throw py::value_error("the session is closed");
    return session_;
  }
  ivl_session* handle() const { return session_; }
  std::shared_mutex& life() { return life_; }

  // The kinds of the intervals the quick route met (read and written with
  // the GIL held).
  std::unordered_map<std::string, int> kinds;

 private:
  ivl_session* session_ = nullptr;
  std::shared_mutex life_;  // calls hold it shared, close() exclusively
};

// ---- Column descriptions handed over from Python -------------------------

enum class number_mode : int { host = 0, datetime = 1, timedelta = 2 };

// A text argument: its distinct values and, for a column, the index of each
// row's value (null for one value for every row).
struct text_column {
  bool present = false;
  std::vector<ivl_text> values;
  const int32_t* index = nullptr;
  ptrdiff_t index_stride = 0;
};

// A numeric argument: host numbers (float64) or datetime64/timedelta64 ticks
// (int64) of a unit; ticks_per_second 0 means days.
struct number_column {
  const char* data = nullptr;
  ptrdiff_t stride = 0;  // in bytes; 0 for one value for every row
  number_mode mode = number_mode::host;
  int64_t ticks_per_second = 0;
  ivl_unit unit = IVL_UNIT_DAY;
};

struct output_column {
  char* data = nullptr;  // contiguous float64 or int64
  number_mode mode = number_mode::host;
  int64_t ticks_per_second = 0;
  ivl_unit unit = IVL_UNIT_DAY;
  bool raw = false;
};

// The host's kind of a value of mode for an interval of kind: a timedelta
// is a time of day; a datetime64 value is a datetime for a datetime or time
// interval and a date (a midnight) for a date interval. For other intervals
// (plain numbers, or a text that is no interval) the value's own kind.
inline ivl_kind value_kind(number_mode mode, ivl_unit unit, int kind) {
  if (mode == number_mode::timedelta) return IVL_KIND_TIME;
  if (kind == IVL_KIND_DATETIME || kind == IVL_KIND_TIME) return IVL_KIND_DATETIME;
  if (kind == IVL_KIND_DATE || unit == IVL_UNIT_DAY) return IVL_KIND_DATE;
  return IVL_KIND_DATETIME;
}

// Ticks of a datetime64/timedelta64 value -> the host number for an
// interval of kind, by the host's rule (never out of the second the value
// lies in; a date given to a datetime interval is its midnight). A datetime
// given to a date interval must lie at midnight: refused says it did not
// (the caller refuses those).
inline double convert_ticks(int64_t t, number_mode mode, ivl_unit unit, int kind, bool& refused) {
  static const double MISSING = ivl_missing('.');
  if (t == NAT) return MISSING;
  double host = MISSING;
  const int answer = ivl_from_ticks(t, unit, value_kind(mode, unit, kind), &host);
  if (answer == IVL_CONVERT_NOT_WHOLE) refused = true;
  // Ticks beyond what a host number holds: a value no interval reaches,
  // which the module answers as out of range.
  if (answer == IVL_CONVERT_OUT_OF_RANGE) return t < 0 ? -HUGE_VAL : HUGE_VAL;
  return host;
}

inline double ticks_to_host(int64_t t, number_mode mode, ivl_unit unit, int kind) {
  bool refused = false;
  return convert_ticks(t, mode, unit, kind, refused);
}

// Host number -> ticks, by the host's rule (the second kept, the fraction
// rounded to the nearest tick but never into the next second); NaT for a
// missing value; false when the ticks do not fit 64 bits.
inline bool host_to_ticks(double v, number_mode mode, ivl_unit unit, int kind, int64_t& out) {
  const int answer = ivl_to_ticks(v, value_kind(mode, unit, kind), unit, &out);
  if (answer == IVL_CONVERT_MISSING) {
    out = NAT;
    return true;
  }
  return answer == IVL_CONVERTED && out != NAT;
}

// One unit in the last place of |x|.
inline double ulp(double x) {
  x = std::fabs(x);
  return std::nextafter(x, HUGE_VAL) - x;
}

// The whole seconds a result lies from its start, when the call moved the
// start by whole seconds (or left it in place): the result's fraction of a
// second is the start's, up to the rounding of the two host numbers. Then
// the start's own ticks within its second are kept, so the result is
// exact in every unit. start_host and result are seconds.
inline bool whole_seconds_moved(double start_host, double result, int64_t& seconds) {
  const double fs = start_host - std::floor(start_host);
  const double fr = result - std::floor(result);
  // A result on a whole second stays there: a boundary is far more common
  // than a start near the end of its second moved into a coarser binade.
  if (std::fabs(fr - fs) > 2 * (ulp(start_host) + ulp(result))) return false;
  seconds = static_cast<int64_t>(std::floor(result) - std::floor(start_host));
  return true;
}

// The result ticks of an advance: the start's ticks moved by whole seconds
// when the call did that, else the result converted.
inline bool result_to_ticks(double result, double start_host, int64_t start_ticks,
                            const number_column& start, const output_column& out, int kind,
                            int64_t& ticks) {
  const bool seconds = kind == IVL_KIND_DATETIME || kind == IVL_KIND_TIME;
  int64_t moved;
  if (seconds && out.ticks_per_second > 1 && start.mode == out.mode &&
      start.ticks_per_second == out.ticks_per_second && start_ticks != NAT &&
      !std::isnan(result) && std::fabs(result) < 9.0e15 &&
      whole_seconds_moved(start_host, result, moved)) {
    int64_t step;
    if (!__builtin_mul_overflow(moved, out.ticks_per_second, &step) &&
        !__builtin_add_overflow(start_ticks, step, &ticks) && ticks != NAT)
      return true;
    return false;
  }
  return host_to_ticks(result, out.mode, out.unit, kind, ticks);
}

text_column read_texts(const py::object& given, size_t rows) {
  text_column c;
  if (given.is_none()) return c;
  const py::tuple t = given.cast<py::tuple>();
  const py::list values = t[0].cast<py::list>();
  c.present = true;
  for (const py::handle v : values) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(v.ptr(), &data, &size) != 0) throw py::error_already_set();
    c.values.push_back(ivl_text{data, static_cast<size_t>(size)});
  }
  if (c.values.empty()) throw py::value_error("a text argument without values");
  if (!t[1].is_none()) {
    const py::array index = t[1].cast<py::array>();
    if (!py::isinstance<py::array_t<int32_t>>(index) || index.ndim() != 1 ||
        static_cast<size_t>(index.size()) != rows || index.strides(0) % 4 != 0)
      throw py::value_error("a text index must be a 1-d int32 array of one entry per row");
    c.index = static_cast<const int32_t*>(index.data());
    c.index_stride = index.strides(0) / static_cast<ptrdiff_t>(sizeof(int32_t));
    // Every row must name one of the values.
    const int32_t n = static_cast<int32_t>(c.values.size());
    for (size_t i = 0; i < rows; ++i) {
      const int32_t v = c.index[static_cast<ptrdiff_t>(i) * c.index_stride];
      if (v < 0 || v >= n) throw py::value_error("a text index names no value");
    }
  }
  return c;
}

number_column read_numbers(const py::tuple& given, size_t rows) {
  number_column c;
  const py::array a = given[0].cast<py::array>();
  c.mode = static_cast<number_mode>(given[1].cast<int>());
  c.ticks_per_second = given[2].cast<int64_t>();
  c.unit = unit_of(c.ticks_per_second);
  const bool scalar = given[3].cast<bool>();
  if (a.ndim() != 1 || a.itemsize() != 8)
    throw py::value_error("a numeric argument must be a 1-d array of 8-byte values");
  if (c.mode == number_mode::host && !py::isinstance<py::array_t<double>>(a))
    throw py::value_error("host numbers must be float64");
  if (c.mode != number_mode::host && a.dtype().kind() != 'M' && a.dtype().kind() != 'm' &&
      !py::isinstance<py::array_t<int64_t>>(a))
    throw py::value_error("ticks must be 64-bit integers");
  if (scalar) {
    if (a.size() < 1) throw py::value_error("a scalar argument without a value");
  } else if (static_cast<size_t>(a.size()) != rows) {
    throw py::value_error("a numeric argument has the wrong number of rows");
  }
  c.data = static_cast<const char*>(a.data());
  c.stride = scalar ? 0 : a.strides(0);
  return c;
}

output_column read_output(const py::tuple& given, size_t rows) {
  output_column c;
  py::array a = given[0].cast<py::array>();
  c.mode = static_cast<number_mode>(given[1].cast<int>());
  c.ticks_per_second = given[2].cast<int64_t>();
  c.unit = unit_of(c.ticks_per_second);
  c.raw = given[3].cast<bool>();
  if (a.ndim() != 1 || a.itemsize() != 8 || static_cast<size_t>(a.size()) != rows ||
      a.strides(0) != 8 || !a.writeable())
    throw py::value_error("the output must be a writable contiguous 1-d array of 8-byte values");
  c.data = static_cast<char*>(a.mutable_data());
  return c;
}

// Everything one call needs, shared by its workers.
struct call_plan {
  bool advance = false;
  size_t rows = 0;
  text_column interval, keyword, base;  // keyword: the method or the alignment
  std::vector<int> kinds;               // per distinct interval; -1 when it is not one
  number_column start, second;          // second: end or n
  output_column out;
  int32_t* codes = nullptr;
  uint8_t* flags = nullptr;
};

struct worker_result {
  size_t first_refused = SIZE_MAX;  // a datetime not at midnight for a date interval
  int refused_argument = 0;         // 2 start, 3 end
  size_t failures = 0;
  size_t first_unrepresentable = SIZE_MAX;
  double unrepresentable_value = 0;  // the host's answer in that row
};

// Per-worker buffers for one chunk of rows.
struct chunk_buffers {
  double start[CHUNK];
  double second[CHUNK];
  double out[CHUNK];
  ivl_text interval[CHUNK];
  ivl_text keyword[CHUNK];
  ivl_text base[CHUNK];
};

inline ivl_texts chunk_texts(const text_column& c, size_t begin, size_t m, ivl_text* buffer) {
  if (!c.present) return ivl_texts{nullptr, 0};
  if (c.index == nullptr) return ivl_texts{c.values.data(), 0};
  const int32_t* idx = c.index + static_cast<ptrdiff_t>(begin) * c.index_stride;
  for (size_t j = 0; j < m; ++j)
    buffer[j] = c.values[static_cast<size_t>(idx[static_cast<ptrdiff_t>(j) * c.index_stride])];
  return ivl_texts{buffer, 1};
}

inline int row_kind(const call_plan& p, size_t row) {
  if (p.interval.index == nullptr) return p.kinds[0];
  return p.kinds[static_cast<size_t>(
      p.interval.index[static_cast<ptrdiff_t>(row) * p.interval.index_stride])];
}

void convert_rows(const call_plan& p, const number_column& c, size_t begin, size_t m,
                  double* buffer, worker_result& r, int argument) {
  const bool one_kind = p.interval.index == nullptr;
  const int kind0 = p.kinds[0];
  const char* first = c.data + static_cast<ptrdiff_t>(begin) * c.stride;
  if (one_kind && c.stride % 8 == 0 && reinterpret_cast<uintptr_t>(first) % 8 == 0) {
    // One kind for every row: the host converts the chunk in one call.
    const size_t done = ivl_from_ticks_column(reinterpret_cast<const int64_t*>(first), c.stride / 8,
                                              m, NAT, c.unit, value_kind(c.mode, c.unit, kind0),
                                              buffer);
    if (done < m && begin + done < r.first_refused) {
      r.first_refused = begin + done;
      r.refused_argument = argument;
    }
    return;
  }
  for (size_t j = 0; j < m; ++j) {
    int64_t t;
    std::memcpy(&t, c.data + static_cast<ptrdiff_t>(begin + j) * c.stride, sizeof t);
    bool refused = false;
    buffer[j] = convert_ticks(t, c.mode, c.unit, one_kind ? kind0 : row_kind(p, begin + j), refused);
    if (refused && begin + j < r.first_refused) {
      r.first_refused = begin + j;
      r.refused_argument = argument;
    }
  }
}

// A date or datetime on no day the host reads and writes (1582-01-01 to
// 20000-12-31) is refused as the host refuses it; datetime64[ns] holds no
// such day, and times are durations, not days.
void refuse_unwritten(const call_plan& p, const number_column& c, size_t begin, size_t m,
                      const double* buffer, worker_result& r, int argument) {
  if (c.mode != number_mode::datetime || c.unit == IVL_UNIT_NANOSECOND) return;
  const bool one_kind = p.interval.index == nullptr;
  if (one_kind) {
    const size_t j = ivl_first_unwritten(buffer, 1, m, value_kind(c.mode, c.unit, p.kinds[0]));
    if (j < m && begin + j < r.first_refused) {
      r.first_refused = begin + j;
      r.refused_argument = argument;
    }
    return;
  }
  for (size_t j = 0; j < m && begin + j < r.first_refused; ++j) {
    const ivl_kind vk = value_kind(c.mode, c.unit, row_kind(p, begin + j));
    if (!std::isnan(buffer[j]) && !ivl_has_written_form(buffer[j], vk)) {
      r.first_refused = begin + j;
      r.refused_argument = argument;
      return;
    }
  }
}

inline ivl_numbers chunk_numbers(const call_plan& p, const number_column& c, size_t begin, size_t m,
                                 double* buffer, worker_result& r, int argument) {
  if (c.mode == number_mode::host) {
    ivl_numbers n{buffer, 1};
    if (c.stride == 0) {
      n = ivl_numbers{reinterpret_cast<const double*>(c.data), 0};
    } else if (c.stride % static_cast<ptrdiff_t>(sizeof(double)) == 0) {
      n = ivl_numbers{
          reinterpret_cast<const double*>(c.data + static_cast<ptrdiff_t>(begin) * c.stride),
          c.stride / static_cast<ptrdiff_t>(sizeof(double))};
    } else {
      for (size_t j = 0; j < m; ++j)
        std::memcpy(&buffer[j], c.data + static_cast<ptrdiff_t>(begin + j) * c.stride,
                    sizeof(double));
    }
    // An infinite host number is no value: the call is refused (the host
    // says so for the row).
    const size_t count = n.stride == 0 ? 1 : m;
    for (size_t j = 0; j < count && begin + j < r.first_refused; ++j)
      if (std::isinf(n.data[static_cast<ptrdiff_t>(j) * n.stride])) {
        r.first_refused = begin + j;
        r.refused_argument = argument;
        break;
      }
    return n;
  }
  // One value for every row of one interval kind: converted once.
  const size_t rows = c.stride == 0 && p.interval.index == nullptr ? 1 : m;
  convert_rows(p, c, begin, rows, buffer, r, argument);
  refuse_unwritten(p, c, begin, rows, buffer, r, argument);
  return ivl_numbers{buffer, rows == 1 && m != 1 ? 0 : 1};
}

void run_rows(const call_plan& p, ivl_session* session, size_t begin, size_t end, chunk_buffers& b,
              worker_result& r) {
  static const double NAN_OUT = std::numeric_limits<double>::quiet_NaN();
  for (size_t at = begin; at < end; at += CHUNK) {
    const size_t m = std::min(CHUNK, end - at);
    const ivl_texts interval = chunk_texts(p.interval, at, m, b.interval);
    const ivl_texts keyword = chunk_texts(p.keyword, at, m, b.keyword);
    const ivl_texts base = chunk_texts(p.base, at, m, b.base);
    const ivl_numbers start = chunk_numbers(p, p.start, at, m, b.start, r, 2);
    const ivl_numbers second = chunk_numbers(p, p.second, at, m, b.second, r, 3);
    if (r.first_refused != SIZE_MAX) return;  // the call is refused: nothing more to do
    const bool direct = p.out.mode == number_mode::host;
    double* out = direct ? reinterpret_cast<double*>(p.out.data) + at : b.out;
    int32_t* codes = p.codes ? p.codes + at : nullptr;
    uint8_t* flags = p.flags ? p.flags + at : nullptr;
    r.failures +=
        p.advance
            ? ivl_advance(session, m, interval, start, second, keyword, base, out, codes, flags)
            : ivl_count(session, m, interval, start, second, keyword, out, codes, flags);
    if (direct) {
      if (!p.out.raw)
        for (size_t j = 0; j < m; ++j)
          if (std::isnan(out[j])) out[j] = NAN_OUT;
      continue;
    }
    int64_t* ticks = reinterpret_cast<int64_t*>(p.out.data) + at;
    const bool one_kind = p.interval.index == nullptr;
    for (size_t j = 0; j < m; ++j) {
      const int kind = one_kind ? p.kinds[0] : row_kind(p, at + j);
      int64_t start_ticks;
      std::memcpy(&start_ticks, p.start.data + static_cast<ptrdiff_t>(at + j) * p.start.stride,
                  sizeof start_ticks);
      const double start_host = start.data[static_cast<ptrdiff_t>(j) * start.stride];
      if (!std::isnan(out[j]) &&
          !ivl_has_written_form(out[j], value_kind(p.out.mode, p.out.unit, kind))) {
        // A result on no day the host writes is no answer (the module
        // does not bound the times of a day): missing, as a failed row.
        ticks[j] = NAT;
        if (codes != nullptr) codes[j] = IVL_STATUS_INVALID_ARGUMENT;
        if (flags != nullptr) flags[j] = 0;
        ++r.failures;
        continue;
      }
      if (!result_to_ticks(out[j], start_host, start_ticks, p.start, p.out, kind, ticks[j])) {
        if (r.first_unrepresentable == SIZE_MAX) {
          r.first_unrepresentable = at + j;
          r.unrepresentable_value = out[j];
        }
        ticks[j] = NAT;
      }
    }
  }
}

// Runs the plan over the sessions (one worker thread per session beyond the
// first); returns (rows that failed, first row whose result does not fit
// the output's unit or -1, the host's answer in that row, first row whose
// datetime is refused for a date interval or -1, its argument).
py::tuple run_plan(call_plan& p, const std::vector<Session*>& sessions) {
  if (sessions.empty()) throw py::value_error("no session");
  std::vector<std::shared_lock<std::shared_mutex>> locks;
  std::vector<ivl_session*> handles;
  for (Session* s : sessions) {
    locks.emplace_back(s->life());
    handles.push_back(s->open_session());
  }
  // Each worker session checks the calendars for itself; a writer replacing
  // a file between the checks of two workers would mix two versions in one
  // answer. The versions every worker read are compared after the run: when
  // they differ the call runs again, and after a few tries on one session
  // alone (one request, one version of each calendar).
  constexpr int PARALLEL_TRIES = 3;
  const size_t split =
      std::max<size_t>(1, std::min(sessions.size(), (p.rows + CHUNK - 1) / CHUNK));
  std::vector<worker_result> results;
  std::vector<uint64_t> versions;
  for (int attempt = 0;; ++attempt) {
    const size_t workers = attempt < PARALLEL_TRIES ? split : 1;
    results.assign(workers, worker_result{});
    versions.assign(workers, 0);
    auto work = [&](size_t w) {
      auto buffers = std::make_unique<chunk_buffers>();
      const size_t per = (p.rows + workers - 1) / workers;
      const size_t begin = std::min(p.rows, w * per);
      const size_t end = std::min(p.rows, begin + per);
      // The call is one request of the user, however many chunks it takes:
      // every row answers from one version of each calendar.
      ivl_begin_request(handles[w]);
      run_rows(p, handles[w], begin, end, *buffers, results[w]);
      versions[w] = ivl_request_versions(handles[w]);
      ivl_end_request(handles[w]);
    };
    {
      std::unique_ptr<py::gil_scoped_release> release;
      if (p.rows >= GIL_RELEASE_ROWS || workers > 1)
        release = std::make_unique<py::gil_scoped_release>();
      std::vector<std::thread> threads;
      for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
      work(0);
      for (std::thread& t : threads) t.join();
    }
    // A worker that read no data set answered from none: it agrees with all.
    uint64_t seen = 0;
    bool one_version = true;
    for (const uint64_t v : versions) {
      if (v == 0) continue;
      if (seen != 0 && v != seen) one_version = false;
      seen = v;
    }
    if (one_version || workers == 1) break;
  }
  size_t failures = 0;
  size_t first = SIZE_MAX;
  double value = 0;
  size_t refused = SIZE_MAX;
  int refused_argument = 0;
  for (const worker_result& r : results) {
    failures += r.failures;
    if (r.first_refused < refused) {
      refused = r.first_refused;
      refused_argument = r.refused_argument;
    }
    if (r.first_unrepresentable < first) {
      first = r.first_unrepresentable;
      value = r.unrepresentable_value;
    }
  }
  return py::make_tuple(failures, first == SIZE_MAX ? py::int_(-1) : py::int_(first), value,
                        refused == SIZE_MAX ? py::int_(-1) : py::int_(refused), refused_argument);
}

std::vector<Session*> read_sessions(const py::list& sessions) {
  std::vector<Session*> out;
  for (const py::handle s : sessions) out.push_back(s.cast<Session*>());
  return out;
}

void read_codes(call_plan& p, const py::object& codes, const py::object& flags) {
  if (!codes.is_none()) {
    py::array_t<int32_t> a = codes.cast<py::array_t<int32_t>>();
    if (a.ndim() != 1 || static_cast<size_t>(a.size()) != p.rows || a.strides(0) != 4)
      throw py::value_error("codes must be a contiguous int32 array of one entry per row");
    p.codes = a.mutable_data();
  }
  if (!flags.is_none()) {
    py::array_t<uint8_t> a = flags.cast<py::array_t<uint8_t>>();
    if (a.ndim() != 1 || static_cast<size_t>(a.size()) != p.rows || a.strides(0) != 1)
      throw py::value_error("flags must be a contiguous uint8 array of one entry per row");
    p.flags = a.mutable_data();
  }
}

void check_plan(const call_plan& p) {
  if (p.kinds.size() != (p.interval.index == nullptr ? 1 : p.interval.values.size()))
    throw py::value_error("one kind per distinct interval is needed");
  if (!p.interval.present) throw py::value_error("an interval is needed");
}

py::tuple count(const py::list& sessions, size_t rows, const py::object& interval,
                const std::vector<int>& kinds, const py::tuple& start, const py::tuple& end,
                const py::object& method, const py::tuple& out, const py::object& codes,
                const py::object& flags) {
  call_plan p;
  p.rows = rows;
  p.interval = read_texts(interval, rows);
  p.kinds = kinds;
  p.keyword = read_texts(method, rows);
  p.start = read_numbers(start, rows);
  p.second = read_numbers(end, rows);
  p.out = read_output(out, rows);
  read_codes(p, codes, flags);
  check_plan(p);
  return run_plan(p, read_sessions(sessions));
}

py::tuple advance(const py::list& sessions, size_t rows, const py::object& interval,
                  const std::vector<int>& kinds, const py::tuple& start, const py::tuple& n,
                  const py::object& alignment, const py::object& base, const py::tuple& out,
                  const py::object& codes, const py::object& flags) {
  call_plan p;
  p.advance = true;
  p.rows = rows;
  p.interval = read_texts(interval, rows);
  p.kinds = kinds;
  p.keyword = read_texts(alignment, rows);
  p.base = read_texts(base, rows);
  if (p.base.present && !p.keyword.present)
    throw py::value_error("a base interval needs an alignment");
  p.start = read_numbers(start, rows);
  p.second = read_numbers(n, rows);
  p.out = read_output(out, rows);
  read_codes(p, codes, flags);
  check_plan(p);
  return run_plan(p, read_sessions(sessions));
}

// The conversions alone: ticks -> host numbers for an interval kind.
void to_host(const py::tuple& values, int kind, py::array_t<double> out) {
  const size_t rows = static_cast<size_t>(out.size());
  const number_column c = read_numbers(values, rows);
  if (out.ndim() != 1 || out.strides(0) != 8) throw py::value_error("out must be contiguous");
  double* o = out.mutable_data();
  for (size_t i = 0; i < rows; ++i) {
    if (c.mode == number_mode::host) {
      std::memcpy(&o[i], c.data + static_cast<ptrdiff_t>(i) * c.stride, sizeof(double));
      continue;
    }
    int64_t t;
    std::memcpy(&t, c.data + static_cast<ptrdiff_t>(i) * c.stride, sizeof t);
    o[i] = ticks_to_host(t, c.mode, c.unit, kind);
  }
}

// Host numbers -> ticks; returns (first row that does not fit or -1, its value).
py::tuple from_host(const py::array_t<double>& values, const py::tuple& out_given, int kind) {
  if (values.ndim() != 1) throw py::value_error("values must be 1-d");
  const size_t rows = static_cast<size_t>(values.size());
  const output_column c = read_output(out_given, rows);
  if (c.mode == number_mode::host) throw py::value_error("from_host gives ticks");
  int64_t* o = reinterpret_cast<int64_t*>(c.data);
  const auto v = values.unchecked<1>();
  for (size_t i = 0; i < rows; ++i)
    if (!host_to_ticks(v(static_cast<py::ssize_t>(i)), c.mode, c.unit, kind, o[i]))
      return py::make_tuple(py::int_(i), v(static_cast<py::ssize_t>(i)));
  return py::make_tuple(py::int_(-1), 0.0);
}

// Whole numbers (int64) -> host numbers; returns the first row a host
// number cannot hold exactly, or -1.
py::ssize_t integers_to_host(const py::array_t<int64_t>& values, py::array_t<double> out) {
  const auto v = values.unchecked<1>();
  auto o = out.mutable_unchecked<1>();
  if (o.shape(0) != v.shape(0)) throw py::value_error("integers_to_host: out differs in length");
  for (py::ssize_t i = 0; i < v.shape(0); ++i)
    if (ivl_number_from_integer(v(i), &o(i)) != 0) return i;
  return -1;
}

std::string format_value(double value, int kind) {
  char buf[128];
  const size_t n = ivl_format_value(value, static_cast<ivl_kind>(kind), buf, sizeof buf);
  return std::string(buf, std::min(n, sizeof buf - 1));
}

// ---- One row given as Python scalars --------------------------------------
//
// A call per row (a loop, DataFrame.apply) gives floats, ints and datetime64
// scalars one at a time. The quick route reads those forms here, without
// building columns, and takes every rule from the same code as the column
// route: the conversions above, the host's fit of a value to an interval,
// the interval kinds and the words the module takes. Whatever it does not
// take for certain (another form, a refusal, a failure to be raised) it
// leaves to the general route by answering NotImplemented.

// The form of one scalar argument.
struct scalar_value {
  number_mode mode = number_mode::host;
  int64_t ticks_per_second = 0;  // of a datetime64 (0: days)
  int64_t ticks = 0;
  double host = 0;         // a float's value
  bool timestamp = false;    // a pandas Timestamp (nanoseconds)
  bool python_date = false;  // a datetime.date (days)
};

// The numpy types and units the quick route knows.
struct quick_forms {
  PyTypeObject* datetime64 = nullptr;
  PyObject* timestamp = nullptr;  // pandas' Timestamp, when pandas is there
  PyObject* value = nullptr;      // the names of a Timestamp's attributes
  PyObject* tzinfo = nullptr;
  PyObject* descr[5] = {};  // datetime64 D, s, ms, us, ns
};
quick_forms QUICK;

// datetime64 units -> ticks per second (-1: a unit the quick route leaves).
int64_t ticks_per_second_of(NPY_DATETIMEUNIT unit) {
  switch (unit) {
    case NPY_FR_D: return 0;
    case NPY_FR_s: return 1;
    case NPY_FR_ms: return 1000;
    case NPY_FR_us: return 1000000;
    case NPY_FR_ns: return 1000000000;
    default: return -1;
  }
}

PyObject* descr_of(int64_t tps) {
  switch (tps) {
    case 0: return QUICK.descr[0];
    case 1: return QUICK.descr[1];
    case 1000: return QUICK.descr[2];
    case 1000000: return QUICK.descr[3];
    default: return QUICK.descr[4];
  }
}

bool read_scalar(PyObject* o, scalar_value& v) {
  if (PyFloat_Check(o)) {
    v.host = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    // A whole number a host number cannot hold: the general route refuses it.
    return overflow == 0 && ivl_number_from_integer(n, &v.host) == 0;
  }
  if (Py_TYPE(o) == QUICK.datetime64) {
    const auto* d = reinterpret_cast<const PyDatetimeScalarObject*>(o);
    if (d->obmeta.num != 1) return false;
    v.ticks_per_second = ticks_per_second_of(d->obmeta.base);
    if (v.ticks_per_second < 0) return false;
    v.mode = number_mode::datetime;
    v.ticks = d->obval;
    return true;
  }
  if (PyDate_CheckExact(o)) {
    // Read as the host reads the date's ISO text.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", PyDateTime_GET_YEAR(o),
                                PyDateTime_GET_MONTH(o), PyDateTime_GET_DAY(o));
    double day = 0;
    ivl_kind kind = IVL_KIND_NUMBER;
    if (ivl_parse_value(text, static_cast<size_t>(n), &day, &kind, nullptr) != 0 ||
        kind != IVL_KIND_DATE || ivl_to_ticks(day, IVL_KIND_DATE, IVL_UNIT_DAY, &v.ticks) != 0)
      return false;
    v.mode = number_mode::datetime;
    v.ticks_per_second = 0;
    v.python_date = true;
    return true;
  }
  if (QUICK.timestamp != nullptr && Py_TYPE(o) == reinterpret_cast<PyTypeObject*>(QUICK.timestamp)) {
    const py::object zone = py::reinterpret_steal<py::object>(PyObject_GetAttr(o, QUICK.tzinfo));
    if (!zone || !zone.is_none()) {  // the general route refuses zones
      PyErr_Clear();
      return false;
    }
    const py::object ns = py::reinterpret_steal<py::object>(PyObject_GetAttr(o, QUICK.value));
    if (!ns) {
      PyErr_Clear();
      return false;
    }
    v.mode = number_mode::datetime;
    v.ticks_per_second = 1000000000;
    v.ticks = PyLong_AsLongLong(ns.ptr());
    if (v.ticks == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    v.timestamp = true;
    return true;
  }
  return false;
}

// An ASCII str as a text; false for anything else.
bool read_text(PyObject* o, ivl_text& t) {
  if (!PyUnicode_CheckExact(o) || !PyUnicode_IS_ASCII(o)) return false;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  t = ivl_text{data, static_cast<size_t>(size)};
  return true;
}

// The kind of an interval the host reads; false when it is not one (the
// general route says why).
bool quick_kind(Session& s, const ivl_text& t, int& kind) {
  std::string key(t.data, t.size);
  const auto found = s.kinds.find(key);
  if (found != s.kinds.end()) {
    kind = found->second;
    return true;
  }
  ivl_kind k = IVL_KIND_NUMBER;
  if (ivl_interval_kind(s.handle(), t, &k, nullptr, 0) != 0) return false;
  kind = static_cast<int>(k);
  s.kinds.emplace(std::move(key), kind);
  return true;
}

// The host number of a scalar for an interval of kind; false when the
// interval does not take the value (the general route refuses it).
bool scalar_to_host(const scalar_value& v, int kind, double& host) {
  if (v.mode == number_mode::host) {
    host = v.host;
    return true;
  }
  const ivl_kind given = v.ticks_per_second == 0 ? IVL_KIND_DATE : IVL_KIND_DATETIME;
  if (!(given == IVL_KIND_DATETIME && kind == IVL_KIND_DATE)) {
    double probe = 0;
    if (ivl_fit_value(&probe, given, static_cast<ivl_kind>(kind), 1, "", 0, nullptr, 0) != 0)
      return false;
  }
  bool refused = false;
  host = convert_ticks(v.ticks, v.mode, unit_of(v.ticks_per_second), kind, refused);
  return !refused;
}

// Whether a scalar's host number is one the host takes (finite; a date or
// datetime on a day that is written): otherwise the general route refuses it.
bool quick_in_range(const scalar_value& v, int kind, double host) {
  if (std::isnan(host)) return true;
  if (v.mode == number_mode::host) return !std::isinf(host);
  return ivl_has_written_form(host, value_kind(v.mode, unit_of(v.ticks_per_second), kind)) != 0;
}

py::object not_taken() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

py::object host_result(double out) {
  return py::float_(std::isnan(out) ? std::numeric_limits<double>::quiet_NaN() : out);
}

// The datetime.date of a result day (None for a missing one);
// NotImplemented when it is no date Python holds, or has a time of day.
py::object python_date(double day, int kind) {
  if (kind != IVL_KIND_DATE) return not_taken();
  if (std::isnan(day)) return py::none();
  ivl_civil civil{};
  if (ivl_split_value(day, IVL_KIND_DATE, &civil) != 0 || civil.year < 1 || civil.year > 9999)
    return not_taken();
  PyObject* d = PyDate_FromDate(civil.year, civil.month, civil.day);
  if (d == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(d);
}

// A 1-d numpy array argument the quick route takes: float64 host numbers or
// datetime64 of a unit it converts, in this machine's byte order.
bool read_array(PyObject* o, number_column& c, size_t& rows) {
  if (Py_TYPE(o) != &PyArray_Type) return false;
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (PyArray_NDIM(a) != 1 || !PyArray_ISNOTSWAPPED(a) || PyArray_DIM(a, 0) == 0 ||
      PyArray_STRIDE(a, 0) % 8 != 0 || !PyArray_ISALIGNED(a))
    return false;
  PyArray_Descr* d = PyArray_DESCR(a);
  if (d->type_num == NPY_DOUBLE) {
    c.mode = number_mode::host;
  } else if (d->type_num == NPY_DATETIME) {
    const PyArray_DatetimeMetaData& meta =
        reinterpret_cast<PyArray_DatetimeDTypeMetaData*>(d->c_metadata)->meta;
    const int64_t tps = ticks_per_second_of(meta.base);
    if (meta.num != 1 || tps < 0) return false;
    c.mode = number_mode::datetime;
    c.ticks_per_second = tps;
    c.unit = unit_of(tps);
  } else {
    return false;
  }
  c.data = PyArray_BYTES(a);
  c.stride = PyArray_STRIDE(a, 0);
  rows = static_cast<size_t>(PyArray_DIM(a, 0));
  return true;
}

// One argument of a call the quick route takes: a scalar or a 1-d array.
struct quick_argument {
  scalar_value scalar;
  number_column column;
  size_t rows = 1;
  bool array = false;
};

bool read_argument(PyObject* o, quick_argument& q) {
  if (read_scalar(o, q.scalar)) {
    q.column.mode = q.scalar.mode;
    q.column.ticks_per_second = q.scalar.ticks_per_second;
    q.column.unit = unit_of(q.scalar.ticks_per_second);
    q.column.data = q.scalar.mode == number_mode::host
                        ? reinterpret_cast<const char*>(&q.scalar.host)
                        : reinterpret_cast<const char*>(&q.scalar.ticks);
    q.column.stride = 0;
    return true;
  }
  q.array = read_array(o, q.column, q.rows);
  return q.array;
}

// Whether an interval of kind takes the values of a column (a datetime at
// midnight for a date interval is judged row by row, as it is converted).
bool column_fits(const number_column& c, int kind) {
  if (c.mode == number_mode::host) return true;
  const ivl_kind given = c.unit == IVL_UNIT_DAY ? IVL_KIND_DATE : IVL_KIND_DATETIME;
  if (given == IVL_KIND_DATETIME && kind == IVL_KIND_DATE) return true;
  double probe = 0;
  return ivl_fit_value(&probe, given, static_cast<ivl_kind>(kind), 1, "", 0, nullptr, 0) == 0;
}

PyObject* empty_array(size_t rows, PyObject* descr) {
  npy_intp n = static_cast<npy_intp>(rows);
  Py_INCREF(descr);  // stolen by PyArray_Empty
  PyObject* a = PyArray_Empty(1, &n, reinterpret_cast<PyArray_Descr*>(descr), 0);
  if (a == nullptr) throw py::error_already_set();
  return a;
}

// A call over 1-d arrays (and scalars): one interval, method or alignment
// for every row, no base. NotImplemented for the general route.
py::object quick_columns(Session& s, bool advance, const ivl_text& it, const quick_argument& a,
                         const quick_argument& b, bool has_word, const ivl_text& word,
                         bool raise) {
  size_t rows = 1;
  for (const quick_argument* q : {&a, &b})
    if (q->array) {
      if (rows != 1 && q->rows != rows) return not_taken();  // the general route says why
      rows = q->rows;
    }
  // Results as Python objects: the general route.
  if (a.scalar.timestamp || a.scalar.python_date) return not_taken();
  int kind = 0;
  {
    std::shared_lock lock(s.life());
    if (s.closed() || !quick_kind(s, it, kind)) return not_taken();
  }
  if (!column_fits(a.column, kind) || (!advance && !column_fits(b.column, kind))) return not_taken();
  call_plan p;
  p.advance = advance;
  p.rows = rows;
  p.interval.present = true;
  p.interval.values = {it};
  p.kinds = {kind};
  if (has_word) {
    p.keyword.present = true;
    p.keyword.values = {word};
  }
  p.start = a.column;
  p.second = b.column;
  int64_t out_tps = 0;
  const bool ticks = advance && a.column.mode != number_mode::host;
  if (ticks) {
    // A date moved by a datetime interval has a time of day: seconds.
    out_tps = a.column.unit == IVL_UNIT_DAY && kind == IVL_KIND_DATETIME ? 1 : a.column.ticks_per_second;
    p.out.mode = a.column.mode;
    p.out.ticks_per_second = out_tps;
    p.out.unit = unit_of(out_tps);
  }
  py::object out = py::reinterpret_steal<py::object>(
      ticks ? empty_array(rows, descr_of(out_tps))
            : py::array_t<double>(static_cast<py::ssize_t>(rows)).release().ptr());
  p.out.data = static_cast<char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(out.ptr())));
  std::vector<int32_t> codes;
  if (raise) {
    codes.resize(rows);
    p.codes = codes.data();
  }
  const py::tuple outcome = run_plan(p, {&s});
  if (outcome[1].cast<py::ssize_t>() >= 0 || outcome[3].cast<py::ssize_t>() >= 0) return not_taken();
  if (raise && outcome[0].cast<size_t>() > 0) {
    for (const int32_t code : codes)
      if (code == IVL_STATUS_INVALID_ARGUMENT) return not_taken();  // raised there, with its reason
  }
  return out;
}

// count over one row of scalars, or 1-d arrays; NotImplemented for the
// general route. raise: a failed row must raise (the general route says
// why).
py::object quick_count(Session& s, py::handle interval, py::handle start, py::handle end,
                       py::handle method, bool raise) {
  ivl_text it{}, word{};
  quick_argument a, b;
  if (!read_text(interval.ptr(), it) || !read_argument(start.ptr(), a) ||
      !read_argument(end.ptr(), b))
    return not_taken();
  const bool has_word = !method.is_none();
  if (has_word && (!read_text(method.ptr(), word) || ivl_method_letter(word) == 0))
    return not_taken();
  if (a.array || b.array) return quick_columns(s, false, it, a, b, has_word, word, raise);
  std::shared_lock lock(s.life());
  int kind = 0;
  double x = 0, y = 0;
  if (s.closed() || !quick_kind(s, it, kind) || !scalar_to_host(a.scalar, kind, x) ||
      !scalar_to_host(b.scalar, kind, y) || !quick_in_range(a.scalar, kind, x) ||
      !quick_in_range(b.scalar, kind, y))
    return not_taken();
  double out = 0;
  int32_t code = 0;
  ivl_count(s.handle(), 1, ivl_texts{&it, 0}, ivl_numbers{&x, 0}, ivl_numbers{&y, 0},
            has_word ? ivl_texts{&word, 0} : ivl_texts{nullptr, 0}, &out, &code, nullptr);
  if (code != 0 && raise) return not_taken();
  return host_result(out);
}

// advance over one row of scalars, or 1-d arrays, without a base;
// NotImplemented for the general route.
py::object quick_advance(Session& s, py::handle interval, py::handle start, py::handle n,
                         py::handle alignment, bool raise) {
  ivl_text it{}, word{};
  quick_argument a, k;
  if (!read_text(interval.ptr(), it) || !read_argument(start.ptr(), a) ||
      !read_argument(n.ptr(), k) || k.column.mode != number_mode::host)
    return not_taken();
  const bool has_word = !alignment.is_none();
  if (has_word && (!read_text(alignment.ptr(), word) || ivl_alignment_letter(word) == 0))
    return not_taken();
  if (a.array || k.array) return quick_columns(s, true, it, a, k, has_word, word, raise);
  std::shared_lock lock(s.life());
  int kind = 0;
  double x = 0;
  if (s.closed() || !quick_kind(s, it, kind) || !scalar_to_host(a.scalar, kind, x) ||
      !quick_in_range(a.scalar, kind, x) || std::isinf(k.scalar.host))
    return not_taken();
  double out = 0;
  int32_t code = 0;
  ivl_advance(s.handle(), 1, ivl_texts{&it, 0}, ivl_numbers{&x, 0}, ivl_numbers{&k.scalar.host, 0},
              has_word ? ivl_texts{&word, 0} : ivl_texts{nullptr, 0}, ivl_texts{nullptr, 0}, &out,
              &code, nullptr);
  if (code != 0 && raise) return not_taken();
  if (a.scalar.mode == number_mode::host) return host_result(out);
  // A result on no written day: the general route answers it (a failed row).
  if (!std::isnan(out) &&
      !ivl_has_written_form(out, value_kind(a.scalar.mode, unit_of(a.scalar.ticks_per_second), kind)))
    return not_taken();
  if (a.scalar.python_date) return python_date(out, kind);
  // A date moved by a datetime interval has a time of day: seconds.
  const int64_t tps = a.scalar.ticks_per_second == 0 && kind == IVL_KIND_DATETIME
                          ? 1
                          : a.scalar.ticks_per_second;
  output_column to;
  to.mode = a.scalar.mode;
  to.ticks_per_second = tps;
  to.unit = unit_of(tps);
  int64_t ticks = NAT;
  if (!result_to_ticks(out, x, a.scalar.ticks, a.column, to, kind, ticks)) return not_taken();
  PyObject* result = PyArray_Scalar(&ticks, reinterpret_cast<PyArray_Descr*>(descr_of(tps)), nullptr);
  if (result == nullptr) throw py::error_already_set();
  py::object value = py::reinterpret_steal<py::object>(result);
  if (!a.scalar.timestamp) return value;
  PyObject* stamp = PyObject_CallOneArg(QUICK.timestamp, value.ptr());
  if (stamp == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(stamp);
}

// Tells the quick route pandas' Timestamp type.
void quick_timestamp(py::object type) { QUICK.timestamp = type.release().ptr(); }

void start_quick_route() {
  if (_import_array() < 0) throw py::error_already_set();
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  QUICK.datetime64 = &PyDatetimeArrType_Type;
  const py::object dtype = py::module_::import("numpy").attr("dtype");
  const char* units[5] = {"M8[D]", "M8[s]", "M8[ms]", "M8[us]", "M8[ns]"};
  for (int i = 0; i < 5; ++i) QUICK.descr[i] = dtype(units[i]).release().ptr();
  QUICK.value = PyUnicode_InternFromString("value");
  QUICK.tzinfo = PyUnicode_InternFromString("tzinfo");
}

}  // namespace

PYBIND11_MODULE(_ivl, m) {
  m.doc() = "Host sessions and column calls of the interval functions.";
  py::class_<Session>(m, "Session")
      .def(py::init([](std::optional<std::string> module_dir) {
             return std::make_unique<Session>(module_dir ? &*module_dir : nullptr);
           }),
           py::arg("module_dir") = py::none())
      .def("close", &Session::close)
      .def_property_readonly("closed", &Session::closed)
      .def("set_option", &Session::set_option)
      .def("add_library", &Session::add_library)
      .def("add_table", &Session::add_table)
      .def("interval_kind", &Session::interval_kind)
      .def("version", &Session::version)
      .def("text_argument", &Session::text_argument)
      .def("fit_argument", &Session::fit_argument)
      .def("failure_message", &Session::failure_message)
      .def("quick_count", &quick_count)
      .def("quick_advance", &quick_advance);
  start_quick_route();
  m.def("quick_timestamp", &quick_timestamp);
  m.def("count", &count);
  m.def("advance", &advance);
  m.def("to_host", &to_host);
  m.def("format_value", &format_value);
  m.def("from_host", &from_host);
  m.def("result_name", [](int32_t code) { return std::string(ivl_result_name(code)); });
  m.def("missing", [](char letter) { return ivl_missing(letter); });
  m.def("missing_letter", [](double value) -> std::optional<std::string> {
    const char letter = ivl_missing_letter(value);
    if (letter == 0) return std::nullopt;
    return std::string(1, letter);
  });
  m.def("integers_to_host", &integers_to_host);
  m.def("check_intervalds", [](const std::string& text) {
    std::string problems(4096, '\0');
    ivl_check_intervalds(text.data(), text.size(), problems.data(), problems.size());
    return latin1(problems.c_str());
  });
  m.def("argument_name", [](int function, int argument) {
    return std::string(ivl_argument_name(static_cast<ivl_function>(function), argument));
  });
  m.attr("STATUS_OK") = IVL_STATUS_OK;
  m.attr("STATUS_MISSING_ARGUMENT") = IVL_STATUS_MISSING_ARGUMENT;
  m.attr("STATUS_INVALID_ARGUMENT") = IVL_STATUS_INVALID_ARGUMENT;
  m.attr("FUNCTION_COUNT") = static_cast<int>(IVL_FUNCTION_COUNT);
  m.attr("FUNCTION_ADVANCE") = static_cast<int>(IVL_FUNCTION_ADVANCE);
  m.attr("EXACT_INTEGER_LIMIT") = IVL_EXACT_INTEGER_LIMIT;
  m.attr("KIND_NUMBER") = static_cast<int>(IVL_KIND_NUMBER);
  m.attr("KIND_DATE") = static_cast<int>(IVL_KIND_DATE);
  m.attr("KIND_DATETIME") = static_cast<int>(IVL_KIND_DATETIME);
  m.attr("KIND_TIME") = static_cast<int>(IVL_KIND_TIME);
  m.attr("KIND_MISSING") = static_cast<int>(IVL_KIND_MISSING);
  m.attr("CHUNK_ROWS") = CHUNK;
}
