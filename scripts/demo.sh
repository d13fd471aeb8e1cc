#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Veskaro, starts the tester emulator on COM3 and then the
# program. Click "受信待機" (start reception) and answer OK: the emulated inspection runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

port=${VESKARO_DEMO_PORT:-3}
log=$(mktemp -t veskaro-tester.XXXXXX.log)
build/bin/veskaro-tester --port "$port" --repeat --phases 10,10,20,5 >"$log" 2>&1 &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^ready' "$log" && break
  sleep 0.1
done
echo "tester emulator on COM$port (log: $log)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: running under xvfb-run" >&2
  exec_prefix=(xvfb-run -a)
else
  exec_prefix=()
fi
"${exec_prefix[@]}" build/bin/veskaro
