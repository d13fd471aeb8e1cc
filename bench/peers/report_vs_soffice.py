"""The report peer: LibreOffice headless converting the same workbook to PDF, taking turns with
`veskaro-register --report`, each a whole process from start to PDF written.

Usage: report_vs_soffice.py VESKARO_REGISTER XLS RUNS OUT_DIR. Prints one JSON line per subject.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(argv, env):
    t0 = time.perf_counter()
    subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - t0) * 1000


def line(subject, case, n, runs):
    return json.dumps({"bench": "report", "subject": subject, "case": case, "n": n, "unit": "ms",
                       "median": statistics.median(runs), "min": min(runs), "runs": runs})


def main():
    register, xls, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        sys.exit("report_vs_soffice: LibreOffice (soffice) is not installed")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ)
    profile = "file://" + os.path.abspath(os.path.join(out, "lo-profile"))
    ours = [register, "--report", xls, "-o", os.path.join(out, "veskaro.pdf"), "--lang", "1041"]
    theirs = [soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
              "--outdir", os.path.join(out, "soffice"), xls]
    # LibreOffice's first start makes its profile: left out, as a user's second conversion would.
    timed(theirs, env)
    a, b = [], []
    for _ in range(runs):
        a.append(timed(ours, env))
        b.append(timed(theirs, env))
    for pdf in (os.path.join(out, "veskaro.pdf"),
                os.path.join(out, "soffice", os.path.splitext(os.path.basename(xls))[0] + ".pdf")):
        if not os.path.getsize(pdf):
            sys.exit("report_vs_soffice: %s is empty" % pdf)
    print(line("veskaro", "process, workbook to PDF", 14400, a))
    print(line("libreoffice", "process, workbook to PDF", 14400, b))


if __name__ == "__main__":
    main()
