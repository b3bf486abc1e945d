# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE), for the Debian
# packages (cmake/package-debian.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's summary is the first line of its own description; cpack
  # puts the project's before it unless that is cpack's default.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")

  # The libraries the shared library needs, as dpkg-shlibdeps names their
  # packages, are libzarndsnd1's dependencies (cpack does not look for them:
  # it would add an ldconfig script).
  find_program(ZARNDSND_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ZARNDSND_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is not installed (apt-get install dpkg-dev)")
  endif()
  # dpkg-shlibdeps runs in a source tree: an empty debian/control stands for one.
  set(dir ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/zarndsnd-shlibdeps)
  file(MAKE_DIRECTORY ${dir}/debian)
  file(WRITE ${dir}/debian/control "")
  execute_process(COMMAND ${ZARNDSND_DPKG_SHLIBDEPS} -O ${CPACK_ZARNDSND_LIBRARY}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_VARIABLE depends ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps ${CPACK_ZARNDSND_LIBRARY} failed:\n${error}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "${depends}")
endif()
