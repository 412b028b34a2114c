"""Shared pieces of the Python tests: the build they run against, the ivl
command of that build, and generated calendars.

IVL_BUILD_DIR names the build (default build/x64 of the source tree); its
python/ folder holds the package and bin/ivl the command the results are
checked against."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("IVL_BUILD_DIR", ROOT / "build" / "x64")).resolve()
sys.path.insert(0, str(BUILD / "python"))

DAY0 = np.datetime64("1960-01-01", "D")
SECOND0 = np.datetime64("1960-01-01T00:00:00", "s")


@pytest.fixture(scope="session")
def ivl_command():
    path = BUILD / "bin" / "ivl"
    if not path.exists():
        pytest.fail(f"no ivl command at {path}; build first or set IVL_BUILD_DIR")
    return str(path)


def run_batch(ivl_command, lines, *options):
    """Runs `ivl batch` on lines; returns (host numbers, codes, flags, raw
    answers) with one entry per line."""
    text = "\n".join(lines) + "\n"
    done = subprocess.run([ivl_command, "--raw", *options, "batch"], input=text.encode(),
                          capture_output=True, check=False)
    answers = done.stdout.decode().splitlines()
    assert len(answers) == len(lines), done.stderr.decode()[-2000:]
    values = np.empty(len(lines))
    codes = np.empty(len(lines), dtype=np.int32)
    flags = np.empty(len(lines), dtype=np.int32)
    for i, a in enumerate(answers):
        v, c, f = a.split(",")
        values[i] = np.nan if v.startswith(".") else float(v)
        codes[i] = int(c)
        flags[i] = int(f)
    return values, codes, flags, answers


def fiscal_calendar(first="1989-12-31", years=42):
    """BEGIN, END and SEASON of a 4-4-5 week calendar (days from 1960)."""
    begin = []
    day = int((np.datetime64(first) - DAY0).astype(int))
    for _ in range(years):
        for weeks in (4, 4, 5) * 4:
            begin.append(day)
            day += 7 * weeks
    begin = np.array(begin, dtype=np.float64)
    end = np.append(begin[1:], day) - 1
    season = np.tile(np.arange(1, 13, dtype=np.float64), years)
    return begin, end, season


def shift_calendar(first="1989-12-31T06:00:00", rows=600, seed=7):
    """BEGIN of irregular periods in seconds from 1960 (periods of 2 to 40
    days starting at varied times of day)."""
    rng = np.random.default_rng(seed)
    start = int((np.datetime64(first) - SECOND0).astype(int))
    lengths = rng.integers(2 * 86400, 40 * 86400, size=rows)
    return np.concatenate([[start], start + np.cumsum(lengths)[:-1]]).astype(np.float64)


def write_calendars(folder):
    """Writes fiscal.csv (dates) and shifts.csv (datetimes) into folder."""
    begin, end, season = fiscal_calendar()
    with open(Path(folder) / "fiscal.csv", "w") as f:
        f.write("BEGIN:DATE9.,END:DATE9.,SEASON\n")
        for b, e, s in zip(begin, end, season):
            f.write(f"{np.datetime64(int(b), 'D') + (DAY0 - np.datetime64(0, 'D'))},"
                    f"{np.datetime64(int(e), 'D') + (DAY0 - np.datetime64(0, 'D'))},{int(s)}\n")
    shifts = shift_calendar()
    with open(Path(folder) / "shifts.csv", "w") as f:
        f.write("BEGIN:DATETIME19.\n")
        for b in shifts:
            f.write(f"{SECOND0 + np.timedelta64(int(b), 's')}\n")
