// Shared pieces of the fuzz targets: a folder of small custom interval
// calendars assigned as a data set library, host argument blocks whose every
// part sits in its own exact-size heap block (so that a read past a text's
// length or past the last argument is caught by the address sanitizer), and
// the checks every call of an entry function must pass.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/datasets/data_set_services.h"
#include "host/services/session.h"
#include "host/services/session_registry.h"
#include "module/custom/registry.h"
#include "module/frame/argument_block.h"

// A broken invariant: says which and where, then stops the run the way a
// sanitizer report does, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace ivlfuzz {

// The calendars every target that parses interval names can see:
//   FZMON   monthly rows of 2014 to 2016, dates with END and SEASON
//   FZDT    datetimes, three rows of 36 hours, a day missing before the last
//   FZNUM   plain numbers without a format, with gaps between rows
//   FZONE   a single row
//   FZ_2    the same rows as FZMON; with its underscore and digit it is
//           found only as a whole specification
//   FZGONE  registered but without a file: its definition cannot be loaded
inline constexpr const char* CALENDAR_OPTION =
    "(FZMON=FZLIB.FZMON FZDT=FZLIB.FZDT FZNUM=FZLIB.FZNUM FZONE=FZLIB.FZONE "
    "FZ_2=FZLIB.FZMON FZGONE=FZLIB.FZGONE)";

// A fresh folder under the system's temporary folder, removed when the run
// ends normally (a run that stops on a finding leaves it for inspection).
inline std::string make_folder() {
  static std::string made;
  FUZZ_CHECK(made.empty());  // one per process
  std::string pattern = (std::filesystem::temp_directory_path() / "ivl-fuzz-XXXXXX").string();
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return pattern;
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  FUZZ_CHECK(out);
}

inline void write_calendars(const std::string& folder) {
  std::string months = "BEGIN:DATE9.,END:DATE9.,SEASON\n";
  for (int year = 2014; year <= 2016; ++year) {
    for (int month = 1; month <= 12; ++month) {
      char row[64];
      static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const int last = days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      std::snprintf(row, sizeof row, "%04d-%02d-01,%04d-%02d-%02d,%d\n", year, month, year, month,
                    last, month);
      months += row;
    }
  }
  write_file(folder + "/fzmon.csv", months);
  write_file(folder + "/fzdt.csv",
             "BEGIN,END\n2015-01-01T00:00,2015-01-02T11:59:59\n"
             "2015-01-02T12:00,2015-01-03T23:59:59\n2015-01-04T00:00,2015-01-05T11:59:59\n");
  write_file(folder + "/fznum.csv", "BEGIN,END\n-50,-41\n0,9\n20,29\n30,30\n100,199\n");
  write_file(folder + "/fzone.csv", "BEGIN\n20089\n");
}

// Sets up the calendars in session: a fresh folder, assigned as FZLIB, and
// the INTERVALDS option naming them. Returns the folder.
inline std::string install_calendars(refhost::Session& session) {
  const std::string folder = make_folder();
  write_calendars(folder);
  FUZZ_CHECK(session.data_sets().assign_library("FZLIB", folder));
  session.set_option("INTERVALDS", CALENDAR_OPTION);
  return folder;
}

// Removes the session's custom interval cache, so that the next custom name
// creates it again (reading INTERVALDS anew, with a fresh store).
inline void drop_custom_cache(refhost::Session& session) {
  uint32_t handle = 0;
  if (refhost::ops::host_find_session_object(session.registry(), ivl::CACHE_KEY,
                                             ivl::CACHE_KEY_LENGTH, 2, &handle) == 0 &&
      handle != 0) {
    FUZZ_CHECK(refhost::ops::host_remove_session_object(session.registry(), handle) == 0);
  }
}

// Reads the fuzz input: raw 8-byte doubles (big-endian, zero padded at the
// end) and texts of a length byte followed by that many bytes.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  double number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | (at < size ? data[at++] : 0);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string text() {
    if (at >= size) return {};
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
};

// An argument block as the host builds it, with arguments count + 1 and
// beyond left null: an entry function that reads an argument the host did
// not pass faults.
class Block {
 public:
  explicit Block(int32_t count) : block_(new ivl::argument_block{}) {
    block_->arg[0].count = count;
  }
  void text(int i, const std::string& value) {
    // An exact-size copy (one byte for an empty text, which is never read).
    bytes_[i].reset(new char[value.empty() ? 1 : value.size()]);
    std::memcpy(bytes_[i].get(), value.data(), value.size());
    descriptors_[i].reset(new ivl::text_descriptor{});
    descriptors_[i]->length = static_cast<uint16_t>(value.size());
    descriptors_[i]->bytes = bytes_[i].get();
    block_->arg[i].value = descriptors_[i].get();
  }
  void number(int i, double value) {
    numbers_[i].reset(new double(value));
    block_->arg[i].value = numbers_[i].get();
  }
  ivl::argument_block* get() { return block_.get(); }
  int flags() const {
    int n = 0;
    for (int i = 1; i < ivl::ARGUMENT_SLOTS; ++i) n += block_->arg[i].slot[1] & 1;
    return n;
  }
  bool untouched_slots() const {
    for (int i = 1; i < ivl::ARGUMENT_SLOTS; ++i) {
      if (block_->arg[i].slot[0] != 0 || block_->arg[i].slot[2] != 0 ||
          block_->arg[i].slot[3] != 0 || (block_->arg[i].slot[1] & ~1) != 0)
        return false;
    }
    return true;
  }

 private:
  std::unique_ptr<ivl::argument_block> block_;
  std::unique_ptr<char[]> bytes_[ivl::ARGUMENT_SLOTS];
  std::unique_ptr<ivl::text_descriptor> descriptors_[ivl::ARGUMENT_SLOTS];
  std::unique_ptr<double> numbers_[ivl::ARGUMENT_SLOTS];
};

inline uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The letter of a missing value as the entry functions read it, 0 when the
// value is not one.
inline char letter_of(double v) {
  const uint64_t b = bits_of(v);
  if ((b >> 48) != 0xFFFF) return 0;
  const uint8_t complement = static_cast<uint8_t>(~(b >> 40));
  return complement == '-' ? '_' : static_cast<char>(complement);
}

// What every call of an entry function must leave: a known result code; on
// success a number (or, from the advance function, .I or .M); on failure a
// missing value, "." from the count function; no flag from the count
// function, at most one from the advance function and none on success; the
// other slot bytes as the host left them.
inline void check_call(bool advance, int32_t code, double result, const Block& block) {
  FUZZ_CHECK(code == ivl::STATUS_OK || code == ivl::STATUS_MISSING_ARGUMENT ||
             code == ivl::STATUS_INVALID_ARGUMENT);
  if (code == ivl::STATUS_OK) {
    if (result != result) {
      const char letter = letter_of(result);
      FUZZ_CHECK(advance && (letter == 'I' || letter == 'M'));
    }
    FUZZ_CHECK(block.flags() == 0);
  } else {
    FUZZ_CHECK((bits_of(result) >> 48) == 0xFFFF);
    FUZZ_CHECK(advance || bits_of(result) == 0xFFFFD10000000000ull);
    FUZZ_CHECK(code != ivl::STATUS_MISSING_ARGUMENT || bits_of(result) == 0xFFFFD10000000000ull);
  }
  FUZZ_CHECK(block.flags() <= (advance ? 1 : 0));
  FUZZ_CHECK(block.untouched_slots());
}

}  // namespace ivlfuzz
