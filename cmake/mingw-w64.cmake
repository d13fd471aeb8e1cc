# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-thread GCC) against a Qt for
# MinGW that lives outside the repository (docs/windows.md). The Qt is found through
# VESKARO_WINDOWS_QT, a folder holding mingw/ (the target Qt, QCustomPlot, libjpeg-turbo) and
# host/ (Qt's tools for this machine); without it, /opt/veskaro-winqt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{VESKARO_WINDOWS_QT} AND NOT "$ENV{VESKARO_WINDOWS_QT}" STREQUAL "")
  set(VESKARO_WINDOWS_QT "$ENV{VESKARO_WINDOWS_QT}")
else()
  set(VESKARO_WINDOWS_QT /opt/veskaro-winqt)
endif()

set(CMAKE_FIND_ROOT_PATH ${VESKARO_WINDOWS_QT}/mingw /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH ${VESKARO_WINDOWS_QT}/mingw)
set(QT_HOST_PATH ${VESKARO_WINDOWS_QT}/host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and other programs of the build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
