# The Windows test programs run under Wine (tests/windows/wine-run), 32-bit
# or 64-bit as they are built, one ctest per program, in a Wine home of the
# build's own.
find_program(ZARNDSND_WINE NAMES wine REQUIRED)
find_program(ZARNDSND_FLOCK NAMES flock REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZARNDSND_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run win64)
else()
  set(ZARNDSND_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run win32)
endif()
set(ZARNDSND_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home CACHE PATH
  "Home of the test runs, with their Wine prefix inside (ZARNDSND_WINE_HOME in the environment overrides it)")

# Before any other program, one opens the default sound device alone (see
# open_sound_device.c for why).
add_executable(wine_sound_device ${CMAKE_CURRENT_LIST_DIR}/open_sound_device.c)
target_link_libraries(wine_sound_device PRIVATE dsound)
add_test(NAME wine.sound_device
  COMMAND ${ZARNDSND_WINE_RUN} ${ZARNDSND_WINE_HOME} $<TARGET_FILE:wine_sound_device>)
set_tests_properties(wine.sound_device PROPERTIES FIXTURES_SETUP wine_sound_device TIMEOUT 300)

# zarndsnd_add_windows_test(name [argument...]): runs program `name` under
# Wine once the sound device is known; a GoogleTest program also leaves its
# report in name.xml.
function(zarndsnd_add_windows_test name)
  get_target_property(libraries ${name} LINK_LIBRARIES)
  set(report "")
  if(libraries MATCHES "GTest::")
    set(report "--gtest_output=xml:${CMAKE_CURRENT_BINARY_DIR}/${name}.xml")
  endif()
  add_test(NAME ${name}
    COMMAND ${ZARNDSND_WINE_RUN} ${ZARNDSND_WINE_HOME} $<TARGET_FILE:${name}> ${report} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_sound_device)
endfunction()
