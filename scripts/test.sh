#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Veskaro and runs the whole test suite: the normal
# build, the Debian package (built, checked, and installed and started when run as root), the
# formatting check, the Windows build under Wine when a Qt for MinGW is found (docs/windows.md),
# and the suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (set
# VESKARO_SKIP_SANITIZE=1 to leave that out locally). Ends with one line counting the tests of
# every suite: "tests: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
passed=0
failed=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs ctest in a build folder and adds its counts to the totals; a failure is counted, not fatal,
# so that every suite runs and the summary is complete.
run_suite() {
  local dir=$1 name=$2
  shift 2
  local log="$logs/$name.log" status=0
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log" || status=$?
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "== $name: ctest gave no summary"
    failed=$((failed + 1))
    return
  fi
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || failed=$((failed + 1))
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_suite build linux -j "$jobs"

echo "== Debian package (built, checked, and as root installed and started)"
bash packaging/check-deb.sh build

echo "== formatting (clang-format 14)"
fmt=$(command -v clang-format-14 || command -v clang-format)
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
  xargs -0 -r "$fmt" --dry-run -Werror
echo "formatting ok"

winqt=${VESKARO_WINDOWS_QT:-/opt/veskaro-winqt}
if [ -f "$winqt/mingw/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -x "$winqt/host/libexec/moc" ]; then
  echo "== Windows build (MinGW-w64, Qt in $winqt) and its suite under Wine"
  bash scripts/setup-windows.sh
  export VESKARO_WINDOWS_QT=$winqt
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVESKARO_LINUX_BUILD_DIR="$PWD/build"
  cmake --build build-windows -j "$jobs"
  cmake --build build-windows -j "$jobs" --target installer
  # One initialised prefix for the run; each test gets a hard-linked copy (scripts/wine-run.sh).
  # Its user folders are real folders, not Wine's links into this machine's home.
  export VESKARO_WINE_TEMPLATE=$logs/wine-template
  WINEPREFIX=$VESKARO_WINE_TEMPLATE WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  # Wine's windows are left unmanaged: Xvfb has no window manager, and Wine would wait 2 s for
  # one each time a window is hidden (every progress window of a save or a load).
  WINEPREFIX=$VESKARO_WINE_TEMPLATE WINEDEBUG=-all /usr/lib/wine/wine64 reg add \
    'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  WINEPREFIX=$VESKARO_WINE_TEMPLATE /usr/lib/wine/wineserver -w
  for link in "$VESKARO_WINE_TEMPLATE"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # Wine draws text with the windows platform on a display of its own (the offscreen platform
  # finds no fonts there).
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$logs"' EXIT
  export VESKARO_WINE_DISPLAY=$display
  run_suite build-windows windows -j "$jobs"
  echo "== Windows installer end to end under Wine"
  if bash tests/windows/installer.sh build-windows build; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  unset VESKARO_WINE_TEMPLATE VESKARO_WINE_DISPLAY
else
  echo "== Windows build: no Qt for MinGW in $winqt (VESKARO_WINDOWS_QT, docs/windows.md); Linux suite only"
fi

if [ "${VESKARO_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKARO_SANITIZE=ON
  cmake --build build-asan -j "$jobs"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_suite build-asan asan -j "$jobs"
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
