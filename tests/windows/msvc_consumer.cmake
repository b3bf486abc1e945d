# cmake -P: installs the Windows build BUILD_DIR into WORK_DIR/prefix (a
# folder of the Windows zip holds the same), then configures
# tests/windows/msvc_consumer against it twice: with clang-cl and lld-link
# for TARGET (an MSVC triple), which must be handed zarndsnd.lib and build
# the MSVC client (CLIENT_SOURCE, with the system import libraries in
# SYSTEM_LIBRARY_DIR); and with mingw-w64 (TOOLCHAIN), which must be handed
# libzarndsnd.dll.a. The client then runs under Wine (WINE_RUN, the wine-run
# command and its arguments) beside the installed DLL and must report no
# failure.
include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

# expect_import_library(build name): the consumer in `build` was handed `name`.
function(expect_import_library build name)
  file(READ ${build}/import-library.txt library)
  get_filename_component(library_name "${library}" NAME)
  if(NOT library_name STREQUAL name)
    message(FATAL_ERROR "find_package(zarndsnd) handed ${build} '${library}', not ${name}")
  endif()
  message(STATUS "${build}: ${library}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# clang-cl and lld-link, as CMake drives MSVC's cl and link. There is neither
# a C runtime nor a Windows SDK here: CMake's checks build no program, and
# the client links only the system import libraries it is given, not the
# SDK's that CMake names by default.
set(toolchain ${WORK_DIR}/clang-cl.cmake)
file(WRITE ${toolchain} "set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PROCESSOR})
set(CMAKE_C_COMPILER ${CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${TARGET})
set(CMAKE_LINKER ${LLD_LINK})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
")
set(msvc ${WORK_DIR}/msvc)
run("configuring the consumer with clang-cl" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${msvc}
    -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
    -DCLIENT_SOURCE=${CLIENT_SOURCE} -DSYSTEM_LIBRARY_DIR=${SYSTEM_LIBRARY_DIR} -DCMAKE_C_STANDARD_LIBRARIES=)
expect_import_library(${msvc} zarndsnd.lib)
run("building the consumer with clang-cl and lld-link" ${CMAKE_COMMAND} --build ${msvc})
file(COPY ${prefix}/bin/zarndsnd.dll DESTINATION ${msvc})

# The mingw-w64 toolchain looks for packages under its own root only: the
# package's folder is named.
set(mingw ${WORK_DIR}/mingw)
run("configuring the consumer with mingw-w64" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${mingw}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dzarndsnd_DIR=${prefix}/lib/cmake/zarndsnd)
expect_import_library(${mingw} libzarndsnd.dll.a)

# The program prints a line for each check that failed.
separate_arguments(wine_run UNIX_COMMAND "${WINE_RUN}")
run("the consumer under Wine" ${wine_run} ${msvc}/msvc_consumer.exe)
if(run_output MATCHES "FAILED")
  message(FATAL_ERROR "the consumer built with clang-cl says:\n${run_output}")
endif()
