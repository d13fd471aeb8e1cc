#!/usr/bin/env bash
# The README's pictures of the main window: one emulated inspection received in each of the four
# languages, the window written as a PNG once reception has ended. Then the register over a week
# of saved inspections and the first page of a report, in Japanese and English.
#   scripts/screenshots.sh [BUILD_DIR]      (default build/; writes docs/main-window*.png,
#                                            docs/register*.png and docs/report*.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$tmp"' EXIT
port=41
for pair in 1041: 2057:-en 1028:-zh_TW 2052:-zh_CN; do
  lang=${pair%%:*}
  suffix=${pair#*:}
  config=$tmp/config-$lang
  mkdir -p "$config/Korvel" "$tmp/data-$lang"
  printf '{"System": {"APP_PATH": "x", "COM-PORT": %d, "LangType": %d, "DataFolder": "%s/"}}\n' \
    "$port" "$lang" "$tmp/data-$lang" >"$config/Korvel/Veskaro.json"
  XDG_CONFIG_HOME=$config "$bin/veskaro-tester" --port "$port" --scenario leak --phases 3,4,20,2 \
    >"$tmp/tester-$lang.log" &
  tester=$!
  for _ in $(seq 50); do grep -q '^ready' "$tmp/tester-$lang.log" && break; sleep 0.1; done
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen \
    "$bin/veskaro-receive-driver" --screenshot "$PWD/docs/main-window$suffix.png" >/dev/null
  kill "$tester" 2>/dev/null || true
  wait "$tester" 2>/dev/null || true
  echo "docs/main-window$suffix.png"
done
for pair in 1041: 2057:-en; do
  lang=${pair%%:*}
  suffix=${pair#*:}
  QT_QPA_PLATFORM=offscreen "$bin/veskaro-register-screenshot" "$lang" "$PWD/docs/register$suffix.png" \
    "$tmp/report$suffix.pdf" 2>/dev/null
  pdftoppm -png -r 72 -singlefile "$tmp/report$suffix.pdf" "$PWD/docs/report$suffix"
  echo "docs/register$suffix.png docs/report$suffix.png"
done
