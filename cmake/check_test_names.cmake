# Fails when a test's name shows the bytes of its parameter ("GetParam() = 16-byte object <..>"):
# such names change from run to run. A parameter struct gets a PrintTo that prints its name.
#   cmake -DQV_BUILD_DIR=<build> -P check_test_names.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir "${QV_BUILD_DIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${QV_BUILD_DIR}")
endif()
string(REGEX MATCHALL "[^\n]*-byte object[^\n]*" unstable "${listing}")
if(unstable)
  list(JOIN unstable "\n" text)
  message(FATAL_ERROR "Test names with parameter bytes (give the parameter a PrintTo):\n${text}")
endif()
message(STATUS "test names: stable")
