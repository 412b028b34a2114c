"""Sessions: options and libraries (CSV folders and calendars held in
memory), closing, pickling, and several threads at once."""

import pickle
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import ivl
from conftest import DAY0, fiscal_calendar, write_calendars

OPTIONS = {"INTERVALDS": "FISCAL=CAL.FISCAL"}


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    path = tmp_path_factory.mktemp("calendars")
    write_calendars(path)
    return path


def fiscal_frame():
    begin, end, season = fiscal_calendar()
    return pd.DataFrame({"BEGIN": DAY0 + begin.astype("m8[D]"), "END": DAY0 + end.astype("m8[D]"),
                         "SEASON": season})


STARTS = np.array(["1995-03-04", "2015-01-01", "2015-02-10", "2029-12-30", "NaT"], dtype="M8[D]")


def fiscal_answers(session):
    return (session.count("FISCAL", STARTS, np.datetime64("2016-01-01")),
            session.advance("FISCAL", STARTS, 1, "E"),
            session.advance("FISCAL2", STARTS, -3, "S"))


def same(a, b):
    for x, y in zip(a, b):
        np.testing.assert_array_equal(x, y)


def test_calendars_in_memory_answer_as_the_csv_file(folder):
    with ivl.Session(OPTIONS, {"CAL": str(folder)}) as from_file:
        want = fiscal_answers(from_file)
        assert want[1][2] == np.datetime64("2015-03-28")
    frame = fiscal_frame()
    columns = {name: frame[name].to_numpy() for name in frame.columns}
    columns["BEGIN"] = columns["BEGIN"].astype("M8[D]")
    for table in (frame, columns):
        with ivl.Session(OPTIONS, {"CAL": {"FISCAL": table}}) as in_memory:
            same(fiscal_answers(in_memory), want)
            assert in_memory.interval_kind("FISCAL") == "date"


def test_custom_special_missing_values_pass_bit_for_bit(folder):
    with ivl.Session(OPTIONS, {"CAL": str(folder)}) as s:
        # .I (the open upper end) and .M (the open lower end) pass as results;
        # other letters are missing.
        start = np.array([ivl.missing("I"), ivl.missing("M"), ivl.missing("A")])
        alignment = np.array(["E", "B", "E"])
        got, codes = s.advance("FISCAL", start, 0, alignment, raw=True, return_codes=True)
        assert [ivl.missing_letter(v) for v in got] == ["I", "M", "."]
        assert codes.tolist() == [0, 0, ivl.STATUS_MISSING_ARGUMENT]
        assert got[:2].view(np.uint64).tolist() == start[:2].view(np.uint64).tolist()
        plain = s.advance("FISCAL", start[1], 0, raw=True)
        assert np.array(plain).view(np.uint64) == start[1].view(np.uint64)


def test_a_session_pickles_as_its_settings(folder):
    with ivl.Session(OPTIONS, {"CAL": {"FISCAL": fiscal_frame()}}) as s:
        want = fiscal_answers(s)
        copy = pickle.loads(pickle.dumps(s))
        assert copy is not s and copy.options == s.options
        same(fiscal_answers(copy), want)
    # The copy is a session of its own: closing the original leaves it open.
    assert s.closed and not copy.closed
    same(fiscal_answers(copy), want)


def test_a_closed_session_refuses_calls():
    s = ivl.Session()
    with s:
        assert s.count("MONTH", 20119.0, 20120.0) == 1
    assert s.closed
    with pytest.raises(ValueError, match="closed"):
        s.count("MONTH", 20119.0, 20120.0)
    s.close()  # closing twice is harmless


@pytest.mark.parametrize("options, libraries, error, words", [
    ("INTERVALDS=X", None, TypeError, "options must be a dict"),
    ({"INTERVALDS": 3}, None, TypeError, "must be text"),
    (None, ["CAL"], TypeError, "libraries must be a dict"),
    (None, {"CAL": 5}, TypeError, "give a folder"),
    (None, {"CAL": {"FISCAL": pd.DataFrame({"START": [1.0]})}}, ValueError, "no BEGIN column"),
    (None, {"CAL": {"FISCAL": {"BEGIN": ["2015-01-01"]}}}, TypeError, "dates, datetimes or numbers"),
    (None, {"CAL": {"FISCAL": {"BEGIN": [1.0, 2.0], "END": [1.0]}}}, ValueError, "differ in length"),
    (None, {"NOT A NAME": "."}, ValueError, "NOT A NAME"),
])
def test_bad_settings_are_refused(options, libraries, error, words):
    with pytest.raises(error, match=words):
        ivl.Session(options, libraries)


def test_the_version_record_reads_as_texts():
    with ivl.Session() as s:
        v = s.version()
    assert v["release"] and v["platform"] and isinstance(v["release"], str)
    assert v["build_time"] is None or v["build_time"].tzinfo is not None
    assert all(isinstance(v[k], str) for k in v if k != "build_time")


def test_interval_kinds():
    with ivl.Session() as s:
        assert [s.interval_kind(t) for t in ("MONTH", "DTMONTH", "HOUR", "OBS")] == [
            "date", "datetime", "time", "number"]
        with pytest.raises(ivl.IntervalError, match="MONTHX"):
            s.interval_kind("MONTHX")


# ---- Threads -----------------------------------------------------------------------

ROWS = 1_000_000
INTERVALS = np.array(["MONTH", "WEEKDAY17W", "QTR", "YEARV", "R445MON", "TENDAY"])


def thread_inputs(seed):
    rng = np.random.default_rng(seed)
    start = DAY0 + rng.integers(10957, 25568, ROWS).astype("m8[D]")
    end = DAY0 + rng.integers(10957, 25568, ROWS).astype("m8[D]")
    intervals = INTERVALS[rng.integers(0, len(INTERVALS), ROWS)]
    return intervals, start, end


def test_threads_give_the_results_of_one_thread():
    inputs = [thread_inputs(seed) for seed in range(8)]
    want = [ivl.count(*args) for args in inputs]
    got = [None] * 8
    failures = []

    def work(i, session):
        try:
            got[i] = (session or ivl).count(*inputs[i])
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(e)

    # Each thread with its own default session, then all on one shared session.
    for shared in (None, ivl.Session()):
        threads = [threading.Thread(target=work, args=(i, shared)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not failures, failures
        for i in range(8):
            np.testing.assert_array_equal(got[i], want[i])
    # One call split over 8 sessions.
    np.testing.assert_array_equal(ivl.count(*inputs[0], threads=8), want[0])
    moved = ivl.advance(inputs[1][0], inputs[1][1], 3, "S", threads=8)
    np.testing.assert_array_equal(moved, ivl.advance(inputs[1][0], inputs[1][1], 3, "S"))


def test_the_package_folder_works_wherever_it_is_copied(tmp_path):
    import ast
    import shutil
    import subprocess
    import sys
    from conftest import BUILD

    shutil.copytree(BUILD / "python" / "ivl", tmp_path / "ivl")
    # Prints where the package and every library it mapped came from.
    code = ("import ivl, numpy as np; print(ivl.__file__); "
            "print(ivl.count('MONTH', np.datetime64('2015-01-31'), np.datetime64('2015-02-01'))); "
            "print(sorted({l.split()[-1] for l in open('/proc/self/maps') "
            "if 'libdorvalme' in l or 'libivl' in l}))")
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                          env={"PATH": "/usr/bin:/bin", "PYTHONPATH": str(tmp_path)})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[:2] == [str(tmp_path / "ivl" / "__init__.py"), "1.0"]
    mapped = ast.literal_eval(lines[2])
    folder = str(tmp_path / "ivl")
    assert f"{folder}/libdorvalme.so" in mapped and f"{folder}/libivlhost.so" in mapped
    assert all(path.startswith(folder + "/") for path in mapped), mapped


def test_a_long_call_lets_other_threads_run():
    rows = np.full(3_000_000, 20119.0)
    started, done = threading.Event(), threading.Event()

    def work():
        started.set()
        ivl.advance("MONTH", rows, 1, "S")
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    # Waking from the sleep needs the GIL: held by the call, it would come
    # back only after the call.
    time.sleep(0.02)
    running = not done.is_set()
    worker.join()
    assert running


def test_a_pickled_session_reads_the_folder_it_was_made_with(folder, tmp_path, monkeypatch):
    monkeypatch.chdir(folder.parent)
    with ivl.Session(OPTIONS, {"CAL": folder.name}) as s:
        want = fiscal_answers(s)
        data = pickle.dumps(s)
    monkeypatch.chdir(tmp_path)  # a worker started elsewhere
    same(fiscal_answers(pickle.loads(data)), want)


def test_threads_beyond_the_cores_open_one_session_per_core():
    import os
    with ivl.Session() as s:
        days = np.arange(20000, 20000 + 10000, dtype=np.float64)
        got = s.count("MONTH", days, 25000.0, threads=10**6)
        np.testing.assert_array_equal(got, s.count("MONTH", days, 25000.0))
        assert len(s._pool) + 1 <= (os.cpu_count() or 1)


@pytest.mark.parametrize("text", ["MÖNTH", "MONTH\u00a0", "\u00e9"])
def test_an_interval_of_other_letters_is_named_in_the_message(text):
    with pytest.raises(ivl.IntervalError, match="not an interval") as e:
        ivl.interval_kind(text)
    assert f"'{text}'" in str(e.value)
    with pytest.raises(ivl.IntervalError, match="not an interval"):
        ivl.count(text, 0.0, 1.0)


def test_an_intervalds_option_with_problems_is_warned_of():
    with pytest.warns(UserWarning, match="'MONTH' is a catalogue interval") as record:
        ivl.Session({"INTERVALDS": "FISCAL=CAL.FISCAL MONTH=CAL.X"}).close()
    assert record[0].filename == __file__
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ivl.Session(OPTIONS).close()


def test_a_threaded_call_answers_from_one_version_while_the_calendar_is_replaced(tmp_path):
    # Two calendars of one size: periods of 28 days and of 21 days.
    def calendar(days):
        first = np.datetime64("2010-01-03")
        begins = first + np.arange(0, 300 * days, days).astype("m8[D]")
        return "BEGIN:DATE9.,END:DATE9.\n" + "".join(
            f"{b},{b + np.timedelta64(days - 1, 'D')}\n" for b in begins)
    texts = {"A": calendar(28), "B": calendar(21)}
    live = tmp_path / "live"
    live.mkdir()
    for name, text in texts.items():
        (tmp_path / name).mkdir()
        (tmp_path / name / "cal.csv").write_text(text)
    (live / "cal.csv").write_text(texts["A"])
    rng = np.random.default_rng(7)
    a = (np.datetime64("2011-01-01") + rng.integers(0, 6000, 400_000)).astype("M8[D]")
    b = a + rng.integers(0, 3000, a.size)
    quiet = {}
    for name in texts:
        with ivl.Session({"INTERVALDS": "F=L.CAL"}, {"L": str(tmp_path / name)}) as s:
            quiet[name] = s.count("F", a, b, "C")
    assert (quiet["A"] != quiet["B"]).sum() > 200_000
    time.sleep(0.1)
    # Another process replaces the calendar by rename, A and B in turn, for 2 s.
    writer = subprocess.Popen([sys.executable, "-c", f"""
import os, sys, time
texts = [open(sys.argv[1]).read(), open(sys.argv[2]).read()]
end, k = time.time() + 2.0, 0
while time.time() < end:
    k += 1
    with open("{live}/.next", "w") as f:
        f.write(texts[k % 2])
    os.rename("{live}/.next", "{live}/cal.csv")
    time.sleep(0.1)
""", str(tmp_path / "A" / "cal.csv"), str(tmp_path / "B" / "cal.csv")])
    calls = answered = 0
    try:
        with ivl.Session({"INTERVALDS": "F=L.CAL"}, {"L": str(live)}) as s:
            while writer.poll() is None:
                got = s.count("F", a, b, "C", threads=8)
                calls += 1
                seen = ~np.isnan(got)  # a file that kept changing fails its rows
                answered += int(seen.any())
                matches = [name for name, want in quiet.items()
                           if np.array_equal(got[seen], want[seen])]
                assert matches, (f"call {calls}: {int((got[seen] == quiet['A'][seen]).sum())} "
                                 f"rows of A, {int((got[seen] == quiet['B'][seen]).sum())} of B")
    finally:
        writer.wait()
    assert writer.returncode == 0
    assert answered >= 5, (calls, answered)


def test_calendar_cells_a_double_cannot_hold_are_refused_not_rounded(tmp_path, ivl_command):
    import sqlite3
    begins = [9007199254740990, 9007199254740993, 9007199254740995, 9007199254741001]
    (tmp_path / "big.csv").write_text("BEGIN:BEST12.\n" + "".join(f"{b}\n" for b in begins))
    with sqlite3.connect(tmp_path / "big.db") as con:
        con.execute("CREATE TABLE big(BEGIN INTEGER)")
        con.executemany("INSERT INTO big VALUES (?)", [(b,) for b in begins])
    for library in (tmp_path, tmp_path / "big.db"):
        done = subprocess.run([ivl_command, "--raw", "--library", f"L={library}", "--intervalds",
                               "B=L.BIG", "advance", "B", "9007199254740994", "0"],
                              capture_output=True, text=True)
        assert done.returncode != 0, (library, done.stdout)
        assert "9007199254740992" not in done.stdout, library
        assert "data set cannot be used" in done.stderr, done.stderr
        if library == tmp_path:
            assert "big.csv: line 3, column 1 (BEGIN): '9007199254740993'" in done.stderr
