# SPDX-License-Identifier: MIT
# camellia-tool --version names the S-box path the library really takes (as
# path_probe reads it from the library), says whether it is constant-time,
# and says "pinned at build time" exactly when the build pins it. Both
# programs run as the build runs its programs: under EMULATOR if any, so on
# the processor model under test.
#
# TOOL, PROBE: the programs; EMULATOR: the build's emulator, elements joined
# by |; CONFIGURED_PATH: the build's CAMELLIA_SBOX_PATH; EMULATED: whether
# the AVX-512 form is the portable test build.
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" emulator "${EMULATOR}")

# path_probe's word (with ARGN passed to it).
function(probe out)
  execute_process(COMMAND ${emulator} ${PROBE} ${ARGN} OUTPUT_VARIABLE word ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result STREQUAL "0" OR NOT word MATCHES "^[a-z0-9]+\r?\n$")
    message(FATAL_ERROR "path_probe ${ARGN} failed (${result}), printed '${word}': ${errors}")
  endif()
  string(STRIP "${word}" word)
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

# The line the tool must print for a library that takes PATH.
function(expected_line out path)
  if(EMULATED AND path STREQUAL "avx512")
    # The AVX-512 form built from portable code, for tests.
    set(path "avx512-emulated")
    set(kind "emulated in portable code for tests, not constant-time")
  elseif(path STREQUAL "table")
    set(kind "table lookups, not constant-time")
  else()
    set(kind "constant-time")
  endif()
  if(NOT CONFIGURED_PATH STREQUAL "auto")
    set(kind "${kind}, pinned at build time")
  endif()
  set(${out} "S-box path: ${path} (${kind})" PARENT_SCOPE)
endfunction()

probe(taken)
execute_process(COMMAND ${emulator} ${TOOL} --version OUTPUT_VARIABLE version ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "camellia-tool --version failed (${result}): ${errors}")
endif()
string(REGEX MATCHALL "S-box path: [^\n]*" lines "${version}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "camellia-tool --version printed ${count} 'S-box path:' lines, expected one:\n${version}")
endif()
string(REGEX REPLACE "\r$" "" line "${lines}")

expected_line(expected ${taken})
if(NOT line STREQUAL expected)
  message(FATAL_ERROR "camellia-tool --version says\n  ${line}\nthe library takes ${taken}, so it must say\n  ${expected}")
endif()
message("camellia-tool and path_probe agree: ${line}")

# The control, where a run-time choice holds another path that runs here:
# with the table path planted as the choice, path_probe reports it, and the
# same comparison no longer accepts the tool's line.
if(CONFIGURED_PATH STREQUAL "auto" AND taken MATCHES "^(ssse3|avx2|avx512)$")
  probe(planted --plant table)
  expected_line(expected ${planted})
  if(planted STREQUAL taken OR line STREQUAL expected)
    message(FATAL_ERROR "control: with the table path planted, path_probe says ${planted} and the tool's line still matches")
  endif()
  message("control: with the table path planted, path_probe says ${planted}; the tool's line no longer matches")
endif()
