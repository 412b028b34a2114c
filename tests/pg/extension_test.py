"""The PostgreSQL extension on a server of the test's own (tests/pg/pg_server.py):
answers against `ivl batch`, calendars as tables, snapshots, parallel
query, concurrent connections, bad input and the docs' psql session.

Run with Debian's interpreter (psycopg2 from python3-psycopg2):
    /usr/bin/python3 tests/pg/extension_test.py --build BUILD --ivl BUILD/bin/ivl
"""
import argparse
import datetime
import decimal
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import pg_server  # noqa: E402

import psycopg2  # noqa: E402

BUILD = None
IVL = None
SERVER = None

EPOCH = datetime.date(1960, 1, 1)
FIRST = datetime.date(1990, 1, 1)
LAST = datetime.date(2030, 12, 31)
SPAN = (LAST - FIRST).days


# ---- values, written and read independently of the host ------------------

def host_day(d):
    return (d - EPOCH).days


ISO = re.compile(r"^(\d{4,5})-(\d\d)-(\d\d)(?:([T ])(\d\d):(\d\d):(\d\d)(\.\d+)?)?$")
CLOCK = re.compile(r"^(-?)(\d\d+):(\d\d):(\d\d)(\.\d+)?$")


def micro(fraction):
    return int(decimal.Decimal("0" + fraction) * 1000000) if fraction else 0


def host_value(text):
    """An ISO text as PostgreSQL or the host write it -> ('d', days) or
    ('u', microseconds from 1960-01-01 or of the day)."""
    m = ISO.match(text)
    if m:
        day = host_day(datetime.date(int(m[1]), int(m[2]), int(m[3])))
        if m[4] is None:
            return ("d", day)
        secs = int(m[5]) * 3600 + int(m[6]) * 60 + int(m[7])
        return ("u", (day * 86400 + secs) * 1000000 + micro(m[8]))
    m = CLOCK.match(text)
    if m:
        value = (int(m[2]) * 3600 + int(m[3]) * 60 + int(m[4])) * 1000000 + micro(m[5])
        return ("u", -value if m[1] else value)
    raise ValueError("not an ISO value: %r" % text)


def batch_value(text, kind):
    """A raw batch answer (a host number) -> the form host_value gives."""
    if kind == "d":
        return ("d", int(decimal.Decimal(text)))
    return ("u", int((decimal.Decimal(text) * 1000000).to_integral_value(decimal.ROUND_HALF_EVEN)))


def date_text(day_offset):
    return (FIRST + datetime.timedelta(days=day_offset)).isoformat()


def clock_text(secs, us):
    text = "%02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60)
    return text + (".%06d" % us if us else "")


# ---- the requests ---------------------------------------------------------

DATE_INTERVALS = ["YEAR", "SEMIYEAR", "QTR", "MONTH", "SEMIMONTH", "TENDAY", "WEEK", "WEEKV",
                  "WEEKDAY", "WEEKDAY17W", "WEEKDAY67W", "DAY", "YEARV", "R445MON", "R454QTR",
                  "R544YR", "R445YR", "MONTH2", "MONTH3.2", "QTR.2", "YEAR2.2", "WEEK.3", "WEEK2.2",
                  "DAY7", "TENDAY3.2", "SEMIMONTH2.2", " month "]
DATETIME_INTERVALS = ["DTYEAR", "DTMONTH", "DTQTR", "DTWEEK", "DTDAY", "DTWEEKDAY", "HOUR", "MINUTE",
                      "SECOND", "HOUR4", "MINUTE15", "SECOND30", "DTMONTH2.2", "DTDAY2.2"]
TIME_INTERVALS = ["HOUR", "MINUTE", "SECOND", "HOUR2", "MINUTE10.3"]
CUSTOM_INTERVALS = ["FISCAL", "FISCAL2", "FISCAL3.2"]
METHODS = [None, "C", "D", "CONT", "DISC", "continuous"]
ALIGNMENTS = [None, "B", "M", "E", "S", "BEGINNING", "MIDDLE", "END", "SAMEDAY", "same"]
# Bases that measure positions in the intervals they are given with: no
# coarser than the interval, of the same kind of values.
BASES = {"YEAR": ["MONTH", "QTR", "WEEK", "DAY"], "SEMIYEAR": ["MONTH", "QTR", "DAY"],
         "QTR": ["MONTH", "WEEK", "DAY"], "MONTH": ["WEEK", "DAY"], "YEARV": ["WEEK", "DAY"],
         "R445YR": ["R445MON", "WEEK", "DAY"]}

# family -> (SQL type of the values, function suffix, intervals)
FAMILIES = {
    "date": ("date", "", DATE_INTERVALS),
    "date_custom": ("date", "_custom", DATE_INTERVALS),
    "custom": ("date", "_custom", CUSTOM_INTERVALS),
    "timestamp": ("timestamp", "", DATETIME_INTERVALS),
    "timestamptz": ("timestamptz", "", DATETIME_INTERVALS),
    "time": ("time", "", TIME_INTERVALS),
    "text_date": ("text", "", DATE_INTERVALS),
    "text_datetime": ("text", "", DATETIME_INTERVALS),
    "text_time": ("text", "", TIME_INTERVALS),
    "host": ("float8", "_host", DATE_INTERVALS + ["OBS", "OBS3", "OBS4.2"]),
}
WEIGHTS = {"date": 30, "date_custom": 5, "custom": 12, "timestamp": 15, "timestamptz": 5, "time": 6,
           "text_date": 10, "text_datetime": 10, "text_time": 4, "host": 6}


def random_value(rng, family):
    """-> (SQL text, batch text)"""
    kind = FAMILIES[family][0]
    if family == "host":
        # a host number: a day number, now and then with a fraction
        day = host_day(FIRST) + rng.randint(0, SPAN) + (0.5 if rng.random() < 0.1 else 0)
        return repr(day), repr(day)
    if family in ("time", "text_time"):
        secs = rng.randint(0, 86399)
        us = rng.randint(1, 999999) if rng.random() < 0.2 else 0
        t = clock_text(secs, us)
        return t, t
    day = date_text(rng.randint(0, SPAN))
    if kind == "date" or family == "text_date":
        return day, day
    secs = rng.randint(0, 86399)
    us = rng.randint(1, 999999) if rng.random() < 0.2 else 0
    t = clock_text(secs, us)
    sep = rng.choice("T ") if family == "text_datetime" else " "
    sql = day + sep + t + ("+00" if kind == "timestamptz" else "")
    return sql, day + "T" + t


def generate(count, seed):
    """count requests (fn, family, interval, start, second, option, base),
    start as (SQL text, batch text), second as such a pair or n."""
    rng = random.Random(seed)
    families = [f for f, w in WEIGHTS.items() for _ in range(w)]
    out = []
    for _ in range(count):
        family = rng.choice(families)
        interval = rng.choice(FAMILIES[family][2])
        start = random_value(rng, family)
        if rng.random() < 0.5:
            out.append(("count", family, interval, start, random_value(rng, family), rng.choice(METHODS), None))
        else:
            n = rng.randint(-40, 40)
            alignment = rng.choice(ALIGNMENTS)
            base = (rng.choice(BASES.get(interval, ["DAY"])) if family == "date" and alignment
                    and rng.random() < 0.1 else None)
            out.append(("advance", family, interval, start, n, alignment, base))
    return out


def batch_line(request):
    fn, family, interval, start, second, option, base = request
    fields = [fn, '"%s"' % interval if " " in interval else interval, start[1],
              second[1] if fn == "count" else str(second)]
    if option is not None:
        fields.append(option)
    if base is not None:
        fields.append(base)
    return ",".join(fields) + "\n"


def fiscal_rows():
    """A 4-4-5 calendar of 28 and 35 day periods from 1987-12-27 past 2032."""
    rows = []
    day = datetime.date(1987, 12, 27)
    season = 0
    while day < datetime.date(2033, 1, 1):
        length = 35 if season % 3 == 2 else 28
        rows.append((day, day + datetime.timedelta(days=length - 1), season % 12 + 1))
        day += datetime.timedelta(days=length)
        season += 1
    return rows


def write_fiscal_csv(path, rows):
    with open(path, "w") as f:
        f.write("BEGIN,END,SEASON\n")
        for b, e, s in rows:
            f.write("%s,%s,%d\n" % (b.isoformat(), e.isoformat(), s))


def run_batch(lines, settings=()):
    r = subprocess.run([IVL, *settings, "batch", "--raw"], input="".join(lines), capture_output=True, text=True)
    answers = r.stdout.splitlines()
    if len(answers) != len(lines):
        raise AssertionError("batch answered %d of %d lines: %s" % (len(answers), len(lines), r.stderr[:500]))
    return answers


# ---- the server -------------------------------------------------------------

_databases = 0


def new_database(extension=True):
    """A fresh database (with the extension); its name."""
    global _databases
    _databases += 1
    name = "t%d" % _databases
    con = psycopg2.connect(SERVER.dsn)
    con.autocommit = True
    con.cursor().execute("CREATE DATABASE %s" % name)
    con.close()
    if extension:
        con = connect(name)
        con.cursor().execute("CREATE EXTENSION ivl")
        con.close()
    return name


def connect(database):
    con = psycopg2.connect(SERVER.dsn.replace("dbname=postgres", "dbname=" + database))
    con.autocommit = True
    return con


def fetch(con, sql, args=None):
    cur = con.cursor()
    cur.execute(sql, args)
    return cur.fetchall()


def one(con, sql, args=None):
    return fetch(con, sql, args)[0][0]


def make_fiscal_table(con, name="fiscal", rows=None):
    cur = con.cursor()
    cur.execute('CREATE TABLE %s(season integer, begin date, "end" date, note text)' % name)
    cur.executemany("INSERT INTO " + name + " VALUES (%s, %s, %s, 'x')",
                    [(s, b, e) for b, e, s in (rows or fiscal_rows())])


def use_fiscal(con, table="FISCAL"):
    cur = con.cursor()
    cur.execute("SET ivl.libraries = 'CAL=public'")
    cur.execute("SET ivl.intervalds = 'FISCAL=CAL.%s'" % table)


# The requests and their answers, made once for the tests that use them.
REQUESTS = None
ANSWERS = None


def requests_and_answers(tmp):
    global REQUESTS, ANSWERS
    if REQUESTS is None:
        REQUESTS = generate(110000, 20261225)
        write_fiscal_csv(os.path.join(tmp, "fiscal.csv"), fiscal_rows())
        ANSWERS = run_batch([batch_line(r) for r in REQUESTS],
                            ["--library", "CAL=" + tmp, "--intervalds", "FISCAL=CAL.FISCAL"])
    return REQUESTS, ANSWERS


def load_requests(con, requests, ids=None):
    cur = con.cursor()
    cur.execute("CREATE TABLE req(id integer, fn text, family text, interval text, a text, b text, "
                "n integer, opt text, base text)")
    rows = []
    for i in (ids if ids is not None else range(len(requests))):
        fn, family, interval, start, second, option, base = requests[i]
        rows.append("\t".join([str(i), fn, family, interval, start[0],
                               second[0] if fn == "count" else "\\N",
                               str(second) if fn == "advance" else "\\N",
                               option if option is not None else "\\N",
                               base if base is not None else "\\N"]) + "\n")
    import io
    cur.copy_from(io.StringIO("".join(rows)), "req")


def request_queries():
    """(SQL, families) pairs answering every request of req as text."""
    queries = []
    for family, (sqltype, suffix, _) in FAMILIES.items():
        a = "a::%s" % sqltype
        b = "b::%s" % sqltype
        where = "family = '%s'" % family
        count = "ivl_count%s(interval, %s, %s" % (suffix, a, b)
        advance = "ivl_advance%s(interval, %s, n" % (suffix, a)
        if family == "time":
            # An advance may leave the day: each row answers its SQLSTATE then.
            advance = "try_advance_time(interval, a::time, n"
        queries += [
            "SELECT id, (%s))::text FROM req WHERE fn = 'count' AND %s AND opt IS NULL" % (count, where),
            "SELECT id, (%s, opt))::text FROM req WHERE fn = 'count' AND %s AND opt IS NOT NULL" % (count, where),
            "SELECT id, (%s))::text FROM req WHERE fn = 'advance' AND %s AND opt IS NULL" % (advance, where),
            "SELECT id, (%s, opt))::text FROM req WHERE fn = 'advance' AND %s AND opt IS NOT NULL AND base IS NULL"
            % (advance, where),
        ]
        if family == "date":  # the only family given a base interval
            queries.append("SELECT id, (%s, opt, base))::text FROM req WHERE fn = 'advance' AND %s "
                           "AND base IS NOT NULL" % (advance, where))
    return queries


TRY_ADVANCE_TIME = """
CREATE FUNCTION try_advance_time(i text, s time, n integer, a text DEFAULT NULL) RETURNS text
LANGUAGE plpgsql AS $$
BEGIN
  IF a IS NULL THEN RETURN ivl_advance(i, s, n)::text; END IF;
  RETURN ivl_advance(i, s, n, a)::text;
EXCEPTION WHEN OTHERS THEN
  RETURN 'error ' || SQLSTATE;
END $$"""


def compare(request, answer, got):
    """None when the SQL answer got (text) is the batch answer; else why not."""
    fn, family = request[0], request[1]
    result, code, _ = answer.split(",")
    if result.startswith("."):
        return None if got is None else "SQL gave %r" % got
    if got is None:
        return "SQL gave NULL"
    if fn == "count":
        return None if int(got) == int(decimal.Decimal(result)) else "SQL gave %r" % got
    if family == "host":
        return None if float(got) == float(result) else "SQL gave %r" % got
    if family == "time":
        # A time runs from 00:00:00 to 24:00:00; beyond it the SQL answer is
        # an error of its own.
        expected = batch_value(result, "u")
        if not 0 <= expected[1] <= 86400 * 1000000:
            return None if got == "error 22008" else "SQL gave %r for a result outside the day" % got
    if family == "timestamptz":
        # computed in a session whose TimeZone is UTC
        if not got.endswith("+00"):
            return "SQL gave %r, not a UTC time" % got
        got = got[:-3]
    try:
        value = host_value(got)
    except ValueError:
        return "SQL gave %r" % got
    expected = batch_value(result, value[0])
    if value != expected:
        return "SQL gave %r (%r), batch %r" % (got, value, expected)
    if family == "text_datetime" and got[10] != request[3][0][10]:
        return "SQL text %r lost the start's separator" % got
    return None


class ServerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ivl_pg_test_")
        os.chmod(cls.tmp, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)


class AgreesWithBatch(ServerCase):
    """110,000 generated requests of every family through SQL and through `ivl batch`."""

    def test_requests(self):
        requests, answers = requests_and_answers(self.tmp)
        db = new_database()
        con = connect(db)
        make_fiscal_table(con)
        load_requests(con, requests)
        con.cursor().execute(TRY_ADVANCE_TIME)
        use_fiscal(con)
        con.cursor().execute("SET TimeZone = 'UTC'")
        seen = 0
        mismatches = []
        for sql in request_queries():
            for i, got in fetch(con, sql):
                seen += 1
                problem = compare(requests[i], answers[i], got)
                if problem:
                    mismatches.append("%s-> batch %s; %s (%s)" % (batch_line(requests[i]), answers[i], problem,
                                                                   requests[i][1]))
        self.assertEqual(seen, len(requests))
        self.assertEqual(mismatches[:10], [], "%d mismatches" % len(mismatches))
        # What the test means to cover answered: values, missing results
        # (past the calendar), and times past the day.
        answered = sum(1 for a in answers if not a.startswith("."))
        self.assertGreater(answered, len(requests) * 0.9)
        con.close()


class Calendars(ServerCase):
    """Calendars as tables: the CSV file and the table agree, a statement sees
    one state of them, and a committed change is seen by the next statement."""

    def setUp(self):
        self.db = new_database()
        self.con = connect(self.db)
        make_fiscal_table(self.con)
        use_fiscal(self.con)

    def tearDown(self):
        self.con.close()

    def test_csv_folder_and_table_agree(self):
        # A server folder with the CSV file, as a superuser may give it.
        folder = os.path.join(self.tmp, "csv")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        write_fiscal_csv(os.path.join(folder, "fiscal.csv"), fiscal_rows())
        rng = random.Random(11)
        cases = []
        for _ in range(3000):
            iv = rng.choice(CUSTOM_INTERVALS)
            a = date_text(rng.randint(0, SPAN))
            if rng.random() < 0.5:
                cases.append(("count", iv, a, date_text(rng.randint(0, SPAN)), rng.choice([None, "C"])))
            else:
                cases.append(("advance", iv, a, rng.randint(-30, 30), rng.choice([None, "B", "M", "E", "S"])))
        lines = ["%s,%s,%s,%s%s\n" % (fn, iv, a, b, "," + o if o else "") for fn, iv, a, b, o in cases]
        from_csv = run_batch(lines, ["--library", "CAL=" + folder, "--intervalds", "FISCAL=CAL.FISCAL"])

        def through_sql():
            out = []
            for fn, iv, a, b, o in cases:
                if fn == "count":
                    sql = "SELECT ivl_count_custom(%s, %s::date, %s::date" + (", %s)" if o else ")")
                    args = (iv, a, b, o) if o else (iv, a, b)
                else:
                    sql = "SELECT ivl_advance_custom(%s, %s::date, %s" + (", %s)" if o else ")") + "::text"
                    args = (iv, a, b, o) if o else (iv, a, b)
                out.append(one(self.con, sql, args))
            return out

        from_table = through_sql()
        self.con.cursor().execute("SELECT ivl_library('CAL', %s)", (folder,))
        from_folder = through_sql()
        self.assertEqual(from_table, from_folder)
        for case, answer, got in zip(cases, from_csv, from_table):
            result = answer.split(",")[0]
            if case[0] == "advance" and got is not None:
                got = str(host_value(got)[1])
            self.assertEqual(None if got is None else str(got), None if result == "." else result, case)
        self.assertGreater(sum(1 for g in from_table if g is not None), 2900)

    def test_edited_row_is_seen_by_the_next_statement(self):
        other = connect(self.db)
        count = "SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')"
        advance = "SELECT ivl_advance_custom('FISCAL', date '2015-02-10', 1, 'E')"
        self.assertEqual(one(self.con, count), 12)
        self.assertEqual(one(self.con, advance), datetime.date(2015, 3, 21))
        # Another connection splits a period in two and commits.
        cur = other.cursor()
        cur.execute("UPDATE fiscal SET \"end\" = date '2015-03-07' WHERE begin = date '2015-02-22'")
        cur.execute("INSERT INTO fiscal VALUES (0, date '2015-03-08', date '2015-03-21', 'split')")
        self.assertEqual(one(self.con, count), 13)
        self.assertEqual(one(self.con, advance), datetime.date(2015, 3, 7))
        # This connection's own change, inside a transaction and rolled back.
        self.con.autocommit = False
        c = self.con.cursor()
        c.execute("DELETE FROM fiscal WHERE note = 'split'")
        c.execute("UPDATE fiscal SET \"end\" = date '2015-03-21' WHERE begin = date '2015-02-22'")
        self.assertEqual(one(self.con, count), 12)
        c.execute("SAVEPOINT s")
        c.execute("DELETE FROM fiscal WHERE begin >= date '2015-06-01'")
        self.assertIsNone(one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-05-10', 2, 'E')"))
        c.execute("ROLLBACK TO SAVEPOINT s")
        self.assertEqual(one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-05-10', 2, 'E')"),
                         datetime.date(2015, 7, 18))
        self.con.rollback()
        self.con.autocommit = True
        self.assertEqual(one(self.con, count), 13)
        other.close()

    def test_a_statement_sees_one_state(self):
        other = connect(self.db)
        ready = threading.Event()

        def change():
            ready.wait(10)
            time.sleep(0.3)
            cur = other.cursor()
            cur.execute("UPDATE fiscal SET \"end\" = date '2015-03-07' WHERE begin = date '2015-02-22'")
            cur.execute("INSERT INTO fiscal VALUES (0, date '2015-03-08', date '2015-03-21', 'split')")

        t = threading.Thread(target=change)
        t.start()
        ready.set()
        answers = fetch(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-02-10' + 0 * g, 1, 'E'), "
                                  "pg_sleep(0.004) FROM generate_series(1, 200) g")
        t.join()
        self.assertEqual({a for a, _ in answers}, {datetime.date(2015, 3, 21)})
        self.assertEqual(one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-02-10', 1, 'E')"),
                         datetime.date(2015, 3, 7))
        # A repeatable-read transaction keeps its snapshot's calendar.
        self.con.autocommit = False
        self.con.set_session(isolation_level="REPEATABLE READ")
        before = one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-02-10', 1, 'E')")
        other.cursor().execute("DELETE FROM fiscal WHERE note = 'split'")
        other.cursor().execute("UPDATE fiscal SET \"end\" = date '2015-03-21' WHERE begin = date '2015-02-22'")
        self.assertEqual(one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-02-10', 1, 'E')"), before)
        self.con.commit()
        self.con.autocommit = True
        self.assertEqual(one(self.con, "SELECT ivl_advance_custom('FISCAL', date '2015-02-10', 1, 'E')"),
                         datetime.date(2015, 3, 21))
        other.close()

    def test_column_types_and_order(self):
        # Timestamps and numbers as calendar columns, rows out of order in
        # the table: they are read in the order of begin.
        cur = self.con.cursor()
        cur.execute("CREATE TABLE shifts(begin timestamp, season numeric)")
        cur.execute("INSERT INTO shifts VALUES ('2024-01-01 14:00', 2), ('2024-01-01 06:00', 1), "
                    "('2024-01-01 22:00', 3), ('2024-01-02 06:00', 1)")
        cur.execute("SET ivl.intervalds = 'FISCAL=CAL.FISCAL SHIFT=CAL.SHIFTS'")
        self.assertEqual(one(self.con, "SELECT ivl_count_custom('SHIFT', timestamp '2024-01-01 07:00', "
                                       "timestamp '2024-01-01 23:00')"), 2)
        self.assertEqual(one(self.con, "SELECT ivl_advance_custom('SHIFT', timestamp '2024-01-01 07:00', 1)"),
                         datetime.datetime(2024, 1, 1, 14, 0))
        # A table whose name or columns cannot be a data set is passed over.
        cur.execute('CREATE TABLE "Odd name"(begin date)')
        cur.execute("CREATE TABLE wrongtype(begin text)")
        self.assertEqual(one(self.con, "SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')"), 12)


class Names(ServerCase):
    """Schema, table and column names reach SQL only quoted or bound."""

    def test_hostile_schema_name(self):
        db = new_database()
        con = connect(db)
        cur = con.cursor()
        schema = 'cal"; DROP TABLE victim; --'
        cur.execute("CREATE TABLE victim(x integer)")
        cur.execute('CREATE SCHEMA "cal""; DROP TABLE victim; --"')
        cur.execute('CREATE TABLE "cal""; DROP TABLE victim; --".fiscal(begin date, "end" date)')
        cur.execute('INSERT INTO "cal""; DROP TABLE victim; --".fiscal VALUES (\'2015-01-01\', \'2015-06-30\'), '
                    '(\'2015-07-01\', \'2015-12-31\')')
        cur.execute("SELECT ivl_library('CAL', %s), ivl_option('INTERVALDS', 'HALF=CAL.FISCAL')", (schema,))
        self.assertEqual(one(con, "SELECT ivl_count_custom('HALF', date '2015-01-01', date '2015-12-31')"), 1)
        self.assertEqual(one(con, "SELECT count(*) FROM victim"), 0)
        con.close()


class TimeZones(ServerCase):
    """timestamptz on the wall clock of the session's TimeZone, across a
    daylight-saving change (Europe/Berlin: 2024-03-31 02:00 -> 03:00,
    2024-10-27 03:00 -> 02:00)."""

    def test_wall_clock(self):
        con = connect(new_database())
        con.cursor().execute("SET TimeZone = 'Europe/Berlin'")
        cases = [
            # a day later on the wall clock: 23 hours elapsed
            ("SELECT ivl_advance('DTDAY', timestamptz '2024-03-30 12:00+01', 1, 'S')::text",
             "2024-03-31 12:00:00+02"),
            ("SELECT ivl_advance('DTDAY', timestamptz '2024-10-26 12:00+02', 1, 'S')::text",
             "2024-10-27 12:00:00+01"),
            # wall-clock hours: 00:00 to 04:00 on the short day are 4 of them
            ("SELECT ivl_count('HOUR', timestamptz '2024-03-31 00:00+01', timestamptz '2024-03-31 04:00+02')", 4),
            ("SELECT ivl_count('DTDAY', timestamptz '2024-03-30 23:30+01', timestamptz '2024-03-31 00:30+01')", 1),
            # 01:30 and an hour: 02:30 does not exist that day; PostgreSQL reads
            # it as 03:30 summer time
            ("SELECT ivl_advance('HOUR', timestamptz '2024-03-31 01:30+01', 1, 'S')::text",
             "2024-03-31 03:30:00+02"),
            ("SELECT ivl_advance('DTMONTH', timestamptz '2024-03-15 10:00+01', 0, 'E')::text",
             "2024-03-31 23:59:59+02"),
        ]
        for sql, expected in cases:
            with self.subTest(sql=sql):
                self.assertEqual(one(con, sql), expected)
        # The same instant in another zone is another wall-clock time.
        con.cursor().execute("SET TimeZone = 'UTC'")
        self.assertEqual(one(con, "SELECT ivl_advance('DTDAY', timestamptz '2024-03-30 12:00+01', 1, 'S')::text"),
                         "2024-03-31 11:00:00+00")
        con.close()


class Parallel(ServerCase):
    """A parallel plan with 4 workers over 10^6 rows answers as the serial one."""

    def test_parallel_plans(self):
        con = connect(new_database())
        cur = con.cursor()
        cur.execute("CREATE TABLE big AS SELECT g, date '1990-01-01' + (g % 15000) AS a, "
                    "date '1990-01-01' + ((g::bigint * 7919) % 15000)::integer AS b FROM generate_series(1, 1000000) g")
        cur.execute("ANALYZE big")
        make_fiscal_table(con)
        use_fiscal(con)
        queries = [
            "SELECT sum(ivl_count('MONTH', a, b)) FROM big",
            "SELECT ivl_advance('R445MON', a, 0, 'E') AS m, count(*), sum(ivl_count('WEEKDAY', a, b)) "
            "FROM big GROUP BY m ORDER BY m",
            "SELECT sum(ivl_count_custom('FISCAL', a, b)), count(ivl_advance_custom('FISCAL', a, 1, 'E')) FROM big",
        ]
        cur.execute("SET max_parallel_workers_per_gather = 0")
        serial = [fetch(con, q) for q in queries]
        for s in ("max_parallel_workers_per_gather = 4", "parallel_setup_cost = 0", "parallel_tuple_cost = 0",
                  "min_parallel_table_scan_size = 0", "parallel_leader_participation = off"):
            cur.execute("SET " + s)
        for q, expected in zip(queries, serial):
            with self.subTest(sql=q):
                plan = "\n".join(r[0] for r in fetch(con, "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) " + q))
                self.assertIn("Gather", plan)
                self.assertIn("Workers Planned: 4", plan)
                launched = re.search(r"Workers Launched: (\d+)", plan)
                self.assertTrue(launched and int(launched[1]) > 0, plan)
                self.assertEqual(fetch(con, q), expected)
        con.close()


class Connections(ServerCase):
    """Eight connections at once, each with its own settings, answer as one."""

    def test_eight_connections(self):
        requests, answers = requests_and_answers(self.tmp)
        db = new_database()
        con = connect(db)
        make_fiscal_table(con)
        # A second calendar: the same periods a year later.
        make_fiscal_table(con, "fiscal_next", [(b.replace(year=b.year + 1), e.replace(year=e.year + 1), s)
                                               for b, e, s in fiscal_rows() if not (b.month == 2 and b.day == 29)
                                               and not (e.month == 2 and e.day == 29)])
        ids = list(range(0, len(requests), 7))[:8 * 1500]
        load_requests(con, requests, ids)
        con.cursor().execute(TRY_ADVANCE_TIME)
        queries = request_queries()
        results = {}
        errors = []

        def work(k):
            try:
                c = connect(db)
                use_fiscal(c, "FISCAL" if k % 2 == 0 else "FISCAL_NEXT")
                c.cursor().execute("SET TimeZone = 'UTC'")
                got = {}
                for _ in range(2):
                    for sql in queries:
                        for i, v in fetch(c, sql):
                            if got.setdefault(i, v) != v:
                                errors.append("connection %d changed its answer to %d" % (k, i))
                results[k] = got
                c.close()
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append("connection %d: %r" % (k, e))

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        for k in range(8):
            self.assertEqual(len(results[k]), len(ids))
            for i, got in results[k].items():
                if requests[i][1] == "custom":
                    continue
                self.assertIsNone(compare(requests[i], answers[i], got), batch_line(requests[i]))
        # The calendar each connection named: equal by pairs, different between.
        custom = [i for i in ids if requests[i][1] == "custom"]
        for k in range(8):
            self.assertEqual([results[k][i] for i in custom], [results[k % 2][i] for i in custom])
        self.assertNotEqual([results[0][i] for i in custom], [results[1][i] for i in custom])
        for i in custom:
            self.assertIsNone(compare(requests[i], answers[i], results[0][i]), batch_line(requests[i]))
        con.close()


def database_state(con):
    """Every object of the database outside the system schemas, and every
    user table's rows."""
    objects = fetch(con, """
        SELECT 'class', n.nspname, c.relname, c.relkind::text FROM pg_class c
          JOIN pg_namespace n ON n.oid = c.relnamespace
         WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg_toast%'
        UNION ALL
        SELECT 'proc', n.nspname, p.proname, pg_get_function_identity_arguments(p.oid) FROM pg_proc p
          JOIN pg_namespace n ON n.oid = p.pronamespace
         WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
        UNION ALL
        SELECT 'schema', nspname, '', '' FROM pg_namespace
        ORDER BY 1, 2, 3, 4""")
    rows = [fetch(con, "SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM %s t" % name)
            for name in ("fiscal", "victim")]
    settings = fetch(con, "SELECT name, setting FROM pg_settings WHERE name NOT LIKE 'ivl.%' ORDER BY 1")
    return objects, rows, settings


class BadInput(ServerCase):
    """Each bad request raises an error with its SQLSTATE whose message names
    the argument at fault; a missing result is NULL; the database is unchanged
    apart from what the user wrote."""

    def setUp(self):
        self.db = new_database()
        self.con = connect(self.db)
        make_fiscal_table(self.con)
        self.con.cursor().execute("CREATE TABLE victim(x integer)")
        self.con.cursor().execute("INSERT INTO victim VALUES (1), (2)")

    def tearDown(self):
        self.con.close()

    def check(self, con, cases):
        for sql, state, words in cases:
            with self.subTest(sql=sql):
                try:
                    value = one(con, sql)
                except psycopg2.Error as e:
                    message = (e.pgerror or "") + (e.diag.message_hint or "")
                    self.assertEqual((e.pgcode, state), (state, state), message)
                    for word in words:
                        self.assertIn(word, message)
                    continue
                self.assertIsNone(state, "answered %r" % (value,))
                self.assertEqual(value, words)

    def test_requests(self):
        before = database_state(self.con)
        d = "date '2015-01-31'"
        self.check(self.con, [
            # texts that are not values
            ("SELECT ivl_advance('MONTH', '2015-13-01', 1)", "22007", ["argument 2 (start)", "'2015-13-01'"]),
            ("SELECT ivl_count('MONTH', '2015-01-01', 'yesterday')", "22007", ["argument 3 (end)", "'yesterday'"]),
            ("SELECT ivl_advance('MONTH', '20089', 1)", "22007", ["argument 2 (start)", "'20089'"]),
            ("SELECT ivl_advance('MONTH', '2015-01-01 10:00+02', 1)", "22007", ["argument 2 (start)"]),
            ("SELECT ivl_count('MONTH', '2015-01-01T10:00:00', '2015-02-01')", "22023",
             ["argument 2 (start)", "DTMONTH"]),
            # intervals, methods, alignments and bases the module refuses
            ("SELECT ivl_count('MNTH', %s, %s)" % (d, d), "22023", ["argument 1 (interval)", "MNTH", "MONTH"]),
            ("SELECT ivl_count('MONTH', %s, %s, 'CONTINOUS')" % (d, d), "22023", ["argument 4 (method)", "CONTINOUS"]),
            ("SELECT ivl_advance('MONTH', %s, 1, 'BEGINS')" % d, "22023", ["argument 4 (alignment)", "BEGINS"]),
            ("SELECT ivl_advance('MONTH', %s, 1, 'S', 'WEKS')" % d, "22023", ["argument 5", "WEKS"]),
            ("SELECT ivl_advance('TENDAY.2', %s, 1)" % d, "22023", ["argument 1 (interval)", "TENDAY.2"]),
            ("SELECT ivl_advance('HOUR', %s, 1)" % d, "22023", ["argument 1 (interval)", "HOUR", "timestamp"]),
            ("SELECT ivl_advance('MONTH', timestamp '2015-01-31 10:00', 1)", "22023", ["argument 2 (start)", "datetime"]),
            ("SELECT ivl_count('DTDAY', time '10:00', time '11:00')", "22023", ["argument 2 (start)"]),
            # a custom interval in the IMMUTABLE functions, and without its settings
            ("SELECT ivl_count('FISCAL', %s, %s)" % (d, d), "22023", ["argument 1 (interval)", "ivl_count_custom"]),
            ("SELECT ivl_count_custom('FISCAL', %s, %s)" % (d, d), "22023", ["argument 1 (interval)", "FISCAL"]),
            # values and results outside the years 1582 to 20000, or the day
            ("SELECT ivl_advance('MONTH', date '20000-12-20', 1, 'E')", "22008", ["1582", "20000"]),
            ("SELECT ivl_advance('YEAR', date '1582-06-01', -1)", "22008", ["1582", "20000"]),
            ("SELECT ivl_count('DAY', date '1500-01-01', %s)" % d, "22008",
             ["argument 2 (start) '1500-01-01' lies outside 1582-01-01 to 20000-12-26"]),
            ("SELECT ivl_count('DAY', %s, date '25000-01-01')" % d, "22008", ["argument 3 (end) '25000-01-01' lies outside"]),
            ("SELECT ivl_count('DAY', %s, date '20000-12-27')" % d, "22008", ["argument 3 (end) '20000-12-27' lies outside"]),
            ("SELECT ivl_count('DAY', %s, date '20000-12-26')" % d, None, 6569216),
            ("SELECT ivl_count('DAY', date 'infinity', %s)" % d, "22008", ["argument 2 (start) 'infinity' lies"]),
            ("SELECT ivl_advance('DAY', date '-infinity', 1)", "22008", ["argument 2 (start) '-infinity' lies"]),
            ("SELECT ivl_advance('DTDAY', timestamp '4000-01-01 BC', 1)", "22008", ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_advance('DTDAY', timestamp 'infinity', 1)", "22008", ["argument 2 (start) 'infinity'"]),
            # the ends of what PostgreSQL holds
            ("SELECT ivl_advance('DAY', date '5874897-12-31', 1)", "22008", ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_count('DAY', date '4714-11-24 BC', %s)" % d, "22008", ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_advance('HOUR', timestamp '294276-12-31 23:59:59.999999', 1)", "22008",
             ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_count('HOUR', timestamp '4714-11-24 00:00:00 BC', timestamp '2015-01-01')", "22008",
             ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_advance('DTDAY', timestamptz '294276-12-30 23:59:59.999999+00', 1)", "22008",
             ["argument 2 (start)", "lies outside"]),
            ("SELECT ivl_advance('DTDAY', timestamptz '-infinity', 1)", "22008", ["argument 2 (start) '-infinity'"]),
            ("SELECT ivl_advance('MONTH', '1582-02-27', -2, 'E')", "22008", ["the result lies outside", "1582"]),
            ("SELECT ivl_advance('MONTH', date '1582-02-27', -2, 'E')", "22008", ["the result lies outside"]),
            ("SELECT ivl_count('MONTH', '2020-06-01', '20000-12-31')", "22008", ["the end lies outside"]),
            ("SELECT ivl_advance('HOUR', time '23:00', 2)", "22008", ["ivl_advance", "24:00:00"]),
            ("SELECT ivl_advance('HOUR', time '01:00', -2)", "22008", ["ivl_advance", "00:00:00"]),
            # settings
            ("SELECT ivl_option('NOPE', 'x')", "22023", ["argument 1 (name)", "INTERVALDS"]),
            ("SELECT ivl_library('CAL', 'no_such_schema')", "3F000", ["argument 2 (source)", "no_such_schema"]),
            ("SELECT ivl_library('MUCHTOOLONG', 'public')", "22023", ["MUCHTOOLONG"]),
            ("SET ivl.libraries = 'CAL'", "22023", ["ivl.libraries", "NAME=SOURCE"]),
            ("SET ivl.nothing = 'x'", "42602", ["ivl.nothing"]),
            # host numbers: days from 1960-01-01, seconds, plain numbers
            ("SELECT ivl_advance_host('MONTH', 20089, 1)", None, 20120.0),
            ("SELECT ivl_count_host('MONTH', 20089, 20120)", None, 1),
            ("SELECT ivl_advance_host('DTHOUR', 1735000000.5, 1, 'S')", None, 1735003600.5),
            ("SELECT ivl_advance_host('OBS', 5, 2)", None, 7.0),
            ("SELECT ivl_advance_host('MONTH', 'NaN', 1)", None, None),
            ("SELECT ivl_count_host('MONTH', 1e9, 1)", "22008", ["ivl_count_host", "the start lies outside"]),
            ("SELECT ivl_advance_host('MONTH', 'Infinity', 1)", "22008", ["'Infinity' is infinite"]),
            ("SELECT ivl_advance_host('OBS', 'Infinity', 1)", "22008", ["'Infinity' is infinite"]),
            ("SELECT ivl_count_host('OBS', 0, '-Infinity')", "22008", ["argument 3 (end) '-Infinity' is infinite"]),
            ("SELECT ivl_advance_host('MONTH', 20089, 1, 'X')", "22023", ["argument 4 (alignment) 'X'"]),
            # NULL in, NULL out; answers; a result the module does not have
            ("SELECT ivl_count('MONTH', NULL::date, %s)" % d, None, None),
            ("SELECT ivl_advance('MONTH', %s, NULL)" % d, None, None),
            ("SELECT ivl_advance(NULL, %s, 1)" % d, None, None),
            ("SELECT ivl_advance('MONTH', '.', 1)", None, None),
            ("SELECT ivl_advance('MONTH', %s, 1, 'E')::text" % d, None, "2015-02-28"),
            ("SELECT ivl_advance('HOUR', time '23:10', 1)::text", None, "24:00:00"),
            # a datetime at midnight given to a date interval is its date
            ("SELECT ivl_advance('MONTH', '2015-01-31T00:00', 1)", None, "2015-02-01T00:00:00"),
            ("SELECT ivl_advance('MONTH', timestamp '2015-01-31 00:00', 1, 'E')::text", None,
             "2015-02-28 00:00:00"),
            ("SELECT ivl_count('MONTH', timestamp '2015-01-31 00:00', timestamp '2015-03-01 00:00')", None, 2),
            ("SELECT ivl_advance('DTDAY', '2024-05-03T23:59:59.9999999', 0)", None, "2024-05-03T00:00:00.0000000"),
            ("SELECT ivl_count('HOUR', time '00:00', time '24:00')", None, 24),
            ("SELECT ivl_advance('SECOND', timestamp '2015-01-31 10:00:00.123456', 3, 'S')::text", None,
             "2015-01-31 10:00:03.123456"),
            ("SELECT ivl_advance('SECOND', timestamp '1600-01-31 10:00:00.000001', 3, 'S')::text", None,
             "1600-01-31 10:00:03.000001"),
            ("SELECT ivl_advance('DTDAY', timestamp '19990-01-31 10:00:00.999999', 1, 'S')::text", None,
             "19990-02-01 10:00:00.999999"),
        ])
        # The calendar's last period has no next one: NULL, not an error.
        use_fiscal(self.con)
        self.check(self.con, [
            ("SELECT ivl_advance_custom('FISCAL', date '2032-12-01', 5)", None, None),
            ("SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')", None, 12),
            ("SELECT ivl_count_host('FISCAL', 20089, 20453)", None, 12),
            # the IMMUTABLE functions read no setting: a custom name stays refused
            ("SELECT ivl_count('FISCAL', date '2015-01-01', date '2015-12-31')", "22023",
             ["argument 1 (interval) 'FISCAL'", "ivl_count_custom"]),
            ("SELECT ivl_advance('FISCAL', '2015-02-10', 1)", "22023", ["ivl_advance_custom"]),
        ])
        self.con.cursor().execute("RESET ivl.libraries")
        self.con.cursor().execute("RESET ivl.intervalds")
        self.assertEqual(database_state(self.con), before)

    def test_intervalds_warnings(self):
        # An INTERVALDS text with problems the module would pass over in
        # silence is set, with a warning per problem in the host's words.
        del self.con.notices[:]
        self.assertEqual(one(self.con, "SELECT ivl_option('INTERVALDS', 'MONTH=WORK.CAL FISCAL')"),
                         "MONTH=WORK.CAL FISCAL")
        warnings = [n for n in self.con.notices if n.startswith("WARNING:  ivl_option: ")]
        self.assertEqual(len(warnings), 2, self.con.notices)
        self.assertTrue(any("'MONTH' is a catalogue interval" in w for w in warnings), warnings)
        del self.con.notices[:]
        one(self.con, "SELECT ivl_option('INTERVALDS', 'FISCAL=CAL.FISCAL')")
        self.assertEqual(self.con.notices, [])

    def test_server_folders_take_a_role(self):
        cur = self.con.cursor()
        cur.execute("CREATE ROLE analyst LOGIN")
        cur.execute("GRANT SELECT ON fiscal TO analyst")
        analyst = psycopg2.connect(SERVER.dsn.replace("user=postgres", "user=analyst")
                                   .replace("dbname=postgres", "dbname=" + self.db))
        analyst.autocommit = True
        self.check(analyst, [
            ("SELECT ivl_library('CAL', '/etc')", "42501", ["pg_read_server_files"]),
            ("SELECT ivl_library('CAL', 'public')", None, "public"),
            ("SELECT ivl_option('INTERVALDS', 'FISCAL=CAL.FISCAL')", None, "FISCAL=CAL.FISCAL"),
            ("SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')", None, 12),
            ("SELECT ivl_count_host('FISCAL', 20089, 20453)", None, 12),
            # the IMMUTABLE functions read no setting: a custom name stays refused
            ("SELECT ivl_count('FISCAL', date '2015-01-01', date '2015-12-31')", "22023",
             ["argument 1 (interval) 'FISCAL'", "ivl_count_custom"]),
            ("SELECT ivl_advance('FISCAL', '2015-02-10', 1)", "22023", ["ivl_advance_custom"]),
        ])
        # Set directly, the folder is refused where it would be read.
        analyst.cursor().execute("SET ivl.libraries = 'CAL=/etc'")
        self.check(analyst, [
            ("SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')", "42501",
             ["pg_read_server_files"]),
        ])
        # A role that may not read the calendar does not see it through a
        # session another role's statements filled, in the same transaction.
        cur.execute("REVOKE SELECT ON fiscal FROM analyst")
        self.con.autocommit = False
        use_fiscal(self.con)
        self.assertEqual(one(self.con, "SELECT ivl_count_custom('FISCAL', date '2015-01-01', "
                                       "date '2015-12-31')"), 12)
        cur.execute("SET ROLE analyst")
        self.check(self.con, [
            ("SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')", "22023", ["FISCAL"]),
        ])
        self.con.rollback()
        self.con.autocommit = True
        cur = self.con.cursor()
        analyst.cursor().execute("SET ivl.libraries = 'CAL=public'")
        # A table the role may not read is not one of its calendars.
        self.check(analyst, [
            ("SELECT ivl_count_custom('FISCAL', date '2015-01-01', date '2015-12-31')", "22023", ["FISCAL"]),
        ])
        analyst.close()


class Declarations(ServerCase):
    """Volatility, parallel safety and strictness as declared, and what they allow."""

    def test_declared(self):
        con = connect(new_database())
        rows = fetch(con, """
            SELECT p.proname, pg_get_function_identity_arguments(p.oid), p.provolatile::text,
                   p.proparallel::text, p.proisstrict
              FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid AND d.deptype = 'e'
              JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'ivl'""")
        self.assertEqual(len(rows), 58)
        for name, arguments, volatility, parallel, strict in rows:
            with self.subTest(function=name, arguments=arguments):
                if name in ("ivl_option", "ivl_library"):
                    self.assertEqual((volatility, parallel, strict), ("v", "u", False))
                elif name == "ivl_version":
                    self.assertEqual((volatility, parallel), ("s", "s"))
                else:
                    standard = (not name.endswith(("_custom", "_host"))
                                and "with time zone" not in arguments)
                    self.assertEqual((volatility, parallel, strict), ("i" if standard else "s", "s", True))
        cur = con.cursor()
        cur.execute("CREATE TABLE orders(id integer, placed date, shipped date, "
                    "months bigint GENERATED ALWAYS AS (ivl_count('MONTH', placed, shipped)) STORED)")
        cur.execute("CREATE INDEX ON orders (ivl_advance('R445MON', placed, 0, 'E'))")
        cur.execute("INSERT INTO orders VALUES (1, '2015-01-31', '2015-03-01')")
        self.assertEqual(one(con, "SELECT months FROM orders"), 2)
        with self.assertRaises(psycopg2.Error) as refused:
            cur.execute("CREATE INDEX ON orders (ivl_advance_custom('MONTH', placed, 0, 'E'))")
        self.assertEqual(refused.exception.pgcode, "42P17")  # not IMMUTABLE
        con.close()


sys.path.insert(0, os.path.join(ROOT, "tests", "cases"))
from front_end_cases import front_end_cases  # noqa: E402


class FrontEndCases(ServerCase):
    """The cases every front end answers alike, as SQL: values written as text
    take the text forms, "sql:" values are SQL expressions (a date, a
    timestamp). An advance's n is an integer here: a row whose n is not one
    is refused by PostgreSQL's own types before any call, so it is not one
    of this front end's cases."""

    def test_cases(self):
        con = connect(new_database())
        cases = front_end_cases("pg")
        self.assertGreater(len(cases), 20)
        for n, row in cases:
            with self.subTest(line=n):
                if row["function"] == "advance" and not re.match(r"^-?\d+$", row["third"]):
                    continue
                args, params = [], []
                for name in ("interval", "start", "third", "word", "base"):
                    value = row[name]
                    if name in ("word", "base") and value == "":
                        continue
                    if value.startswith("sql:"):
                        args.append(value[4:])
                    elif name == "third" and row["function"] == "advance":
                        args.append(value)
                    else:
                        args.append("%s")
                        params.append(value)
                sql = "SELECT ivl_%s(%s)::text" % (row["function"], ", ".join(args))
                try:
                    got = ("value", one(con, sql, params))
                except psycopg2.Error as e:
                    got = ("error", e.pgerror or "")
                if row["expect"] == "refused":
                    self.assertEqual(got[0], "error", "%s gave %r" % (sql, got))
                    self.assertIn(row["words"], got[1])
                elif row["expect"] == "null":
                    self.assertEqual(got, ("value", None), sql)
                else:
                    self.assertEqual(got, ("value", row["expect"]), sql)
        con.close()


class Install(ServerCase):
    """cmake --install puts the extension where pg_config says, with the
    installed library folder as the module's RPATH unless the loader
    searches it anyway."""

    def test_install_layout(self):
        dest = os.path.join(self.tmp, "dest")
        r = subprocess.run(["cmake", "--install", BUILD, "--component", "pg"], capture_output=True, text=True,
                           env=dict(os.environ, DESTDIR=dest))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        def pg_config(what):
            return subprocess.run(["pg_config", what], capture_output=True, text=True).stdout.strip()

        share = dest + pg_config("--sharedir") + "/extension"
        module = dest + pg_config("--pkglibdir") + "/ivl_pg.so"
        for path in (share + "/ivl.control", share + "/ivl--1.0.sql", module):
            self.assertTrue(os.path.isfile(path), path)
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            cache = f.read()
        prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", cache, re.M)[1]
        libdir = re.search(r"^CMAKE_INSTALL_LIBDIR:PATH=(.*)$", cache, re.M)[1]
        dynamic = subprocess.run(["readelf", "-d", module], capture_output=True, text=True).stdout
        runpath = re.search(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", dynamic)
        full_libdir = libdir if libdir.startswith("/") else prefix + "/" + libdir
        if full_libdir in ("/usr/lib", "/usr/lib/x86_64-linux-gnu", "/lib", "/lib/x86_64-linux-gnu"):
            # The loader's own folder: no run path (as Debian's packages want).
            self.assertIsNone(runpath, dynamic)
        else:
            self.assertIsNotNone(runpath, dynamic)
            self.assertEqual(runpath[1], full_libdir)
            self.assertNotIn(BUILD, runpath[1])


class DocsSession(ServerCase):
    """The psql sessions of docs/postgresql.md and README.md print what the
    page shows."""

    def test_sessions(self):
        for name in ("docs/postgresql.md", "README.md"):
            with self.subTest(page=name):
                self.check_page(name)

    def check_page(self, name):
        with open(os.path.join(ROOT, name)) as f:
            page = f.read()
        blocks = re.findall(r"^    \$ psql[^\n]*<<'EOF'\n(.*?)^    EOF\n(.*?)(?=^\S|^    \$|\Z)", page, re.M | re.S)
        self.assertGreater(len(blocks), 0)
        for sql, shown in blocks:
            db = new_database(extension=False)
            sql = "\n".join(line[4:] for line in sql.splitlines()) + "\n"
            expected = "\n".join(line[4:] for line in shown.rstrip("\n").splitlines())
            r = subprocess.run(SERVER.psql_args(db) + ["-q"], input=sql, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, cwd=ROOT,
                               env=dict(os.environ, PGTZ="UTC", PAGER=""))
            got = r.stdout.rstrip("\n")
            self.assertEqual(got, expected)


def main():
    global BUILD, IVL, SERVER
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--ivl", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    IVL = os.path.abspath(args.ivl)
    with pg_server.Server(BUILD, ROOT) as server:
        SERVER = server
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
        if not ok:
            print(server.server_log()[-3000:], file=sys.stderr)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
