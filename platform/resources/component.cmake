talvane_component(platform_resources DIR resources DEPS platform_core platform_metadata platform_files)

# The build-time resource compiler (a host program) and the function that
# runs it for other subsystems.
add_executable(talvane_rez ${CMAKE_CURRENT_LIST_DIR}/rez/talvane_rez.cpp)
target_compile_options(talvane_rez PRIVATE ${TALVANE_WARNINGS})
target_link_libraries(talvane_rez PRIVATE platform_resources)
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)

if(TARGET platform_resources_tests)
  # The tests run the compiler, and open a resource file built as the
  # application's is, from the default definitions.
  talvane_resource_file(platform_resources_test_file
    OUTPUT platform_resources_tests.rsrc
    SOURCES ${TALVANE_RESOURCES_DEFAULT_DEFINITIONS})
  add_dependencies(platform_resources_tests talvane_rez platform_resources_test_file)
  target_compile_definitions(platform_resources_tests PRIVATE
    TALVANE_REZ_PATH="$<TARGET_FILE:talvane_rez>"
    TALVANE_RESOURCES_DEFAULTS_DIR="${CMAKE_CURRENT_LIST_DIR}/defaults"
    TALVANE_RESOURCES_TEST_FILE="${CMAKE_CURRENT_BINARY_DIR}/platform_resources_tests.rsrc")
endif()
