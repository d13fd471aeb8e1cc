#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Veskaro, starts the tester emulator on the program's port and then the
# program. Click "受信待機" (start reception) and answer OK: the emulated inspection runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

# The emulator takes the port the program will open: the stored one, else 3.
stored=$(/usr/bin/python3 - <<'PY' 2>/dev/null || true
import json, os
path = os.path.join(os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config"), "Korvel", "Veskaro.json")
try:
    p = json.load(open(path, encoding="utf-8"))["System"]["COM-PORT"]
    print(int(p) if 1 <= int(p) <= 99 else "")
except Exception:
    pass
PY
)
port=${VESKARO_DEMO_PORT:-${stored:-3}}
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
