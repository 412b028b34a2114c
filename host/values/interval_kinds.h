// What kind of values an interval takes, so that a front end can check a
// typed value before the call: dates for MONTH, datetimes for DTMONTH, times
// (and datetimes) for HOUR, plain numbers for OBS, NONE and bare numbers.
// The text is read with the module's own interval syntax
// (module/interval/interval_syntax.h) and the session encoding's tables, so
// the name, prefix, multiplier and shift are exactly the parser's; a name
// outside the catalogue is a custom interval when the parser would find it
// registered (its name part, else the whole text). A custom interval takes
// the kind of the BEGIN variable of the data set the module's data set
// access picks for it: its format's category (DATE9. a date, DATETIME19. a
// datetime, TIME8. a time, BEST12. a number; a format of another category a
// date), or without a format its values (a first or last value of 86400 or
// more in size makes them datetimes, else dates).
//
// Also here: the nearest catalogue names to an unknown one, and the checks
// of an INTERVALDS text that the module itself passes over in silence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/ivl_host.h"

namespace refhost {

class DataSetStore;
class Session;

struct interval_facts {
  ivl_kind kind = IVL_KIND_DATE;
  // The DT form of a catalogue date interval written without a prefix
  // ("DTMONTH" for "month"); empty otherwise.
  std::string datetime_form;
  bool custom = false;
};

// text (blanks around it ignored) -> what it takes. intervalds is the
// INTERVALDS option's text; data sets are looked up in store. On failure
// returns false with a message naming the text and, for an unknown name, the
// nearest catalogue names.
bool interval_kind(std::string_view text, std::string_view intervalds, DataSetStore& store,
                   interval_facts& out, std::string& error);
// The same with the option and the data sets of a session.
bool interval_kind(Session& session, std::string_view text, interval_facts& out,
                   std::string& error);

// Whether text (blanks around it ignored) is a catalogue specification: a
// catalogue name with an optional DT or T prefix, weekend, multiplier and
// shift, or a bare number (its multiplier and shift are not checked here).
bool is_catalogue_interval(std::string_view text);
// The DT form of a catalogue date interval ("DTmonth2" for " month2 ").
std::string datetime_form(std::string_view text);

// a, b -> the number of single-byte insertions, deletions and substitutions
// that turn a into b (compared byte for byte).
size_t edit_distance(std::string_view a, std::string_view b);

// The catalogue names nearest to name (by edit distance, ignoring case), at
// most `most` of them; none when nothing is close.
std::vector<std::string> nearest_interval_names(std::string_view name, size_t most = 3);

// The pairs of an INTERVALDS text: NAME=LIBRARY.MEMBER (or NAME=MEMBER, in
// WORK), separated by blanks, commas, "=" or parentheses; a last name
// without a data set is dropped. Split by the module's own reader of the
// option (module/custom/intervalds_option.h) after upper-casing it in the
// session encoding, as the module does.
struct intervalds_pair {
  std::string name;     // upper case, at most 32 characters (the module keeps no more)
  std::string library;  // upper case, at most 32 characters; empty for WORK
  std::string member;   // upper case, at most 32 characters
  // The library and member as long as they are written in the option: a
  // data set name longer than the host opens (8 characters of library, 32
  // of member) is refused by the module, never cut.
  size_t library_written = 0;
  size_t member_written = 0;
};
std::vector<intervalds_pair> intervalds_pairs(std::string_view text);

// Problems of an INTERVALDS text that would otherwise show only as failed
// calls: a text that names no pair, a name left without a data set, a name
// the parser can never reach (too long, read as a catalogue interval or a
// bare number, or a text the interval syntax refuses), a library or member
// name that is not one. One message per problem, each naming what it is
// about.
std::vector<std::string> check_intervalds(std::string_view text);

}  // namespace refhost
