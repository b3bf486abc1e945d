# What cpack makes from the install rules: a Debian package on Linux.
set(CPACK_PACKAGE_NAME zarndsnd)
set(CPACK_PACKAGE_VENDOR "the zarndsnd authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(ZARNDSND_PACKAGE_CONTACT "the zarndsnd authors <zarndsnd@example.org>" CACHE STRING
  "Maintainer of the packages cpack makes (name <address>)")
set(CPACK_PACKAGE_CONTACT "${ZARNDSND_PACKAGE_CONTACT}")

if(NOT WIN32)
  # One package for running and building against the library: the shared
  # library with its soname link, the header, the CMake and pkg-config files,
  # zarnplay, the README and the licence.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # cpack puts the summary first and indents these lines under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small sound-playback library with a plain C interface of 14 functions:
it loads RIFF WAVE sounds from files or memory and plays each one on a
thread of its own, once or looped, with fade-out, volume, pan and
frequency. On Linux it mixes in software into ALSA, a null output or a
WAVE file. With the header, CMake and pkg-config files, and the zarnplay
command-line player.")

  # Debian wants the licence as usr/share/doc/PACKAGE/copyright and a
  # changelog in its own format beside it; they go into the package only,
  # through a component that a plain cmake --install leaves out.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^Copyright \\(C\\) ([^\n]*)\n\n" "" licence_terms "${licence}")
  set(licence_holder "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
  string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
  string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  file(WRITE ${debian_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${licence_holder}
License: Zlib
 ${licence_terms}
")
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${debian_dir}/changelog
"${CPACK_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}; see CHANGELOG.md beside this file.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
  find_program(ZARNDSND_GZIP gzip REQUIRED)
  execute_process(COMMAND ${ZARNDSND_GZIP} -9nf ${debian_dir}/changelog COMMAND_ERROR_IS_FATAL ANY)
  # The dynamic linker's cache is brought up to date by dpkg's trigger.
  file(WRITE ${debian_dir}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_dir}/triggers)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
endif()

include(CPack)
