#!/usr/bin/env python3
"""Runs benchmark programs at several stack starting positions and prints one
Markdown table: per row and per program, the median ns per call over the
positions and the spread (slowest position / fastest position).

The stack of a new process starts below its environment, so an environment
variable of N bytes moves it down by about N bytes (the kernel keeps it
16-byte aligned); the sizes step by 272
bytes (a 16-byte step modulo 64 and 256 modulo 4096), so the positions
cover the offsets within a cache line and within a page.

    positions.py [--positions 16] [--rounds 3] [--min-time 0.05] [--filter REGEX]
                 [Google Benchmark flags] LABEL=PROGRAM[@MODULE_DIR] ...

The machine is shared: a run that lands beside other work can take twice
its time at any position. So every position is run in several rounds (all
positions and programs interleaved in each round), and a position's figure
is its fastest round; the spread then shows what the position does, not
what the neighbours did.

A @MODULE_DIR loads libdorvalme.so from that folder (IVL_BENCH_MODULE_DIR):
the same program and host, another module.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("--positions", type=int, default=16)
parser.add_argument("--rounds", type=int, default=3)
parser.add_argument("--min-time", default="0.05")
parser.add_argument("--filter", default="^BM_(Floor|Count_|Advance_|Parse_|Custom_(Count|Advance))")
parser.add_argument("columns", nargs="+")
# Anything else (a --benchmark_... flag) goes to every program as it is, after
# the flags above, so that it wins over them.
args, passed_on = parser.parse_known_args()

columns = []
for spec in args.columns:
    label, _, rest = spec.partition("=")
    program, _, module_dir = rest.partition("@")
    columns.append((label, program, module_dir))

# times[label][row][position] = the fastest ns seen there
times = {label: {} for label, _, _ in columns}
order = []
runs = [(position, column) for _ in range(args.rounds) for position in range(args.positions)
        for column in columns]
for position, (label, program, module_dir) in runs:
    pad = "x" * (position * 272)
    env = dict(os.environ, IVL_STACK_PAD=pad)
    if module_dir:
        env["IVL_BENCH_MODULE_DIR"] = module_dir
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, f"--benchmark_filter={args.filter}",
                        f"--benchmark_min_time={args.min_time}",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                        *passed_on],
                       env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        data = json.load(open(out.name))
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{label}: {b['name']}: {b.get('error_message')}")
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        name = b["name"][3:]
        if name not in order:
            order.append(name)
        ns = b["real_time"] * unit
        best = times[label].setdefault(name, {})
        best[position] = min(best.get(position, ns), ns)

head = "| benchmark |" + "".join(f" {label} ns | {label} spread |" for label, _, _ in columns)
print(head)
print("|---|" + "---:|---:|" * len(columns))
for name in order:
    cells = []
    for label, _, _ in columns:
        values = list(times[label].get(name, {}).values())
        if not values:
            cells += ["-", "-"]
            continue
        cells += [f"{statistics.median(values):.1f}", f"{max(values) / min(values):.2f}"]
    print(f"| {name} | " + " | ".join(cells) + " |")
