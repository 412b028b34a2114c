// The custom interval registry: the "INTERVALDS" grammar, the session cache
// under "_ZIVLCACHE_" with the real store library, its failures through the
// fault switch and the allocator hook, and the retry after a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services/host_status.h"
#include "module/custom/data_set_names.h"
#include "module/custom/failure_status.h"
#include "module/custom/intervalds_option.h"
#include "module/custom/registry.h"
#include "module/interval/catalogue.h"
#include "tests/support/custom_data.h"
#include "tests/support/module_fixture.h"

namespace {

using ivl::intervalds_entry;

// Holds one split pair as plain strings. The defaulted comparison covers all three parts, so a
// whole list of pairs can be compared in one EXPECT_EQ.
struct pair_text {
  std::string name, library, member;
  bool operator==(const pair_text&) const = default;
};

// Takes exactly length characters and looks for no terminator. Passing the written length gives
// the bare text, while passing 32 also shows the padding blanks.
std::string field(const char* text, int length) { return std::string(text, length); }

// Walks an option to its end the way a caller must: the cursor starts null, goes back unchanged
// into each call, and a nonzero return ends the walk. The entry is overwritten by each call, so
// its fields are copied out before the next one.
std::vector<pair_text> split(const std::string& option) {
  std::vector<pair_text> pairs;
  intervalds_entry entry;
  const char* cursor = nullptr;
  while (ivl::next_intervalds_entry(option.c_str(), &entry, &cursor) == 0) {
    pairs.push_back({field(entry.name, entry.name_length),
                     field(entry.library, entry.library_length),
                     field(entry.member, entry.member_length)});
    if (pairs.size() > 10) break;  // a cursor that does not move
  }
  // The end of the option must hand back a null cursor. Leaving through the guard above with the
  // cursor still set therefore fails here as well.
  EXPECT_EQ(cursor, nullptr);
  return pairs;
}

TEST(IntervaldsGrammar, SplitsPairsAtAnyMixOfDelimiters) {
  const std::vector<pair_text> two = {{"MYINT", "WORK", "MYDS"}, {"HOL", "LIB", "HOLS"}};
  struct row {
    const char* option;
    std::vector<pair_text> pairs;
  };
  // Blanks, commas, parentheses and equals signs all separate words, alone or in runs. Within the
  // second word the first dot ends the library, so B.C.D is library B and member C.D. Without a
  // dot the word is all member and the library is empty. A last name with no second word gives no
  // pair, as D in "(A=B.C D)" shows.
  const row rows[] = {
      {"(MYINT=WORK.MYDS HOL=LIB.HOLS)", two},
      {"MYINT WORK.MYDS, HOL LIB.HOLS", two},
      {"MYINT==(WORK.MYDS) HOL=LIB.HOLS", two},
      {"A=B.C.D", {{"A", "B", "C.D"}}},
      {"A=.C", {{"A", "", "C"}}},
      {"(A=B.C D)", {{"A", "B", "C"}}},
      {"A=C", {{"A", "", "C"}}},
      {"A=B.", {{"A", "B", ""}}},
      {"", {}},
      {" ,()= ", {}},
      {"LONE", {}},
      {"LONE ) ,", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    EXPECT_EQ(split(r.option), r.pairs);
  }
}

TEST(IntervaldsGrammar, FieldsAreBlankPaddedAndCutToThirtyTwo) {
  const std::string name40(40, 'N');
  const std::string member33(33, 'M');
  // The option is 83 characters long: 40 for the name, 1 for the equals sign, 8 for the library, 1
  // for the dot and 33 for the member.
  const std::string option = name40 + "=LIBRARY9." + member33;
  intervalds_entry entry;
  const char* cursor = nullptr;
  ASSERT_EQ(ivl::next_intervalds_entry(option.c_str(), &entry, &cursor), 0);
  EXPECT_EQ(entry.name_length, 32);
  // Reads the full 32 characters, so a terminator written inside the field would fail the
  // comparison.
  EXPECT_EQ(field(entry.name, 32), std::string(32, 'N'));
  EXPECT_EQ(entry.library_length, 8);
  EXPECT_EQ(field(entry.library, 32), std::string("LIBRARY9").append(24, ' '));
  EXPECT_EQ(entry.member_length, 32);
  EXPECT_EQ(entry.member_written_length, 33);  // what the option said, for the refusal
  EXPECT_EQ(entry.library_written_length, 8);
  // The cursor stands at offset 83, past the characters that were cut. Had it stopped at the 32nd
  // character of a part, the rest would be read as the next word.
  EXPECT_EQ(cursor, option.c_str() + option.size());
  // The stored member is 32 long and would fit, so the refusal has to come from the written length
  // of 33.
  EXPECT_FALSE(ivl::entry_names_fit(&entry));
}

TEST(IntervaldsGrammar, DataSetNamesMustFitTheOpenRequest) {
  struct row {
    const char* option;
    bool fits;
  };
  // A library of seven characters passes and one of nine does not, and an empty library passes
  // too. For members the edge lies between 32 and 33.
  const row rows[] = {
      {"A=LIBRAR8.MYDS", true},
      {"A=MYLIBRARY.MYDS", false},
      {"A=MYDS", true},
      {"A=L.MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", true},    // 32
      {"A=L.MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", false},  // 33
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    intervalds_entry entry;
    const char* cursor = nullptr;
    ASSERT_EQ(ivl::next_intervalds_entry(r.option, &entry, &cursor), 0);
    EXPECT_EQ(ivl::entry_names_fit(&entry), r.fits);
  }
}

// A status object as the host hands them out, for the reading rule.
struct fake_status {
  // Has to stay the first member: fake_get_status receives a pointer to this object and casts it
  // to the whole fake_status.
  ivl::status_object object{};
  int32_t answer = 0;
  int32_t code = 0;
};
int32_t fake_get_status(ivl::status_object* self, int32_t* out_code) {
  auto* s = reinterpret_cast<fake_status*>(self);
  *out_code = s->code;
  return s->answer;
}

TEST(ReadFailureStatus, NeverReadsAsSuccess) {
  struct row {
    uint32_t marker;
    int32_t answer, code, result;
  };
  // The order of precedence: a wrong marker outweighs both numbers, then a negative answer wins
  // over the code (-7 over -9), then a negative code counts if the answer is 0. Whatever is left,
  // zeros and positive values included, becomes STORE_FAILED, so a caller on a failure path cannot
  // get 0 back.
  const row rows[] = {
      {0x12345678u, -7, -9, ivl::HOST_STATUS_INVALID},
      {ivl::STATUS_MARKER, -7, -9, -7},
      {ivl::STATUS_MARKER, 0, -9, -9},
      {ivl::STATUS_MARKER, 0, 0, ivl::STORE_FAILED},
      {ivl::STATUS_MARKER, 3, -9, ivl::STORE_FAILED},  // a positive answer
      {ivl::STATUS_MARKER, 0, 4, ivl::STORE_FAILED},   // a positive code
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.answer * 100 + r.code);
    fake_status s;
    s.object.marker = r.marker;
    s.object.get_status = &fake_get_status;
    s.answer = r.answer;
    s.code = r.code;
    EXPECT_EQ(ivl::read_failure_status(&s.object), r.result);
  }
  // A null status object gives the same result as one with a wrong marker.
  EXPECT_EQ(ivl::read_failure_status(nullptr), ivl::HOST_STATUS_INVALID);
}

class RegistryTest : public ivltest::ModuleTest {
 protected:
  void set_intervalds(const std::string& value) { session().set_option("INTERVALDS", value); }
  // Passes the result on unchanged: CODE_CUSTOM for a registered name, 0 for an unknown one, or
  // the failure status when the cache could not be built.
  int32_t custom(const std::string& name) {
    return ivl::is_custom_interval(name.data(), static_cast<int32_t>(name.size()));
  }
  // The cache's record in the registry, or null.
  ivl::custom_cache* registered_cache() {
    uint32_t handle = 0;
    if (ivl::host_find_session_object(session().registry(), ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH,
                                      2, &handle) != 0) {
      return nullptr;
    }
    ivl::session_registry* r = session().registry();
    // The handle's upper 16 bits choose the page and its lower 16 bits the slot, so 0x00010003 is
    // pages[1][3]. An emptied slot yields null, just as a key that is not found does.
    return static_cast<ivl::custom_cache*>(r->pages[handle >> 16][handle & 0xFFFF]);
  }
  // The key the store answers for a name: the registered text.
  std::string store_key(const std::string& name) {
    // Builds the cache if the session has none yet, so the option must be set before this helper
    // is called.
    ivl::custom_cache* cache = nullptr;
    EXPECT_EQ(ivl::get_custom_cache(&cache), 0);
    if (cache == nullptr) return "";
    std::u16string wide(name.begin(), name.end());
    uint16_t key[32], library[8], member[32];
    // The key length starts at -1. If find sets none, the copying loop below runs zero times and
    // the answer is an empty string, not uninitialised text.
    ivl::definition_lookup lookup = {key, -1, library, 0, member, 0};
    cache->store->table->find(cache->store, reinterpret_cast<const uint16_t*>(wide.data()),
                              static_cast<int32_t>(wide.size()), 1, 0, &lookup, nullptr, nullptr);
    std::string out;
    for (int32_t i = 0; i < lookup.key_length; ++i) out.push_back(static_cast<char>(lookup.key[i]));
    return out;
  }
};

TEST(RegistrySessions, RegistersEveryPairOfTheOption) {
  for (const char* option : {"(MYINT=WORK.MYDS HOL=LIB.HOLS)", "MYINT WORK.MYDS, HOL LIB.HOLS",
                             "MYINT==(WORK.MYDS) HOL=LIB.HOLS"}) {
    SCOPED_TRACE(option);
    // A cache stays with its session once built, so in a shared session the second and third
    // options would never be read.
    ivltest::ModuleContext module;  // a session of its own for each option
    module.session().set_option("INTERVALDS", option);
    EXPECT_EQ(ivl::is_custom_interval("MYINT", 5), int32_t{ivl::CODE_CUSTOM});
    EXPECT_EQ(ivl::is_custom_interval("HOL", 3), int32_t{ivl::CODE_CUSTOM});
    EXPECT_EQ(ivl::is_custom_interval("hol", 3),
              int32_t{ivl::CODE_CUSTOM});  // as the user wrote it
    // Only whole names match: HOLS is the member of the second pair and MYIN a mere prefix of the
    // first name.
    EXPECT_EQ(ivl::is_custom_interval("HOLS", 4), 0);
    EXPECT_EQ(ivl::is_custom_interval("MYIN", 4), 0);
  }
}

TEST_F(RegistryTest, OtherGrammarExamplesRegisterWhatTheySplitInto) {
  // The option covers three cases at once: a member with a dot in it, an empty library, and a last
  // name without a data set.
  set_intervalds("A=B.C.D E=.C (F=B.C G)");
  EXPECT_EQ(custom("A"), int32_t{ivl::CODE_CUSTOM});
  EXPECT_EQ(custom("E"), int32_t{ivl::CODE_CUSTOM});
  EXPECT_EQ(custom("F"), int32_t{ivl::CODE_CUSTOM});
  EXPECT_EQ(custom("G"), 0);  // dropped without a message
  EXPECT_TRUE(session().log().empty());
}

TEST(RegistrySessions, UnsetAndEmptyOptionGiveACacheWithoutNames) {
  for (bool set : {false, true}) {
    SCOPED_TRACE(set);
    ivltest::ModuleContext module;
    if (set) module.session().set_option("INTERVALDS", "");
    EXPECT_EQ(ivl::is_custom_interval("MONTHLY", 7), 0);
    uint32_t handle = 0;
    // Finding the key shows that a cache was built and kept. No names is a valid result, unlike a
    // failed creation, which leaves nothing under the key.
    EXPECT_EQ(ivl::host_find_session_object(module.session().registry(), ivl::CACHE_KEY,
                                            ivl::CACHE_KEY_LENGTH, 2, &handle),
              0);
    EXPECT_TRUE(module.session().log().empty());
  }
}

TEST_F(RegistryTest, LowerCasePairsAreRegisteredInUpperCase) {
  set_intervalds("(myint=work.myds)");
  EXPECT_EQ(custom("MYINT"), int32_t{ivl::CODE_CUSTOM});
  // Asked for in lower case, the store answers with the text it holds, which is in upper case.
  EXPECT_EQ(store_key("myint"), "MYINT");
}

// Interval names over 32 characters are cut and still registered, whereas a data set name that is
// too long fails the whole creation.
TEST_F(RegistryTest, AFortyCharacterNameIsRegisteredUnderItsFirstThirtyTwo) {
  const std::string name40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN";
  set_intervalds(name40 + "=WORK.MYDS");
  EXPECT_EQ(store_key(name40.substr(0, 32)), name40.substr(0, 32));
  // One character short of the registered name is no match, so the cut is at exactly 32.
  EXPECT_EQ(custom(name40.substr(0, 31)), 0);
  EXPECT_EQ(custom(name40.substr(0, 32)), int32_t{ivl::CODE_CUSTOM});
}

TEST_F(RegistryTest, ASecondCallFindsTheCacheWithoutReadingTheOption) {
  set_intervalds("FIRST=WORK.A");
  ivl::custom_cache* first = nullptr;
  ASSERT_EQ(ivl::get_custom_cache(&first), 0);
  // The record keeps a pointer to the registry's object and copies of single words from it. They
  // are compared here, straight after the creation.
  EXPECT_EQ(first->registry_fourth.object, session().registry()->object_a);
  EXPECT_EQ(first->registry_fourth.saved_words[1], session().registry()->object_a->words[13]);
  EXPECT_EQ(first->registry_fifth.saved_words[0], session().registry()->object_b->words[12]);
  // Changes the option after the cache exists. The new value must have no effect, which the 0 for
  // SECOND confirms below.
  set_intervalds("SECOND=WORK.B");
  session().faults().arm("host_get_option", 0);  // a read now would give nothing
  ivl::custom_cache* second = nullptr;
  ASSERT_EQ(ivl::get_custom_cache(&second), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(custom("FIRST"), int32_t{ivl::CODE_CUSTOM});
  EXPECT_EQ(custom("SECOND"), 0);
  // Still one library after several calls, so the extension is loaded with the cache and not for
  // each look-up.
  EXPECT_EQ(session().extension_library_count(), 1u);
  session().faults().clear();
}

// Pairs the store cannot take whole fail the creation, logged, and leave no
// cache; the next call tries again with the option as it is then.
TEST_F(RegistryTest, ARefusedPairFailsTheCreationAndTheNextCallRetries) {
  const std::string member33(33, 'M');
  // The values are an empty member, a library of nine characters, a member of 33, and a good pair
  // followed by a bad one. In the last case OK=WORK.X does not survive on its own: a single
  // refused pair discards the whole cache.
  for (const std::string& bad : {std::string("A=B."), std::string("A=MYLIBRARY.DS"),
                                 "A=L." + member33, std::string("OK=WORK.X A=B.")}) {
    SCOPED_TRACE(bad);
    // Each pass compares the entire log with one message, and the call to custom at the end of the
    // pass before may have logged another.
    session().clear_log();
    set_intervalds(bad);
    // Taken just before the creation, so equality afterwards means the failed attempt gave back
    // whatever it had taken.
    const uint64_t live = session().live_allocations();
    ivl::custom_cache* cache = nullptr;
    EXPECT_EQ(ivl::get_custom_cache(&cache), ivl::STORE_FAILED);
    EXPECT_EQ(registered_cache(), nullptr);
    EXPECT_EQ(session().live_allocations(), live);
    EXPECT_EQ(session().live_status_objects(), 0u);
    EXPECT_EQ(session().log(),
              std::vector<std::string>{refhost::status_message(ivl::STORE_FAILED)});
    EXPECT_EQ(custom("A"), ivl::STORE_FAILED);  // is_custom_interval passes it on
  }
  // The same session recovers once the option is good, so a failure is not remembered.
  set_intervalds("A=B.C");
  EXPECT_EQ(custom("A"), int32_t{ivl::CODE_CUSTOM});
  EXPECT_NE(registered_cache(), nullptr);
}

TEST_F(RegistryTest, CreationFailuresLeaveNoCacheAndAreRetried) {
  struct row {
    const char* what;
    const char* operation;  // armed with status; null: the allocator hook
    int32_t status;
    int32_t result;
    bool logged;
  };
  // Each row stops the creation at a different step. A failed load whose status reads 0 or answers
  // with a positive number still comes back as STORE_FAILED, following the rule of
  // read_failure_status. Only the conversion failure, which happens while a pair is being
  // registered, is also logged.
  const row rows[] = {
      {"record not allocated", nullptr, 0, ivl::HOST_NO_MEMORY, false},
      {"no status object", "host_new_status_object", 0, ivl::HOST_NO_MEMORY, false},
      {"extension not loaded", "host_load_extension", refhost::EXTENSION_NOT_FOUND,
       refhost::EXTENSION_NOT_FOUND, false},
      {"extension status reads 0", "host_load_extension", 0, ivl::STORE_FAILED, false},
      {"get_status answers positive", "status_get_status", 5, ivl::STORE_FAILED, false},
      {"record not added", "host_add_session_object", refhost::HOST_BAD_ARGUMENT,
       refhost::HOST_BAD_ARGUMENT, false},
      {"key not bound", "host_name_session_object", refhost::HOST_BAD_ARGUMENT,
       refhost::HOST_BAD_ARGUMENT, false},
      {"look-up fails", "host_find_session_object", refhost::HOST_BAD_ARGUMENT,
       refhost::HOST_BAD_ARGUMENT, false},
      {"name not converted", "host_text_to_wide", refhost::HOST_CONVERSION_FAILED,
       ivl::STORE_FAILED, true},
  };
  set_intervalds("MYINT=WORK.MYDS");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    session().clear_log();
    const uint64_t live = session().live_allocations();
    if (r.operation == nullptr) {
      session().fail_next_allocation(2);
    } else if (std::string(r.operation) == "status_get_status") {
      // The extension fails, and the status object's answer is read.
      session().faults().arm("host_load_extension", refhost::EXTENSION_NOT_FOUND);
      session().faults().arm(r.operation, r.status);
    } else if (std::string(r.operation) == "host_find_session_object") {
      session().faults().arm(r.operation, r.status, 2);  // the second look-up of the key
    } else {
      session().faults().arm(r.operation, r.status);
    }
    ivl::custom_cache* cache = nullptr;
    EXPECT_EQ(ivl::get_custom_cache(&cache), r.result);
    // Has to come before the checks: registered_cache itself calls host_find_session_object, which
    // one of the rows makes fail.
    session().faults().clear();
    EXPECT_EQ(registered_cache(), nullptr);
    EXPECT_EQ(session().live_allocations(), live);
    EXPECT_EQ(session().live_status_objects(), 0u);
    EXPECT_EQ(logged(r.result), r.logged ? 1u : 0u);
    EXPECT_EQ(custom("MYINT"), int32_t{ivl::CODE_CUSTOM});  // the retry builds it
    // Without the removal that follows, the next row would find this finished cache and get 0,
    // never reaching the step it wants to fail.
    ASSERT_NE(registered_cache(), nullptr);
    // Take it away again for the next row.
    ASSERT_NO_FATAL_FAILURE(ivltest::remove_custom_cache(session()));
  }
}

TEST_F(RegistryTest, ARecordWhoseRemovalFailedIsNotUsedAndGoesOnTheNextCall) {
  set_intervalds("A=B.");  // fails the creation
  // Two failures in one call: the pair is refused, and then the clean-up cannot take the record
  // out of the registry.
  session().faults().arm("host_remove_session_object", refhost::HOST_BAD_HANDLE);
  ivl::custom_cache* cache = nullptr;
  // The caller gets the first failure, the refused pair. The failed removal shows only in the log.
  EXPECT_EQ(ivl::get_custom_cache(&cache), ivl::STORE_FAILED);
  session().faults().clear();
  EXPECT_EQ(logged(refhost::HOST_BAD_HANDLE), 1u);
  ASSERT_NE(registered_cache(), nullptr);  // left behind, without its store
  // A null store marks the leftover record as unusable. The key is still found, so finding it is
  // not enough to treat the record as a cache.
  EXPECT_EQ(registered_cache()->store, nullptr);

  set_intervalds("A=B.C");
  EXPECT_EQ(custom("A"), int32_t{ivl::CODE_CUSTOM});
  ASSERT_NE(registered_cache(), nullptr);
  EXPECT_NE(registered_cache()->store, nullptr);
  // One status object belongs to the one working cache, so the leftover record has kept none
  // alive.
  EXPECT_EQ(session().live_status_objects(), 1u);
}

TEST_F(RegistryTest, AKeyWithAnEmptySlotTakesTheNewRecord) {
  ivl::session_registry* reg = session().registry();
  int32_t kind = 0;
  // Registers the kind with the cache's own destroy function, so that the slot can later hold a
  // real cache record.
  ASSERT_EQ(ivl::host_register_object_kind(&ivl::destroy_custom_cache, reg,
                                           refhost::MODULE_HANDLE_VALUE, &kind),
            0);
  // Only fills the slot while the key is being bound. It is no cache record, so the slot is set to
  // null before any call that would use it as one.
  static int placeholder;
  uint32_t handle = 0;
  ASSERT_EQ(ivl::host_add_session_object(reg, kind, &placeholder, &handle), 0);
  ASSERT_EQ(ivl::host_name_session_object(reg, ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH, 1, handle),
            0);
  ASSERT_EQ(ivl::host_set_session_object(reg, handle, nullptr), 0);
  // Counted with the empty slot already included, so an unchanged count later means that no second
  // object was added.
  const size_t objects = session().session_object_count();

  set_intervalds("A=B.C");
  EXPECT_EQ(custom("A"), int32_t{ivl::CODE_CUSTOM});
  uint32_t found = 0;
  ASSERT_EQ(ivl::host_find_session_object(reg, ivl::CACHE_KEY, ivl::CACHE_KEY_LENGTH, 2, &found),
            0);
  // The handle bound to the key stays the same: the new record goes into the existing slot.
  EXPECT_EQ(found, handle);
  EXPECT_EQ(session().session_object_count(), objects);
  EXPECT_NE(reg->pages[handle >> 16][handle & 0xFFFF], nullptr);
}

TEST_F(RegistryTest, RemovingTheEntryReleasesEverything) {
  const uint64_t live = session().live_allocations();
  set_intervalds("A=B.C");
  ASSERT_EQ(custom("A"), int32_t{ivl::CODE_CUSTOM});
  // A working cache keeps one status object for as long as it lives, while a failed creation
  // leaves none.
  EXPECT_EQ(session().live_status_objects(), 1u);
  uint32_t handle = 0;
  ASSERT_EQ(ivl::host_find_session_object(session().registry(), ivl::CACHE_KEY,
                                          ivl::CACHE_KEY_LENGTH, 2, &handle),
            0);
  // Removing the entry is the only release made here, so the destroy function must free the
  // record, its store and its status object.
  ASSERT_EQ(ivl::host_remove_session_object(session().registry(), handle), 0);
  EXPECT_EQ(session().live_allocations(), live);
  EXPECT_EQ(session().live_status_objects(), 0u);
}

TEST_F(RegistryTest, ReleaseDefinitionCallsTheDefinitionsOwnRelease) {
  struct counted {
    // Has to stay the first member, because the release function casts the definition's address
    // back to the whole struct.
    ivl::custom_definition definition{};
    int released = 0;
  };
  static counted c;
  c.definition.release = [](ivl::custom_definition* d) -> int32_t {
    ++reinterpret_cast<counted*>(d)->released;
    return 17;
  };
  // The value 17 cannot arise by default, so it shows that the result of the definition's release
  // is passed through.
  EXPECT_EQ(ivl::release_definition(&c.definition), 17);
  EXPECT_EQ(c.released, 1);
  // A null definition is accepted and gives 0.
  EXPECT_EQ(ivl::release_definition(nullptr), 0);
}

}  // namespace
