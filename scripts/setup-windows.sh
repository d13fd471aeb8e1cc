#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build needs on top of those of scripts/setup.sh: the
# MinGW-w64 cross compiler, Wine to run and test the programs, NSIS for the installer and the
# icon tools. Idempotent. The Qt for MinGW is not a package: see docs/windows.md.
set -euo pipefail
exec bash "$(dirname "$0")/setup.sh" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
  wine64 nsis icoutils librsvg2-bin xvfb xauth
