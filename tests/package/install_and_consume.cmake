# cmake -P: installs BUILD_DIR into WORK_DIR/prefix, checks what landed there,
# then builds CONSUMER_DIR against it twice (find_package, pkg-config) and
# runs both programs and the installed zarnplay.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
foreach(file include/zarndsnd.h ${LIBDIR}/libzarndsnd.so bin/zarnplay
        ${LIBDIR}/cmake/zarndsnd/zarndsndConfig.cmake ${LIBDIR}/cmake/zarndsnd/zarndsndConfigVersion.cmake
        ${LIBDIR}/cmake/zarndsnd/zarndsndTargets.cmake ${LIBDIR}/pkgconfig/zarndsnd.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install holds no ${file}")
  endif()
endforeach()

# The installed player finds the installed library on its own.
run("the installed zarnplay" ${prefix}/bin/zarnplay --version)
if(NOT run_output STREQUAL "zarnplay ${VERSION}\n")
  message(FATAL_ERROR "the installed zarnplay says '${run_output}'")
endif()

# find_package
set(build ${WORK_DIR}/with-find-package)
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
    "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run("building the consumer" ${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
run("the consumer built with find_package" ${build}/consumer)
if(NOT run_output STREQUAL "consumer: ok\n")
  message(FATAL_ERROR "the consumer built with find_package says '${run_output}'")
endif()

# pkg-config
if(NOT EXISTS "${PKG_CONFIG}")
  message(FATAL_ERROR "pkg-config is not installed (apt-get install pkg-config)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config --modversion" ${PKG_CONFIG} --modversion zarndsnd)
if(NOT run_output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config gives version '${run_output}'")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs zarndsnd)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(extra_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
set(program ${WORK_DIR}/with-pkg-config/consumer)
file(MAKE_DIRECTORY ${WORK_DIR}/with-pkg-config)
run("compiling with pkg-config's flags" ${C_COMPILER} ${extra_flags} ${CONSUMER_DIR}/consumer.c -o ${program}
    ${pc_flags})
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run("the consumer built with pkg-config" ${program})
if(NOT run_output STREQUAL "consumer: ok\n")
  message(FATAL_ERROR "the consumer built with pkg-config says '${run_output}'")
endif()
