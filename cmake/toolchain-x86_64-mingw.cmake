# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake --preset windows-x64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-mingw.cmake)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZARNDSND_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
