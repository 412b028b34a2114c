// A custom interval over an arbitrary data set file: the bytes are parsed as
// the CSV file of the interval FZ (also written FZ2.2, FZ3.3) by the host's
// own reader and served from memory (no file is written, so the run is not
// bound by the file system), the session's custom interval cache is dropped
// so that the store reads the data set afresh,
// and both entry functions count and advance over it through the function
// vector, from fixed starts and from the file's own values, every call
// checked as in the entry function target and against what the file's rows
// allow (where an interval can begin, how far apart two can be).
//
// One host session and one loaded module serve the whole run: the module's
// coverage counters must stay mapped while libFuzzer reads them.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/datasets/data_set_file.h"
#include "host/datasets/data_set_library.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/missing_value.h"
#include "module/frame/module_entry.h"

static refhost::Session* session;
static const refhost::LoadedModule* module;
static refhost::MemoryLibrary* library;  // FZLIB, owned by the session's store

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new refhost::Session();
  auto memory = std::make_unique<refhost::MemoryLibrary>();
  library = memory.get();
  FUZZ_CHECK(session->data_sets().add_library("FZLIB", std::move(memory)));
  session->set_option("INTERVALDS", "FZ=FZLIB.FZ FZ2=FZLIB.FZ");
  module = session->load_module();
  FUZZ_CHECK(module != nullptr);
  return 0;
}

namespace {

// What the table of the file allows: every interval begins at a row's
// BEGIN, one past a row's END, or at the open lower end .M; no interval
// number lies outside 0 .. rows + 1, so no count exceeds rows + 1.
struct Table {
  bool known = false;  // the file parsed and names BEGIN
  int64_t rows = 0;
  std::vector<double> begins;

  bool may_begin(double v) const {
    if (v != v) return ivlfuzz::letter_of(v) == 'M' || ivlfuzz::letter_of(v) == 'I';
    for (double b : begins)
      if (b == v) return true;
    return false;
  }
};
Table table;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void read_table(const refhost::DataSetFile& parsed) {
  table = Table{};
  int begin = -1;
  int end = -1;
  for (size_t i = 0; i < parsed.variables.size(); ++i) {
    const std::string name = upper(parsed.variables[i].name);
    if (name == "BEGIN") begin = static_cast<int>(i);
    if (name == "END") end = static_cast<int>(i);
  }
  if (begin < 0) return;
  table.known = true;
  table.rows = parsed.row_count();
  for (int64_t r = 1; r <= parsed.row_count(); ++r) {
    const double* values = nullptr;
    if (parsed.row(r, &values) != refhost::RowProblem::none) continue;
    table.begins.push_back(values[begin]);
    if (end >= 0) table.begins.push_back(values[end] + 1);
  }
}

void call(bool advance, const char* interval, double a, double b, const char* fourth) {
  ivlfuzz::Block block(fourth != nullptr ? 4 : 3);
  block.text(1, interval);
  block.number(2, a);
  block.number(3, b);
  if (fourth != nullptr) block.text(4, fourth);
  double result = 0;
  const int32_t code = advance ? module->vector->advance(block.get(), &result)
                               : module->vector->count(block.get(), &result);
  ivlfuzz::check_call(advance, code, result, block);
  if (code != ivl::STATUS_OK || !table.known) return;
  const bool aligned_at_begin = fourth == nullptr || fourth[0] == 'B';
  if (advance && aligned_at_begin) FUZZ_CHECK(table.may_begin(result));
  if (!advance) FUZZ_CHECK(std::fabs(result) <= static_cast<double>(table.rows) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ivlfuzz::drop_custom_cache(*session);
  const double M = ivl::make_missing('M');
  const double I = ivl::make_missing('I');
  // Start values: a few fixed ones, and the first values of the file with
  // the value after each, so that starts fall on the rows' boundaries.
  std::vector<double> values = {-1e9, 0, 20089, 1.9e9, M, I};
  auto parsed = std::make_shared<refhost::DataSetFile>();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  table = Table{};
  // A file that does not parse is no member at all: the open fails, as it
  // does for a file that cannot be read.
  library->remove("FZ");
  if (refhost::parse_data_set(text, parsed.get()) == refhost::FileProblem::none) {
    parsed->origin = "fuzz input";
    library->add("FZ", parsed);
    read_table(*parsed);
    for (double cell : parsed->values) {
      if (values.size() >= 12) break;
      if (cell != cell) continue;
      values.push_back(cell);
      values.push_back(cell + 1);
    }
  }
  // Each start value gets a count, a plain advance, an aligned advance over
  // FZ2.2 and one of the other call shapes in turn (a parse of a custom name
  // costs far more than its arithmetic, so the calls per input are few).
  int turn = 0;
  for (double v : values) {
    call(false, "FZ", v, v + 400, nullptr);
    call(true, "FZ", v, 1, nullptr);
    call(true, "FZ2.2", v, -1, "E");
    switch (turn++ % 5) {
      case 0: call(false, "FZ2.2", v, 20089, "C"); break;
      case 1: call(true, "FZ", v, -3, "B"); break;
      case 2: call(true, "FZ", v, 2, "M"); break;
      case 3: call(true, "FZ3.3", v, 0.5, "S"); break;
      default: call(true, "FZ", v, 1e12, "S"); break;
    }
  }
  // Everything this input made is given back before the next one, so that
  // libFuzzer sees as many frees as allocations and has no leak to look for.
  ivlfuzz::drop_custom_cache(*session);
  library->remove("FZ");
  session->clear_log();
  return 0;
}
