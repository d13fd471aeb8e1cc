"""The load peer: python3-xlrd merely opening a workbook and reading every cell of it.

Usage: xlrd_read.py XLS RUNS. Prints one JSON line.
"""
import json
import sys
import time

import xlrd


def read(path):
    book = xlrd.open_workbook(path)
    cells = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            cells += len(sheet.row_values(r))
    return cells


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    times = []
    cells = 0
    for _ in range(runs):
        t0 = time.perf_counter()
        cells = read(path)
        times.append((time.perf_counter() - t0) * 1000)
    times.sort()
    m = len(times) // 2
    median = times[m] if len(times) % 2 else (times[m - 1] + times[m]) / 2
    print(json.dumps({"bench": "load", "subject": "python3-xlrd", "case": "open and read every cell",
                      "n": cells, "unit": "ms", "median": median, "min": times[0], "runs": times,
                      "version": xlrd.__VERSION__}))


if __name__ == "__main__":
    main()
