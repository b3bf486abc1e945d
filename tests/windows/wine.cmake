# The Windows test programs run under Wine (tests/windows/wine-run), 32-bit
# or 64-bit as they are built, one ctest per program, in a Wine home of the
# build's own.
find_program(ZARNDSND_WINE NAMES wine REQUIRED)
find_program(ZARNDSND_FLOCK NAMES flock REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(wine_arch win64)
  set(wine_library_dirs /usr/lib/x86_64-linux-gnu /usr/lib64 /usr/lib)
else()
  set(wine_arch win32)
  set(wine_library_dirs /usr/lib/i386-linux-gnu /usr/lib32 /usr/lib)
endif()
set(ZARNDSND_WINE_HOME ${CMAKE_BINARY_DIR}/wine-home CACHE PATH
  "Home of the test runs, with their Wine prefix inside (ZARNDSND_WINE_HOME in the environment overrides it)")

# Wine plays through a PulseAudio daemon of the suite's own where it can
# (a null sink that keeps real time), else on ALSA's null PCM, which runs
# ahead of it. Wine of this width needs libpulse of the same width.
find_program(ZARNDSND_PULSEAUDIO NAMES pulseaudio)
find_program(ZARNDSND_PACTL NAMES pactl)
find_file(ZARNDSND_WINE_LIBPULSE libpulse.so.0 PATHS ${wine_library_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(ZARNDSND_PULSEAUDIO AND ZARNDSND_PACTL AND ZARNDSND_WINE_LIBPULSE)
  set(ZARNDSND_WINE_OUTPUT pulse)
else()
  set(ZARNDSND_WINE_OUTPUT null)
  message(STATUS "No pulseaudio, pactl or libpulse for ${wine_arch} Wine (install pulseaudio pulseaudio-utils, "
    "and libpulse0:i386 for 32-bit): Wine plays on ALSA's null PCM, which does not keep real time, "
    "and the real-time test is left out")
endif()
set(ZARNDSND_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run ${wine_arch} ${ZARNDSND_WINE_HOME} ${ZARNDSND_WINE_OUTPUT})

# What every program under Wine needs set up first.
set(ZARNDSND_WINE_FIXTURES wine_sound_device)
if(ZARNDSND_WINE_OUTPUT STREQUAL "pulse")
  # Started before the first program and stopped after the last, whatever
  # their results. Each program names this fixture itself, not only through
  # wine.sound_device: ctest stops the server once the last test that names
  # it has run.
  set(wine_pulse ${CMAKE_CURRENT_LIST_DIR}/wine-pulse)
  add_test(NAME wine.pulse_start COMMAND ${wine_pulse} start ${ZARNDSND_WINE_HOME})
  add_test(NAME wine.pulse_stop COMMAND ${wine_pulse} stop ${ZARNDSND_WINE_HOME})
  set_tests_properties(wine.pulse_start PROPERTIES FIXTURES_SETUP wine_pulse TIMEOUT 60)
  set_tests_properties(wine.pulse_stop PROPERTIES FIXTURES_CLEANUP wine_pulse TIMEOUT 60)
  list(PREPEND ZARNDSND_WINE_FIXTURES wine_pulse)
endif()

# Before any other program, one opens the default sound device alone (see
# open_sound_device.c for why).
add_executable(wine_sound_device ${CMAKE_CURRENT_LIST_DIR}/open_sound_device.c)
target_link_libraries(wine_sound_device PRIVATE dsound)
add_test(NAME wine.sound_device
  COMMAND ${ZARNDSND_WINE_RUN} $<TARGET_FILE:wine_sound_device>)
set_tests_properties(wine.sound_device PROPERTIES FIXTURES_SETUP wine_sound_device TIMEOUT 300)
if(ZARNDSND_WINE_OUTPUT STREQUAL "pulse")
  set_tests_properties(wine.sound_device PROPERTIES FIXTURES_REQUIRED wine_pulse)
endif()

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
    COMMAND ${ZARNDSND_WINE_RUN} $<TARGET_FILE:${name}> ${report} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED "${ZARNDSND_WINE_FIXTURES}")
endfunction()
