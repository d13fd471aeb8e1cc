#!/usr/bin/env bash
# Measures how long the user-interface thread is kept from running during emulated inspections
# with faults: the program's main window (veskaro-receive-driver, which starts reception from
# scripted dialogs) against the tester emulator, one run per fault. A 5 ms timer in the window's
# event loop reports how late it ran at worst. Prints one table row per run; the figures go into
# docs/reliability.md. Not a test: the numbers depend on the machine and its load.
#
#   scripts/measure-stall.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build}")/bin
[ -x "$bin/veskaro-receive-driver" ] || { echo "build $bin/veskaro-receive-driver first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
port=27

start_emulator() { # dir, args...
  local dir=$1; shift
  XDG_CONFIG_HOME=$dir "$bin/veskaro-tester" --port "$port" "$@" >"$dir/emulator.log" 2>&1 &
  emulator=$!
  pids+=("$emulator")
  for _ in $(seq 100); do grep -q '^ready' "$dir/emulator.log" 2>/dev/null && return 0; sleep 0.05; done
  echo "emulator did not start" >&2
  return 1
}

# run <name> <seconds or 0> <fault> <emulator args...>
run() {
  local name=$1 seconds=$2 fault=$3; shift 3
  local dir=$work/$name
  mkdir -p "$dir/Korvel" "$dir/data"
  printf '{"System": {"COM-PORT": %d, "DataFolder": "%s/data/", "LangType": 1041}}\n' "$port" "$dir" \
    >"$dir/Korvel/Veskaro.json"
  start_emulator "$dir" "$@"
  local extra=()
  [ "$seconds" -gt 0 ] && extra=(--seconds "$seconds")
  # Through a pipe, so that a file-size limit on the driver does not cut its report.
  XDG_CONFIG_HOME=$dir "$bin/veskaro-receive-driver" --stall "${extra[@]}" 2>/dev/null > >(cat >"$dir/driver.log") &
  local driver=$!
  pids+=("$driver")
  case $fault in
    pulled) sleep 8; kill -USR1 "$emulator"; sleep 4; kill -USR2 "$emulator" ;;
    killed) sleep 8; kill -KILL "$emulator"; wait "$emulator" 2>/dev/null || true; sleep 4; start_emulator "$dir" "$@" ;;
    folder) sleep 8; rm -rf "$dir/data" ;;
    full) sleep 6; prlimit --pid "$driver" --fsize=600 ;;
    none) ;;
  esac
  wait "$driver" || true
  sleep 0.5 # the pipe's reader finishes the log
  kill "$emulator" 2>/dev/null || true
  wait "$emulator" 2>/dev/null || true
  local samples stall
  samples=$(grep -c '^sample ' "$dir/driver.log" || true)
  stall=$(grep '^stall ' "$dir/driver.log" | tail -1 || true)
  # stall <longest ms> <stalls over 50 ms> <ticks>
  local longest=- over=- ticks=-
  [ -n "$stall" ] && read -r _ longest over ticks <<<"$stall"
  printf '| %-42s | %7s | %10s ms | %6s | %7s |\n' "$name" "$samples" "$longest" "$over" "$ticks"
}

phases=(--phases 5,5,20,3)
printf '| %-42s | %7s | %13s | %6s | %7s |\n' "run" "samples" "longest stall" ">50 ms" "ticks"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..44})" "---------" "---------------" "--------" "---------"
run "normal inspection" 0 none --scenario normal "${phases[@]}"
run "every second reply malformed (garbage)" 0 none --scenario garbage "${phases[@]}"
run "endless reply without CR LF (40 s)" 40 none --scenario no-crlf "${phases[@]}"
run "silent tester (20 s)" 20 none --scenario silent --phases 60,1,1,1
run "cable pulled for 4 s and plugged back" 0 pulled --scenario leak "${phases[@]}"
run "emulator killed, restarted after 4 s" 45 killed --scenario normal "${phases[@]}"
run "data folder removed mid-inspection" 0 folder --scenario rise "${phases[@]}"
run "journal on a full disk (600-byte files)" 0 full --scenario normal "${phases[@]}"
