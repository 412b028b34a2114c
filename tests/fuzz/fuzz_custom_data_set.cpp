// A custom interval over an arbitrary data set file: the bytes become the
// CSV file of the interval FZ, and a fresh host session counts and advances
// over it through the function vector (so the file is read anew each time).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/data_set_services.h"
#include "host/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"

static std::filesystem::path folder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = std::filesystem::temp_directory_path() / ("ivl_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return 0;
}

namespace {
int32_t call(const refhost::LoadedModule* m, bool advance, const char* interval, double a,
             double b, const char* fourth) {
  ivl::text_descriptor texts[2]{};
  texts[0].length = static_cast<uint16_t>(std::char_traits<char>::length(interval));
  texts[0].bytes = interval;
  if (fourth) {
    texts[1].length = static_cast<uint16_t>(std::char_traits<char>::length(fourth));
    texts[1].bytes = fourth;
  }
  double numbers[2] = {a, b};
  ivl::argument_block block{};
  block.arg[0].count = fourth ? 4 : 3;
  block.arg[1].value = &texts[0];
  block.arg[2].value = &numbers[0];
  block.arg[3].value = &numbers[1];
  block.arg[4].value = &texts[1];
  double result;
  return advance ? m->vector->advance(&block, &result) : m->vector->count(&block, &result);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(folder / "fz.csv", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  refhost::Session session;
  session.data_sets().assign_library("FZLIB", folder.string());
  session.set_option("INTERVALDS", "FZ=FZLIB.FZ FZ2=FZLIB.FZ");
  const refhost::LoadedModule* m = session.load_module();
  if (m == nullptr) __builtin_trap();
  const double values[] = {-1e9, 0, 100, 250, 20089, 1.9e9};
  for (double v : values) {
    call(m, false, "FZ", v, v + 400, nullptr);
    call(m, true, "FZ", v, 1, nullptr);
    call(m, true, "FZ2.2", v, -1, "E");
    call(m, true, "FZ", v, 2, "M");
  }
  return 0;
}
