# cmake -P: builds tests/package/subproject in WORK_DIR, with zarndsnd from
# SOURCE_DIR as a subdirectory: no test and no benchmark of zarndsnd comes
# along, and the consumer links and plays.
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run("configuring the subproject consumer" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/subproject -B ${WORK_DIR}
    -G ${GENERATOR} -DZARNDSND_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG} -DZARNDSND_SANITIZE=${SANITIZE}
    "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
foreach(part tests bench tools)
  if(EXISTS ${WORK_DIR}/zarndsnd/${part})
    message(FATAL_ERROR "zarndsnd as a subproject configured its ${part}")
  endif()
endforeach()
run("ctest -N in the subproject consumer" ${CMAKE_CTEST_COMMAND} --test-dir ${WORK_DIR} -N)
if(NOT run_output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "zarndsnd as a subproject brought tests along:\n${run_output}")
endif()
run("building the subproject consumer" ${CMAKE_COMMAND} --build ${WORK_DIR} --config ${CONFIG} --parallel 3)
run_consumer("the consumer built with add_subdirectory" ${WORK_DIR}/consumer)
