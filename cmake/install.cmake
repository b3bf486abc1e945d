# What `cmake --install` puts into the prefix: the library and its header,
# zarnplay, a CMake package (find_package(zarndsnd) gives zarndsnd::zarndsnd)
# and a pkg-config file, zarndsnd.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZARNDSND_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarndsnd)

# Components, as the Debian packages split them (cmake/package.cmake): runtime
# (what a program needs to run), development (what it needs to be built),
# zarnplay (the player and its manual page), documentation.
install(TARGETS zarndsnd EXPORT zarndsndTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET zarnplay)
  install(TARGETS zarnplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zarnplay)
endif()

# The static library leaves its users to link what it needs: the CMake
# package finds the core's link dependencies again (zarndsndConfig.cmake.in),
# and the pkg-config file names them for pkg-config --static, with the C++
# runtime, which a C program's link does not bring.
get_target_property(ZARNDSND_LIBRARY_TYPE zarndsnd TYPE)
get_property(ZARNDSND_ALSA_BUILT GLOBAL PROPERTY ZARNDSND_ALSA_BUILT)
set(ZARNDSND_STATIC OFF)
set(ZARNDSND_PC_PRIVATE "")
if(ZARNDSND_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  set(ZARNDSND_STATIC ON)
  set(ZARNDSND_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  list(REMOVE_ITEM ZARNDSND_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
  list(REMOVE_DUPLICATES ZARNDSND_CXX_RUNTIME)
  set(libs ${CMAKE_DL_LIBS} ${ZARNDSND_CXX_RUNTIME})
  list(TRANSFORM libs PREPEND -l)
  list(JOIN libs " " libs)
  if(ZARNDSND_ALSA_BUILT)
    string(APPEND ZARNDSND_PC_PRIVATE "Requires.private: alsa\n")
  endif()
  string(APPEND ZARNDSND_PC_PRIVATE "Libs.private: -pthread ${libs}\n")
endif()

install(EXPORT zarndsndTargets NAMESPACE zarndsnd:: DESTINATION ${ZARNDSND_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zarndsndConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zarndsndConfig.cmake
  INSTALL_DESTINATION ${ZARNDSND_CMAKE_DIR})
# A 64-bit program cannot use the 32-bit library: the version file tells so.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zarndsndConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zarndsndConfig.cmake ${PROJECT_BINARY_DIR}/zarndsndConfigVersion.cmake
  DESTINATION ${ZARNDSND_CMAKE_DIR} COMPONENT development)

# The .pc file finds the prefix from its own place, so that an install into
# another prefix (cmake --install --prefix) stays right.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(ZARNDSND_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(ZARNDSND_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZARNDSND_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZARNDSND_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" ZARNDSND_PC_UP "${ZARNDSND_PC_UP}")
  set(ZARNDSND_PC_PREFIX "\${pcfiledir}/${ZARNDSND_PC_UP}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zarndsnd.pc.in ${PROJECT_BINARY_DIR}/zarndsnd.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zarndsnd.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The licence goes wherever the library goes; the README and the changelog
# with it, and the reference pages the README links to, beside it as in the
# sources. The Debian packages carry them in Debian's own way instead.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT documentation
  FILES_MATCHING PATTERN "*.md")
