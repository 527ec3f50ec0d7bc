# Checks the NEEDED entries of LIBRARY (readelf -d): libsqlite3 must be there,
# and besides it only libc and libm are allowed, so that the library loads on
# a system without the C++ runtime. Sanitizer builds (SANITIZED true) may also
# need the sanitizer runtimes and the shared C++ runtime they work with.
foreach(var READELF LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "check_needed: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}: ${err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${out}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${entry}")
  list(APPEND needed "${lib}")
endforeach()

set(allowed_pattern "^lib(sqlite3|c|m)\\.so\\.[0-9]+$")
if(SANITIZED)
  set(allowed_pattern "^lib(sqlite3|c|m|asan|ubsan|stdc\\+\\+|gcc_s)\\.so\\.[0-9]+$")
endif()

set(stray "")
foreach(lib IN LISTS needed)
  if(NOT lib MATCHES "${allowed_pattern}")
    list(APPEND stray "${lib}")
  endif()
endforeach()
if(stray)
  message(FATAL_ERROR "${LIBRARY} needs libraries beyond libsqlite3, libc and libm: ${stray}\n"
                      "  all NEEDED: ${needed}")
endif()
if(NOT needed MATCHES "(^|;)libsqlite3\\.so")
  message(FATAL_ERROR "${LIBRARY} does not link libsqlite3; NEEDED: ${needed}")
endif()
message(STATUS "${LIBRARY} NEEDED: ${needed}")
