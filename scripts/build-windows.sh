#!/usr/bin/env bash
# Builds the Windows programs and their installer by cross-compiling on Debian 12:
#
#   scripts/build-windows.sh [FOLDER]        (default build-windows)
#
# Installs the build packages (scripts/setup.sh, scripts/setup-windows.sh), configures FOLDER
# with the MinGW-w64 toolchain file against the Qt for MinGW in $VESKARO_WINDOWS_QT (default
# /opt/veskaro-winqt; docs/windows.md), builds, runs nothing, and prints the installer's path as
# its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-windows}
qt=${VESKARO_WINDOWS_QT:-/opt/veskaro-winqt}
if [ ! -f "$qt/mingw/lib/cmake/Qt6/Qt6Config.cmake" ] || [ ! -x "$qt/host/libexec/moc" ]; then
  echo "build-windows: no Qt for MinGW in $qt (set VESKARO_WINDOWS_QT; see docs/windows.md)" >&2
  exit 1
fi
bash scripts/setup.sh
bash scripts/setup-windows.sh
export VESKARO_WINDOWS_QT=$qt
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$out" -j "$(nproc)" --target installer >&2
realpath "$out"/veskaro-*-setup.exe | tail -n 1
