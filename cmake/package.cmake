# What cpack makes from the install rules: Debian packages on Linux
# (package-debian.cmake), the zip on Windows (package-windows.cmake).
set(CPACK_PACKAGE_NAME zarndsnd)
set(CPACK_PACKAGE_VENDOR "the zarndsnd authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(ZARNDSND_PACKAGE_CONTACT "the zarndsnd authors <zarndsnd@example.org>" CACHE STRING
  "Maintainer of the packages cpack makes (name <address>)")
set(CPACK_PACKAGE_CONTACT "${ZARNDSND_PACKAGE_CONTACT}")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/package-windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/package-debian.cmake)
endif()

# CPack is set up once the whole project has declared its install rules, so
# that the packages see every component (the Python package's among them).
cmake_language(DEFER CALL zarndsnd_finish_packages)
macro(zarndsnd_finish_packages)
  if(COMMAND zarndsnd_finish_debian_packages)
    zarndsnd_finish_debian_packages()
  endif()
  include(CPack)
endmacro()
