// The per-call path allocates nothing: across a million calls of the two
// interval functions through the function vector, neither the host's
// allocators nor the global operator new are called once. (The first call of
// a custom interval creates the session cache and loads its definition; that
// happens before counting starts.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "host/ivl_host.h"
#include "host/services/session.h"
#include "module/frame/argument_block.h"
#include "module/frame/module_entry.h"

namespace {
std::atomic<uint64_t> g_news{0};
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer its own allocator serves every new and malloc; its
// hook counts them all.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void count_allocation(const volatile void*, size_t) {
  g_news.fetch_add(1, std::memory_order_relaxed);
}
void ignore_free(const volatile void*) {}
const int g_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);
}  // namespace
#else
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

struct Call {
  ivl::argument_block block{};
  ivl::text_descriptor texts[ivl::ARGUMENT_SLOTS]{};
  double numbers[ivl::ARGUMENT_SLOTS]{};
  const char* words[ivl::ARGUMENT_SLOTS]{};

  Call(bool advance, const char* interval, double a, double b, const char* fourth = nullptr,
       const char* fifth = nullptr)
      : is_advance(advance) {
    text(1, interval);
    number(2, a);
    number(3, b);
    int count = 3;
    if (fourth) text(4, fourth), count = 4;
    if (fifth) text(5, fifth), count = 5;
    block.arg[0].count = count;
  }
  void text(int i, const char* s) {
    texts[i].length = static_cast<uint16_t>(std::char_traits<char>::length(s));
    texts[i].bytes = s;
    block.arg[i].value = &texts[i];
  }
  void number(int i, double v) {
    numbers[i] = v;
    block.arg[i].value = &numbers[i];
  }
  int32_t run(const ivl::function_vector* v, double* result) {
    return is_advance ? v->advance(&block, result) : v->count(&block, result);
  }
  bool is_advance;
};

TEST(ZeroAllocation, AMillionCallsAllocateNothing) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ivl_zero_alloc_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "fiscal.csv");
    out << "BEGIN:DATE9.,END:DATE9.\n2015-01-01,2015-01-31\n2015-02-01,2015-02-28\n"
           "2015-03-01,2015-03-31\n2015-04-01,2015-04-30\n";
  }
  refhost::Session session;
  session.data_sets().assign_library("CAL", dir.string());
  session.set_option("INTERVALDS", "FISCAL=CAL.FISCAL");
  const refhost::LoadedModule* module = session.load_module();
  ASSERT_NE(module, nullptr) << session.last_error();

  Call calls[] = {
      {false, "MONTH", 20089, 20120},
      {false, "WEEKDAY17W", 20089, 20134, "CONTINUOUS"},
      {true, "MONTH", 20118, 1},
      {true, "MONTH", 20118, 1, "SAMEDAY"},
      {true, "YEAR", 20513, 1, "S", "MONTH"},
      {true, "DTDAY", 20089.0 * 86400 + 37800, 1, "E"},
      {false, "FISCAL", 20089, 20150},
      {true, "FISCAL", 20100, 1, "E"},
  };
  double result = 0;
  for (Call& c : calls) {
    ASSERT_EQ(c.run(module->vector, &result), 0) << c.texts[1].bytes;
  }

  // A million calls in all, an eighth of them of each kind, counted per kind.
  for (Call& c : calls) {
    const uint64_t host_before = session.allocation_count();
    const uint64_t news_before = g_news.load();
    for (int i = 0; i < 125000; ++i) {
      c.numbers[2] += (i & 1) ? 1 : -1;
      c.run(module->vector, &result);
    }
    EXPECT_EQ(session.allocation_count() - host_before, 0u) << c.texts[1].bytes;
    EXPECT_EQ(g_news.load() - news_before, 0u) << c.texts[1].bytes;
  }
  std::filesystem::remove_all(dir);
}

// Column calls through the embedding interface fill one argument block per
// call sequence: after a first call, whole columns (rows that fail among
// them) allocate nothing, in the host or in the module.
TEST(ZeroAllocation, ColumnCallsAllocateNothingPerRow) {
  char error[256] = "";
  ivl_session* s = ivl_open(IVL_DEFAULT_MODULE_DIR, error, sizeof error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_EQ(ivl_add_library(s, "EX", IVL_SOURCE_DIR "/examples", error, sizeof error), 0) << error;
  ASSERT_EQ(ivl_set_option(s, "INTERVALDS", "FISCAL=EX.FISCAL445", error, sizeof error), 0);
  const std::string names[] = {"MONTH", "WEEKDAY17W", "FISCAL", "DTDAY", "NOPE", "MONTH"};
  const std::string end = "E";
  constexpr size_t rows = 4096;
  std::vector<ivl_text> intervals;
  std::vector<double> starts, ns, out(rows);
  std::vector<int32_t> codes(rows);
  std::vector<uint8_t> flags(rows);
  for (size_t i = 0; i < rows; ++i) {
    const std::string& name = names[i % std::size(names)];
    intervals.push_back({name.data(), name.size()});
    const double day = 20089 + static_cast<double>(i % 700);
    starts.push_back(name == "DTDAY" ? day * 86400 + 37800 : day);
    ns.push_back(static_cast<double>(i % 5) - 2);
  }
  const ivl_text alignment{end.data(), end.size()};
  auto run = [&] {
    return ivl_count(s, rows, {intervals.data(), 1}, {starts.data(), 1}, {ns.data(), 1},
                     {nullptr, 0}, out.data(), codes.data(), flags.data()) +
           ivl_advance(s, rows, {intervals.data(), 1}, {starts.data(), 1}, {ns.data(), 1},
                       {&alignment, 0}, {nullptr, 0}, out.data(), codes.data(), flags.data());
  };
  const size_t failed = run();  // the custom interval's cache and definition come first
  EXPECT_GT(failed, 0u);        // the NOPE rows
  EXPECT_LT(failed, rows);
  const uint64_t news_before = g_news.load();
  for (int round = 0; round < 8; ++round) EXPECT_EQ(run(), failed);
  EXPECT_EQ(g_news.load() - news_before, 0u);
  ivl_close(s);
}

}  // namespace
