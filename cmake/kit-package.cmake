# The door kit as door authors install it: every layer a door runs on (host, pc, dos,
# watch, runtime, kit) in one static liblangdoor.a and one shared liblangdoor.so, its
# soname from the major of VERSION; the public headers of include/langdoor; a pkg-config
# file and a CMake package (find_package(langdoor): langdoor::langdoor, the static library,
# langdoor::shared, and the test kit, langdoor::testing, with its langdoor-testing.pc).
# Install components: "library" is the shared library alone (what a door built on it
# needs at run time), "development" the rest, and whatever else a door author builds with
# goes there too; the door's own files stay in the default component.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The layers are what the kit (or, before it, the runtime) and the watch client link,
# followed down to the host: each of the tree's static layer libraries once.
function(kit_layers_below target)
  get_property(found GLOBAL PROPERTY LANGDOOR_KIT_LAYERS)
  if(NOT TARGET ${target} OR target IN_LIST found)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" AND target MATCHES "^langdoor_")
    set_property(GLOBAL APPEND PROPERTY LANGDOOR_KIT_LAYERS ${target})
  endif()
  get_target_property(below ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dependency IN LISTS below)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dependency "${dependency}")
    kit_layers_below(${dependency})
  endforeach()
endfunction()
if(TARGET langdoor_kit)
  kit_layers_below(langdoor_kit)
else()
  kit_layers_below(langdoor_runtime)
endif()
kit_layers_below(langdoor_watch)
get_property(LANGDOOR_KIT_LAYERS GLOBAL PROPERTY LANGDOOR_KIT_LAYERS)
message(VERBOSE "The door kit's layers: ${LANGDOOR_KIT_LAYERS}")

set(kit_objects)
foreach(layer ${LANGDOOR_KIT_LAYERS})
  # The same objects serve the door's own program and the shared library.
  set_property(TARGET ${layer} PROPERTY POSITION_INDEPENDENT_CODE ON)
  list(APPEND kit_objects $<TARGET_OBJECTS:${layer}>)
endforeach()

add_library(langdoor_kit_static STATIC ${kit_objects})
add_library(langdoor_kit_shared SHARED ${kit_objects})
set_target_properties(langdoor_kit_static PROPERTIES OUTPUT_NAME langdoor EXPORT_NAME langdoor)
set_target_properties(langdoor_kit_shared PROPERTIES OUTPUT_NAME langdoor EXPORT_NAME shared
                      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# A piece missing from the layers shows when the library is linked, not in a door.
target_link_options(langdoor_kit_shared PRIVATE LINKER:--no-undefined)
foreach(kit langdoor_kit_static langdoor_kit_shared)
  target_include_directories(${kit} INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The headers need std::string_view; a door's own code may be newer.
  target_compile_features(${kit} INTERFACE cxx_std_17)
endforeach()

install(TARGETS langdoor_kit_static langdoor_kit_shared EXPORT langdoor-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
if(EXISTS ${CMAKE_SOURCE_DIR}/include/langdoor)
  # The test kit's headers install with its library, from its own lines.
  install(DIRECTORY include/langdoor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
          PATTERN testing EXCLUDE)
endif()
if(TARGET langdoor_testing AND TARGET langdoor_test_common)
  # The installed test kit must hold the helpers it shares with the tree's own tests
  # (the machine back at power-on, texts): nothing else installs them.
  target_sources(langdoor_testing PRIVATE $<TARGET_OBJECTS:langdoor_test_common>)
endif()

set(kit_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/langdoor)
install(EXPORT langdoor-targets NAMESPACE langdoor:: DESTINATION ${kit_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/langdoor-config.cmake.in langdoor-config.cmake
                              INSTALL_DESTINATION ${kit_cmake_dir})
# A door built on 1.x builds on any later 1.x: the soname's promise.
write_basic_package_version_file(langdoor-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/langdoor-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/langdoor-config-version.cmake
        DESTINATION ${kit_cmake_dir} COMPONENT development)

file(RELATIVE_PATH kit_pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" kit_pc_up "${kit_pc_up}")
configure_file(cmake/langdoor.pc.in langdoor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/langdoor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
if(TARGET langdoor_testing)
  # The test kit's: its library before the kit's, which it builds on.
  configure_file(cmake/langdoor-testing.pc.in langdoor-testing.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/langdoor-testing.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endif()

# The door author's manual page, guide and example door.
configure_file(doc/langdoor.3.in langdoor.3 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/langdoor.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
set(kit_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/liblangdoor-dev)
install(FILES doc/door-kit.md DESTINATION ${kit_doc_dir} COMPONENT development)
if(EXISTS ${CMAKE_SOURCE_DIR}/doc/door-kit-testing.md)
  # The test kit's guide goes where the test kit goes.
  install(FILES doc/door-kit-testing.md DESTINATION ${kit_doc_dir} COMPONENT development)
endif()
install(DIRECTORY doc/examples/ DESTINATION ${kit_doc_dir}/examples COMPONENT development)
