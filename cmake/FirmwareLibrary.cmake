# add_firmware_library(<name> PLATFORM <id> [EXPORTS <file>] [SOURCES <files>...])
#
# Builds the shared library <name> from its own sources plus the general
# helpers of common/, compiled for the platform identifier <id> (the helpers'
# sources are compiled once per library, each time with that library's
# identifier as FW_PLATFORM).
#
# - Visibility is hidden by default: only declarations marked FW_EXPORT are
#   in the dynamic symbol table.
# - The C++ runtime is linked in statically and kept out of the interface, so
#   at load time the library needs only libsqlite3, libc and libm. Sources are
#   compiled without exceptions; library code must not use parts of the C++
#   library that throw (they would pull in the unwinder, see below).
#   Sanitizer builds keep the normal shared runtimes, which the sanitizers
#   rely on.
# - With tests enabled, two checks are registered: <name>.exports compares the
#   dynamic symbol table with common/tests/helper_exports.txt plus the
#   library's own list (EXPORTS, one name per line, '#' starts a comment), and
#   <name>.needed compares the NEEDED entries with the allowed libraries.
set(FW_COMMON_DIR "${CMAKE_CURRENT_LIST_DIR}/../common")
cmake_path(NORMAL_PATH FW_COMMON_DIR)
set(FW_COMMON_DIR "${FW_COMMON_DIR}" CACHE INTERNAL "The shared helpers' source folder")

# GLOBAL: the libraries are defined in sibling folders of common/.
find_package(SQLite3 REQUIRED GLOBAL)

function(add_firmware_library name)
  cmake_parse_arguments(PARSE_ARGV 1 FW "" "PLATFORM;EXPORTS" "SOURCES")
  if(NOT FW_PLATFORM)
    message(FATAL_ERROR "add_firmware_library(${name}): PLATFORM is required")
  endif()
  if(FW_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_firmware_library(${name}): unknown arguments ${FW_UNPARSED_ARGUMENTS}")
  endif()

  set(helper_sources
      ${FW_COMMON_DIR}/src/text.cpp
      ${FW_COMMON_DIR}/src/paths.cpp
      ${FW_COMMON_DIR}/src/files.cpp
      ${FW_COMMON_DIR}/src/sqlite_support.cpp)

  add_library(${name} SHARED ${FW_SOURCES} ${helper_sources})
  target_compile_definitions(${name} PRIVATE FW_PLATFORM="${FW_PLATFORM}")
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC ${FW_COMMON_DIR} PRIVATE ${FW_COMMON_DIR}/src)
  target_link_libraries(${name} PUBLIC SQLite::SQLite3 PRIVATE card_paths)

  # Nothing may throw across the C interface, and without exceptions no
  # unwinder is linked in: a static unwinder would make the library need the
  # dynamic loader (ld-linux) for _dl_find_object.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  # --no-as-needed: SQLite stays linked even while no code of the library
  # calls it yet.
  target_link_options(${name} PRIVATE -Wl,--no-as-needed)
  if(NOT SANITIZE)
    target_link_options(${name} PRIVATE
      -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  endif()

  if(BUILD_TESTING)
    if(FW_EXPORTS)
      cmake_path(ABSOLUTE_PATH FW_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND}
                     -DNM=${CMAKE_NM}
                     -DLIBRARY=$<TARGET_FILE:${name}>
                     -DHELPER_EXPORTS=${FW_COMMON_DIR}/tests/helper_exports.txt
                     -DLIBRARY_EXPORTS=${FW_EXPORTS}
                     -P ${FW_COMMON_DIR}/tests/check_exports.cmake)
    if(SANITIZE)
      set(sanitized ON)
    else()
      set(sanitized OFF)
    endif()
    # Only libsqlite3, libc and libm: the library loads without the C++ runtime.
    add_test(NAME ${name}.needed
             COMMAND ${CMAKE_COMMAND}
                     -DREADELF=${CMAKE_READELF}
                     -DBINARY=$<TARGET_FILE:${name}>
                     "-DALLOWED=^lib(sqlite3|c|m)\\.so\\.[0-9]+$"
                     "-DREQUIRED=(^|;)libsqlite3\\.so"
                     -DSANITIZED=${sanitized}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CheckNeeded.cmake)
  endif()
endfunction()
