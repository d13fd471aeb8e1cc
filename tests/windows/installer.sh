#!/usr/bin/env bash
# The Windows installer end to end, under Wine:
#
#   tests/windows/installer.sh WINDOWS_BUILD LINUX_BUILD
#
# Installs veskaro-<version>-setup.exe silently into a fresh Wine prefix, links the Linux build's
# tester emulator as COM3, and runs the installed veskaro.exe with the window driver
# (tests/windows/windowdriver.cpp) loaded into it: the driver types the names, starts reception,
# lets the inspection run to its judgement, saves it into a folder with a Japanese name through
# the save dialog and quits. The workbook is then checked with the Linux build's veskaro-verify,
# the settings are read back with `wine reg query`, and the program is uninstalled silently: its
# files go, the settings and the workbook stay. Needs a display for Wine (VESKARO_WINE_DISPLAY,
# else DISPLAY). Prints one line per check; exit status 0 when all pass.
set -euo pipefail
win=$(realpath "$1")
lin=$(realpath "$2")
wine=/usr/lib/wine/wine64
setup=$(ls "$win"/veskaro-*-setup.exe | tail -n 1)
version=$(basename "$setup" | sed -e 's/^veskaro-//' -e 's/-setup\.exe$//')
work=$(mktemp -d "${TMPDIR:-/tmp}/veskaro-installer.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# Unix strings reach the Windows programs as UTF-8 (the Japanese folder name).
export LC_CTYPE=C.UTF-8
export DISPLAY=${VESKARO_WINE_DISPLAY:-${DISPLAY:-}}
tester_pid=
cleanup() {
  [ -n "$tester_pid" ] && kill "$tester_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installer: FAIL: $*"
  exit 1
}
pass() { echo "installer: ok: $*"; }

if [ -n "${VESKARO_WINE_TEMPLATE:-}" ]; then
  cp -al "$VESKARO_WINE_TEMPLATE" "$WINEPREFIX"
  for reg in "$VESKARO_WINE_TEMPLATE"/*.reg; do cp --remove-destination "$reg" "$WINEPREFIX/"; done
else
  "$wine" wineboot -i >/dev/null 2>&1
fi

"$wine" "$setup" /S || fail "setup.exe /S ended with $?"
/usr/lib/wine/wineserver -w >/dev/null 2>&1
program="$WINEPREFIX/drive_c/Program Files/Veskaro"
for f in veskaro.exe veskaro-register.exe veskaro-verify.exe uninstall.exe veskaro_ja.qm veskaro_en.qm \
  platforms/qwindows.dll sqldrivers/qsqlite.dll libstdc++-6.dll libssp-0.dll LICENSE.txt THIRD-PARTY.txt \
  licenses/GPL-3.txt licenses/LGPL-3.txt licenses/libjpeg-turbo.md; do
  [ -f "$program/$f" ] || fail "the installation lacks $f"
done
[ ! -e "$program/veskaro-tester.exe" ] || fail "the emulator was installed"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veskaro'
"$wine" reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -q "REG_SZ *$version$" ||
  fail "Apps & features has no entry of version $version"
pass "silent install of $(basename "$setup") into Program Files\\Veskaro, uninstall entry $version"

# The data folder exists, so no settings dialog opens at the first start.
documents="$WINEPREFIX/drive_c/users/$(id -un)/Documents"
mkdir -p "$documents/Korvel Data"
folder="$work/検査 記録"
mkdir -p "$folder"
workbook="$folder/e2e.xls"

"$lin/bin/veskaro-tester" --port 3 --link "$WINEPREFIX/dosdevices/com3" --scenario normal \
  --phases 2,2,3,2 >"$work/tester.log" 2>&1 &
tester_pid=$!
for _ in $(seq 50); do grep -q '^ready' "$work/tester.log" && break; sleep 0.1; done
grep -q '^ready' "$work/tester.log" || fail "the emulator did not start: $(cat "$work/tester.log")"

WINEQT_PLUGIN_PATH="Z:$win/test-plugins" WINEQT_QPA_GENERIC_PLUGINS=veskaro-window-driver \
  VESKARO_DRIVE_SAVE="Z:$workbook" VESKARO_DRIVE_PORT=3 timeout 300 "$wine" "$program/veskaro.exe" 2>"$work/driver.log" || true
grep '^driver:' "$work/driver.log" || true
grep -q '^driver: saved' "$work/driver.log" || fail "the installed program did not receive and save: $(tail -5 "$work/driver.log")"
[ -f "$workbook" ] && [ -f "${workbook%.xls}.jpeg" ] || fail "no workbook and picture in $folder"
samples=$(grep -c '^tx d' "$work/tester.log" || true)
pass "installed veskaro.exe received the emulated inspection on COM3 ($samples status lines) and saved it"

verdict=$("$lin/bin/veskaro-verify" "$workbook")
echo "$verdict" | grep -q ': unaltered$' || fail "veskaro-verify: $verdict"
pass "veskaro-verify: $verdict"

settings='HKCU\Software\Korvel\Veskaro\System'
com=$("$wine" reg query "$settings" /v COM-PORT | tr -d '\r' | grep COM-PORT) || fail "no COM-PORT in $settings"
echo "$com" | grep -q 'REG_DWORD *0x3$' || fail "COM-PORT reads $com"
lang=$("$wine" reg query "$settings" /v LangType | tr -d '\r' | grep LangType) || fail "no LangType in $settings"
echo "$lang" | grep -Eq 'REG_DWORD *0x(411|404|804|809)$' || fail "LangType reads $lang"
path=$("$wine" reg query "$settings" /v APP_PATH | tr -d '\r' | grep APP_PATH)
echo "$path" | grep -qi 'REG_SZ .*Program Files.Veskaro' || fail "APP_PATH reads $path"
ver=$("$wine" reg query "$settings" /v APP_VER | tr -d '\r' | grep APP_VER)
echo "$ver" | grep -q "REG_SZ *$version$" || fail "APP_VER reads $ver"
pass "settings in the registry: $(echo $com), $(echo $lang), APP_VER $version"

"$wine" "$program/uninstall.exe" /S || fail "uninstall.exe /S ended with $?"
/usr/lib/wine/wineserver -w >/dev/null 2>&1
for _ in $(seq 100); do [ -e "$program/veskaro.exe" ] || break; sleep 0.1; done
[ ! -e "$program/veskaro.exe" ] || fail "the program files stayed after the uninstall"
! "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry stayed"
"$wine" reg query "$settings" /v COM-PORT >/dev/null 2>&1 || fail "the uninstall removed the settings"
[ -f "$workbook" ] || fail "the uninstall removed the inspection"
pass "silent uninstall: program files and entry gone, settings and inspection kept"
