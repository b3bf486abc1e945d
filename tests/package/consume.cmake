# Shared by the package tests (cmake -P): consume_installed() and what it
# uses; run() comes from tests/run_command.cmake.
# Needs CONSUMER_DIR, GENERATOR, C_COMPILER, CONFIG, CONSUMER_FLAGS, LIBDIR,
# PKG_CONFIG and VERSION from the command line.
include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

# little_endian(hex offset bytes result): the unsigned number `bytes` long
# at byte `offset` of the hex dump `hex`.
function(little_endian hex offset bytes result)
  set(value 0)
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
  endforeach()
  set(${result} ${value} PARENT_SCOPE)
endfunction()

# check_capture(what file): `file` is the wav output's capture of the
# consumer's sound: a 48 kHz 16-bit stereo WAVE holding at least its 0.1 s,
# loud (the square wave is at half of full scale) within its first 0.1 s.
function(check_capture what file)
  file(READ ${file} hex HEX)
  string(SUBSTRING "${hex}" 0 24 riff)
  string(FIND "${hex}" "64617461" data)
  if(NOT riff MATCHES "^52494646........57415645$" OR data EQUAL -1 OR NOT data EQUAL 72)
    message(FATAL_ERROR "${what}: ${file} is not the wav output's WAVE file")
  endif()
  little_endian("${hex}" 22 2 channels)
  little_endian("${hex}" 24 4 rate)
  little_endian("${hex}" 40 4 bytes)
  if(NOT channels EQUAL 2 OR NOT rate EQUAL 48000 OR bytes LESS 19200)
    message(FATAL_ERROR "${what}: ${file} holds ${bytes} bytes of ${channels} channels at ${rate} Hz")
  endif()
  foreach(frame RANGE 0 4799)
    math(EXPR at "44 + ${frame} * 4")
    little_endian("${hex}" ${at} 2 sample)
    if(sample GREATER 8000 AND sample LESS 57536)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${what}: the first 0.1 s of ${file} is all but silent")
endfunction()

# run_consumer(what program): the consumer plays its sound and says so, and
# the wav output it played into holds the sound.
function(run_consumer what program)
  get_filename_component(capture ${program} DIRECTORY)
  set(capture ${capture}/consumer-capture.wav)
  file(REMOVE ${capture})
  set(output $ENV{ZARNDSND_OUTPUT})
  set(ENV{ZARNDSND_OUTPUT} wav:${capture})
  run("${what}" ${program})
  set(ENV{ZARNDSND_OUTPUT} ${output})
  if(NOT run_output STREQUAL "consumer: ok\n")
    message(FATAL_ERROR "${what} says '${run_output}'")
  endif()
  check_capture("${what}" ${capture})
endfunction()

# consume_installed(prefix work [STATIC]): the installed zarnplay runs, and
# the consumer is built against the tree at `prefix` twice, with find_package
# and with pkg-config (--static for the static library), and run.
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
  set(static "")
  if("STATIC" IN_LIST ARGN)
    set(static --static)
  endif()
  run("pkg-config --cflags --libs ${static}" ${PKG_CONFIG} --cflags --libs ${static} zarndsnd)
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
