# Compiles quoril's settings table (setting_fields.cpp with quoril's headers,
# copied to WORK) after one change picked by CASE, and expects the compiler to
# refuse it with the message of the check that the change breaks. The case
# "as_it_is" changes nothing and must compile, so that a refusal of the other
# cases comes from the change and not from the compiler's command line.
#
# cmake -DCXX=<compiler> -DQUORIL_DIR=<quoril/> -DWORK=<folder> -DCASE=<case> -P CheckTableRows.cmake
foreach(variable CXX QUORIL_DIR WORK CASE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(radius_row "    SETTING(radius, Clamp{0, 24}),\n")
set(expect_count "kRows needs one row for each member of Settings")
if(CASE STREQUAL "as_it_is")
  set(file setting_fields.cpp)
  set(find "")
elseif(CASE STREQUAL "row_missing")
  set(file setting_fields.cpp)
  set(find "${radius_row}")
  set(replace "")
  set(expect "${expect_count}")
elseif(CASE STREQUAL "row_extra")
  set(file setting_fields.cpp)
  set(find "${radius_row}")
  set(replace "${radius_row}${radius_row}")
  set(expect "${expect_count}")
elseif(CASE STREQUAL "member_without_row")
  set(file settings.h)
  set(find "  int32_t radius;\n")
  set(replace "  int32_t radius;\n  int32_t cornerStyle;\n")
  set(expect "${expect_count}")
elseif(CASE STREQUAL "member_twice")
  # As many rows as members, but one member twice and another not at all.
  set(file setting_fields.cpp)
  set(find "${radius_row}")
  set(replace "    SETTING(switcherscale, Clamp{0, 3}),\n")
  set(expect "a member of Settings has two rows in kRows")
elseif(CASE STREQUAL "text_without_form")
  set(file setting_fields.cpp)
  set(find "SETTING(palette, TextForm::CutCrLf, WriteBack::No)")
  set(replace "SETTING(palette, WriteBack::No)")
  set(expect "a text member's row says how its line is read")
elseif(CASE STREQUAL "clamp_on_boolean")
  set(file setting_fields.cpp)
  set(find "SETTING(showclock)")
  set(replace "SETTING(showclock, Clamp{0, 1})")
  set(expect "only an integer member is clamped or refuses values")
elseif(CASE STREQUAL "font_form_elsewhere")
  set(file setting_fields.cpp)
  set(find "SETTING(palette, TextForm::CutCrLf,")
  set(replace "SETTING(palette, TextForm::Font,")
  set(expect "only Settings::font has the font form")
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(GLOB headers "${QUORIL_DIR}/*.h")
file(COPY ${headers} "${QUORIL_DIR}/setting_fields.cpp" DESTINATION "${WORK}")

if(NOT find STREQUAL "")
  file(READ "${WORK}/${file}" text)
  string(FIND "${text}" "${find}" at)
  if(at EQUAL -1)
    # The change would be no change: the case must be brought up to date.
    message(FATAL_ERROR "${file} no longer holds the text this case changes:\n${find}")
  endif()
  string(REPLACE "${find}" "${replace}" text "${text}")
  file(WRITE "${WORK}/${file}" "${text}")
endif()

execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only -fno-exceptions -fno-rtti -I "${WORK}"
          "${WORK}/setting_fields.cpp"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(CASE STREQUAL "as_it_is")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the settings table as it is does not compile:\n${output}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "the table compiled after the change (${CASE}); it must not")
endif()
string(FIND "${output}" "${expect}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the compiler refused the change (${CASE}), but not with \"${expect}\":\n${output}")
endif()
