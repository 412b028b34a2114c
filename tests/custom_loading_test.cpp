// Loading custom interval definitions into the store: the real host with
// CSV data sets, the real store library, failures through the fault switch.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/datasets/data_set_services.h"
#include "host/services/host_status.h"
#include "module/custom/loading.h"
#include "module/custom/registry.h"
#include "module/frame/argument_block.h"
#include "module/frame/missing_value.h"
#include "store/ivlcache_debug.h"
#include "tests/support/argument_builder.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"
#include "tests/support/shown_values.h"

namespace {

using ivl::custom_definition;
using ivltest::bits;
using ivltest::custom_record;

// Missing values are compared by their bits, since a NaN is not equal to itself and == would fail
// even on the right one.
const uint64_t DOT_BITS = ivl::MISSING_BITS;

// What the patched store table saw of the last load request.
struct load_seen {
  int loads = 0;
  int32_t flags = 0;
  int32_t capacity = 0;
  std::string library, member, format;
  int32_t width = 0, width2 = 0;
};

// The tests call get_custom_definition through load, with INTERVALDS naming data sets that each
// test writes for itself; a name whose file was not written is how the not-found case arises.
// patch_store can put a spy between the loader and the store.
class LoadingTest : public ivltest::ModuleTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session());
    session().set_option("INTERVALDS", "MYCAL=TLIB.MYCAL HOLS=TLIB.HOLS");
  }
  void TearDown() override {
    // Puts back the table pointer that patch_store saved. Null means that no patch is in place,
    // either because the test made none or because it undid its own.
    if (patched_store_ != nullptr) patched_store_->table = original_table_;
    EXPECT_EQ(session().data_sets().open_now(), 0u);  // nothing left open, on any path
  }

  // The name keeps its multiplier and shift as text while the numbers are passed separately, and
  // the two must agree: mycal2.1 goes with 2 and 0. A definition returned in slot carries a hold
  // that the caller releases.
  int32_t load(const std::string& name, custom_definition** slot, int32_t multiplier = 1,
               int32_t shift = 0) {
    const ivl::parsed_interval record = custom_record(name, multiplier, shift);
    return ivl::get_custom_definition(&record, slot);
  }
  // Loading name fails with STORE_FAILED, nothing in the slot, one log line.
  void expect_load_refused(const char* name) {
    SCOPED_TRACE(name);
    session().clear_log();
    custom_definition* d = nullptr;
    EXPECT_EQ(load(name, &d), ivl::STORE_FAILED);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(logged(ivl::STORE_FAILED), 1u);
  }
  uint64_t opens() const {
    return const_cast<LoadingTest*>(this)->session().data_sets().open_count();
  }
  // Makes the cache if the session has none yet, which lets a test patch the store before its
  // first load.
  ivl::custom_cache* cache() {
    ivl::custom_cache* c = nullptr;
    EXPECT_EQ(ivl::get_custom_cache(&c), 0);
    return c;
  }

  // Puts a table in front of the store's own whose load records what it is
  // given, then does what mode says.
  enum class load_mode { pass_on, refuse_with_code, refuse_without_code, keep_nothing };
  // The whole table is copied and only load is replaced, so the store's other functions keep
  // working. The pointer is swapped last, once the copy, the mode and the code that spy_load reads
  // are ready. A patch belongs to one store: after the cache is removed, the next store has to be
  // patched again.
  void patch_store(load_mode mode, int32_t code = 0) {
    ivl::custom_cache* c = cache();
    ASSERT_NE(c, nullptr);
    patched_store_ = c->store;
    original_table_ = c->store->table;
    s_original = *original_table_;
    s_patched = s_original;
    s_patched.load = &spy_load;
    s_mode = mode;
    s_code = code;
    s_seen = load_seen{};
    c->store->table = &s_patched;
  }

  // Notes the request first, so a test can read it whatever the mode does next. A refusal is a
  // nonzero return with a code in the status object. keep_nothing returns 0 without calling the
  // reader, so the load claims success although the store has no definition to give.
  static int32_t spy_load(ivl::store_instance* self, ivl::load_request* request,
                          ivl::row_reader_fn reader, void* context, ivl::status_object* status) {
    ++s_seen.loads;
    s_seen.flags = request->flags;
    s_seen.capacity = request->row_capacity;
    // The texts are 16-bit units with a length beside them. Keeping the low byte of each is enough
    // for the plain letters these tests use.
    auto narrow = [](const uint16_t* t, int32_t n) {
      std::string out;
      for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<char>(t[i]));
      return out;
    };
    s_seen.library = narrow(request->library, request->library_length);
    s_seen.member = narrow(request->member, request->member_length);
    s_seen.format =
        request->format != nullptr ? narrow(request->format, request->format_length) : "";
    s_seen.width = request->format_width;
    s_seen.width2 = request->format_width2;
    switch (s_mode) {
      case load_mode::pass_on: return s_original.load(self, request, reader, context, status);
      case load_mode::refuse_with_code: status->set_status(status, s_code); return 1;
      case load_mode::refuse_without_code: status->set_status(status, 0); return 1;
      case load_mode::keep_nothing: return 0;
    }
    return 1;
  }

  std::unique_ptr<ivltest::CustomDataFolder> folder_;
  ivl::store_instance* patched_store_ = nullptr;
  const ivl::store_table* original_table_ = nullptr;
  // Static because the store calls spy_load as a plain function, with no way to hand it the
  // fixture. patch_store sets them again each time, so counts from an earlier patch do not carry
  // over.
  static inline ivl::store_table s_original{};
  static inline ivl::store_table s_patched{};
  static inline load_mode s_mode = load_mode::pass_on;
  static inline int32_t s_code = 0;
  static inline load_seen s_seen{};
};

TEST_F(LoadingTest, LoadsOncePerSessionAndHandsOutOneHoldPerCall) {
  // The second row has an empty END and the third a missing BEGIN and SEASON, to show that such
  // fields arrive as the missing value and not as 0.
  folder_->write("MYCAL",
                 "BEGIN:DATE9.,END,SEASON\n2015-01-01,2015-01-31,1\n2015-02-01,,2\n"
                 ".,2015-03-31,.\n");
  custom_definition* d = nullptr;
  ASSERT_EQ(load("MYCAL", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(opens(), 1u);
  EXPECT_EQ(ivlcache::hold_count(d), 1);
  ASSERT_EQ(d->row_count, 3);
  // 20089 is 1 January 2015. 1 February is 31 days later, 20120, and the first row ends the day
  // before it, at 20119.
  EXPECT_EQ(d->begin[0], 20089);
  EXPECT_EQ(d->begin[1], 20120);
  EXPECT_EQ(bits(d->begin[2]), DOT_BITS);
  ASSERT_NE(d->end, nullptr);
  EXPECT_EQ(d->end[0], 20119);
  EXPECT_EQ(bits(d->end[1]), DOT_BITS);
  ASSERT_NE(d->season, nullptr);
  EXPECT_EQ(d->season[1], 2);
  EXPECT_EQ(bits(d->season[2]), DOT_BITS);

  // Found again by the name with a multiplier and shift, without opening.
  custom_definition* again = nullptr;
  // Lower case, a multiplier and a shift do not make another definition: the same rows are handed
  // out, with a second hold.
  ASSERT_EQ(load("mycal2.1", &again, 2, 0), 0);
  EXPECT_EQ(again, d);
  EXPECT_EQ(opens(), 1u);
  EXPECT_EQ(ivlcache::hold_count(d), 2);
  EXPECT_EQ(ivl::release_definition(again), 0);
  EXPECT_EQ(ivl::release_definition(d), 0);
  // Two loads took two holds, so it takes both releases to reach 0. d can still be read here
  // because the store keeps a definition that no one holds.
  EXPECT_EQ(ivlcache::hold_count(d), 0);
  EXPECT_TRUE(session().log().empty());
  // The reader's address was handed to host_drop_callback after the load.
  ASSERT_EQ(session().dropped_callbacks().size(), 1u);
  EXPECT_EQ(session().dropped_callbacks()[0], reinterpret_cast<void*>(&ivl::read_definition_rows));
}

TEST_F(LoadingTest, BeginOnlyDataSetsHaveNoEndOrSeasonArrays) {
  folder_->write("MYCAL", "BEGIN\n10\n20\n");
  custom_definition* d = nullptr;
  ASSERT_EQ(load("MYCAL", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->row_count, 2);
  // An absent column is a null pointer, not an array of missing values. The lookups depend on the
  // difference: without END a row runs up to the next BEGIN.
  EXPECT_EQ(d->end, nullptr);
  EXPECT_EQ(d->season, nullptr);
  ivl::release_definition(d);
}

TEST_F(LoadingTest, AnEndThatCannotBeBoundLoadsAsNoEnd) {
  folder_->write("MYCAL", "BEGIN,END,SEASON\n10,19,1\n20,29,2\n");
  // BEGIN is bound first, so the second binding is END's. END is optional and SEASON still loads
  // after it, whereas a failed binding of BEGIN fails the whole load, as the table of failures
  // below shows.
  session().faults().arm("host_bind_variable", refhost::HOST_BAD_ARGUMENT, 2);  // END's binding
  custom_definition* d = nullptr;
  ASSERT_EQ(load("MYCAL", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->end, nullptr);
  ASSERT_NE(d->season, nullptr);
  EXPECT_EQ(d->season[1], 2);
  ivl::release_definition(d);
}

// The row reader records whether the rows it stored are strictly ordered,
// for the lookups to bisect: each data set is loaded by a fresh store.
TEST_F(LoadingTest, TheRowReaderRecordsWhetherTheRowsAreOrdered) {
  // Bisecting finds the same row as a search for the first match only if no value fits two rows.
  // With 10 to 19 and 19 to 29 the value 19 fits both, so the flag must be 0. A missing BEGIN has
  // no place in the order, and a single row is marked 0 as well.
  struct Case {
    const char* csv;
    int32_t ordered;
  };
  const Case cases[] = {
      {"BEGIN,END\n10,19\n20,29\n40,49\n", 1},
      {"BEGIN\n10\n20\n", 1},
      {"BEGIN,END\n10,19\n19,29\n", 0},  // the second row begins where the first ends
      {"BEGIN\n20\n10\n", 0},
      {"BEGIN,END\n10,19\n.,29\n", 0},
      {"BEGIN\n10\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    uint32_t handle = 0;
    // Removing the cached object makes the load below build a new store; otherwise the definition
    // of the previous case would be found and the new file not read. In the first case there is
    // nothing to remove.
    if (ivl::host_find_session_object(session().registry(), ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH,
                                      2, &handle) == 0) {
      ASSERT_EQ(ivl::host_remove_session_object(session().registry(), handle), 0);
    }
    folder_->write("MYCAL", c.csv);
    custom_definition* d = nullptr;
    ASSERT_EQ(load("MYCAL", &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->rows_ordered, c.ordered);
    ivl::release_definition(d);
  }
}

TEST_F(LoadingTest, UnknownNamesGiveNoDefinitionAndOpenNothing) {
  // Neither null nor a real pointer, so the check below proves that the loader clears the slot
  // rather than leaving it as it was.
  custom_definition* d = reinterpret_cast<custom_definition*>(0x1);
  EXPECT_EQ(load("NOTONE", &d), 0);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(load("MYCAL2", &d, 3, 0), 0);  // the multiplier text must be the record's
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(opens(), 0u);
}

// Failures once the data set is open are logged, and the store keeps
// nothing: the next call opens the data set again.
TEST_F(LoadingTest, FailuresAfterOpeningAreLoggedAndKeepNothing) {
  // fault is null where the file itself causes the error. result is both the status the load must
  // return and the one whose message must be the only line in the log.
  struct row {
    const char* what;
    const char* csv;
    const char* fault;  // armed with fault_status on its fault_k-th call
    int32_t fault_status;
    int fault_k;
    int32_t result;
  };
  const row rows[] = {
      {"zero rows", "BEGIN,END\n", nullptr, 0, 0, ivl::HOST_NO_OBSERVATIONS},
      {"no BEGIN", "START,END\n1,2\n", nullptr, 0, 0, refhost::DATA_SET_VARIABLE_UNKNOWN},
      {"read error mid-file", "BEGIN\n1\n2\nabc\n4\n", nullptr, 0, 0,
       refhost::DATA_SET_READ_FAILED},
      {"ragged row", "BEGIN,END\n1,2\n3\n", nullptr, 0, 0, refhost::DATA_SET_READ_FAILED},
      {"row buffer", "BEGIN\n1\n", "host_new_row_buffer", ivl::HOST_NO_MEMORY, 1,
       ivl::HOST_NO_MEMORY},
      {"variable information", "BEGIN\n1\n", "host_get_variable_info", refhost::HOST_BAD_ARGUMENT,
       1, refhost::HOST_BAD_ARGUMENT},
      {"BEGIN binding", "BEGIN\n1\n", "host_bind_variable", refhost::HOST_BAD_ARGUMENT, 1,
       refhost::HOST_BAD_ARGUMENT},
      {"row copy", "BEGIN\n1\n2\n", "host_copy_row_values", refhost::DATA_SET_BAD_REQUEST, 2,
       refhost::DATA_SET_BAD_REQUEST},
      {"row read", "BEGIN\n1\n2\n", "host_read_next_row", refhost::DATA_SET_READ_FAILED, 1,
       refhost::DATA_SET_READ_FAILED},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    session().clear_log();
    folder_->write("MYCAL", r.csv);
    if (r.fault != nullptr) session().faults().arm(r.fault, r.fault_status, r.fault_k);
    // Taken again for each row because the count runs on through the session: the failing load
    // adds one open and the good load after it another.
    const uint64_t before = opens();
    custom_definition* d = nullptr;
    EXPECT_EQ(load("MYCAL", &d), r.result);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(opens(), before + 1);
    EXPECT_EQ(logged(r.result), 1u);
    EXPECT_EQ(session().log().size(), 1u);
    EXPECT_EQ(session().data_sets().open_now(), 0u);
    // Disarmed here so that only the failed attempt can meet the fault, not the good load that
    // follows.
    session().faults().clear();
    // Nothing was kept: a good file now loads, opening again.
    folder_->write("MYCAL", "BEGIN\n5\n");
    ASSERT_EQ(load("MYCAL", &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(opens(), before + 2);
    EXPECT_EQ(d->begin[0], 5);
    ivl::release_definition(d);
    // ... and the next row of the table needs a session whose store has not
    // kept MYCAL: remove the cache, which releases the store.
    ASSERT_NO_FATAL_FAILURE(ivltest::remove_custom_cache(session()));
  }
}

TEST_F(LoadingTest, TheSecondRowCountKindIsAskedWhenTheFirstGivesNone) {
  folder_->write("MYCAL", "BEGIN\n1\n2\n");
  // Only the first call fails. The loader then asks for another kind of count, gets its answer,
  // and the load goes through with 2 rows.
  session().faults().arm("host_get_row_count", refhost::HOST_BAD_ARGUMENT, 1);
  custom_definition* d = nullptr;
  ASSERT_EQ(load("MYCAL", &d), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->row_count, 2);
  ivl::release_definition(d);
}

TEST_F(LoadingTest, OpenFailuresAreReturnedWithoutALogLine) {
  custom_definition* d = nullptr;
  // The loader passes on the host's status and leaves the logging to its caller, in contrast to
  // failures after the open, which it logs itself.
  EXPECT_EQ(load("MYCAL", &d), refhost::DATA_SET_NOT_FOUND);  // no file
  folder_->write("MYCAL", "BEGIN\n1\n");
  session().faults().arm("host_open_data_set", refhost::DATA_SET_BAD_FILE);
  EXPECT_EQ(load("MYCAL", &d), refhost::DATA_SET_BAD_FILE);
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(session().log().empty());
}

TEST_F(LoadingTest, NoCacheGivesItsStatus) {
  // Without a cache there is no store to ask, so the loader returns the status of the failed
  // allocation and leaves the slot null.
  session().fail_next_allocation(2);
  custom_definition* d = nullptr;
  EXPECT_EQ(load("MYCAL", &d), ivl::HOST_NO_MEMORY);
  EXPECT_EQ(d, nullptr);
}

TEST_F(LoadingTest, TheLoadRequestCarriesFlagsCountDataSetAndBeginFormat) {
  // width is -1 for a format named without a width, and 0 with an empty name where BEGIN has no
  // format. Both width fields of the request must carry the same number.
  struct row {
    const char* csv;
    int32_t flags;
    const char* format;
    int32_t width;
  };
  // 40 letters, of which the request keeps 32; the width 12 that follows them must still come
  // through.
  const std::string long_format(40, 'F');
  const std::string long_csv = "BEGIN:" + long_format + "12.,SEASON\n1,1\n2,2\n";
  const row rows[] = {
      {"BEGIN:DATE9.,END\n2015-01-01,2015-01-31\n2015-02-01,2015-02-28\n", ivl::LOAD_HAS_END,
       "DATE", 9},
      {"BEGIN:YYMMDD,END,SEASON\n1,2,3\n4,5,6\n", ivl::LOAD_HAS_END | ivl::LOAD_HAS_SEASON,
       "YYMMDD", -1},
      {"BEGIN,X\n1,2\n3,4\n", 0, "", 0},
      {"BEGIN\n2015-01-01\n2015-02-01\n", 0, "DATE", 9},  // the host's format from the values
      // A format name longer than the request's buffer: at most 32 units.
      {long_csv.c_str(), ivl::LOAD_HAS_SEASON, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 12},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.csv);
    folder_->write("MYCAL", r.csv);
    // Patched again for each row, since the end of the loop removes the cache and with it the
    // store that was patched.
    patch_store(load_mode::pass_on);
    custom_definition* d = nullptr;
    ASSERT_EQ(load("MYCAL", &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(s_seen.loads, 1);
    EXPECT_EQ(s_seen.flags, r.flags);
    EXPECT_EQ(s_seen.capacity, 2);
    EXPECT_EQ(s_seen.library, "TLIB");
    EXPECT_EQ(s_seen.member, "MYCAL");
    EXPECT_EQ(s_seen.format, r.format);
    EXPECT_EQ(s_seen.width, r.width);
    EXPECT_EQ(s_seen.width2, r.width);
    ivl::release_definition(d);
    // The table is put back and the pointer cleared before the cache goes. Removing the cache
    // releases the store, so its own table must be in place by then, and TearDown must not write
    // through patched_store_ afterwards.
    patched_store_->table = original_table_;
    patched_store_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(ivltest::remove_custom_cache(session()));
  }
}

TEST_F(LoadingTest, AStoreThatRefusesTheLoadIsReadThroughTheStatusObject) {
  struct row {
    load_mode mode;
    int32_t code;
    int32_t result;
  };
  const row rows[] = {
      {load_mode::refuse_with_code, refhost::HOST_BAD_ARGUMENT, refhost::HOST_BAD_ARGUMENT},
      {load_mode::refuse_without_code, 0, ivl::STORE_FAILED},  // 0 must not read as success
      {load_mode::keep_nothing, 0, ivl::STORE_FAILED},         // get after the load finds nothing
  };
  folder_->write("MYCAL", "BEGIN\n1\n");
  for (const row& r : rows) {
    SCOPED_TRACE(r.result);
    session().clear_log();
    patch_store(r.mode, r.code);
    custom_definition* d = nullptr;
    EXPECT_EQ(load("MYCAL", &d), r.result);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(logged(r.result), 1u);
  }
}

// A name the open request cannot hold whole never opens another data set.
TEST_F(LoadingTest, LongStoreNamesAreRefusedNotCut) {
  // Both names that cutting would produce exist: MYLIBRAR is MYLIBRARY cut to eight letters, and
  // 32 Ms are the member below cut by one. A loader that cut the names would open these files and
  // succeed with the wrong rows.
  ivltest::CustomDataFolder short_library(session(), "MYLIBRAR");
  short_library.write("DS", "BEGIN\n1\n");
  folder_->write(std::string(32, 'M'), "BEGIN\n1\n");
  ivl::custom_cache* c = cache();
  ASSERT_NE(c, nullptr);
  // Registers straight in the store, so that names this long reach the loader without passing
  // through the option. The request only points into the strings, which stay alive until the call
  // is over.
  auto add = [&](const std::u16string& name, const std::u16string& library,
                 const std::u16string& member) {
    const ivl::entry_request request = {
        reinterpret_cast<const uint16_t*>(name.data()),    static_cast<int32_t>(name.size()),
        reinterpret_cast<const uint16_t*>(library.data()), static_cast<int32_t>(library.size()),
        reinterpret_cast<const uint16_t*>(member.data()),  static_cast<int32_t>(member.size())};
    ASSERT_EQ(c->store->table->register_entry(c->store, &request), 0);
  };
  add(u"LONGLIB", u"MYLIBRARY", u"DS");
  add(u"LONGMEM", u"TLIB", std::u16string(33, u'M'));
  for (const char* name : {"LONGLIB", "LONGMEM"}) expect_load_refused(name);
  EXPECT_EQ(opens(), 0u);
}

// Names from the option are only ever names: none of these reaches the file
// one level above the library's folder, although it exists.
TEST_F(LoadingTest, TextsThatAreNotNamesNeverLeaveTheLibrary) {
  const std::filesystem::path outer = folder_->path();
  // INNER is one folder below the file, so ../SECRET used as part of a path would really reach it
  // and the load would succeed.
  std::filesystem::create_directory(outer / "inner");
  ASSERT_TRUE(session().data_sets().assign_library("INNER", (outer / "inner").string()));
  folder_->write("SECRET", "BEGIN\n1\n");  // outer/secret.csv
  // The texts try a step up with and without a library, a slash inside a member and a name of
  // three parts. Each must give STORE_FAILED rather than a not-found status, with no open counted,
  // so they are turned down before the host sees them.
  session().set_option("INTERVALDS",
                       "UP=INNER./../SECRET DOTS=../SECRET SLASH=INNER.A/B DOTTED=B.C.D");
  for (const char* name : {"UP", "DOTS", "SLASH", "DOTTED"}) expect_load_refused(name);
  EXPECT_EQ(opens(), 0u);
}

// host_get_row_count answering more rows than 32 bits hold.
int32_t huge_row_count(ivl::data_set*, int32_t, int64_t* out_count) {
  *out_count = int64_t{INT32_MAX} + 1;
  // Reports success with 2147483648 rows. Cut to 32 bits that number would turn negative, so the
  // loader has to check it before narrowing.
  return 0;
}

TEST_F(LoadingTest, ACountAboveThirtyTwoBitsIsRefused) {
  folder_->write("MYCAL", "BEGIN\n1\n");
  // The entry is replaced for one load because the faults used elsewhere make a call fail, while
  // this test needs one that succeeds with an answer out of range.
  auto* vector = const_cast<ivl::host_entry*>(context()->directory[0xCB]);
  const ivl::host_entry saved = vector[0x32];
  vector[0x32] = reinterpret_cast<ivl::host_entry>(&huge_row_count);
  custom_definition* d = nullptr;
  const int32_t result = load("MYCAL", &d);
  // Put back before the checks, so that neither they nor TearDown run through the replacement,
  // whatever the outcome.
  vector[0x32] = saved;
  EXPECT_EQ(result, ivl::STORE_FAILED);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(logged(ivl::STORE_FAILED), 1u);
}

// The row reader on its own, given a smaller capacity than the data set's
// rows: it stores no more than the capacity.
class RowReaderTest : public LoadingTest {
 protected:
  // Opens MYCAL with BEGIN and END bound to the context's doubles.
  void open_bound(ivl::load_context* lc) {
    ivl::open_request request{};
    // The names are fixed-width fields padded with blanks, without a terminator. The member field
    // is filled with blanks before MYCAL goes in, and its real length is carried in member_length.
    std::memcpy(request.library, "TLIB    ", 8);
    request.member_length = 5;
    std::memset(request.member, ' ', sizeof request.member);
    std::memcpy(request.member, "MYCAL", 5);
    request.open_flags = 0x4000001;
    request.minus_one_a = -1;
    request.minus_one_b = -1;
    request.one = 1;
    std::memset(lc, 0, sizeof *lc);
    ASSERT_EQ(ivl::host_open_data_set(&request, &lc->reading.set), 0);
    ASSERT_EQ(ivl::host_new_row_buffer(lc->reading.set, 3, &lc->buffer), 0);
    int32_t begin = 0, end = 0;
    ASSERT_EQ(ivl::host_find_variable(lc->reading.set, "BEGIN", 5, &begin), 0);
    ASSERT_EQ(ivl::host_find_variable(lc->reading.set, "END", 3, &end), 0);
    // The host writes each row's values to the bound addresses, 8 bytes each, so lc must stay
    // where it is until close has freed the buffer.
    ASSERT_EQ(ivl::host_bind_variable(lc->buffer, begin, 0, &lc->begin, 8, 8, 0, 0), 0);
    ASSERT_EQ(ivl::host_bind_variable(lc->buffer, end, 0, &lc->end, 8, 8, 0, 0), 0);
    ivl::host_finish_lookup(lc->reading.set);
    ivl::host_finish_binding(lc->buffer);
  }
  void close(ivl::load_context* lc) {
    ivl::host_free_row_buffer(lc->buffer);
    ivl::host_close_data_set(lc->reading.set, 0);
  }
};

TEST_F(RowReaderTest, StopsAtTheCapacity) {
  folder_->write("MYCAL", "BEGIN,END\n1,10\n2,20\n3,30\n4,40\n5,50\n");
  // 3 and 1 stop within the five rows. 0 and -1 leave no room, and the reader must then store
  // nothing rather than take them for no limit.
  for (int32_t capacity : {3, 1, 0, -1}) {
    SCOPED_TRACE(capacity);
    ivl::load_context lc;
    open_bound(&lc);
    // Arrays of exactly the capacity: the sanitizer sees a write past them.
    const size_t n = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::unique_ptr<double[]> begins(new double[n]);
    std::unique_ptr<double[]> ends(new double[n]);
    ivl::custom_definition definition{};
    definition.begin = begins.get();
    definition.end = ends.get();
    ivl::load_request lr{};
    lr.flags = ivl::LOAD_HAS_END;
    lr.row_capacity = capacity;
    EXPECT_EQ(ivl::read_definition_rows(&lc, &lr, &definition), 0);
    EXPECT_EQ(definition.row_count, capacity > 0 ? capacity : 0);
    // Stopping at the capacity is a normal end of reading and not a failed read, although rows are
    // left over.
    EXPECT_EQ(lc.final_status, 0);
    for (int32_t i = 0; i < definition.row_count; ++i) {
      EXPECT_EQ(begins[i], i + 1);
      EXPECT_EQ(ends[i], 10 * (i + 1));
    }
    close(&lc);
  }
}

TEST_F(RowReaderTest, ADefinitionWithoutArraysGetsNothingWritten) {
  folder_->write("MYCAL", "BEGIN,END\n1,10\n2,20\n");
  ivl::load_context lc;
  open_bound(&lc);
  ivl::custom_definition definition{};  // no BEGIN array, no END array
  ivl::load_request lr{};
  lr.flags = ivl::LOAD_HAS_END;
  lr.row_capacity = 2;
  EXPECT_EQ(ivl::read_definition_rows(&lc, &lr, &definition), 0);
  // The data set has rows and the capacity allows them, so the 0 comes from the missing arrays: a
  // count of 2 would promise rows that no array holds.
  EXPECT_EQ(definition.row_count, 0);
  close(&lc);
}

TEST_F(LoadingTest, TheRowReaderWithoutADataSetStoresNothing) {
  ivl::load_context lc;
  std::memset(&lc, 0, sizeof lc);
  // Stale values on purpose: the reader must reset final_status to 0 and row_count from 9 to 0,
  // while the 42 in begin has to stay because no row is read.
  lc.final_status = -5;
  double begin[1] = {42};
  ivl::custom_definition definition{};
  definition.begin = begin;
  definition.row_count = 9;
  ivl::load_request lr{};
  lr.row_capacity = 1;
  EXPECT_EQ(ivl::read_definition_rows(&lc, &lr, &definition), 0);
  EXPECT_EQ(definition.row_count, 0);
  EXPECT_EQ(lc.final_status, 0);
  EXPECT_EQ(begin[0], 42);
}

// ---------------------------------------------------------------------------
// Through the module loader and the function vector.
// ---------------------------------------------------------------------------

class LoadingThroughVector : public ::testing::Test {
 protected:
  // These tests go through the loaded module, so the opens they count include those the module
  // makes apart from loading the definition.
  void SetUp() override {
    session_.set_module_dir(std::string(IVL_BIN_DIR) + "/../lib");
    folder_ = std::make_unique<ivltest::CustomDataFolder>(session_);
    folder_->write("MYCAL",
                   "BEGIN:DATE9.,END\n2015-01-01,2015-01-31\n2015-02-01,2015-02-28\n"
                   "2015-03-01,2015-03-31\n");
    session_.set_option("INTERVALDS", "MYCAL=TLIB.MYCAL GONE=TLIB.GONE");
    module_ = session_.load_module();
    ASSERT_NE(module_, nullptr) << session_.last_error();
  }
  void TearDown() override { EXPECT_EQ(session_.data_sets().open_now(), 0u); }

  std::pair<int32_t, double> count(const char* interval, double from, double to) {
    ivltest::argument_builder args;
    args.text(interval).number(from).number(to);
    double result = 12345;
    const int32_t rc = module_->vector->count(args.block(), &result);
    return {rc, result};
  }
  uint64_t opens() { return session_.data_sets().open_count(); }

  // Declared before folder_ and so destroyed after it, since the folder is built on this session.
  refhost::Session session_;
  std::unique_ptr<ivltest::CustomDataFolder> folder_;
  const refhost::LoadedModule* module_ = nullptr;
};

// 1 January 2015 is day 20089, 1 March 2015 day 20148.
TEST_F(LoadingThroughVector, TheDefinitionIsLoadedOncePerSession) {
  EXPECT_EQ(count("MYCAL", 20089, 20148), (std::pair<int32_t, double>{ivl::STATUS_OK, 2}));
  // The default format's look at BEGIN and the load.
  EXPECT_EQ(opens(), 2u);
  EXPECT_EQ(count("mycal", 20089, 20120), (std::pair<int32_t, double>{ivl::STATUS_OK, 1}));
  // Only the default format's look at BEGIN: the rows come from the store.
  EXPECT_EQ(opens(), 3u);
  EXPECT_TRUE(session_.log().empty());
}

TEST_F(LoadingThroughVector, ADefinitionThatCannotBeLoadedIsOneLogLine) {
  // The name is known and only its file is absent. The loader returns a failed open without
  // logging it, so the one line checked below comes from further up in the call.
  const auto [rc, result] = count("GONE", 20089, 20148);
  EXPECT_EQ(rc, ivl::STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(bits(result), DOT_BITS);
  ASSERT_EQ(session_.log().size(), 1u);
  EXPECT_EQ(session_.log()[0], refhost::status_message(refhost::DATA_SET_NOT_FOUND));
}

// The parameter names two operations to make fail, one for each of the parser's attempts to make
// the cache.
class CacheFailureThroughVector
    : public LoadingThroughVector,
      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
 protected:
  void arm(const std::string& operation) {
    if (operation == "allocation") {
      session_.fail_next_allocation(2);
    } else {
      session_.faults().arm(operation, 0);
    }
  }
};

// The parser asks the registry twice (the name part, then the whole text),
// so both attempts to make the cache are made to fail. Without a cache the
// name is not a custom interval, nothing is logged, and the next call makes
// the cache.
TEST_P(CacheFailureThroughVector, IsTriedAgainOnTheNextCall) {
  arm(GetParam().first);
  // Both are armed before the call because the two attempts happen inside it. They are used up
  // there, so the next count meets no fault and has to succeed.
  arm(GetParam().second);
  EXPECT_EQ(count("MYCAL", 20089, 20148).first, ivl::STATUS_INVALID_ARGUMENT);
  EXPECT_TRUE(session_.log().empty());
  // A failed attempt must give back the status object it had made; after the successful call
  // exactly one stays alive.
  EXPECT_EQ(session_.live_status_objects(), 0u);
  EXPECT_EQ(count("MYCAL", 20089, 20148), (std::pair<int32_t, double>{ivl::STATUS_OK, 2}));
  EXPECT_EQ(session_.live_status_objects(), 1u);
}
INSTANTIATE_TEST_SUITE_P(
    Failures, CacheFailureThroughVector,
    ::testing::Values(std::pair<const char*, const char*>{"allocation", "host_new_status_object"},
                      std::pair<const char*, const char*>{"host_load_extension",
                                                          "host_add_session_object"}));

}  // namespace
