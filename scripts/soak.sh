#!/usr/bin/env bash
# The long inspection soak of docs/reliability.md, on demand (never part of the test suite): a
# day of status lines (86,400) received through the main window from the tester emulator with both
# clocks scaled, then the journal, the save (thinned) and the load checked; memory and stalls
# measured. Exit status 1 when anything was lost or differs.
#
#   scripts/soak.sh [build folder] [samples] [ms per second]
#
# Defaults: build-bench (configured with the benchmarks, Release), 86400 samples, 25 ms per
# second of the inspection (36 minutes). The results go to <build folder>/soak-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
samples=${2:-86400}
ms=${3:-25}

# What only the benchmarks need: Qt Charts (a peer of veskaro-bench) and xlrd, which counts the
# saved rows.
need=()
for p in qt6-charts-dev libqt6opengl6-dev python3-xlrd; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y -o DPkg::Lock::Timeout=600 "${need[@]}"
fi
bash scripts/setup.sh

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DVESKARO_BUILD_BENCH=ON
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKARO_BUILD_BENCH=ON
fi
cmake --build "$build" -j "${VESKARO_BENCH_JOBS:-2}" --target veskaro-bench veskaro-tester

out=$root/$build/soak-results
[ "${build#/}" != "$build" ] && out=$build/soak-results
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "command: scripts/soak.sh $build $samples $ms"
  uname -srm
  grep -m1 "model name" /proc/cpuinfo || true
  echo "cores: $(nproc)"
} >"$out/machine.txt"
start=$(date +%s)
status=0
"$build/bin/veskaro-bench" soak "$samples" "$ms" "$build/bin/veskaro-tester" >"$out/results.jsonl" \
  2> >(tee "$out/progress.log" >&2) || status=$?
echo "duration: $(($(date +%s) - start)) s" >>"$out/machine.txt"
cat "$out/machine.txt" "$out/results.jsonl"
exit $status
