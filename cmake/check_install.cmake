# The install check: installs a build into a fresh prefix, looks for every file that belongs
# there, and runs the installed programs: the versions, and the installed sample settings source
# compiled by the installed qvcc.
#   cmake -DQV_BUILD_DIR=<build> -DQV_PREFIX=<empty dir to install into> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT QV_BUILD_DIR OR NOT QV_PREFIX)
  message(FATAL_ERROR "check_install.cmake needs QV_BUILD_DIR and QV_PREFIX")
endif()
file(REMOVE_RECURSE ${QV_PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${QV_BUILD_DIR} --prefix ${QV_PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(failures "")
foreach(program qvv qv98 qvcc)
  if(NOT EXISTS ${QV_PREFIX}/bin/${program} OR IS_DIRECTORY ${QV_PREFIX}/bin/${program})
    list(APPEND failures "bin/${program} missing")
    continue()
  endif()
  execute_process(COMMAND ${QV_PREFIX}/bin/${program} --version RESULT_VARIABLE status
                  OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${program} ")
    list(APPEND failures "bin/${program} --version: ${status} '${out}'")
  endif()
endforeach()
foreach(f share/qv/qv.src share/qv/qvx/README.md share/qv/qvx/hello.c share/qv/qvx/Makefile
          bin/HELLO.QVX bin/APMBIOS.QVX
          include/qvx.h share/man/man1/qvv.1 share/man/man1/qv98.1 share/man/man1/qvcc.1
          share/man/man5/qv.cnf.5)
  if(NOT EXISTS ${QV_PREFIX}/${f})
    list(APPEND failures "${f} missing")
  endif()
endforeach()

# The sample, copied out and compiled as a user would.
set(work ${QV_PREFIX}/work)
file(MAKE_DIRECTORY ${work})
if(EXISTS ${QV_PREFIX}/share/qv/qv.src AND EXISTS ${QV_PREFIX}/bin/qvcc)
  file(COPY ${QV_PREFIX}/share/qv/qv.src DESTINATION ${work})
  execute_process(COMMAND ${QV_PREFIX}/bin/qvcc qv.src WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT EXISTS ${work}/QV.CNF)
    list(APPEND failures "qvcc on the installed qv.src: ${status} ${out}")
  else()
    file(SIZE ${work}/QV.CNF size)
    if(NOT size EQUAL 9440)
      list(APPEND failures "QV.CNF from the installed qv.src has ${size} bytes")
    endif()
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install check:\n  ${text}")
endif()
file(REMOVE_RECURSE ${QV_PREFIX})
message(STATUS "installed and ran the programs under ${QV_PREFIX}")
