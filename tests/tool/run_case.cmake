# SPDX-License-Identifier: MIT
# Runs camellia-tool once and compares its exit status, standard output and
# standard error with the expected ones, byte for byte, except that \r\n
# counts as \n (the output of a Windows build).
#   -DTOOL=program  -DEMULATOR=launcher words, |-separated (may be empty)
#   -DARGS=arguments, |-separated  -DEXIT=status
#   -DSTDOUT_FILE=file or -DSTDOUT=one line (neither: nothing on stdout)
#   -DSTDERR=one line (absent: nothing on stderr)
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${emulator} ${TOOL} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(STDOUT_FILE)
  file(READ "${STDOUT_FILE}" expected_out)
elseif(DEFINED STDOUT)
  set(expected_out "${STDOUT}\n")
else()
  set(expected_out "")
endif()
if(DEFINED STDERR)
  set(expected_err "${STDERR}\n")
else()
  set(expected_err "")
endif()

set(problems "")
foreach(stream out err)
  string(REPLACE "\r\n" "\n" ${stream} "${${stream}}")
  string(REPLACE "\r\n" "\n" expected_${stream} "${expected_${stream}}")
  if(NOT ${stream} STREQUAL expected_${stream})
    string(APPEND problems "std${stream} differs.\n--- expected\n${expected_${stream}}--- got\n${${stream}}---\n")
  endif()
endforeach()
if(NOT status STREQUAL EXIT)
  string(APPEND problems "exit status ${status}, expected ${EXIT}\n")
endif()
if(problems)
  string(REPLACE ";" " " shown_args "${args}")
  message(FATAL_ERROR "camellia-tool ${shown_args}\n${problems}")
endif()
