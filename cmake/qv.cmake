# Helpers shared by every subsystem's CMakeLists.txt.

# Program texts are Shift-JIS: GCC turns the UTF-8 literals of the sources into CP932 bytes.
# Clang knows only UTF-8 here; the clang builds (fuzzing) then carry UTF-8 messages, which
# changes what is printed but not how any byte is parsed or counted.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QV_SJIS_FLAGS -fexec-charset=CP932)
else()
  set(QV_SJIS_FLAGS)
endif()
set(QV_WARN_FLAGS -Wall -Wextra -Wno-unused-parameter)

# qv_library(NAME SOURCES... [LIBS libs...])
function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# qv_test(NAME SOURCES... [LIBS libs...]): one GoogleTest binary, registered with ctest.
function(qv_test name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qv_program(NAME SOURCES... [LIBS libs...])
function(qv_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QV_WARN_FLAGS} ${QV_SJIS_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # The programs sit at the top of the build tree: build/qvv, build/qv98, build/qvcc.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
