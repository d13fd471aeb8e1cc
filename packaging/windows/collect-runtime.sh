#!/usr/bin/env bash
# Copies into a Windows stage folder the DLLs and Qt plugins that its programs load, and no others.
#
#   packaging/windows/collect-runtime.sh STAGE_DIR QT_PREFIX
#
# STAGE_DIR already holds the programs (*.exe) and their .qm translations. The import tables of the
# programs, then of every DLL and plugin copied, are followed until no name is new. A DLL is taken
# from, in this order: QT_PREFIX/bin, the posix MinGW GCC's runtime folder, the MinGW-w64 library
# folder. Windows' own DLLs are left out; any other DLL found nowhere fails the run, naming the DLL
# and what needs it, so that a missing DLL stops the build rather than the user's start.
# Running it again copies only what changed. No qt.conf is written: Qt looks for its plugins in
# platforms/, styles/, ... beside the program, which is where they go.
#
# Tools (override through the environment): OBJDUMP (x86_64-w64-mingw32-objdump) and MINGW_CXX
# (x86_64-w64-mingw32-g++-posix).
set -euo pipefail
shopt -s nullglob nocaseglob

if [ $# -ne 2 ]; then
    echo "usage: $0 STAGE_DIR QT_PREFIX" >&2
    exit 2
fi
stage=${1%/}
qt_prefix=${2%/}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
mingw_cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}

fail() {
    echo "collect-runtime: $*" >&2
    exit 1
}

[ -d "$stage" ] || fail "no stage folder $stage"
[ -d "$qt_prefix/bin" ] || fail "no Qt for Windows at $qt_prefix (no $qt_prefix/bin)"
[ -d "$qt_prefix/plugins" ] || fail "no Qt plugins at $qt_prefix/plugins"
command -v "$objdump" >/dev/null || fail "$objdump not found (binutils-mingw-w64-x86-64)"
command -v "$mingw_cxx" >/dev/null || fail "$mingw_cxx not found (g++-mingw-w64-x86-64-posix)"
gcc_runtime=$(dirname "$("$mingw_cxx" -print-libgcc-file-name)")
search_dirs=("$qt_prefix/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)

programs=("$stage"/*.exe)
[ ${#programs[@]} -gt 0 ] || fail "no programs (*.exe) in $stage"

# Windows' own DLLs, upper case: they come with the system and must never be shipped.
system_list=(KERNEL32.DLL USER32.DLL GDI32.DLL ADVAPI32.DLL SHELL32.DLL OLE32.DLL OLEAUT32.DLL
  COMDLG32.DLL WINSPOOL.DRV WS2_32.DLL VERSION.DLL WINMM.DLL IMM32.DLL SHLWAPI.DLL UXTHEME.DLL
  DWMAPI.DLL D3D11.DLL DXGI.DLL DWRITE.DLL D2D1.DLL D3D9.DLL D3D12.DLL NETAPI32.DLL USERENV.DLL
  AUTHZ.DLL MPR.DLL WTSAPI32.DLL SETUPAPI.DLL CFGMGR32.DLL MSVCRT.DLL UCRTBASE.DLL CRYPT32.DLL
  BCRYPT.DLL NCRYPT.DLL SECUR32.DLL IPHLPAPI.DLL DNSAPI.DLL OPENGL32.DLL GLU32.DLL
  UIAUTOMATIONCORE.DLL OLEACC.DLL SHCORE.DLL WINHTTP.DLL RPCRT4.DLL NTDLL.DLL COMCTL32.DLL
  USP10.DLL WININET.DLL DBGHELP.DLL PSAPI.DLL POWRPROF.DLL HID.DLL WINTRUST.DLL NORMALIZ.DLL
  MSIMG32.DLL PROPSYS.DLL WLDAP32.DLL SHFOLDER.DLL COMBASE.DLL KERNELBASE.DLL DCOMP.DLL
  WINDOWSCODECS.DLL)
declare -A system_dll=()
for name in "${system_list[@]}"; do
    system_dll[$name]=1
done
is_system_dll() {
    case $1 in
    API-MS-WIN-* | EXT-MS-WIN-*) return 0 ;;
    esac
    [ -n "${system_dll[$1]:-}" ]
}

# Every DLL of the search folders by its upper-case name; the first folder that has it wins.
declare -A source_of=()
for dir in "${search_dirs[@]}"; do
    for file in "$dir"/*.dll; do
        name=${file##*/}
        key=${name^^}
        [ -n "${source_of[$key]:-}" ] || source_of[$key]=$file
    done
done
# DLLs already in the stage (a rerun, or the caller's own), by upper-case name.
declare -A staged=()
for file in "$stage"/*.dll; do
    name=${file##*/}
    staged[${name^^}]=$file
done

copied=()
unchanged=0
# Copies $1 to $2 unless an identical file is there already.
put() {
    local from=$1 to=$2
    if [ -f "$to" ] && cmp -s "$from" "$to"; then
        unchanged=$((unchanged + 1))
        return
    fi
    mkdir -p "$(dirname "$to")"
    cp -f --preserve=timestamps "$from" "$to"
    copied+=("${to#"$stage"/}  ($from)")
}

queue=()
declare -A needed_by=() # staged file -> the program or plugin that brought it in
for program in "${programs[@]}"; do
    queue+=("$program")
    needed_by[$program]=${program#"$stage"/}
done

# Qt's plugins: the Windows platform, the native style, JPEG pictures, SQLite for the register's
# index, and whatever print support Qt has.
plugin() { # $1 = folder under plugins/, $2 = file
    local from=$qt_prefix/plugins/$1/$2 to=$stage/$1/$2
    put "$from" "$to"
    queue+=("$to")
    needed_by[$to]=$1/$2
}
[ -f "$qt_prefix/plugins/platforms/qwindows.dll" ] || fail "Qt has no platforms/qwindows.dll"
plugin platforms qwindows.dll
if [ -f "$qt_prefix/plugins/styles/qmodernwindowsstyle.dll" ]; then
    plugin styles qmodernwindowsstyle.dll
elif [ -f "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" ]; then
    plugin styles qwindowsvistastyle.dll
else
    fail "Qt has no Windows style plugin (styles/qmodernwindowsstyle.dll or qwindowsvistastyle.dll)"
fi
if [ -f "$qt_prefix/plugins/imageformats/qjpeg.dll" ]; then
    plugin imageformats qjpeg.dll
fi
[ -f "$qt_prefix/plugins/sqldrivers/qsqlite.dll" ] || fail "Qt has no sqldrivers/qsqlite.dll"
plugin sqldrivers qsqlite.dll
for file in "$qt_prefix/plugins/printsupport"/*.dll; do
    plugin printsupport "${file##*/}"
done

missing=()
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    what=${file#"$stage"/}
    table=$("$objdump" -p "$file" 2>&1) ||
        fail "cannot read the import table of $what (not a Windows program or DLL?)${table:+: $table}"
    while IFS= read -r dll; do
        dll=${dll%$'\r'}
        [ -n "$dll" ] || continue
        key=${dll^^}
        [ -z "${seen[$key]:-}" ] || continue
        if [ -n "${source_of[$key]:-}" ]; then
            from=${source_of[$key]}
            to=${staged[$key]:-$stage/${from##*/}}
            put "$from" "$to"
        elif [ -n "${staged[$key]:-}" ]; then
            to=${staged[$key]}
        elif is_system_dll "$key"; then
            seen[$key]=1
            continue
        else
            # Not marked as seen: every file that imports it is named.
            who=$what
            [ "${needed_by[$file]}" = "$what" ] || who="$what (which ${needed_by[$file]} needs)"
            missing+=("$dll, imported by $who")
            continue
        fi
        seen[$key]=1
        queue+=("$to")
        needed_by[$to]=${needed_by[$file]}
    done < <(sed -n 's/^\s*DLL Name: //p' <<<"$table")
done

for line in "${copied[@]}"; do
    echo "copied $line"
done
echo "collect-runtime: ${#copied[@]} copied, $unchanged already in place"
if [ ${#missing[@]} -gt 0 ]; then
    echo "collect-runtime: DLLs found in none of ${search_dirs[*]} and not Windows' own:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
