"""Host sessions and the two interval functions over arrays."""

import datetime as _dt
import os
import pickle
import threading
import warnings

import numpy as np

from . import _ivl
from . import _values

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_CORES = os.cpu_count() or 1
# Built, the package holds copies of the module and its libraries; installed,
# they are in the system's library folder beside libivlhost.so, where the
# host finds them by itself (None).
MODULE_DIR = PACKAGE_DIR if os.path.exists(os.path.join(PACKAGE_DIR, "libdorvalme.so")) else None

COUNT_DOC = """How many boundaries of interval lie between start and end.

method "D" (discrete, the default) counts the boundaries crossed going
from start to end; "C" (continuous) counts the whole intervals elapsed
from start. The count is negative when end lies before start.

    >>> ivl.count("MONTH", np.datetime64("2015-01-31"), np.datetime64("2015-02-01"))
    1.0
    >>> ivl.count("MONTH", np.datetime64("2015-01-31"), np.datetime64("2015-02-01"), "C")
    0.0

Arguments are scalars or array-likes broadcast together as numpy does;
see help(ivl) for the values each takes. Counts come back as float64: a
float for scalars, an ndarray for arrays, a Series (or Index) for pandas
input; NaN where a value is missing or the row has no answer.
"""
ADVANCE_DOC = """The value n intervals from the interval holding start.

alignment places the result in the target interval: None or "B" its
beginning, "M" its middle, "E" its end, "S" the same position the start
has in its own interval. base (only with an alignment) is the interval
positions are measured in for "S"; it must take the same kind of values
as interval and be no coarser than it.

    >>> ivl.advance("MONTH", np.datetime64("2015-01-31"), 1, "E")
    numpy.datetime64('2015-02-28')

The result comes back in the start's form and unit (datetime64[D] for
datetime64[D], Python dates for Python dates, Timestamps for Timestamps,
a Series for pandas input); a date moved by a datetime interval
(DTHOUR, ...) comes back in seconds. A start that the call leaves in
place or moves by whole seconds keeps its own fraction of a second in
every unit; other results are exact to the precision of a host number
(about 0.24 us for dates near 2024). NaT/NaN where a value is missing or
the row has no answer.
"""
SESSION_DOC = """
session: the ivl.Session to call (default: this thread's own session,
without options or libraries). errors, return_codes, raw, threads: see
help(ivl)."""

STATUS_OK = _ivl.STATUS_OK
STATUS_MISSING_ARGUMENT = _ivl.STATUS_MISSING_ARGUMENT
STATUS_INVALID_ARGUMENT = _ivl.STATUS_INVALID_ARGUMENT

_ERRORS = ("coerce", "raise")
# The arguments' names, as the host names them in its messages.
_COUNT_ARGUMENTS = tuple(_ivl.argument_name(_ivl.FUNCTION_COUNT, i) for i in range(1, 5))
_ADVANCE_ARGUMENTS = tuple(_ivl.argument_name(_ivl.FUNCTION_ADVANCE, i) for i in range(1, 6))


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
        a, _, _, _ = _values._from_objects(a, f"column {name}")
    if a.dtype.kind == "M":
        if _values._pd is not None and isinstance(getattr(values, "dtype", None),
                                                  _values._pd.DatetimeTZDtype):
            _values._refuse_zone(f"column {name}", values.dtype.tz)
        a, unit = _values._datetime64_array(a, f"column {name}")
        days = a.astype("M8[D]")
        # Whole days (datetime64[D], or every value at midnight) are dates.
        dates = unit == "D" or bool(np.all((a == days) | np.isnat(a)))
        kind = _values.KIND_DATE if dates else _values.KIND_DATETIME
        ticks = np.ascontiguousarray(a).reshape(-1).view(np.int64)
        host = np.empty(ticks.size)
        _ivl.to_host((ticks, _values.MODE_DATETIME, _values.TICKS_PER_SECOND[unit], False), kind,
                     host)
        return host.reshape(a.shape), "DATE9." if dates else "DATETIME19."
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
    if _values._pd is not None and isinstance(table, _values._pd.DataFrame):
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
        if name.upper() == "INTERVALDS":
            # Problems that would otherwise show only as failed calls.
            for problem in _ivl.check_intervalds(value).splitlines():
                warnings.warn(problem, stacklevel=3)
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
            # Resolved now: a copy of the session opened elsewhere (another
            # folder, a worker process) reads the same folder.
            out.append((name, os.path.abspath(os.fspath(lib))))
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

    An INTERVALDS option with problems that would only show as failed calls
    (a name without a data set, a catalogue name) is warned of.

    A session closes with close() or at the end of a with block. It pickles
    as its settings: unpickling opens an equal session (once per thread of a
    process, shared by every copy unpickled there)."""

    def __init__(self, options=None, libraries=None):
        self._options = _read_options(options)
        self._libraries = _read_libraries(libraries)
        self._lock = threading.Lock()
        self._kinds = {}      # interval bytes -> kind, or the host's message
        self._pool = []
        self._host = self._open_host()

    def _open_host(self):
        host = _ivl.Session(MODULE_DIR)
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
        """True once the session is closed."""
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
        """The host options the session was made with (names upper-cased)."""
        return dict(self._options)

    def version(self):
        """The module's version record: a dict of its texts (release,
        build_location, base_label, base_id, fnc_label, fnc_id,
        version_label, version_id, hotfix, description, platform) and
        build_time, a UTC datetime (None when the record gives none)."""
        record = self._host.version()
        seconds = record.pop("build_time")
        record["build_time"] = (_dt.datetime.fromtimestamp(seconds, _dt.timezone.utc)
                                if seconds else None)
        return record

    def _hosts(self, threads):
        if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
            raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
        # One session per core at most: more would only open modules (and
        # their files) without running any faster.
        threads = min(int(threads), _CORES)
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
        kind = self._kind(_values._encode(interval, "interval"))
        if isinstance(kind, str):
            raise IntervalError(kind, STATUS_INVALID_ARGUMENT, 1)
        return {_values.KIND_DATE: "date", _values.KIND_DATETIME: "datetime", _values.KIND_TIME: "time",
                _values.KIND_NUMBER: "number"}[kind]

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

    # -- the functions

    def count(self, interval, start, end, method="D", *, errors="coerce", return_codes=False,
              raw=False, threads=1):
        if threads == 1 and not return_codes and not raw and errors in _ERRORS:
            # Scalars, 1-d arrays and Series of them: the quick route, when it
            # takes them.
            result = _quick(self._host.quick_count, interval, start, end, method,
                            errors == "raise")
            if result is not NotImplemented:
                return result
        return _call(self, COUNT, interval, start, end, method, None, errors, return_codes, raw,
                     threads)

    def advance(self, interval, start, n, alignment=None, base=None, *, errors="coerce",
                return_codes=False, raw=False, threads=1):
        if threads == 1 and base is None and not return_codes and not raw and errors in _ERRORS:
            result = _quick(self._host.quick_advance, interval, start, n, alignment,
                            errors == "raise")
            if result is not NotImplemented:
                return result
        return _call(self, ADVANCE, interval, start, n, alignment, base, errors, return_codes, raw,
                     threads)


    count.__doc__ = COUNT_DOC + "\nOn this session's options and libraries; see help(ivl)."
    advance.__doc__ = ADVANCE_DOC + "\nOn this session's options and libraries; see help(ivl)."


def _quick(route, interval, start, second, keyword, raise_):
    """The quick route of a call; Series of numpy values are given as their
    arrays and the result comes back as a Series with their index and the
    name they share (as pandas arithmetic names it)."""
    series = [a for a in (start, second) if type(a) is _SERIES]
    if not series:
        return route(interval, start, second, keyword, raise_)
    index = series[0].index
    for a in series:
        if not isinstance(a.dtype, np.dtype) or (a.index is not index and not a.index.equals(index)):
            return NotImplemented
    names = {a.name for a in series}
    result = route(interval, start.to_numpy() if type(start) is _SERIES else start,
                   second.to_numpy() if type(second) is _SERIES else second, keyword, raise_)
    if result is NotImplemented:
        return result
    return _values._pd.Series(result, index=index, name=names.pop() if len(names) == 1 else None)


_SERIES = _values._pd.Series if _values._pd is not None else None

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
#
# A call runs in four steps: check reads and checks the arguments, plan lays
# out the columns the extension reads and writes, run calls the extension,
# shape gives the results back in the caller's form.

class _Function:
    """One of the two interval functions: its name, its arguments' names,
    the extension's column function and the word that stands for a missing
    method or alignment in a row."""

    __slots__ = ("name", "number", "arguments", "columns", "default_word")

    def __init__(self, name, number, arguments, columns, default_word):
        self.name = name
        self.number = number
        self.arguments = arguments
        self.columns = columns
        self.default_word = default_word


COUNT = _Function("count", _ivl.FUNCTION_COUNT, _COUNT_ARGUMENTS, _ivl.count, b"D")
ADVANCE = _Function("advance", _ivl.FUNCTION_ADVANCE, _ADVANCE_ARGUMENTS, _ivl.advance, b"B")


def _value_kind(value):
    if value.mode == _values.MODE_HOST:
        return _values.KIND_NUMBER
    if value.mode == _values.MODE_TIMEDELTA:
        return _values.KIND_TIME
    return _values.KIND_DATE if value.unit == "D" else _values.KIND_DATETIME


def _sample_row(value, row=None):
    """The flat row of a value shown in a message: row, or the first value
    that is not missing."""
    flat = value.array.reshape(-1)
    if flat.size <= 1:
        return 0
    if row is not None:
        return row
    if value.mode == _values.MODE_HOST:
        return 0
    present = np.flatnonzero(~np.isnat(flat))
    return int(present[0]) if present.size else 0


def _shown(value, row):
    """A value's flat row in the host's text form, for messages."""
    kind = _value_kind(value)
    return _ivl.format_value(_row_host(value, row, kind), kind)


def _check_fit(c, argument, value):
    """Refuses a value whose kind an interval of the call does not take, by
    the host's rule. Datetimes given to a date interval are let through here:
    the extension takes those at midnight as dates and refuses the others."""
    vk = _value_kind(value)
    if vk == _values.KIND_NUMBER:
        return
    for k, t in zip(c.kinds, c.intervals.values):
        if k < 0 or (vk == _values.KIND_DATETIME and k == _values.KIND_DATE):
            continue
        host = c.session._host
        if host.fit_argument(c.function.number, argument, t, 0.0, vk, "") is not None:
            # The message shows one of the values: made only now.
            row = _sample_row(value)
            message = host.fit_argument(c.function.number, argument, t, _row_host(value, row, vk),
                                        vk, _shown(value, row))
            raise TypeError(f"{c.function.name}: {message}")


def _refuse_text(session, function, argument, interval, text):
    """Raises IntervalError with the host's message when a text argument
    given for every row is not one the call takes."""
    message = session._host.text_argument(function.number, argument, interval, text)
    if message is not None:
        raise IntervalError(f"{function.name}: {message} (result code {STATUS_INVALID_ARGUMENT})",
                            STATUS_INVALID_ARGUMENT, argument)


def _refuse_row(c, argument, row, text):
    """Raises TypeError for a value of flat row the host refuses (a datetime
    with a time of day given to a date interval, a date or datetime outside
    the days the host writes, an infinite number), with the host's message."""
    where = np.unravel_index(row, c.shape) if len(c.shape) > 1 else row
    value = c.start if argument == 2 else c.second
    at = _sample_row(value, row)
    vk = _value_kind(value)
    # A datetime64 is shown as numpy writes it (a day the host does not
    # write has no text of the host's).
    shown = (str(value.array.reshape(-1)[at]) if value.mode == _values.MODE_DATETIME
             else _shown(value, at))
    message = c.session._host.fit_argument(
        c.function.number, argument, text, _row_host(value, at, vk), vk, shown)
    raise TypeError(f"{c.function.name}: row {where}: {message}")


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
        if isinstance(first[1], _values._pd.Index) or isinstance(p, _values._pd.Index):
            if len(first[1]) != len(p):
                raise ValueError(f"{first[0]} and {name} differ in length")
            continue
        if not first[1].index.equals(p.index):
            raise ValueError(f"{first[0]} and {name} are pandas objects with different indexes; "
                             f"align them first (for example a, b = a.align(b))")
    return None if first is None else first[1]


def _pandas_name(args):
    """The name a pandas result takes, as pandas arithmetic gives it: the
    name every pandas argument shares, else None."""
    names = {a.pandas.name for a in args if a is not None and a.pandas is not None}
    return names.pop() if len(names) == 1 else None


def _result_unit(value, kinds):
    """The unit results come back in for a datetime64 start."""
    if value.unit == "D" and any(k == _values.KIND_DATETIME for k in kinds):
        return "s"  # a date moved by a datetime interval has a time of day
    return value.unit


class _Call:
    """The arguments of one call, read and checked."""

    __slots__ = ("session", "function", "hosts", "intervals", "start", "second", "keywords",
                 "bases", "errors", "return_codes", "raw", "shape", "rows", "kinds", "pandas")


def _check(session, function, interval, start, second, keyword, base, errors, return_codes, raw,
           threads):
    """Reads the arguments and refuses, at once, what is wrong for every row."""
    names = function.arguments
    if errors not in ("coerce", "raise"):
        raise ValueError(f"errors must be 'coerce' or 'raise', not {errors!r}")
    if session.closed:
        raise ValueError("the session is closed")
    c = _Call()
    c.session, c.function, c.errors, c.return_codes, c.raw = session, function, errors, return_codes, raw
    c.hosts = session._hosts(threads)

    c.intervals = _values.read_texts(interval, "interval")
    if c.intervals is None:
        raise TypeError("interval must be text (a str) or an array of texts, not None")
    if function is COUNT and isinstance(keyword, str) and keyword == "D":
        keyword = None  # the discrete method is also what no method gives
    c.keywords = _values.read_texts(keyword, names[3])
    if c.keywords is not None:
        c.keywords = c.keywords.filled(function.default_word)  # a missing word: the default
    c.bases = _values.read_texts(base, "base") if function is ADVANCE else None
    if c.bases is not None and c.keywords is None:
        raise ValueError("advance: a base interval needs an alignment (for example 'B')")
    if c.bases is not None and c.bases.missing is not None:
        row = int(np.flatnonzero(c.bases.index.reshape(-1) == c.bases.missing)[0])
        raise TypeError(f"advance: base holds no interval in row {row}; give a base interval "
                        f"in every row, or leave base out")
    c.start = _values.read_value(start, "start", raw)
    c.second = _values.read_value(second, names[2], raw)
    if c.second.mode != _values.MODE_HOST and function is ADVANCE:
        raise TypeError(f"advance: argument 3 ({names[2]}) must be numbers (how many intervals "
                        f"to move), not {c.second.form.name} values")

    parts = [("interval", c.intervals.shape), ("start", c.start.array.shape),
             (names[2], c.second.array.shape)]
    if c.keywords is not None:
        parts.append((names[3], c.keywords.shape))
    if c.bases is not None:
        parts.append(("base", c.bases.shape))
    try:
        c.shape = np.broadcast_shapes(*(s for _, s in parts))
    except ValueError:
        raise ValueError(f"{function.name}: the arguments do not broadcast together: " +
                         ", ".join(f"{n} {s}" for n, s in parts)) from None
    c.rows = int(np.prod(c.shape, dtype=np.int64))

    # The kinds of the intervals, and the failures that apply to every row.
    texts = c.intervals.values
    c.kinds = [-1 if i == c.intervals.missing else session._kind(t) for i, t in enumerate(texts)]
    if len(texts) == 1 and isinstance(c.kinds[0], str):
        _refuse_text(session, function, 1, b"", texts[0])
    c.kinds = [-1 if isinstance(k, str) else k for k in c.kinds]
    intervals = [t for t, k in zip(texts, c.kinds) if k >= 0]
    if c.keywords is not None and len(c.keywords.values) == 1 and intervals:
        _refuse_text(session, function, 4, intervals[0], c.keywords.values[0])
    if c.bases is not None and len(c.bases.values) == 1 and intervals:
        # Refused at once when it fits none of the intervals; otherwise the
        # rows it does not fit fail one by one.
        messages = [session._host.text_argument(function.number, 5, t, c.bases.values[0])
                    for t in intervals]
        if all(m is not None for m in messages):
            raise IntervalError(f"advance: {messages[0]} (result code {STATUS_INVALID_ARGUMENT})",
                                STATUS_INVALID_ARGUMENT, 5)
    _check_fit(c, 2, c.start)
    if function is COUNT:
        _check_fit(c, 3, c.second)
        if c.start.mode != c.second.mode and _values.MODE_HOST not in (c.start.mode, c.second.mode):
            raise TypeError(f"count: start holds {c.start.form.name} values but end holds "
                            f"{c.second.form.name} values; give both in one kind")
    c.pandas = _pandas_of([("interval", c.intervals), ("start", c.start), (names[2], c.second),
                           (names[3], c.keywords), ("base", c.bases)])
    return c


class _Plan:
    """The columns the extension reads and writes for a call."""

    __slots__ = ("out", "out_unit", "out_column", "codes", "flags", "interval_column")


def _plan(c):
    p = _Plan()
    p.out_unit = None
    if c.function is ADVANCE and c.start.mode != _values.MODE_HOST:
        p.out_unit = (_result_unit(c.start, c.kinds) if c.start.mode == _values.MODE_DATETIME
                      else c.start.unit)
        p.out = np.empty(c.rows, dtype=np.int64)
        p.out_column = (p.out, c.start.mode, _values.TICKS_PER_SECOND[p.out_unit], c.raw)
    else:
        p.out = np.empty(c.rows, dtype=np.float64)
        p.out_column = (p.out, _values.MODE_HOST, 0, c.raw)
    missing_rows = c.intervals.missing is not None
    p.codes = (np.empty(c.rows, dtype=np.int32)
               if (c.return_codes or c.errors == "raise" or missing_rows) else None)
    p.flags = np.empty(c.rows, dtype=np.uint8) if c.errors == "raise" else None
    p.interval_column = _text_column(c.intervals, c.shape)
    return p


def _run(c, p):
    """Runs the call; refuses the rows the extension refused."""
    if c.rows == 0:
        return 0
    row_kinds = c.kinds if p.interval_column[1] is not None else [c.kinds[0]]
    columns = [c.hosts, c.rows, p.interval_column, row_kinds, _number_column(c.start, c.shape),
               _number_column(c.second, c.shape), _text_column(c.keywords, c.shape)]
    if c.function is ADVANCE:
        columns.append(_text_column(c.bases, c.shape))
    failures, bad_row, bad_value, refused, refused_argument = c.function.columns(
        *columns, p.out_column, p.codes, p.flags)
    if refused >= 0:
        i = 0 if p.interval_column[1] is None else int(p.interval_column[1][refused])
        _refuse_row(c, refused_argument, refused, p.interval_column[0][i])
    if bad_row >= 0:
        k = c.kinds[0] if p.interval_column[1] is None else c.kinds[int(p.interval_column[1][bad_row])]
        _raise_unrepresentable(c.function.name, bad_row, bad_value, c.start, p.out_unit, k, c.shape)
    if c.intervals.missing is not None:
        # A row without an interval is a missing value, as a missing start is.
        rows = p.interval_column[1] == c.intervals.missing
        failures -= int(np.count_nonzero(rows & (p.codes != STATUS_OK)))
        p.codes[rows] = STATUS_MISSING_ARGUMENT
        if p.out.dtype == np.int64:
            p.out[rows] = np.iinfo(np.int64).min
        else:
            p.out[rows] = _values.MISSING_DOT if c.raw else np.nan
    return failures


def _raise_unrepresentable(function, row, host_value, value, out_unit, kind, shape):
    where = np.unravel_index(row, shape) if len(shape) > 1 else row
    if value.mode == _values.MODE_TIMEDELTA:
        text, dtype, limits = _ivl.format_value(host_value, _values.KIND_TIME), "timedelta64", ""
    else:
        shown = _values.KIND_DATE if kind == _values.KIND_DATE else _values.KIND_DATETIME
        text, dtype = _ivl.format_value(host_value, shown), "datetime64"
        limits = " (1677-09-21 to 2262-04-11)" if out_unit == "ns" else ""
    raise OverflowError(
        f"{function}: row {where}: the result {text} lies outside what {dtype}[{out_unit}] "
        f"can hold{limits}; give the start in a coarser unit ({dtype}[us] spans every year "
        f"the module reaches) or pass raw=True")


def _call(session, function, interval, start, second, keyword, base, errors, return_codes, raw,
          threads):
    c = _check(session, function, interval, start, second, keyword, base, errors, return_codes,
               raw, threads)
    p = _plan(c)
    failures = _run(c, p)
    if c.errors == "raise" and failures:
        invalid = np.flatnonzero(p.codes == STATUS_INVALID_ARGUMENT)
        if invalid.size:
            _raise_row(c, int(invalid[0]), p)
    return _shape(c, p)


def _row_host(value, row, kind):
    """The host number the module was given in flat row of a value."""
    flat = value.array.reshape(-1)
    v = flat[0 if flat.size == 1 else row]
    if value.mode == _values.MODE_HOST:
        return float(v)
    host = np.empty(1)
    _ivl.to_host((np.array([v]).view(np.int64), value.mode, value.ticks_per_second, False),
                 kind if kind >= 0 else _value_kind(value), host)
    return float(host[0])


def _raise_row(c, row, p):
    """Raises IntervalError for a failed row, with the host's reason."""
    shape = c.shape
    where = np.unravel_index(row, shape) if len(shape) > 1 else row
    where = tuple(int(w) for w in where) if isinstance(where, tuple) else int(where)
    label = None
    if c.pandas is not None and not isinstance(c.pandas, _values._pd.Index):
        label = c.pandas.index[row] if len(shape) == 1 else None
    code, flag = int(p.codes[row]), int(p.flags[row])
    interval = c.intervals.text_of(row, shape)
    kind = c.kinds[0] if p.interval_column[1] is None else c.kinds[int(p.interval_column[1][row])]
    message = c.session._host.failure_message(
        c.function.number, interval, _row_host(c.start, row, kind), _row_host(c.second, row, kind),
        None if c.keywords is None else c.keywords.text_of(row, shape),
        None if c.bases is None else c.bases.text_of(row, shape), code, flag)
    raise IntervalError(f"{c.function.name}: row {where}" +
                        (f" (index {label!r})" if label is not None else "") + f": {message}",
                        code, flag, where, label)


def _to_python(out, form):
    """A datetime64/timedelta64 result array -> an array of Python objects
    of the start's form."""
    res = np.empty(out.shape, dtype=object)
    missing = np.isnat(out)
    for i, t in np.ndenumerate(out):
        res[i] = form.nat if missing[i] else form.element(t)
    return res


def _shape(c, p):
    """The results in the caller's form, and the codes when asked for."""
    start = c.start if c.function is ADVANCE else None
    if start is None or start.mode == _values.MODE_HOST:
        arr = p.out.reshape(c.shape)
    else:
        code = "M8" if start.mode == _values.MODE_DATETIME else "m8"
        arr = p.out.view(f"{code}[{p.out_unit}]").reshape(c.shape)
        if start.form.element is not None:
            arr = _to_python(arr, start.form)
    masks = [v.mask for v in (c.start, c.second) if v.mask is not None]
    if masks:
        arr = np.ma.masked_array(arr, mask=np.logical_or.reduce(
            [np.broadcast_to(m, c.shape) for m in masks]))
    if c.pandas is not None:
        name = _pandas_name([c.intervals, c.start, c.second, c.keywords, c.bases])
        if isinstance(c.pandas, _values._pd.Index):
            result = _values._pd.Index(arr, name=name)
        else:
            result = _values._pd.Series(arr, index=c.pandas.index, name=name)
    elif not c.shape:
        result = arr[()]
        if start is None or start.mode == _values.MODE_HOST:
            result = float(result)
    else:
        result = arr
    if c.return_codes:
        codes = p.codes.reshape(c.shape)
        if c.pandas is not None and not isinstance(c.pandas, _values._pd.Index):
            codes = _values._pd.Series(codes, index=c.pandas.index)
        elif not c.shape:
            codes = int(codes)
        return result, codes
    return result


# ---- Conversions alone ------------------------------------------------------

_KIND_OF_NAME = {"date": _values.KIND_DATE, "datetime": _values.KIND_DATETIME, "time": _values.KIND_TIME}


def to_host(values, kind=None):
    """Values -> host numbers (float64): days from 1960-01-01 for "date",
    seconds from 1960-01-01T00:00:00 for "datetime", seconds of the day for
    "time". kind defaults to "date" for datetime64[D] and Python dates,
    "datetime" for other datetime64 values and datetimes, "time" for
    timedelta64 and Python times. Missing values give the host's "."."""
    v = _values.read_value(values, "values")
    shape = v.array.shape
    if kind is None:
        if v.mode == _values.MODE_DATETIME:
            kind = "date" if v.unit == "D" and v.form not in ("datetime", "timestamp") else "datetime"
        else:
            kind = "time"
    if kind not in _KIND_OF_NAME:
        raise ValueError(f"kind must be 'date', 'datetime' or 'time', not {kind!r}")
    k = _KIND_OF_NAME[kind]
    if v.mode == _values.MODE_DATETIME and k == _values.KIND_TIME or v.mode == _values.MODE_TIMEDELTA and k != _values.KIND_TIME:
        given = "datetimes" if v.mode == _values.MODE_DATETIME else "times of day"
        raise TypeError(f"values hold {given}, which do not convert to {kind} host numbers")
    rows = int(np.prod(shape, dtype=np.int64))
    out = np.empty(rows)
    if v.mode == _values.MODE_HOST:
        out[:] = v.array.reshape(-1)
    else:
        flat = np.ascontiguousarray(v.array).reshape(-1)
        _ivl.to_host((flat.view(np.int64), v.mode, v.ticks_per_second, False), k, out)
    out = out.reshape(shape)
    if v.pandas is not None:
        if isinstance(v.pandas, _values._pd.Index):
            return _values._pd.Index(out)
        return _values._pd.Series(out, index=v.pandas.index, name=v.pandas.name)
    return float(out) if not shape else out


def from_host(numbers, kind, unit=None):
    """Host numbers -> datetime64 ("date": unit D by default, "datetime": us)
    or timedelta64 ("time": us). Missing values (any NaN) give NaT; a value
    the unit cannot hold raises OverflowError."""
    if kind not in _KIND_OF_NAME:
        raise ValueError(f"kind must be 'date', 'datetime' or 'time', not {kind!r}")
    unit = unit or ("D" if kind == "date" else "us")
    if unit not in _values.TICKS_PER_SECOND:
        raise ValueError(f"unit must be one of D, s, ms, us, ns, not {unit!r}")
    a = np.asarray(numbers)
    if a.dtype.kind not in "fiu":
        raise TypeError(f"numbers must be host numbers (float64), not {a.dtype}")
    shape = a.shape
    flat = np.ascontiguousarray(a, dtype=np.float64).reshape(-1)
    out = np.empty(flat.size, dtype=np.int64)
    mode = _values.MODE_TIMEDELTA if kind == "time" else _values.MODE_DATETIME
    bad, value = _ivl.from_host(flat, (out, mode, _values.TICKS_PER_SECOND[unit], False),
                                _KIND_OF_NAME[kind])
    if bad >= 0:
        raise OverflowError(f"the host number {value!r} (row {bad}) lies outside what "
                            f"{'timedelta64' if kind == 'time' else 'datetime64'}[{unit}] can hold")
    code = "m8" if kind == "time" else "M8"
    res = out.view(f"{code}[{unit}]").reshape(shape)
    return res if shape else res[()]
