# Helpers shared by every subsystem's CMakeLists.txt.

# Program texts are Shift-JIS: GCC turns the UTF-8 literals of the sources into CP932 bytes.
# Clang knows only UTF-8 here; the clang builds (fuzzing) then carry UTF-8 messages, which
# changes what is printed but not how any byte is parsed or counted.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QV_SJIS_FLAGS -fexec-charset=CP932)
else()
  set(QV_SJIS_FLAGS)
endif()
set(QV_WARN_FLAGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports overlapping copies inside std::string's own inlined code at -O3 (a known false
  # positive of that release); the warning says nothing about the code here.
  list(APPEND QV_WARN_FLAGS -Wno-restrict)
endif()
if(QV_WERROR)
  list(APPEND QV_WARN_FLAGS -Werror)
endif()

# Each function in a section of its own, so that the programs' link can place the code that runs
# at start-up together (see src/app/CMakeLists.txt).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-ffunction-sections)
endif()

# The index in the stack (QV_LAYERS, src/CMakeLists.txt) of the directory being configured: the
# deepest layer directory that holds it; -1 outside the stack.
function(qv_current_layer out)
  get_property(layers GLOBAL PROPERTY QV_LAYERS)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(best -1)
  set(best_len 0)
  set(i 0)
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}/" len)
    string(SUBSTRING "${rel}/" 0 ${len} head)
    if(head STREQUAL "${layer}/" AND len GREATER best_len)
      set(best ${i})
      set(best_len ${len})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Refuses a link upward: every qv_ library that `name` links must lie in its own layer or below.
# The lower layers are configured first, so a qv_ library that is not yet a target lies above.
function(qv_check_links name layer)
  get_property(layers GLOBAL PROPERTY QV_LAYERS)
  foreach(lib IN LISTS ARGN)
    if(NOT lib MATCHES "^qv_")
      continue()
    endif()
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${name} links ${lib}, which lies above it in the library stack "
                          "(or does not exist); the stack, lowest first: ${layers}")
    endif()
    get_property(theirs TARGET ${lib} PROPERTY QV_LAYER)
    if(NOT "${theirs}" STREQUAL "" AND theirs GREATER layer)
      list(GET layers ${theirs} their_name)
      list(GET layers ${layer} own_name)
      message(FATAL_ERROR "${name} (${own_name}) links ${lib} (${their_name}), which lies above "
                          "it in the library stack; the stack, lowest first: ${layers}")
    endif()
  endforeach()
endfunction()

# qv_library(NAME SOURCES... [LIBS libs...]): a static library of the layer of its directory; it
# may link only libraries of its own layer or below.
function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  qv_current_layer(layer)
  set_property(TARGET ${name} PROPERTY QV_LAYER ${layer})
  qv_check_links(${name} ${layer} ${A_LIBS})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# The console backend of an executable: EDITION dosv or pc98 picks qv_console_dosv or
# qv_console_pc98, which every library that links qv_console (the console interface) then uses.
# A test binary's tests are named after the edition ("pc98/BoxTest.Frame").
function(qv_set_edition name edition)
  if(edition)
    if(NOT edition MATCHES "^(dosv|pc98)$")
      message(FATAL_ERROR "${name}: EDITION is dosv or pc98, not ${edition}")
    endif()
    set_property(TARGET ${name} PROPERTY QV_EDITION ${edition})
  endif()
endfunction()

# qv_test_sources(NAME SOURCES... [LIBS libs...]): test sources compiled once and shared by the
# test binaries of both editions, which name NAME among their LIBS (the sources do not depend on
# the edition at compile time; the backend is chosen when each binary links).
function(qv_test_sources name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  qv_current_layer(layer)
  set_property(TARGET ${name} PROPERTY QV_LAYER ${layer})
  qv_check_links(${name} ${layer} ${A_LIBS})
  target_link_libraries(${name} PUBLIC ${A_LIBS} GTest::gtest GTest::gmock)
endfunction()

# qv_test(NAME [SOURCES...] [LIBS libs...] [EDITION dosv|pc98]): one GoogleTest binary, registered
# with ctest; like a library it links only its own layer and those below.
function(qv_test name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "EDITION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  qv_current_layer(layer)
  qv_check_links(${name} ${layer} ${A_LIBS})
  qv_set_edition(${name} "${A_EDITION}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_EDITION)
    gtest_discover_tests(${name} TEST_PREFIX "${A_EDITION}/" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# qv_program(NAME SOURCES... [LIBS libs...] [EDITION dosv|pc98])
function(qv_program name)
  cmake_parse_arguments(A "" "EDITION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  qv_current_layer(layer)
  qv_check_links(${name} ${layer} ${A_LIBS})
  qv_set_edition(${name} "${A_EDITION}")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # The programs sit at the top of the build tree: build/qvv, build/qv98, build/qvcc.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
