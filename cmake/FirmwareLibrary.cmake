# add_firmware_library(<name> PLATFORM <id> EXPORTS <file> SOURCES <files>...)
#
# Builds the shared library <name> from its own sources plus the general
# helpers of common/src, compiled for the platform identifier <id> (the
# helpers are compiled once per library, each time with that library's
# identifier as FW_PLATFORM), linked with the SQLite support of
# common/database. The identifier is kept as the target property
# FW_PLATFORM for whatever else needs it (tests).
#
# - Visibility is hidden by default: only declarations marked FW_EXPORT are
#   in the dynamic symbol table.
# - Calls inside the library bind to the library's own functions
#   (-Bsymbolic-functions): both libraries export the same helper names, and
#   a program linked with both must not send one library's internal calls
#   to the other's copy.
# - The C++ runtime is linked in statically and kept out of the interface, so
#   at load time the library needs only libsqlite3, libc and libm. Sources are
#   compiled without exceptions; library code must not use parts of the C++
#   library that throw (they would pull in the unwinder, which needs the
#   dynamic loader for _dl_find_object). Sanitizer builds keep the normal
#   shared runtimes, which the sanitizers rely on.
# - With tests enabled, two checks are registered: <name>.exports compares the
#   dynamic symbol table with cmake/helper_exports.txt plus the library's
#   own list (EXPORTS, one name per line, '#' starts a comment), and
#   <name>.needed compares the NEEDED entries with the allowed libraries.
set(FW_HELPER_SOURCES
    ${PROJECT_SOURCE_DIR}/common/src/text.cpp
    ${PROJECT_SOURCE_DIR}/common/src/paths.cpp
    ${PROJECT_SOURCE_DIR}/common/src/files.cpp)

# add_needed_check(<target> ALLOWED <regex> [REQUIRED <regex>])
# Registers <target>.needed: the NEEDED entries of <target>'s file.
function(add_needed_check target)
  cmake_parse_arguments(PARSE_ARGV 1 NC "" "ALLOWED;REQUIRED" "")
  if(SANITIZE)
    set(sanitized ON)
  else()
    set(sanitized OFF)
  endif()
  add_test(NAME ${target}.needed
           COMMAND ${CMAKE_COMMAND}
                   -DREADELF=${CMAKE_READELF}
                   -DBINARY=$<TARGET_FILE:${target}>
                   "-DALLOWED=${NC_ALLOWED}"
                   "-DREQUIRED=${NC_REQUIRED}"
                   -DSANITIZED=${sanitized}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckNeeded.cmake)
endfunction()

function(add_firmware_library name)
  cmake_parse_arguments(PARSE_ARGV 1 FW "" "PLATFORM;EXPORTS" "SOURCES")
  if(NOT FW_PLATFORM OR NOT FW_EXPORTS)
    message(FATAL_ERROR "add_firmware_library(${name}): PLATFORM and EXPORTS are required")
  endif()
  if(FW_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_firmware_library(${name}): unknown arguments ${FW_UNPARSED_ARGUMENTS}")
  endif()

  add_library(${name} SHARED ${FW_SOURCES} ${FW_HELPER_SOURCES})
  target_compile_definitions(${name} PRIVATE FW_PLATFORM="${FW_PLATFORM}")
  set_target_properties(${name} PROPERTIES
    FW_PLATFORM ${FW_PLATFORM}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/common>
    PRIVATE ${PROJECT_SOURCE_DIR}/common/src)
  target_link_libraries(${name} PUBLIC SQLite::SQLite3 PRIVATE fw_database fw_owners card_paths)

  # Nothing may throw across the C interface, and without exceptions no
  # unwinder is linked in.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  if(NOT SANITIZE)
    target_link_options(${name} PRIVATE
      -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  endif()

  if(BUILD_TESTING)
    cmake_path(ABSOLUTE_PATH FW_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND}
                     -DNM=${CMAKE_NM}
                     -DLIBRARY=$<TARGET_FILE:${name}>
                     -DHELPER_EXPORTS=${PROJECT_SOURCE_DIR}/cmake/helper_exports.txt
                     -DLIBRARY_EXPORTS=${FW_EXPORTS}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    # Only libsqlite3, libc and libm: the library loads without the C++ runtime.
    add_needed_check(${name}
      ALLOWED "^lib(sqlite3|c|m)\\.so\\.[0-9]+$"
      REQUIRED "(^|;)libsqlite3\\.so")
  endif()
endfunction()
