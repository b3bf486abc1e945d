# cmake -P: builds SOURCE_DIR with BUILD_SHARED_LIBS=OFF in WORK_DIR/build,
# installs it into WORK_DIR/prefix, which then holds libzarndsnd.a and no
# shared library, and builds the consumer against it (find_package, and
# pkg-config --static) and runs it.
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("configuring the static build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DBUILD_SHARED_LIBS=OFF -DZARNDSND_TESTS=OFF -DZARNDSND_BENCHMARKS=OFF -DZARNDSND_EXAMPLES=OFF
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG}
    -DZARNDSND_SANITIZE=${SANITIZE})
run("building the static build" ${CMAKE_COMMAND} --build ${build} --config ${CONFIG} --parallel 3)
run("cmake --install" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix} --config ${CONFIG})

if(NOT EXISTS ${prefix}/${LIBDIR}/libzarndsnd.a)
  message(FATAL_ERROR "the static build installs no ${LIBDIR}/libzarndsnd.a")
endif()
file(GLOB shared ${prefix}/${LIBDIR}/libzarndsnd.so*)
if(shared)
  message(FATAL_ERROR "the static build installs a shared library: ${shared}")
endif()

consume_installed(${prefix} ${WORK_DIR} STATIC)
