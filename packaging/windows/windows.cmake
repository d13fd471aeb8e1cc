# Windows resources of the programs: version information, icon and application manifest.
#
# The caller, when WIN32: have the resource compiler enabled (CMake enables RC by itself with the
# MinGW compilers, taking windres from the toolchain file's CMAKE_RC_COMPILER; any other
# toolchain needs enable_language(RC) first), include() this file from the top-level
# CMakeLists.txt before the programs' folders (so that the icon is made once, in the top build
# folder), then call for each program, after its add_executable():
#   veskaro_windows_resources(<target> <description> [CONSOLE] [ENGLISH <description in English>])
# The description is the FileDescription Explorer shows; ENGLISH gives the English block its
# own text (else it repeats the first). CONSOLE keeps the console subsystem (veskaro-verify,
# the emulator); without it the program is a GUI program that opens no console window.
# The program also gets src/app/threadexit_windows.cpp, the start-up setting every Windows
# program of the project needs.
# Host tools: rsvg-convert (librsvg2-bin) and icotool (icoutils).

if(NOT CMAKE_RC_COMPILER_LOADED)
  message(FATAL_ERROR "packaging/windows/windows.cmake needs the resource compiler (windres): "
    "set CMAKE_RC_COMPILER and call enable_language(RC) before including it")
endif()

find_program(VESKARO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VESKARO_ICOTOOL icotool REQUIRED)

set(VESKARO_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VESKARO_ICON ${CMAKE_BINARY_DIR}/veskaro.ico)

# The icon is drawn once, in veskaro.svg; every size Explorer and the taskbar ask for is rendered
# from it. The 256 px image is kept as PNG, which Windows reads there (as a bitmap it would add a
# quarter of a megabyte to each program); the smaller ones stay bitmaps, which every reader takes.
set(_veskaro_icon_pngs)
set(_veskaro_icon_commands)
set(_veskaro_icon_dir ${CMAKE_BINARY_DIR}/veskaro-icon)
foreach(_veskaro_size 16 24 32 48 64 128 256)
  set(_veskaro_png ${_veskaro_icon_dir}/veskaro-${_veskaro_size}.png)
  list(APPEND _veskaro_icon_commands COMMAND ${VESKARO_RSVG_CONVERT} -w ${_veskaro_size} -h ${_veskaro_size}
    ${PROJECT_SOURCE_DIR}/packaging/veskaro.svg -o ${_veskaro_png})
  if(_veskaro_size EQUAL 256)
    list(APPEND _veskaro_icon_pngs -r ${_veskaro_png})
  else()
    list(APPEND _veskaro_icon_pngs ${_veskaro_png})
  endif()
endforeach()
add_custom_command(OUTPUT ${VESKARO_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_veskaro_icon_dir}
  ${_veskaro_icon_commands}
  COMMAND ${VESKARO_ICOTOOL} -c -o ${VESKARO_ICON} ${_veskaro_icon_pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/veskaro.svg
  COMMENT "Rendering veskaro.ico"
  VERBATIM)
add_custom_target(veskaro_windows_icon DEPENDS ${VESKARO_ICON})

# LegalCopyright is the LICENSE's copyright line, so the two never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VESKARO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VESKARO_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no Copyright line for the programs' version information")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# A resource script string doubles its quotes; a backslash would start an escape.
function(_veskaro_rc_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(veskaro_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CONSOLE" "ENGLISH" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "veskaro_windows_resources(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "veskaro_windows_resources: no target ${target}")
  endif()
  if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "The version resource needs a four-part project version, not ${PROJECT_VERSION}")
  endif()
  if(NOT arg_ENGLISH)
    set(arg_ENGLISH "${description}")
  endif()

  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(VESKARO_RC_INTERNAL_NAME ${name})
  set(VESKARO_RC_FILENAME ${name}${CMAKE_EXECUTABLE_SUFFIX})
  set(VESKARO_RC_VERSION ${PROJECT_VERSION})
  string(REPLACE "." "," VESKARO_RC_VERSION_COMMAS ${PROJECT_VERSION})
  _veskaro_rc_string(VESKARO_RC_DESCRIPTION "${description}")
  _veskaro_rc_string(VESKARO_RC_DESCRIPTION_EN "${arg_ENGLISH}")
  _veskaro_rc_string(VESKARO_RC_COPYRIGHT "${VESKARO_COPYRIGHT}")
  set(VESKARO_RC_ICON ${VESKARO_ICON})
  set(VESKARO_RC_MANIFEST ${VESKARO_WINDOWS_DIR}/veskaro.manifest)

  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${VESKARO_WINDOWS_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reports no dependencies, so name the files the script pulls in.
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS "${VESKARO_ICON};${VESKARO_RC_MANIFEST}")
  add_dependencies(${target} veskaro_windows_icon)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/app/threadexit_windows.cpp)

  if(arg_CONSOLE)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE OFF)
  else()
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
endfunction()
