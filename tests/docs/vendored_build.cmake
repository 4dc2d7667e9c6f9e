# SPDX-License-Identifier: MIT
# The README's vendoring command, as written: run in a scratch directory that
# holds only what the README says to copy (include/camellia.h, src/,
# cmake/camellia.map), with CXX naming the compiler. It must build without a
# word on standard error, and the library it makes must export exactly the
# interface, run the RFC 3713 examples under camellia-tool (loaded through
# LD_LIBRARY_PATH, which comes before the tool's RUNPATH, and named by the
# tool's report as the library it runs), and, with STATIC_CHECK, pass the
# disassembly check with planted controls built by the matching C compiler.
#   -DREADME=  -DSOURCE_DIR=  -DWORK=scratch directory  -DCXX=  -DNM=
#   -DTOOL=camellia-tool  -DVERSION=project version  -DEXPECTED=exports.txt
#   [-DSTATIC_CHECK=ON -DCC= -DPYTHON= -DOBJDUMP=]
cmake_minimum_required(VERSION 3.16)

file(READ "${README}" readme)
if(NOT readme MATCHES "\n### Vendoring\n(.*)")
  message(FATAL_ERROR "${README} has no '### Vendoring' section")
endif()
set(section "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n#.*" "" section "${section}")
if(NOT section MATCHES "```sh\n([^`]*)```")
  message(FATAL_ERROR "the README's Vendoring section has no sh block")
endif()
set(command "${CMAKE_MATCH_1}")
if(NOT command MATCHES "cmake/camellia\\.map" OR NOT command MATCHES " -o ([^ \n]+)")
  message(FATAL_ERROR "the README's vendoring command names no version script or no output:\n${command}")
endif()
set(library "${WORK}/${CMAKE_MATCH_1}")
message(STATUS "the README's command, with CXX=${CXX}:\n${command}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/include" "${WORK}/cmake")
file(COPY "${SOURCE_DIR}/include/camellia.h" DESTINATION "${WORK}/include")
file(COPY "${SOURCE_DIR}/src" DESTINATION "${WORK}")
file(COPY "${SOURCE_DIR}/cmake/camellia.map" DESTINATION "${WORK}/cmake")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "CXX=${CXX}" sh -c "${command}"
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR err)
  message(FATAL_ERROR "the README's vendoring command (status ${status}) said:\n${out}${err}")
endif()
if(NOT EXISTS "${library}")
  message(FATAL_ERROR "the README's vendoring command made no ${library}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../compare_exports.cmake)
elf_exports(actual ${NM} "${library}")
compare_exports("${actual}" ${EXPECTED} "vendored library's dynamic symbol table")

execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${WORK}" ${TOOL}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "\n3 of 3 RFC 3713 examples match\n$")
  message(FATAL_ERROR "camellia-tool with the vendored library (status ${status}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${WORK}" ${TOOL} --version
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT report MATCHES "\nlibrary: ([^\n]*) \\(version ${VERSION}\\)\n")
  message(FATAL_ERROR "camellia-tool --version with the vendored library (status ${status}):\n${report}${err}")
endif()
get_filename_component(loaded "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(built "${library}" REALPATH)
if(NOT loaded STREQUAL built)
  message(FATAL_ERROR "camellia-tool ran ${CMAKE_MATCH_1}, not the vendored ${library}")
endif()
message(STATUS "exports, RFC 3713 examples and the tool's report: ok\n${report}")

if(STATIC_CHECK)
  # The planted controls with the library's code-generation options.
  set(controls "${WORK}/planted_controls.so")
  execute_process(COMMAND ${CC} -O3 -DNDEBUG -fPIC -shared -fno-semantic-interposition -Wl,-Bsymbolic
                          "${SOURCE_DIR}/tests/ct/planted_controls.c" -o "${controls}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CC} did not build the planted controls:\n${out}${err}")
  endif()
  execute_process(COMMAND ${PYTHON} "${SOURCE_DIR}/tests/ct/check_secret_flow.py" ${OBJDUMP} "${library}" "${controls}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the disassembly check failed on the vendored library:\n${out}${err}")
  endif()
  string(REGEX MATCH "[^\n]*\n[^\n]*\n?$" last "${out}")
  message(STATUS "disassembly check of the vendored library:\n${last}")
endif()
