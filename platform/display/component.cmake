# The GTK 4 display back end; linked only by programs that show windows.
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4 gtk4-x11 x11)
talvane_component(platform_display DIR display DEPS platform_toolkit LIBS PkgConfig::GTK4)
# Each program linking the library registers the back end with the toolkit
# at start-up (a static initialiser in the program itself, so the linker
# keeps it).
target_sources(platform_display INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/display/start/DisplayStart.cpp)
