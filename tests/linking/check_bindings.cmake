# cmake -DPROGRAM=<file> [-DEMULATOR=<list>] -P check_bindings.cmake
#
# Runs PROGRAM, which links both firmware libraries, with every symbol bound
# at start (LD_BIND_NOW) and the dynamic linker's binding trace on
# (LD_DEBUG=bindings). Fails when the program fails, or when the trace shows
# one library's reference bound to a definition in the other library.
cmake_minimum_required(VERSION 3.25)
if(NOT PROGRAM)
  message(FATAL_ERROR "check_bindings: PROGRAM is not set")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LD_BIND_NOW=1 LD_DEBUG=bindings ${EMULATOR} ${PROGRAM}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE trace)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "both libraries: ok\n")
  message(FATAL_ERROR "${PROGRAM} failed (${rc}):\n${out}")
endif()

# "binding file <from> [0] to <to> [0]: normal symbol `<name>'"
string(REGEX MATCHALL "binding file [^\n]*libplayactivity\\.so[^\n]* to [^\n]*libbatterylog\\.so[^\n]*"
       playactivity_to_batterylog "${trace}")
string(REGEX MATCHALL "binding file [^\n]*libbatterylog\\.so[^\n]* to [^\n]*libplayactivity\\.so[^\n]*"
       batterylog_to_playactivity "${trace}")
if(playactivity_to_batterylog OR batterylog_to_playactivity)
  string(JOIN "\n" crossed ${playactivity_to_batterylog} ${batterylog_to_playactivity})
  message(FATAL_ERROR "A library's calls reach the other library:\n${crossed}")
endif()
string(REGEX MATCHALL "binding file [^\n]*lib(playactivity|batterylog)\\.so" traced "${trace}")
if(NOT traced)
  message(FATAL_ERROR "The dynamic linker printed no binding trace for the libraries:\n${trace}")
endif()
message(STATUS "${PROGRAM}: each library binds its own functions")
