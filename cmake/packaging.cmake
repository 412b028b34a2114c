# Debian packages by CPack, one per install component (cmake/install.cmake):
#   cmake -S . -B build/pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build/pkg && (cd build/pkg && cpack -G DEB)
# gives libivl (the libraries, the header, ivl.pc, the CMake package and the
# SQLite extension), ivl (the command, man page, completion), python3-ivl and,
# where the PostgreSQL extension is built, its package. The version is the
# release; the dependencies on system libraries come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ivl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ivl developers <ivl-dev@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libivlhost.so comes from libivl itself (the dependency is written below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(ivl_same "libivl (= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libivl)
# The libraries are in the loader's folder: the ldconfig trigger.
file(WRITE ${CMAKE_BINARY_DIR}/cmake/deb-lib/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/cmake/deb-lib/triggers)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION "date and time interval engine: libraries and headers
The interval engine counts the boundaries of calendar intervals between two
dates, datetimes or times and advances values by whole intervals: months,
quarters, ISO weeks and years, retail 4-4-5 calendars, working days with
any weekend, ten-day periods and custom calendars from data files.

This package holds the function module, the definition store, the
embedding library libivlhost.so with its header ivl_host.h, pkg-config
file and CMake package, and the loadable SQLite extension libivl_sqlite.so.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME ivl)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${ivl_same}")
set(CPACK_DEBIAN_CLI_DESCRIPTION "date and time interval engine: the ivl command
The ivl command counts interval boundaries between values and advances
values by whole intervals from the shell, one call, a sequence, a batch of
CSV requests or new columns of a CSV file at a time.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-ivl)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The extension is built for one interpreter version (python/CMakeLists.txt).
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${ivl_same}, ${IVL_PYTHON_DEB_DEPENDS}python3-numpy, python3-pandas")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "date and time interval engine: Python 3 package
The ivl package counts and advances date and time intervals on numpy
arrays and pandas columns, and on a Dask cluster, through the interval
engine of libivl.")

get_cmake_property(IVL_COMPONENTS COMPONENTS)
if("pg" IN_LIST IVL_COMPONENTS)
  # Debian names a server extension's package after the server's major
  # version (postgresql-15-...).
  if(NOT DEFINED IVL_PG_MAJOR AND IVL_PG_CONFIG)
    execute_process(COMMAND ${IVL_PG_CONFIG} --version OUTPUT_VARIABLE pg_version)
    if(pg_version MATCHES "PostgreSQL ([0-9]+)")
      set(IVL_PG_MAJOR ${CMAKE_MATCH_1})
    endif()
  endif()
  if(DEFINED IVL_PG_MAJOR)
    set(CPACK_DEBIAN_PG_PACKAGE_NAME postgresql-${IVL_PG_MAJOR}-ivl)
    set(CPACK_DEBIAN_PG_PACKAGE_DEPENDS "${ivl_same}, postgresql-${IVL_PG_MAJOR}")
  else()
    set(CPACK_DEBIAN_PG_PACKAGE_NAME postgresql-ivl)
    set(CPACK_DEBIAN_PG_PACKAGE_DEPENDS "${ivl_same}")
  endif()
  set(CPACK_DEBIAN_PG_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PG_DESCRIPTION "date and time interval engine: PostgreSQL extension
The ivl extension puts the interval engine's count and advance functions
into PostgreSQL's SQL.")
endif()
list(FILTER IVL_COMPONENTS EXCLUDE REGEX "^Unspecified$")
set(CPACK_COMPONENTS_ALL ${IVL_COMPONENTS})

# Every package carries its copyright notice and a changelog of the release
# (dated with the module's build date, so the packages are reproducible).
find_program(IVL_GZIP gzip)
foreach(component ${IVL_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${doc} COMPONENT ${component})
  if(IVL_GZIP)
    set(changelog ${CMAKE_BINARY_DIR}/cmake/deb-${component}/changelog.Debian)
    file(WRITE ${changelog} "${package} (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  Tue, 22 Dec 2026 00:00:00 +0000
")
    execute_process(COMMAND ${IVL_GZIP} -9nf ${changelog})
    install(FILES ${changelog}.gz DESTINATION ${doc} COMPONENT ${component})
  endif()
endforeach()
include(CPack)
