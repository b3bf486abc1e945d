# The Debian packages cpack makes, split as Debian splits a library:
#   libzarndsnd1      the shared library (libzarndsnd.so.1 and the file it
#                     names), found by dpkg's ldconfig trigger
#   libzarndsnd-dev   the header, the libzarndsnd.so link, the CMake and
#                     pkg-config files
#   zarnplay          the player and its manual page
#   python3-zarndsnd  the Python package, where the build has its install
#                     component `python`
# each with Debian's copyright file and changelog. The install components
# (cmake/install.cmake) are the packages' parts.
#
# Debian's library directory is multiarch (lib/x86_64-linux-gnu), which
# GNUInstallDirs gives for the prefix /usr: the packages come from a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr (the debian preset):
#   cmake --preset debian && cmake --build --preset debian && cpack --preset debian
if(NOT ZARNDSND_SHARED)
  message(STATUS "Static build: no Debian packages")
  return()
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages: configure with -DCMAKE_INSTALL_PREFIX=/usr (the debian preset) for Debian's library directory")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(version ${PROJECT_VERSION})
set(soversion ${PROJECT_VERSION_MAJOR})

set(about "zarndsnd is a small sound-playback library with a plain C interface of
14 functions: it loads RIFF WAVE sounds from files or memory and plays each
one on a thread of its own, once or looped, with fade-out, volume, pan and
frequency. On Linux it mixes in software into ALSA, a null output or a
WAVE file.")

# zarndsnd_debian_package(group name section description): the Debian
# package `name`, made of the install components of `group`.
macro(zarndsnd_debian_package group name section description)
  string(TOUPPER ${group} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${description}")
endmacro()

zarndsnd_debian_package(lib libzarndsnd${soversion} libs "ZARN Multi Thread DirectSound Library (shared library)
${about}
.
This package holds the shared library.")
zarndsnd_debian_package(dev libzarndsnd-dev libdevel "ZARN Multi Thread DirectSound Library (development files)
${about}
.
This package holds what programs are built with: the header zarndsnd.h,
the link to the shared library, and the CMake and pkg-config files.")
zarndsnd_debian_package(player zarnplay sound "command-line player of RIFF WAVE files over zarndsnd
zarnplay plays RIFF WAVE files, together or one after another, through the
zarndsnd library: looped or once, with volume, pan, playback rate and a
fade-out, on ALSA, a null output or into a WAVE file, with a status line
per sound on a terminal.")
zarndsnd_debian_package(python python3-zarndsnd python "Python 3 interface to the zarndsnd sound library
${about}
.
This package holds the Python 3 package zarndsnd.")

# The library's package: no maintainer script (cpack's calls ldconfig, which
# dpkg's trigger does instead), so its dependencies are found here rather
# than by cpack (package-debian-cpack.cmake, when cpack runs), and its
# shlibs file tells dpkg-shlibdeps which package a program then needs.
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIB_PACKAGE_GENERATE_SHLIBS OFF)
get_target_property(library_dir zarndsnd BINARY_DIR)
set(CPACK_ZARNDSND_LIBRARY ${library_dir}/libzarndsnd.so.${version})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-debian-cpack.cmake)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${debian_dir}/triggers "activate-noawait ldconfig\n")
file(WRITE ${debian_dir}/shlibs "libzarndsnd ${soversion} libzarndsnd${soversion} (>= ${version})\n")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${debian_dir}/triggers ${debian_dir}/shlibs)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libzarndsnd${soversion} (= ${version})")
# zarnplay links the library of the build tree, which dpkg-shlibdeps finds
# there and knows no package of: the dependency is named here.
set(CPACK_DEBIAN_PLAYER_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
set(CPACK_DEBIAN_PLAYER_PACKAGE_DEPENDS "libzarndsnd${soversion} (>= ${version})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libzarndsnd${soversion} (= ${version}), python3")
# Loaded at run time, so no dependency that dpkg-shlibdeps could find: the
# PulseAudio output is the default where a sound server answers, and without
# libpulse the library quietly plays through ALSA instead.
if(ZARNDSND_OUTPUT_PULSE)
  set(CPACK_DEBIAN_LIB_PACKAGE_RECOMMENDS "libpulse0")
endif()
# The Python package decodes what libsndfile reads where soundfile imports.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-soundfile")

# Debian wants the licence as usr/share/doc/PACKAGE/copyright and a changelog
# in its own format beside it, in every package; a plain cmake --install
# leaves them out.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^Copyright \\(C\\) ([^\n]*)\n\n" "" licence_terms "${licence}")
set(licence_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" licence_terms "${licence_terms}")
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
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
"${PROJECT_NAME} (${version}) unstable; urgency=medium

  * Version ${version}; see CHANGELOG.md in the source tree.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
find_program(ZARNDSND_GZIP gzip REQUIRED)
execute_process(COMMAND ${ZARNDSND_GZIP} -9nf ${debian_dir}/changelog COMMAND_ERROR_IS_FATAL ANY)

# zarndsnd_finish_debian_packages(): called once every install rule is
# declared (cmake/package.cmake): each group's components, its Debian files,
# and the groups there are.
function(zarndsnd_finish_debian_packages)
  get_cmake_property(components COMPONENTS)
  set(groups lib runtime dev development)
  if(zarnplay IN_LIST components)
    list(APPEND groups player zarnplay)
  endif()
  if(python IN_LIST components)
    list(APPEND groups python python)
  endif()
  set(all "")
  while(groups)
    list(POP_FRONT groups group component)
    string(TOUPPER ${group} upper)
    string(TOUPPER ${component} component_upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
    set(CPACK_COMPONENT_${component_upper}_GROUP ${group} PARENT_SCOPE)
    set(CPACK_COMPONENT_${component_upper}_DEBIAN_GROUP ${group} PARENT_SCOPE)
    list(APPEND all ${component} ${component}_debian)
  endwhile()
  set(CPACK_COMPONENTS_ALL ${all} PARENT_SCOPE)
endfunction()
