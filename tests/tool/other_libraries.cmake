# SPDX-License-Identifier: MIT
# camellia-tool reports the library it loaded, not its own build: libraries
# of other configurations than the tool's, built here from the same source,
# are loaded in its place (LD_LIBRARY_PATH comes before the tool's RUNPATH),
# and each report is checked against path_probe, which reads the same
# library's symbol table. A renamed copy reports its real version. A library
# pinned to a path the processor lacks is refused before any call into it:
# where path_probe cannot run it (it dies of an illegal instruction), the
# tool exits 1 naming the path; where it can, the tool runs it. With QEMU
# (qemu-x86_64) the AVX-512 library is also run on a model without AVX-512.
# Every S-box path line the tool prints is one the manual page states.
#   -DSOURCE_DIR=  -DWORK=scratch directory  -DTOOL=  -DPROBE=
#   -DCONFIGS=configurations to build (|-separated)  -DVERSION=project version
#   -DGENERATOR=  -DC_COMPILER=  -DCXX_COMPILER=  -DBUILD_TYPE=  [-DQEMU=]
#   -DMANPAGE=camellia-tool.1 source
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/manual_path_lines.cmake)
set(problems "")
macro(problem text)
  string(APPEND problems "${text}\n")
endmacro()

# run(<prefix> <library directory> COMMAND...): runs with the library of that
# directory; sets <prefix>_status, _out, _err.
function(run prefix directory)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${directory} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# The --version lines the tool must print for a library of `config` in
# `file` that takes `path`.
function(expected_report out config file path)
  if(path STREQUAL "table")
    set(kind "table lookups, not constant-time")
  else()
    set(kind "constant-time")
  endif()
  if(NOT config STREQUAL "auto")
    set(kind "${kind}, pinned at build time")
  endif()
  set(${out} "library: ${file} (version ${VERSION})\nS-box path: ${path} (${kind})" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" CONFIGS "${CONFIGS}")
foreach(config IN LISTS CONFIGS)
  set(build ${WORK}/${config})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} "-G${GENERATOR}"
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCAMELLIA_SBOX_PATH=${config}
            -DCAMELLIA_BUILD_TESTS=OFF -DCAMELLIA_BUILD_TOOL=OFF -DCAMELLIA_BUILD_BENCH=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target camellia
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 0)
    problem("${config}: the library did not build:\n${out}${err}")
    continue()
  endif()
  get_filename_component(file ${build}/libcamellia.so.${VERSION} REALPATH)

  run(probe ${build} ${PROBE})
  run(tool ${build} ${TOOL} --version)
  string(STRIP "${probe_out}" taken)
  # The lines after the tool's own.
  string(FIND "${tool_out}" "\n" first_end)
  math(EXPR first_end "${first_end} + 1")
  string(SUBSTRING "${tool_out}" ${first_end} -1 report)
  string(STRIP "${report}" report)
  if(report MATCHES "\n(S-box path: [^\n]*)$")
    path_line_stated("${CMAKE_MATCH_1}" "${MANPAGE}" stated)
    if(NOT stated)
      problem("${config}: the manual page does not state what --version says: ${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT tool_status EQUAL 0)
    problem("${config}: camellia-tool --version exited ${tool_status}: ${tool_err}")
  elseif(probe_status EQUAL 0)
    expected_report(expected ${config} ${file} ${taken})
    if(NOT report STREQUAL expected)
      problem("${config}: camellia-tool --version says\n${report}\npath_probe sees ${taken}, so it must say\n${expected}")
    endif()
    run(examples ${build} ${TOOL})
    if(NOT examples_status EQUAL 0)
      problem("${config}: camellia-tool exited ${examples_status} with a library that runs here: ${examples_err}")
    endif()
    message(STATUS "${config}: ${report}")
  elseif(probe_status MATCHES "^[0-9]+$")
    problem("${config}: path_probe failed (${probe_status}): ${probe_err}")
  else()
    # path_probe died (an illegal instruction): the tool must refuse.
    run(examples ${build} ${TOOL})
    set(refusal "camellia-tool: ${file} is built for the ${config} path alone, and this processor lacks ")
    string(FIND "${examples_err}" "${refusal}" at)
    if(NOT examples_status EQUAL 1 OR NOT at EQUAL 0 OR examples_out)
      problem("${config}: path_probe cannot run the library here (${probe_status}), yet camellia-tool exited "
              "${examples_status}, stderr: ${examples_err}")
    elseif(NOT report MATCHES "; this processor lacks [^\n]+: the library cannot run here$")
      problem("${config}: --version does not say that the library cannot run here:\n${report}")
    endif()
    message(STATUS "${config}: cannot run here, refused: ${examples_err}")
  endif()

  # The same library under the name of its SONAME link: its version is the
  # record's, not the name's.
  if(config STREQUAL "table")
    file(MAKE_DIRECTORY ${build}/renamed)
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${file} ${build}/renamed/libcamellia.so.1)
    run(renamed ${build}/renamed ${TOOL} --version)
    if(NOT renamed_out MATCHES "\nlibrary: [^\n]*/renamed/libcamellia\\.so\\.1 \\(version ${VERSION}\\)\n")
      problem("a renamed copy: camellia-tool --version says\n${renamed_out}")
    endif()
  endif()

  # On a processor model without AVX-512, the AVX-512 library is refused.
  if(config STREQUAL "avx512" AND QEMU)
    set(model Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-rtm,-invpcid)
    run(model ${build} ${QEMU} -cpu ${model} ${TOOL} encrypt 00000000000000000000000000000000
        00000000000000000000000000000000)
    if(NOT model_status EQUAL 1 OR NOT model_err MATCHES "is built for the avx512 path alone, and this processor lacks AVX512F, ")
      problem("avx512 under qemu -cpu Haswell: camellia-tool exited ${model_status}, stderr: ${model_err}")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
