#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build needs on top of scripts/setup.sh: the
# MinGW-w64 cross compiler, Wine to run and test the programs, NSIS for the installer and the
# icon tools. Idempotent. The Qt for MinGW is not a package: see docs/windows.md.
set -euo pipefail
PKGS=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 nsis icoutils librsvg2-bin xvfb xauth
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -o DPkg::Lock::Timeout=600
  $SUDO apt-get install -y -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
