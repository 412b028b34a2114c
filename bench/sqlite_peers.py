"""The SQLite extension against SQLite's own date functions, in one run.

    /usr/bin/python3 bench/sqlite_peers.py --lib BUILD/lib [--rows 1000000] [--repeat 5]
        [--cpp-bench BUILD/bin/ivl_bench]

A table of random date pairs (1990 to 2030, seeded) in memory; the queries
run --repeat rounds, taking turns, and each one's least CPU time counts. Printed: seconds per query,
ns per row, the ratio of each extension query to its built-in peer, and
whether their results are equal. With --cpp-bench (the Google Benchmark
program of bench/ivl_bench.cpp, a Release build) the C++ figures of the same
calls are measured in the same run and the extension's own cost per row is
the difference.
"""
import argparse
import datetime
import json
import os
import random
import sqlite3
import subprocess
import tempfile
import time

COUNT_PEER = ("SELECT sum((strftime('%Y', b) - strftime('%Y', a)) * 12 + strftime('%m', b) - strftime('%m', a)) "
              "FROM t")
COUNT_IVL = "SELECT sum(ivl_count('MONTH', a, b)) FROM t"
# The advances are counted inside SQLite (count() evaluates every row), so
# that handing a million rows to Python does not drown the difference; their
# equality is checked row by row in SQL.
# Each advance: (name, label, the extension's expression, the built-in
# expression that means the same).
ADVANCES = [
    ("advance", "MONTH 1 E", "ivl_advance('MONTH', a, 1, 'E')",
     "date(a, 'start of month', '+2 months', '-1 day')"),
    ("day7", "DAY 7", "ivl_advance('DAY', a, 7)", "date(a, '+7 days')"),
]
# What SQLite spends on reading the columns and calling a function, without
# any date work: a floor for the per-row cost.
SCAN = "SELECT sum(length(a) + length(b)) FROM t"
ADVANCE_SCAN = "SELECT count(substr(a, 1, 10)) FROM t"


def best_times(con, queries, repeat):
    """name -> (best CPU seconds, result). The queries take turns, round after
    round, so that a change in the machine's load touches them alike; the
    process's CPU time is counted, not the wall clock, so time spent waiting
    for a CPU on a busy machine is left out."""
    best = {}
    for _ in range(repeat):
        for name, sql in queries:
            start = time.process_time()
            result = con.execute(sql).fetchall()
            elapsed = time.process_time() - start
            if name not in best or elapsed < best[name][0]:
                best[name] = (elapsed, result)
    return best


def cpp_figures(binary):
    """CPU ns per call of the C++ benchmarks of the same calls (medians)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_filter=^BM_(Count_MONTH|Advance_MONTH_E)$",
                        "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = json.load(open(out.name))
    figures = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            figures[b["run_name"].replace("BM_", "")] = b["cpu_time"] if b["time_unit"] == "ns" else None
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lib", required=True, help="the folder holding libivl_sqlite.so")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--cpp-bench", help="ivl_bench, for the extension's own cost per row")
    parser.add_argument("--only", help="run this one query once and print its result (for valgrind): "
                        "scan, count_peer, count_ivl, advance_scan, advance_peer, advance_ivl, day7_peer, day7_ivl")
    args = parser.parse_args()

    rng = random.Random(1990)
    first = datetime.date(1990, 1, 1).toordinal()
    last = datetime.date(2030, 12, 31).toordinal()
    con = sqlite3.connect(":memory:")
    con.execute("CREATE TABLE t(a TEXT, b TEXT)")
    con.executemany("INSERT INTO t VALUES (?, ?)",
                    ((datetime.date.fromordinal(rng.randint(first, last)).isoformat(),
                      datetime.date.fromordinal(rng.randint(first, last)).isoformat()) for _ in range(args.rows)))
    con.commit()
    con.enable_load_extension(True)
    con.load_extension(os.path.join(os.path.abspath(args.lib), "libivl_sqlite"))
    con.execute("SELECT ivl_count('MONTH', '2015-01-01', '2015-02-01')").fetchall()  # opens the session

    print("SQLite %s, %d rows, least CPU time of %d rounds; load average %s" %
          (sqlite3.sqlite_version, args.rows, args.repeat, " ".join("%.2f" % x for x in os.getloadavg())))
    queries = [("scan", SCAN), ("count_peer", COUNT_PEER), ("count_ivl", COUNT_IVL),
               ("advance_scan", ADVANCE_SCAN)]
    for name, label, ivl, peer in ADVANCES:
        queries += [(name + "_peer", "SELECT count(%s) FROM t" % peer),
                    (name + "_ivl", "SELECT count(%s) FROM t" % ivl)]
    if args.only:
        # One query once (for an instruction count under valgrind).
        sql = dict(queries)[args.only]
        print(args.only, con.execute(sql).fetchall())
        return
    timings = best_times(con, queries, args.repeat)
    for name, sql in queries:
        print("  %-13s %8.3f s  %7.1f ns/row   %s" % (name, timings[name][0], timings[name][0] / args.rows * 1e9, sql))

    count_equal = timings["count_peer"][1] == timings["count_ivl"][1]
    count_ratio = timings["count_ivl"][0] / timings["count_peer"][0]
    print("MONTH count:   ivl / built-ins = %.2f (goal <= 0.5), results equal: %s (%s)" %
          (count_ratio, count_equal, timings["count_ivl"][1][0][0]))
    for name, label, ivl, peer in ADVANCES:
        differ = con.execute("SELECT count(*) FROM t WHERE %s IS NOT %s" % (ivl, peer)).fetchone()[0]
        equal = differ == 0 and timings[name + "_peer"][1] == timings[name + "_ivl"][1]
        ratio = timings[name + "_ivl"][0] / timings[name + "_peer"][0]
        print("%-14s ivl / built-ins = %.2f (goal <= 1.0), results equal: %s (%d rows differ)" %
              (label + " advance:", ratio, equal, differ))

    if args.cpp_bench:
        cpp = cpp_figures(args.cpp_bench)
        for label, name, scan, key in [("count", "count_ivl", "scan", "Count_MONTH"),
                                       ("advance", "advance_ivl", "advance_scan", "Advance_MONTH_E")]:
            per_row = timings[name][0] / args.rows * 1e9
            scan_row = timings[scan][0] / args.rows * 1e9
            print("%-8s per row %.1f ns; C++ call %.1f ns; the extension's own cost %.1f ns per row "
                  "(of which SQLite's scan and call %.1f ns)" % (label, per_row, cpp[key], per_row - cpp[key], scan_row))


if __name__ == "__main__":
    main()
