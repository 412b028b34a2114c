// The definition store ivlcache on its own contract: the library is opened
// with dlopen, as the host's extension loader does, and driven through the
// function tables of its objects.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/frame/host_services.h"
#include "store/ivlcache_debug.h"

namespace {

using ivl::custom_definition;
using ivl::definition_lookup;
using ivl::load_request;

// A status object that remembers the last code left in it.
struct recording_status {
  // Must stay the first member: the library is given only the address of object, and record_code
  // casts that address back to the whole recording_status.
  ivl::status_object object{};
  int32_t last_code = 0;
  int32_t codes = 0;
};

void record_code(ivl::status_object* self, int32_t code) {
  auto* s = reinterpret_cast<recording_status*>(self);
  s->last_code = code;
  ++s->codes;
}

// Widens one char to one unit, which is right for ASCII only; the tests use no other text.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// The pointer borrows the string's buffer, so the string must be a named local that outlives the
// call using it, never a temporary.
const uint16_t* units(const std::u16string& text) {
  return reinterpret_cast<const uint16_t*>(text.data());
}
int32_t length(const std::u16string& text) { return static_cast<int32_t>(text.size()); }
// A count of zero or less gives an empty string without touching text, so find can pass on a
// key_length of -1.
std::string narrow(const uint16_t* text, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// What a reader is asked to store: rows of BEGIN, END, SEASON.
struct rows_to_store {
  std::vector<double> begin;
  std::vector<double> end;
  std::vector<double> season;
  int32_t answer = 0;            // the reader's answer to the store
  bool force_row_count = false;  // write row_count instead of the rows stored
  int32_t row_count = 0;
  int calls = 0;
  load_request* seen_request = nullptr;
};

// Stands in for the host's data set reader. The store passes back the rows_to_store given to load
// as context, so each test decides what is stored, what row count is claimed and what is answered.
int32_t test_reader(void* context, load_request* request, custom_definition* definition) {
  auto* rows = static_cast<rows_to_store*>(context);
  ++rows->calls;
  rows->seen_request = request;
  int32_t n = 0;
  // Stopping at row_capacity keeps the writes inside the arrays however many rows a test offers. A
  // capacity of -1 stores nothing, since 0 < -1 is false.
  for (size_t i = 0; i < rows->begin.size() && n < request->row_capacity; ++i, ++n) {
    definition->begin[i] = rows->begin[i];
    // The store leaves end or season null when the matching flag is clear. A vector shorter than
    // begin leaves the remaining elements as the store handed them over.
    if (definition->end != nullptr && i < rows->end.size()) definition->end[i] = rows->end[i];
    if (definition->season != nullptr && i < rows->season.size())
      definition->season[i] = rows->season[i];
  }
  // A forced count changes the claim, not the writes: with capacity 2 and a claim of 3, only two
  // rows are in the arrays.
  definition->row_count = rows->force_row_count ? rows->row_count : n;
  return rows->answer;
}

// Gives each test a freshly opened library with one extension and one empty store instance, and
// wraps the calls through the function table so that tests can use plain strings.
class StoreTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, which is why the pointers start
  // null and are checked there before release.
  void SetUp() override {
    const std::string path = std::string(IVL_BIN_DIR) + "/../lib/libivlcache.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto create =
        reinterpret_cast<ivl::extension_create_fn>(dlsym(library_, ivl::EXTENSION_CREATE_SYMBOL));
    ASSERT_NE(create, nullptr);
    // The callback and marker are filled in before create runs, because create already receives
    // this status object.
    status_.object.set_status = &record_code;
    status_.object.marker = ivl::STATUS_MARKER;
    extension_ = static_cast<ivl::extension_object*>(create(&status_.object));
    ASSERT_NE(extension_, nullptr);
    store_ = extension_->table->new_instance(extension_, &status_.object);
    ASSERT_NE(store_, nullptr);
  }
  // Goes in reverse order of creation. The code behind both release pointers lives in the library,
  // so dlclose has to come last.
  void TearDown() override {
    if (store_ != nullptr) store_->release(store_);
    if (extension_ != nullptr) extension_->release(extension_);
    if (library_ != nullptr) dlclose(library_);
  }

  // The request only points into n, l and m, which die on return. Later lookups can therefore work
  // only if the store made its own copies.
  int32_t add(const std::string& name, const std::string& library, const std::string& member) {
    const std::u16string n = wide(name), l = wide(library), m = wide(member);
    const ivl::entry_request request = {units(n),  length(n), units(l),
                                        length(l), units(m),  length(m)};
    return store_->table->register_entry(store_, &request);
  }

  struct found {
    int32_t answer;
    std::string key;
    std::string library;
    std::string member;
  };
  // A miss also answers 0 and shows only in the key length, so the library and member lengths
  // count only when key_length is positive. The texts are read through lookup rather than the
  // local buffers because the store may repoint it: a 70-letter key would not fit into key[32].
  found find(const std::string& name, int32_t multiplier, int32_t shift) {
    const std::u16string n = wide(name);
    uint16_t key[32], library[8], member[32];
    definition_lookup lookup = {key, -1, library, 0, member, 0};
    uint32_t a = 0, b = 0;
    const int32_t answer =
        store_->table->find(store_, units(n), length(n), multiplier, shift, &lookup, &a, &b);
    return {answer, narrow(lookup.key, lookup.key_length),
            narrow(lookup.library, lookup.key_length > 0 ? lookup.library_length : 0),
            narrow(lookup.member, lookup.key_length > 0 ? lookup.member_length : 0)};
  }

  // The reader runs inside this call, while l, m and rows are still alive. Failures come back both
  // as a nonzero answer and as a code in status_.
  int32_t load(const std::string& library, const std::string& member, int32_t capacity,
               int32_t flags, rows_to_store* rows) {
    const std::u16string l = wide(library), m = wide(member);
    load_request request{};
    request.flags = flags;
    request.row_capacity = capacity;
    request.library = units(l);
    request.library_length = length(l);
    request.member = units(m);
    request.member_length = length(m);
    return store_->table->load(store_, &request, &test_reader, rows, &status_.object);
  }

  // The answer is 0 even when there is nothing to hand out; null then means an unknown name or a
  // data set not loaded. A definition that is returned carries one hold, which the caller must
  // release.
  custom_definition* get(const std::string& key) {
    const std::u16string k = wide(key);
    custom_definition* definition = nullptr;
    EXPECT_EQ(store_->table->get(store_, units(k), length(k), &definition), 0);
    return definition;
  }

  // Answers 0 for a registered name and nonzero otherwise. The block is needed for the call, but
  // its contents are not checked here.
  int32_t lookup_name(const std::string& name) {
    const std::u16string n = wide(name);
    uint32_t block[6] = {};
    return store_->table->lookup_name(store_, units(n), length(n), block);
  }

  void* library_ = nullptr;
  recording_status status_;
  ivl::extension_object* extension_ = nullptr;
  ivl::store_instance* store_ = nullptr;
};

TEST_F(StoreTest, LookupNameIgnoresCaseAndWantsTheWholeName) {
  ASSERT_EQ(add("MYINT", "WORK", "MYDS"), 0);
  EXPECT_EQ(lookup_name("MYINT"), 0);
  EXPECT_EQ(lookup_name("myInt"), 0);
  EXPECT_NE(lookup_name("MYINT2"), 0);
  EXPECT_NE(lookup_name("MYIN"), 0);
  EXPECT_NE(lookup_name(""), 0);
}

// The last check makes sure the refused empty name left no record behind that an empty lookup
// could match.
TEST_F(StoreTest, RegisterRefusesAnEntryWithoutNameOrMember) {
  EXPECT_NE(add("", "WORK", "MYDS"), 0);
  EXPECT_NE(add("A", "WORK", ""), 0);
  EXPECT_EQ(add("A", "", "C"), 0);  // no library is allowed
  EXPECT_NE(lookup_name(""), 0);
}

// The whole name is tried first, then a record name followed by multiplier and shift. "MyInt3.2"
// with multiplier 3 and shift 1 has no whole match, but MYINT plus "3" plus ".2" fits, as the
// shift is written one higher.
TEST_F(StoreTest, FindMatchesWholeNamesThenNameWithMultiplierAndShift) {
  ASSERT_EQ(add("MYINT", "WORK", "MYDS"), 0);
  ASSERT_EQ(add("CAL", "LIB", "CALS"), 0);
  // Overlaps with CAL on purpose: "CAL2015" with multiplier 2015 would also fit CAL plus a suffix,
  // so the table can show which pass comes first.
  ASSERT_EQ(add("CAL2015", "LIB", "C2015"), 0);
  ASSERT_EQ(add("HOL", "", "HOLS"), 0);
  struct row {
    const char* name;
    int32_t multiplier, shift;
    const char* key;  // "" when nothing fits
    const char* library;
    const char* member;
  };
  // clang-format off
  const row rows[] = {
      {"MYINT", 1, 0, "MYINT", "WORK", "MYDS"},
      {"myint", 1, 0, "MYINT", "WORK", "MYDS"},
      {"MYINT3", 3, 0, "MYINT", "WORK", "MYDS"},
      {"MyInt3.2", 3, 1, "MYINT", "WORK", "MYDS"},
      {"MYINT.1", 1, 0, "MYINT", "WORK", "MYDS"},
      {"MYINT1.1", 1, 0, "MYINT", "WORK", "MYDS"},
      {"MYINT.1", 2, 0, "", "", ""},     // ".1" only for multiplier 1
      {"MYINT.2", 1, 1, "", "", ""},     // the shift form needs the multiplier written
      {"MYINT3.3", 3, 1, "", "", ""},    // shift text is shift + 1
      {"MYINT3", 2, 0, "", "", ""},      // the multiplier must be the record's
      {"MYINT2", 0, 0, "", "", ""},      // no suffix pass without a multiplier
      {"MYINTX", 1, 0, "", "", ""},
      {"MYIN", 1, 0, "", "", ""},
      {"CAL2015", 2015, 0, "CAL2015", "LIB", "C2015"},  // the whole name first
      {"CAL2", 2, 0, "CAL", "LIB", "CALS"},
      {"hol", 1, 0, "HOL", "", "HOLS"},
      {"", 1, 0, "", "", ""},
  };
  // clang-format on
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const found f = find(r.name, r.multiplier, r.shift);
    // Finding nothing is no error, so the answer is 0 for the misses too and the empty key tells
    // them apart.
    EXPECT_EQ(f.answer, 0);
    EXPECT_EQ(f.key, r.key);
    EXPECT_EQ(f.library, r.library);
    EXPECT_EQ(f.member, r.member);
  }
}

// The suffix is matched behind a long name as well: "12.3" is multiplier 12 and shift 2, written
// as 3.
TEST_F(StoreTest, NamesLongerThanTheModuleSendsAreFoundToo) {
  const std::string long_name(70, 'L');
  ASSERT_EQ(add(long_name, "LIB", "MEM"), 0);
  EXPECT_EQ(lookup_name(long_name), 0);
  EXPECT_NE(lookup_name(long_name.substr(0, 69)), 0);
  EXPECT_EQ(find(long_name + "12.3", 12, 2).key, long_name);
}

// The second registration differs only in case and is accepted with 0, yet it neither replaces nor
// hides the first.
TEST_F(StoreTest, TheEarlierOfTwoRegistrationsWins) {
  ASSERT_EQ(add("A", "L1", "M1"), 0);
  ASSERT_EQ(add("a", "L2", "M2"), 0);
  const found f = find("A", 1, 0);
  EXPECT_EQ(f.library, "L1");
  EXPECT_EQ(f.member, "M1");
}

TEST_F(StoreTest, LoadCallsTheReaderOnceAndGetHandsOutCountedHolds) {
  ASSERT_EQ(add("MYINT", "WORK", "MYDS"), 0);
  ASSERT_EQ(add("OTHER", "WORK", "OTHERDS"), 0);
  EXPECT_EQ(get("MYINT"), nullptr);  // not loaded yet
  EXPECT_EQ(get("NOSUCH"), nullptr);

  rows_to_store rows;
  rows.begin = {10, 20, 30};
  rows.end = {19, 29, 39};
  rows.season = {1, 2, 3};
  // The data set was registered in upper case and is loaded in lower case, so library and member
  // must match without regard to case as well.
  ASSERT_EQ(load("work", "myds", 3, ivl::LOAD_HAS_END, &rows), 0);
  EXPECT_EQ(rows.calls, 1);

  custom_definition* d = get("myint");
  ASSERT_NE(d, nullptr);
  // The count covers only what get handed out. That the store itself keeps the definition is
  // reported separately by is_kept.
  EXPECT_EQ(ivlcache::hold_count(d), 1);
  EXPECT_EQ(d->row_count, 3);
  EXPECT_EQ(d->begin[2], 30);
  ASSERT_NE(d->end, nullptr);
  EXPECT_EQ(d->end[0], 19);
  EXPECT_EQ(d->season, nullptr);     // bit 1 was clear
  EXPECT_EQ(get("OTHER"), nullptr);  // another data set

  // From here the count runs 1, 2, 1, 0, and the third release is refused. Touching d at zero is
  // valid only because the store still keeps it.
  custom_definition* again = get("MYINT");
  EXPECT_EQ(again, d);
  EXPECT_EQ(ivlcache::hold_count(d), 2);
  EXPECT_EQ(d->release(d), 0);
  EXPECT_EQ(d->release(d), 0);
  EXPECT_EQ(ivlcache::hold_count(d), 0);
  EXPECT_NE(d->release(d), 0);  // no hold left to give back
  EXPECT_EQ(ivlcache::is_kept(d), 1);
  EXPECT_EQ(get("MYINT"), d);  // still kept after the last hold went
  EXPECT_EQ(d->release(d), 0);
}

TEST_F(StoreTest, ArraysFollowTheFlags) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  struct row {
    int32_t flags;
    bool end, season;
  };
  // Season rows are offered in each round, so a null season comes from the clear flag and not from
  // missing data. Every round loads the same data set again and replaces the previous definition.
  for (const row r : {row{0, false, false}, row{ivl::LOAD_HAS_SEASON, false, true},
                      row{ivl::LOAD_HAS_END | ivl::LOAD_HAS_SEASON, true, true}}) {
    SCOPED_TRACE(r.flags);
    rows_to_store rows;
    rows.begin = {1, 2};
    rows.season = {7, 8};
    ASSERT_EQ(load("L", "M", 2, r.flags, &rows), 0);
    custom_definition* d = get("A");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->end != nullptr, r.end);
    EXPECT_EQ(d->season != nullptr, r.season);
    if (r.season) {
      EXPECT_EQ(d->season[1], 8);
    }
    d->release(d);
  }
}

// Definitions belong to the library and member pair, not to the registered name. Two names thus
// give one object with two holds, and both must be released.
TEST_F(StoreTest, NamesSharingADataSetShareItsDefinition) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  ASSERT_EQ(add("B", "l", "m"), 0);
  rows_to_store rows;
  rows.begin = {5};
  ASSERT_EQ(load("L", "M", 1, 0, &rows), 0);
  custom_definition* a = get("A");
  custom_definition* b = get("B");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(ivlcache::hold_count(a), 2);
  a->release(a);
  b->release(b);
}

TEST_F(StoreTest, AFailedLoadKeepsNothingAndReportsTheReadersCode) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  struct row {
    const char* what;
    int32_t capacity;
    int32_t answer;
    int32_t row_count;  // -1: the rows stored
    int32_t code;
  };
  // In the third row the reader stores two rows but claims three, and in the last it claims -5;
  // both answer 0, so the store has to check the count itself. A row_count of -1 leaves the true
  // count in place.
  const row rows_table[] = {
      {"reader failed", 2, ivl::READER_FAILED, -1, ivl::READER_FAILED},
      {"negative capacity", -1, 0, -1, ivl::STORE_FAILED},
      {"more rows than capacity", 2, 0, 3, ivl::STORE_FAILED},
      {"negative row count", 2, 0, -5, ivl::STORE_FAILED},
  };
  for (const row& r : rows_table) {
    SCOPED_TRACE(r.what);
    rows_to_store rows;
    rows.begin = {1, 2};
    rows.answer = r.answer;
    rows.force_row_count = r.row_count != -1;
    rows.row_count = r.row_count;
    // Cleared so that a code left by the previous round cannot satisfy the check below.
    status_.last_code = 0;
    EXPECT_NE(load("L", "M", r.capacity, 0, &rows), 0);
    EXPECT_EQ(status_.last_code, r.code);
    EXPECT_EQ(get("A"), nullptr);
  }
}

// Zero capacity is valid, unlike a negative one. The result is a definition without rows, not
// null, so an empty data set can be told from one never loaded.
TEST_F(StoreTest, ZeroRowsLoadAsAnEmptyDefinition) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  rows_to_store rows;
  ASSERT_EQ(load("L", "M", 0, ivl::LOAD_HAS_END, &rows), 0);
  custom_definition* d = get("A");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->row_count, 0);
  d->release(d);
}

TEST_F(StoreTest, ALoadAgainReplacesTheDefinitionWhileHoldersKeepTheOld) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  rows_to_store first;
  first.begin = {1};
  ASSERT_EQ(load("L", "M", 1, 0, &first), 0);
  // This hold is what keeps the first definition alive through the second load; without it, the
  // reads of old_definition further down would touch freed memory.
  custom_definition* old_definition = get("A");
  ASSERT_NE(old_definition, nullptr);

  rows_to_store second;
  second.begin = {2, 3};
  ASSERT_EQ(load("L", "M", 2, 0, &second), 0);
  custom_definition* new_definition = get("A");
  ASSERT_NE(new_definition, nullptr);
  EXPECT_NE(new_definition, old_definition);
  EXPECT_EQ(new_definition->row_count, 2);
  // The old one is no longer kept but stays readable for its holder.
  EXPECT_EQ(ivlcache::is_kept(old_definition), 0);
  EXPECT_EQ(old_definition->begin[0], 1);
  EXPECT_EQ(old_definition->release(old_definition), 0);  // frees it (sanitizers watch)
  new_definition->release(new_definition);
}

TEST_F(StoreTest, ADefinitionHeldPastTheInstanceIsFreedByItsLastRelease) {
  ASSERT_EQ(add("A", "L", "M"), 0);
  rows_to_store rows;
  rows.begin = {4, 5};
  ASSERT_EQ(load("L", "M", 2, 0, &rows), 0);
  custom_definition* d = get("A");
  ASSERT_NE(d, nullptr);
  store_->release(store_);
  // Stops TearDown from releasing the instance a second time. The library stays open until then,
  // so the code behind d->release is still mapped.
  store_ = nullptr;
  EXPECT_EQ(d->begin[1], 5);
  EXPECT_EQ(d->release(d), 0);
}

// The lookup hands out pointers into the store, so registering more names must not move the texts.
// The 200 additions give growing storage ample occasion to relocate, and both texts are then read
// through the old pointers. The two last outputs may be null.
TEST_F(StoreTest, FindPointsAtTextsThatStayAcrossLaterRegistrations) {
  ASSERT_EQ(add("FIRST", "LIBA", "MEMBERA"), 0);
  const std::u16string n = wide("FIRST");
  uint16_t key[32], library[8], member[32];
  definition_lookup lookup = {key, -1, library, 0, member, 0};
  ASSERT_EQ(store_->table->find(store_, units(n), length(n), 1, 0, &lookup, nullptr, nullptr), 0);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(add(std::string("N").append(std::to_string(i)), "L", "M"), 0);
  EXPECT_EQ(narrow(lookup.member, lookup.member_length), "MEMBERA");
  EXPECT_EQ(narrow(lookup.key, lookup.key_length), "FIRST");
}

TEST(StoreLibrary, ExportsOnlyItsCreateAndBindFunctions) {
  const std::string path = std::string(IVL_BIN_DIR) + "/../lib/libivlcache.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "ivl_extension_create"), nullptr);
  // nm sorts by name unless told otherwise, which is why the result can be compared with a list in
  // alphabetical order.
  const std::string command = "nm -D --defined-only " + path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // "address type name": weak and versioned symbols of the runtime aside,
    // only global text or data symbols count.
    const size_t space = text.find(' ');
    if (space == std::string::npos || space + 2 >= text.size()) continue;
    const char type = text[space + 1];
    if (type == 'T' || type == 'D' || type == 'B' || type == 'R' || type == 'u') {
      // The name starts three past the first space and loses its newline. In "00 T ab" plus
      // newline, the space is at 2 and the last letter at 6, so the length is 6 - 2 - 2 = 2.
      exported.push_back(text.substr(space + 3, text.find_last_not_of("\n") - space - 2));
    }
  }
  pclose(pipe);
  EXPECT_EQ(exported,
            (std::vector<std::string>{"ivl_extension_bind_host", "ivl_extension_create"}));
  dlclose(library);
}

}  // namespace
