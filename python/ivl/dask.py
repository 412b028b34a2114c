"""The interval functions on Dask collections.

    import dask.dataframe as dd, ivl, ivl.dask
    df = dd.read_csv("orders-*.csv", parse_dates=["ordered", "shipped"])
    df["months"] = ivl.dask.count("MONTH", df.ordered, df.shipped)
    df["month_end"] = ivl.dask.advance("MONTH", df.ordered, 1, "E")

Any argument may be a dask Series (partitions aligned, as columns of one
frame are), a dask array (chunks unified), or a plain scalar; each partition
or block is computed with ivl.count / ivl.advance, so the results keep the
partitions, the index and the dtype that the plain functions give. The
session (ivl.Session with options and libraries, e.g. a calendar held in a
DataFrame) travels to the workers pickled as its settings and is opened
there once per worker thread. The same code runs on a cluster:

    from distributed import Client
    client = Client("tcp://scheduler:8786")

The plain functions also work with map_partitions directly:

    df.map_partitions(lambda p: ivl.count("MONTH", p.ordered, p.shipped),
                      meta=("months", "f8"))
"""

import numpy as np

from . import _session

_KEYWORDS = ("errors", "raw")


def _is_dask_frame(x):
    try:
        import dask.dataframe as dd
    except ImportError:
        return False
    return isinstance(x, (dd.Series, dd.Index))


def _is_dask_array(x):
    try:
        import dask.array as da
    except ImportError:
        return False
    return isinstance(x, da.Array)


def _partition(function, session, kwargs, *args):
    s = session if session is not None else _session.default_session()
    return getattr(s, function)(*args, **kwargs)


def _empty_like(x):
    """An empty stand-in of a dask argument, to work out the result's meta."""
    if _is_dask_frame(x):
        return x._meta
    return x


def _apply(function, session, kwargs, args):
    for k in kwargs:
        if k not in _KEYWORDS:
            raise TypeError(f"ivl.dask.{function} takes errors and raw, not {k}")
    frames = [a for a in args if _is_dask_frame(a)]
    arrays = [a for a in args if _is_dask_array(a)]
    if frames and arrays:
        raise TypeError(f"ivl.dask.{function}: give dask Series or dask arrays, not both")
    if frames:
        import dask.dataframe as dd
        meta = _partition(function, session, kwargs, *[_empty_like(a) for a in args])
        return dd.map_partitions(_partition, function, session, kwargs, *args, meta=meta,
                                 enforce_metadata=False)
    if arrays:
        import dask.array as da
        shaped = da.broadcast_arrays(*arrays)
        it = iter(shaped)
        full = [next(it) if _is_dask_array(a) else a for a in args]
        sample = [a._meta if _is_dask_array(a) else a for a in full]
        meta = _partition(function, session, kwargs, *sample)
        meta = np.asarray(meta)
        return da.map_blocks(_partition, function, session, kwargs, *full,
                             dtype=meta.dtype, meta=meta)
    raise TypeError(f"ivl.dask.{function} takes dask Series or dask arrays; for other values "
                    f"use ivl.{function}")


def count(interval, start, end, method="D", *, session=None, **kwargs):
    """ivl.count over dask Series or dask arrays, lazily: each partition
    (or block) is counted by ivl.count with session (pickled to the
    workers as its settings). Takes errors and raw as ivl.count does."""
    return _apply("count", session, kwargs, (interval, start, end, method))


def advance(interval, start, n, alignment=None, base=None, *, session=None, **kwargs):
    """ivl.advance over dask Series or dask arrays, lazily: each partition
    (or block) is advanced by ivl.advance with session (pickled to the
    workers as its settings). Takes errors and raw as ivl.advance does."""
    return _apply("advance", session, kwargs, (interval, start, n, alignment, base))
