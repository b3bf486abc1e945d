# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake --preset windows-x86   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZARNDSND_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
