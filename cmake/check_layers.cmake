# The layer check: fails when a source of one layer includes a header of a layer above it, or a
# header kept in an internal/ directory ("platform/dos/internal/paths.h") from outside the
# directory that holds that internal/ ("platform/dos").
#   cmake -DQV_SOURCE_DIR=<repo>/src -DQV_LAYERS=platform/text,...,app -P check_layers.cmake
# QV_LAYERS is the stack of src/CMakeLists.txt, lowest first; a directory not yet present is
# skipped. A header belongs to the deepest layer directory that holds it ("platform/term/testing/x.h"
# to platform/term).
cmake_minimum_required(VERSION 3.25)

if(NOT QV_SOURCE_DIR OR NOT QV_LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs QV_SOURCE_DIR and QV_LAYERS")
endif()
string(REPLACE "," ";" QV_LAYERS "${QV_LAYERS}")

# The layer index of a path below src/ ("ui/dialogs.h" -> index of ui); -1 when none holds it.
function(layer_of path out)
  set(best -1)
  set(best_len 0)
  set(i 0)
  foreach(layer IN LISTS QV_LAYERS)
    string(LENGTH "${layer}/" len)
    string(SUBSTRING "${path}" 0 ${len} head)
    if(head STREQUAL "${layer}/" AND len GREATER best_len)
      set(best ${i})
      set(best_len ${len})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
foreach(layer IN LISTS QV_LAYERS)
  if(NOT IS_DIRECTORY "${QV_SOURCE_DIR}/${layer}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${QV_SOURCE_DIR}"
       "${QV_SOURCE_DIR}/${layer}/*.cc" "${QV_SOURCE_DIR}/${layer}/*.h")
  foreach(source IN LISTS sources)
    layer_of("${source}" own)
    list(GET QV_LAYERS ${own} own_name)
    if(NOT own_name STREQUAL layer)
      continue()  # a deeper layer's file (platform/term under platform): checked there
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${QV_SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(header MATCHES "^(.*)/internal/")
        string(LENGTH "${CMAKE_MATCH_1}/" owner_len)
        string(SUBSTRING "${source}" 0 ${owner_len} source_head)
        if(NOT source_head STREQUAL "${CMAKE_MATCH_1}/")
          list(APPEND failures "  ${source} includes ${header}, internal to ${CMAKE_MATCH_1}")
        endif()
      endif()
      layer_of("${header}" theirs)
      if(theirs GREATER own)
        list(GET QV_LAYERS ${theirs} their_name)
        list(APPEND failures "  ${source} (${layer}) includes ${header} (${their_name})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "A layer includes a header of a layer above it or an internal one:\n${text}\n"
                      "The stack, lowest first: ${QV_LAYERS}")
endif()
message(STATUS "layer check: ${checked} files, every include goes down the stack")
