# Installation, laid out as a firmware image takes it:
#
#   bin/quoril, bin/playactivity
#   lib/libplayactivity.so, lib/libbatterylog.so
#   include/playactivity/play_activity.h, helpers.h, export.h
#   include/batterylog/battery_log.h, helpers.h, export.h
#   lib/pkgconfig/playactivity.pc, batterylog.pc
#   lib/cmake/playactivity/, lib/cmake/batterylog/   (find_package)
#
# Components: `runtime` (the program and the libraries, what goes on the card)
# and `development` (headers, pkg-config and CMake files, for the firmware's C
# programs that link the libraries).
#
# Each library's headers sit in a folder of their own, so that generic names
# such as helpers.h never meet another package's in a shared include/; the
# pkg-config and CMake files point there, so consumers write
# #include "play_activity.h".
#
# Each library is one file whose SONAME is its file name: a card image carries
# no version symlinks, and a program linked against the library records
# exactly that name.
include(CMakePackageConfigHelpers)

set(FW_INSTALL_BINDIR bin)
set(FW_INSTALL_LIBDIR lib)
set(FW_INSTALL_INCLUDEDIR include)
set(FW_INSTALL_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/install)

set(FW_INSTALLED_LIBRARIES playactivity batterylog)
set(FW_DESCRIPTION_playactivity
    "Play-activity library of the handheld firmware: play sessions and statistics of games")
set(FW_DESCRIPTION_batterylog
    "Battery-log library of the handheld firmware: battery database and best sessions per device")

# Without VERSION and SOVERSION, the linker gets -soname lib<name>.so and the
# build makes no versioned file or symlinks.
foreach(library IN LISTS FW_INSTALLED_LIBRARIES)
  get_target_property(version ${library} VERSION)
  get_target_property(soversion ${library} SOVERSION)
  if(version OR soversion)
    message(FATAL_ERROR "${library}: VERSION/SOVERSION would make its SONAME differ from its file "
                        "name; a card image carries exactly one file per library.")
  endif()
endforeach()

# bin/playactivity finds lib/libplayactivity.so through its RUNPATH
# ($ORIGIN/../lib).
install(TARGETS quoril playactivity_cli
        RUNTIME DESTINATION ${FW_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS ${FW_INSTALLED_LIBRARIES}
        LIBRARY DESTINATION ${FW_INSTALL_LIBDIR} COMPONENT runtime)
set(FW_HEADER_playactivity ${PROJECT_SOURCE_DIR}/playactivity/play_activity.h)
set(FW_HEADER_batterylog ${PROJECT_SOURCE_DIR}/batterylog/battery_log.h)
foreach(library IN LISTS FW_INSTALLED_LIBRARIES)
  install(FILES
            ${FW_HEADER_${library}}
            ${PROJECT_SOURCE_DIR}/common/helpers.h
            ${PROJECT_SOURCE_DIR}/common/export.h
          DESTINATION ${FW_INSTALL_INCLUDEDIR}/${library} COMPONENT development)
endforeach()

# pkg-config file: written at install time, so that `prefix` is the prefix
# actually installed into (cmake --install --prefix), not the one configured.
# DESTDIR stays out of it, as it must for a staged image.
function(fw_install_pkg_config package)
  set(FW_PACKAGE ${package})
  set(FW_PACKAGE_INCLUDEDIR ${FW_INSTALL_INCLUDEDIR}/${package})
  set(FW_DESCRIPTION "${FW_DESCRIPTION_${package}}")
  set(body ${CMAKE_BINARY_DIR}/install/${package}.pc.body)
  set(staged ${CMAKE_BINARY_DIR}/install/${package}.pc)
  configure_file(${FW_INSTALL_TEMPLATES}/firmware_library.pc.in ${body} @ONLY)
  install(CODE "
    file(READ \"${body}\" body)
    file(WRITE \"${staged}\" \"prefix=\${CMAKE_INSTALL_PREFIX}\\n\${body}\")"
    COMPONENT development)
  install(FILES ${staged} DESTINATION ${FW_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

# CMake package: an imported target <name>::<name>, located relative to the
# installed config file, so the tree can be moved as a whole.
function(fw_install_cmake_package package)
  set(FW_PACKAGE ${package})
  set(FW_LIBRARY_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}${package}${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(FW_LIBRARY_FILE ${FW_INSTALL_LIBDIR}/${FW_LIBRARY_FILE_NAME})
  set(FW_PACKAGE_INCLUDEDIR ${FW_INSTALL_INCLUDEDIR}/${package})
  set(destination ${FW_INSTALL_LIBDIR}/cmake/${package})
  set(out ${CMAKE_BINARY_DIR}/install/cmake/${package})
  configure_package_config_file(${FW_INSTALL_TEMPLATES}/FirmwareLibraryConfig.cmake.in
                                ${out}/${package}Config.cmake
                                INSTALL_DESTINATION ${destination}
                                PATH_VARS FW_LIBRARY_FILE FW_PACKAGE_INCLUDEDIR)
  write_basic_package_version_file(${out}/${package}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION}
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${out}/${package}Config.cmake ${out}/${package}ConfigVersion.cmake
          DESTINATION ${destination} COMPONENT development)
endfunction()

foreach(library IN LISTS FW_INSTALLED_LIBRARIES)
  fw_install_pkg_config(${library})
  fw_install_cmake_package(${library})
endforeach()

if(BUILD_TESTING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
