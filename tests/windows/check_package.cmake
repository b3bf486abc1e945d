# Makes the Windows zip with cpack (CONFIG, into DIR) and checks what it
# holds: the README and its reference pages, the licence (LICENSE when the
# source tree has one) and, for each of ARCHS (x86, x64), a folder with
# zarndsnd.dll and zarnplay.exe of that architecture (read with OBJDUMP,
# which must know both), zarndsnd.lib,
# libzarndsnd.dll.a, zarndsnd.def and zarndsnd.h, and the notices of the GCC
# and mingw-w64 runtime parts linked into both; and no other program or
# static library (the tests', the core's).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${DIR} RESULT_VARIABLE status OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB zip ${DIR}/*.zip)
list(LENGTH zip count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} zip files in ${DIR}: ${zip}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${zip}:\n${listing}")
get_filename_component(top ${zip} NAME)
string(REGEX REPLACE "\\.zip$" "" top "${top}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")
list(TRANSFORM entries REPLACE "^${top}/" "")

set(required README.md docs/windows.md)
if(EXISTS ${SOURCE_DIR}/LICENSE)
  list(APPEND required LICENSE)
endif()
foreach(arch IN LISTS ARCHS)
  foreach(file bin/zarndsnd.dll bin/zarnplay.exe lib/zarndsnd.lib lib/libzarndsnd.dll.a lib/zarndsnd.def
      include/zarndsnd.h share/doc/zarndsnd/notices/gcc-runtime.txt share/doc/zarndsnd/notices/mingw-w64.txt)
    list(APPEND required ${arch}/${file})
  endforeach()
endforeach()
set(failures "")
foreach(file IN LISTS required)
  if(NOT file IN_LIST entries)
    string(APPEND failures "missing: ${file}\n")
  endif()
endforeach()
foreach(file IN LISTS entries)
  if((file MATCHES "\\.(exe|dll)$" AND NOT file MATCHES "/bin/(zarnplay\\.exe|zarndsnd\\.dll)$")
      OR (file MATCHES "\\.a$" AND NOT file MATCHES "/lib/libzarndsnd\\.dll\\.a$"))
    string(APPEND failures "does not belong in the package: ${file}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${zip}:\n${failures}")
endif()

set(format_x86 pei-i386)
set(format_x64 pei-x86-64)
set(unpacked ${DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
foreach(arch IN LISTS ARCHS)
  foreach(file bin/zarndsnd.dll bin/zarnplay.exe)
    execute_process(COMMAND ${OBJDUMP} -f ${unpacked}/${top}/${arch}/${file} OUTPUT_VARIABLE header
      COMMAND_ERROR_IS_FATAL ANY)
    if(NOT header MATCHES "file format ${format_${arch}}")
      message(FATAL_ERROR "${arch}/${file} is not ${format_${arch}}:\n${header}")
    endif()
  endforeach()
endforeach()
message(STATUS "the zip holds ${ARCHS}, each of its own architecture")

# The runtimes are linked in, not imported, so their notices must come along:
# the GCC one with its runtime library exception, the mingw-w64 one with the
# runtime's and winpthreads' terms.
set(notice_gcc-runtime "GCC RUNTIME LIBRARY EXCEPTION")
set(notice_mingw-w64 "mingw-w64-libraries/winpthreads")
foreach(arch IN LISTS ARCHS)
  execute_process(COMMAND ${OBJDUMP} -p ${unpacked}/${top}/${arch}/bin/zarndsnd.dll OUTPUT_VARIABLE listing
    COMMAND_ERROR_IS_FATAL ANY)
  if(listing MATCHES "DLL Name: (libgcc|libstdc|libwinpthread)[^\n]*")
    message(FATAL_ERROR "${arch}/bin/zarndsnd.dll imports ${CMAKE_MATCH_0}: the runtime is not linked in")
  endif()
  foreach(notice gcc-runtime mingw-w64)
    file(READ ${unpacked}/${top}/${arch}/share/doc/zarndsnd/notices/${notice}.txt text)
    string(FIND "${text}" "${notice_${notice}}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${arch}'s ${notice}.txt does not carry '${notice_${notice}}'")
    endif()
  endforeach()
endforeach()
message(STATUS "the zip carries the runtimes' notices for ${ARCHS}")
