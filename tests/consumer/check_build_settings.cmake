# SPDX-License-Identifier: MIT
# The library configured as a subproject (tests/consumer/subdirectory) under
# the settings a parent project may give it; from each configuration's
# compile_commands.json, the -O options that compile src/camellia.cpp.
#   no build type                     -O2, added by the library
#   Debug                             none: Debug stays unoptimised
#   None with -O2 in CMAKE_CXX_FLAGS  -O2 once (Debian's build): nothing added
#   Release                           -O3 alone: nothing added
#   BUILD_SHARED_LIBS=OFF             the configuration fails, saying why
#   -DSOURCE_DIR=library source tree  -DWORK=scratch directory
#   -DGENERATOR=...  -DC_COMPILER=...  -DCXX_COMPILER=...
cmake_minimum_required(VERSION 3.16)
set(cases
  "no_build_type|-O2"
  "debug|none|-DCMAKE_BUILD_TYPE=Debug"
  "debian_none|-O2|-DCMAKE_BUILD_TYPE=None|-DCMAKE_CXX_FLAGS=-g -O2 -fstack-protector-strong"
  "release|-O3|-DCMAKE_BUILD_TYPE=Release"
  "static|refused|-DBUILD_SHARED_LIBS=OFF")

set(problems "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name expected)
  set(build ${WORK}/${name})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/subdirectory -B ${build}
            "-G${GENERATOR}" -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCAMELLIA_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${fields}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      string(APPEND problems "${name}: configuring succeeded, expected it to be refused\n")
    elseif(NOT err MATCHES "camellia is built only as a[ \n]+shared library")
      string(APPEND problems "${name}: refused without the reason:\n${err}\n")
    else()
      message(STATUS "${name}: refused, as expected")
    endif()
    continue()
  endif()
  if(NOT status EQUAL 0)
    string(APPEND problems "${name}: configuring failed:\n${out}${err}\n")
    continue()
  endif()
  file(READ ${build}/compile_commands.json commands)
  string(JSON count LENGTH "${commands}")
  set(options "")
  set(found OFF)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    if(file MATCHES "/src/camellia\\.cpp$")
      set(found ON)
      string(JSON command GET "${commands}" ${i} command)
      string(REGEX MATCHALL "(^| )-O[^ ]*" options "${command}")
      string(STRIP "${options}" options)
      list(TRANSFORM options STRIP)
    endif()
  endforeach()
  if(NOT found)
    string(APPEND problems "${name}: no compile command for src/camellia.cpp\n")
    continue()
  endif()
  if(NOT options)
    set(options none)
  endif()
  if(NOT options STREQUAL expected)
    string(APPEND problems "${name}: src/camellia.cpp compiled with '${options}', expected '${expected}'\n")
  else()
    message(STATUS "${name}: ${options}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
