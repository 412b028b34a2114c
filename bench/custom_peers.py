#!/usr/bin/env python3
"""Custom interval calls per row from Python against a peer that means the same.

    /usr/bin/python3 bench/custom_peers.py build/x64/python

A calendar of 1,200 consecutive 28-day rows with END, from a CSV folder
library and from a table in memory. The peer of a count is two
np.searchsorted calls on the BEGIN column (the rows the end lies in minus
the rows the start lies in); every answer of ivl is checked equal to it in
the run. Prints ns per row (best of 7) and the ratio to the peer.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[1] if len(sys.argv) > 1 else "build/x64/python")
import numpy as np  # noqa: E402
import ivl  # noqa: E402

ROWS = 1200


def best(fn, k=7):
    times = []
    for _ in range(k):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    begin = (np.arange(ROWS, dtype=np.int64) * 28 + 7305).astype("float64")  # from 1980-01-01
    end = begin + 27
    folder = tempfile.mkdtemp()
    try:
        with open(os.path.join(folder, "cal.csv"), "w") as f:
            f.write("BEGIN,END\n")
            for b, e in zip(begin, end):
                f.write(f"{int(b)},{int(e)}\n")
        time.sleep(0.05)  # a file written just now is read once it has settled
        sessions = {
            "csv": ivl.Session(options={"INTERVALDS": "F=CAL.CAL"}, libraries={"CAL": folder}),
            "memory": ivl.Session(options={"INTERVALDS": "F=MEM.CAL"},
                                  libraries={"MEM": {"CAL": {"BEGIN": begin, "END": end}}}),
        }
        rng = np.random.default_rng(1)
        for n in (1000, 100000):
            a = rng.integers(7305, 7305 + ROWS * 28 - 60, n).astype("float64")
            z = a + rng.integers(0, 50, n)

            def peer():
                return (np.searchsorted(begin, z, side="right") -
                        np.searchsorted(begin, a, side="right")).astype("float64")

            want = peer()
            for name, s in sessions.items():
                got = np.asarray(s.count("F", a, z), dtype="float64")
                assert np.array_equal(got, want), name
                tp = best(peer)
                tc = best(lambda: s.count("F", a, z))
                ta = best(lambda: s.advance("F", a, 1, "B"))
                print(f"| {name} | {n:,} | {tc / n * 1e9:.0f} | {ta / n * 1e9:.0f} | "
                      f"{tp / n * 1e9:.0f} | {tc / tp:.2f} |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
