# Compares the defined dynamic symbols of LIBRARY (nm -D --defined-only) with
# the names listed in HELPER_EXPORTS and LIBRARY_EXPORTS (optional): one name
# per line, blank lines and '#' comments ignored. Fails on a missing or a
# stray export.
foreach(var NM LIBRARY HELPER_EXPORTS)
  if(NOT ${var})
    message(FATAL_ERROR "check_exports: ${var} is not set")
  endif()
endforeach()

function(read_names file out)
  file(STRINGS "${file}" lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

read_names("${HELPER_EXPORTS}" expected)
if(LIBRARY_EXPORTS)
  read_names("${LIBRARY_EXPORTS}" own)
  list(APPEND expected ${own})
endif()
list(SORT expected)
list(REMOVE_DUPLICATES expected)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_err)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${nm_err}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(actual "")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    list(APPEND actual "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT actual)
list(REMOVE_DUPLICATES actual)

set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(stray ${actual})
list(REMOVE_ITEM stray ${expected})
list(LENGTH expected expected_count)
if(missing OR stray)
  message(FATAL_ERROR "Exports of ${LIBRARY} differ from the expected ${expected_count} names.\n"
                      "  missing: ${missing}\n  stray: ${stray}")
endif()
message(STATUS "${LIBRARY}: exactly the ${expected_count} expected exports")
