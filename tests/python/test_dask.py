"""ivl.dask on a local cluster of worker processes: a generated CSV file of a
million orders read with dask.dataframe.read_csv, a standard count, an
aligned advance and a custom interval count whose calendar (a DataFrame)
reaches the workers inside the pickled session; every row is checked
against `ivl apply` on the same file."""

import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import ivl
import ivl.dask
from conftest import BUILD, DAY0, fiscal_calendar, write_calendars

ROWS = 1_000_000


def write_orders(path, rows, seed=11):
    rng = np.random.default_rng(seed)
    ordered = DAY0 + rng.integers(10957, 25200, rows).astype("m8[D]")
    shipped = ordered + rng.integers(-3, 400, rows).astype("m8[D]")
    ordered_text = np.datetime_as_string(ordered)
    shipped_text = np.datetime_as_string(shipped).astype(object)
    shipped_text[rng.random(rows) < 0.01] = ""  # not shipped yet
    n = rng.integers(-24, 25, rows)
    with open(path, "w") as f:
        f.write("id,ordered,shipped,n\n")
        f.write("\n".join(f"{i},{o},{s},{k}" for i, o, s, k in
                          zip(range(rows), ordered_text, shipped_text, n)))
        f.write("\n")


@pytest.fixture
def cluster(monkeypatch):
    distributed = pytest.importorskip("distributed")
    # The worker processes import ivl from the build, as this process does.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [str(BUILD / "python"), os.environ.get("PYTHONPATH", "")]))
    cluster = distributed.LocalCluster(n_workers=4, processes=True, threads_per_worker=1,
                                       host="127.0.0.1", dashboard_address=None)
    try:
        client = distributed.Client(cluster)
        try:
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


def test_a_million_rows_on_four_workers_match_ivl_apply(tmp_path, cluster, ivl_command):
    import dask
    import dask.dataframe as dd

    orders = tmp_path / "orders.csv"
    write_orders(orders, ROWS)
    write_calendars(tmp_path)
    begin, end, season = fiscal_calendar()
    calendar = pd.DataFrame({"BEGIN": DAY0 + begin.astype("m8[D]"),
                             "END": DAY0 + end.astype("m8[D]"), "SEASON": season})
    session = ivl.Session({"INTERVALDS": "FISCAL=CAL.FISCAL"}, {"CAL": {"FISCAL": calendar}})

    df = dd.read_csv(orders, parse_dates=["ordered", "shipped"], blocksize=3_000_000)
    assert df.npartitions >= 4
    months = ivl.dask.count("MONTH", df.ordered, df.shipped)
    month_end = ivl.dask.advance("MONTH", df.ordered, df.n, "E")
    fiscal = ivl.dask.count("FISCAL", df.ordered, df.shipped, "C", session=session)
    assert months.npartitions == df.npartitions
    assert months.dtype == np.float64 and month_end.dtype == np.dtype("M8[ns]")
    index, months, month_end, fiscal = dask.compute(df.index, months, month_end, fiscal)

    out = tmp_path / "applied.csv"
    subprocess.run([ivl_command, "--library", f"CAL={tmp_path}", "--intervalds",
                    "FISCAL=CAL.FISCAL", "apply", str(orders), "-o", str(out),
                    "--add", 'months=count("MONTH", ordered, shipped)',
                    "--add", "month_end=advance('MONTH', ordered, n, 'E')",
                    "--add", "fiscal=count('FISCAL', ordered, shipped, 'C')"],
                   check=True, capture_output=True)
    want = pd.read_csv(out, parse_dates=["month_end"], na_values=["."])
    assert len(want) == ROWS
    # Each partition keeps its own index, as read_csv gave it.
    for got in (months, month_end, fiscal):
        assert len(got) == ROWS and got.index.equals(index)
    np.testing.assert_array_equal(months.to_numpy(), want["months"].to_numpy(dtype=np.float64))
    np.testing.assert_array_equal(month_end.to_numpy(), want["month_end"].to_numpy())
    np.testing.assert_array_equal(fiscal.to_numpy(), want["fiscal"].to_numpy(dtype=np.float64))
    assert np.isnan(months.to_numpy()).sum() > 0 and (months.to_numpy() > 0).sum() > ROWS // 2


def test_dask_arrays_keep_their_chunks():
    da = pytest.importorskip("dask.array")
    start = da.from_array(np.array(["2015-01-31", "2015-05-31", "NaT", "2016-02-29"],
                                   dtype="M8[D]"), chunks=2)
    n = da.from_array(np.array([[1.0], [2.0]]), chunks=1)
    moved = ivl.dask.advance("MONTH", start, n, "E")
    assert moved.shape == (2, 4) and moved.dtype == np.dtype("M8[D]")
    np.testing.assert_array_equal(moved.compute(scheduler="sync"),
                                  ivl.advance("MONTH", start.compute(), n.compute(), "E"))
    with pytest.raises(TypeError, match="dask Series or dask arrays"):
        ivl.dask.count("MONTH", np.zeros(2), np.zeros(2))


def test_a_text_column_of_intervals_works_on_dask_series():
    dd = pytest.importorskip("dask.dataframe")
    frame = pd.DataFrame({"interval": ["MONTH", "QTR", None, "YEAR"] * 3,
                          "start": pd.to_datetime(["2015-01-31", "2015-05-15", "2015-06-01",
                                                   "2016-02-29"] * 3)})
    d = dd.from_pandas(frame, npartitions=3)
    # The result's meta comes from the columns' empty samples.
    moved = ivl.dask.advance(d.interval, d.start, 1, "E")
    pd.testing.assert_series_equal(moved.compute(scheduler="sync"),
                                   ivl.advance(frame.interval, frame.start, 1, "E"))
