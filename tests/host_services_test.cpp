// The reference host's services other than dates, called as the module
// calls them: the context record and directory, text services, options,
// the log, status objects, allocators, the session registry, format widths
// and the extension loader.
#include <cstring>
#include <string>
#include <vector>

#include "host/services/host_status.h"
#include "host/services/session_registry.h"
#include "module/frame/host_services.h"
#include "tests/support/module_fixture.h"

namespace {

using ivltest::ModuleTest;

// The cast through uint8_t keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9, where a signed
// char would widen to 0xFFE9. The terminator is not copied, so the vector's size is the text's
// length.
std::vector<uint16_t> wide(const char* text) {
  std::vector<uint16_t> out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<uint8_t>(*p));
  return out;
}

// ---------------------------------------------------------------------------
// Context record and directory.
// ---------------------------------------------------------------------------
using HostContext = ModuleTest;

// Two counts are compared: one over the entries the operation list names, one over the whole grid.
// Equal counts mean that no entry outside the list is filled. Two operations given the same vector
// and entry would also show, because the list would count that entry twice and the grid once.
TEST_F(HostContext, EveryTableOperationIsFilledAndNothingElse) {
  const ivl::host_context* c = context();
  // An entry no operation uses: whatever it holds is the unfilled entry.
  const ivl::host_entry unfilled = c->directory[0x50][0];
  int filled = 0;
#define CHECK_FILLED(name, v, f)                                           \
  EXPECT_NE(c->directory[v][f], unfilled) << #name " is not in its entry"; \
  ++filled;
  IVL_HOST_OPERATIONS(CHECK_FILLED)
#undef CHECK_FILLED
  int others = 0;
  // An entry counts as filled when its pointer differs from the one in entry 0 of vector 0x50.
  // Should an operation ever be given that entry, both passes need another sample of the unfilled
  // pointer.
  for (unsigned v = 0; v < ivl::HOST_VECTOR_COUNT; ++v) {
    for (unsigned f = 0; f < ivl::HOST_VECTOR_ENTRIES; ++f)
      others += c->directory[v][f] != unfilled;
  }
  EXPECT_EQ(others, filled);
}

TEST_F(HostContext, FieldsTheModuleReads) {
  const ivl::host_context* c = context();
  ASSERT_NE(c->record, nullptr);
  EXPECT_EQ(c->record->registry, session().registry());
  EXPECT_NE(c->allocator, nullptr);
  EXPECT_NE(c->allocator2, nullptr);
  EXPECT_NE(c->allocator, c->allocator2);
  EXPECT_NE(c->converters, nullptr);
  EXPECT_NE(c->extension_loader, nullptr);
  EXPECT_EQ(ivl::g_module.extension_loader, c->extension_loader);  // copied by mcn_main
  const ivl::session_registry* r = c->record->registry;
  ASSERT_NE(r->object_a, nullptr);
  ASSERT_NE(r->object_b, nullptr);
  EXPECT_NE(r->object_a->words[12], nullptr);
  EXPECT_NE(r->object_b->words[13], nullptr);
  ASSERT_NE(c->encoding, nullptr);
  EXPECT_EQ(c->encoding->upcase_through_host, 0);
  // The check after this reads through the same encoding pointer as the one before, so the session
  // has to change the record in place. A new record would leave a caller that kept the pointer
  // with the old setting.
  session().set_upcase_through_host(true);
  EXPECT_NE(c->encoding->upcase_through_host, 0);
}

// Several rows sit where a simple rule fails. Subtracting 0x20 would turn the division sign 0xF7
// into the multiplication sign 0xD7, and 0xFF into 0xDF, yet both must stay as they are. 0xDF and
// 0xFF are lower case without a Latin-1 capital, so the class cannot be found by comparing a byte
// with its upper case.
TEST_F(HostContext, Latin1Tables) {
  const uint8_t* up = context()->upcase_table;
  const uint8_t* cls = context()->class_table;
  struct Case {
    uint8_t byte, upper, klass;
  } cases[] = {
      // clang-format off
      {'a', 'A', ivl::CLASS_LETTER_LOWER}, {'z', 'Z', ivl::CLASS_LETTER_LOWER},
      {'A', 'A', ivl::CLASS_LETTER_UPPER}, {'0', '0', ivl::CLASS_DIGIT},
      {'9', '9', ivl::CLASS_DIGIT},        {' ', ' ', 0},
      {'_', '_', 0},                       {'.', '.', 0},
      {0xE9, 0xC9, ivl::CLASS_LETTER_LOWER},  // e acute
      {0xC9, 0xC9, ivl::CLASS_LETTER_UPPER}, {0xF7, 0xF7, 0},  // division sign
      {0xD7, 0xD7, 0},                        // multiplication sign
      {0xDF, 0xDF, ivl::CLASS_LETTER_LOWER},  // sharp s: no capital
      {0xFF, 0xFF, ivl::CLASS_LETTER_LOWER},  {0x00, 0x00, 0},
      {'@', '@', 0},                       {'[', '[', 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(up[c.byte], c.upper) << int{c.byte};
    EXPECT_EQ(cls[c.byte], c.klass) << int{c.byte};
  }
}

TEST_F(HostContext, UnfilledEntryAbortsNamingTheVectorsInUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The use byte is set by hand because the call goes straight through the directory, and the
  // abort message lists the vectors from these bytes. The block runs in the death test's child
  // process, so the changed byte and the abort do not reach this process.
  EXPECT_DEATH(
      {
        context()->use_bytes[0x50] = 1;
        context()->directory[0x50][0]();
      },
      "vector-use bytes set: 0x50");
}

TEST_F(HostContext, CallsSetTheirVectorUseByte) {
  session().clear_vector_use();
  ivl::host_write_log("x", 0);
  EXPECT_TRUE(session().vector_used(0xC5));
  EXPECT_FALSE(session().vector_used(0x1F));
}

// ---------------------------------------------------------------------------
// Text.
// ---------------------------------------------------------------------------
using HostText = ModuleTest;

TEST_F(HostText, UpcaseInPlace) {
  char text[] = "month2.3 \xE9t\xE9 \xDF";
  ivl::host_upcase_text(text, static_cast<int32_t>(std::strlen(text)));
  EXPECT_STREQ(text, "MONTH2.3 \xC9T\xC9 \xDF");
  char part[] = "abcd";
  ivl::host_upcase_text(part, 2);
  EXPECT_STREQ(part, "ABcd");

  // Every byte at every place of texts of 1 to 24 bytes (the host works on
  // eight bytes at a time while they are ASCII) gives what the table gives.
  const uint8_t* up = context()->upcase_table;
  // Lengths up to 24 cover three full groups of eight bytes and the remainders 1 to 7. The 300
  // pairs of length and position, with 256 byte values each, make 76,800 calls.
  for (int length = 1; length <= 24; ++length)
    for (int at = 0; at < length; ++at)
      for (int b = 0; b < 256; ++b) {
        char sample[24], want[24];
        // The filler holds the neighbours of the letter ranges: @ and [ lie just outside A to Z,
        // the backquote and { just outside a to z. Adding b rotates the pattern, so the byte under
        // test meets varying neighbours, and a carry from one byte of a group into the next would
        // show.
        for (int k = 0; k < length; ++k) sample[k] = static_cast<char>("a@Z[`z{~"[(k + b) % 8]);
        sample[at] = static_cast<char>(b);
        for (int k = 0; k < length; ++k)
          want[k] = static_cast<char>(up[static_cast<uint8_t>(sample[k])]);
        ivl::host_upcase_text(sample, length);
        ASSERT_EQ(std::memcmp(sample, want, static_cast<size_t>(length)), 0)
            << "length " << length << ", byte " << b << " at " << at;
      }
}

// The length goes in as the buffer's capacity and comes out as the number of bytes written. Eight
// bytes offered to a capacity of 4 give DATE, a length of 4 and status 0: a cut is not reported as
// an error, and the # that follows shows that no terminator is added.
TEST_F(HostText, ConvertTextIsABoundedCopy) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  int32_t length = 4;
  EXPECT_EQ(ivl::host_convert_text("DATETIME", 8, buffer, &length), 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buffer, 8), "DATE####");
  length = 8;
  EXPECT_EQ(ivl::host_convert_text("DAY", 3, buffer, &length), 0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(ivl::host_convert_text("DAY", -1, buffer, &length), refhost::HOST_BAD_ARGUMENT);
  EXPECT_EQ(ivl::host_convert_text("DAY", 3, buffer, nullptr), refhost::HOST_BAD_ARGUMENT);
}

// The converters write at most the capacity they are given; the bytes
// behind it are checked untouched.
TEST_F(HostText, ConvertersStayWithinTheirBuffer) {
  // Capacity is counted in bytes, the result in units of two bytes. A capacity of 11 therefore
  // holds 5 units and its odd byte stays unused, while 16 is an exact fit for the 8 letters.
  struct Case {
    const char* text;
    int32_t capacity_bytes;
    int32_t expected_units;
  } cases[] = {
      {"IVLCACHE", 16, 8}, {"IVLCACHE", 10, 5}, {"IVLCACHE", 11, 5},
      {"IVLCACHE", 0, 0},  {"", 16, 0},         {"A\xE9Z", 64, 3},
  };
  for (const Case& c : cases) {
    uint16_t buffer[16];
    // 0xEEEE cannot come out of the conversion, since a Latin-1 byte widens to at most 0x00FF. A
    // unit that still holds it was not written.
    std::fill(std::begin(buffer), std::end(buffer), 0xEEEE);
    int32_t units = -1;
    int32_t length = static_cast<int32_t>(std::strlen(c.text));
    ASSERT_EQ(ivl::host_text_to_wide(c.text, length, buffer, c.capacity_bytes, &units), 0);
    EXPECT_EQ(units, c.expected_units) << c.text << " in " << c.capacity_bytes;
    for (int i = 0; i < units; ++i) EXPECT_EQ(buffer[i], static_cast<uint8_t>(c.text[i]));
    for (int i = units; i < 16; ++i) EXPECT_EQ(buffer[i], 0xEEEE) << "written past " << units;

    char back[16];
    std::memset(back, '#', sizeof back);
    int32_t bytes = -1;
    // Texts of more than two units get one byte too little on the way back, so the cut is tested
    // in this direction too: 8 units go into 7 bytes, 5 into 4, 3 into 2. The room has to be
    // filled exactly, with the # behind it intact.
    int32_t room = units > 2 ? units - 1 : units;
    ASSERT_EQ(ivl::host_wide_to_text(buffer, units, back, room, &bytes), 0);
    EXPECT_EQ(bytes, room);
    EXPECT_EQ(std::string(back, static_cast<size_t>(bytes)),
              std::string(c.text, static_cast<size_t>(bytes)));
    EXPECT_EQ(back[bytes], '#');
  }
}

// The text is refused as a whole. The A in front of 0x20AC could be converted, yet nothing is
// written and the count is set to 0, so a caller cannot take a converted front part for the name.
TEST_F(HostText, WideTextBeyondLatin1IsRefused) {
  const uint16_t name[] = {'A', 0x20AC, 'B'};
  char back[8] = "#######";
  int32_t bytes = -1;
  EXPECT_EQ(ivl::host_wide_to_text(name, 3, back, 8, &bytes), refhost::HOST_CONVERSION_FAILED);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(back[0], '#');
  EXPECT_EQ(ivl::host_text_to_wide("A", -2, nullptr, 0, &bytes), refhost::HOST_BAD_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Options and the log.
// ---------------------------------------------------------------------------
using HostOptionsAndLog = ModuleTest;

// Null and an empty text mean different things: null says that the option is not set, a pointer to
// an empty text that it is set to nothing. Names match without regard to case.
TEST_F(HostOptionsAndLog, OptionsAreWritableCopies) {
  EXPECT_EQ(ivl::host_get_option("INTERVALDS"), nullptr);
  session().set_option("intervalds", "(a=b.c)");
  char* value = ivl::host_get_option("INTERVALDS");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "(a=b.c)");
  // The first copy now reads (A=b.c), and the next lookup still has to give (a=b.c). With a shared
  // buffer the module's upper-casing would change the option for later callers.
  value[1] = 'A';  // the module upper-cases it in place
  EXPECT_STREQ(ivl::host_get_option("IntervalDS"), "(a=b.c)");
  session().set_option("INTERVALDS", "");
  value = ivl::host_get_option("INTERVALDS");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value[0], '\0');
  session().clear_option("INTERVALDS");
  EXPECT_EQ(ivl::host_get_option("INTERVALDS"), nullptr);
  EXPECT_EQ(ivl::host_get_option(nullptr), nullptr);
}

// One integer comes with the format, so a single plain %d, %i or %x is filled in. A %s would take
// that integer for a pointer, and a second %d would read an argument that was not passed; such
// formats are written unchanged. A newline at the end is dropped because the log is kept as
// separate lines.
TEST_F(HostOptionsAndLog, WriteLogFormatsOnlyWhatItCanFormatSafely) {
  struct Case {
    const char* format;
    int32_t value;
    const char* line;
  } cases[] = {
      {"zintck2: bad intcode=%i", 66, "zintck2: bad intcode=66"},
      {"zintnx2: yearbase: bad intcode=%d", -3, "zintnx2: yearbase: bad intcode=-3"},
      {"code %x", -1, "code ffffffff"},
      {"100%% of %d", 5, "100% of 5"},
      {"no conversion", 9, "no conversion"},
      {"ends in newline %d\n", 1, "ends in newline 1"},
      {"%d and %d", 1, "%d and %d"},  // two integers: written as it stands
      {"a text %s", 1, "a text %s"},
      {"wide %5d", 1, "wide %5d"},
      {"trailing %", 1, "trailing %"},
  };
  std::vector<std::string> sunk;
  session().set_log_sink([&](const std::string& line) { sunk.push_back(line); });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ivl::host_write_log(c.format, c.value);
    expected.push_back(c.line);
  }
  EXPECT_EQ(session().log(), expected);
  EXPECT_EQ(sunk, expected);
}

// A known code gives a fixed sentence, an unknown one its own hex digits. 0x80001234 is negative
// as an int32_t and must still be shown as eight digits without a minus sign. These lines and
// those of host_write_log share one log, in the order of the calls.
TEST_F(HostOptionsAndLog, LogStatusWritesTheHostsMessage) {
  ivl::host_log_status(0, ivl::HOST_NO_MEMORY);
  ivl::host_log_status(0, ivl::STORE_FAILED);
  ivl::host_log_status(0, ivl::HOST_KEY_UNKNOWN);
  ivl::host_log_status(0, static_cast<int32_t>(0x80001234));
  ivl::host_write_log("after %d", 4);
  ASSERT_EQ(session().log().size(), 5u);
  EXPECT_EQ(session().log()[0], "ERROR: Out of memory.");
  EXPECT_EQ(session().log()[1], "ERROR: The interval definition store failed.");
  EXPECT_EQ(session().log()[2], "ERROR: The session object key is unknown.");
  EXPECT_EQ(session().log()[3], "ERROR: status 0x80001234.");
  EXPECT_EQ(session().log()[4], "after 4");
  // Every code the host defines has its own text.
  for (int32_t code : {ivl::HOST_STATUS_INVALID, ivl::HOST_NO_OBSERVATIONS, ivl::READER_FAILED,
                       refhost::DATA_SET_NOT_FOUND, refhost::EXTENSION_NOT_FOUND,
                       refhost::HOST_DATE_NOT_CONVERTIBLE}) {
    EXPECT_EQ(refhost::status_message(code).find("status 0x"), std::string::npos) << code;
  }
}

// ---------------------------------------------------------------------------
// Status objects and allocators.
// ---------------------------------------------------------------------------
using HostObjects = ModuleTest;

TEST_F(HostObjects, StatusObjectKeepsTheLastCode) {
  ivl::status_object* status = ivl::host_new_status_object(0, 0);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->marker, ivl::STATUS_MARKER);
  int32_t code = -1;
  EXPECT_EQ(status->get_status(status, &code), 0);
  EXPECT_EQ(code, 0);
  status->set_status(status, ivl::STORE_FAILED);
  status->set_status(status, ivl::READER_FAILED);
  EXPECT_EQ(status->get_status(status, &code), 0);
  EXPECT_EQ(code, ivl::READER_FAILED);
  EXPECT_EQ(session().live_status_objects(), 1u);
  status->release(status);
  EXPECT_EQ(session().live_status_objects(), 0u);

  session().faults().arm("host_new_status_object", ivl::HOST_NO_MEMORY);
  EXPECT_EQ(ivl::host_new_status_object(0, 0), nullptr);
  EXPECT_NE(ivl::host_new_status_object(0, 0), nullptr);  // left for the session to free
}

// The counters include different things. A failed request counts in allocator_calls but not in
// allocation_count, so the second allocator ends with 2 calls and 1 allocation. Freeing lowers
// live_allocations and leaves allocation_count alone: 3 blocks handed out, 2 freed, 1 live.
TEST_F(HostObjects, AllocatorsGiveZeroFilledBlocksAndFailOnRequest) {
  ivl::host_allocator* first = context()->allocator;
  ivl::host_allocator* second = context()->allocator2;
  auto* block = static_cast<unsigned char*>(ivl::host_alloc_memory(first, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(session().allocation_count(1), 1u);
  EXPECT_EQ(session().live_allocations(), 1u);

  // The failure waits for the second allocator's own next request; the request to the first one in
  // between does not use it up.
  session().fail_next_allocation(2);
  EXPECT_NE(ivl::host_alloc_memory(first, 8), nullptr);  // the other allocator is unaffected
  EXPECT_EQ(ivl::host_alloc_memory(second, 8), nullptr);
  void* again = ivl::host_alloc_memory(second, 8);
  EXPECT_NE(again, nullptr);  // only the next one fails
  EXPECT_EQ(session().allocation_count(2), 1u);
  EXPECT_EQ(session().allocator_calls(2), 2u);

  ivl::host_free_memory(first, block);
  ivl::host_free_memory(second, again);
  EXPECT_EQ(session().live_allocations(), 1u);  // one left for the session's end
  EXPECT_EQ(session().allocation_count(), 3u);
}

// The second free runs in the child process, so its abort ends the child alone. It relies on the
// allocator knowing which blocks it has handed out and not yet taken back.
TEST_F(HostObjects, FreeingABlockTwiceAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void* block = ivl::host_alloc_memory(context()->allocator, 8);
  ivl::host_free_memory(context()->allocator, block);
  EXPECT_DEATH(ivl::host_free_memory(context()->allocator, block), "does not hold");
}

// ---------------------------------------------------------------------------
// The session object registry.
// ---------------------------------------------------------------------------
struct DestructorLog {
  // The registry's callback is a plain function pointer without room for a test's own data, so the
  // calls go into a static list. The list outlives the sessions, which allows a look at it after a
  // session has ended, but it must be cleared before a test counts its entries.
  static std::vector<std::pair<uint32_t, void*>> calls;
  // A handle has the page number in its high 16 bits and the place on that page in its low 16:
  // 0x00010002 is entry 2 of page 1. The lookup needs the pages to be there still when a session's
  // end runs the destructors.
  static void destroy(ivl::session_registry* registry, uint32_t handle) {
    // The object is still in its slot while the destructor runs.
    calls.emplace_back(handle, registry->pages[handle >> 16][handle & 0xFFFF]);
  }
};
std::vector<std::pair<uint32_t, void*>> DestructorLog::calls;

class HostRegistry : public ModuleTest {
 protected:
  void SetUp() override {
    DestructorLog::calls.clear();
    registry_ = session().registry();
    ASSERT_EQ(ivl::host_register_object_kind(&DestructorLog::destroy, registry_, 7, &kind_), 0);
  }
  void* slot(uint32_t handle) { return registry_->pages[handle >> 16][handle & 0xFFFF]; }
  ivl::session_registry* registry_ = nullptr;
  int32_t kind_ = 0;
  int objects_[40] = {};
};

TEST_F(HostRegistry, AddNameFindSetRemove) {
  uint32_t handle = 0, found = 0;
  EXPECT_EQ(ivl::host_find_session_object(registry_, "_ZIVLCACHE_", 11, 2, &found),
            ivl::HOST_KEY_UNKNOWN);
  ASSERT_EQ(ivl::host_add_session_object(registry_, kind_, &objects_[0], &handle), 0);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(slot(handle), &objects_[0]);
  ASSERT_EQ(ivl::host_name_session_object(registry_, "_ZIVLCACHE_", 11, 1, handle), 0);
  ASSERT_EQ(ivl::host_find_session_object(registry_, "_ZIVLCACHE_", 11, 2, &found), 0);
  EXPECT_EQ(found, handle);
  EXPECT_EQ(ivl::host_find_session_object(registry_, "_ZIVLCACHE", 10, 2, &found),
            ivl::HOST_KEY_UNKNOWN);

  // An emptied slot keeps its handle and key; set puts an object back.
  ASSERT_EQ(ivl::host_set_session_object(registry_, handle, nullptr), 0);
  EXPECT_EQ(slot(handle), nullptr);
  ASSERT_EQ(ivl::host_find_session_object(registry_, "_ZIVLCACHE_", 11, 2, &found), 0);
  ASSERT_EQ(ivl::host_set_session_object(registry_, handle, &objects_[1]), 0);

  // Removal gives the destructor what the slot holds at that moment, here objects_[1]. One call in
  // total also shows that the two set calls ran no destructor, so replacing an object leaves the
  // old one to the caller. Afterwards the key is gone and the handle is refused.
  ASSERT_EQ(ivl::host_remove_session_object(registry_, handle), 0);
  ASSERT_EQ(DestructorLog::calls.size(), 1u);
  EXPECT_EQ(DestructorLog::calls[0].first, handle);
  EXPECT_EQ(DestructorLog::calls[0].second, &objects_[1]);
  EXPECT_EQ(slot(handle), nullptr);
  EXPECT_EQ(ivl::host_find_session_object(registry_, "_ZIVLCACHE_", 11, 2, &found),
            ivl::HOST_KEY_UNKNOWN);
  EXPECT_EQ(ivl::host_remove_session_object(registry_, handle), refhost::HOST_BAD_HANDLE);
  EXPECT_EQ(ivl::host_set_session_object(registry_, handle, &objects_[1]),
            refhost::HOST_BAD_HANDLE);
}

TEST_F(HostRegistry, BadArguments) {
  uint32_t handle = 0;
  ivl::session_registry other{};
  EXPECT_EQ(ivl::host_add_session_object(registry_, kind_ + 1, &objects_[0], &handle),
            refhost::HOST_UNKNOWN_KIND);
  EXPECT_EQ(ivl::host_add_session_object(&other, kind_, &objects_[0], &handle),
            refhost::HOST_WRONG_REGISTRY);
  // By the layout of a handle, 0x12345 is entry 0x2345 of page 1 and the next one, 0xFFFF0000, is
  // page 65535. Neither was handed out, so they must be refused instead of used as indexes.
  EXPECT_EQ(ivl::host_name_session_object(registry_, "K", 1, 1, 0x12345), refhost::HOST_BAD_HANDLE);
  EXPECT_EQ(ivl::host_remove_session_object(registry_, 0xFFFF0000u), refhost::HOST_BAD_HANDLE);
  int32_t same_kind = 0;
  // Registering the same function under the same number again gives the kind that is already
  // there, so a repeated registration does no harm to objects added before.
  ASSERT_EQ(ivl::host_register_object_kind(&DestructorLog::destroy, registry_, 7, &same_kind), 0);
  EXPECT_EQ(same_kind, kind_);
}

TEST_F(HostRegistry, HandlesSpanPagesAndTheSessionEndRunsEveryDestructor) {
  std::vector<uint32_t> handles;
  {
    ivltest::ModuleContext inner;  // its own session, ended at the close of the scope
    ivl::session_registry* registry = inner.session().registry();
    int32_t kind = 0;
    ASSERT_EQ(ivl::host_register_object_kind(&DestructorLog::destroy, registry, 7, &kind), 0);
    for (int& object : objects_) {
      uint32_t handle = 0;
      ASSERT_EQ(ivl::host_add_session_object(registry, kind, &object, &handle), 0);
      EXPECT_LT(handle >> 16, registry->page_count);
      EXPECT_LT(handle & 0xFFFF, registry->page_size);
      EXPECT_EQ(registry->pages[handle >> 16][handle & 0xFFFF], &object);
      handles.push_back(handle);
    }
    EXPECT_GT(handles.back() >> 16, 0u);  // more than one page
    EXPECT_EQ(inner.session().session_object_count(), 40u);
  }
  // The list is read once the inner session has ended. The fixture's own session was given no
  // object, so the 40 calls belong to the inner one. Comparing index by index also fixes the
  // order: objects are destroyed in the order in which they were added.
  ASSERT_EQ(DestructorLog::calls.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(DestructorLog::calls[i].first, handles[i]);
    EXPECT_EQ(DestructorLog::calls[i].second, &objects_[i]);
  }
}

// ---------------------------------------------------------------------------
// Format widths.
// ---------------------------------------------------------------------------
using HostFormats = ModuleTest;

// Names match as a whole, without regard to case. Blanks at the end are ignored, a blank in front
// is not, and neither the shorter DAT nor the longer DATES is taken for DATE.
TEST_F(HostFormats, DefaultAndSmallestWidths) {
  struct Case {
    const char* name;
    int32_t status;
    int16_t width, smallest;
  } cases[] = {
      // clang-format off
      {"DATE", 0, 7, 5},     {"date", 0, 7, 5},      {"DATE    ", 0, 7, 5}, {"DATETIME", 0, 16, 7},
      {"Time", 0, 8, 2},     {"BEST", 0, 12, 1},     {"YYMMDD", 0, 8, 2},  {"MMDDYY", 0, 8, 2},
      {"DAT", refhost::HOST_FORMAT_UNKNOWN, 0, 0},   {"DATES", refhost::HOST_FORMAT_UNKNOWN, 0, 0},
      {"", refhost::HOST_FORMAT_UNKNOWN, 0, 0},      {" DATE", refhost::HOST_FORMAT_UNKNOWN, 0, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    ivl::format_info answer;
    // The fill makes both 16-bit widths 0x5555, or 21845. A refused name therefore passes only if
    // the service itself sets them to 0.
    std::memset(&answer, 0x55, sizeof answer);
    int32_t status = ivl::host_get_format_info(
        session().registry(), c.name, static_cast<int32_t>(std::strlen(c.name)), 0x46, &answer);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(answer.width, c.width) << c.name;
    EXPECT_EQ(answer.second_width, c.smallest) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The extension loader.
// ---------------------------------------------------------------------------
class HostExtensions : public ModuleTest {
 protected:
  // The loader returns a bare pointer, so the reason for a failure travels through this status
  // object. A new one for each test keeps codes from carrying over.
  void SetUp() override { status_ = ivl::host_new_status_object(0, 0); }
  void TearDown() override { status_->release(status_); }
  int32_t left_code() {
    int32_t code = 0;
    status_->get_status(status_, &code);
    return code;
  }
  void* load(const char* name) {
    std::vector<uint16_t> units = wide(name);
    return ivl::host_load_extension(units.data(), static_cast<int32_t>(units.size()), status_);
  }
  ivl::status_object* status_ = nullptr;
};

TEST_F(HostExtensions, NamesThatCouldFormAPathAreRefused) {
  const char* names[] = {"../lib/ivlcache", "ivl/cache",  "ivl cache",
                         "ivl.cache",       "ivlcache\\", ""};
  for (const char* name : names) {
    // Back to 0, so that the code read below comes from this load. Otherwise a refusal that set no
    // code would pass on the one left by the name before.
    status_->set_status(status_, 0);
    EXPECT_EQ(load(name), nullptr) << name;
    EXPECT_EQ(left_code(), refhost::EXTENSION_BAD_NAME) << name;
  }
  // Cut to its low byte, 0x0131 would be 0x31, the digit 1, and the name would look like the
  // acceptable i1v. The check has to be made on the 16-bit units.
  const uint16_t beyond_ascii[] = {'i', 0x0131, 'v'};
  EXPECT_EQ(ivl::host_load_extension(beyond_ascii, 3, status_), nullptr);
  EXPECT_EQ(left_code(), refhost::EXTENSION_BAD_NAME);
  EXPECT_EQ(session().extension_library_count(), 0u);
}

TEST_F(HostExtensions, UnknownLibraryOrMissingEntryGiveNullAndAStatus) {
  EXPECT_EQ(load("nosuchextension"), nullptr);
  EXPECT_EQ(left_code(), refhost::EXTENSION_NOT_FOUND);
  // The module library is there but is no extension.
  EXPECT_EQ(load("dorvalme"), nullptr);
  EXPECT_EQ(left_code(), refhost::EXTENSION_NO_ENTRY);
  EXPECT_EQ(session().extension_library_count(), 0u);
  session().faults().arm("host_load_extension", -9);
  EXPECT_EQ(load("ivlcache"), nullptr);
  EXPECT_EQ(left_code(), -9);
}

TEST_F(HostExtensions, LoadsTheStoreExtension) {
  auto* extension = static_cast<ivl::extension_object*>(load("ivlcache"));
  ASSERT_NE(extension, nullptr) << session().last_error();
  EXPECT_EQ(session().extension_library_count(), 1u);
  ASSERT_NE(extension->table, nullptr);
  ivl::store_instance* store = extension->table->new_instance(extension, status_);
  ASSERT_NE(store, nullptr);
  store->release(store);
  extension->release(extension);
}

}  // namespace

namespace {

// An armed fault left over at the session's end does not stop the removal
// of its objects: the destructor still runs.
TEST(HostSessionEnd, ArmedFaultsDoNotKeepObjects) {
  DestructorLog::calls.clear();
  int object = 0;
  {
    refhost::Session session;
    ivl::session_registry* registry = session.registry();
    int32_t kind = 0;
    uint32_t handle = 0;
    ASSERT_EQ(refhost::ops::host_register_object_kind(&DestructorLog::destroy, registry, 1, &kind),
              0);
    ASSERT_EQ(refhost::ops::host_add_session_object(registry, kind, &object, &handle), 0);
    // This fault is spent on the direct call, which returns -5 and leaves the object in place. The
    // one armed after it is still pending when the scope closes. One destructor call in total
    // shows that the failed removal ran none and that the session's end ran it once.
    session.faults().arm("host_remove_session_object", -5);
    EXPECT_EQ(refhost::ops::host_remove_session_object(registry, handle), -5);
    session.faults().arm("host_remove_session_object", -5);
  }
  ASSERT_EQ(DestructorLog::calls.size(), 1u);
  EXPECT_EQ(DestructorLog::calls[0].second, &object);
}

}  // namespace
