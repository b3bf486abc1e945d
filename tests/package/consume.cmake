# Shared by the package tests (cmake -P): run() and consume_installed().
# Needs CONSUMER_DIR, GENERATOR, C_COMPILER, CONFIG, CONSUMER_FLAGS, LIBDIR,
# PKG_CONFIG and VERSION from the command line.

# run(what command...): the command must succeed; its output is left in
# run_output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# run_consumer(what program): the consumer plays its sound and says so.
function(run_consumer what program)
  run("${what}" ${program})
  if(NOT run_output STREQUAL "consumer: ok\n")
    message(FATAL_ERROR "${what} says '${run_output}'")
  endif()
endfunction()

# consume_installed(prefix work): the installed zarnplay runs, and the
# consumer is built against the tree at `prefix` twice, with find_package
# and with pkg-config, and run.
function(consume_installed prefix work)
  # The installed player finds the installed library on its own.
  run("the installed zarnplay" ${prefix}/bin/zarnplay --version)
  if(NOT run_output STREQUAL "zarnplay ${VERSION}\n")
    message(FATAL_ERROR "the installed zarnplay says '${run_output}'")
  endif()

  set(build ${work}/with-find-package)
  run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
      "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
  run("building the consumer" ${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
  run_consumer("the consumer built with find_package" ${build}/consumer)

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
  set(program ${work}/with-pkg-config/consumer)
  file(MAKE_DIRECTORY ${work}/with-pkg-config)
  run("compiling with pkg-config's flags" ${C_COMPILER} ${extra_flags} ${CONSUMER_DIR}/consumer.c -o ${program}
      ${pc_flags})
  set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
  run_consumer("the consumer built with pkg-config" ${program})
  unset(ENV{LD_LIBRARY_PATH})
endfunction()
