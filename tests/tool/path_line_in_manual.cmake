# SPDX-License-Identifier: MIT
# camellia-tool --version's S-box path line for the library of this build
# (auto, or pinned, or emulated) is one that camellia-tool(1) states, word
# for word but the path's name.
#   -DTOOL=program  -DEMULATOR=launcher words, |-separated (may be empty)
#   -DMANPAGE=camellia-tool.1 source
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/manual_path_lines.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${TOOL} --version RESULT_VARIABLE status OUTPUT_VARIABLE out)
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT status EQUAL 0 OR NOT out MATCHES "\n(S-box path: [^\n]*)\n$")
  message(FATAL_ERROR "camellia-tool --version: exit status ${status}, no S-box path line last:\n${out}")
endif()
set(line "${CMAKE_MATCH_1}")
path_line_stated("${line}" "${MANPAGE}" stated)
if(NOT stated)
  manual_path_lines("${MANPAGE}" kinds)
  string(REPLACE ";" "\n  " kinds "${kinds}")
  message(FATAL_ERROR "camellia-tool --version says\n  ${line}\nwhich the manual page does not state; it states\n  ${kinds}")
endif()
message(STATUS "${line}: stated in the manual page")
