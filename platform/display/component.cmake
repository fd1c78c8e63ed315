# The GTK 4 display back end; linked only by programs that show windows.
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4 gtk4-x11 x11)
talvane_component(platform_display DIR display DEPS platform_toolkit LIBS PkgConfig::GTK4)
# Each program linking the library registers the back end with the toolkit
# at start-up (a static initialiser in the program itself, so the linker
# keeps it).
target_sources(platform_display INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/display/start/DisplayStart.cpp)
# What the screen tests of every program share (an Xvfb of their own with the
# back end on it, and the checks of a window on the screen).
if(TALVANE_TESTS)
  talvane_component(platform_display_testing DIR ${CMAKE_CURRENT_SOURCE_DIR}/display/testing
    DEPS platform_display LIBS GTest::gtest)
endif()
if(TALVANE_TESTS AND TARGET platform_display_tests)
  target_link_libraries(platform_display_tests PRIVATE platform_display_testing)
  # A program that links the library and nothing else of the display: the
  # tests check that it comes up (or stays headless) on its own.
  add_executable(talvane_display_probe ${CMAKE_CURRENT_SOURCE_DIR}/display/tests/probe/DisplayProbe.cpp)
  target_compile_options(talvane_display_probe PRIVATE ${TALVANE_WARNINGS})
  target_link_libraries(talvane_display_probe PRIVATE platform_display)
  add_dependencies(platform_display_tests talvane_display_probe)
  target_compile_definitions(platform_display_tests PRIVATE
                             TALVANE_DISPLAY_PROBE="$<TARGET_FILE:talvane_display_probe>")
endif()
