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

if _pd is not None:
    _ivl.quick_timestamp(_pd.Timestamp)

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

MISSING_DOT = _ivl.missing(".")
NAT = np.iinfo(np.int64).min


def is_pandas(x):
    return _pd is not None and isinstance(x, (_pd.Series, _pd.Index))


class Form:
    """How the values of one form reach the extension and come back.

    name: the form's name; mode: MODE_HOST, MODE_DATETIME or MODE_TIMEDELTA;
    element: for forms of Python objects, the function rebuilding one result
    element from a datetime64/timedelta64 scalar (None for numpy forms);
    nat: the element a missing result becomes."""

    __slots__ = ("name", "mode", "element", "nat")

    def __init__(self, name, mode, element=None, nat=None):
        self.name = name
        self.mode = mode
        self.element = element
        self.nat = nat

    def __repr__(self):
        return f"<form {self.name}>"


def _python_year(t):
    year = int(str(t.astype("M8[Y]")))
    if not 1 <= year <= 9999:
        raise OverflowError(f"the result {t} lies beyond the years 1 to 9999 that Python's "
                            f"datetime can hold; give the start as datetime64")


def _as_date(t):
    _python_year(t)
    return t.astype("M8[D]").astype(object) if np.datetime_data(t.dtype)[0] == "D" else \
        t.astype("M8[us]").astype(object)


def _as_datetime(t):
    _python_year(t)
    return t.astype("M8[us]").astype(object)


def _as_timestamp(t):
    return _pd.Timestamp(t)


def _as_time(t):
    us = int(t.astype("m8[us]").astype(np.int64))
    if not 0 <= us < 86400 * 1000000:
        raise OverflowError(
            f"the result {us / 1e6} s lies outside one day, which datetime.time cannot "
            f"hold; give the start as timedelta64 (or numbers with raw=True)")
    s, u = divmod(us, 1000000)
    return _dt.time(s // 3600, s // 60 % 60, s % 60, u)


def _as_timedelta(t):
    return _dt.timedelta(microseconds=int(t.astype("m8[us]").astype(np.int64)))


# Every form a value can take, by name: numpy's own and Python objects.
FORMS = {f.name: f for f in (
    Form("float", MODE_HOST),
    Form("datetime64", MODE_DATETIME),
    Form("timedelta64", MODE_TIMEDELTA),
    Form("date", MODE_DATETIME, _as_date),
    Form("datetime", MODE_DATETIME, _as_datetime),
    Form("timestamp", MODE_DATETIME, _as_timestamp, nat=_pd.NaT if _pd is not None else None),
    Form("time", MODE_TIMEDELTA, _as_time),
    Form("timedelta", MODE_TIMEDELTA, _as_timedelta),
)}


class Value:
    """A numeric argument brought to a flat column the extension reads.

    array: the values (float64 host numbers, or int64-like datetime64 and
    timedelta64 ticks), any shape; unit says which ticks; form (a Form) says
    how a result in the same form is given back; scalar: one value given
    alone; objects: an array of Python objects (results are rebuilt element
    by element); pandas: the pandas object given; mask: the rows a masked
    array masked (None when it is no masked array)."""

    __slots__ = ("array", "unit", "form", "scalar", "objects", "pandas", "mask")

    def __init__(self, array, unit, form, scalar, objects=False, pandas=None, mask=None):
        self.array = array
        self.unit = unit
        self.form = FORMS[form]
        self.scalar = scalar
        self.objects = objects
        self.pandas = pandas
        self.mask = mask

    @property
    def mode(self):
        return self.form.mode

    @property
    def ticks_per_second(self):
        return TICKS_PER_SECOND[self.unit] if self.form.mode != MODE_HOST else 0


def _refuse_inexact(name, x):
    raise ValueError(f"{name} holds {x}, a whole number that a host number (a double) cannot "
                     f"hold exactly (beyond 2^53); give a smaller number")


def _whole_number(x, name):
    """A Python or numpy whole number -> its host number, by the host's rule."""
    if not -2**63 <= x < 2**63:
        _refuse_inexact(name, x)
    out = np.empty(1)
    if _ivl.integers_to_host(np.array([x], dtype=np.int64), out) >= 0:
        _refuse_inexact(name, x)
    return float(out[0])


def _whole_numbers(a, name):
    """An array of whole numbers -> float64 host numbers, by the host's rule."""
    if a.dtype.kind == "u" and a.size and int(a.max()) >= 2**63:
        _refuse_inexact(name, int(a.max()))
    flat = np.ascontiguousarray(a, dtype=np.int64).reshape(-1)
    out = np.empty(flat.size)
    bad = _ivl.integers_to_host(flat, out)
    if bad >= 0:
        _refuse_inexact(name, int(flat[bad]))
    return out.reshape(a.shape)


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
        if _missing_object(v):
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
            if isinstance(v, (int, np.integer)):
                _whole_number(v, name)
            forms.add("float")
        elif isinstance(v, (str, bytes)):
            raise TypeError(f"{name} holds text ({v!r}); text is not read as a value: give "
                            f"datetime64 values, Python dates or numbers (e.g. np.datetime64({v!r}))")
        else:
            raise TypeError(f"{name} holds a {type(v).__name__} ({v!r}); give dates, datetimes, "
                            f"times or numbers")
    if not forms or forms == {"float"}:
        out = np.array([np.nan if _missing_object(v) else
                        _whole_number(v, name) if isinstance(v, (int, np.integer)) else float(v)
                        for v in flat], dtype=np.float64)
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
    if _pd is not None and v is _pd.NA:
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
    if not a.dtype.isnative:  # big-endian data on this machine, or the reverse
        a = a.astype(a.dtype.newbyteorder("="))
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
    if kind in "iu" and a.dtype.itemsize == 8:
        return _whole_numbers(a, name), MODE_HOST, None, "float"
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
        return a2, mode, unit, form
    raise TypeError(f"{name} has dtype {a.dtype}, which is not a value type; give datetime64, "
                    f"timedelta64 or float values")


def read_value(x, name, raw=False):
    """Any argument a user may give as a start, end or n -> Value."""
    if x is None or (_pd is not None and x is _pd.NA):
        return Value(np.array(np.nan), None, "float", True)
    if isinstance(x, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(x)
        value = read_value(np.asarray(x.data), name, raw)
        missing = np.nan if value.mode == MODE_HOST else np.iinfo(np.int64).min
        array = value.array.copy()
        array.view(np.float64 if value.mode == MODE_HOST else np.int64)[mask] = missing
        value.array = array
        value.mask = mask
        return value
    if is_pandas(x):
        dtype = x.dtype
        if isinstance(dtype, _pd.DatetimeTZDtype):
            _refuse_zone(name, dtype.tz)
        if isinstance(dtype, _pd.PeriodDtype):
            raise TypeError(f"{name} holds periods; convert them with .dt.to_timestamp() first")
        if _pd.api.types.is_extension_array_dtype(dtype) and dtype.kind in "fiu":
            values = x.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            values = x.to_numpy()
        a, mode, unit, form = _from_array(values, name, raw)
        return Value(a, unit, form, False, values.dtype.kind == "O" and form not in ("float", "datetime64"),
                     pandas=x)
    if isinstance(x, (str, bytes)):
        raise TypeError(f"{name} is text ({x!r}); text is not read as a value: give a "
                        f"datetime64, a Python date or datetime, or a number "
                        f"(for example np.datetime64({x!r}))")
    if isinstance(x, (bool, np.bool_)):
        raise TypeError(f"{name} is a boolean; give a date, datetime, time or number")
    if _pd is not None and x is _pd.NaT:
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is NaT")
        return Value(np.array(np.datetime64("NaT", "ns")), "ns", "timestamp", True)
    if isinstance(x, (np.datetime64, np.timedelta64)):
        a, mode, unit, form = _from_array(np.array(x), name, raw)
        return Value(a, unit, form, True)
    if isinstance(x, (_dt.date, _dt.time, _dt.timedelta)):
        if raw:
            raise TypeError(f"raw=True takes host numbers, but {name} is a {type(x).__name__}")
        a, mode, unit, form = _from_objects(np.array([x], dtype=object), name)
        return Value(a.reshape(()), unit, form, True)
    if isinstance(x, (int, np.integer)):
        return Value(np.array(_whole_number(x, name)), None, "float", True)
    if isinstance(x, (int, float, np.integer, np.floating)):
        return Value(np.array(float(x)), None, "float", True)
    if isinstance(x, np.ndarray):
        a, mode, unit, form = _from_array(x, name, raw)
        return Value(a, unit, form, False, x.dtype.kind == "O" and form not in ("float", "datetime64"))
    if isinstance(x, (list, tuple)):
        try:
            arr = np.asarray(x)
        except ValueError:
            raise ValueError(f"{name} is a ragged list; give rows of one length") from None
        if arr.size == 0 and arr.dtype.kind == "f":
            arr = arr.astype(np.float64)
        a, mode, unit, form = _from_array(arr, name, raw)
        return Value(a, unit, form, False, arr.dtype.kind == "O" and form not in ("float", "datetime64"))
    raise TypeError(f"{name} must be a date, datetime, time, number or an array of them, "
                    f"not {type(x).__name__}")


class Texts:
    """A text argument: its distinct values (bytes) and, for a column, each
    row's index into them (int32, any shape). missing: the index of the
    rows that hold no text (None, NaN, pd.NA, a masked row), None when no
    row does; a missing text has the empty value b""."""

    __slots__ = ("values", "index", "pandas", "missing")

    def __init__(self, values, index, pandas=None, missing=None):
        self.values = values
        self.index = index
        self.pandas = pandas
        self.missing = missing

    @property
    def scalar(self):
        return self.index is None

    @property
    def shape(self):
        return () if self.index is None else self.index.shape

    def text_of(self, row, shape):
        """The text of flat row of a call of shape."""
        if self.index is None or len(self.values) == 1:
            return self.values[0]
        return self.values[int(np.broadcast_to(self.index, shape).reshape(-1)[row])]

    def filled(self, default):
        """The same texts with default in the rows that hold none."""
        if self.missing is None:
            return self
        values = list(self.values)
        values[self.missing] = default
        return Texts(values, self.index, self.pandas)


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
    mask = None
    if isinstance(x, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(x)
        x = np.asarray(x.data)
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
    if mask is not None:
        values = values.copy()
        values[mask] = None
    flat = values.ravel()
    if _pd is not None:
        codes, uniques = _pd.factorize(flat)
        uniques = list(uniques)
    else:
        present = np.array([not _missing_object(v) for v in flat], dtype=bool)
        uniques, codes = np.unique(np.array([v if p else "" for v, p in zip(flat, present)],
                                            dtype=object), return_inverse=True)
        uniques = list(uniques)
        codes = np.where(present, codes, -1)
    encoded = []
    for u in uniques:
        if isinstance(u, (str, np.str_, bytes)):
            encoded.append(_encode(str(u) if isinstance(u, np.str_) else u, name))
        elif _missing_object(u):
            encoded.append(None)
        else:
            where = int(np.flatnonzero(np.array([v is u or v == u for v in flat]))[0])
            raise TypeError(f"{name} must hold texts, but row {where} holds a "
                            f"{type(u).__name__} ({u!r})")
    codes = np.asarray(codes)
    missing = None
    if (codes < 0).any() or None in encoded:
        # Every missing text (None, NaN, pd.NA) is one value.
        missing = len(encoded)
        codes = np.where(codes < 0, missing, codes)
        for i, e in enumerate(encoded):
            if e is None:
                codes = np.where(codes == i, missing, codes)
        encoded.append(b"")
        encoded = [b"" if e is None else e for e in encoded]
    index = codes.astype(np.int32, copy=False).reshape(values.shape)
    return Texts(encoded, index, pandas=pandas, missing=missing)
