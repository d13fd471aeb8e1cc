#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Veskaro and runs the whole test suite: the normal
# build, the Debian package (built, checked, and installed and started when run as root), the
# formatting check, and the suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (set VESKARO_SKIP_SANITIZE=1 to leave that out locally).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== Debian package (built, checked, and as root installed and started)"
bash packaging/check-deb.sh build

echo "== formatting (clang-format 14)"
fmt=$(command -v clang-format-14 || command -v clang-format)
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
  xargs -0 -r "$fmt" --dry-run -Werror
echo "formatting ok"

if [ "${VESKARO_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESKARO_SANITIZE=ON
  cmake --build build-asan -j "$jobs"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  (cd build-asan && ctest --output-on-failure -j "$jobs")
fi
