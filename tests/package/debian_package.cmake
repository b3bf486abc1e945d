# cmake -P: builds SOURCE_DIR as the Debian packages are built (the debian
# preset: prefix /usr, Debian's multiarch library directory) in
# WORK_DIR/build, makes the packages with cpack and checks each one's files
# and control files (dpkg-deb); extracts them all into a root of their own,
# builds the consumer against that tree and runs it; and lintian must report
# neither an error nor a warning. Without dpkg-deb or lintian the test is
# skipped, unless ZARNDSND_REQUIRE_PACKAGE_TOOLS is set (CI sets it).
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

foreach(tool dpkg-deb lintian)
  string(TOUPPER ${tool} variable)
  string(REPLACE "-" "_" variable ${variable})
  if(NOT EXISTS "${${variable}}")
    if(DEFINED ENV{ZARNDSND_REQUIRE_PACKAGE_TOOLS})
      message(FATAL_ERROR "${tool} is not installed (apt-get install lintian)")
    endif()
    message("zarndsnd-skip: ${tool} is not installed (apt-get install lintian)")
    return()
  endif()
endforeach()

set(build ${WORK_DIR}/build)
set(packages ${WORK_DIR}/packages)
file(REMOVE_RECURSE ${WORK_DIR})
run("configuring the packaging build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} --preset debian -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run("building the packaging build" ${CMAKE_COMMAND} --build ${build} --parallel 3)
run("cpack" ${CPACK} --config ${build}/CPackConfig.cmake -G DEB -B ${packages})

file(STRINGS ${build}/CMakeCache.txt LIBDIR REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" LIBDIR "${LIBDIR}")
if(NOT LIBDIR MATCHES "^lib/[a-z0-9_]+-linux-gnu[a-z]*$")
  message(FATAL_ERROR "the packaging build's library directory is ${LIBDIR}, not Debian's multiarch one")
endif()
set(lib usr/${LIBDIR})
string(REGEX REPLACE "\\..*" "" major "${VERSION}")

# What each package must hold; `->` marks a link and its target.
set(names libzarndsnd${major} libzarndsnd-dev zarnplay)
set(libzarndsnd${major}_files
  "${lib}/libzarndsnd.so.${VERSION}"
  "${lib}/libzarndsnd.so.${major} -> libzarndsnd.so.${VERSION}")
set(libzarndsnd-dev_files
  "usr/include/zarndsnd.h"
  "${lib}/libzarndsnd.so -> libzarndsnd.so.${major}"
  "${lib}/cmake/zarndsnd/zarndsndConfig.cmake"
  "${lib}/cmake/zarndsnd/zarndsndConfigVersion.cmake"
  "${lib}/cmake/zarndsnd/zarndsndTargets.cmake"
  "${lib}/pkgconfig/zarndsnd.pc")
set(zarnplay_files
  "usr/bin/zarnplay"
  "usr/share/man/man1/zarnplay.1.gz")
# What each package recommends: libpulse, which the library loads at run time
# where its PulseAudio output is built; soundfile, which the Python package
# decodes with.
file(STRINGS ${build}/CMakeCache.txt pulse REGEX "^ZARNDSND_OUTPUT_PULSE:BOOL=ON$")
if(pulse)
  set(libzarndsnd${major}_recommends "libpulse0")
endif()
set(python3-zarndsnd_recommends "python3-soundfile")
# The Python package, where the build installs one.
include(${build}/CPackConfig.cmake)
if("python" IN_LIST CPACK_COMPONENTS_ALL)
  list(APPEND names python3-zarndsnd)
  set(python3-zarndsnd_files "usr/lib/python3/dist-packages/")
endif()

set(found "")
foreach(name IN LISTS names)
  file(GLOB package ${packages}/${name}_${VERSION}_*.deb)
  list(LENGTH package count)
  if(NOT count EQUAL 1)
    file(GLOB made ${packages}/*.deb)
    message(FATAL_ERROR "cpack made no ${name}_${VERSION}_ARCH.deb but: ${made}")
  endif()
  list(APPEND found ${package})

  run("dpkg-deb --contents ${name}" ${DPKG_DEB} --contents ${package})
  set(contents "${run_output}")
  foreach(entry IN LISTS ${name}_files ITEMS "usr/share/doc/${name}/copyright" "usr/share/doc/${name}/changelog.gz")
    string(FIND "${contents}" " ./${entry}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name} holds no ${entry}:\n${contents}")
    endif()
  endforeach()
  # Every library file is in its package: the runtime's in the runtime's,
  # the link to build with in the development package.
  string(REGEX MATCHALL "/libzarndsnd\\.[^ \n]*" library_files "${contents}")
  if(library_files AND NOT name MATCHES "^libzarndsnd")
    message(FATAL_ERROR "${name} holds library files: ${library_files}")
  endif()

  run("dpkg-deb --field ${name}" ${DPKG_DEB} --field ${package} Depends)
  set(depends "${run_output}")
  run("dpkg-deb --field ${name} Recommends" ${DPKG_DEB} --field ${package} Recommends)
  string(STRIP "${run_output}" recommends)
  if(NOT recommends STREQUAL "${${name}_recommends}")
    message(FATAL_ERROR "${name} recommends '${recommends}', not '${${name}_recommends}'")
  endif()
  run("dpkg-deb --info ${name}" ${DPKG_DEB} --info ${package})
  set(control "${run_output}")
  if(name STREQUAL "libzarndsnd${major}")
    # dpkg's trigger runs ldconfig; no maintainer script does.
    run("the triggers of ${name}" ${DPKG_DEB} --info ${package} triggers)
    if(NOT run_output STREQUAL "activate-noawait ldconfig\n")
      message(FATAL_ERROR "${name}'s triggers are '${run_output}'")
    endif()
    run("the shlibs of ${name}" ${DPKG_DEB} --info ${package} shlibs)
    if(NOT run_output STREQUAL "libzarndsnd ${major} libzarndsnd${major} (>= ${VERSION})\n")
      message(FATAL_ERROR "${name}'s shlibs file is '${run_output}'")
    endif()
    if(control MATCHES "(postinst|postrm|preinst|prerm)")
      message(FATAL_ERROR "${name} has a maintainer script:\n${control}")
    endif()
    if(NOT depends MATCHES "libc6" OR depends MATCHES "zarndsnd")
      message(FATAL_ERROR "${name} depends on '${depends}'")
    endif()
  elseif(NOT depends MATCHES "(^|, )libzarndsnd${major} \\(")
    message(FATAL_ERROR "${name} does not depend on libzarndsnd${major}: '${depends}'")
  endif()
endforeach()

# The manual page is gzip's, as Debian wants it.
set(root ${WORK_DIR}/root)
foreach(package IN LISTS found)
  run("dpkg-deb --extract" ${DPKG_DEB} --extract ${package} ${root})
endforeach()
file(READ ${root}/usr/share/man/man1/zarnplay.1.gz magic LIMIT 2 HEX)
if(NOT magic STREQUAL "1f8b")
  message(FATAL_ERROR "zarnplay.1.gz is not gzip's")
endif()

# Installed as dpkg would, into a root of their own, then built against; the
# installed zarnplay has no search path (the library is in the system's
# directory once installed), so it is shown the root's.
set(ENV{LD_LIBRARY_PATH} ${root}/${lib})
consume_installed(${root}/usr ${WORK_DIR})

# No error and no warning; lintian's output stays in the log.
execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${found}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("lintian:\n${out}")
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian reports errors or warnings (${status}):\n${out}\n${err}")
endif()
