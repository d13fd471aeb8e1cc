#!/usr/bin/env bash
# Builds the Debian package in a configured and built build folder and checks it: its file list,
# its control fields, and that every shared library its programs need comes from a package it
# depends on. Run as root it also installs the package with apt-get, starts the installed
# programs, and purges the package again (VESKARO_SKIP_PACKAGE_INSTALL=1 leaves that out;
# VESKARO_KEEP_PACKAGE=1 keeps it installed).
# Usage: packaging/check-deb.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
fail() {
  echo "check-deb: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "$build is not a configured build folder"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -f "$build"/veskaro_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
deb="$build/veskaro_${version}_${arch}.deb"
[ -f "$deb" ] || fail "cpack made no $deb"
echo "package: $deb"

# --- file list
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|')
required=(
  /usr/bin/veskaro /usr/bin/veskaro-tester /usr/bin/veskaro-verify /usr/bin/veskaro-register
  /usr/share/veskaro/translations/veskaro_ja.qm /usr/share/veskaro/translations/veskaro_en.qm
  /usr/share/veskaro/translations/veskaro_zh_TW.qm /usr/share/veskaro/translations/veskaro_zh_CN.qm
  /usr/share/applications/veskaro.desktop
  /usr/share/icons/hicolor/scalable/apps/veskaro.svg
  /usr/share/icons/hicolor/48x48/apps/veskaro.png /usr/share/icons/hicolor/128x128/apps/veskaro.png
  /usr/share/icons/hicolor/256x256/apps/veskaro.png
  /usr/share/doc/veskaro/README.md /usr/share/doc/veskaro/docs/main-window.png
  /usr/share/doc/veskaro/docs/main-window-en.png
)
for f in "${required[@]}"; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
# Nothing else: no test programs, static libraries, headers or build-tree paths.
stray=$(grep -vE '^/usr/bin/veskaro(-tester|-verify|-register)?$|^/usr/share/(veskaro/translations|applications|icons/hicolor|doc/veskaro)/' <<<"$files" || true)
[ -z "$stray" ] || fail "unexpected files in the package: $stray"
echo "file list ok ($(wc -l <<<"$files") files)"

# --- control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veskaro ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
has_dep() { grep -qxF "$1" <<<"$depends"; }
has_dep fonts-noto-cjk || fail "Depends lacks fonts-noto-cjk"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in veskaro veskaro-tester veskaro-verify veskaro-register; do
  for lib in $(readelf -d "$unpacked/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owners=$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | cut -d: -f1 | tr ', ' '\n\n' | sort -u)
    [ -n "$owners" ] || fail "no installed package holds $lib (needed by $program)"
    ok=0
    for o in $owners; do has_dep "$o" && ok=1; done
    [ "$ok" = 1 ] || fail "$program needs $lib from $(echo $owners), which Depends does not name"
  done
done
echo "dependencies ok: $(field Depends)"

# A fresh machine gets every dependency from the archive, not from this machine's own installs.
# (grep without -q: it reads to the end, so apt-cache never dies of a closed pipe.)
in_archive() { apt-cache madison "$1" 2>/dev/null | grep ' http' >/dev/null; }
recommends=$(field Recommends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
if in_archive libc6; then
  for dep in $depends $recommends; do
    in_archive "$dep" || fail "$dep is in no package archive apt knows"
  done
  echo "every dependency is in the archive"
else
  echo "archive check skipped: apt has no package lists (apt-get update)"
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$unpacked/usr/share/applications/veskaro.desktop"
  echo "launcher ok"
fi

# --- installation
if [ "${VESKARO_SKIP_PACKAGE_INSTALL:-0}" = 1 ] || [ "$(id -u)" -ne 0 ]; then
  echo "installation not tried (needs root; VESKARO_SKIP_PACKAGE_INSTALL=${VESKARO_SKIP_PACKAGE_INSTALL:-0})"
  exit 0
fi
home=$(mktemp -d)
cleanup() {
  rm -rf "$unpacked" "$home"
  if [ "${VESKARO_KEEP_PACKAGE:-0}" != 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=600 veskaro >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Status} ${Version}' veskaro)" = "install ok installed $version" ] ||
  fail "veskaro is not installed after apt-get install"

[ "$(/usr/bin/veskaro-verify --version)" = "veskaro-verify $version" ] || fail "veskaro-verify --version"
set +e
line=$(/usr/bin/veskaro-verify "$root/tests/data/xls/foreign.xls")
status=$?
set -e
[ "$status" = 1 ] && grep -q ': not an inspection workbook (' <<<"$line" ||
  fail "veskaro-verify on a foreign workbook: status $status, $line"
/usr/bin/veskaro-tester --list >/dev/null || fail "veskaro-tester --list"
[ "$(/usr/bin/veskaro-register --version)" = "veskaro-register $version" ] || fail "veskaro-register --version"
set +e
HOME="$home" XDG_CONFIG_HOME="$home/config" /usr/bin/veskaro-register --report \
  "$root/tests/data/xls/foreign.xls" -o "$home/foreign.pdf" 2>"$home/register.log"
status=$?
set -e
[ "$status" = 1 ] && grep -q 'not an inspection workbook' "$home/register.log" ||
  fail "veskaro-register on a foreign workbook: status $status, $(cat "$home/register.log")"

# The program starts headless and records where it runs from in its settings.
set +e
HOME="$home" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen timeout 10 /usr/bin/veskaro \
  >"$home/veskaro.log" 2>&1
status=$?
set -e
[ "$status" = 124 ] || fail "veskaro ended with status $status: $(cat "$home/veskaro.log")"
grep -q '"APP_PATH": "/usr/bin/"' "$home/config/Korvel/Veskaro.json" ||
  fail "the installed program wrote no APP_PATH /usr/bin/"
echo "installed and started: veskaro $version"
