"""Arguments of the interval functions: texts, values and the form results
come back in.

Host numbers are float64: day 0 is 1960-01-01, a datetime counts seconds from
1960-01-01T00:00:00 and a time counts seconds of the day. The extension turns
datetime64 and timedelta64 ticks into host numbers and back; everything else
(Python objects, pandas wrappers, units the extension does not take) is
brought to one of those forms here.
"""

import datetime as _dt

import numpy as np

try:
    import pandas as _pd
except ImportError:  # pandas is optional for numpy users
    _pd = None

from . import _ivl

KIND_NUMBER = _ivl.KIND_NUMBER
KIND_DATE = _ivl.KIND_DATE
KIND_DATETIME = _ivl.KIND_DATETIME
KIND_TIME = _ivl.KIND_TIME
KIND_NAMES = {KIND_NUMBER: "plain numbers", KIND_DATE: "dates", KIND_DATETIME: "datetimes",
              KIND_TIME: "times of day"}

# Modes of a numeric column, as the extension reads them.
MODE_HOST = 0
MODE_DATETIME = 1
MODE_TIMEDELTA = 2

# Ticks per second of the units the extension converts; 0 stands for days.
TICKS_PER_SECOND = {"D": 0, "s": 1, "ms": 1000, "us": 1000000, "ns": 1000000000}
# Units brought to one of those first (exactly: each divides the target).
COARSER_UNITS = {"Y": "D", "M": "D", "W": "D", "h": "s", "m": "s", "generic": "D"}

MISSING_DOT = np.array([0xFFFFD10000000000], dtype=np.uint64).view(np.float64)[0]


def is_pandas(x):
    return _pd is not None and isinstance(x, (_pd.Series, _pd.Index))


class Value:
    """A numeric argument brought to a flat column the extension reads.

    array: the values (float64 host numbers, or int64-like datetime64 and
    timedelta64 ticks), any shape; mode and unit say which; form says how a
    result in the same form is given back: "float", "datetime64",
    "timedelta64", "date", "datetime", "timestamp", "time", "timedelta" (a
    Python scalar), or "object:<one of those>" (an array of Python objects,
    whose elements are rebuilt one by one)."""

    __slots__ = ("array", "mode", "unit", "form", "scalar", "pandas")

    def __init__(self, array, mode, unit, form, scalar, pandas=None):
        self.array = array
        self.mode = mode
        self.unit = unit
        self.form = form
        self.scalar = scalar
        self.pandas = pandas

    @property
    def ticks_per_second(self):
        return TICKS_PER_SECOND[self.unit] if self.mode != MODE_HOST else 0


def _refuse_zone(name, zone):
    raise ValueError(
        f"{name} holds timezone-aware values ({zone}); intervals are counted on wall-clock "
        f"time without zones: convert them first, e.g. with .tz_convert(None) for UTC or "
        f".tz_localize(None) to keep the local clock")


def _time_ticks(t, name):
    if t.tzinfo is not None:
        _refuse_zone(name, t.tzinfo)
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000000 + t.microsecond


def _datetime64_array(a, name):
    unit, _ = np.datetime_data(a.dtype)
    if unit in COARSER_UNITS:
        unit = COARSER_UNITS[unit]
        a = a.astype(f"M8[{unit}]")
    elif unit not in TICKS_PER_SECOND:
        raise TypeError(f"{name} is datetime64[{unit}]: units finer than ns are not taken; "
                        f"convert to datetime64[ns] or coarser")
    return a, unit


def _timedelta64_array(a, name):
    unit, _ = np.datetime_data(a.dtype)
    if unit in ("Y", "M"):
        raise TypeError(f"{name} is timedelta64[{unit}]: years and months are no lengths of "
                        f"time; give times of day in s, ms, us or ns")
    if unit in COARSER_UNITS:
        unit = COARSER_UNITS[unit]
        a = a.astype(f"m8[{unit}]")
    elif unit not in TICKS_PER_SECOND:
        raise TypeError(f"{name} is timedelta64[{unit}]: units finer than ns are not taken")
    return a, unit


def _from_objects(values, name):
    """An object array of Python values -> (array, mode, unit, element form)."""
    flat = values.ravel()
    forms = set()
    for v in flat:
        if v is None or (isinstance(v, float) and v != v):
            continue
        if _pd is not None and v is _pd.NaT:
            continue
        if _pd is not None and isinstance(v, _pd.Timestamp):
            if v.tzinfo is not None:
                _refuse_zone(name, v.tzinfo)
            forms.add("timestamp")
        elif isinstance(v, _dt.datetime):
            if v.tzinfo is not None:
                _refuse_zone(name, v.tzinfo)
            forms.add("datetime")
        elif isinstance(v, _dt.date):
            forms.add("date")
        elif isinstance(v, _dt.time):
            forms.add("time")
        elif isinstance(v, (_dt.timedelta, np.timedelta64)):
            forms.add("timedelta")
        elif isinstance(v, np.datetime64):
            forms.add("datetime64")
        elif isinstance(v, (bool, np.bool_)):
            raise TypeError(f"{name} holds a boolean ({v!r}); give dates, datetimes, times or numbers")
        elif isinstance(v, (int, float, np.integer, np.floating)):
            forms.add("float")
        elif isinstance(v, (str, bytes)):
            raise TypeError(f"{name} holds text ({v!r}); text is not read as a value: give "
                            f"datetime64 values, Python dates or numbers (e.g. np.datetime64({v!r}))")
        else:
            raise TypeError(f"{name} holds a {type(v).__name__} ({v!r}); give dates, datetimes, "
                            f"times or numbers")
    if not forms or forms == {"float"}:
        out = np.array([np.nan if _missing_object(v) else float(v) for v in flat], dtype=np.float64)
        return out.reshape(values.shape), MODE_HOST, None, "float"
    if forms <= {"date"}:
        out = np.array([np.datetime64("NaT") if _missing_object(v) else v for v in flat],
                       dtype="M8[D]")
        return out.reshape(values.shape), MODE_DATETIME, "D", "date"
    if forms <= {"date", "datetime", "timestamp", "datetime64"}:
        # Timestamps alone keep their nanoseconds; datetime64 values alone
        # their common unit; any other mixture is taken in microseconds,
        # which hold every year (nanoseconds end in 2262).
        def value(v):
            if _pd is not None and isinstance(v, _pd.Timestamp):
                return np.datetime64(v.value, "ns")
            return np.datetime64(v)
        conv = [np.datetime64("NaT") if _missing_object(v) else value(v) for v in flat]
        if forms == {"timestamp"}:
            out = np.array(conv, dtype="M8[ns]")
        elif forms == {"datetime64"}:
            out = np.array(conv)
        else:
            out = np.array(conv, dtype="M8[us]")
        out, unit = _datetime64_array(out, name)
        form = {frozenset({"timestamp"}): "timestamp",
                frozenset({"datetime64"}): "datetime64"}.get(frozenset(forms), "datetime")
        return out.reshape(values.shape), MODE_DATETIME, unit, form
    if forms == {"time"}:
        out = np.array([np.iinfo(np.int64).min if _missing_object(v) else _time_ticks(v, name)
                        for v in flat], dtype=np.int64).view("m8[us]")
        return out.reshape(values.shape), MODE_TIMEDELTA, "us", "time"
    if forms == {"timedelta"}:
        out = np.array([np.timedelta64("NaT") if _missing_object(v) else np.timedelta64(v)
                        for v in flat], dtype="m8[us]")
        return out.reshape(values.shape), MODE_TIMEDELTA, "us", "timedelta"
    raise TypeError(f"{name} mixes values of different kinds ({', '.join(sorted(forms))}); "
                    f"give one kind per argument")


def _missing_object(v):
    if v is None:
        return True
    if isinstance(v, float) and v != v:
        return True
    if _pd is not None and v is _pd.NaT:
        return True
    if isinstance(v, (np.datetime64, np.timedelta64)) and np.isnat(v):
        return True
    return False


def _from_array(a, name, raw):
    kind = a.dtype.kind
    if kind == "M":
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is {a.dtype}")
        a, unit = _datetime64_array(a, name)
        return a, MODE_DATETIME, unit, "datetime64"
    if kind == "m":
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is {a.dtype}")
        a, unit = _timedelta64_array(a, name)
        return a, MODE_TIMEDELTA, unit, "timedelta64"
    if kind in "fiu":
        return a.astype(np.float64, copy=False), MODE_HOST, None, "float"
    if kind == "b":
        raise TypeError(f"{name} is a boolean array; give dates, datetimes, times or numbers")
    if kind in "US":
        raise TypeError(f"{name} is an array of text ({a.dtype}); text is not read as a value: "
                        f"convert it, e.g. with .astype('datetime64[D]') or pandas.to_datetime")
    if kind == "O":
        a2, mode, unit, form = _from_objects(a, name)
        if raw and mode != MODE_HOST:
            raise TypeError(f"raw=True takes host numbers, but {name} holds {form} values")
        # An array of Python objects comes back as one: its elements rebuilt.
        return a2, mode, unit, (form if form in ("float", "datetime64") else "object:" + form)
    raise TypeError(f"{name} has dtype {a.dtype}, which is not a value type; give datetime64, "
                    f"timedelta64 or float values")


def read_value(x, name, raw=False):
    """Any argument a user may give as a start, end or n -> Value."""
    if x is None:
        return Value(np.array(np.nan), MODE_HOST, None, "float", True)
    if is_pandas(x):
        dtype = x.dtype
        if isinstance(dtype, _pd.DatetimeTZDtype):
            _refuse_zone(name, dtype.tz)
        if isinstance(dtype, _pd.PeriodDtype):
            raise TypeError(f"{name} holds periods; convert them with .dt.to_timestamp() first")
        if _pd.api.types.is_extension_array_dtype(dtype) and dtype.kind in "fiu":
            values = x.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            values = np.asarray(x)
        a, mode, unit, form = _from_array(values, name, raw)
        return Value(a, mode, unit, form, False, pandas=x)
    if isinstance(x, (str, bytes)):
        raise TypeError(f"{name} is text ({x!r}); text is not read as a value: give a "
                        f"datetime64, a Python date or datetime, or a number "
                        f"(for example np.datetime64({x!r}))")
    if isinstance(x, (bool, np.bool_)):
        raise TypeError(f"{name} is a boolean; give a date, datetime, time or number")
    if _pd is not None and x is _pd.NaT:
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is NaT")
        return Value(np.array(np.datetime64("NaT", "ns")), MODE_DATETIME, "ns", "timestamp", True)
    if isinstance(x, (np.datetime64, np.timedelta64)):
        a, mode, unit, form = _from_array(np.array(x), name, raw)
        return Value(a, mode, unit, form, True)
    if isinstance(x, (_dt.date, _dt.time, _dt.timedelta)):
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is a {type(x).__name__}")
        a, mode, unit, form = _from_objects(np.array([x], dtype=object), name)
        return Value(a.reshape(()), mode, unit, form, True)
    if isinstance(x, (int, float, np.integer, np.floating)):
        return Value(np.array(float(x)), MODE_HOST, None, "float", True)
    if isinstance(x, np.ndarray):
        a, mode, unit, form = _from_array(x, name, raw)
        return Value(a, mode, unit, form, False)
    if isinstance(x, (list, tuple)):
        try:
            arr = np.asarray(x)
        except ValueError:
            raise ValueError(f"{name} is a ragged list; give rows of one length") from None
        if arr.size == 0 and arr.dtype.kind == "f":
            arr = arr.astype(np.float64)
        a, mode, unit, form = _from_array(arr, name, raw)
        return Value(a, mode, unit, form, False)
    raise TypeError(f"{name} must be a date, datetime, time, number or an array of them, "
                    f"not {type(x).__name__}")


class Texts:
    """A text argument: its distinct values (bytes) and, for a column, each
    row's index into them (int32, any shape)."""

    __slots__ = ("values", "index", "pandas")

    def __init__(self, values, index, pandas=None):
        self.values = values
        self.index = index
        self.pandas = pandas

    @property
    def scalar(self):
        return self.index is None

    @property
    def shape(self):
        return () if self.index is None else self.index.shape


def _encode(text, name):
    if isinstance(text, bytes):
        return text
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(f"{name} {text!r} holds characters the host cannot read "
                         f"(it reads Latin-1 text)") from None


def read_texts(x, name):
    """An interval, method, alignment or base argument -> Texts (None when
    the argument is left out)."""
    if x is None:
        return None
    if isinstance(x, (str, bytes)):
        return Texts([_encode(x, name)], None)
    if isinstance(x, np.str_):
        return Texts([_encode(str(x), name)], None)
    pandas = x if is_pandas(x) else None
    if pandas is not None:
        values = np.asarray(x, dtype=object)
    elif isinstance(x, np.ndarray):
        if x.dtype.kind not in "USO":
            raise TypeError(f"{name} must be text, but it is an array of {x.dtype}")
        values = x.astype(object) if x.dtype.kind != "O" else x
    elif isinstance(x, (list, tuple)):
        values = np.empty(len(x), dtype=object)
        values[:] = list(x)
    else:
        raise TypeError(f"{name} must be text (a str) or an array of texts, "
                        f"not {type(x).__name__}")
    flat = values.ravel()
    if _pd is not None:
        codes, uniques = _pd.factorize(flat)
        uniques = list(uniques)
    else:
        uniques, codes = np.unique(np.array([("" if v is None else v) for v in flat], dtype=object),
                                   return_inverse=True)
        uniques = list(uniques)
    encoded = []
    for u in uniques:
        if isinstance(u, (str, np.str_, bytes)):
            encoded.append(_encode(str(u) if isinstance(u, np.str_) else u, name))
        elif u is None or (isinstance(u, float) and u != u):
            encoded.append(b"")
        else:
            where = int(np.flatnonzero(np.array([v is u or v == u for v in flat]))[0])
            raise TypeError(f"{name} must hold texts, but row {where} holds a "
                            f"{type(u).__name__} ({u!r})")
    codes = np.asarray(codes)
    if (codes < 0).any():  # missing texts (None, NaN) read as the empty text
        encoded.append(b"")
        codes = np.where(codes < 0, len(encoded) - 1, codes)
    index = codes.astype(np.int32, copy=False).reshape(values.shape)
    if not encoded:
        encoded = [b""]
    return Texts(encoded, index, pandas=pandas)
