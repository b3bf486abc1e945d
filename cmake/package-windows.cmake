# The Windows zip cpack makes: each DLL with what builds and runs against it,
# one architecture per folder, each folder a prefix of its own (bin/ with
# zarndsnd.dll and zarnplay.exe; lib/ with zarndsnd.lib for MSVC,
# libzarndsnd.dll.a for mingw, zarndsnd.def, and the CMake and pkg-config
# files; include/zarndsnd.h; share/doc/zarndsnd/notices/ with the notices of
# the runtimes linked in), and the README and the licence at the top.
#
# The 64-bit build packs the 32-bit build tree too (ZARNDSND_PACKAGE_X86_BUILD,
# by default the windows-x86 preset's), which must be built first:
#   cmake --preset windows-x86 && cmake --build build-windows-x86
#   cmake --preset windows-x64 && cmake --build build-windows-x64
#   cpack --config build-windows-x64/CPackConfig.cmake -B build-windows-x64/package
# gives zarndsnd-VERSION-windows.zip with x86/ and x64/. A 32-bit build, or a
# 64-bit one with ZARNDSND_PACKAGE_X86_BUILD empty, packs itself alone.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZARNDSND_PACKAGE_ARCH x64)
  set(ZARNDSND_PACKAGE_X86_BUILD ${PROJECT_SOURCE_DIR}/build-windows-x86 CACHE PATH
    "Built 32-bit Windows tree whose install the Windows zip holds beside this one's (empty: this one only)")
else()
  set(ZARNDSND_PACKAGE_ARCH x86)
  set(ZARNDSND_PACKAGE_X86_BUILD "")
endif()

# -static links parts of two runtimes into zarndsnd.dll and zarnplay.exe: GCC's
# (libgcc, libgcc_eh, libstdc++, under the GCC Runtime Library Exception) and
# mingw-w64's (the C runtime's start-up code and libmingwex, and winpthreads
# as libpthread). Their notices go along with the binaries, in
# share/doc/zarndsnd/notices/: gcc-runtime.txt and mingw-w64.txt, each the
# copyright file of the Debian package that installed those archives.
include(GNUInstallDirs)
find_program(ZARNDSND_DPKG_QUERY dpkg-query)
set(notices "")
foreach(entry gcc-runtime:libgcc.a gcc-runtime:libgcc_eh.a gcc-runtime:libstdc++.a
    mingw-w64:libmingw32.a mingw-w64:libmingwex.a mingw-w64:libpthread.a)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 notice)
  list(GET entry 1 archive)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  set(owner "")
  if(ZARNDSND_DPKG_QUERY AND IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    execute_process(COMMAND ${ZARNDSND_DPKG_QUERY} -S ${path} OUTPUT_VARIABLE owner ERROR_QUIET)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
  endif()
  get_filename_component(copyright /usr/share/doc/${owner}/copyright REALPATH)
  if(NOT owner OR NOT EXISTS ${copyright})
    message(WARNING "No Debian copyright file found for ${archive} (${path}): the ${notice} notice is not installed")
    continue()
  endif()
  if(NOT DEFINED notice_${notice})
    set(notice_${notice} ${copyright})
    list(APPEND notices ${notice})
  elseif(NOT notice_${notice} STREQUAL copyright)
    message(WARNING "${archive} comes with ${copyright}, not ${notice_${notice}} as the rest of the ${notice} runtime: only the latter is installed")
  endif()
endforeach()
foreach(notice IN LISTS notices)
  install(FILES ${notice_${notice}} DESTINATION ${CMAKE_INSTALL_DOCDIR}/notices RENAME ${notice}.txt
    COMPONENT runtime)
endforeach()

# The README and the licence at the zip's top, with the reference pages the
# README links to, from a component that a plain cmake --install leaves out.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL OPTIONAL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs COMPONENT windows_zip EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.md")

set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_zip;/")
if(ZARNDSND_PACKAGE_X86_BUILD)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${ZARNDSND_PACKAGE_X86_BUILD};${PROJECT_NAME};ALL;/x86")
else()
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${ZARNDSND_PACKAGE_ARCH})
endif()
list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/${ZARNDSND_PACKAGE_ARCH}")
