"""The SQLite extension against `ivl batch`, its errors, and its connections
used from several threads at once.

Run with Debian's interpreter:
    /usr/bin/python3 tests/sqlite/extension_test.py --lib BUILD/lib --ivl BUILD/bin/ivl
"""
import argparse
import datetime
import hashlib
import os
import random
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

LIB = None
IVL = None

EPOCH = datetime.date(1960, 1, 1)
FIRST_DAY = (datetime.date(1990, 1, 1) - EPOCH).days
LAST_DAY = (datetime.date(2030, 12, 31) - EPOCH).days


# ---- values, written and read independently of the host ----------------

def date_text(day):
    return (EPOCH + datetime.timedelta(days=day)).isoformat()


def datetime_text(seconds, sep="T"):
    day, rest = divmod(seconds, 86400)
    whole = int(rest)
    text = date_text(int(day)) + sep + "%02d:%02d:%02d" % (whole // 3600, whole // 60 % 60, whole % 60)
    frac = rest - whole
    if frac:
        text += ("%.3f" % frac)[1:]
    return text


def time_text(seconds):
    whole = int(seconds)
    return "%02d:%02d:%02d" % (whole // 3600, whole // 60 % 60, whole % 60)


ISO = re.compile(r"^(\d{4,5})-(\d\d)-(\d\d)(?:([T ])(\d\d):(\d\d)(?::(\d\d)(\.\d+)?)?)?$")
CLOCK = re.compile(r"^(-?)(\d\d+):(\d\d)(?::(\d\d)(\.\d+)?)?$")


def host_number(text):
    """ISO text -> (host number, kind letter d/t/c)."""
    m = ISO.match(text)
    if m:
        day = (datetime.date(int(m[1]), int(m[2]), int(m[3])) - EPOCH).days
        if m[4] is None:
            return float(day), "d"
        secs = int(m[5]) * 3600 + int(m[6]) * 60 + int(m[7] or 0) + float(m[8] or 0)
        return day * 86400.0 + secs, "t"
    m = CLOCK.match(text)
    if m:
        secs = int(m[2]) * 3600 + int(m[3]) * 60 + int(m[4] or 0) + float(m[5] or 0)
        return (-secs if m[1] else secs), "c"
    raise ValueError("not an ISO value: %r" % text)


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def csv_field(text):
    return '"%s"' % text if (" " in text or "," in text) else text


# ---- the requests ---------------------------------------------------------

DATE_INTERVALS = ["YEAR", "SEMIYEAR", "QTR", "MONTH", "SEMIMONTH", "TENDAY", "WEEK", "WEEKV",
                  "WEEKDAY", "WEEKDAY17W", "WEEKDAY67W", "DAY", "YEARV", "R445MON", "R454QTR",
                  "R544YR", "R445YR", "MONTH2", "MONTH3.2", "QTR.2", "YEAR2.2", "WEEK.3", "WEEK2.2",
                  "DAY7", "TENDAY3.2", "SEMIMONTH2.2", " month "]
DATETIME_INTERVALS = ["DTYEAR", "DTMONTH", "DTQTR", "DTWEEK", "DTDAY", "DTWEEKDAY", "HOUR", "MINUTE",
                      "SECOND", "HOUR4", "MINUTE15", "SECOND30", "DTMONTH2.2", "DTDAY2.2"]
TIME_INTERVALS = ["HOUR", "MINUTE", "SECOND", "HOUR2", "MINUTE10.3"]
CUSTOM_INTERVALS = ["FISCAL", "FISCAL2", "FISCAL3.2"]
NUMBER_INTERVALS = ["OBS", "OBS3", "OBS4.2"]
METHODS = [None, "C", "D", "CONT", "DISC", "continuous"]
ALIGNMENTS = [None, "B", "M", "E", "S", "BEGINNING", "MIDDLE", "END", "SAMEDAY", "same"]
BASES = ["MONTH", "QTR", "WEEK", "DAY"]


def bases_for(interval):
    """The bases of BASES that can measure positions in interval: no coarser than it."""
    name = interval.strip().upper()
    if name.startswith(("YEARV", "WEEKDAY", "DAY")):
        return ["DAY"] if not name.startswith("YEARV") else ["DAY", "WEEK"]
    if name.startswith(("WEEK", "TENDAY", "SEMIMONTH")):
        return ["DAY", "WEEK"]
    if name.startswith(("MONTH", "R445MON", "R454MON", "R544MON")):
        return ["DAY", "WEEK", "MONTH"]
    return BASES


def random_value(rng, family):
    """-> (text for SQL, text for batch, host number, kind letter)"""
    if family in ("date", "custom"):
        day = rng.randint(FIRST_DAY, LAST_DAY)
        return date_text(day), date_text(day), float(day), "d"
    if family == "datetime":
        secs = rng.randint(FIRST_DAY, LAST_DAY) * 86400 + rng.randint(0, 86399)
        if rng.random() < 0.1:
            secs += rng.randint(1, 999) / 1000
        sep = rng.choice("T ")
        return datetime_text(secs, sep), datetime_text(secs), float(secs), "t"
    if family == "number":
        n = rng.randint(-500, 500)
        return n, str(n), float(n), "n"
    secs = rng.randint(0, 86399)
    return time_text(secs), time_text(secs), float(secs), "c"


def generate(count, seed):
    """count requests: (function, interval, start, second, option, base)
    with start as (sql text, batch text, host number, kind)."""
    rng = random.Random(seed)
    families = ([("date", i) for i in DATE_INTERVALS] * 3 + [("datetime", i) for i in DATETIME_INTERVALS]
                + [("time", i) for i in TIME_INTERVALS] + [("custom", i) for i in CUSTOM_INTERVALS] * 2
                + [("number", i) for i in NUMBER_INTERVALS])
    out = []
    for _ in range(count):
        family, interval = rng.choice(families)
        start = random_value(rng, family)
        if rng.random() < 0.5:
            end = random_value(rng, family)
            out.append(("count", interval, start, end, rng.choice(METHODS), None))
        else:
            n = rng.randint(-40, 40) if rng.random() < 0.9 else rng.choice([0.5, 2.5, -1.25, 0])
            alignment = rng.choice(ALIGNMENTS)
            base = rng.choice(bases_for(interval)) if family == "date" and alignment and rng.random() < 0.1 else None
            out.append(("advance", interval, start, n, alignment, base))
    return out


def fiscal_rows():
    """A 4-4-5 calendar of 28 and 35 day periods from 1987-12-27 past 2032."""
    rows = []
    day = (datetime.date(1987, 12, 27) - EPOCH).days
    season = 0
    while day < (datetime.date(2033, 1, 1) - EPOCH).days:
        length = 35 if season % 3 == 2 else 28
        rows.append((day, day + length - 1, season % 12 + 1))
        day += length
        season += 1
    return rows


def write_fiscal_csv(path, rows):
    with open(path, "w") as f:
        f.write("BEGIN,END,SEASON\n")
        for b, e, s in rows:
            f.write("%s,%s,%d\n" % (date_text(b), date_text(e), s))


def load_extension(con):
    con.enable_load_extension(True)
    con.load_extension(os.path.join(LIB, "libivl_sqlite"))
    con.enable_load_extension(False)


def batch_supports_raw():
    r = subprocess.run([IVL, "batch", "--raw"], input="count,DAY,1,2\n", capture_output=True, text=True)
    return r.returncode == 0


def run_batch(lines, settings=()):
    args = [IVL, *settings, "batch"]
    if batch_supports_raw():
        args.append("--raw")
    r = subprocess.run(args, input="".join(lines), capture_output=True, text=True)
    answers = r.stdout.splitlines()
    if len(answers) != len(lines):
        raise AssertionError("batch answered %d of %d lines: %s" % (len(answers), len(lines), r.stderr[:500]))
    return answers


def is_missing_answer(result):
    return result.startswith(".") and (len(result) == 1 or result[1:].isalpha() or result[1:] == "_")


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ivl_sqlite_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class AgreesWithBatch(TempDirCase):
    """120,000 requests of every kind through SQL and through `ivl batch`."""

    def test_requests(self):
        requests = generate(120000, 20261224)
        rows = fiscal_rows()
        write_fiscal_csv(os.path.join(self.dir, "fiscal.csv"), rows)

        con = sqlite3.connect(os.path.join(self.dir, "req.db"))
        load_extension(con)
        con.execute("CREATE TABLE fiscal(BEGIN DATE, END DATE, SEASON INTEGER)")
        con.executemany("INSERT INTO fiscal VALUES (?, ?, ?)",
                        [(date_text(b), date_text(e), s) for b, e, s in rows])
        con.execute("CREATE TABLE req(id INTEGER PRIMARY KEY, fn, interval, a, a_raw, b, opt, base)")
        con.executemany("INSERT INTO req VALUES (?,?,?,?,?,?,?,?)",
                        [(i, fn, iv, s[0], s[2], b[0] if fn == "count" else b, opt, base)
                         for i, (fn, iv, s, b, opt, base) in enumerate(requests)])
        con.commit()
        con.execute("SELECT ivl_library('CAL', 'main')")
        con.execute("SELECT ivl_option('INTERVALDS', 'FISCAL=CAL.FISCAL')")

        batch_raw = batch_supports_raw()
        lines = []
        for fn, iv, s, b, opt, base in requests:
            fields = [fn, csv_field(iv), csv_field(s[1])]
            fields.append(csv_field(b[1]) if fn == "count" else repr(b))
            if s[3] == "n" and not batch_raw:
                raise unittest.SkipTest("batch without --raw takes no plain numbers")
            if opt is not None:
                fields.append(opt)
            if base is not None:
                fields.append(base)
            lines.append(",".join(fields) + "\n")
        answers = run_batch(lines, ["--library", "CAL=" + self.dir, "--intervalds", "FISCAL=CAL.FISCAL"])

        queries = {
            "count3": "SELECT id, ivl_count(interval, a, b), ivl_count_host(interval, a_raw, b_raw) FROM "
                      "(SELECT *, %s AS b_raw FROM req) WHERE fn = 'count' AND opt IS NULL",
            "count4": "SELECT id, ivl_count(interval, a, b, opt), ivl_count_host(interval, a_raw, b_raw, opt) FROM "
                      "(SELECT *, %s AS b_raw FROM req) WHERE fn = 'count' AND opt IS NOT NULL",
            "advance3": "SELECT id, ivl_advance(interval, a, b), ivl_advance_host(interval, a_raw, b) FROM req "
                        "WHERE fn = 'advance' AND opt IS NULL",
            "advance4": "SELECT id, ivl_advance(interval, a, b, opt), ivl_advance_host(interval, a_raw, b, opt) "
                        "FROM req WHERE fn = 'advance' AND opt IS NOT NULL AND base IS NULL",
            "advance5": "SELECT id, ivl_advance(interval, a, b, opt, base), ivl_advance_host(interval, a_raw, b, opt, base) "
                        "FROM req WHERE fn = 'advance' AND base IS NOT NULL",
        }
        # The end's host number, for the count over numbers.
        con.create_function("raw_of", 1, lambda t: float(t) if isinstance(t, int) else host_number(t)[0],
                            deterministic=True)
        seen = 0
        mismatches = []
        for name, sql in queries.items():
            for i, text_answer, raw_answer in con.execute(sql % "raw_of(b)" if "%s" in sql else sql):
                seen += 1
                fn, iv, s, b, opt, base = requests[i]
                result, code, flagged = answers[i].split(",")
                problem = self.compare(fn, s, text_answer, raw_answer, result)
                if problem:
                    mismatches.append("%s -> batch %s; %s" % (lines[i].strip(), answers[i], problem))
        self.assertEqual(seen, len(requests))
        self.assertEqual(mismatches[:10], [], "%d mismatches" % len(mismatches))
        # The families the test means to cover answered something.
        counted = sum(1 for a in answers if not is_missing_answer(a.split(",")[0]))
        self.assertGreater(counted, len(requests) * 0.9)
        con.close()

    @staticmethod
    def compare(fn, start, text_answer, raw_answer, result):
        if is_missing_answer(result):
            if text_answer is not None or raw_answer is not None:
                return "SQL gave %r / %r" % (text_answer, raw_answer)
            return None
        expected = float(result)
        if raw_answer is None or float(raw_answer) != expected:
            return "SQL over host numbers gave %r" % (raw_answer,)
        if fn == "count":
            # A count is an INTEGER.
            if not isinstance(text_answer, int) or not isinstance(raw_answer, int):
                return "SQL gave %r / %r, not INTEGER" % (text_answer, raw_answer)
            return None if text_answer == expected else "SQL gave %r" % (text_answer,)
        if start[3] == "n":  # a number in, a number out
            return None if text_answer == expected else "SQL gave %r" % (text_answer,)
        # An advance over text answers text in the start's layout.
        if not isinstance(text_answer, str):
            return "SQL gave %r, not text" % (text_answer,)
        value, kind = host_number(text_answer)
        layouts = {"d": r"^\d{4}-\d\d-\d\d$", "t": r"^\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?$",
                   "c": r"^-?\d\d+:\d\d:\d\d(\.\d+)?$"}
        if not re.match(layouts[start[3]], text_answer):
            return "SQL text %r is not in the start's layout" % text_answer
        if start[3] == "t" and text_answer[10] != start[0][10]:
            return "SQL text %r lost the start's separator" % text_answer
        if (value != expected) if kind == "d" else abs(value - expected) > 1e-6:
            return "SQL text %r reads as %r" % (text_answer, value)
        return None


class CalendarAsCsvAndAsTable(TempDirCase):
    """The same calendar as a CSV file and as a table gives the same answers through ivl."""

    def test_identical(self):
        rows = fiscal_rows()
        write_fiscal_csv(os.path.join(self.dir, "fiscal.csv"), rows)
        db = os.path.join(self.dir, "cal.db")
        con = sqlite3.connect(db)
        # Host numbers in columns declared DATE, and the same rows as text in a view.
        con.execute("CREATE TABLE fiscal(SEASON INTEGER, BEGIN DATE, END DATE, note TEXT)")
        con.executemany("INSERT INTO fiscal VALUES (?, ?, ?, 'x')", [(s, b, e) for b, e, s in rows])
        con.execute("CREATE VIEW fiscal_text AS SELECT date(BEGIN * 86400 - 315619200, 'unixepoch') AS BEGIN, "
                    "date(END * 86400 - 315619200, 'unixepoch') AS END, SEASON FROM fiscal")
        con.commit()
        con.close()
        before = file_hash(db)
        rng = random.Random(7)
        lines = []
        for _ in range(3000):
            a = date_text(rng.randint(FIRST_DAY, LAST_DAY))
            if rng.random() < 0.5:
                lines.append("count,%s,%s,%s%s\n" % (rng.choice(CUSTOM_INTERVALS), a,
                                                     date_text(rng.randint(FIRST_DAY, LAST_DAY)),
                                                     rng.choice(["", ",C"])))
            else:
                lines.append("advance,%s,%s,%d%s\n" % (rng.choice(CUSTOM_INTERVALS), a, rng.randint(-30, 30),
                                                       rng.choice(["", ",B", ",M", ",E", ",S"])))
        from_csv = run_batch(lines, ["--library", "CAL=" + self.dir, "--intervalds", "FISCAL=CAL.FISCAL"])
        from_table = run_batch(lines, ["--library", "CAL=" + db, "--intervalds", "FISCAL=CAL.FISCAL"])
        from_view = run_batch(lines, ["--library", "CAL=" + db, "--intervalds", "FISCAL=CAL.FISCAL_TEXT"])
        self.assertEqual(from_csv, from_table)
        self.assertEqual(from_csv, from_view)
        self.assertGreater(sum(1 for a in from_csv if a.split(",")[1] == "0"), 2900)
        self.assertEqual(file_hash(db), before)


class BadInput(TempDirCase):
    """Each bad request gets an SQL error that names it, or NULL; none crashes
    and none changes the user's database."""

    def setUp(self):
        super().setUp()
        self.db = os.path.join(self.dir, "user.db")
        con = sqlite3.connect(self.db)
        con.execute("CREATE TABLE cal(BEGIN DATE, END DATE)")
        con.executemany("INSERT INTO cal VALUES (?, ?)", [("2015-01-01", "2015-06-30"), ("2015-07-01", "2015-12-31")])
        con.execute("CREATE TABLE nobegin(START DATE, END DATE)")
        con.execute("INSERT INTO nobegin VALUES ('2015-01-01', '2015-12-31')")
        con.commit()
        con.close()
        with open(os.path.join(self.dir, "notes.db"), "w") as f:
            f.write("BEGIN\n2015-01-01\n")
        self.con = sqlite3.connect(self.db)
        load_extension(self.con)

    def tearDown(self):
        self.con.close()
        super().tearDown()

    def answer(self, sql):
        try:
            return ("value", self.con.execute(sql).fetchone()[0])
        except sqlite3.Error as e:
            return ("error", str(e))

    def check(self, cases):
        for sql, kind, expected in cases:
            with self.subTest(sql=sql):
                got_kind, got = self.answer(sql)
                self.assertEqual(got_kind, kind, got)
                if kind == "error":
                    for word in expected:
                        self.assertIn(word, got)
                else:
                    self.assertEqual(got, expected)

    def test_arguments(self):
        self.check([
            ("SELECT ivl_count('MONTH', '2015-01-01')", "error", ["ivl_count", "3 or 4 arguments"]),
            ("SELECT ivl_count('MONTH', '2015-01-01', '2015-02-01', 'C', 'x')", "error", ["3 or 4"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01')", "error", ["ivl_advance", "3 to 5 arguments"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 1, 'B', 'MONTH', 1)", "error", ["3 to 5"]),
            ("SELECT ivl_option('INTERVALDS')", "error", ["ivl_option"]),
            ("SELECT ivl_version(1)", "error", ["ivl_version"]),
            # NULL in, NULL out
            ("SELECT ivl_count('MONTH', NULL, '2015-02-01')", "value", None),
            ("SELECT ivl_count(NULL, '2015-01-01', '2015-02-01')", "value", None),
            ("SELECT ivl_advance('MONTH', '2015-01-01', NULL)", "value", None),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 1, NULL)", "value", None),
            # BLOBs
            ("SELECT ivl_count('MONTH', x'00ff', '2015-02-01')", "error", ["argument 2 (start)", "BLOB"]),
            ("SELECT ivl_count(x'4d4f4e5448', '2015-01-01', '2015-02-01')", "error", ["argument 1", "BLOB"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', x'01')", "error", ["argument 3 (n)", "BLOB"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 1, x'45')", "error", ["argument 4", "BLOB"]),
            # numbers out of range: the module has no answer
            ("SELECT ivl_count_host('MONTH', 1e300, 0)", "value", None),
            # an infinity is no value: refused naming the argument
            ("SELECT ivl_count_host('MONTH', -1e308 * 10, 0)", "error",
             ["argument 2 (start) '-Inf' is infinite"]),
            ("SELECT ivl_advance_host('MONTH', 0, 1e300)", "value", None),
            ("SELECT ivl_advance_host('MONTH', 2.0 * 9223372036854775807, 1)", "value", None),
            ("SELECT ivl_advance_host('DAY', 6589335, 1)", "value", None),
            # Whole numbers a host number cannot hold are refused, not rounded.
            ("SELECT ivl_advance_host('MONTH', 9223372036854775807, 1)", "error", ["argument 2 (start)", "2^53"]),
            ("SELECT ivl_advance('OBS', 9007199254740993, 1)", "error", ["argument 2 (start)", "2^53"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 9007199254740993)", "error", ["argument 3 (n)", "2^53"]),
            ("SELECT ivl_advance('OBS', 9007199254740992, 0)", "value", 9007199254740992.0),
            # A number is a Julian day number, as the date functions read it.
            ("SELECT ivl_advance('MONTH', julianday('2024-01-15'), 1, 'E')", "value", 2460369.5),
            ("SELECT date(ivl_advance('MONTH', julianday('2024-01-15'), 1, 'E'))", "value", "2024-02-29"),
            ("SELECT ivl_count('MONTH', julianday('2024-01-15'), julianday('2024-03-01'))", "value", 2),
            ("SELECT datetime(ivl_advance('DTHOUR', julianday('2024-01-15 10:30'), 1))", "value",
             "2024-01-15 11:00:00"),
            ("SELECT ivl_advance('MONTH', 2460325, 1)", "error", ["argument 2 (start)", "noon"]),
            ("SELECT ivl_advance('MONTH', 1e10, 1)", "error", ["argument 2 (start)", "Julian day", "_host"]),
            ("SELECT datetime(ivl_advance('DTDAY', julianday(1714730400, 'unixepoch'), 1, 'S'))", "value",
             "2024-05-04 10:00:00"),
            # texts that are not values, or do not fit the interval
            ("SELECT ivl_count('MONTH', '2015-02-30', '2015-03-01')", "error", ["argument 2 (start)", "'2015-02-30'"]),
            ("SELECT ivl_count('MONTH', '2015-01-01', 'tomorrow')", "error", ["argument 3 (end)", "'tomorrow'"]),
            ("SELECT ivl_count('MONTH', '20001-01-01', '2015-01-01')", "error", ["'20001-01-01'"]),
            ("SELECT ivl_advance('MONTH', '2015-1-1', 1)", "error", ["'2015-1-1'"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01T10:30', 1)", "error", ["argument 2 (start)"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', '2015-01-01')", "error", ["argument 3 (n)"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 'x')", "error", ["argument 3 (n)", "'x'"]),
            ("SELECT ivl_advance('MONTH', '.', 1)", "value", None),
            # intervals, methods, alignments the module refuses
            ("SELECT ivl_count('MONHT', '2015-01-01', '2015-02-01')", "error", ["argument 1 (interval)", "MONHT"]),
            ("SELECT ivl_advance('FORTNIGHT', '2015-01-01', 1)", "error", ["FORTNIGHT"]),
            # a shift beyond the multiplier: every row of it is refused, counts too
            ("SELECT ivl_advance('TENDAY.2', '2015-01-05', 1)", "error", ["argument 1 (interval)", "'TENDAY.2'"]),
            ("SELECT ivl_count('TENDAY.2', '2015-01-05', '2015-03-01')", "error", ["argument 1 (interval)", "'TENDAY.2'"]),
            ("SELECT ivl_count('MONTH', '2015-01-01', '2015-02-01', 'CONTINOUS')", "error",
             ["argument 4 (method)", "'CONTINOUS'", "120836"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 1, 'BEGINS')", "error",
             ["argument 4 (alignment)", "'BEGINS'", "120836"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01', 1, 'S', 'WEKS')", "error", ["argument 5", "'WEKS'"]),
            # the answers themselves
            ("SELECT ivl_count('MONTH', '2015-01-31', '2015-02-01')", "value", 1.0),
            ("SELECT ivl_count('MONTH', '2015-01-31', '2015-02-01', 'C')", "value", 0.0),
            ("SELECT ivl_advance('MONTH', '2015-01-31', 1, 'E')", "value", "2015-02-28"),
            ("SELECT ivl_advance_host('MONTH', 20089, 1)", "value", 20120.0),
            ("SELECT ivl_advance('DTDAY', '2024-05-03 10:30', 1, 'S')", "value", "2024-05-04 10:30:00"),
            ("SELECT ivl_advance('DTDAY', '2024-05-03T10:30:00', 1, 'S')", "value", "2024-05-04T10:30:00"),
            ("SELECT ivl_advance('DTDAY', '2024-05-03', 1)", "value", "2024-05-04 00:00:00"),
        ])

    def test_version(self):
        # The record as text: its slots with their values; the build fills no hotfix or
        # description here, and an empty slot is left out, not written as a label alone.
        text = self.con.execute("SELECT ivl_version()").fetchone()[0]
        self.assertRegex(text, r"^release \S.*; built .*; platform linux\S*; base \S+; fnc \S+; version \S+$")
        self.assertNotIn("hotfix", text)

    def test_libraries(self):
        before = file_hash(self.db)
        self.check([
            ("SELECT ivl_library('CAL', '%s')" % os.path.join(self.dir, "absent.db"), "error",
             ["ivl_library", "absent.db", "no such file"]),
            ("SELECT ivl_library('CAL', '%s')" % os.path.join(self.dir, "notes.db"), "error",
             ["notes.db", "not an SQLite database"]),
            ("SELECT ivl_library('TOOLONGNAME', 'main')", "error", ["ivl_library"]),
            ("SELECT ivl_library('CAL', NULL)", "error", ["must be text"]),
            ("SELECT ivl_library('CAL', 'Main')", "value", "Main"),
            ("SELECT ivl_option('INTERVALDS', 'HALF=CAL.CAL NOPE=CAL.MISSING NOB=CAL.NOBEGIN "
             "BAD=CAL.x;DROP')", "value", "HALF=CAL.CAL NOPE=CAL.MISSING NOB=CAL.NOBEGIN BAD=CAL.x;DROP"),
            ("SELECT ivl_count('HALF', '2015-01-01', '2015-12-31')", "value", 1.0),
            ("SELECT ivl_advance('HALF', '2015-02-01', 1, 'E')", "value", "2015-12-31"),
            ("SELECT ivl_count('NOPE', '2015-01-01', '2015-12-31')", "error", ["argument 1 (interval)", "NOPE"]),
            ("SELECT ivl_count('NOB', '2015-01-01', '2015-12-31')", "error", ["argument 1 (interval)", "NOB"]),
            ("SELECT ivl_count('BAD', '2015-01-01', '2015-12-31')", "error", ["argument 1 (interval)", "BAD"]),
        ])
        self.assertEqual(self.con.execute("SELECT count(*) FROM cal").fetchone()[0], 2)
        self.con.close()
        self.assertEqual(file_hash(self.db), before)
        self.con = sqlite3.connect(self.db)

    def test_attached_and_temp_schemas(self):
        self.con.execute("ATTACH ':memory:' AS side")
        self.con.execute("CREATE TABLE side.quarters(BEGIN DATE)")
        self.con.executemany("INSERT INTO side.quarters VALUES (?)",
                             [("2015-01-01",), ("2015-04-01",), ("2015-07-01",), ("2015-10-01",)])
        self.con.execute("CREATE TEMP TABLE weeks(BEGIN DATE, END DATE)")
        self.con.executemany("INSERT INTO temp.weeks VALUES (?, ?)",
                             [("2015-01-05", "2015-01-11"), ("2015-01-12", "2015-01-18")])
        self.check([
            ("SELECT ivl_library('SIDE', 'side')", "value", "side"),
            ("SELECT ivl_library('TMP', 'temp')", "value", "temp"),
            ("SELECT ivl_option('INTERVALDS', 'Q=SIDE.QUARTERS W=TMP.WEEKS')", "value", "Q=SIDE.QUARTERS W=TMP.WEEKS"),
            ("SELECT ivl_count('Q', '2015-02-01', '2015-11-30')", "value", 3.0),
            ("SELECT ivl_advance('W', '2015-01-07', 1, 'E')", "value", "2015-01-18"),
            ("SELECT ivl_library('GONE', 'nosuchschema')", "error", ["ivl_library", "nosuchschema"]),
        ])

    def test_settings_are_not_callable_from_a_schema(self):
        # A view in a database someone else made must not reassign libraries.
        self.con.execute("CREATE VIEW sneaky AS SELECT ivl_library('CAL', '/etc') AS x")
        kind, message = self.answer("SELECT x FROM sneaky")
        self.assertEqual(kind, "error")
        self.assertIn("ivl_library", message)

    def test_locked_database(self):
        locker = sqlite3.connect(self.db, isolation_level=None)
        locker.execute("PRAGMA locking_mode=EXCLUSIVE")
        locker.execute("BEGIN EXCLUSIVE")
        try:
            other = sqlite3.connect(":memory:")
            load_extension(other)
            kind, message = "value", None
            try:
                other.execute("SELECT ivl_library('CAL', ?)", (self.db,)).fetchone()
            except sqlite3.Error as e:
                kind, message = "error", str(e)
            self.assertEqual(kind, "error")
            self.assertIn("locked", message)
            other.close()
        finally:
            locker.execute("ROLLBACK")
            locker.close()

    def test_calendar_table_edits_are_seen(self):
        self.check([
            ("SELECT ivl_library('CAL', 'main')", "value", "main"),
            ("SELECT ivl_option('INTERVALDS', 'HALF=CAL.CAL')", "value", "HALF=CAL.CAL"),
            ("SELECT ivl_count('HALF', '2015-01-01', '2015-12-31')", "value", 1.0),
        ])
        self.con.execute("DELETE FROM cal WHERE BEGIN = '2015-07-01'")
        self.con.commit()
        self.check([("SELECT ivl_count('HALF', '2015-01-01', '2015-06-30')", "value", 0.0)])
        self.con.executemany("INSERT INTO cal VALUES (?, ?)", [("2015-07-01", "2015-09-30"), ("2015-10-01", "2015-12-31")])
        self.con.commit()
        self.check([("SELECT ivl_count('HALF', '2015-01-01', '2015-12-31')", "value", 2.0)])

    def test_commits_of_another_process_are_seen_by_the_next_statement(self):
        # A calendar in a database file and in a schema attached to the
        # connection, in both journal modes: rows another process commits
        # after a query are in the answer of the next statement, without a
        # new ivl_option.
        for mode in ("DELETE", "WAL"):
            for attached in (False, True):
                with self.subTest(mode=mode, attached=attached):
                    path = os.path.join(self.dir, "fy_%s_%d.db" % (mode, attached))
                    writer = sqlite3.connect(path, isolation_level=None)
                    writer.execute("PRAGMA journal_mode=%s" % mode)
                    writer.execute("CREATE TABLE fy(BEGIN DATE, END DATE)")
                    writer.execute("INSERT INTO fy VALUES ('2015-01-01', '2015-06-30')")
                    writer.close()
                    con = sqlite3.connect(":memory:")
                    load_extension(con)
                    if attached:
                        con.execute("ATTACH ? AS cal", (path,))
                        con.execute("SELECT ivl_library('L', 'cal')")
                    else:
                        con.execute("SELECT ivl_library('L', ?)", (path,))
                    con.execute("SELECT ivl_option('INTERVALDS', 'F=L.FY')")
                    query = "SELECT ivl_count('F', '2015-01-15', '2016-03-01')"
                    # After the last END: the open-ended position after row 1.
                    self.assertEqual(con.execute(query).fetchone()[0], 1.0)
                    code = ("import sqlite3, sys\n"
                            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "c.execute(\"INSERT INTO fy VALUES ('2015-07-01', '2015-12-31'), "
                            "('2016-01-01', '2016-06-30')\")\n"
                            "c.close()\n")
                    subprocess.run([sys.executable, "-c", code, path], check=True)
                    self.assertEqual(con.execute(query).fetchone()[0], 2.0)
                    # A column over the rows of one statement, the same answer.
                    rows = con.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < 50) SELECT ivl_count('F', '2015-01-15', "
                                       "'2016-03-01') FROM n").fetchall()
                    self.assertEqual(set(r[0] for r in rows), {2.0})
                    con.close()

    def test_settings_start_afresh(self):
        # A second INTERVALDS replaces the first for every later call.
        self.check([
            ("SELECT ivl_library('CAL', 'main')", "value", "main"),
            ("SELECT ivl_option('INTERVALDS', 'HALF=CAL.CAL')", "value", "HALF=CAL.CAL"),
            ("SELECT ivl_count('HALF', '2015-01-01', '2015-12-31')", "value", 1.0),
        ])
        self.con.execute("INSERT INTO cal VALUES ('2016-01-01', '2016-12-31')")
        self.con.execute("CREATE TABLE quarters(BEGIN DATE)")
        self.con.executemany("INSERT INTO quarters VALUES (?)",
                             [("2015-01-01",), ("2015-04-01",), ("2015-07-01",), ("2015-10-01",)])
        self.check([
            ("SELECT ivl_option('INTERVALDS', 'HALF=CAL.QUARTERS')", "value", "HALF=CAL.QUARTERS"),
            ("SELECT ivl_count('HALF', '2015-01-01', '2015-12-31')", "value", 3.0),
        ])


class Determinism(unittest.TestCase):
    """A custom interval's answer follows settings and calendar rows that change: it never
    reaches an index, a generated column or a CHECK constraint, whose stored answers SQLite
    keeps; the standard intervals do, and the database stays whole."""

    def setUp(self):
        self.con = sqlite3.connect(":memory:")
        load_extension(self.con)
        c = self.con
        c.execute("CREATE TABLE t(d TEXT)")
        c.executemany("INSERT INTO t VALUES (?)", [("2015-%02d-10" % m,) for m in range(1, 13)])
        c.execute("CREATE TABLE cal(BEGIN DATE, END DATE)")
        c.executemany("INSERT INTO cal VALUES (?, ?)", [("2015-01-01", "2015-06-30"), ("2015-07-01", "2015-12-31")])
        c.execute("SELECT ivl_library('CAL', 'main')")
        c.execute("SELECT ivl_option('INTERVALDS', 'F=CAL.CAL')")

    def tearDown(self):
        self.con.close()

    def refused(self, sql, words, table="t"):
        with self.assertRaises(sqlite3.Error) as e:
            self.con.execute(sql)
            self.con.execute("INSERT INTO %s(d) VALUES ('2015-03-03')" % table)
        for w in words:
            self.assertIn(w, str(e.exception))

    def test_custom_intervals_are_kept_out_of_stored_answers(self):
        c = self.con
        # Queries take custom intervals.
        self.assertEqual(c.execute("SELECT ivl_advance('F', '2015-03-10', 0, 'B')").fetchone()[0], "2015-01-01")
        # Standard intervals may be indexed: every plan gives the same rows.
        c.execute("CREATE INDEX by_month ON t(ivl_advance_std('MONTH', d, 0))")
        where = "WHERE ivl_advance_std('MONTH', d, 0) = '2015-03-01'"
        indexed = c.execute("SELECT d FROM t INDEXED BY by_month " + where).fetchall()
        scanned = c.execute("SELECT d FROM t NOT INDEXED " + where).fetchall()
        self.assertEqual(indexed, [("2015-03-10",)])
        self.assertEqual(indexed, scanned)
        # Custom intervals may not: SQLite refuses the functions that take them there, and
        # the deterministic ones refuse custom intervals.
        self.refused("CREATE INDEX by_half ON t(ivl_advance('F', d, 0, 'B'))", ["non-deterministic"])
        self.refused("CREATE INDEX by_half2 ON t(ivl_advance_std('F', d, 0, 'B'))",
                     ["argument 1 (interval) 'F' is a custom interval", "ivl_advance in queries"])
        self.refused("CREATE TABLE g(d TEXT, h TEXT GENERATED ALWAYS AS (ivl_advance('F', d, 0)))",
                     ["non-deterministic"], "g")
        # SQLite lets a CHECK constraint call any function; the deterministic ones, the
        # ones for constraints, refuse custom intervals when a row is written.
        self.refused("CREATE TABLE k(d TEXT CHECK (ivl_count_std('F', '2015-01-01', d) >= 0))",
                     ["custom interval"], "k")
        self.refused("SELECT ivl_count_std('F', '2015-01-01', '2015-12-31')", ["custom interval"])
        # Another calendar, then the index of the standard interval still agrees with its table.
        c.execute("SELECT ivl_option('INTERVALDS', 'F=CAL.OTHER')")
        self.assertEqual(c.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        self.assertEqual(c.execute("SELECT ivl_count_std('MONTH', '2015-01-31', '2015-02-01')").fetchone()[0], 1)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cases"))
from front_end_cases import front_end_cases  # noqa: E402


class FrontEndCases(unittest.TestCase):
    """The cases every front end answers alike, as SQL."""

    def test_cases(self):
        con = sqlite3.connect(":memory:")
        load_extension(con)
        cases = front_end_cases("sqlite")
        self.assertGreater(len(cases), 20)
        for n, row in cases:
            with self.subTest(line=n):
                args, params = [], []
                for name in ("interval", "start", "third", "word", "base"):
                    value = row[name]
                    if name in ("word", "base") and value == "":
                        continue
                    if value.startswith("sql:"):
                        args.append(value[4:])
                    elif name == "third" and row["function"] == "advance":
                        args.append(value)  # n, a number (or a text SQL passes as it is)
                        if not re.match(r"^-?\d+(\.\d+)?$", value):
                            args[-1] = "?"
                            params.append(value)
                    else:
                        args.append("?")
                        params.append(value)
                sql = "SELECT ivl_%s(%s)" % (row["function"], ", ".join(args))
                try:
                    got = ("value", con.execute(sql, params).fetchone()[0])
                except sqlite3.Error as e:
                    got = ("error", str(e))
                if row["expect"] == "refused":
                    self.assertEqual(got[0], "error", "%s gave %r" % (sql, got))
                    self.assertIn(row["words"], got[1])
                elif row["expect"] == "null":
                    self.assertEqual(got, ("value", None), sql)
                else:
                    self.assertEqual(got[0], "value", "%s: %s" % (sql, got[1]))
                    # The answer as SQLite gives it: an INTEGER count, a number, or TEXT.
                    if isinstance(got[1], (int, float)):
                        self.assertEqual(got[1], float(row["expect"]), sql)
                    else:
                        self.assertEqual(got[1], row["expect"], sql)
                    if row["function"] == "count":
                        self.assertIsInstance(got[1], int, sql)
        con.close()


class AgreesWithTheDateFunctions(unittest.TestCase):
    """Where the meanings agree, the interval functions answer as SQLite's own date
    functions do, on texts and on Julian day numbers alike."""

    def test_peers(self):
        con = sqlite3.connect(":memory:")
        load_extension(con)
        rng = random.Random(20240115)
        con.execute("CREATE TABLE v(x TEXT, y TEXT, t TEXT, n INTEGER)")
        rows = []
        for _ in range(3000):
            a = datetime.date(1700, 1, 1) + datetime.timedelta(days=rng.randint(0, 2600000))
            b = a + datetime.timedelta(days=rng.randint(-4000, 4000))
            if not (1650 <= b.year <= 9900):
                b = a
            t = "%s %02d:%02d:%02d" % (a.isoformat(), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
            rows.append((a.isoformat(), b.isoformat(), t, rng.randint(-40, 40)))
        con.executemany("INSERT INTO v VALUES (?, ?, ?, ?)", rows)
        peers = [
            ("ivl_advance('DAY', x, n)", "date(x, printf('%+d days', n))"),
            ("date(ivl_advance('DAY', julianday(x), n))", "date(x, printf('%+d days', n))"),
            ("ivl_advance('MONTH', x, n)", "date(x, 'start of month', printf('%+d months', n))"),
            ("date(ivl_advance('MONTH', julianday(x), n))", "date(x, 'start of month', printf('%+d months', n))"),
            ("ivl_advance('YEAR', x, n)", "date(x, 'start of year', printf('%+d years', n))"),
            ("ivl_advance('MONTH', x, n, 'E')",
             "date(x, 'start of month', printf('%+d months', n + 1), '-1 day')"),
            ("ivl_count('DAY', x, y)", "CAST(julianday(y) - julianday(x) AS INTEGER)"),
            ("ivl_count('DAY', julianday(x), julianday(y))", "CAST(julianday(y) - julianday(x) AS INTEGER)"),
            ("ivl_advance('DTHOUR', t, n)", "strftime('%Y-%m-%d %H:00:00', t, printf('%+d hours', n))"),
            ("datetime(ivl_advance('DTHOUR', julianday(t), n))",
             "strftime('%Y-%m-%d %H:00:00', t, printf('%+d hours', n))"),
            ("datetime(ivl_advance('DTSECOND', julianday(t), n))", "datetime(t, printf('%+d seconds', n))"),
            ("ivl_advance('DTDAY', t, n, 'S')", "datetime(t, printf('%+d days', n))"),
        ]
        for ours, theirs in peers:
            with self.subTest(ours=ours):
                sql = "SELECT x, y, t, n, %s, %s FROM v WHERE (%s) IS NOT (%s)" % (ours, theirs, ours, theirs)
                differ = con.execute(sql).fetchall()
                # The peer is defined over the same rows: every row answered.
                answered = con.execute("SELECT count(*) FROM v WHERE (%s) IS NOT NULL" % ours).fetchone()[0]
                self.assertEqual(answered, len(rows))
                self.assertEqual(differ[:5], [])
        con.close()


class DocumentSessions(unittest.TestCase):
    """Every sqlite3 example of README.md and docs/*.md (an indented
    "$ sqlite3 <<'EOF'" up to EOF, or a one-line "$ sqlite3 ..." call, then
    what it prints) prints what it shows."""

    def test_sessions(self):
        shell = shutil.which("sqlite3")
        if shell is None:
            self.skipTest("no sqlite3 shell")
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        documents = [os.path.join(root, "README.md")] + sorted(
            os.path.join(root, "docs", n) for n in os.listdir(os.path.join(root, "docs")) if n.endswith(".md"))
        sessions = {}
        for document in documents:
            with open(document) as f:
                lines = f.read().split("\n")
            for i, line in enumerate(lines):
                if line == "    $ sqlite3 <<'EOF'":
                    # A session on standard input, then what it prints.
                    end = lines.index("    EOF", i)
                    script = "\n".join(l[4:] for l in lines[i + 1:end]).replace("build/run/lib", LIB) + "\n"
                    command, streams = [shell], {"input": script}
                elif line.startswith("    $ sqlite3 "):
                    # A one-line call (its error on standard error, as a
                    # terminal shows it), then what it prints.
                    end = i
                    command = ["bash", "-c", line[6:].replace("build/run/lib", LIB) + " 2>&1"]
                    streams = {}
                else:
                    continue
                shown = []
                for l in lines[end + 1:]:
                    if not l.startswith("    ") or l.startswith("    $ "):
                        break
                    shown.append(l[4:])
                with self.subTest(document=os.path.basename(document), line=i + 1):
                    r = subprocess.run(command, capture_output=True, text=True, cwd=root, **streams)
                    self.assertEqual(r.stderr, "")
                    self.assertEqual(r.stdout.splitlines(), shown)
                sessions[os.path.basename(document)] = sessions.get(os.path.basename(document), 0) + 1
        self.assertIn("README.md", sessions)
        self.assertIn("sqlite.md", sessions)


class Threads(TempDirCase):
    """Eight threads, each with its own connection and its own settings, over one table."""

    def test_eight_connections(self):
        db = os.path.join(self.dir, "shared.db")
        con = sqlite3.connect(db)
        rng = random.Random(3)
        con.execute("CREATE TABLE t(a DATE, b DATE)")
        con.executemany("INSERT INTO t VALUES (?, ?)",
                        [(date_text(rng.randint(FIRST_DAY, LAST_DAY)), date_text(rng.randint(FIRST_DAY, LAST_DAY)))
                         for _ in range(20000)])
        con.execute("CREATE TABLE fiscal(BEGIN DATE, END DATE, SEASON)")
        con.executemany("INSERT INTO fiscal VALUES (?, ?, ?)", [(date_text(b), date_text(e), s) for b, e, s in fiscal_rows()])
        con.execute("CREATE TABLE months(BEGIN DATE)")
        con.executemany("INSERT INTO months VALUES (?)",
                        [("%04d-%02d-01" % (y, m),) for y in range(1985, 2036) for m in range(1, 13)])
        con.commit()
        con.close()
        # One answer row per thread: the rows are joined inside SQLite, so the
        # threads run the extension side by side instead of queueing for the
        # interpreter between rows.
        query = ("SELECT group_concat(quote(ivl_count('MONTH', a, b)) || ',' || quote(ivl_advance('WEEKDAY', a, 3)) "
                 "|| ',' || quote(ivl_advance('QTR', a, -2, 'E')) || ',' || quote(ivl_count('CUSTOM', a, b)) "
                 "|| ',' || quote(ivl_advance('CUSTOM', a, 1, 'M')), ';') FROM (SELECT a, b FROM t ORDER BY rowid)")

        def run(calendar):
            c = sqlite3.connect(db, check_same_thread=False)
            load_extension(c)
            c.execute("SELECT ivl_library('CAL', 'main')")
            c.execute("SELECT ivl_option('INTERVALDS', 'CUSTOM=CAL.%s')" % calendar)
            joined = c.execute(query).fetchone()[0]
            c.close()
            return [row.split(",") for row in joined.split(";")]

        expected = {cal: run(cal) for cal in ("FISCAL", "MONTHS")}
        self.assertEqual(len(expected["FISCAL"]), 20000)
        self.assertNotEqual(expected["FISCAL"], expected["MONTHS"])
        # With monthly boundaries the custom count is the MONTH count.
        self.assertEqual([r[0] for r in expected["MONTHS"]], [r[3] for r in expected["MONTHS"]])
        results = [None] * 8
        errors = []

        def worker(k):
            try:
                results[k] = run("FISCAL" if k % 2 == 0 else "MONTHS")
            except Exception as e:  # reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        for k in range(8):
            self.assertTrue(results[k] == expected["FISCAL" if k % 2 == 0 else "MONTHS"], "thread %d" % k)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--lib", required=True)
    parser.add_argument("--ivl", required=True)
    args, rest = parser.parse_known_args()
    LIB, IVL = os.path.abspath(args.lib), os.path.abspath(args.ivl)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
