# The MSVC-style client (msvc_client.c): compiled by clang-cl and linked by
# lld-link against zarndsnd.lib, as a Visual Studio project links the DLL,
# then run under Wine. Its system functions come from import libraries made
# here from msvc_client_*.def in MSVC's short format (mingw's are GNU
# dlltool's, which /SAFESEH refuses).
include(${PROJECT_SOURCE_DIR}/tests/clang_cl.cmake)
set(clang_cl ${ZARNDSND_CLANG_CL_COMMAND})
find_program(ZARNDSND_LLD_LINK NAMES lld-link lld-link-14 lld-link-15 lld-link-16
  PATHS /usr/lib/llvm-16/bin /usr/lib/llvm-15/bin /usr/lib/llvm-14/bin)
if(NOT clang_cl OR NOT ZARNDSND_LLD_LINK OR NOT ZARNDSND_LLVM_DLLTOOL)
  message(STATUS "clang, lld-link or llvm-dlltool not found: the MSVC-style client is not built (install clang, lld and llvm)")
  return()
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(target x86_64-pc-windows-msvc)
  set(link_machine /machine:x64)
else()
  set(target i686-pc-windows-msvc)
  set(link_machine /machine:x86 /safeseh)
endif()

set(dir ${CMAKE_CURRENT_BINARY_DIR}/msvc_client)
set(system_libs "")
foreach(dll kernel32 user32)
  zarndsnd_machine_def(${CMAKE_CURRENT_LIST_DIR}/msvc_client_${dll}.def def)
  add_custom_command(OUTPUT ${dir}/${dll}.lib
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ZARNDSND_LLVM_DLLTOOL} -m ${ZARNDSND_LLVM_MACHINE} -k -d ${def} -l ${dir}/${dll}.lib
    DEPENDS ${def} VERBATIM)
  list(APPEND system_libs ${dir}/${dll}.lib)
endforeach()

set(object ${dir}/msvc_client.obj)
add_custom_command(OUTPUT ${object}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
  COMMAND ${clang_cl} --target=${target} /nologo /c /W4 /Od /GS- /I${PROJECT_SOURCE_DIR}/include /Fo${object}
    -- ${CMAKE_CURRENT_LIST_DIR}/msvc_client.c
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/msvc_client.c ${PROJECT_SOURCE_DIR}/include/zarndsnd.h VERBATIM)

# The source goes after "--": cl would take its leading / for an option.

# Beside zarndsnd.dll, where the loader finds it.
set(program ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/windows_msvc_client.exe)
add_custom_command(OUTPUT ${program}
  COMMAND ${ZARNDSND_LLD_LINK} /nologo ${link_machine} /subsystem:console /entry:Start /nodefaultlib
    ${object} $<TARGET_LINKER_FILE_DIR:zarndsnd>/zarndsnd.lib ${system_libs} /out:${program}
  DEPENDS ${object} ${system_libs} zarndsnd VERBATIM)
add_custom_target(windows_msvc_client ALL DEPENDS ${program})

# A name the DLL does not export stops the program at its first call into
# Wine's debugger: that shows as this test's timeout.
add_test(NAME windows_msvc_client COMMAND ${ZARNDSND_WINE_RUN} ${program})
set_tests_properties(windows_msvc_client PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED "${ZARNDSND_WINE_FIXTURES}")

# The same client as a CMake project builds it with clang-cl and lld-link
# against the installed DLL (find_package(zarndsnd) must hand it zarndsnd.lib),
# beside a mingw-w64 project that must be handed libzarndsnd.dll.a. CMake
# needs clang in its cl mode under that name.
if(NOT ZARNDSND_CLANG_CL)
  message(STATUS "clang-cl not found: the MSVC-style CMake consumer is not built")
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(processor AMD64)
else()
  set(processor X86)
endif()
add_test(NAME windows_msvc_cmake_consumer
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/msvc_consumer
    -DCONSUMER_DIR=${CMAKE_CURRENT_LIST_DIR}/msvc_consumer
    -DCLIENT_SOURCE=${CMAKE_CURRENT_LIST_DIR}/msvc_client.c
    -DSYSTEM_LIBRARY_DIR=${dir}
    -DCLANG_CL=${ZARNDSND_CLANG_CL}
    -DLLD_LINK=${ZARNDSND_LLD_LINK}
    -DTARGET=${target}
    -DPROCESSOR=${processor}
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
    "-DWINE_RUN=${ZARNDSND_WINE_RUN}"
    -P ${CMAKE_CURRENT_LIST_DIR}/msvc_consumer.cmake)
set_tests_properties(windows_msvc_cmake_consumer PROPERTIES
  TIMEOUT 300 FIXTURES_REQUIRED "${ZARNDSND_WINE_FIXTURES}")
# The system import libraries are built with the client.
add_custom_target(windows_msvc_system_libraries ALL DEPENDS ${system_libs})
