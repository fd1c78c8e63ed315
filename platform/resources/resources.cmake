# talvane_resource_file(<target> OUTPUT <file> SOURCES <definition files...>)
#
# Compiles resource definitions (the format of platform/resources/README.md)
# into one resource file with talvane_rez, and adds the custom target
# <target> (built by default) that produces it. A relative OUTPUT is taken
# in the current binary folder, relative SOURCES in the current source
# folder. The file is rebuilt when a definition or the compiler changes.
#
# TALVANE_RESOURCES_DEFAULT_DEFINITIONS names the default definitions every
# application may add to its SOURCES (the US 'itl0' and 'itl1').

set(TALVANE_RESOURCES_DEFAULT_DEFINITIONS
    ${CMAKE_CURRENT_LIST_DIR}/defaults/international_us.rdef
    CACHE INTERNAL "Default resource definitions")

function(talvane_resource_file target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_SOURCES)
    message(FATAL_ERROR "talvane_resource_file(${target}) needs OUTPUT and SOURCES")
  endif()
  if(IS_ABSOLUTE ${ARG_OUTPUT})
    set(output ${ARG_OUTPUT})
  else()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT})
  endif()
  set(sources)
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${abs})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND talvane_rez -o ${output} ${sources}
    DEPENDS talvane_rez ${sources}
    COMMENT "Compiling resources ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
