#!/usr/bin/env python3
"""Turns a Google Benchmark JSON file into the Markdown table of RESULTS.md:
ns per call (median of the repetitions) and the ratio to BM_Floor."""
import json
import sys

data = json.load(open(sys.argv[1]))
rows = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name", "median") != "median":
        continue
    name = b.get("run_name", b["name"]).replace("_median", "")
    unit = {"ns": 1.0, "us": 1e3, "ms": 1e6}[b["time_unit"]]
    rows[name] = b["real_time"] * unit
floor = rows.get("BM_Floor")
print("| benchmark | ns per call | ratio to floor |")
print("|---|---:|---:|")
for name, ns in rows.items():
    ratio = f"{ns / floor:.1f}" if floor else "-"
    print(f"| {name[3:]} | {ns:.1f} | {ratio} |")
