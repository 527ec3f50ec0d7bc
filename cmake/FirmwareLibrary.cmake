# add_firmware_library(<name> PLATFORM <id> EXPORTS <file> SOURCES <files>...)
#
# Builds the shared library <name> from its own sources plus the general
# helpers of common/src, compiled for the platform identifier <id> (the
# helpers are compiled once per library, each time with that library's
# identifier as FW_PLATFORM), linked with the internal libraries of common/
# (fw_base, fw_database). The identifier is kept as the target property
# FW_PLATFORM for whatever else needs it (tests).
#
# - Visibility is hidden by default: only declarations marked FW_EXPORT are
#   in the dynamic symbol table.
# - Calls inside the library bind to the library's own functions
#   (-Bsymbolic-functions): both libraries export the same helper names, and
#   a program linked with both must not send one library's internal calls
#   to the other's copy.
# - Built without the C++ runtime (fw_no_cxx_runtime, below), which is also
#   kept out of the interface, so at load time the library needs only
#   libsqlite3, libc and libm.
# - With tests enabled, two checks are registered: <name>.exports compares the
#   dynamic symbol table with cmake/helper_exports.txt plus the library's
#   own list (EXPORTS, one name per line, '#' starts a comment), and
#   <name>.needed compares the NEEDED entries with the allowed libraries.

# fw_no_cxx_runtime: how the programs and the libraries are built so that
# they load without the C++ runtime (quoril needs nothing but libc):
# - C++ is compiled without exceptions and RTTI. Nothing may throw across the
#   C interface, and without exceptions no unwinder is linked in (it would
#   need the dynamic loader for _dl_find_object). Code built so must not use
#   parts of the C++ library that throw.
# - What they use of libstdc++ and libgcc is linked in statically, and of the
#   shared libraries that the C++ driver adds (libm) only those used are
#   needed (--as-needed). Sanitizer builds keep the shared runtimes, on which
#   the sanitizers rely.
# The programs and the shared libraries link it. The internal static
# libraries linked into them take its compile options only
# (fw_compile_without_cxx_runtime): a static library passes its private link
# options on to whatever links it, and the tests that link those libraries
# keep the shared C++ runtime.
add_library(fw_no_cxx_runtime INTERFACE)
target_compile_options(fw_no_cxx_runtime INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti>")
if(NOT SANITIZE)
  target_link_options(fw_no_cxx_runtime INTERFACE -static-libstdc++ -static-libgcc -Wl,--as-needed)
endif()

# fw_compile_without_cxx_runtime(<static library>)
function(fw_compile_without_cxx_runtime target)
  target_compile_options(${target} PRIVATE
    $<TARGET_PROPERTY:fw_no_cxx_runtime,INTERFACE_COMPILE_OPTIONS>)
endfunction()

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
  # The library's public header lies in its own folder; helpers.h and
  # export.h in common/.
  target_include_directories(${name}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/common>
    PRIVATE ${PROJECT_SOURCE_DIR}/common/src)
  target_link_libraries(${name}
    PUBLIC SQLite::SQLite3
    PRIVATE fw_database fw_base card_paths fw_no_cxx_runtime)

  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  if(NOT SANITIZE)
    # The statically linked runtime stays out of the dynamic symbol table.
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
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
