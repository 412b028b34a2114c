// The command's own reference: ivl help, ivl help TOPIC, ivl COMMAND --help.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace cli {

namespace {

// Printed by run_help with fputs, so the % signs of the strftime patterns stand as they are and
// need no doubling. The text starts right after the opening parenthesis, and its last line brings
// its own newline. Several facts are repeated in the pages below and have to change together: the
// calendar limits in VALUES_HELP, the temporary file names and replacement rules in APPLY_HELP,
// and the MONTH examples in COUNT_HELP, ADVANCE_HELP and SEQ_HELP.
constexpr const char* OVERVIEW = R"(ivl - count and advance date and time intervals

Usage:
  ivl count INTERVAL START END [METHOD]
  ivl advance INTERVAL START N [ALIGNMENT [BASE]]
  ivl seq INTERVAL START END [ALIGNMENT] [--limit N]
  ivl batch [--in FILE] [--out FILE]
  ivl apply IN.csv [-o OUT.csv] --add 'NAME=count(INTERVAL, START, END[, METHOD])'
                                --add 'NAME=advance(INTERVAL, START, N[, ALIGNMENT[, BASE]])' ...
  ivl version | ivl --version
  ivl help [intervals | values | calendars]
  ivl COMMAND --help

Values: dates YYYY-MM-DD, datetimes YYYY-MM-DDTHH:MM[:SS[.fff]] (a blank may stand
for the T), times HH:MM[:SS[.fff]], and the missing values ., .A to .Z and ._.
Days run from 1582-01-01 to 20000-12-26 (values read and write up to
20000-12-31). A value must fit its interval: MONTH takes dates (a datetime at
midnight means that date), DTMONTH datetimes (a date means its midnight), HOUR
times or datetimes, OBS plain numbers. Plain numbers stand for host numbers only
with --raw.
METHOD is C (continuous) or D (discrete, the default); ALIGNMENT is B, M, E or S
(beginning, middle, end, same position), also written out (BEGIN, MIDDLE, END, SAMEDAY).

Options for every command:
  --option NAME=VALUE   set a host option
  --intervalds TEXT     custom intervals: NAME=LIBRARY.MEMBER pairs (given twice, both count)
  --library NAME=DIR    assign a data set library (at most 8 characters) to a folder;
                        WORK is the current folder
  --raw                 plain numbers in are host numbers; results out are host numbers
  --format PATTERN      write dates and datetimes with a strftime pattern (%Y-%m-%d, %G-W%V)

Output files (batch --out, apply -o): written as .NAME.ivl-XXXXXX beside the file
and renamed over it only when the command succeeds. The replaced file's owner,
group and mode are kept (a note says what could not be); other hard links of it
keep the old contents. --force replaces a read-only file. A symbolic link in a
sticky folder every user may write to (/tmp) is refused unless it is yours or
the folder owner's. A kill that cannot be caught (kill -9) leaves the temporary
file: remove leftover .*.ivl-?????? files beside the output.

Exit status: 0 success; 1 a missing value was given to count or advance (the
answer is .), a batch line was malformed or an apply row's call failed (their
answers say which); 2 the command could not run or the call was refused: a bad
command line, a value it cannot read, an argument the call does not take
(interval, method, alignment, base, a value or result outside the calendar:
nothing is printed on standard output), an unreadable file.

Examples:
  ivl count MONTH 2015-01-31 2015-02-01            # 1 month boundary crossed
  ivl count MONTH 2015-01-31 2015-02-01 C          # 0 whole months elapsed
  ivl advance MONTH 2015-01-31 1 E                 # 2015-02-28
  ivl advance WEEKDAY17W 2024-05-03 1              # Friday -> Monday
  ivl advance DTHOUR '2024-05-03 10:30' 2 S        # 2024-05-03T12:30:00
  ivl seq MONTH 2024-01-01 2024-12-31 E            # the month ends of 2024
  echo 'count,YEAR,2000-06-01,2024-06-01' | ivl batch
  ivl apply examples/orders.csv --add 'months=count("MONTH", ordered, shipped)'

More: ivl help intervals, ivl help values, ivl help calendars.
)";

// The DTHOUR example can be checked by hand: from 08:15 to 17:05 the hour boundaries are 09:00 to
// 17:00, which makes 9. The continuous method would give 8, since only 8 whole hours fit in 8
// hours 50 minutes. The optional METHOD corresponds to the 3 to 4 arguments of count in the
// function table of evaluate.cpp.
constexpr const char* COUNT_HELP = R"(ivl count INTERVAL START END [METHOD]

How many interval boundaries lie between START and END. The discrete method
(D, DISC, DISCRETE; the default) counts the boundaries in (START, END]: one at
END counts, one at START does not. The continuous method (C, CONT, CONTINUOUS)
counts whole intervals elapsed from START. END before START gives a negative
count.

  ivl count MONTH 2015-01-31 2015-02-01      # 1
  ivl count MONTH 2015-01-31 2015-02-01 C    # 0
  ivl count DTHOUR '2024-05-03 08:15' 2024-05-03T17:05    # 9
)";

// The QTR example: 2015-02-10 is day 10 of the second month of its quarter, two quarters on is
// July to September, and the same position there is 2015-08-10. The brackets nest because
// arguments are positional: BASE is the fifth and can be given only after ALIGNMENT, the fourth.
constexpr const char* ADVANCE_HELP = R"(ivl advance INTERVAL START N [ALIGNMENT [BASE]]

The value N intervals from the one holding START (N is floored: 1.5 is 1, -0.5
is -1). ALIGNMENT picks where in the target interval: B the beginning (the
default), M the middle, E the end, S the same position START has in its own.
BASE, only with an alignment, names the interval the same position is taken in.
The result is written in the form of START (--raw: a host number).

  ivl advance MONTH 2015-01-31 1 E           # 2015-02-28
  ivl advance QTR 2015-02-10 2 SAMEDAY       # 2015-08-10
  ivl advance DTDAY '2024-05-03 10:30' 1 S   # 2024-05-04T10:30:00
)";

// Values before START arise because k = 0 gives the beginning of the interval that holds START. In
// the QTR.2 example 2024-01-01 lies in the quarter from 2023-11-01, which is left out, so the
// output is the first of February, May, August and November 2024. With E, MONTH runs from k = 0
// (2024-01-31) to k = 11 (2024-12-31). The limit of 100000 is plain text here and does not follow
// the code by itself.
constexpr const char* SEQ_HELP = R"(ivl seq INTERVAL START END [ALIGNMENT] [--limit N]

One value per line: advance(START, k, ALIGNMENT) for k = 0, 1, 2, ... while it
lies in [START, END] (values before START are left out). ALIGNMENT is B unless
given. At most 100000 lines unless --limit says otherwise; a longer sequence
stops with a message and exit status 1.

  ivl seq MONTH 2024-01-01 2024-12-31 E      # the twelve month ends of 2024
  ivl seq QTR.2 2024-01-01 2024-12-31        # quarters starting in February
)";

// The three parts of an answer have the order of call_result in evaluate.h: the value, the result
// code, and the number of the argument flagged as invalid, 0 when there is none. The optional
// fields of the two request forms follow the argument counts of the function table.
constexpr const char* BATCH_HELP = R"(ivl batch [--in FILE] [--out FILE [--force]] [--raw]

One request per input line, CSV (double quotes around fields with commas or
blanks at either end); one answer per output line, as soon as it is known:
  count,<interval>,<start>,<end>[,<method>]
  advance,<interval>,<start>,<n>[,<alignment>[,<base>]]
  -> <result>,<code>,<flagged>   or   error,<reason>
Values are read and fitted as on the command line; results are written in the
form of the start. With --raw plain numbers are host numbers and every result
is a host number (the answers of earlier versions of batch). A blank line, or
one of blanks only, gets a blank answer line. A malformed line answers
error,<reason> and makes the exit status 1; --out writes to a file that
appears only when the whole input was read and written (as apply -o: see
ivl apply --help; --force replaces a read-only file).
)";

// In a raw string the \t of the --delimiter line stays a backslash and a t, which is what the
// reader is meant to type; in an ordinary literal it would print a tab. The rules for ARG describe
// parse_add and find_column in expression.cpp, so a change to quoting or to column matching there
// has to be carried over here.
constexpr const char* APPLY_HELP =
    R"(ivl apply IN.csv [-o OUT.csv [--force]] [--delimiter C] [--codes] --add 'NAME=FUNCTION(ARG, ...)' ...

Adds computed columns to a CSV file (IN.csv may be - for standard input). Each
ARG is a column of the file (or one added by an earlier --add; the exact name,
else the only one that matches ignoring case) or a literal: a quoted text, a
date, a datetime, a time, a missing value or a number. Literal intervals,
methods and alignments are checked before any row is read.

Cells: an empty cell in a value column is missing. A result cell is empty when
an input was missing, and . when the call failed (the summary on standard
error names the first failing lines; --codes adds a NAME_code column with each
row's result code). The exit status is 1 when any call failed.
--delimiter sets the separator of input and output (';', or tab as \t or tab).
-o writes a temporary file .OUT.csv.ivl-XXXXXX beside OUT.csv, flushes it to the
disk and renames it over OUT.csv only on success: on a failure, an interrupt or
a termination signal OUT.csv is left as it was and the temporary file removed.
Only a kill that cannot be caught (kill -9, a crash) leaves it behind: remove
leftover .OUT.csv.ivl-?????? files by hand.
Replacing OUT.csv keeps its owner, group and mode where you may set them (a
note on standard error says what changed otherwise). The new file has this
name only: other hard links of the old one keep the old contents. A read-only
OUT.csv (no write permission for you, or none for anyone) is refused unless
--force is given. A symbolic link in a sticky folder that every user may write
to (such as /tmp) is followed only when it is yours or the folder owner's.
)";

// The two MONTH counts at the end show the half-open rule from both sides. From 2015-01-31 to
// 2015-02-01 the boundary lies on the end and counts, giving 1; from 2015-02-01 to 2015-02-28 it
// lies on the start and does not, giving 0. Counting [start, end) would swap the two answers.
// Flooring N goes down rather than toward zero, hence -0.5 becomes -1 and not 0.
constexpr const char* VALUES_HELP = R"(Values

  dates       YYYY-MM-DD, 1582-01-01 to 20000-12-31; the functions compute up to
              20000-12-26 (host number: days from 1960-01-01)
  datetimes   YYYY-MM-DDTHH:MM[:SS[.fff]] or with a blank for the T
              (host number: seconds from 1960-01-01T00:00:00)
  times       HH:MM[:SS[.fff]], hours of two or more digits, a leading - for a
              negative time: 24:00:00, 123:00:00 and -01:00:00 are times
              (host number: seconds)
  missing     . and .A to .Z and ._ (lower-case letters too)
  numbers     plain numbers are host numbers, taken only with --raw (OBS, NONE
              and bare-number intervals take them always)

Each value must fit its interval: date intervals (MONTH, WEEK, ...) take dates,
and a datetime at exactly midnight there means that date; DT intervals (DTMONTH,
DTHOUR) take datetimes, and a date there means its midnight; HOUR, MINUTE and
SECOND take times or datetimes. Anything else (a datetime with a time of day
given to a date interval too) is refused with the form to write instead.

Results are written in the form of the start value; every value written reads
back. A result outside 1582-01-01 to 20000-12-26 is refused (--raw shows the host
number). Missing values pass through as the module's missing value; a custom
interval answers .M before its first row and .I after its last.

N, the number of intervals of advance, is a plain number and is floored:
1.5 is 1 and -0.5 is -1.

Counts: the discrete count is the number of boundaries in (start, end]: a
boundary at the end counts and one at the start does not, so
count MONTH 2015-01-31 2015-02-01 is 1 and count MONTH 2015-02-01 2015-02-28
is 0. Libraries that count [start, end) give a different answer whenever the
start or the end lies on a boundary.
)";

// The two sample files stand side by side, so the blanks between them are layout and not part of
// either file. In the left one both rows span 28 days, the two four-week months that open a 4-4-5
// quarter. In the right one the first END is the day before the next BEGIN, the same end the
// interval would get without an END column.
constexpr const char* CALENDARS_HELP = R"(Calendars: custom intervals from data sets

A custom interval takes its boundaries from a data set: a CSV file whose header
names the variables BEGIN (required), END and SEASON (optional), each with an
optional format after a colon. One row per interval, in order:

  BEGIN:DATE9.,END:DATE9.,SEASON        BEGIN,END
  2014-12-28,2015-01-24,1               2024-01-01,2024-06-30
  2015-01-25,2015-02-21,2               2024-07-01,2024-12-31

Values are dates, datetimes, times or host numbers. Without END an interval ends
the day before the next BEGIN. The kind of values the interval takes follows
BEGIN's format (DATE9. dates, DATETIME19. datetimes, TIME8. times, BEST12.
plain numbers) or, without one, its values. SEASON numbers the intervals
within a cycle; the interval functions do not read it: on a custom interval
the same-position alignment S gives the beginning of the target interval, as
B does, and the continuous count counts from there. Rows are used in the order
they are stored: rows out of order or overlapping give odd answers, and a
warning names the first such row.

How files are found: INTERVALDS pairs names with data sets LIBRARY.MEMBER
(--intervalds 'FISCAL=EX.FISCAL445 HALF=WORK.HALVES'); --library EX=DIR assigns
a library to a folder (WORK is the current folder); the member FISCAL445 is the
file fiscal445.csv of that folder (the name in lower case, else as written).
A custom name takes a multiplier and a shift like any interval: FISCAL2.2.

  ivl --library EX=examples --intervalds FISCAL=EX.FISCAL445 count FISCAL 2015-01-01 2015-12-31
)";

// One entry of the catalogue listing. Only codes with an entry are printed, so a new catalogue
// code needs a row in DESCRIPTIONS to show up in the help.
struct code_description {
  // Has to be spelled exactly as the host's catalogue spells it, because print_intervals uses it
  // as a lookup key.
  const char* name;  // the canonical name: its aliases are listed with it
  // Printed on a line of its own. Where a text is split over several literals, the blank at the
  // end of each piece keeps the words apart.
  const char* text;
};

// What one interval of each code is and where it starts.
constexpr code_description DESCRIPTIONS[] = {
    {"YEAR", "calendar years from 1 January; shift in months (YEAR.4 starts in April)"},
    {"SEMIYEAR", "half years from 1 January and 1 July; shift in months"},
    {"QTR", "quarters from 1 January, April, July and October; shift in months"},
    {"MONTH", "months from the 1st"},
    {"SEMIMONTH", "the 1st to the 15th and the 16th to the month's end"},
    {"TENDAY", "the 1st to 10th, 11th to 20th and 21st to the month's end"},
    {"WEEK", "weeks from Sunday; shift in days (WEEK.2 starts on Monday)"},
    {"WEEKV", "ISO 8601 weeks, from Monday; shift in days"},
    {"WEEKDAY",
     "working days: Saturday and Sunday off; digits before W name other days "
     "off (1 = Sunday ... 7 = Saturday: WEEKDAY67W has Friday and Saturday off)"},
    {"DAY", "days"},
    {"YEARV", "ISO 8601 week-numbering years, from the Monday of week 1; shift in weeks"},
    {"R445MON", "retail months of 4, 4 and 5 ISO weeks per quarter"},
    {"R454MON", "retail months of 4, 5 and 4 ISO weeks per quarter"},
    {"R544MON", "retail months of 5, 4 and 4 ISO weeks per quarter"},
    {"R445QTR", "retail quarters of the 4-4-5 calendar; shift in retail months"},
    {"R454QTR", "retail quarters of the 4-5-4 calendar; shift in retail months"},
    {"R544QTR", "retail quarters of the 5-4-4 calendar; shift in retail months"},
    {"R445YR", "retail years of the 4-4-5 calendar (ISO years); shift in retail months"},
    {"R454YR", "retail years of the 4-5-4 calendar; shift in retail months"},
    {"R544YR", "retail years of the 5-4-4 calendar; shift in retail months"},
    {"HOUR", "hours (of times and datetimes)"},
    {"MINUTE", "minutes (of times and datetimes)"},
    {"SECOND", "seconds (of times and datetimes)"},
    {"OBS", "observations: plain numbers; a bare number n is OBS n"},
    {"NONE", "no interval"},
};

// Joins two sources: the host's catalogue says which names belong together, and DESCRIPTIONS says
// what they mean and in which order they appear. The catalogue is read without a session, so this
// page does not need the module to be started.
void print_intervals() {
  // Group number to its names, in the order the catalogue gives them; that is also the order in
  // which they are printed.
  std::map<int, std::vector<std::string>> names;
  // The reverse direction, from a name to its group, so that a description can find its aliases
  // through the canonical name alone.
  std::map<std::string, int> group_of;
  int group = 0;
  // The catalogue has no separate count: indexes are asked for from 0 up until a null name ends
  // the loop. Each call also sets group for the name it returns, so the body must use it before
  // the next call.
  for (size_t i = 0; const char* name = ivl_catalogue_name(i, &group); ++i) {
    names[group].push_back(name);
    group_of[name] = group;
  }
  std::fputs("Intervals\n\nCatalogue names (and their aliases):\n", stdout);
  for (const code_description& d : DESCRIPTIONS) {
    std::string list;
    // Both lookups use operator[], which creates what it does not find: a description name absent
    // from the catalogue would be filed under group 0 and show that group's names. The separator
    // is empty for the first name and a comma for later ones, so none trails at the end.
    for (const std::string& n : names[group_of[d.name]]) list += (list.empty() ? "" : ", ") + n;
    std::printf("  %s\n      %s\n", list.c_str(), d.text);
  }
  // The newline right after the opening parenthesis gives the blank line that sets the syntax off
  // from the list. The shift example follows the SHIFT - 1 rule: MONTH3.2 moves the start by one
  // month, from January to February, and three-month steps then give May, August and November. By
  // the same rule YEAR.4 in the table above moves three months, to April.
  std::fputs(R"(
Syntax: [DT]NAME[WEEKEND W][MULTIPLIER][.SHIFT]
  DT          applies a date interval to datetimes: DTMONTH, DTDAY, DTWEEK
              (HOUR, MINUTE and SECOND without DT take times or datetimes)
  MULTIPLIER  intervals of several units: MONTH3 is three months, DAY7 a week of
              days (1 to 32767)
  .SHIFT      moves the start by SHIFT - 1 units of the shift (MONTH3.2 are
              three-month intervals starting February, May, August, November);
              at most MULTIPLIER times the units in one interval
  WEEKEND W   for WEEKDAY only: the days off, 1 = Sunday ... 7 = Saturday
              (WEEKDAY17W is the default, WEEKDAY1W a six-day week)
  custom      a name given in INTERVALDS (see ivl help calendars), with the same
              multiplier and shift: FISCAL2.2
Names are read in any case; blanks around them do not matter.
)",
             stdout);
}

}  // namespace

// Returns the exit status of the process's help request. With as_error set the topic is ignored:
// the overview goes to standard error, which keeps standard output empty for whoever reads it, and
// the status is the usage error. Otherwise the requested page goes to standard output, and only an
// unknown topic fails.
int run_help(const std::string& topic, bool as_error) {
  if (as_error) {
    std::fputs(OVERVIEW, stderr);
    return EXIT_USAGE;
  }
  if (topic.empty()) {
    std::fputs(OVERVIEW, stdout);
    return EXIT_OK;
  }
  // Handled apart from the table below because this page is put together from the catalogue at run
  // time and has no single constant text.
  if (topic == "intervals") {
    print_intervals();
    return EXIT_OK;
  }
  // Pages that are fixed texts. A new one needs a row here, and its name added to the message at
  // the end of this function, which lists the topics by hand.
  const struct {
    const char* name;
    const char* text;
  } TOPICS[] = {{"values", VALUES_HELP}, {"calendars", CALENDARS_HELP},
                {"count", COUNT_HELP},   {"advance", ADVANCE_HELP},
                {"seq", SEQ_HELP},       {"batch", BATCH_HELP},
                {"apply", APPLY_HELP}};
  for (const auto& t : TOPICS) {
    // An exact comparison of characters: "count" is found, "COUNT" is not and ends in the error
    // below, unlike function names in a definition, which find_function reads in any case.
    if (topic == t.name) {
      std::fputs(t.text, stdout);
      return EXIT_OK;
    }
  }
  // These two are valid commands without a page of their own, so they get the overview, where
  // their usage is listed, instead of the unknown topic error.
  if (topic == "version" || topic == "help") {
    std::fputs(OVERVIEW, stdout);
    return EXIT_OK;
  }
  // The topic goes in as an argument of the format and never as the format itself, so a % typed by
  // the user is printed as it stands.
  std::fprintf(stderr,
               "ivl help: no help on '%s' (intervals, values, calendars, or a command: count, "
               "advance, seq, batch, apply)\n",
               topic.c_str());
  return EXIT_USAGE;
}

}  // namespace cli
