// Benchmarks of the two interval functions through the real path: one host
// session, the module loaded by the host's loader, calls through the function
// vector with real argument blocks.
//
// Each benchmark walks a fixed table of 1024 start values (days from 1990 to
// 2030, or their datetimes) so that branch prediction sees realistic data.
// BM_Floor is the bare arithmetic of a MONTH count (two day-to-civil
// conversions and a subtraction), the yardstick the others are compared to.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#endif

#include "host/values/civil_days.h"
#include "host/datasets/data_set_services.h"
#include "host/ivl_host.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"
#include "module/interval/parser.h"
#include "tests/support/misaligned_call.h"

namespace {

constexpr int TABLE = 1024;

// Day numbers of the value tables (day 0 = 1 January 1960), from the host's
// conversion.
using refhost::to_days;

static_assert(to_days(1960, 1, 1) == 0);
static_assert(to_days(1970, 1, 1) == 3653);
static_assert(to_days(2015, 1, 1) == 20089);
static_assert(to_days(1959, 12, 31) == -1);

// IVL_BENCH_MODULE_DIR names another folder to load libdorvalme.so from (a
// build of another commit, measured with this same program and host).
struct Host {
  refhost::Session session;
  const refhost::LoadedModule* module = nullptr;
  std::filesystem::path calendars;
  Host() {
    if (const char* dir = std::getenv("IVL_BENCH_MODULE_DIR"); dir != nullptr && *dir != 0) {
      session.set_module_dir(dir);
    }
    module = session.load_module();
    if (module == nullptr) {
      std::fprintf(stderr, "cannot load the module: %s\n", session.last_error().c_str());
      std::abort();
    }
  }
};

Host& host() {
  static Host* h = new Host();  // lives for the whole run
  return *h;
}

// One call's argument block, texts and numbers, built once and reused.
struct Call {
  ivl::argument_block block{};
  ivl::text_descriptor texts[ivl::ARGUMENT_SLOTS]{};
  double numbers[ivl::ARGUMENT_SLOTS]{};
  std::string storage[ivl::ARGUMENT_SLOTS];

  void text(int i, const std::string& s) {
    storage[i] = s;
    texts[i].length = static_cast<uint16_t>(storage[i].size());
    texts[i].bytes = storage[i].data();
    block.arg[i].value = &texts[i];
  }
  void number(int i, double v) {
    numbers[i] = v;
    block.arg[i].value = &numbers[i];
  }
  void arguments(int n) { block.arg[0].count = n; }
};

std::vector<double> start_days() {
  std::vector<double> v(TABLE);
  const int64_t first = to_days(1990, 1, 1);
  const int64_t last = to_days(2030, 1, 1);
  for (int i = 0; i < TABLE; ++i)
    v[i] = static_cast<double>(first + (last - first) * i / TABLE + i % 7);
  return v;
}

void report_failure(benchmark::State& state, int32_t code) {
  if (code != 0) state.SkipWithError(("result code " + std::to_string(code)).c_str());
}

// count(interval, start, start + span [, method]); datetimes when seconds.
void run_count(benchmark::State& state, const char* interval, double span, bool seconds,
               const char* method) {
  Host& h = host();
  Call call;
  call.text(1, interval);
  call.arguments(method ? 4 : 3);
  if (method) call.text(4, method);
  std::vector<double> starts = start_days();
  if (seconds)
    for (double& s : starts) s = s * 86400 + 37800;  // 10:30
  double result = 0;
  int32_t code = 0;
  int i = 0;
  call.number(2, 0);
  call.number(3, 0);
  for (auto _ : state) {
    call.numbers[2] = starts[i];
    call.numbers[3] = starts[i] + span;
    code |= h.module->vector->count(&call.block, &result);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TABLE - 1);
  }
  report_failure(state, code);
}

// advance(interval, start, n [, alignment [, base]]).
void run_advance(benchmark::State& state, const char* interval, double n, bool seconds,
                 const char* alignment, const char* base) {
  Host& h = host();
  Call call;
  call.text(1, interval);
  call.number(3, n);
  int count = 3;
  if (alignment) call.text(4, alignment), count = 4;
  if (base) call.text(5, base), count = 5;
  call.arguments(count);
  std::vector<double> starts = start_days();
  if (seconds)
    for (double& s : starts) s = s * 86400 + 37800;
  double result = 0;
  int32_t code = 0;
  int i = 0;
  call.number(2, 0);
  for (auto _ : state) {
    call.numbers[2] = starts[i];
    code |= h.module->vector->advance(&call.block, &result);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TABLE - 1);
  }
  report_failure(state, code);
}

// The floor: a MONTH count's bare arithmetic, inlined, no host, no parsing.
constexpr int32_t month_index_of(int64_t day) {
  const refhost::civil_date date = refhost::from_days(day);
  return static_cast<int32_t>(12 * (date.year - 1960) + (date.month - 1));
}

static_assert(month_index_of(0) == 0);
static_assert(month_index_of(-1) == -1);
static_assert(month_index_of(20089) == 12 * 55);
static_assert(month_index_of(20089 + 31) == 12 * 55 + 1);
static_assert(month_index_of(to_days(2000, 2, 29)) == 12 * 40 + 1);

void BM_Floor(benchmark::State& state) {
  std::vector<double> starts = start_days();
  double result = 0;
  int i = 0;
  for (auto _ : state) {
    const double s = starts[i];
    const double e = s + 31;
    result = static_cast<double>(month_index_of(static_cast<int64_t>(e)) -
                                 month_index_of(static_cast<int64_t>(s)));
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TABLE - 1);
  }
}
BENCHMARK(BM_Floor);

#define COUNT_BENCH(name, interval, span, seconds, method)                                     \
  void BM_Count_##name(benchmark::State& s) { run_count(s, interval, span, seconds, method); } \
  BENCHMARK(BM_Count_##name);

COUNT_BENCH(DAY, "DAY", 45, false, nullptr)
COUNT_BENCH(MONTH, "MONTH", 45, false, nullptr)
COUNT_BENCH(QTR_2, "QTR.2", 200, false, nullptr)
COUNT_BENCH(YEAR, "YEAR", 800, false, nullptr)
COUNT_BENCH(WEEK, "WEEK", 45, false, nullptr)
COUNT_BENCH(WEEKDAY, "WEEKDAY", 45, false, nullptr)
COUNT_BENCH(WEEKDAY17W, "WEEKDAY17W", 45, false, nullptr)
COUNT_BENCH(YEARV, "YEARV", 800, false, nullptr)
COUNT_BENCH(R445MON, "R445MON", 45, false, nullptr)
COUNT_BENCH(TENDAY, "TENDAY", 45, false, nullptr)
COUNT_BENCH(DTMONTH, "DTMONTH", 45 * 86400.0, true, nullptr)
COUNT_BENCH(HOUR, "HOUR", 100000, true, nullptr)
COUNT_BENCH(MONTH_continuous, "MONTH", 45, false, "C")

#if defined(__i386__)
// The entry called the way a host may call it on i386: with the stack only
// 4-byte aligned at the call (tests/support/misaligned_call.h).
void BM_Count_MONTH_stack4(benchmark::State& state) {
  Host& h = host();
  Call call;
  call.text(1, "MONTH");
  call.arguments(3);
  const std::vector<double> starts = start_days();
  double result = 0;
  int32_t code = 0;
  int i = 0;
  call.number(2, 0);
  call.number(3, 0);
  for (auto _ : state) {
    call.numbers[2] = starts[i];
    call.numbers[3] = starts[i] + 45;
    code |= ivltest::call_with_stack_off_by_4(h.module->vector->count, &call.block, &result);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TABLE - 1);
  }
  report_failure(state, code);
}
BENCHMARK(BM_Count_MONTH_stack4);
#endif

#define ADVANCE_BENCH(name, interval, n, seconds, alignment, base) \
  void BM_Advance_##name(benchmark::State& s) {                    \
    run_advance(s, interval, n, seconds, alignment, base);         \
  }                                                                \
  BENCHMARK(BM_Advance_##name);

ADVANCE_BENCH(MONTH, "MONTH", 1, false, nullptr, nullptr)
ADVANCE_BENCH(MONTH_B, "MONTH", 1, false, "B", nullptr)
ADVANCE_BENCH(MONTH_M, "MONTH", 1, false, "M", nullptr)
ADVANCE_BENCH(MONTH_E, "MONTH", 1, false, "E", nullptr)
ADVANCE_BENCH(MONTH_S, "MONTH", 1, false, "S", nullptr)
ADVANCE_BENCH(WEEKDAY_10, "WEEKDAY", 10, false, nullptr, nullptr)
ADVANCE_BENCH(YEARV_S, "YEARV", 1, false, "S", nullptr)
ADVANCE_BENCH(R445QTR_S, "R445QTR", 1, false, "S", nullptr)
ADVANCE_BENCH(DTDAY_E, "DTDAY", 1, true, "E", nullptr)
ADVANCE_BENCH(YEAR_S_base_MONTH, "YEAR", 1, false, "S", "MONTH")

// Parsing alone, through the module's parser with the session's context.
void run_parse(benchmark::State& state, const char* text) {
  Host& h = host();
  mcn_main(h.session.context(), 1);  // the static copy's context, for upper-casing
  ivl::parsed_interval record{};
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t result = 0;
  for (auto _ : state) {
    result |= ivl::parse_interval(text, length, &record);
    benchmark::DoNotOptimize(record);
  }
  report_failure(state, result);
}
void BM_Parse_MONTH(benchmark::State& s) { run_parse(s, "MONTH"); }
void BM_Parse_DTMONTH2_2(benchmark::State& s) { run_parse(s, "DTMONTH2.2"); }
void BM_Parse_WEEKDAY17W(benchmark::State& s) { run_parse(s, "WEEKDAY17W"); }
void BM_Parse_R445QTR(benchmark::State& s) { run_parse(s, "R445QTR"); }
BENCHMARK(BM_Parse_MONTH);
BENCHMARK(BM_Parse_DTMONTH2_2);
BENCHMARK(BM_Parse_WEEKDAY17W);
BENCHMARK(BM_Parse_R445QTR);

// A scratch folder of this run, removed when the run ends. Each run has its
// own (the process id in its name): runs side by side on a shared machine
// (another build's benchmarks, the runs of bench/positions.py) must not
// rewrite the files another one is reading or has loaded.
std::filesystem::path scratch_dir(const std::string& name) {
  struct removed_at_exit {
    std::filesystem::path path;
    ~removed_at_exit() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static std::vector<std::unique_ptr<removed_at_exit>> dirs;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  if (std::filesystem::create_directories(dir)) {
    dirs.push_back(std::make_unique<removed_at_exit>());  // made in place: a moved-from
    dirs.back()->path = dir;                               // copy would remove it now
  }
  return dir;
}

// Custom intervals: a calendar of `rows` consecutive 28-day periods with END.
std::filesystem::path write_calendar(int rows) {
  const std::filesystem::path dir = scratch_dir("ivl_bench_calendars");
  std::filesystem::path file = dir / ("cal" + std::to_string(rows) + ".csv");
  // Written afresh on every run: a file left by an earlier build may hold
  // other days than the values below.
  {
    std::ofstream out(file, std::ios::trunc);
    out << "BEGIN:DATE9.,END:DATE9.\n";
    int64_t begin = to_days(1980, 1, 1);
    for (int r = 0; r < rows; ++r, begin += 28) {
      out << begin << ',' << begin + 27 << '\n';
    }
  }
  // A file modified moments ago is read once it has stood still for the
  // host's settle time: let it settle before anything is timed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return dir;
}

void set_up_calendars(Host& h) {
  static bool done = false;
  if (done) return;
  std::filesystem::path dir;
  for (int rows : {12, 1000, 100000}) dir = write_calendar(rows);
  h.session.data_sets().assign_library("CALS", dir.string());
  h.session.set_option("INTERVALDS",
                       "CAL12=CALS.CAL12 CAL1000=CALS.CAL1000 CAL100000=CALS.CAL100000");
  done = true;
}

// Values inside the calendar: spread over its first `rows` periods.
void run_custom(benchmark::State& state, bool advance) {
  Host& h = host();
  set_up_calendars(h);
  const int rows = static_cast<int>(state.range(0));
  const std::string name = "CAL" + std::to_string(rows);
  Call call;
  call.text(1, name);
  call.arguments(3);
  call.number(2, 0);
  call.number(3, advance ? 1 : 0);
  std::vector<double> starts(TABLE);
  const int64_t first = to_days(1980, 1, 1);
  for (int i = 0; i < TABLE; ++i)
    starts[i] = static_cast<double>(first + (int64_t{rows} * 28 - 40) * i / TABLE);
  double result = 0;
  int32_t code = 0;
  int i = 0;
  // The calls of a column: one request, in which each calendar file is
  // checked once.
  h.session.data_sets().begin_request();
  for (auto _ : state) {
    call.numbers[2] = starts[i];
    if (!advance) call.numbers[3] = starts[i] + 30;
    code |= advance ? h.module->vector->advance(&call.block, &result)
                    : h.module->vector->count(&call.block, &result);
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TABLE - 1);
  }
  h.session.data_sets().end_request();
  report_failure(state, code);
}
void BM_Custom_Count(benchmark::State& s) { run_custom(s, false); }
void BM_Custom_Advance(benchmark::State& s) { run_custom(s, true); }
BENCHMARK(BM_Custom_Count)->Arg(12)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Custom_Advance)->Arg(12)->Arg(1000)->Arg(100000);

// The first call of a session: a new session loads the module, creates the
// custom interval cache, registers the option and loads the definition.
void BM_Custom_FirstCall(benchmark::State& state) {
  host();  // the shared session first, so its setup is not counted
  const int rows = static_cast<int>(state.range(0));
  const std::filesystem::path dir = write_calendar(rows);
  const std::string name = "CAL" + std::to_string(rows);
  int32_t code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto session = std::make_unique<refhost::Session>();
      session->data_sets().assign_library("CALS", dir.string());
      session->set_option("INTERVALDS", name + "=CALS." + name);
      state.ResumeTiming();
      const refhost::LoadedModule* m = session->load_module();
      Call call;
      call.text(1, name);
      call.arguments(3);
      call.number(2, static_cast<double>(to_days(1980, 2, 1)));
      call.number(3, static_cast<double>(to_days(1980, 6, 1)));
      double result = 0;
      code |= m ? m->vector->count(&call.block, &result) : -1;
      benchmark::DoNotOptimize(result);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  report_failure(state, code);
  host().session.context();  // keep the shared session current afterwards
}
BENCHMARK(BM_Custom_FirstCall)->Arg(12)->Arg(1000)->Arg(100000)->Iterations(20);

// ---------------------------------------------------------------------------
// The embedding interface.
// ---------------------------------------------------------------------------

// Opening and closing a session through the embedding interface. Arg 0: the
// module file is held by no other session, so dlopen maps it (a copy of the
// build's module folder, which nothing else here loads); arg 1: the shared
// session holds the image, so the new session copies the module into memory
// and loads that private copy.
void BM_Embed_OpenClose(benchmark::State& state) {
  host();  // holds the build's module image
  const bool private_copy = state.range(0) != 0;
  static const std::filesystem::path spare = [] {
    const std::filesystem::path dir = scratch_dir("ivl_bench_module");
    for (const char* file : {"libdorvalme.so", "libivlcache.so"})
      std::filesystem::copy_file(std::filesystem::path(IVL_DEFAULT_MODULE_DIR) / file, dir / file,
                                 std::filesystem::copy_options::overwrite_existing);
    return dir;
  }();
  const std::string dir = private_copy ? std::string(IVL_DEFAULT_MODULE_DIR) : spare.string();
  char error[256] = "";
  for (auto _ : state) {
    ivl_session* s = ivl_open(dir.c_str(), error, sizeof error);
    if (s == nullptr) {
      state.SkipWithError(error);
      break;
    }
    ivl_close(s);
  }
}
BENCHMARK(BM_Embed_OpenClose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A column call: MONTH counts (or E-aligned MONTH advances) over 1024 rows,
// the interval a scalar; the time per row compares with BM_Count_MONTH.
void run_embed_column(benchmark::State& state, bool advance) {
  static ivl_session* s = [] {
    char error[256] = "";
    ivl_session* opened = ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error);
    if (opened == nullptr) std::fprintf(stderr, "cannot open a session: %s\n", error);
    return opened;
  }();
  if (s == nullptr) {
    state.SkipWithError("no session");
    return;
  }
  const std::string month = "MONTH", end = "E";
  const ivl_text interval{month.data(), month.size()}, alignment{end.data(), end.size()};
  const std::vector<double> starts = start_days();
  std::vector<double> seconds(TABLE), out(TABLE);
  for (int i = 0; i < TABLE; ++i) seconds[i] = advance ? i % 25 - 12 : starts[i] + 45;
  size_t failed = 0;
  for (auto _ : state) {
    failed += advance
                  ? ivl_advance(s, TABLE, {&interval, 0}, {starts.data(), 1}, {seconds.data(), 1},
                                {&alignment, 0}, {nullptr, 0}, out.data(), nullptr, nullptr)
                  : ivl_count(s, TABLE, {&interval, 0}, {starts.data(), 1}, {seconds.data(), 1},
                              {nullptr, 0}, out.data(), nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  if (failed != 0) state.SkipWithError("rows failed");
  state.SetItemsProcessed(state.iterations() * TABLE);
}
void BM_Embed_CountColumn_MONTH(benchmark::State& s) { run_embed_column(s, false); }
void BM_Embed_AdvanceColumn_MONTH_E(benchmark::State& s) { run_embed_column(s, true); }
BENCHMARK(BM_Embed_CountColumn_MONTH);
BENCHMARK(BM_Embed_AdvanceColumn_MONTH_E);

// MONTH counts over 1024-row columns on several threads at once, each with a
// session of its own: items per second grow with the threads while the
// machine has cores for them (sessions share nothing).
void BM_Embed_CountColumn_Threads(benchmark::State& state) {
  char error[256] = "";
  ivl_session* s = ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error);
  if (s == nullptr) {
    state.SkipWithError(error);
    return;
  }
  const std::string month = "MONTH";
  const ivl_text interval{month.data(), month.size()};
  const std::vector<double> starts = start_days();
  std::vector<double> ends(TABLE), out(TABLE);
  for (int i = 0; i < TABLE; ++i) ends[i] = starts[i] + 45;
  size_t failed = 0;
  for (auto _ : state) {
    failed += ivl_count(s, TABLE, {&interval, 0}, {starts.data(), 1}, {ends.data(), 1},
                        {nullptr, 0}, out.data(), nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  ivl_close(s);
  if (failed != 0) state.SkipWithError("rows failed");
  state.SetItemsProcessed(state.iterations() * TABLE);
}
BENCHMARK(BM_Embed_CountColumn_Threads)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

// Standard intervals, second round: the continuous YEAR count (age in whole
// years) beside its discrete count, and the aligned advances of the other
// period families.
COUNT_BENCH(YEAR_continuous, "YEAR", 800, false, "C")
COUNT_BENCH(QTR_continuous, "QTR", 200, false, "C")
ADVANCE_BENCH(QTR_S, "QTR", 1, false, "S", nullptr)
ADVANCE_BENCH(TENDAY_S, "TENDAY", 1, false, "S", nullptr)

}  // namespace

// Reading decimal cells of a data set file: the standard library's
// from_chars, which the host uses, against fast_float where it is installed
// (Debian's libfast-float-dev), on the same 1024 texts.
std::vector<std::string> decimal_cells() {
  std::vector<std::string> cells;
  for (int i = 0; i < TABLE; ++i) {
    char text[40];
    std::snprintf(text, sizeof text, i % 3 == 0 ? "%d.%d" : (i % 3 == 1 ? "-%d.%03de2" : "%d.%05d"),
                  20089 + i * 37, (i * 7919) % 1000);
    cells.push_back(text);
  }
  return cells;
}

void BM_Cell_Decimal_from_chars(benchmark::State& state) {
  const std::vector<std::string> cells = decimal_cells();
  int i = 0;
  double v = 0;
  for (auto _ : state) {
    const std::string& c = cells[i];
    std::from_chars(c.data(), c.data() + c.size(), v, std::chars_format::general);
    benchmark::DoNotOptimize(v);
    i = (i + 1) & (TABLE - 1);
  }
}
BENCHMARK(BM_Cell_Decimal_from_chars);

#if __has_include(<fast_float/fast_float.h>)
void BM_Cell_Decimal_fast_float(benchmark::State& state) {
  const std::vector<std::string> cells = decimal_cells();
  int i = 0;
  double v = 0;
  for (auto _ : state) {
    const std::string& c = cells[i];
    fast_float::from_chars(c.data(), c.data() + c.size(), v, fast_float::chars_format::general);
    benchmark::DoNotOptimize(v);
    i = (i + 1) & (TABLE - 1);
  }
}
BENCHMARK(BM_Cell_Decimal_fast_float);
#endif

BENCHMARK_MAIN();
