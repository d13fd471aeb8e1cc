"""Turns the result lines of scripts/bench.sh into the markdown tables of docs/performance.md.

Usage: report.py RESULTS_JSONL [MACHINE_TXT]. Results of the same measurement from several
processes are pooled before the median is taken.
"""
import json
import statistics
import sys
from collections import OrderedDict


def load(path):
    pooled = OrderedDict()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            o = json.loads(line)
            key = (o["bench"], o["subject"], o["case"], int(o["n"]) if o["bench"] != "load" else 0)
            if key in pooled:
                pooled[key]["runs"] += o["runs"]
            else:
                pooled[key] = o
    for o in pooled.values():
        o["median"] = statistics.median(o["runs"])
    return pooled


def get(r, bench, subject, case, n=None):
    for (b, s, c, k), o in r.items():
        if b == bench and s == subject and c == case and (n is None or k == n):
            return o
    return None


def ms(o, digits=2):
    return "–" if o is None else f"{o['median']:.{digits}f}"


def verdict(ok):
    return "met" if ok else "**missed**"


def peer_table(r, title, ours, peer, peer_name, target, ratio_digits):
    """One row: Veskaro's median, the peer's, their ratio and the verdict on the target ratio."""
    bench, case, heading = ours
    subject, peer_case, peer_heading = peer
    v = get(r, bench, "veskaro", case)
    p = get(r, bench, subject, peer_case)
    print(title + "\n")
    print(f"| {heading} | {peer_heading} | {peer_name} / Veskaro | target |")
    print("|---:|---:|---:|---|")
    if v and p:
        ratio = p["median"] / v["median"]
        print(f"| {ms(v, 1)} | {ms(p, 1)} | {ratio:.{ratio_digits}f} x | ≥ {target} x: "
              f"{verdict(p['median'] >= target * v['median'])} |")
    print()


def main():
    r = load(sys.argv[1])
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as f:
            print("Machine: " + "; ".join(l.strip() for l in f if l.strip()) + "\n")

    print("### 1. Chart replot (ms, median; time from the change to the pixels painted)\n")
    print("| N | case | Veskaro | bare QCustomPlot graph | Qt Charts | Veskaro / QCustomPlot | Qt Charts / Veskaro | runs (V/Q/C) |")
    print("|---:|---|---:|---:|---:|---:|---:|---|")
    for n in (14400, 100000, 1000000):
        for case in ("replot", "append+replot"):
            v = get(r, "chart", "veskaro", case, n)
            q = get(r, "chart", "qcustomplot", case, n)
            c = get(r, "chart", "qtcharts", case, n)
            if v is None:
                continue
            vq = f"{v['median'] / q['median']:.2f}" if q else "–"
            cv = f"{c['median'] / v['median']:.0f}" if c else "–"
            counts = "/".join(str(len(o["runs"])) if o else "–" for o in (v, q, c))
            print(f"| {n:,} | {case} | {ms(v)} | {ms(q)} | {ms(c)} | {vq} | {cv} | {counts} |")
    v = get(r, "chart", "veskaro", "append+replot", 1000000)
    q = get(r, "chart", "qcustomplot", "append+replot", 1000000)
    c = get(r, "chart", "qtcharts", "append+replot", 1000000)
    print()
    if v:
        print(f"- Target append + replot at 1,000,000 under 5 ms: {v['median']:.2f} ms, {verdict(v['median'] < 5)}.")
    if v and q:
        print(f"- Target within 1.25 x of the bare graph: {v['median'] / q['median']:.2f} x, "
              f"{verdict(v['median'] <= 1.25 * q['median'])}.")
    if v and c:
        print(f"- Target at least 100 x faster than Qt Charts: {c['median'] / v['median']:.0f} x, "
              f"{verdict(c['median'] >= 100 * v['median'])}.")
    print()

    print("### 2. AddDataItem and memory at 1,000,000 samples\n")
    a = get(r, "adddata", "veskaro", "per sample")
    m = get(r, "memory", "veskaro", "peak RSS growth per sample")
    print("| measure | median | runs | target | |")
    print("|---|---:|---:|---|---|")
    if a:
        print(f"| AddDataItem, amortised | {a['median']:.2f} µs | {len(a['runs'])} | < 20 µs | {verdict(a['median'] < 20)} |")
    if m:
        print(f"| peak RSS growth / N | {m['median']:.1f} B | {len(m['runs'])} | < 64 B | {verdict(m['median'] < 64)} |")
        print(f"| of which the sample store | {m['store_bytes'] / m['n']:.1f} B | | | |")
    print()

    print("### 3. Live path with the emulator (ms)\n")
    print("| stretch | median | min | max | samples |")
    print("|---|---:|---:|---:|---:|")
    for case in ("reply CR LF to painted", "reply CR LF to read", "read to painted"):
        o = get(r, "live", "veskaro", case)
        if o:
            print(f"| {case} | {o['median']:.2f} | {min(o['runs']):.2f} | {max(o['runs']):.2f} | {len(o['runs'])} |")
    o = get(r, "live", "veskaro", "reply CR LF to painted")
    if o:
        print(f"\n- Target under 20 ms: {o['median']:.1f} ms end to end, {verdict(o['median'] < 20)}.")
    print()

    peer_table(r, "### 4. Save of a 14,400-sample inspection (ms, pauses left out)",
               ("save", "XlsSaveTBClick", "Veskaro (whole save, JPEG included)"),
               ("python3-xlwt", "write same cells", "python3-xlwt (same cells, merges, formats)"),
               "xlwt", 20, 1)
    peer_table(r, "### 5. Load and replay of that workbook (ms, pauses left out)",
               ("load", "XlsLoadTBClick", "Veskaro (read, checks, AddDataItem per row)"),
               ("python3-xlrd", "open and read every cell", "python3-xlrd (open, read every cell)"),
               "xlrd", 5, 2)
    painted = get(r, "load", "veskaro", "to the window painted")
    peer = get(r, "load", "python3-xlrd", "open and read every cell")
    if painted and peer:
        print(f"On to the loaded inspection on screen (the chart's replot and the window's paint that "
              f"follow the command included): {ms(painted, 1)} ms, "
              f"{peer['median'] / painted['median']:.2f} x faster than xlrd.\n")

    stages = [(c, o) for (b, _, c, _), o in r.items() if b == "stages"]
    if stages:
        print("#### The steps of a save and a load, one by one (ms)\n")
        print("| step | median | min | runs |")
        print("|---|---:|---:|---:|")
        for case, o in sorted(stages, key=lambda co: (int(co[0].split()[0].rstrip("abc")), co[0])):
            print(f"| {case} | {o['median']:.2f} | {min(o['runs']):.2f} | {len(o['runs'])} |")
        print()

    print("### 6. Thinning and start-up (ms)\n")
    print("| measure | median | runs | target | |")
    print("|---|---:|---:|---|---|")
    t = get(r, "thin", "veskaro", "ThinSamples")
    if t:
        print(f"| ThinSamples, 1,000,000 samples | {t['median']:.1f} | {len(t['runs'])} | < 50 | {verdict(t['median'] < 50)} |")
    s = get(r, "startup", "veskaro", "process start to window shown")
    if s:
        print(f"| process start to main window shown | {s['median']:.1f} | {len(s['runs'])} | < 300 | {verdict(s['median'] < 300)} |")
    print()

    print("### 7. The register over 1,000 workbooks (ms, to the whole table with every seal checked)\n")
    print("| case | median | min | runs | target | |")
    print("|---|---:|---:|---:|---|---|")
    for case, target in (("cold index", 2000), ("warm index", 100)):
        o = get(r, "register", "veskaro", case)
        if o:
            print(f"| {case} ({int(o['n']):,} files, {o.get('bytes', 0) / 1e6:.0f} MB, {o.get('threads', 1)} "
                  f"reading threads) | {o['median']:.1f} | {min(o['runs']):.1f} | {len(o['runs'])} | "
                  f"< {target:,} | {verdict(o['median'] < target)} |")
    o = get(r, "register", "veskaro", "one thread, every file read")
    if o:
        print(f"| the same files read on one thread, one after another (`ReadInspectionRecord`) | "
              f"{o['median']:.1f} | {min(o['runs']):.1f} | {len(o['runs'])} | | |")
    print()

    peer_table(r, "### 8. PDF report of a 14,400-sample inspection (ms, whole process, workbook to PDF)",
               ("report", "process, workbook to PDF", "veskaro-register --report"),
               ("libreoffice", "process, workbook to PDF", "soffice --headless --convert-to pdf"),
               "LibreOffice", 20, 1)
    for case in ("read and check", "PDF written"):
        o = get(r, "report", "veskaro", case)
        if o:
            print(f"- In process, {case}: {o['median']:.1f} ms (median of {len(o['runs'])}).")


if __name__ == "__main__":
    main()
