#!/usr/bin/env bash
# The Windows build's benchmarks under Wine beside the Linux build's, in one run, on demand
# (never part of the test suite): chart (append + replot at 1,000,000 samples), save and load of
# a 14,400-sample inspection, and start-up. Both builds are Release; both draw through a real
# platform on one Xvfb display of the run's own (xcb on Linux, Wine's windows platform, which
# needs a display for its fonts), so the ratio compares the same work. The two builds take turns
# benchmark by benchmark. Needs a Qt for MinGW (VESKARO_WINDOWS_QT, docs/windows.md).
#
# Writes build-bench/bench-results-windows/results.jsonl (one JSON line per measurement, each
# with "platform": "linux" or "windows") and prints the table of docs/performance.md's Windows
# section (bench/report_windows.py).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winqt=${VESKARO_WINDOWS_QT:-/opt/veskaro-winqt}
if [ ! -f "$winqt/mingw/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "bench-windows: no Qt for MinGW in $winqt (VESKARO_WINDOWS_QT, docs/windows.md)" >&2
  exit 1
fi
export VESKARO_WINDOWS_QT=$winqt
jobs=${VESKARO_BENCH_JOBS:-2}
bash scripts/setup-windows.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_BENCH=ON
cmake --build build-bench -j "$jobs" --target veskaro-bench
# VESKARO_WINDOWS_BENCH_DIR: the Windows build folder (default build-windows-bench; the test
# command's build-windows serves as well and saves a build).
wbuild=${VESKARO_WINDOWS_BENCH_DIR:-build-windows-bench}
cmake -S . -B "$wbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_BENCH=ON
cmake --build "$wbuild" -j "$jobs" --target veskaro-bench

out=$root/build-bench/bench-results-windows
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"
results=$out/results.jsonl

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export WINEPREFIX=$out/wine-prefix
WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Wine's windows are left unmanaged: Xvfb has no window manager, and Wine would wait 2 s for one
# each time a window (the progress window of a save or a load) is hidden.
WINEDEBUG=-all /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
trap 'kill $xvfb_pid 2>/dev/null || true; /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
export VESKARO_WINE_DISPLAY=$display

# Each line of the benchmark's output gets the platform it ran on.
tag() { sed -u "s/^{/{\"platform\":\"$1\",/" | tee -a "$results"; }
linux() { echo "== linux: $*" >&2; DISPLAY=$display QT_QPA_PLATFORM=xcb build-bench/bin/veskaro-bench "$@" 2>>"$out/stderr.log" | tag linux; }
windows() {
  echo "== windows: $*" >&2
  scripts/wine-run.sh "$wbuild/bin/veskaro-bench.exe" "$@" 2>>"$out/stderr.log" |
    tr -d '\r' | tag windows
}

runs=${VESKARO_BENCH_RUNS:-21}
for platform in linux windows; do $platform chart 1000000 "$runs" 60 veskaro qcustomplot; done
for i in 1 2 3; do
  linux save 14400 7 "$out/linux"
  windows save 14400 7 "$out/windows"
  linux load "$out/linux/inspection.xls" 7
  windows load "$out/windows/inspection.xls" 7
done
linux startup 11
windows startup 11

python3 bench/report_windows.py "$results"
