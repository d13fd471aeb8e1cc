#!/usr/bin/env bash
# Builds the Debian package in a configured and built build folder and checks it: its file list,
# its control fields, that every shared library its programs need comes from a package it
# depends on, lintian (no errors, no warnings), the AppStream metadata, the launchers and the
# manual pages. Run as root it also installs the package with apt-get, starts the installed
# programs, finds the manual pages with man, and purges the package again
# (VESKARO_SKIP_PACKAGE_INSTALL=1 leaves that out; VESKARO_KEEP_PACKAGE=1 keeps it installed).
# lintian, appstreamcli, desktop-file-validate and man come from scripts/setup.sh.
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
  /usr/share/applications/veskaro.desktop /usr/share/applications/veskaro-register.desktop
  /usr/share/metainfo/jp.korvel.veskaro.metainfo.xml /usr/share/metainfo/jp.korvel.veskaro.register.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/veskaro.svg
  /usr/share/icons/hicolor/48x48/apps/veskaro.png /usr/share/icons/hicolor/64x64/apps/veskaro.png
  /usr/share/icons/hicolor/128x128/apps/veskaro.png /usr/share/icons/hicolor/256x256/apps/veskaro.png
  /usr/share/man/man1/veskaro.1.gz /usr/share/man/man1/veskaro-register.1.gz
  /usr/share/man/man1/veskaro-verify.1.gz /usr/share/man/man1/veskaro-tester.1.gz
  /usr/share/doc/veskaro/copyright /usr/share/doc/veskaro/changelog.gz
  /usr/share/doc/veskaro/README.md /usr/share/doc/veskaro/docs/main-window.png
  /usr/share/doc/veskaro/docs/main-window-en.png
)
for f in "${required[@]}"; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done
# Nothing else: no test programs, static libraries, headers or build-tree paths.
stray=$(grep -vE '^/usr/bin/veskaro(-tester|-verify|-register)?$|^/usr/share/(veskaro/translations|applications|icons/hicolor|doc/veskaro)/|^/usr/share/man/man1/veskaro(-tester|-verify|-register)?\.1\.gz$|^/usr/share/metainfo/jp\.korvel\.veskaro(\.register)?\.metainfo\.xml$' <<<"$files" || true)
[ -z "$stray" ] || fail "unexpected files in the package: $stray"
echo "file list ok ($(wc -l <<<"$files") files)"

# --- control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veskaro ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
maintainer=$(field Maintainer)
# A name and a real address: no placeholder domain.
grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$' <<<"$maintainer" || fail "Maintainer is not 'name <address>': $maintainer"
grep -qiE '@([^>]*\.)?(example|invalid|localhost|test)(\.[a-z]+)?>' <<<"$maintainer" &&
  fail "Maintainer has a placeholder address: $maintainer"
if grep -qv '^ .\{0,79\}$' <<<"$(field Description | tail -n +2)"; then
  fail "extended description lines over 80 characters: $(field Description | tail -n +2 | grep -v '^ .\{0,79\}$')"
fi
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
has_dep() { grep -qxF "$1" <<<"$depends"; }
# Loaded at run time, unseen by dpkg-shlibdeps: the CJK fonts named by the windows, the report's
# DejaVu Sans, and Qt's SQLite driver for the register's index.
for dep in fonts-noto-cjk fonts-dejavu-core libqt6sql6-sqlite; do
  has_dep "$dep" || fail "Depends lacks $dep"
done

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

# --- Debian's own checks: lintian, the changelog and copyright, launchers, AppStream, manual pages
need() { command -v "$1" >/dev/null || fail "$1 is missing: run scripts/setup.sh"; }
need lintian
need appstreamcli
need desktop-file-validate
need man

lintian_options=(--display-info --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
set +e
lintian_out=$(lintian "${lintian_options[@]}" "$deb" 2>&1)
lintian_status=$?
set -e
echo "lintian:"
[ -z "$lintian_out" ] && echo "  (no tags)" || sed 's/^/  /' <<<"$lintian_out"
[ "$lintian_status" = 0 ] || fail "lintian failed (status $lintian_status)"
! grep -qE '^[EW]: ' <<<"$lintian_out" || fail "lintian reports errors or warnings"

changelog=$(zcat "$unpacked/usr/share/doc/veskaro/changelog.gz")
[ "$(head -1 <<<"$changelog")" = "veskaro ($version) unstable; urgency=medium" ] ||
  fail "the changelog's top entry is not $version: $(head -1 <<<"$changelog")"
grep -m1 '^ -- ' <<<"$changelog" | grep -qF " -- $maintainer  " ||
  fail "the changelog's top entry is not signed by $maintainer"
copyright="$unpacked/usr/share/doc/veskaro/copyright"
head -1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -qxF 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"

for launcher in "$unpacked"/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$launcher" 2>&1) || fail "desktop-file-validate $(basename "$launcher"): $out"
  [ -z "$out" ] || fail "desktop-file-validate $(basename "$launcher"): $out"
done
echo "launchers ok"

for metainfo in "$unpacked"/usr/share/metainfo/*.metainfo.xml; do
  out=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) ||
    fail "appstreamcli validate $(basename "$metainfo"): $out"
  desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$unpacked/usr/share/applications/$desktop" ] ||
    fail "$(basename "$metainfo") launches $desktop, which the package lacks"
  grep -qF "<release version=\"$version\"" "$metainfo" || fail "$(basename "$metainfo") has no release $version"
done
echo "AppStream metadata ok"

# One page per command, rendered without a warning.
for program in "$unpacked"/usr/bin/*; do
  page="$unpacked/usr/share/man/man1/$(basename "$program").1.gz"
  [ -f "$page" ] || fail "no manual page for $(basename "$program")"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null) || fail "man -l $(basename "$page") failed: $out"
  [ -z "$out" ] || fail "man -l $(basename "$page"): $out"
done
echo "manual pages ok"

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
for program in veskaro veskaro-register veskaro-verify veskaro-tester; do
  [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program: $(man -w "$program" 2>&1)"
done
echo "installed and started: veskaro $version"
