#!/usr/bin/env bash
# Runs a program of the Windows build under wine64 from the build tree: the Qt for MinGW and the
# MinGW runtime DLLs on the DLL search path, Wine's own messages off, and Qt's variables passed on
# the way Wine wants them. The exit code is the program's.
#
# Prefix: with VESKARO_WINE_TEMPLATE (an initialised prefix, as scripts/test.sh makes one per run)
# each program gets a fresh prefix of its own, hard-linked from the template, so that tests
# running side by side never share a registry or a COM port; otherwise $WINEPREFIX, else a prefix
# of this user's in the temporary folder.
set -euo pipefail
qt=${VESKARO_WINDOWS_QT:-/opt/veskaro-winqt}
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$qt/mingw/bin;$gcc_runtime;/usr/x86_64-w64-mingw32/lib${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
# Unix strings (environment, arguments, file names) reach Windows programs through the locale's
# character set: UTF-8, whatever the machine's locale, or a Japanese name turns into "?".
export LC_CTYPE=C.UTF-8
if [ -n "${VESKARO_WINE_TEMPLATE:-}" ]; then
  own=$(mktemp -d "${TMPDIR:-/tmp}/veskaro-wine.XXXXXX")
  cp -al "$VESKARO_WINE_TEMPLATE" "$own/prefix"
  # Wine rewrites these in place of a new file; each prefix needs copies of its own.
  for reg in "$VESKARO_WINE_TEMPLATE"/*.reg; do cp --remove-destination "$reg" "$own/prefix/"; done
  export WINEPREFIX=$own/prefix
  cleanup() {
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    rm -rf "$own"
  }
  trap cleanup EXIT
else
  export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/veskaro-wine-$(id -u)}
fi
# Wine keeps Unix variables named QT_* out of the Windows environment and hands WINEQT_* on as QT_*.
while IFS='=' read -r name value; do
  [[ $name == QT_* ]] && export "WINE$name=$value"
done < <(env)
# QtTest writes to the debugger channel on Windows unless told otherwise.
export WINEQT_FORCE_STDERR_LOGGING=1
# The offscreen platform finds no fonts under Wine: a display given for the purpose (Xvfb) lets
# the windows platform measure and draw text as Windows does.
if [ -n "${VESKARO_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$VESKARO_WINE_DISPLAY
  export WINEQT_QPA_PLATFORM=windows
fi
if [ -n "${VESKARO_WINE_TEMPLATE:-}" ]; then
  status=0
  /usr/lib/wine/wine64 "$@" || status=$?
  exit $status
fi
exec /usr/lib/wine/wine64 "$@"
