"""The package against `ivl batch` on generated requests: every row's host
number and result code must be the command's, both with raw host numbers
(bit for bit) and through datetime64 and timedelta64 values (converted back
here with plain numpy arithmetic)."""

import numpy as np
import pytest

import ivl
from conftest import DAY0, SECOND0, run_batch, write_calendars

ROWS = 100_000  # per family

DATE_NAMES = ["YEAR", "SEMIYEAR", "QTR", "MONTH", "SEMIMONTH", "TENDAY", "WEEK", "WEEKV",
              "WEEKDAY", "DAY", "YEARV", "R445MON", "R445QTR", "R445YR", "R454MON", "R454QTR",
              "R454YR", "R544MON", "R544QTR", "R544YR"]
SECOND_NAMES = ["HOUR", "MINUTE", "SECOND"]
WEEKENDS = ["17W", "67W", "1W", "7W", "157W", "24W"]


def interval_names(rng, size, kind):
    """Random interval texts of a kind, with multipliers, shifts, weekends
    and some lower case and blanks; a few do not parse."""
    if kind == "time":
        base = rng.choice(SECOND_NAMES, size)
        prefix = ""
    else:
        names = DATE_NAMES + (SECOND_NAMES if kind == "datetime" else [])
        base = rng.choice(names, size)
        prefix = "DT" if kind == "datetime" else ""
    out = []
    for b, r, m, s, w in zip(base, rng.random(size), rng.integers(1, 5, size),
                             rng.integers(1, 6, size), rng.choice(WEEKENDS, size)):
        text = prefix + b
        if b == "WEEKDAY" and r < 0.4:
            text += w
        elif r < 0.35:
            text += str(m)
        elif r < 0.6:
            text += f"{m}.{s}"
        if r > 0.97:
            text = text.lower()
        elif r > 0.95:
            text = f"  {text} "
        elif r > 0.945:
            text += "X"  # not an interval
        out.append(text)
    return np.array(out, dtype=object)


def host_values(rng, size, kind):
    """Random host numbers of a kind: mostly 1990-2030, some near the year
    limits, some missing."""
    if kind == "date":
        v = rng.integers(10957, 25568, size).astype(np.float64)  # 1990 .. 2030
        edge = rng.random(size)
        v[edge < 0.01] = rng.integers(-138061, -137700, int((edge < 0.01).sum()))
        v[(edge >= 0.01) & (edge < 0.02)] = rng.integers(6589000, 6589336,
                                                          int(((edge >= 0.01) & (edge < 0.02)).sum()))
    elif kind == "datetime":
        v = rng.integers(10957 * 86400, 25568 * 86400, size).astype(np.float64)
    elif kind == "time":
        v = rng.integers(0, 86400, size).astype(np.float64)
    else:
        v = np.round(rng.uniform(-50, 500, size), 2)
    v[rng.random(size) < 0.01] = np.nan
    return v


def value_text(v, kind):
    if v != v:
        return "."
    if kind == "date":
        return str(DAY0 + np.timedelta64(int(v), "D"))
    if kind == "datetime":
        return str(SECOND0 + np.timedelta64(int(v), "s"))
    if kind == "time":
        s = int(v)
        return f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"
    return repr(float(v))


def typed(v, kind):
    """Host numbers -> the numpy values a user would pass."""
    if kind == "date":
        return np.where(np.isnan(v), np.datetime64("NaT"),
                        DAY0 + np.nan_to_num(v).astype("m8[D]")).astype("M8[D]")
    if kind == "datetime":
        return np.where(np.isnan(v), np.datetime64("NaT"),
                        SECOND0 + np.nan_to_num(v).astype("m8[s]")).astype("M8[ms]")
    if kind == "time":
        t = np.nan_to_num(v).astype(np.int64).astype("m8[s]").astype("m8[ms]")
        return np.where(np.isnan(v), np.timedelta64("NaT"), t).astype("m8[ms]")
    return v


def untyped(result, kind):
    """Results in a user's form -> host numbers."""
    if kind == "date":
        days = (result.astype("M8[D]") - DAY0).astype(np.float64)
        return np.where(np.isnat(result), np.nan, days)
    if kind == "datetime":
        ms = (result - SECOND0.astype("M8[ms]")).astype(np.int64)
        return np.where(np.isnat(result), np.nan, ms / 1000.0)
    if kind == "time":
        ms = result.astype("m8[ms]").astype(np.int64)
        return np.where(np.isnat(result), np.nan, ms / 1000.0)
    return result


def equal_numbers(a, b):
    return (a == b) | (np.isnan(a) & np.isnan(b))


def check_rows(lines, got, want, what):
    bad = np.flatnonzero(~equal_numbers(got, want))
    assert bad.size == 0, (f"{what}: {bad.size} rows differ, first {bad[:5].tolist()}: " +
                           "; ".join(f"{lines[i]} -> {got[i]!r}, ivl batch {want[i]!r}"
                                     for i in bad[:5]))


@pytest.fixture(scope="module")
def calendars(tmp_path_factory):
    folder = tmp_path_factory.mktemp("calendars")
    write_calendars(folder)
    return folder


def keyword_groups(rng, size, words):
    """Splits rows into those without the keyword and those with one drawn
    from words (also in lower case or with blanks)."""
    has = rng.random(size) < 0.6
    chosen = rng.choice(words, size).astype(object)
    for i in np.flatnonzero(rng.random(size) < 0.1):
        chosen[i] = f" {chosen[i].lower()} "
    return has, chosen


def run_family(ivl_command, session, rng, function, kinds, intervals_of, rows, options=()):
    """Generates rows requests spread over kinds, runs them through ivl batch
    once and through the package (raw and typed), and compares."""
    per_kind = rows // len(kinds)
    lines, groups = [], []
    for kind in kinds:
        intervals = intervals_of(rng, per_kind, kind)
        start = host_values(rng, per_kind, kind)
        if function == "count":
            second = host_values(rng, per_kind, kind)
            has, keyword = keyword_groups(rng, per_kind, ["C", "D", "CONT", "DISCRETE", "CON"])
            base_has = np.zeros(per_kind, dtype=bool)
            base = None
        else:
            second = rng.integers(-40, 41, per_kind).astype(np.float64)
            frac = rng.random(per_kind) < 0.05
            second[frac] += 0.5
            second[rng.random(per_kind) < 0.005] = np.nan
            has, keyword = keyword_groups(rng, per_kind,
                                          ["B", "M", "E", "S", "BEGIN", "MIDDLE", "END", "SAMEDAY",
                                           "BEGINS"])
            base_has = has & (rng.random(per_kind) < 0.15)
            base = np.where(rng.random(per_kind) < 0.5, "YEAR", "QTR").astype(object)
            if kind != "date":
                base[:] = "DTYEAR" if kind == "datetime" else "HOUR4"
        for i in range(per_kind):
            parts = [function, f'"{intervals[i]}"', value_text(start[i], kind),
                     value_text(second[i], "number") if function == "advance" else
                     value_text(second[i], kind)]
            if has[i]:
                parts.append(f'"{keyword[i]}"')
                if base_has[i]:
                    parts.append(base[i])
            lines.append(",".join(parts))
        groups.append((kind, intervals, start, second, has, keyword, base_has, base))
    want, want_codes, _, _ = run_batch(ivl_command, lines, *options)

    got = np.empty(len(lines))
    got_typed = np.empty(len(lines))
    got_codes = np.empty(len(lines), dtype=np.int32)
    at = 0
    for kind, intervals, start, second, has, keyword, base_has, base in groups:
        for select, with_keyword, with_base in ((~has, False, False), (has & ~base_has, True, False),
                                                (base_has, True, True)):
            rows = np.flatnonzero(select) + at
            local = rows - at
            if rows.size == 0:
                continue
            args = [intervals[local], start[local], second[local]]
            if with_keyword:
                args.append(keyword[local])
            if with_base:
                args.append(base[local])
            fn = session.count if function == "count" else session.advance
            got[rows], got_codes[rows] = fn(*args, raw=True, return_codes=True)
            typed_args = list(args)
            typed_args[1] = typed(start[local], kind)
            if function == "count":
                typed_args[2] = typed(second[local], kind)
            r = fn(*typed_args)
            got_typed[rows] = r if function == "count" else untyped(r, kind)
        at += len(intervals)
    check_rows(lines, got, want, f"{function} raw")
    check_rows(lines, got_codes.astype(np.float64), want_codes.astype(np.float64),
               f"{function} result codes")
    if function == "advance":
        # Special missing values come back as NaT.
        want = np.where(want_codes != 0, np.nan, want)
    check_rows(lines, got_typed, want, f"{function} typed")
    assert (want_codes == 0).mean() > 0.5  # most requests are answered


def test_standard_counts(ivl_command):
    rng = np.random.default_rng(1)
    with ivl.Session() as session:
        run_family(ivl_command, session, rng, "count", ["date", "datetime", "time"],
                   interval_names, ROWS)


def test_standard_advances(ivl_command):
    rng = np.random.default_rng(2)
    with ivl.Session() as session:
        run_family(ivl_command, session, rng, "advance", ["date", "datetime", "time"],
                   interval_names, ROWS)


def custom_names(rng, size, kind):
    if kind == "date":
        names = ["FISCAL", "FISCAL2", "FISCAL3.2", "fiscal", "FISCAL12.5"]
    else:
        names = ["SHIFTS", "SHIFTS2", "SHIFTS4.3", "shifts"]
    return rng.choice(names, size).astype(object)


@pytest.mark.parametrize("function", ["count", "advance"])
def test_custom_intervals(ivl_command, calendars, function):
    rng = np.random.default_rng(3 if function == "count" else 4)
    intervalds = "FISCAL=CAL.FISCAL SHIFTS=CAL.SHIFTS"
    # Half the family's requests count, half advance.
    with ivl.Session(options={"INTERVALDS": intervalds}, libraries={"CAL": str(calendars)}) as session:
        run_family(ivl_command, session, rng, function, ["date", "datetime"], custom_names,
                   ROWS // 2, options=("--library", f"CAL={calendars}", "--intervalds", intervalds))
