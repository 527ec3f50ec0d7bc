# cmake -DSETTINGS=<install_test_settings.cmake> -DSTEP=<tree|pkg_config|find_package> -P install_test.cmake
#
#   tree          installs the build into a fresh scratch prefix and checks its layout
#   pkg_config    builds each consumer with `pkg-config --cflags --libs <library>`
#   find_package  builds the consumers as a CMake project with find_package(<library>)
#   program       runs the installed bin/playactivity, which must find the
#                 installed library beside it
#
# The consumers see only the installed tree (and the system's SQLite); each is
# then run, through the emulator for a cross build, and must print its "ok".
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

set(LIBRARIES playactivity batterylog)
set(HEADERS_playactivity play_activity.h helpers.h export.h)
set(HEADERS_batterylog battery_log.h helpers.h export.h)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("failed (${rc}): ${command}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(library_file_name library out)
  set(${out} lib${library}.so PARENT_SCOPE)
endfunction()

# ---- tree -------------------------------------------------------------------

function(check_soname library)
  library_file_name(${library} name)
  run(${READELF} -d ${PREFIX}/lib/${name})
  if(NOT run_output MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
    fail("${name} has no SONAME")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL name)
    fail("${name} has the SONAME ${CMAKE_MATCH_1}; it must be its file name")
  endif()
endfunction()

function(check_pkg_config_prefix library)
  file(STRINGS ${PREFIX}/lib/pkgconfig/${library}.pc first_line LIMIT_COUNT 1)
  if(NOT first_line STREQUAL "prefix=${PREFIX}")
    fail("${library}.pc starts with \"${first_line}\", not the install prefix ${PREFIX}")
  endif()
endfunction()

function(step_tree)
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

  foreach(program IN ITEMS quoril playactivity)
    if(NOT EXISTS ${PREFIX}/bin/${program} OR IS_SYMLINK ${PREFIX}/bin/${program})
      fail("bin/${program} is not installed")
    endif()
  endforeach()
  # One folder per library and nothing loose in include/.
  file(GLOB include_entries RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
  list(SORT include_entries)
  if(NOT include_entries STREQUAL "batterylog;playactivity")
    fail("include/ holds ${include_entries}; expected the folders batterylog and playactivity")
  endif()
  foreach(library IN LISTS LIBRARIES)
    foreach(header IN LISTS HEADERS_${library})
      if(NOT EXISTS ${PREFIX}/include/${library}/${header})
        fail("include/${library}/${header} is not installed")
      endif()
    endforeach()
    foreach(file IN ITEMS lib/pkgconfig/${library}.pc
                          lib/cmake/${library}/${library}Config.cmake
                          lib/cmake/${library}/${library}ConfigVersion.cmake)
      if(NOT EXISTS ${PREFIX}/${file})
        fail("${file} is not installed")
      endif()
    endforeach()
    check_soname(${library})
    check_pkg_config_prefix(${library})
  endforeach()

  # Exactly one regular file per library: no versioned names, no symlinks.
  file(GLOB lib_entries RELATIVE ${PREFIX}/lib LIST_DIRECTORIES false ${PREFIX}/lib/*)
  list(SORT lib_entries)
  if(NOT lib_entries STREQUAL "libbatterylog.so;libplayactivity.so")
    fail("lib/ holds ${lib_entries}; expected libbatterylog.so and libplayactivity.so only")
  endif()
  foreach(entry IN LISTS lib_entries)
    if(IS_SYMLINK ${PREFIX}/lib/${entry})
      fail("lib/${entry} is a symbolic link")
    endif()
  endforeach()
endfunction()

# ---- consumers --------------------------------------------------------------

# A fresh scratch card with the folders the libraries expect and one game.
function(prepare_card game_out)
  file(REMOVE_RECURSE ${CARD_ROOT})
  file(MAKE_DIRECTORY ${SHARED_USERDATA_DIR} ${GAMES_ROOT}/GB)
  set(game ${GAMES_ROOT}/GB/Tetris.gb)
  file(WRITE ${game} "game")
  set(${game_out} ${game} PARENT_SCOPE)
endfunction()

function(run_consumer library program)
  prepare_card(game)
  set(args "")
  if(library STREQUAL "playactivity")
    set(args ${game})
  endif()
  run(${EMULATOR} ${program} ${args})
  if(NOT run_output STREQUAL "${library} consumer: ok\n")
    fail("${program} printed:\n${run_output}")
  endif()
endfunction()

set(sanitize_flags "")
if(SANITIZE)
  # An instrumented library needs its runtime in the program too.
  set(sanitize_flags -fsanitize=${SANITIZE})
endif()

function(step_pkg_config)
  set(out_dir ${WORK_DIR}/pkg_config)
  file(REMOVE_RECURSE ${out_dir})
  file(MAKE_DIRECTORY ${out_dir})
  # Only the installed tree and the target's own system folder.
  set(ENV{PKG_CONFIG_LIBDIR}
      "${PREFIX}/lib/pkgconfig:/usr/lib/${LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
  unset(ENV{PKG_CONFIG_PATH})
  foreach(library IN LISTS LIBRARIES)
    run(${PKG_CONFIG} --cflags --libs ${library})
    separate_arguments(flags UNIX_COMMAND "${run_output}")
    if(NOT "-I${PREFIX}/include/${library}" IN_LIST flags OR NOT "-l${library}" IN_LIST flags)
      fail("pkg-config ${library} gave: ${run_output}")
    endif()
    set(program ${out_dir}/${library}_consumer)
    run(${C_COMPILER} -std=c11 -pedantic -Wall -Wextra -Werror ${sanitize_flags}
        ${TEST_SOURCE_DIR}/${library}_consumer.c ${flags} -Wl,-rpath,${PREFIX}/lib -o ${program})
    run_consumer(${library} ${program})
  endforeach()
endfunction()

function(step_find_package)
  set(build ${WORK_DIR}/find_package)
  file(REMOVE_RECURSE ${build})
  set(configure ${CMAKE_COMMAND} -S ${TEST_SOURCE_DIR}/consumer -B ${build} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DINSTALL_PREFIX=${PREFIX}
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_COMPILER=${C_COMPILER}
      "-DCMAKE_C_FLAGS=${sanitize_flags}")
  if(TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  run(${configure})
  run(${CMAKE_COMMAND} --build ${build})
  foreach(library IN LISTS LIBRARIES)
    run_consumer(${library} ${build}/${library}_consumer)
  endforeach()
endfunction()

# ---- program ------------------------------------------------------------------

# A launch script's round: start, stop, and the session in the history.
function(step_program)
  prepare_card(game)
  set(program ${PREFIX}/bin/playactivity)
  run(${EMULATOR} ${program} --version)
  if(NOT run_output STREQUAL "playactivity ${PROJECT_VERSION}\n")
    fail("playactivity --version printed: ${run_output}")
  endif()
  run(${EMULATOR} ${program} start ${game})
  run(${EMULATOR} ${program} stop ${game})
  run(${EMULATOR} ${program} history ${game} --csv)
  # execute_process hands over the CSV's line ends as plain line feeds.
  if(NOT run_output MATCHES "\n1,Tetris,GB/Tetris\\.gb,[^\r\n]*,false\r?\n$")
    fail("playactivity history printed:\n${run_output}")
  endif()
  run(${READELF} -d ${program})
  if(NOT run_output MATCHES "\\$ORIGIN/\\.\\./lib")
    fail("bin/playactivity does not look for its library in lib/ beside bin/:\n${run_output}")
  endif()
endfunction()

if(STEP STREQUAL "tree")
  step_tree()
elseif(STEP STREQUAL "pkg_config")
  step_pkg_config()
elseif(STEP STREQUAL "find_package")
  step_find_package()
elseif(STEP STREQUAL "program")
  step_program()
else()
  fail("unknown STEP '${STEP}'")
endif()
