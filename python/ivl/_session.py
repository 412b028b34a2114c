"""Host sessions and the two interval functions over arrays."""

import datetime as _dt
import os
import pickle
import threading

import numpy as np

from . import _ivl
from . import _values as V

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

STATUS_OK = 0
STATUS_MISSING_ARGUMENT = 120833
STATUS_INVALID_ARGUMENT = 120836

_COUNT_ARGUMENTS = ("interval", "start", "end", "method")
_ADVANCE_ARGUMENTS = ("interval", "start", "n", "alignment", "base")


class IntervalError(ValueError):
    """A call the module could not answer.

    row: the failing row (an int for one dimension, a tuple otherwise; None
    when the failure applies to every row); label: its index label for
    pandas input; code: the module's result code; flag: the number of the
    argument the module flagged (1 interval, 2 start, 3 end or n, 4 method
    or alignment, 5 base), 0 when none."""

    def __init__(self, message, code, flag=0, row=None, label=None):
        super().__init__(message)
        self.code = code
        self.flag = flag
        self.row = row
        self.label = label


def result_name(code):
    """The name and meaning of a result code."""
    return _ivl.result_name(int(code))


# ---- Settings ---------------------------------------------------------------

class _Table:
    """A data set served from memory: variable names, formats and float64
    columns of host numbers."""

    __slots__ = ("names", "formats", "columns")

    def __init__(self, names, formats, columns):
        self.names = names
        self.formats = formats
        self.columns = columns

    def __reduce__(self):
        return (_Table, (self.names, self.formats, self.columns))


def _table_column(values, name):
    """A column of a calendar -> (float64 host numbers, format)."""
    a = np.asarray(values)
    if a.dtype.kind == "O":
        a, _, _, _ = V._from_objects(a, f"column {name}")
    if a.dtype.kind == "M":
        if V._pd is not None and isinstance(getattr(values, "dtype", None), V._pd.DatetimeTZDtype):
            V._refuse_zone(f"column {name}", values.dtype.tz)
        unit = np.datetime_data(a.dtype)[0]
        days = a.astype("M8[D]")
        nat = np.isnat(a)
        # Whole days (datetime64[D], or every value at midnight) are dates.
        if unit in ("D", "W", "M", "Y") or bool(np.all((a == days) | nat)):
            host = days.view(np.int64).astype(np.float64) + 3653.0
            fmt = "DATE9."
        else:
            ns = a.astype("M8[ns]").view(np.int64)
            whole = np.floor_divide(ns, 1000000000)
            host = (whole - (-3653 * 86400)).astype(np.float64) + (ns - whole * 1000000000) / 1e9
            fmt = "DATETIME19."
        host[nat] = V.MISSING_DOT
        return np.ascontiguousarray(host), fmt
    if a.dtype.kind in "fiu":
        return np.ascontiguousarray(a, dtype=np.float64), ""
    raise TypeError(f"column {name} of a calendar must hold dates, datetimes or numbers, "
                    f"not {a.dtype}")


def _read_table(table, where):
    formats = {}
    if isinstance(table, tuple) and len(table) == 2 and isinstance(table[1], dict):
        table, formats = table
    if isinstance(table, _Table):
        return table
    if V._pd is not None and isinstance(table, V._pd.DataFrame):
        items = [(str(c), table[c]) for c in table.columns]
    elif isinstance(table, dict):
        items = [(str(k), v) for k, v in table.items()]
    else:
        raise TypeError(f"{where} must be a folder (str or path), a DataFrame or a dict of "
                        f"columns, not {type(table).__name__}")
    if not any(n.upper() == "BEGIN" for n, _ in items):
        raise ValueError(f"{where} has no BEGIN column (columns: {', '.join(n for n, _ in items)})")
    names, fmts, columns = [], [], []
    rows = None
    for n, v in items:
        host, fmt = _table_column(v, n)
        if host.ndim != 1:
            raise ValueError(f"column {n} of {where} is not one-dimensional")
        if rows is not None and len(host) != rows:
            raise ValueError(f"the columns of {where} differ in length")
        rows = len(host)
        names.append(n)
        fmts.append(formats.get(n, fmt))
        columns.append(host)
    return _Table(names, fmts, columns)


def _read_options(options):
    if options is None:
        return ()
    if isinstance(options, dict):
        options = list(options.items())
    out = []
    for item in options:
        if not (isinstance(item, (tuple, list)) and len(item) == 2):
            raise TypeError("options must be a dict of option names and values, e.g. "
                            "{'INTERVALDS': 'FISCAL=CAL.FISCAL'}")
        name, value = item
        if not isinstance(name, str) or not isinstance(value, str):
            raise TypeError(f"option {name!r}: names and values must be text")
        out.append((name.upper(), value))
    return tuple(out)


def _read_libraries(libraries):
    if libraries is None:
        return ()
    if not isinstance(libraries, dict):
        raise TypeError("libraries must be a dict: library name -> a folder of CSV data sets, "
                        "or -> a dict of member name -> DataFrame (or dict of columns)")
    out = []
    for name, lib in libraries.items():
        if not isinstance(name, str):
            raise TypeError(f"library name {name!r} must be text")
        if isinstance(lib, (str, os.PathLike)):
            out.append((name, os.fspath(lib)))
        elif isinstance(lib, dict):
            members = tuple((str(m), _read_table(t, f"library {name} member {m}"))
                            for m, t in lib.items())
            out.append((name, members))
        else:
            raise TypeError(f"library {name}: give a folder (str or path) or a dict of "
                            f"member name -> DataFrame, not {type(lib).__name__}")
    return tuple(out)


# ---- Sessions ---------------------------------------------------------------

class Session:
    """One host session: options, data set libraries and the module loaded
    through the reference host.

    options: a dict of host options, e.g. {"INTERVALDS": "FISCAL=CAL.FISCAL"}.
    libraries: a dict of library names; each maps to a folder of CSV data
    sets, or to a dict of member names and tables (a pandas DataFrame or a
    dict of arrays with a BEGIN and optionally END and SEASON column). A
    table column of datetime64 values is read as dates when every value
    lies at midnight (format DATE9.), else as datetimes (DATETIME19.);
    numbers have no format. A member given as (table, {"BEGIN": "DATE9."})
    sets formats itself.

    A session closes with close() or at the end of a with block. It pickles
    as its settings: unpickling opens an equal session (once per thread of a
    process, shared by every copy unpickled there)."""

    def __init__(self, options=None, libraries=None):
        self._options = _read_options(options)
        self._libraries = _read_libraries(libraries)
        self._lock = threading.Lock()
        self._kinds = {}      # interval bytes -> kind, or the host's message
        self._keywords = {}   # (function, keyword, base) bytes -> the flag the module set
        self._pool = []
        self._host = self._open_host()

    def _open_host(self):
        host = _ivl.Session(PACKAGE_DIR)
        try:
            for name, lib in self._libraries:
                if isinstance(lib, str):
                    host.add_library(name, lib)
                else:
                    for member, table in lib:
                        host.add_table(name, member, table.names, table.formats, table.columns)
            for name, value in self._options:
                host.set_option(name, value)
        except Exception:
            host.close()
            raise
        return host

    # -- lifetime

    def close(self):
        """Closes the host sessions; later calls raise ValueError."""
        with self._lock:
            for h in [self._host] + self._pool:
                h.close()
            self._pool = []

    @property
    def closed(self):
        return self._host.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce__(self):
        settings = (self._options, self._libraries)
        return (_rebuild, (pickle.dumps(settings, protocol=pickle.HIGHEST_PROTOCOL),))

    def __repr__(self):
        state = "closed" if self.closed else "open"
        libs = ", ".join(name for name, _ in self._libraries)
        return f"<ivl.Session {state} options={dict(self._options)!r} libraries=[{libs}]>"

    @property
    def options(self):
        return dict(self._options)

    def version(self):
        """The module's version record as 26 words."""
        return self._host.version()

    def _hosts(self, threads):
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
            raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
        threads = int(threads)
        if threads > len(self._pool) + 1:
            with self._lock:
                if self._host.closed:
                    raise ValueError("the session is closed")
                while len(self._pool) + 1 < threads:
                    self._pool.append(self._open_host())
        return [self._host] + self._pool[:threads - 1]

    # -- intervals

    def interval_kind(self, interval):
        """The kind of values an interval takes: "date", "datetime", "time" or
        "number". IntervalError when the text is not an interval."""
        kind = self._kind(V._encode(interval, "interval"))
        if isinstance(kind, str):
            raise IntervalError(kind, STATUS_INVALID_ARGUMENT, 1)
        return {V.KIND_DATE: "date", V.KIND_DATETIME: "datetime", V.KIND_TIME: "time",
                V.KIND_NUMBER: "number"}[kind]

    def _kind(self, text):
        k = self._kinds.get(text)
        if k is None:
            try:
                k = self._host.interval_kind(text)
            except ValueError as e:
                k = str(e)
                if self._host.closed:
                    raise
            self._kinds[text] = k
        return k

    def _keyword_flag(self, advance, keyword, base):
        """The flag a call with this method or alignment (and base) sets on
        an interval and values that are surely valid."""
        key = (advance, keyword, base)
        flag = self._keywords.get(key)
        if flag is None:
            out = np.empty(1)
            codes = np.empty(1, dtype=np.int32)
            flags = np.empty(1, dtype=np.uint8)
            zero = (np.zeros(1), V.MODE_HOST, 0, True)
            if advance:
                _ivl.advance([self._host], 1, ([b"DAY"], None), [V.KIND_DATE], zero, zero,
                             ([keyword], None), None if base is None else ([base], None),
                             (out, V.MODE_HOST, 0, True), codes, flags)
                flag = int(flags[0]) if codes[0] != 0 else 0
            else:
                _ivl.count([self._host], 1, ([b"DAY"], None), [V.KIND_DATE], zero, zero,
                           ([keyword], None), (out, V.MODE_HOST, 0, True), codes, flags)
                flag = 4 if codes[0] != 0 else 0
            self._keywords[key] = flag
        return flag

    # -- the functions

    def count(self, interval, start, end, method="D", *, errors="coerce", return_codes=False,
              raw=False, threads=1):
        """How many boundaries of interval lie between start and end (see
        ivl.count)."""
        return _call(self, False, interval, start, end, method, None, errors, return_codes, raw,
                     threads)

    def advance(self, interval, start, n, alignment=None, base=None, *, errors="coerce",
                return_codes=False, raw=False, threads=1):
        """The value n intervals from start (see ivl.advance)."""
        return _call(self, True, interval, start, n, alignment, base, errors, return_codes, raw,
                     threads)


_rebuilt = threading.local()


def _rebuild(settings):
    cache = getattr(_rebuilt, "sessions", None)
    if cache is None:
        cache = _rebuilt.sessions = {}
    s = cache.get(settings)
    if s is None or s.closed:
        options, libraries = pickle.loads(settings)
        s = Session.__new__(Session)
        s._options = options
        s._libraries = libraries
        s._lock = threading.Lock()
        s._kinds = {}
        s._keywords = {}
        s._pool = []
        s._host = s._open_host()
        cache[settings] = s
    return s


_default = threading.local()


def default_session():
    """This thread's session without options or libraries (each thread has
    its own, so that threads run in parallel)."""
    s = getattr(_default, "session", None)
    if s is None or s.closed:
        s = _default.session = Session()
    return s


# ---- One call ---------------------------------------------------------------

def _quote(b):
    text = b.decode("latin-1")
    return repr(text if len(text) <= 60 else text[:57] + "...")


def _value_kind(value):
    if value.mode == V.MODE_HOST:
        return V.KIND_NUMBER
    if value.mode == V.MODE_TIMEDELTA:
        return V.KIND_TIME
    return V.KIND_DATE if value.unit == "D" else V.KIND_DATETIME


def _sample_text(value, row=None):
    """A value of the argument in the host's text form, for messages: row's,
    or the first one that is not missing."""
    flat = value.array.reshape(-1)
    if value.mode == V.MODE_HOST:
        return repr(float(flat[0])) if flat.size else ""
    present = flat[~np.isnat(flat)] if row is None else flat[row:row + 1]
    if not present.size:
        return ""
    kind = _value_kind(value)
    host = np.empty(1)
    _ivl.to_host((present[:1].view(np.int64), value.mode, value.ticks_per_second, False), kind, host)
    return _ivl.format_value(float(host[0]), kind)


def _check_fit(name, value, kinds, texts):
    """Refuses a value whose kind an interval of the call does not take, by
    the host's rule. Datetimes given to a date interval are let through here:
    the extension takes those at midnight as dates and refuses the others."""
    vk = _value_kind(value)
    if vk == V.KIND_NUMBER:
        return
    for k, t in zip(kinds, texts):
        if k < 0 or (vk == V.KIND_DATETIME and k == V.KIND_DATE):
            continue
        message = _ivl.fit(vk, k, 0.0, _sample_text(value))
        if message is not None:
            raise TypeError(f"{name}: {message} (the interval {_quote(t)})")


def _refuse_row(name, value, row, shape, text):
    where = np.unravel_index(row, shape) if len(shape) > 1 else row
    flat = value.array.reshape(-1)
    shown = _sample_text(value, 0 if flat.size == 1 else row)
    message = _ivl.fit(V.KIND_DATETIME, V.KIND_DATE, 0.0, shown)
    raise TypeError(f"{name}: row {where}: {message} (the interval {_quote(text)}; datetimes at "
                    f"midnight count as dates, other datetimes need a datetime interval such as "
                    f"the DT form of a catalogue interval)")


def _flat(a, shape):
    """A 1-d view or copy of a broadcast to shape, for the extension."""
    if a.shape == shape and a.ndim == 1:
        flat = a
    else:
        flat = np.ascontiguousarray(np.broadcast_to(a, shape)).reshape(-1)
    if flat.strides[0] % flat.itemsize:
        flat = flat.copy()
    return flat


def _number_column(value, shape):
    a = value.array
    if a.size == 1 and a.ndim <= 1 or value.scalar:
        data = a.reshape(1)
        if data.dtype.kind in "Mm":
            data = data.view(np.int64)
        return (data, value.mode, value.ticks_per_second, True)
    flat = _flat(a, shape)
    if flat.dtype.kind in "Mm":
        flat = flat.view(np.int64)
    return (flat, value.mode, value.ticks_per_second, False)


def _text_column(texts, shape):
    if texts is None:
        return None
    if texts.index is None or len(texts.values) == 1:
        return ([texts.values[0]], None)
    return (texts.values, _flat(texts.index, shape))


def _pandas_of(args):
    """The first pandas argument, after checking that all share one index."""
    first = None
    for name, a in args:
        p = a.pandas if a is not None else None
        if p is None:
            continue
        if first is None:
            first = (name, p)
            continue
        left = first[1].index if hasattr(first[1], "index") and not isinstance(first[1], V._pd.Index) else first[1]
        right = p.index if not isinstance(p, V._pd.Index) else p
        if isinstance(first[1], V._pd.Index) or isinstance(p, V._pd.Index):
            if len(first[1]) != len(p):
                raise ValueError(f"{first[0]} and {name} differ in length")
            continue
        if not left.equals(right):
            raise ValueError(f"{first[0]} and {name} are pandas objects with different indexes; "
                             f"align them first (for example a, b = a.align(b))")
    return None if first is None else first[1]


def _result_kind(value, kinds):
    """The unit results come back in for a datetime64 start."""
    if value.unit == "D" and any(k == V.KIND_DATETIME for k in kinds):
        return "s"  # a date moved by a datetime interval has a time of day
    return value.unit


def _raise_unrepresentable(function, row, host_value, value, out_unit, kind, shape):
    where = np.unravel_index(row, shape) if len(shape) > 1 else row
    if value.mode == V.MODE_TIMEDELTA:
        text, dtype, limits = _ivl.format_value(host_value, V.KIND_TIME), "timedelta64", ""
    else:
        shown = V.KIND_DATE if kind == V.KIND_DATE else V.KIND_DATETIME
        text, dtype = _ivl.format_value(host_value, shown), "datetime64"
        limits = " (1677-09-21 to 2262-04-11)" if out_unit == "ns" else ""
    raise OverflowError(
        f"{function}: row {where}: the result {text} lies outside what {dtype}[{out_unit}] "
        f"can hold{limits}; give the start in a coarser unit ({dtype}[us] spans every year "
        f"the module reaches) or pass raw=True")


def _call(session, advance, interval, start, second, keyword, base, errors, return_codes, raw,
          threads):
    function = "advance" if advance else "count"
    names = _ADVANCE_ARGUMENTS if advance else _COUNT_ARGUMENTS
    if errors not in ("coerce", "raise"):
        raise ValueError(f"errors must be 'coerce' or 'raise', not {errors!r}")
    if session.closed:
        raise ValueError("the session is closed")
    hosts = session._hosts(threads)

    it = V.read_texts(interval, "interval")
    if it is None:
        raise TypeError("interval must be text (a str) or an array of texts, not None")
    if not advance and isinstance(keyword, str) and keyword == "D":
        keyword = None  # the discrete method is also what no method gives
    kw = V.read_texts(keyword, names[3])
    bs = V.read_texts(base, "base") if advance else None
    if bs is not None and kw is None:
        raise ValueError("advance: a base interval needs an alignment (for example 'B')")
    sv = V.read_value(start, "start", raw)
    nv = V.read_value(second, names[2], raw)
    if nv.mode != V.MODE_HOST and advance:
        raise TypeError(f"n must be numbers (the count of intervals to move), not {nv.form} values")

    # Shapes.
    parts = [("interval", it.shape), ("start", sv.array.shape), (names[2], nv.array.shape)]
    if kw is not None:
        parts.append((names[3], kw.shape))
    if bs is not None:
        parts.append(("base", bs.shape))
    try:
        shape = np.broadcast_shapes(*(s for _, s in parts))
    except ValueError:
        raise ValueError(f"{function}: the arguments do not broadcast together: " +
                         ", ".join(f"{n} {s}" for n, s in parts)) from None
    rows = int(np.prod(shape, dtype=np.int64))

    # Kinds of the intervals, and the failures that apply to every row.
    kinds = [session._kind(t) for t in it.values]
    if len(it.values) == 1 and isinstance(kinds[0], str):
        raise IntervalError(f"{function}: {kinds[0]} (result code {STATUS_INVALID_ARGUMENT}, "
                            f"{result_name(STATUS_INVALID_ARGUMENT)})", STATUS_INVALID_ARGUMENT, 1)
    kinds = [-1 if isinstance(k, str) else k for k in kinds]
    if bs is not None and len(bs.values) == 1:
        b = session._kind(bs.values[0])
        if isinstance(b, str):
            raise IntervalError(f"advance: the base interval: {b} (result code "
                                f"{STATUS_INVALID_ARGUMENT}, {result_name(STATUS_INVALID_ARGUMENT)})",
                                STATUS_INVALID_ARGUMENT, 5)
    if kw is not None and len(kw.values) == 1:
        probe_base = bs.values[0] if bs is not None and len(bs.values) == 1 else (
            None if bs is None else b"DAY")
        flag = session._keyword_flag(advance, kw.values[0], probe_base)
        if flag == 4:
            words = ("B, M, E, S (also BEGINNING, BEGIN, BEG, MIDDLE, MID, ENDING, END, SAMEDAY, SAME)"
                     if advance else "C, D (also CONT, CONTINUOUS, DISC, DISCRETE)")
            raise IntervalError(
                f"{function}: the {names[3]} {_quote(kw.values[0])} is not valid (result code "
                f"{STATUS_INVALID_ARGUMENT}, {result_name(STATUS_INVALID_ARGUMENT)}); the "
                f"{names[3]}s are {words}", STATUS_INVALID_ARGUMENT, 4)
    _check_fit("start", sv, kinds, it.values)
    if not advance:
        _check_fit("end", nv, kinds, it.values)
        if sv.mode != nv.mode and V.MODE_HOST not in (sv.mode, nv.mode):
            raise TypeError(f"count: start holds {sv.form} values but end holds {nv.form} values; "
                            f"give both in one kind")

    pandas = _pandas_of([("interval", it), ("start", sv), (names[2], nv), (names[3], kw),
                         ("base", bs)])

    # The output column.
    out_unit = None
    if advance and sv.mode != V.MODE_HOST:
        out_unit = _result_kind(sv, kinds) if sv.mode == V.MODE_DATETIME else sv.unit
        out = np.empty(rows, dtype=np.int64)
        out_column = (out, sv.mode, V.TICKS_PER_SECOND[out_unit], raw)
    else:
        out = np.empty(rows, dtype=np.float64)
        out_column = (out, V.MODE_HOST, 0, raw)
    codes = np.empty(rows, dtype=np.int32) if (return_codes or errors == "raise") else None
    flags = np.empty(rows, dtype=np.uint8) if errors == "raise" else None

    interval_column = _text_column(it, shape)
    row_kinds = kinds if interval_column[1] is not None else [kinds[0]]
    fn = _ivl.advance if advance else _ivl.count
    if rows == 0:
        failures, bad_row, bad_value, refused, refused_argument = 0, -1, 0.0, -1, 0
    elif advance:
        failures, bad_row, bad_value, refused, refused_argument = fn(hosts, rows, interval_column, row_kinds,
                                          _number_column(sv, shape), _number_column(nv, shape),
                                          _text_column(kw, shape), _text_column(bs, shape), out_column,
                                          codes, flags)
    else:
        failures, bad_row, bad_value, refused, refused_argument = fn(hosts, rows, interval_column, row_kinds,
                                          _number_column(sv, shape), _number_column(nv, shape),
                                          _text_column(kw, shape), out_column, codes, flags)
    if refused >= 0:
        i = 0 if interval_column[1] is None else int(interval_column[1][refused])
        _refuse_row(names[refused_argument - 1], sv if refused_argument == 2 else nv, refused,
                    shape, interval_column[0][i])
    if bad_row >= 0:
        k = kinds[0] if interval_column[1] is None else kinds[int(interval_column[1][bad_row])]
        _raise_unrepresentable(function, bad_row, bad_value, sv, out_unit, k, shape)

    if errors == "raise" and failures:
        invalid = np.flatnonzero(codes == STATUS_INVALID_ARGUMENT)
        if invalid.size:
            _raise_row(session, advance, function, names, int(invalid[0]), codes, flags, shape,
                       pandas, [it, sv, nv, kw, bs])

    result = _shape_result(out, shape, sv if advance else None, out_unit, pandas, function, kinds)
    if return_codes:
        c = codes.reshape(shape)
        if pandas is not None and not isinstance(pandas, V._pd.Index):
            c = V._pd.Series(c, index=pandas.index)
        elif not shape:
            c = int(c)
        return result, c
    return result


def _raise_row(session, advance, function, names, row, codes, flags, shape, pandas, args):
    where = np.unravel_index(row, shape) if len(shape) > 1 else row
    where = tuple(int(w) for w in where) if isinstance(where, tuple) else int(where)
    label = None
    if pandas is not None and not isinstance(pandas, V._pd.Index):
        label = pandas.index[row] if len(shape) == 1 else None
    code = int(codes[row])
    flag = int(flags[row])

    def text_of(a):
        i = 0 if a.index is None or len(a.values) == 1 else int(
            np.broadcast_to(a.index, shape).reshape(-1)[row])
        return a.values[i]

    if not flag and not advance:
        # The count function flags nothing: the interval or the method of
        # the row is named when it is the one at fault.
        if isinstance(session._kind(text_of(args[0])), str):
            flag = 1
        elif args[3] is not None and session._keyword_flag(False, text_of(args[3]), None) == 4:
            flag = 4
    msg = (f"{function}: row {where}" + (f" (index {label!r})" if label is not None else "") +
           f" failed with result code {code} ({result_name(code)})")
    if flag:
        a = args[flag - 1]
        shown = " " + _quote(text_of(a)) if isinstance(a, V.Texts) else ""
        msg += f"; {'flagged argument' if advance else 'argument'} {flag}, the {names[flag - 1]}{shown}"
    raise IntervalError(msg, code, flag, where, label)


def _to_python(out, form, unit, kinds):
    """The result array (int64 ticks or float64) -> Python objects of the
    start's element form."""
    if form == "float":
        return out.astype(object)
    if form in ("time", "timedelta"):
        us = out.view("m8[%s]" % unit).astype("m8[us]").view(np.int64)
        res = np.empty(out.shape, dtype=object)
        for i, t in np.ndenumerate(us):
            if t == np.iinfo(np.int64).min:
                res[i] = None
            elif form == "timedelta":
                res[i] = _dt.timedelta(microseconds=int(t))
            else:
                if not 0 <= t < 86400 * 1000000:
                    raise OverflowError(
                        f"the result {t / 1e6} s lies outside one day, which datetime.time cannot "
                        f"hold; give the start as timedelta64 (or numbers with raw=True)")
                s, u = divmod(int(t), 1000000)
                res[i] = _dt.time(s // 3600, s // 60 % 60, s % 60, u)
        return res
    dt64 = out.view("M8[%s]" % unit)
    res = np.empty(out.shape, dtype=object)
    for i, t in np.ndenumerate(dt64):
        if np.isnat(t):
            res[i] = None if form != "timestamp" else V._pd.NaT
            continue
        if form == "timestamp":
            res[i] = V._pd.Timestamp(t)
            continue
        year = int(str(t.astype("M8[Y]")))
        if not 1 <= year <= 9999:
            raise OverflowError(f"the result {t} lies beyond the years 1 to 9999 that Python's "
                                f"datetime can hold; give the start as datetime64")
        if form == "date" and unit == "D":
            res[i] = t.astype(object)
        else:
            res[i] = t.astype("M8[us]").astype(object)
    return res


def _shape_result(out, shape, start, out_unit, pandas, function, kinds):
    if start is None or start.mode == V.MODE_HOST:
        arr = out.reshape(shape)
        if not shape and pandas is None:
            return float(arr)
    else:
        code = "M8" if start.mode == V.MODE_DATETIME else "m8"
        arr = out.view(f"{code}[{out_unit}]").reshape(shape)
        form = start.form
        if form.startswith("object:"):
            arr = _to_python(arr, form[7:], out_unit, kinds)
        elif form in ("date", "datetime", "timestamp", "time", "timedelta"):
            return _to_python(arr, form, out_unit, kinds)[()]
        elif not shape and pandas is None:
            return arr[()]
    if pandas is not None:
        if isinstance(pandas, V._pd.Index):
            return V._pd.Index(arr)
        name = start.pandas.name if start is not None and start.pandas is not None else None
        return V._pd.Series(arr, index=pandas.index, name=name)
    return arr


# ---- Conversions alone ------------------------------------------------------

_KIND_OF_NAME = {"date": V.KIND_DATE, "datetime": V.KIND_DATETIME, "time": V.KIND_TIME}


def to_host(values, kind=None):
    """Values -> host numbers (float64): days from 1960-01-01 for "date",
    seconds from 1960-01-01T00:00:00 for "datetime", seconds of the day for
    "time". kind defaults to "date" for datetime64[D] and Python dates,
    "datetime" for other datetime64 values and datetimes, "time" for
    timedelta64 and Python times. Missing values give the host's "."."""
    v = V.read_value(values, "values")
    shape = v.array.shape
    if kind is None:
        if v.mode == V.MODE_DATETIME:
            kind = "date" if v.unit == "D" and v.form not in ("datetime", "timestamp") else "datetime"
        else:
            kind = "time"
    if kind not in _KIND_OF_NAME:
        raise ValueError(f"kind must be 'date', 'datetime' or 'time', not {kind!r}")
    k = _KIND_OF_NAME[kind]
    if v.mode == V.MODE_DATETIME and k == V.KIND_TIME or v.mode == V.MODE_TIMEDELTA and k != V.KIND_TIME:
        given = "datetimes" if v.mode == V.MODE_DATETIME else "times of day"
        raise TypeError(f"values hold {given}, which do not convert to {kind} host numbers")
    rows = int(np.prod(shape, dtype=np.int64))
    out = np.empty(rows)
    if v.mode == V.MODE_HOST:
        out[:] = v.array.reshape(-1)
    else:
        flat = np.ascontiguousarray(v.array).reshape(-1)
        _ivl.to_host((flat.view(np.int64), v.mode, v.ticks_per_second, False), k, out)
    out = out.reshape(shape)
    if v.pandas is not None:
        if isinstance(v.pandas, V._pd.Index):
            return V._pd.Index(out)
        return V._pd.Series(out, index=v.pandas.index, name=v.pandas.name)
    return float(out) if not shape else out


def from_host(numbers, kind, unit=None):
    """Host numbers -> datetime64 ("date": unit D by default, "datetime": us)
    or timedelta64 ("time": us). Missing values (any NaN) give NaT; a value
    the unit cannot hold raises OverflowError."""
    if kind not in _KIND_OF_NAME:
        raise ValueError(f"kind must be 'date', 'datetime' or 'time', not {kind!r}")
    unit = unit or ("D" if kind == "date" else "us")
    if unit not in V.TICKS_PER_SECOND:
        raise ValueError(f"unit must be one of D, s, ms, us, ns, not {unit!r}")
    a = np.asarray(numbers)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"numbers must be host numbers (float64), not {a.dtype}")
    shape = a.shape
    flat = np.ascontiguousarray(a, dtype=np.float64).reshape(-1)
    out = np.empty(flat.size, dtype=np.int64)
    mode = V.MODE_TIMEDELTA if kind == "time" else V.MODE_DATETIME
    bad, value = _ivl.from_host(flat, (out, mode, V.TICKS_PER_SECOND[unit], False),
                                _KIND_OF_NAME[kind])
    if bad >= 0:
        raise OverflowError(f"the host number {value!r} (row {bad}) lies outside what "
                            f"{'timedelta64' if kind == 'time' else 'datetime64'}[{unit}] can hold")
    code = "m8" if kind == "time" else "M8"
    res = out.view(f"{code}[{unit}]").reshape(shape)
    return res if shape else res[()]
