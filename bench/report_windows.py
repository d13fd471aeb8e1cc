#!/usr/bin/env python3
"""The table of docs/performance.md's Windows section from scripts/bench-windows.sh's results:
for each measurement, the median over every run of both builds, and Windows / Linux."""
import json
import statistics
import sys
from collections import defaultdict

runs = defaultdict(list)  # (bench, subject, case, n, platform) -> every run's value
order = []
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        line = line.strip()
        if not line.startswith("{"):
            continue
        r = json.loads(line)
        key = (r["bench"], r["subject"], r["case"], r["n"])
        if key not in order:
            order.append(key)
        runs[key + (r["platform"],)].extend(r["runs"])

print("| measure | N | Linux (ms) | Windows under Wine (ms) | Windows / Linux | runs (L/W) |")
print("|---|---:|---:|---:|---:|---|")
for bench, subject, case, n in order:
    lin = runs.get((bench, subject, case, n, "linux"), [])
    win = runs.get((bench, subject, case, n, "windows"), [])
    if not lin or not win:
        continue
    ml, mw = statistics.median(lin), statistics.median(win)
    name = f"{bench}: {case}" + ("" if subject == "veskaro" else f" ({subject})")
    print(f"| {name} | {int(n):,} | {ml:.2f} | {mw:.2f} | {mw / ml:.2f} | {len(lin)}/{len(win)} |")
