# SPDX-License-Identifier: MIT
# camellia-tool with a library that carries no record of itself (one older
# than the tool, or not of this project): this build's library with its
# record note removed, loaded in place of its own (LD_LIBRARY_PATH comes
# before the tool's RUNPATH). What cannot be known is reported as unknown
# (null in JSON), never guessed, and the tool still runs the library.
#   -DTOOL=program  -DEMULATOR=launcher words, |-separated (may be empty)
#   -DLIBRARY=the library file  -DSONAME=its SONAME  -DOBJCOPY=objcopy
#   -DWORK=scratch directory  -DMANPAGE=camellia-tool.1 source  -DVERSION=
cmake_minimum_required(VERSION 3.19)
include(${CMAKE_CURRENT_LIST_DIR}/manual_path_lines.cmake)
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(problems "")
macro(problem text)
  string(APPEND problems "${text}\n")
endmacro()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(work ${WORK} REALPATH)
set(copy ${work}/${SONAME})
execute_process(COMMAND ${OBJCOPY} --remove-section=.note.camellia ${LIBRARY} ${copy}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy could not remove the record: ${err}")
endif()

# run(<prefix> <library directory or empty> ARGUMENT...): sets <prefix>_status,
# _out (\r\n as \n), _err.
function(run prefix directory)
  set(env "")
  if(directory)
    set(env ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${directory})
  endif()
  execute_process(COMMAND ${env} ${emulator} ${TOOL} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# The control: the library as built records whether it is pinned, so that
# the nulls below come from the missing record alone.
run(built "" --json --version)
string(JSON built_pinned ERROR_VARIABLE error TYPE "${built_out}" sbox_path pinned)
if(NOT built_pinned STREQUAL "BOOLEAN")
  problem("with the library as built, --json --version gives pinned of type '${built_pinned}', expected a boolean:\n${built_out}")
endif()

# Text: the library named, its version and path unknown.
set(unknown "S-box path: unknown (the library records none: it is older than this tool or not of this project)")
run(text ${work} --version)
set(expected "camellia-tool (libcamellia) ${VERSION}\nlibrary: ${copy} (version unknown: the library records none)\n${unknown}\n")
if(NOT text_status EQUAL 0 OR NOT text_out STREQUAL expected OR text_err)
  problem("--version: exit status ${text_status}, stderr '${text_err}', stdout\n${text_out}--- expected\n${expected}---")
endif()
path_line_stated("${unknown}" "${MANPAGE}" stated)
if(NOT stated)
  problem("the manual page does not state what --version says of such a library: ${unknown}")
endif()

# JSON: each member that cannot be known, null; each "MEMBER...|TYPE".
run(json ${work} --json --version)
if(NOT json_status EQUAL 0 OR json_err)
  problem("--json --version: exit status ${json_status}, stderr: ${json_err}")
endif()
foreach(member_type
    "library|path|STRING" "library|version|NULL" "sbox_path|name|NULL" "sbox_path|constant_time|NULL"
    "sbox_path|pinned|NULL" "sbox_path|runs_here|NULL" "sbox_path|missing_features|NULL"
    "sbox_path|unknown_because|STRING")
  string(REPLACE "|" ";" member "${member_type}")
  list(POP_BACK member type)
  string(JSON found ERROR_VARIABLE error TYPE "${json_out}" ${member})
  if(NOT found STREQUAL type)
    string(REPLACE ";" "." member "${member}")
    problem("--json --version: ${member} is '${found}', expected ${type}:\n${json_out}")
  endif()
endforeach()
string(JSON path ERROR_VARIABLE error GET "${json_out}" library path)
if(NOT path STREQUAL copy)
  problem("--json --version names the library '${path}', expected ${copy}")
endif()

# The tool still runs the library; each "ARGUMENT...|LAST LINE OF STDOUT".
foreach(case
    "encrypt|0123456789abcdeffedcba9876543210|0123456789abcdeffedcba9876543210|67673138549669730857065648eabe43"
    "examples|3 of 3 RFC 3713 examples match")
  string(REPLACE "|" ";" args "${case}")
  list(POP_BACK args last)
  run(case ${work} ${args})
  if(NOT case_status EQUAL 0 OR case_err OR NOT case_out MATCHES "(^|\n)${last}\n$")
    string(REPLACE ";" " " args "${args}")
    problem("${args}: exit status ${case_status}, stderr '${case_err}', stdout\n${case_out}--- expected it to end in '${last}'")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
