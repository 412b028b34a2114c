#!/usr/bin/python3
"""The Python package against its numpy and pandas peers, measured in one run.

    /usr/bin/python3 bench/python_peers.py [--build build/x64] [--rows 1000000]

Random dates from 1990 to 2030 (datetime64[D], or datetime64[ns] where pandas
takes them). Each figure is the best of --repeat runs; each ratio is the
package's time over the peer's, the two run in turns here. The
binding's own cost is the package's time per row less the ns per call of the
same call in the C++ benchmark (<build>/bin/ivl_bench), run from here too.
"""

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[1]


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def pair(ours, peer, repeat):
    """Best times of two functions run in turns, so that a busy spell of the
    machine falls on both."""
    a, b = [], []
    for _ in range(repeat):
        a.append(best(ours, 1))
        b.append(best(peer, 1))
    return min(a), min(b)


def cpp_ns_per_call(build, names):
    """ns per call of Google Benchmark rows of ivl_bench (the least of 3
    repetitions each), or None."""
    exe = build / "bin" / "ivl_bench"
    if not exe.exists():
        return None
    done = subprocess.run([str(exe), f"--benchmark_filter=^({'|'.join(names)})$",
                           "--benchmark_format=json", "--benchmark_repetitions=3"],
                          capture_output=True, check=True)
    rows = [r for r in json.loads(done.stdout)["benchmarks"] if r.get("run_type") == "iteration"]
    return [min(r["real_time"] for r in rows if r["run_name"] == name) for name in names]


def per_call(fn, repeat, seconds=0.2):
    """Seconds per call of fn: the best of repeat runs of as many calls as
    fill about seconds."""
    n = 1
    while best(lambda: [fn() for _ in range(n)], 1) < seconds / 10:
        n *= 4
    return min(best(lambda: [fn() for _ in range(n)], 1) for _ in range(repeat)) / n


def fixed_toll(ivl, rng, repeat):
    """What a call costs before its rows: one row, 1,000 rows, and the
    speed-up of threads=8 on 10^7 rows."""
    print("fixed toll per call (best of runs; us per call)")
    a, b = np.datetime64("2015-01-31"), np.datetime64("2016-03-01")
    numpy_month = lambda: b.astype("M8[M]") - a.astype("M8[M]")  # noqa: E731
    assert ivl.count("MONTH", a, b) == numpy_month().astype(int)
    scalar = [("count MONTH, datetime64[D] scalars", lambda: ivl.count("MONTH", a, b)),
              ("count MONTH, float host numbers", lambda: ivl.count("MONTH", 20119.0, 20148.0)),
              ("advance MONTH E, datetime64[D]", lambda: ivl.advance("MONTH", a, 1, "E")),
              ("advance DTDAY S, pd.Timestamp", lambda: ivl.advance("DTDAY", stamp, 1, "S"))]
    stamp = pd.Timestamp("2024-05-03 10:30:15.1")
    peer = per_call(numpy_month, repeat)
    for name, fn in scalar:
        t = per_call(fn, repeat)
        print(f"  {name:50s} {t * 1e6:7.2f} us  numpy month difference {peer * 1e6:5.2f} us  "
              f"goal <= 3 us {'met' if t <= 3e-6 else 'MISSED'}", flush=True)
    day0 = np.datetime64("1990-01-01")
    for rows in (1000,):
        x = day0 + rng.integers(0, 14600, rows).astype("m8[D]")
        y = day0 + rng.integers(0, 14600, rows).astype("m8[D]")
        assert (ivl.count("MONTH", x, y) == (y.astype("M8[M]") - x.astype("M8[M]")).astype(int)).all()
        ours, theirs = pair(lambda: [ivl.count("MONTH", x, y) for _ in range(50)],
                            lambda: [y.astype("M8[M]") - x.astype("M8[M]") for _ in range(50)], repeat)
        print(f"  {'MONTH count, 1,000 rows vs numpy month difference':50s} {ours / 50 * 1e6:7.2f} us  "
              f"{theirs / 50 * 1e6:7.2f} us  {ours / theirs:6.3f}x goal <= 1.5 "
              f"{'met' if ours / theirs <= 1.5 else 'MISSED'}", flush=True)
    rows = 10**7
    x = day0 + rng.integers(0, 14600, rows).astype("m8[D]")
    y = day0 + rng.integers(0, 14600, rows).astype("m8[D]")
    one = best(lambda: ivl.count("WEEKDAY", x, y), max(1, repeat // 2))
    eight = best(lambda: ivl.count("WEEKDAY", x, y, threads=8), max(1, repeat // 2))
    assert (ivl.count("WEEKDAY", x, y, threads=8) == ivl.count("WEEKDAY", x, y)).all()
    print(f"  {'WEEKDAY count, 10^7 rows: threads=8 speed-up':50s} {one:7.3f} s  {eight:7.3f} s  "
          f"{one / eight:6.2f}x goal >= 5 {'met' if one / eight >= 5 else 'MISSED'}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "x64"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--row-by-row", type=int, default=100_000,
                        help="rows for the row-by-row pandas peer (per-row time compared)")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import ivl

    rng = np.random.default_rng(2024)
    day0 = np.datetime64("1990-01-01")
    span = (np.datetime64("2030-12-31") - day0).astype(int)
    a = day0 + rng.integers(0, span, args.rows).astype("m8[D]")
    b = day0 + rng.integers(0, span, args.rows).astype("m8[D]")
    k = rng.integers(-24, 25, args.rows)
    series = pd.Series(a.astype("M8[ns]"))
    rows = args.rows
    results = []

    def report(name, ours, peer, goal, met):
        ratio = ours / peer
        results.append((name, ours, peer, ratio, goal, met(ratio)))
        print(f"{name:52s} {ours * 1e9 / rows:9.1f} {peer * 1e9 / rows:9.1f} {ratio:8.3f}x  "
              f"goal {goal:8s} {'met' if met(ratio) else 'MISSED'}", flush=True)

    print(f"{rows} rows, best of {args.repeat}; ns per row: package, peer; ratio package/peer")
    print(f"{'':52s} {'package':>9s} {'peer':>9s}")

    # Warm the sessions (module load, 8 sessions for threads=8).
    ivl.count("MONTH", a[:10], b[:10])
    ivl.count("WEEKDAY", a[:10], b[:10], threads=8)

    assert (ivl.count("MONTH", a, b) == (b.astype("M8[M]") - a.astype("M8[M]")).astype(int)).all()
    report("MONTH count vs numpy month difference",
           *pair(lambda: ivl.count("MONTH", a, b),
                 lambda: b.astype("M8[M]") - a.astype("M8[M]"), args.repeat),
           "<= 1.0", lambda r: r <= 1.0)

    # ivl counts the weekdays in (a, b]; busday_count counts [a, b): one day
    # on at both ends means the same.
    a1, b1 = a + np.timedelta64(1, "D"), b + np.timedelta64(1, "D")
    assert (ivl.count("WEEKDAY", a, b) == np.busday_count(a1, b1)).all()
    assert (ivl.count("WEEKDAY", a, b, threads=8) == np.busday_count(a1, b1)).all()
    report("WEEKDAY count vs numpy busday_count(a+1, b+1)",
           *pair(lambda: ivl.count("WEEKDAY", a, b), lambda: np.busday_count(a1, b1), args.repeat),
           "<= 1.5", lambda r: r <= 1.5)
    report("WEEKDAY count threads=8 vs numpy busday_count(a+1, b+1)",
           *pair(lambda: ivl.count("WEEKDAY", a, b, threads=8), lambda: np.busday_count(a1, b1),
                 args.repeat), "<= 0.5", lambda r: r <= 0.5)

    # A per-row n: pandas can only add DateOffset(months=k) row by row; its
    # time per row is taken on --row-by-row rows.
    m = min(args.row_by_row, rows)
    stamps = list(series[:m])
    ks = [int(x) for x in k[:m]]
    row_by_row = best(lambda: [t + pd.DateOffset(months=x) for t, x in zip(stamps, ks)],
                      max(1, args.repeat // 2)) * rows / m
    ours = best(lambda: ivl.advance("MONTH", series, k, "S"), args.repeat)
    check = pd.Series([t + pd.DateOffset(months=x) for t, x in zip(stamps, ks)])
    assert (ivl.advance("MONTH", series[:m], k[:m], "S") == check).all()
    report(f"MONTH advance S, per-row n vs DateOffset row by row ({m} rows)", ours, row_by_row,
           "<= 0.05", lambda r: r <= 0.05)

    offset = pd.DateOffset(months=1)
    assert (ivl.advance("MONTH", series, 1, "S") == series + offset).all()
    report("MONTH advance S, one n vs Series + DateOffset(months=1)",
           *pair(lambda: ivl.advance("MONTH", series, 1, "S"), lambda: series + offset, args.repeat),
           "<= 3", lambda r: r <= 3)

    # The binding's own cost: the package's ns per row less the C++
    # benchmark's ns per call of the same MONTH count, on the benchmark's own
    # values (its 1024 start days from 1990 to 2030, each end 45 days on),
    # given as datetime64[D]. The host's column call (ivl_count over 1024
    # rows) is shown too: the rest is the package's own.
    i = np.arange(rows) % 1024
    first = (np.datetime64("1990-01-01") - np.datetime64("1960-01-01")).astype(int)
    last = (np.datetime64("2030-01-01") - np.datetime64("1960-01-01")).astype(int)
    starts = np.datetime64("1960-01-01") + (first + (last - first) * i // 1024 + i % 7).astype("m8[D]")
    ends = starts + np.timedelta64(45, "D")
    # The C++ rows and the package take turns, three rounds; the least of
    # each counts.
    cpp, column, ours = [], [], []
    for _ in range(3):
        got = cpp_ns_per_call(build, ["BM_Count_MONTH", "BM_Embed_CountColumn_MONTH"])
        if got is None:
            break
        cpp.append(got[0])
        column.append(got[1] / 1024)
        ours.append(best(lambda: ivl.count("MONTH", starts, ends), args.repeat) * 1e9 / rows)
    if not cpp:
        print(f"binding cost: no {build / 'bin' / 'ivl_bench'} (build with -DIVL_BENCH=ON)")
    else:
        cpp, per_row, ours = min(cpp), min(column), min(ours)
        cost = ours - cpp
        print(f"{'binding cost per row, MONTH count (package - C++)':52s} {ours:9.1f} {cpp:9.1f} "
              f"{cost:8.1f}ns goal <= 10 ns  {'met' if cost <= 10 else 'MISSED'}")
        print(f"{'  of which the host column call (ivl_count - C++)':52s} {per_row:9.1f} {cpp:9.1f} "
              f"{per_row - cpp:8.1f}ns; the package's own {ours - per_row:.1f} ns")
    fixed_toll(ivl, rng, args.repeat)
    print(f"machine: {os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f}; "
          f"numpy {np.__version__}, pandas {pd.__version__}")


if __name__ == "__main__":
    main()
