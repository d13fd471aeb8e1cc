#!/usr/bin/env bash
# Runs the performance benchmarks of docs/performance.md on demand (never part of the test
# suite): builds veskaro-bench in build-bench/ (Release), runs every benchmark with its peers
# side by side, writes the results to build-bench/bench-results/results.jsonl, the tables to
# build-bench/bench-results/tables.md and the replot picture to docs/performance-replot.png.
#
# VESKARO_BENCH_JOBS: build jobs (default 2). VESKARO_BENCH_QUICK=1: fewer runs, no 1,000,000-
# sample Qt Charts case (a smoke run, not for the document). The register benchmark makes its
# 1,000 workbooks (about 800 MB) once in build-bench/register-files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# What only the benchmark needs: Qt Charts (a peer; its CMake package wants Qt's OpenGL one)
# and the Python workbook libraries.
need=()
for p in qt6-charts-dev libqt6opengl6-dev python3-xlwt python3-xlrd; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y -o DPkg::Lock::Timeout=600 "${need[@]}"
fi
bash scripts/setup.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_BENCH=ON
cmake --build build-bench -j "${VESKARO_BENCH_JOBS:-2}" --target veskaro-bench veskaro-tester veskaro-register veskaro_translations

bin=$root/build-bench/bin
out=$root/build-bench/bench-results
rm -rf "$out"
mkdir -p "$out/files"
results=$out/results.jsonl
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
py=/usr/bin/python3
quick=${VESKARO_BENCH_QUICK:-0}
runs=21
[ "$quick" = 1 ] && runs=5
run() { echo "== $*" >&2; "$bin/veskaro-bench" "$@" 2>>"$out/stderr.log" | tee -a "$results"; }

# 1. Chart: the three subjects take turns within one process for each N.
for n in 14400 100000 1000000; do
  if [ "$quick" = 1 ] && [ "$n" = 1000000 ]; then
    run chart "$n" "$runs" 30 veskaro qcustomplot
  else
    run chart "$n" "$runs" 30 veskaro qcustomplot qtcharts
  fi
done
"$bin/veskaro-bench" plot "$results" "$root/docs/performance-replot.png"

# 2. AddDataItem and memory: each run a fresh process, for a clean peak RSS.
for i in 1 2 3; do run adddata 1000000; done

# 3. The live path against the emulator.
run live 41 3,3,40,3 "$bin/veskaro-tester"

# 4 and 5. Save and load of a 14,400-sample inspection, the peers on the same cells and file.
# Saves and loads take turns with their peers, three processes each, so that a passing load
# on the machine falls on both sides alike.
for i in 1 2 3; do
  run save 14400 7 "$out/files"
  echo "== python3-xlwt" >&2
  $py bench/peers/xlwt_write.py "$out/files/grid.tsv" "$out/files/xlwt.xls" 7 | tee -a "$results"
  run load "$out/files/inspection.xls" 7
  echo "== python3-xlrd" >&2
  $py bench/peers/xlrd_read.py "$out/files/inspection.xls" 7 | tee -a "$results"
done
# What each step of a save and a load costs.
run stages 14400 11 "$out/files"

# 6. Thinning and start-up.
run thin 1000000 11
run startup 11

# 7. The register over 1,000 workbooks of 600 to 14,400 samples (made once, kept in
# build-bench/register-files), its index cold and then warm.
files=$root/build-bench/register-files
run register 1000 "$files" 5

# 8. The PDF report of the longest of them, in process and as a whole process taking turns with
# LibreOffice converting the same workbook.
run report "$files/inspection-0999.xls" 11
echo "== veskaro-register --report and soffice --convert-to pdf" >&2
$py bench/peers/report_vs_soffice.py "$bin/veskaro-register" "$files/inspection-0999.xls" 7 "$out/report" |
  tee -a "$results"

uname -srm >"$out/machine.txt"
grep -m1 "model name" /proc/cpuinfo >>"$out/machine.txt" || true
echo "cores: $(nproc)" >>"$out/machine.txt"
$py bench/report.py "$results" "$out/machine.txt" >"$out/tables.md"
cat "$out/tables.md"
