"""ivl: count and advance date and time intervals on numpy arrays and pandas
columns.

    >>> import numpy as np, ivl
    >>> ivl.count("MONTH", np.datetime64("2015-01-31"), np.datetime64("2015-02-01"))
    1.0

Every call goes through the reference host and the interval module, row by
row, exactly as the ivl command does; the package only converts values and
shapes. Host numbers: day 0 is 1960-01-01, datetimes count seconds from
1960-01-01T00:00:00, times count seconds of the day.

Arguments (each a scalar or an array-like; all are broadcast together like
numpy):
  interval          text: a catalogue interval (MONTH, QTR2.2, DTHOUR,
                    WEEKDAY17W, R445MON, ...) or a custom interval's name.
  start, end        datetime64 (units D, s, ms, us, ns; Y, M, W become D and
                    h, m become s; either byte order), Python date/datetime/
                    time, pandas Timestamp/Series/DatetimeIndex, timedelta64
                    or datetime.time for times of day, or numbers taken as
                    host numbers (whole numbers that a double cannot hold
                    exactly, beyond 2**53, are refused). The interval decides what a
                    value means: a date given to a datetime interval is its
                    midnight; a datetime given to a date interval is that
                    date when it lies exactly at midnight and is refused
                    when it has a time of day (use the interval's DT form,
                    e.g. DTMONTH); a datetime given to a time interval (or a
                    time to a date one) is refused. Timezone-aware values
                    are refused: convert them to wall-clock time first.
  n                 numbers: how many intervals to move.
  method            "D" (discrete, the default: boundaries crossed) or "C"
                    (continuous: whole intervals elapsed).
  alignment         None (the beginning), "B", "M", "E" or "S".
  base              a base interval (only with an alignment).

Missing values: NaT, NaN, None and pd.NA are missing values in and out, as
are the masked rows of a numpy.ma masked array (the result is then masked
there too). In a column of methods or alignments a missing entry is the
default (D, B); a row without an interval gives a missing result. An empty
column gives an empty result.

Results come back in the caller's form: counts as float64 (a float for
scalars), advanced values as the start's type and unit (datetime64[D] for
dates, datetime64[s] when a date is moved by a datetime interval, Python
date for a date). Any pandas argument gives a pandas result with its index
(a Series, or an Index for an Index), named as pandas arithmetic names it:
the name every pandas argument shares, else none. A missing value in gives
NaT/NaN out, as does a row the module cannot answer.

Fractions of a second: a value is never moved out of the second it lies in
on its way to a host number and back. A start the call leaves in place or
moves by whole seconds comes back with its own ticks in every unit (D, s,
ms, us, ns); other results are exact to the precision of a host number (a
double of seconds from 1960: about 0.24 us in 2024).

Keywords:
  errors="raise"    raises IntervalError for the first row the module could
                    not answer, with its row, code, flagged argument and the
                    reason; rows with missing values still give NaT/NaN.
  return_codes=True returns (result, codes), the per-row result codes.
  raw=True          takes and gives host numbers (float64), missing values
                    .A to .Z and ._ bit for bit.
  threads=N         splits the rows over N host sessions run in parallel
                    (at most one per core: larger N is taken as the number
                    of cores).

An interval, method, alignment or base that applies to every row and is not
valid raises IntervalError at once. A result that the start's unit cannot
hold (datetime64[ns] spans 1677-09-21 to 2262-04-11, Python datetime the
years 1 to 9999) raises OverflowError naming the row.
"""

from ._session import (ADVANCE_DOC, COUNT_DOC, SESSION_DOC, STATUS_INVALID_ARGUMENT, STATUS_MISSING_ARGUMENT,
                       STATUS_OK, IntervalError, Session, default_session, from_host, result_name,
                       to_host)
from . import _ivl
from ._values import MISSING_DOT  # noqa: F401 - ivl.MISSING_DOT, the missing value "."

__all__ = ["count", "advance", "Session", "IntervalError", "result_name", "missing",
           "missing_letter", "interval_kind", "to_host", "from_host", "STATUS_OK", "STATUS_MISSING_ARGUMENT",
           "STATUS_INVALID_ARGUMENT"]


def count(interval, start, end, method="D", *, session=None, errors="coerce",
          return_codes=False, raw=False, threads=1):
    s = session if session is not None else default_session()
    return s.count(interval, start, end, method, errors=errors, return_codes=return_codes,
                   raw=raw, threads=threads)


def advance(interval, start, n, alignment=None, base=None, *, session=None, errors="coerce",
            return_codes=False, raw=False, threads=1):
    s = session if session is not None else default_session()
    return s.advance(interval, start, n, alignment, base, errors=errors,
                     return_codes=return_codes, raw=raw, threads=threads)


count.__doc__ = COUNT_DOC + SESSION_DOC
advance.__doc__ = ADVANCE_DOC + SESSION_DOC


def interval_kind(interval, *, session=None):
    """The kind of values interval takes: "date", "datetime", "time" or
    "number" (OBS, NONE, a custom interval without a date format).
    IntervalError when the text is not an interval. session: as for count."""
    s = session if session is not None else default_session()
    return s.interval_kind(interval)


def missing(letter="."):
    """The host's missing value of a letter (".", "A" to "Z", "_") as a
    float64 whose bits the module reads (for raw=True)."""
    if isinstance(letter, str) and len(letter) == 1 and ord(letter) < 128:
        value = _ivl.missing(letter)
        # The host gives "." for a letter that is not one: the letter must
        # read back.
        if _ivl.missing_letter(value) == (letter.upper() if letter != "_" else "_"):
            return value
    raise ValueError(f"a missing value's letter is '.', 'A' to 'Z' or '_', not {letter!r}")


def missing_letter(value):
    """The letter of a host missing value (".", "A" to "Z", "_"), or None
    when value is an ordinary number or another NaN."""
    return _ivl.missing_letter(float(value))
