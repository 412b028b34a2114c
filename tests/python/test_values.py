"""Values in and out: conversions to host numbers and back at every unit and
at the year limits, results in the caller's form, missing values, failures,
broadcasting, and bad input refused with a clear exception."""

import datetime as dt
import math

import numpy as np
import pandas as pd
import pytest

import ivl

FIRST_DAY = -138061   # 1582-01-01
LAST_DAY = 6589335    # 20000-12-26


# ---- Conversions -------------------------------------------------------------

@pytest.mark.parametrize("text, unit, host", [
    ("1582-01-01", "D", FIRST_DAY),
    ("1960-01-01", "D", 0),
    ("1959-12-31", "D", -1),
    ("2015-01-31", "D", 20119),
    ("20000-12-26", "D", LAST_DAY),
    ("1582-01-01T00:00:00", "s", FIRST_DAY * 86400),
    ("20000-12-26T23:59:59", "s", LAST_DAY * 86400 + 86399),
    ("1582-01-01T00:00:00.001", "ms", FIRST_DAY * 86400 + 0.001),
    ("1959-12-31T23:59:59.999", "ms", -0.001),
    ("20000-12-26T23:59:59.999", "ms", LAST_DAY * 86400 + 86399.999),
    ("1960-01-01T00:00:00.000001", "us", 1e-6),
    ("2015-01-31T10:30:00.123456", "us", 20119 * 86400 + 37800.123456),
    ("1677-09-22T00:00:00.000000001", "ns", None),
])
def test_datetime64_to_host_and_back(text, unit, host):
    value = np.datetime64(text, unit)
    kind = "date" if unit == "D" else "datetime"
    if host is None:  # a nanosecond after midnight
        host = (np.datetime64(text[:10], "D") - np.datetime64("1960-01-01")).astype(int) * 86400 + 1e-9
    got = ivl.to_host(value, kind)
    assert got == host
    back = ivl.from_host(got, kind, unit)
    if unit == "ns":
        # Host numbers keep about 0.5 us this far from 1960.
        assert abs((back - value).astype(np.int64)) <= 1000
    else:
        assert back == value and back.dtype == value.dtype


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_round_trips_at_the_year_limits(unit):
    rng = np.random.default_rng(5)
    if unit == "ns":  # datetime64[ns] spans 1677-09-21 to 2262-04-11
        lo, hi = np.datetime64("1677-09-22", "ns"), np.datetime64("2262-04-10", "ns")
    else:
        lo, hi = np.datetime64("1582-01-01", unit), np.datetime64("20000-12-26T23:59:59", unit)
    span = np.timedelta64(3 * 86400, "s").astype(f"m8[{unit}]").astype(np.int64)
    ticks = np.concatenate([lo.astype(np.int64) + rng.integers(0, span, 1000),
                            hi.astype(np.int64) - rng.integers(0, span, 1000)])
    values = ticks.view(f"M8[{unit}]")
    host = ivl.to_host(values, "datetime")
    back = ivl.from_host(host, "datetime", unit)
    err = np.abs((back - values).astype(np.int64))
    if unit in ("s", "ms"):
        assert (err == 0).all()
    else:
        # Exact to the host number's precision: half its spacing, in ticks.
        tps = {"us": 1e6, "ns": 1e9}[unit]
        assert (err <= np.spacing(np.abs(host)) * tps / 2 + 1).all()
    # Whole days round trip through date host numbers at every unit.
    days = values.astype("M8[D]")
    assert (ivl.from_host(ivl.to_host(days, "date"), "date") == days).all()


def test_microseconds_round_trip_exactly_near_1960():
    values = (np.datetime64("1800-01-01", "us") +
              np.random.default_rng(6).integers(0, 400 * 365 * 86400 * 10**6, 10000).astype("m8[us]"))
    assert (ivl.from_host(ivl.to_host(values, "datetime"), "datetime", "us") == values).all()


@pytest.mark.parametrize("value, kind, host", [
    (np.timedelta64(37800, "s"), "time", 37800.0),
    (np.timedelta64(37800123, "ms"), "time", 37800.123),
    (dt.time(23, 59, 59, 999999), "time", 86399.999999),
    (dt.time(0, 0), "time", 0.0),
    (dt.date(1582, 1, 1), "date", float(FIRST_DAY)),
    (dt.date(9999, 12, 31), "date", 2936549.0),
    (dt.datetime(1582, 1, 1, 0, 0, 1), "datetime", FIRST_DAY * 86400 + 1.0),
    (pd.Timestamp("2262-04-11T23:47:16.854775807"), "datetime", None),
])
def test_python_values_to_host(value, kind, host):
    got = ivl.to_host(value)
    if host is None:
        host = ((pd.Timestamp(value).value // 10**9 - (-3653 * 86400)) +
                (pd.Timestamp(value).value % 10**9) / 1e9)
    assert got == pytest.approx(host, abs=1e-6) and (kind != "date" or got == host)


def test_missing_values_convert_to_the_hosts_missing_value():
    got = ivl.to_host(np.array(["NaT", "2015-01-01"], dtype="M8[D]"))
    assert ivl.missing_letter(got[0]) == "." and got[1] == 20089
    assert ivl.from_host(np.array([np.nan, ivl.missing("A")]), "date").tolist() == [None, None]


def test_from_host_refuses_what_the_unit_cannot_hold():
    with pytest.raises(OverflowError, match=r"datetime64\[ns\]"):
        ivl.from_host(float(LAST_DAY * 86400), "datetime", "ns")


# ---- Through the module --------------------------------------------------------

@pytest.mark.parametrize("start, end, interval", [
    (np.datetime64("1582-01-01"), np.datetime64("20000-12-26"), "DAY"),
    (np.datetime64("1582-01-01T00:00:00"), np.datetime64("20000-12-26T00:00:00"), "DTDAY"),
    (np.datetime64("1582-01-01T00:00:00.000", "ms"), np.datetime64("20000-12-26T00:00", "ms"), "DTDAY"),
    (dt.date(1582, 1, 1), dt.date(9999, 12, 31), "DAY"),
])
def test_counts_reach_the_year_limits(start, end, interval):
    want = (np.datetime64(end, "D") - np.datetime64(start, "D")).astype(int)
    assert ivl.count(interval, start, end) == want


@pytest.mark.parametrize("start", [
    np.datetime64("1582-01-01"), np.datetime64("20000-12-26"),
    np.datetime64("1582-01-01T00:00:00"), np.datetime64("20000-12-26T23:59:59", "ms"),
    np.datetime64("1677-09-22T00:00:00", "ns"), np.datetime64("2262-04-10T12:00:00", "ns"),
    dt.date(1582, 1, 1), dt.datetime(9999, 12, 31, 23, 59, 59),
    pd.Timestamp("1677-09-22"), pd.Timestamp("2262-04-10"),
])
def test_advancing_by_zero_days_gives_the_start_back(start):
    interval = "DAY" if isinstance(start, dt.date) and not isinstance(start, dt.datetime) or (
        isinstance(start, np.datetime64) and np.datetime_data(start.dtype)[0] == "D") else "DTSECOND"
    got = ivl.advance(interval, start, 0)
    assert got == start and type(got) is type(start)


def test_a_result_the_unit_cannot_hold_raises():
    with pytest.raises(OverflowError, match=r"row 1: the result 2262-05-01.*datetime64\[ns\]"):
        ivl.advance("MONTH", pd.Series(pd.to_datetime(["2000-01-01", "2262-04-01"])), 1)
    # The same start in microseconds is fine.
    assert ivl.advance("MONTH", np.datetime64("2262-04-01", "us"), 1) == np.datetime64("2262-05-01", "us")
    with pytest.raises(OverflowError, match="9999"):
        ivl.advance("YEAR", dt.date(9999, 6, 1), 1)
    with pytest.raises(OverflowError, match="one day"):
        ivl.advance("HOUR", dt.time(23, 30), 1)


# ---- Forms of the results -------------------------------------------------------

@pytest.mark.parametrize("start, interval, n, alignment, want", [
    (dt.date(2015, 1, 31), "MONTH", 1, "E", dt.date(2015, 2, 28)),
    (dt.date(2015, 1, 31), "DTHOUR", 3, None, dt.datetime(2015, 1, 31, 3)),
    (dt.datetime(2024, 5, 3, 10, 30), "DTDAY", 1, "S", dt.datetime(2024, 5, 4, 10, 30)),
    (pd.Timestamp("2024-05-03 10:30"), "DTDAY", 1, "S", pd.Timestamp("2024-05-04 10:30")),
    (dt.time(10, 30), "HOUR", 2, "S", dt.time(12, 30)),
    (np.timedelta64(37800, "s"), "HOUR", 2, "S", np.timedelta64(45000, "s")),
    (np.datetime64("2015-01-31"), "MONTH", 1, "M", np.datetime64("2015-02-14")),
    (np.datetime64("2015-01-31T12:00", "m"), "DTMONTH", 1, None, np.datetime64("2015-02-01T00:00:00")),
    (np.datetime64("2015-01-31T12:00:00.5", "ms"), "DTDAY", 0, "S", np.datetime64("2015-01-31T12:00:00.5")),
    (np.datetime64("2015-01-31T00:00:00", "ms"), "MONTH", 1, None, np.datetime64("2015-02-01T00:00:00.000")),
    (np.datetime64("2015-01-31T12:00:00.5", "ms"), "HOUR", 1, None, np.datetime64("2015-01-31T13:00:00.000")),
    (np.datetime64("2015-03", "M"), "MONTH", 1, "E", np.datetime64("2015-04-30")),
    (20119.0, "MONTH", 1, "E", 20147.0),
])
def test_results_come_back_in_the_starts_form(start, interval, n, alignment, want):
    got = ivl.advance(interval, start, n, alignment)
    assert got == want
    assert type(got) is type(want)
    if isinstance(want, (np.datetime64, np.timedelta64)):
        assert got.dtype == want.dtype


def test_pandas_in_pandas_out():
    s = pd.Series(pd.to_datetime(["2015-01-31", "2016-02-29", None]), index=["a", "b", "c"],
                  name="ordered")
    moved = ivl.advance("MONTH", s, 1, "E")
    pd.testing.assert_series_equal(
        moved, pd.Series(pd.to_datetime(["2015-02-28", "2016-03-31", None]),
                         index=["a", "b", "c"], name="ordered"))
    months = ivl.count("MONTH", s, pd.Timestamp("2017-01-01"))
    pd.testing.assert_series_equal(months, pd.Series([24.0, 11.0, np.nan], index=["a", "b", "c"],
                                                     name="ordered"))
    idx = pd.DatetimeIndex(["2015-01-31", "2015-06-15"])
    out = ivl.advance("QTR", idx, 1)
    assert isinstance(out, pd.DatetimeIndex)
    assert list(out) == [pd.Timestamp("2015-04-01"), pd.Timestamp("2015-07-01")]
    # Object columns of Python dates come back as Python dates.
    obj = pd.Series([dt.date(2015, 1, 31), None], index=[3, 4])
    got = ivl.advance("MONTH", obj, 1, "E")
    assert got.tolist() == [dt.date(2015, 2, 28), None] and got.index.tolist() == [3, 4]


def test_pandas_arguments_must_share_an_index():
    a = pd.Series(pd.to_datetime(["2015-01-01", "2015-02-01"]), index=[0, 1])
    b = pd.Series(pd.to_datetime(["2015-03-01", "2015-04-01"]), index=[1, 2])
    with pytest.raises(ValueError, match="different indexes"):
        ivl.count("MONTH", a, b)


# ---- Missing values and failures --------------------------------------------------

@pytest.mark.parametrize("start", [np.datetime64("NaT", "D"), pd.NaT, None, math.nan])
def test_missing_in_gives_missing_out(start):
    assert math.isnan(ivl.count("MONTH", start, np.datetime64("2015-01-01")))
    moved = ivl.advance("MONTH", start, 1)
    assert moved is pd.NaT or moved != moved or np.isnat(moved)


def test_missing_rows_in_arrays_and_codes():
    start = np.array(["2015-01-31", "NaT", "2015-03-31"], dtype="M8[D]")
    n = np.array([1.0, 1.0, np.nan])
    got, codes = ivl.advance("MONTH", start, n, "E", return_codes=True)
    assert got[0] == np.datetime64("2015-02-28") and np.isnat(got[1:]).all()
    assert codes.tolist() == [0, ivl.STATUS_MISSING_ARGUMENT, ivl.STATUS_MISSING_ARGUMENT]
    # Missing inputs are no failure under errors="raise".
    assert np.isnat(ivl.advance("MONTH", start, n, "E", errors="raise")[1])


def test_errors_raise_names_the_first_failing_row():
    start = pd.Series(pd.to_datetime(["2015-01-31"] * 3), index=[10, 11, 12])
    intervals = ["MONTH", "MONTHX", "YEAR"]
    with pytest.raises(ivl.IntervalError) as e:
        ivl.advance(intervals, start, 1, errors="raise")
    assert (e.value.row, e.value.label, e.value.code, e.value.flag) == (1, 11, 120836, 1)
    assert "'MONTHX'" in str(e.value)
    # A core that cannot compute flags nothing.
    with pytest.raises(ivl.IntervalError) as e:
        ivl.advance("YEAR", np.array(["2015-01-01", "20000-06-01"], dtype="M8[D]"), 1,
                    errors="raise")
    assert (e.value.row, e.value.code, e.value.flag) == (1, 120836, 0)
    # The reason is the one the command gives.
    assert "row 1: the result lies outside 1582-01-01 to 20000-12-26 (result code 120836)" in str(e.value)
    with pytest.raises(ivl.IntervalError, match="row 1: the end lies outside 1582-01-01"):
        ivl.count("MONTH", np.zeros(2), np.array([1.0, 7e6]), errors="raise")
    with pytest.raises(ivl.IntervalError, match="row 1: argument 5 \\(base\\) 'HOUR': a base must") as e:
        ivl.advance("MONTH", np.full(2, 20000.0), 1, "S", ["DAY", "HOUR"], errors="raise")
    assert e.value.flag == 5
    got, codes = ivl.advance("YEAR", np.array(["20000-06-01"], dtype="M8[D]"), 1, return_codes=True)
    assert np.isnat(got[0]) and codes[0] == 120836


@pytest.mark.parametrize("call, flag, words", [
    (lambda: ivl.count("MONTHX", 0.0, 1.0), 1, "MONTHX"),
    (lambda: ivl.count("MONTH", np.zeros(3), 1.0, "CON"), 4, "argument 4 (method) 'CON'"),
    (lambda: ivl.count("MONTH", 0.0, 1.0, "  "), 4, "method"),
    (lambda: ivl.advance("MONTH", np.zeros(3), 1, "BEGINS"), 4, "argument 4 (alignment) 'BEGINS'"),
    (lambda: ivl.advance("MONTH", 0.0, 1, "B", "QQQ"), 5, "argument 5 (base) 'QQQ'"),
    (lambda: ivl.advance("MONTH", 0.0, 1, "S", "HOUR"), 5, "argument 5 (base) 'HOUR'"),
    (lambda: ivl.advance("MONTH", 0.0, 1, "S", "YEAR"), 5, "argument 5 (base) 'YEAR'"),
    (lambda: ivl.advance(np.array(["XX", "XX"]), np.zeros(2), 1), 1, "XX"),
])
def test_failures_that_apply_to_every_row_raise_at_once(call, flag, words):
    with pytest.raises(ivl.IntervalError, match="120836") as e:
        call()
    assert e.value.flag == flag and e.value.row is None and words in str(e.value)


def test_raw_numbers_keep_special_missing_values_bit_for_bit():
    start = np.array([20119.0, ivl.missing("A"), ivl.missing("_")])
    got, codes = ivl.advance("MONTH", start, 1, raw=True, return_codes=True)
    assert got[0] == 20120 and codes.tolist() == [0, 120833, 120833]
    assert [ivl.missing_letter(v) for v in got[1:]] == [".", "."]
    # A count over raw numbers takes them as they are: NaNs of any pattern are missing.
    assert ivl.missing_letter(ivl.count("DAY", ivl.missing("Z"), 1.0, raw=True)) == "."
    with pytest.raises(TypeError, match="raw=True takes host numbers"):
        ivl.count("DAY", np.datetime64("2015-01-01"), 1.0, raw=True)


# ---- Broadcasting --------------------------------------------------------------------

def test_every_argument_broadcasts():
    starts = np.array(["2015-01-31", "2015-05-15", "2016-02-29"], dtype="M8[D]")[:, None]
    ns = np.array([-1, 0, 1, 12])
    alignments = np.array(["B", "E"])[:, None, None]
    got = ivl.advance("MONTH", starts, ns, alignments)
    assert got.shape == (2, 3, 4)
    for a in range(2):
        for i in range(3):
            for j in range(4):
                assert got[a, i, j] == ivl.advance("MONTH", starts[i, 0], ns[j], alignments[a, 0, 0])
    intervals = np.array([["MONTH", "QTR"], ["YEAR", "WEEK"]])
    counts = ivl.count(intervals, np.datetime64("2015-01-31"), np.datetime64("2017-07-01"))
    assert counts.tolist() == [[30.0, 10.0], [2.0, 126.0]]
    # A strided column is read in place.
    table = np.array([[20119.0, 1.0], [20148.0, 2.0], [20179.0, 3.0]])
    assert ivl.advance("MONTH", table[:, 0], table[:, 1], raw=True).tolist() == [20120.0, 20209.0, 20270.0]
    assert ivl.count("MONTH", np.array([], dtype="M8[D]"), np.datetime64("2015-01-01")).shape == (0,)


# ---- Bad input -------------------------------------------------------------------------

@pytest.mark.parametrize("call, error, words", [
    (lambda: ivl.count(5, 0.0, 1.0), TypeError, "interval must be text"),
    (lambda: ivl.count(None, 0.0, 1.0), TypeError, "interval must be text"),
    (lambda: ivl.count(np.array([1, 2]), 0.0, 1.0), TypeError, "interval must be text"),
    (lambda: ivl.count(["MONTH", 3], 0.0, 1.0), TypeError, "row 1 holds a int"),
    (lambda: ivl.count("MONTH", "2015-01-01", 1.0), TypeError, "text is not read"),
    (lambda: ivl.count("MONTH", np.array(["2015-01-01"]), 1.0), TypeError, "array of text"),
    (lambda: ivl.count("MONTH", np.array([True]), 1.0), TypeError, "boolean"),
    (lambda: ivl.count("MONTH", np.zeros(2, dtype=complex), 1.0), TypeError, "complex"),
    (lambda: ivl.count("MONTH", [dt.date(2015, 1, 1), "x"], 1.0), TypeError, "holds text"),
    (lambda: ivl.count("MONTH", np.zeros(3), np.zeros(4)), ValueError, "do not broadcast"),
    (lambda: ivl.count("MONTH", pd.Timestamp("2015-01-01", tz="UTC"), pd.Timestamp("2016-01-01")),
     ValueError, "timezone-aware"),
    (lambda: ivl.count("MONTH", pd.Series(pd.date_range("2015-01-01", periods=2, tz="Europe/Paris")),
                       0.0), ValueError, "timezone-aware"),
    (lambda: ivl.count("MONTH", dt.datetime(2015, 1, 1, tzinfo=dt.timezone.utc), 0.0), ValueError,
     "timezone-aware"),
    (lambda: ivl.count("HOUR", np.datetime64("2015-01-01"), 0.0), TypeError, "is a date"),
    (lambda: ivl.count("MONTH", np.array(["2015-01-01", "2015-01-01T10:00"], dtype="M8[s]"), 0.0),
     TypeError, "row 1: argument 2 \\(start\\) '2015-01-01T10:00:00' is a datetime.*use DTMONTH"),
    (lambda: ivl.count("DTMONTH", np.timedelta64(10, "s"), 0.0), TypeError, "is a time"),
    (lambda: ivl.count("MONTH", np.timedelta64(10, "s"), 0.0), TypeError, "'00:00:10' is a time"),
    (lambda: ivl.advance("MONTH", 0.0, np.datetime64("2015-01-01")), TypeError,
     "argument 3 \\(n\\) must be numbers"),
    (lambda: ivl.advance("MONTH", 0.0, 1, None, "YEAR"), ValueError, "needs an alignment"),
    (lambda: ivl.count("MONTH", 0.0, 1.0, errors="ignore"), ValueError, "errors must be"),
    (lambda: ivl.count("MONTH", 0.0, 1.0, threads=0), ValueError, "threads must be"),
    (lambda: ivl.count("MONTH\u20ac", 0.0, 1.0), ValueError, "Latin-1"),
    (lambda: ivl.count("MONTH", np.datetime64("2015-01-01", "ps"), 0.0), TypeError, "finer than ns"),
])
def test_bad_input_gets_a_clear_exception(call, error, words):
    with pytest.raises(error, match=words):
        call()


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_datetimes_at_midnight_count_as_dates(unit):
    days = np.array(["1678-01-15", "1959-12-31", "1960-01-01", "1969-12-31", "2015-01-31",
                     "2262-04-01", "NaT"], dtype="M8[D]")
    moved = ivl.advance("MONTH", days.astype(f"M8[{unit}]"), -1, "E")
    assert moved.dtype == np.dtype(f"M8[{unit}]")
    np.testing.assert_array_equal(moved, ivl.advance("MONTH", days, -1, "E").astype(f"M8[{unit}]"))
    np.testing.assert_array_equal(ivl.count("WEEK", days.astype(f"M8[{unit}]"), days[4]),
                                  ivl.count("WEEK", days, days[4]))
    late = days.astype(f"M8[{unit}]")
    late[1] += np.timedelta64(1, unit)  # a tick after midnight
    with pytest.raises(TypeError, match="row 1"):
        ivl.count("WEEK", late, days[4])


@pytest.mark.parametrize("interval, method, flag, words", [
    (["MONTH", "MONTHX"], "C", 1, "row 1: argument 1 \\(interval\\) 'MONTHX': not an interval"),
    ("MONTH", ["C", "CON"], 4, "row 1: argument 4 \\(method\\) 'CON': not a method"),
])
def test_a_failing_count_row_names_the_argument_at_fault(interval, method, flag, words):
    with pytest.raises(ivl.IntervalError, match=words) as e:
        ivl.count(interval, np.datetime64("2015-01-01"), np.datetime64("2015-02-01"), method,
                  errors="raise")
    assert (e.value.row, e.value.flag) == (1, flag)


def test_lists_of_mixed_python_datetimes_keep_every_year():
    # Timestamps end in 2262; a datetime of another year beside them must
    # not wrap around.
    got = ivl.advance("DTMONTH", [pd.Timestamp("2015-01-31"), dt.datetime(3000, 1, 1), None], 1, "E")
    assert got.tolist() == [dt.datetime(2015, 2, 28, 23, 59, 59), dt.datetime(3000, 2, 28, 23, 59, 59),
                            None]
    stamps = [np.datetime64("2015-01-31T10:00"), np.datetime64("2015-01-31T10:00:01.5")]
    moved = ivl.advance("DTDAY", np.array(stamps, dtype=object), 1, "S")
    assert moved.dtype == np.dtype("M8[ms]") and moved[1] == np.datetime64("2015-02-01T10:00:01.5")


# ---- Sub-second values -------------------------------------------------------------------

def ticks_near_second_ends(unit, rows=2000, seed=11):
    """datetime64 values of unit from 1600 to 2200 (ns: 1678 to 2261), a third of them
    within a few ticks of the end of their second, a third just after its start."""
    rng = np.random.default_rng(seed)
    tps = {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}[unit]
    lo, hi = (-9000000000, 9000000000) if unit == "ns" else (-11676096000, 7258118400)
    seconds = rng.integers(lo, hi, rows)
    part = rng.integers(0, tps, rows)
    third = rows // 3
    part[:third] = tps - 1 - rng.integers(0, min(tps, 3), third)
    part[third:2 * third] = rng.integers(0, min(tps, 3), third)
    return (seconds * tps + part).view(f"M8[{unit}]")


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_converting_never_moves_a_value_out_of_its_second(unit):
    values = ticks_near_second_ends(unit)
    host = ivl.to_host(values, "datetime")
    whole = values.astype("M8[s]").astype(np.int64) + 3653 * 86400
    np.testing.assert_array_equal(np.floor(host), whole)
    back = ivl.from_host(host, "datetime", unit)
    np.testing.assert_array_equal(back.astype("M8[s]"), values.astype("M8[s]"))


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_a_value_left_in_place_or_moved_by_whole_seconds_comes_back_identical(unit):
    values = ticks_near_second_ends(unit, rows=3000)
    for interval, n in (("DTSECOND", 0), ("DTSECOND", 1), ("DTDAY", 1), ("DTHOUR", -5),
                        ("DTMINUTE", 7), ("DTDAY", 0)):
        got = ivl.advance(interval, values, n, "S")
        step = {"DTSECOND": 1, "DTMINUTE": 60, "DTHOUR": 3600, "DTDAY": 86400}[interval]
        np.testing.assert_array_equal(got, values + np.timedelta64(n * step, "s"),
                                      err_msg=f"{interval} {n}")
    # Times of day too.
    times = (values - values.astype("M8[D]")).astype(f"m8[{unit}]")
    np.testing.assert_array_equal(ivl.advance("SECOND", times, 0, "S"), times)


def test_pandas_nanoseconds_keep_their_digits():
    t = pd.Timestamp("2024-05-03 10:30:15.1")
    assert ivl.advance("DTSECOND", t, 0, "S") == t
    assert ivl.advance("DTDAY", t, 1, "S") == t + pd.Timedelta("1D")
    s = pd.Series(pd.to_datetime(["2024-05-03 10:30:15.123456789", "1700-01-01 00:00:00.000000001"]))
    pd.testing.assert_series_equal(ivl.advance("DTDAY", s, 3, "S"), s + pd.Timedelta("3D"))
    # A datetime.datetime keeps its microseconds.
    d = dt.datetime(2024, 5, 3, 23, 59, 59, 999999)
    assert ivl.advance("DTHOUR", d, 2, "S") == d + dt.timedelta(hours=2)


def test_a_value_just_before_a_second_stays_in_it():
    p = pd.Period("2024-05", "M")
    assert ivl.count("DTDAY", p.start_time, p.end_time) == 30
    assert ivl.advance("DTMONTH", p.end_time, 0) == pd.Timestamp("2024-05-01")
    assert ivl.advance("DTMONTH", p.end_time, 0, "E") == pd.Timestamp("2024-05-31 23:59:59")
    late = np.datetime64("1959-12-31T23:59:59.999999999", "ns")
    assert ivl.advance("DTDAY", late, 0) == np.datetime64("1959-12-31", "ns")
    assert ivl.count("DTDAY", late, np.datetime64("1960-01-01T00:00", "ns")) == 1
    # Back from a host number just below a whole second.
    below = np.nextafter(86400.0, 0)  # 1.5e-11 s before 1960-01-02
    assert ivl.from_host(below, "datetime", "ns") == np.datetime64("1960-01-01T23:59:59.999999999")
    assert ivl.from_host(below, "time", "ns") == np.timedelta64(86399999999999, "ns")


# ---- Empty, missing and masked arguments; pandas shapes ----------------------------------

@pytest.mark.parametrize("interval, start, second", [
    (pd.Series([], dtype=object), pd.Series([], dtype="M8[ns]"), 1),
    (np.array([], dtype=object), np.array([], dtype="M8[D]"), np.array([])),
    ("MONTH", pd.Series([], dtype="M8[ns]"), pd.Series([], dtype=object)),
])
def test_empty_in_empty_out(interval, start, second):
    moved = ivl.advance(interval, start, 1, second if isinstance(second, pd.Series) else None)
    counted = ivl.count(interval, start, start)
    assert len(moved) == 0 and len(counted) == 0
    assert type(moved) is type(start) and type(counted) is type(start)


def test_missing_values_in_object_columns():
    start = pd.Series([pd.NA, pd.Timestamp("2015-01-31"), None], dtype=object)
    got = ivl.advance("MONTH", start, 1, "E")
    assert got.isna().tolist() == [True, False, True] and got[1] == pd.Timestamp("2015-02-28")
    assert math.isnan(ivl.count("MONTH", pd.NA, np.datetime64("2015-01-01")))
    # A missing method or alignment in a row is the default, as None given alone is.
    a = np.datetime64("2015-01-31")
    aligned = ivl.advance("MONTH", a, 1, pd.Series(["E", None, pd.NA], dtype=object))
    assert aligned.tolist() == [pd.Timestamp("2015-02-28"), pd.Timestamp("2015-02-01"),
                                pd.Timestamp("2015-02-01")]
    assert ivl.count("MONTH", a, np.datetime64("2015-03-15"), ["C", None]).tolist() == [1.0, 2.0]
    # A row without an interval is a missing value.
    got, codes = ivl.advance(["MONTH", None], a, 1, return_codes=True, errors="raise")
    assert got[0] == np.datetime64("2015-02-01") and np.isnat(got[1])
    assert codes.tolist() == [0, ivl.STATUS_MISSING_ARGUMENT]
    with pytest.raises(TypeError, match="base holds no interval in row 1"):
        ivl.advance("MONTH", a, 1, "B", ["YEAR", None])


def test_any_series_in_gives_a_series_out():
    n = pd.Series([1, 2], index=[5, 6], name="k")
    for start in (dt.date(2015, 1, 31), np.datetime64("2015-01-31"), pd.Timestamp("2015-01-31")):
        got = ivl.advance("MONTH", start, n, "E")
        assert isinstance(got, pd.Series) and got.index.tolist() == [5, 6] and got.name == "k"
        assert [pd.Timestamp(v) for v in got] == [pd.Timestamp("2015-02-28"),
                                                  pd.Timestamp("2015-03-31")]
    # Names as pandas arithmetic keeps them: one shared name, else none.
    s = pd.Series(pd.to_datetime(["2015-01-31"]), name="ordered")
    assert ivl.count("MONTH", s, s.rename("ordered")).name == "ordered"
    assert ivl.count("MONTH", s, s.rename("shipped")).name is None
    idx = pd.DatetimeIndex(["2015-01-31"], name="day")
    assert ivl.advance("MONTH", idx, 1).name == "day"
    assert ivl.count(pd.Series(["MONTH", "QTR"]), np.datetime64("2015-01-31"),
                     np.datetime64("2016-01-01")).tolist() == [12.0, 4.0]


@pytest.mark.parametrize("dtype", ["M8[D]", "M8[s]", "M8[ns]"])
def test_big_endian_values_are_read_in_their_byte_order(dtype):
    days = np.array(["2015-01-31", "1700-03-01", "2200-02-28", "NaT"], dtype="M8[D]").astype(dtype)
    swapped = days.astype(np.dtype(dtype).newbyteorder(">"))
    np.testing.assert_array_equal(ivl.advance("MONTH", swapped, 1, "E"),
                                  ivl.advance("MONTH", days, 1, "E"))
    np.testing.assert_array_equal(ivl.count("MONTH", swapped, days[0]), ivl.count("MONTH", days, days[0]))
    n = np.array([1.0, 2.0, 3.0, 4.0])
    np.testing.assert_array_equal(ivl.advance("MONTH", days, n.astype(">f8")), ivl.advance("MONTH", days, n))
    times = np.array([37800, 60], dtype="m8[s]")
    assert (ivl.advance("HOUR", times.astype(">m8[s]"), 1) == np.array([39600, 3600], dtype="m8[s]")).all()


def test_masked_rows_are_missing_in_and_out():
    start = np.ma.masked_array(np.array(["2015-01-31", "2015-02-28", "2015-03-31"], dtype="M8[D]"),
                               mask=[True, False, False])
    n = np.ma.masked_array([1.0, 1.0, 2.0], mask=[False, False, True])
    got = ivl.advance("MONTH", start, n, "E")
    assert isinstance(got, np.ma.MaskedArray) and got.mask.tolist() == [True, False, True]
    assert got[1] == np.datetime64("2015-03-31") and np.isnat(got.data[[0, 2]]).all()
    counts = ivl.count("MONTH", start, np.datetime64("2016-01-01"))
    assert counts.mask.tolist() == [True, False, False] and counts[1:].tolist() == [11.0, 10.0]
    intervals = np.ma.masked_array(["MONTH", "QTR"], mask=[False, True])
    assert np.isnan(ivl.count(intervals, 20119.0, 20300.0)).tolist() == [False, True]


@pytest.mark.parametrize("n", [2**53 + 1, -(2**53) - 1, np.int64(2**62 + 1), 10**30])
def test_whole_numbers_a_double_cannot_hold_are_refused(n):
    with pytest.raises(ValueError, match="beyond 2\\^53"):
        ivl.advance("DAY", 0.0, n)
    with pytest.raises(ValueError, match="beyond 2\\^53"):
        ivl.advance("DAY", 0.0, np.array([1, n], dtype=object if isinstance(n, int) and n > 2**63 else np.int64))
    # The largest exact one is taken (and is far beyond the years).
    _, code = ivl.advance("DAY", 0.0, 2**53, return_codes=True)
    assert code == ivl.STATUS_INVALID_ARGUMENT


# ---- One row of scalars ------------------------------------------------------------------

SCALAR_STARTS = [np.datetime64("2015-01-31"), np.datetime64("2015-01-31T10:30:15", "s"),
                 np.datetime64("2015-01-31T00:00", "ms"), np.datetime64("2024-05-03T10:30:15.1", "us"),
                 np.datetime64("2024-05-31T23:59:59.999999999", "ns"), np.datetime64("NaT", "D"),
                 np.datetime64("2015-01", "M"), np.datetime64("20000-12-26"), 20119.0, 20119,
                 -5.5, math.nan, np.float64(20119.0), pd.Timestamp("2024-05-03 10:30:15.1"),
                 pd.Timestamp("2024-05-03"), pd.NaT, dt.date(2015, 1, 31), dt.date(1582, 1, 1),
                 dt.date(9999, 12, 31), dt.date(1, 1, 1), None, True]
SCALAR_INTERVALS = ["MONTH", "DTMONTH", "DTDAY", "HOUR", "dtsecond", " WEEKDAY17W ", "OBS", "MONTHX",
                    "QTR2.2", "FISCAL"]


def general(function, *args, **options):
    """The general route of a call (return_codes=True is never quick)."""
    try:
        return ("value", function(*args, return_codes=True, **options)[0])
    except Exception as e:  # noqa: BLE001 - compared below
        return (type(e), str(e))


def quick(function, *args, **options):
    try:
        return ("value", function(*args, **options))
    except Exception as e:  # noqa: BLE001 - compared below
        return (type(e), str(e))


def same_answer(a, b):
    if a[0] != "value" or b[0] != "value":
        return a == b
    x, y = a[1], b[1]
    if type(x) is not type(y):
        return False
    if isinstance(x, float):
        return x == y or (x != x and y != y)
    if isinstance(x, np.datetime64):
        return x.dtype == y.dtype and (x == y or (np.isnat(x) and np.isnat(y)))
    return x == y or (x is pd.NaT and y is pd.NaT)


@pytest.mark.parametrize("interval", SCALAR_INTERVALS)
def test_a_row_of_scalars_answers_as_a_column_would(interval):
    for start in SCALAR_STARTS:
        for end in (np.datetime64("2016-03-01"), 20200.0, np.datetime64("2016-03-01T12:00", "s")):
            for method in ("D", "C", None, "CONT", "X"):
                for errors in ("coerce", "raise"):
                    args = (interval, start, end, method)
                    a, b = quick(ivl.count, *args, errors=errors), general(ivl.count, *args, errors=errors)
                    assert same_answer(a, b), (args, errors, a, b)
        for n in (0, 1, -13, 2.5, math.nan, 10**20):
            for alignment in (None, "B", "E", "S", "MIDDLE", "Q"):
                args = (interval, start, n, alignment)
                a, b = quick(ivl.advance, *args, errors="raise"), general(ivl.advance, *args, errors="raise")
                assert same_answer(a, b), (args, a, b)


def test_the_quick_route_takes_the_common_scalars():
    host = ivl.default_session()._host
    a, b = np.datetime64("2015-01-31"), np.datetime64("2015-03-01")
    for start in (a, a.astype("M8[ns]"), pd.Timestamp(a), 20119.0, 20119, np.float64(20119)):
        end = b if not isinstance(start, (int, float)) else 20148.0
        assert host.quick_count("MONTH", start, end, None, True) == 2.0
    assert host.quick_advance("MONTH", a, 1, "E", True) == np.datetime64("2015-02-28")
    assert host.quick_advance("DTDAY", pd.Timestamp("2024-05-03 10:30:15.1"), 1, "S", True) == \
        pd.Timestamp("2024-05-04 10:30:15.1")
    assert host.quick_count("MONTH", dt.date(2015, 1, 31), b, None, True) == 2.0
    assert host.quick_advance("MONTH", dt.date(2015, 1, 31), 1, "E", True) == dt.date(2015, 2, 28)
    column = np.array(["2015-01-31", "2015-02-01"], dtype="M8[D]")
    assert host.quick_count("MONTH", column, b, None, True).tolist() == [2.0, 1.0]
    assert host.quick_advance("MONTH", column, np.array([1.0, 2.0]), "E", True).tolist() == [
        dt.date(2015, 2, 28), dt.date(2015, 4, 30)]
    # What it leaves to the general route.
    for args in [("MONTH", column.astype(">M8[D]"), b, None), ("MONTH", column[:, None], b, None),
                 ("MONTH", np.ma.masked_array(column), b, None), ("MONTH", column[:0], b, None),
                 ("MONTH", column, column[:1], None), ("MONTHX", a, b, None),
                 ("MONTH", dt.datetime(2015, 1, 31), b, None),
                 ("MONTH", a, b, "X"), ("HOUR", a, b, None), ("MONTH", True, b, None),
                 ("MONTH", a.astype("M8[s]") + np.timedelta64(1, "s"), b, None)]:
        assert host.quick_count(*args, True) is NotImplemented, args


def column_answers(function, *args, **options):
    """(quick, general) answers of a call over columns."""
    return quick(function, *args, **options), general(function, *args, **options)


def same_columns(a, b):
    if a[0] != "value" or b[0] != "value":
        return a == b
    x, y = a[1], b[1]
    if not isinstance(x, np.ndarray):
        return same_answer(a, b)
    return type(x) is type(y) and x.dtype == y.dtype and x.shape == y.shape and \
        bool(np.all((x == y) | (np.isnan(x) & np.isnan(y)) if x.dtype.kind == "f" else
                    (x == y) | (np.isnat(x) & np.isnat(y))))


def test_columns_answer_as_the_general_route_does():
    rng = np.random.default_rng(3)
    days = np.datetime64("1990-01-01") + rng.integers(0, 15000, 64).astype("m8[D]")
    days[5] = np.datetime64("NaT")
    days[7] = np.datetime64("20000-12-20")
    stamps = days.astype("M8[s]") + rng.integers(0, 86400, 64).astype("m8[s]")
    starts = [days, days[::3], days.astype("M8[s]"), stamps, stamps.astype("M8[ns]")[:40],
              days.astype("M8[ns]"), (days - np.datetime64("1960-01-01")).astype(np.float64),
              np.datetime64("2015-01-31"), 20119.0]
    ends = [days[::-1], np.datetime64("2016-03-01"), 20200.0, stamps[::-1]]
    for interval in ("MONTH", "DTMONTH", "DTHOUR", "HOUR", "WEEKDAY", "MONTHX", "OBS"):
        for start in starts:
            for end in ends:
                for method in (None, "C", "Q"):
                    for errors in ("coerce", "raise"):
                        args = (interval, start, end, method)
                        a, b = column_answers(ivl.count, *args, errors=errors)
                        assert (a[0] != "value" and a == b) or same_columns(a, b), (args, a, b)
            for n in (1, rng.integers(-30, 30, 64).astype(np.float64), np.arange(3.0)):
                for alignment in (None, "E", "S", "X"):
                    args = (interval, start, n, alignment)
                    a, b = column_answers(ivl.advance, *args, errors="raise")
                    assert (a[0] != "value" and a == b) or same_columns(a, b), (args, a, b)


def test_series_take_the_quick_route_and_answer_as_the_general_route_does():
    rng = np.random.default_rng(4)
    days = np.datetime64("1990-01-01") + rng.integers(0, 15000, 50).astype("m8[D]")
    days[3] = np.datetime64("NaT")
    index = pd.Index(rng.permutation(50) + 100)
    start = pd.Series(days.astype("M8[ns]"), index=index, name="ordered")
    ends = [pd.Series(days[::-1].astype("M8[ns]"), index=index, name="shipped"),
            pd.Series(days[::-1].astype("M8[ns]"), index=index, name="ordered"),
            pd.Series(days.astype("M8[ns]"), name="ordered"),  # another index
            days[::-1], np.datetime64("2016-01-01"), 20000.0]
    from ivl._session import _quick
    taken = _quick(ivl.default_session()._host.quick_count, "MONTH", start, ends[0], None, True)
    assert isinstance(taken, pd.Series) and taken.index.equals(index) and taken.name is None
    for interval in ("MONTH", "DTDAY", "HOUR", "MONTHX"):
        for end in ends:
            for method in (None, "C", "Z"):
                a = quick(ivl.count, interval, start, end, method, errors="raise")
                b = general(ivl.count, interval, start, end, method, errors="raise")
                if a[0] == "value" and b[0] == "value":
                    pd.testing.assert_series_equal(a[1], b[1])
                else:
                    assert a == b, (interval, end, method, a, b)
        n = pd.Series(rng.integers(-5, 5, 50).astype(np.float64), index=index, name="k")
        for alignment in (None, "E", "S"):
            a = quick(ivl.advance, interval, start, n, alignment, errors="raise")
            b = general(ivl.advance, interval, start, n, alignment, errors="raise")
            if a[0] == "value" and b[0] == "value":
                pd.testing.assert_series_equal(a[1], b[1])
            else:
                assert a == b, (interval, alignment, a, b)
