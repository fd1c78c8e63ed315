# Shared build settings and the one function every subsystem library uses.

include(${CMAKE_CURRENT_LIST_DIR}/UnityBuild.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ThreadedTests.cmake)

set(TALVANE_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

if(TALVANE_FUZZ)
  # Every library is instrumented for coverage; only the fuzz programs link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TALVANE_SANITIZE)
  add_compile_options(-fsanitize=${TALVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TALVANE_SANITIZE})
endif()

# The shortcut checks (platform/base/ShortcutChecks.h): on in every sanitizer
# build, and wherever asked for.
option(TALVANE_CHECK_SHORTCUTS "Check the per-thread shortcuts against the disk" OFF)
if(TALVANE_SANITIZE OR TALVANE_CHECK_SHORTCUTS)
  add_compile_definitions(TALVANE_CHECK_SHORTCUTS)
endif()

# talvane_component(<target> DIR <dir> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                   [LIBS <libs...>] [PRIVATE_LIBS <libs...>] [TEST_LIBS <targets...>])
#
# Builds every .cpp directly in <dir> into the static library <target>, with
# <dir> (and only it) as its public include folder; DEPS and LIBS are what its
# headers build on, PRIVATE_DEPS and PRIVATE_LIBS what only its sources use,
# so their headers stay hidden from its users. TEST_LIBS are linked by its
# tests alone (test fixtures, the libraries whose headers the tests include).
# Also builds every .cpp in <dir>/tests into the
# GoogleTest program <target>_tests, and (with TALVANE_FUZZ) every .cpp in
# <dir>/fuzz into a libFuzzer program of the same name. A program with test
# files listed in cmake/ThreadedTests.cmake is labelled "<target>_threaded"
# so the ThreadSanitizer build runs it. Sources are globbed so that adding a
# file needs no edit here.
function(talvane_component target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS;LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  get_filename_component(dir ${ARG_DIR} ABSOLUTE)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${dir})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_LIBS}
                                    PRIVATE ${ARG_PRIVATE_DEPS} ${ARG_PRIVATE_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${dir})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  endif()
  if(srcs)
    target_compile_options(${target} PRIVATE ${TALVANE_WARNINGS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  talvane_unity_sources(${srcs} ${tests})
  talvane_threaded_tests(tests threaded)
  if(TALVANE_TESTS AND tests)
    # Every test program's main marks it as one: its machine root is never the
    # real "/" (see platform/files/MachineRoot.h); they work in a
    # SandboxRoot (platform/testing).
    if(NOT TARGET talvane_test_main)
      add_library(talvane_test_main STATIC ${PROJECT_SOURCE_DIR}/platform/testing/testmain/TestMain.cpp)
      target_compile_options(talvane_test_main PRIVATE ${TALVANE_WARNINGS})
      target_link_libraries(talvane_test_main PUBLIC GTest::gtest platform_testing platform_files)
    endif()
    add_executable(${target}_tests ${tests})
    target_compile_options(${target}_tests PRIVATE ${TALVANE_WARNINGS})
    target_include_directories(${target}_tests PRIVATE ${dir}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_LIBS} GTest::gtest talvane_test_main GTest::gmock)
    # One label per program (a list does not survive test discovery); ctest -L
    # takes a regular expression, so "-L <target>" and "-L threaded" both match.
    set(labels ${target})
    if(threaded)
      set(labels ${target}_threaded)
      set_property(GLOBAL APPEND PROPERTY TALVANE_THREADED_TESTS ${target}_tests)
    endif()
    gtest_discover_tests(${target}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "${labels}" TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
  endif()

  if(TALVANE_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    foreach(f ${fuzzers})
      get_filename_component(name ${f} NAME_WE)
      add_executable(${name} ${f})
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name} PRIVATE ${target})
      set_property(GLOBAL APPEND PROPERTY TALVANE_FUZZERS ${name})
      add_dependencies(fuzzers ${name})
    endforeach()
  endif()
endfunction()
