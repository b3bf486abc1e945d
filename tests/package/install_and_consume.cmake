# cmake -P: installs BUILD_DIR into WORK_DIR/prefix, checks what landed there,
# then builds CONSUMER_DIR against it twice (find_package, pkg-config) and
# runs both programs and the installed zarnplay. LIBRARY is the name of the
# library file the build links (libzarndsnd.so, or libzarndsnd.a in a static
# build).
include(${CMAKE_CURRENT_LIST_DIR}/consume.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
foreach(file include/zarndsnd.h ${LIBDIR}/${LIBRARY} bin/zarnplay
        ${LIBDIR}/cmake/zarndsnd/zarndsndConfig.cmake ${LIBDIR}/cmake/zarndsnd/zarndsndConfigVersion.cmake
        ${LIBDIR}/cmake/zarndsnd/zarndsndTargets.cmake ${LIBDIR}/pkgconfig/zarndsnd.pc
        share/doc/zarndsnd/LICENSE share/doc/zarndsnd/README.md share/doc/zarndsnd/docs/changes.md
        share/man/man1/zarnplay.1.gz)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install holds no ${file}")
  endif()
endforeach()
# Debian's own files are for the packages only.
file(GLOB_RECURSE debian_files ${prefix}/share/doc/*/copyright ${prefix}/share/doc/*/changelog.gz)
if(debian_files)
  message(FATAL_ERROR "a plain install holds the Debian packages' files: ${debian_files}")
endif()

if(LIBRARY MATCHES "\\.a$")
  consume_installed(${prefix} ${WORK_DIR} STATIC)
else()
  consume_installed(${prefix} ${WORK_DIR})
endif()
