# Finds clang in its cl driver mode, as the MSVC-style builds of the tests
# use it: ZARNDSND_CLANG_CL_COMMAND is clang-cl, or clang --driver-mode=cl
# where only clang is installed; empty where neither is.
find_program(ZARNDSND_CLANG_CL NAMES clang-cl clang-cl-14 clang-cl-15 clang-cl-16
  PATHS /usr/lib/llvm-16/bin /usr/lib/llvm-15/bin /usr/lib/llvm-14/bin)
set(ZARNDSND_CLANG_CL_COMMAND ${ZARNDSND_CLANG_CL})
if(NOT ZARNDSND_CLANG_CL)
  find_program(ZARNDSND_CLANG NAMES clang clang-14 clang-15 clang-16)
  if(ZARNDSND_CLANG)
    set(ZARNDSND_CLANG_CL_COMMAND ${ZARNDSND_CLANG} --driver-mode=cl)
  endif()
endif()
