"""The table of cases every front end answers alike (tests/cases/
front_end_cases.tsv), through the Python package: each value given as the
numpy value its text writes (a date as datetime64[D], a datetime as
datetime64 of its digits, a whole number as a Python int, another number
(or inf) as a float), errors="raise", and the answer compared with the table's."""

import re
import sys

import numpy as np
import pytest

import ivl
from conftest import ROOT

sys.path.insert(0, str(ROOT / "tests" / "cases"))
from front_end_cases import front_end_cases  # noqa: E402


def python_rows():
    return [pytest.param(row, id=f"{n}:{row['interval']} {row['start']} {row['third']}"[:70])
            for n, row in front_end_cases("python")]


def value(text):
    """The Python value a table text writes."""
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?\d*\.\d+|-?inf", text):
        return float(text)
    return np.datetime64(text.replace(" ", "T"))


def quoted_values(words):
    """The message words as a pattern: a quoted value (a date or a time) may
    be written in the package's own form of it."""
    parts = re.split(r"('[0-9][0-9:T. -]*')", words)
    return "".join(r"'[^']*'" if p.startswith("'") else re.escape(p) for p in parts)


@pytest.mark.parametrize("case", python_rows())
def test_the_front_end_case(case):
    call = ivl.count if case["function"] == "count" else ivl.advance
    args = [case["interval"], value(case["start"]), value(case["third"]), case["word"] or None]
    if case["function"] == "advance":
        args.append(case["base"] or None)
    if case["expect"] == "refused":
        with pytest.raises((ivl.IntervalError, TypeError, ValueError)) as e:
            call(*args, errors="raise")
        assert re.search(quoted_values(case["words"]), str(e.value)), str(e.value)
        return
    got = call(*args, errors="raise")
    want = value(case["expect"])
    if isinstance(want, np.datetime64):
        assert isinstance(got, np.datetime64) and got == want, got
    else:
        assert got == float(want), got
