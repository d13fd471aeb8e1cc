#!/usr/bin/env bash
# Installs the Debian 12 packages Veskaro builds, runs and tests with, and any further packages
# named as arguments (scripts/setup-windows.sh). Idempotent.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev qt6-serialport-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n linguist-qt6
  libqcustomplot-dev libgsf-1-dev libicu-dev icu-devtools libasound2-dev libjpeg62-turbo-dev
  libgl-dev libxkbcommon-dev
  fonts-noto-cjk fonts-dejavu-core
  python3 python3-xlrd
  libreoffice-calc-nogui
  clang-format clang-format-14 clang-14 libclang-rt-14-dev
  xvfb xauth
  poppler-utils
  file dpkg-dev desktop-file-utils
  libqt6sql6-sqlite
  lintian appstream man-db groff-base librsvg2-bin
)
PKGS+=("$@")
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
