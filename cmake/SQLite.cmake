# SQLite, as the target SQLite::SQLite3: the system's (find_package), or,
# with SQLITE_AMALGAMATION_DIR, a shared library built here from SQLite's
# amalgamation (sqlite3.c and sqlite3.h in that folder).
#
# Firmware builders ship newer SQLite than the build machine's; the
# sqlite-current preset builds and tests against such a release
# (scripts/test-sqlite-current.sh fetches it). The library built here is
# libsqlite3.so.0, the name the system's library has, so the NEEDED checks and
# the programs stay as they are, and every program of the build tree finds
# this one through its RUNPATH.
set(SQLITE_AMALGAMATION_DIR "" CACHE PATH
    "Folder with SQLite's amalgamation (sqlite3.c, sqlite3.h) to build and use instead of the system's SQLite (empty: the system's)")

if(NOT SQLITE_AMALGAMATION_DIR)
  find_package(SQLite3 REQUIRED)
  return()
endif()

foreach(file IN ITEMS sqlite3.c sqlite3.h)
  if(NOT EXISTS ${SQLITE_AMALGAMATION_DIR}/${file})
    message(FATAL_ERROR "SQLITE_AMALGAMATION_DIR: ${SQLITE_AMALGAMATION_DIR}/${file} does not exist")
  endif()
endforeach()
file(STRINGS ${SQLITE_AMALGAMATION_DIR}/sqlite3.h version_line
     REGEX "^#define SQLITE_VERSION +\"[^\"]+\"" LIMIT_COUNT 1)
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" SQLite3_VERSION "${version_line}")
message(STATUS "SQLite ${SQLite3_VERSION}: built from the amalgamation in ${SQLITE_AMALGAMATION_DIR}")

find_package(Threads REQUIRED)
add_library(sqlite3_amalgamation SHARED ${SQLITE_AMALGAMATION_DIR}/sqlite3.c)
set_target_properties(sqlite3_amalgamation PROPERTIES
  OUTPUT_NAME sqlite3
  SOVERSION 0
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sqlite)
# SQLite's own code is not held to this project's warnings (-Werror), and its
# debug information would only slow the build.
set_source_files_properties(${SQLITE_AMALGAMATION_DIR}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-w;-g0")
# Its header, like the system's, is a system header for the code that uses it.
target_include_directories(sqlite3_amalgamation SYSTEM INTERFACE ${SQLITE_AMALGAMATION_DIR})
target_link_libraries(sqlite3_amalgamation PRIVATE Threads::Threads m ${CMAKE_DL_LIBS})
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)
