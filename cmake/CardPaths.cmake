# Every fixed path of the system is derived from two build-time settings:
#   CARD_ROOT            the memory card's mount point   (shipped: /mnt/SDCARD)
#   LAUNCH_COMMAND_FILE  the launch-command file         (shipped: /tmp/next)
# Builds with tests, fuzzers or benchmarks default both to a scratch folder
# inside the build tree, and refuse the shipped paths, so that no test or
# benchmark ever reads, writes or deletes anything on the machine's real card
# or /tmp/next.
set(SHIPPED_CARD_ROOT "/mnt/SDCARD")
set(SHIPPED_LAUNCH_COMMAND_FILE "/tmp/next")

if(BUILD_TESTING OR BUILD_FUZZERS OR BUILD_BENCHMARKS)
  set(_card_root_default "${CMAKE_BINARY_DIR}/scratch/SDCARD")
  set(_launch_file_default "${CMAKE_BINARY_DIR}/scratch/next")
else()
  set(_card_root_default "${SHIPPED_CARD_ROOT}")
  set(_launch_file_default "${SHIPPED_LAUNCH_COMMAND_FILE}")
endif()

set(CARD_ROOT "${_card_root_default}" CACHE PATH "Mount point of the memory card")
set(LAUNCH_COMMAND_FILE "${_launch_file_default}" CACHE FILEPATH "The launch-command file")

if((BUILD_TESTING OR BUILD_FUZZERS OR BUILD_BENCHMARKS) AND (CARD_ROOT STREQUAL SHIPPED_CARD_ROOT
                      OR LAUNCH_COMMAND_FILE STREQUAL SHIPPED_LAUNCH_COMMAND_FILE))
  message(FATAL_ERROR "A build with tests, fuzzers or benchmarks must use a scratch CARD_ROOT and LAUNCH_COMMAND_FILE, "
                      "never ${SHIPPED_CARD_ROOT} or ${SHIPPED_LAUNCH_COMMAND_FILE}.")
endif()
message(STATUS "Card root: ${CARD_ROOT}; launch-command file: ${LAUNCH_COMMAND_FILE}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/card_paths.h.in
               ${CMAKE_BINARY_DIR}/generated/card_paths.h @ONLY)
add_library(card_paths INTERFACE)
target_include_directories(card_paths INTERFACE ${CMAKE_BINARY_DIR}/generated)
