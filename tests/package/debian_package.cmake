# cmake -P: cpack makes the Debian package of BUILD_DIR in WORK_DIR; its
# contents are checked (dpkg-deb --contents), it is extracted, the consumer
# is built against the extracted tree and run, and lintian must report no
# error (warnings are fine). Without dpkg-deb or lintian the test is skipped,
# unless ZARNDSND_REQUIRE_PACKAGE_TOOLS is set (CI sets it).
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

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cpack" ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -C ${CONFIG} -B ${WORK_DIR})
file(GLOB package ${WORK_DIR}/zarndsnd_${VERSION}_*.deb)
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made '${package}', not one zarndsnd_${VERSION}_ARCH.deb")
endif()

# The library with its soname link, the header, the CMake and pkg-config
# files, zarnplay, README, licence and Debian's changelog.
run("dpkg-deb --contents" ${DPKG_DEB} --contents ${package})
set(contents "${run_output}")
string(REGEX REPLACE "\\..*" "" major "${VERSION}")
set(lib usr/${LIBDIR})
foreach(entry
    "./${lib}/libzarndsnd.so.${VERSION}\n"
    "./${lib}/libzarndsnd.so.${major} -> libzarndsnd.so.${VERSION}\n"
    "./${lib}/libzarndsnd.so -> libzarndsnd.so.${major}\n"
    "./usr/include/zarndsnd.h\n"
    "./${lib}/cmake/zarndsnd/zarndsndConfig.cmake\n"
    "./${lib}/cmake/zarndsnd/zarndsndConfigVersion.cmake\n"
    "./${lib}/cmake/zarndsnd/zarndsndTargets.cmake\n"
    "./${lib}/pkgconfig/zarndsnd.pc\n"
    "./usr/bin/zarnplay\n"
    "./usr/share/doc/zarndsnd/README.md\n"
    "./usr/share/doc/zarndsnd/LICENSE\n"
    "./usr/share/doc/zarndsnd/copyright\n"
    "./usr/share/doc/zarndsnd/changelog.gz\n")
  string(FIND "${contents}" " ${entry}" at)
  if(at EQUAL -1)
    string(STRIP "${entry}" entry)
    message(FATAL_ERROR "the package holds no ${entry}:\n${contents}")
  endif()
endforeach()

# Installed as dpkg would, into a root of its own; then built against.
set(root ${WORK_DIR}/root)
run("dpkg-deb --extract" ${DPKG_DEB} --extract ${package} ${root})
consume_installed(${root}/usr ${WORK_DIR})

# lintian exits nonzero on errors; its warnings are printed for the log.
execute_process(COMMAND ${LINTIAN} --no-tag-display-limit ${package}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("lintian:\n${out}")
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian reports errors (${status}):\n${out}\n${err}")
endif()
