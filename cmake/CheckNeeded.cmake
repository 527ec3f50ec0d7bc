# cmake -DREADELF=<readelf> -DBINARY=<file> -DALLOWED=<regex> [-DREQUIRED=<regex>]
#       [-DSANITIZED=ON] -P CheckNeeded.cmake
#
# Checks the NEEDED entries of BINARY (readelf -d): every entry must match
# ALLOWED, and when REQUIRED is given one entry must match it. Sanitizer
# builds (SANITIZED true) may also need the sanitizer runtimes and the shared
# C++ runtime they work with.
cmake_minimum_required(VERSION 3.25)
foreach(var READELF BINARY ALLOWED)
  if(NOT ${var})
    message(FATAL_ERROR "CheckNeeded: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${READELF}" -d "${BINARY}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BINARY}: ${err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${out}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${entry}")
  list(APPEND needed "${lib}")
endforeach()

set(stray "")
foreach(lib IN LISTS needed)
  if(NOT lib MATCHES "${ALLOWED}"
     AND NOT (SANITIZED AND lib MATCHES "^lib(asan|ubsan|stdc\\+\\+|gcc_s|m)\\.so\\.[0-9]+$"))
    list(APPEND stray "${lib}")
  endif()
endforeach()
if(stray)
  message(FATAL_ERROR "${BINARY} needs libraries it must not: ${stray}\n  all NEEDED: ${needed}")
endif()
if(REQUIRED AND NOT needed MATCHES "${REQUIRED}")
  message(FATAL_ERROR "${BINARY} does not link a library matching ${REQUIRED}; NEEDED: ${needed}")
endif()
message(STATUS "${BINARY} NEEDED: ${needed}")
