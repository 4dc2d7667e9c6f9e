# SPDX-License-Identifier: MIT
# At exit, no copy of the key is left in camellia-tool's writable memory
# outside its command line: for each way in and out (the key on the command
# line, from a file, from standard input; text and JSON; a key table; a
# trace whose whitening steps show kw1 and kw2; a usage error after the key
# was read) the tool runs with key_scan preloaded, which looks for the raw
# key, its text and every key-table slot (raw and as text). The control: a
# pattern the process holds at exit (a string of its environment) is found.
#   -DTOOL=  -DSCAN=key_scan.so  -DWORK=scratch directory
cmake_minimum_required(VERSION 3.16)
set(key 5a1e8c03f977b2d46e0c9b1a3f5d7e2948c6a0b2d4f61e3c5a7b9d0f2e4c6a8b)
set(key_typed "5A1E8C03 F977B2D4 6e0c9b1a 3f5d7e29 48C6A0B2 D4F61E3C 5a7b9d0f 2e4c6a8b")
set(zero 00000000000000000000000000000000)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/key.hex "\n  ${key_typed}\n")

# The key table's slots, from the tool itself (run without the scan).
execute_process(COMMAND ${TOOL} keytable ${key} RESULT_VARIABLE status OUTPUT_VARIABLE table)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "camellia-tool keytable failed (${status})")
endif()
string(REGEX MATCHALL "[0-9a-f]+\n" slots "${table}")
string(REPLACE "\n" "" slots "${slots}")
list(LENGTH slots slot_count)
if(NOT slot_count EQUAL 34)
  message(FATAL_ERROR "camellia-tool keytable printed ${slot_count} slots, expected 34:\n${table}")
endif()

# Patterns, one hex byte string a line: the raw key and the raw slots, then
# the same as text (the bytes of the hex digits, as printed and as typed).
function(text_as_hex out text)
  file(WRITE ${WORK}/text.bin "${text}")
  file(READ ${WORK}/text.bin bytes HEX)
  file(REMOVE ${WORK}/text.bin)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
set(patterns "${key}\n")
foreach(slot IN LISTS slots)
  text_as_hex(slot_text "${slot}")
  string(APPEND patterns "${slot}\n${slot_text}\n")
endforeach()
text_as_hex(key_text "${key}")
text_as_hex(typed_text "${key_typed}")
string(APPEND patterns "${key_text}\n${typed_text}\n")
file(WRITE ${WORK}/patterns.txt "${patterns}")

set(problems "")
# scan_case(NAME EXIT STDIN ARGUMENT...)
function(scan_case name exit input)
  if(NOT input)
    set(input /dev/null)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${SCAN} KEY_SCAN_PATTERNS=${PATTERNS} ${TOOL} ${ARGN}
                  INPUT_FILE ${input} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL exit)
    string(REPLACE ";" " " shown "${ARGN}")
    set(problems "${problems}${name}: camellia-tool ${shown}: exit status ${status}, expected ${exit}\n${err}\n"
        PARENT_SCOPE)
  endif()
endfunction()

set(PATTERNS ${WORK}/patterns.txt)
scan_case(argument 0 "" encrypt ${key} ${zero})
scan_case(key_file 0 "" --key-file ${WORK}/key.hex encrypt ${zero})
scan_case(standard_input 0 ${WORK}/key.hex --key-file - decrypt ${zero})
scan_case(json 0 "" --json --key-file ${WORK}/key.hex decrypt ${zero})
scan_case(keytable 0 "" keytable --key-file ${WORK}/key.hex)
scan_case(keytable_json 0 "" --json keytable ${key})
scan_case(trace 0 "" trace --key-file ${WORK}/key.hex ${zero})
scan_case(trace_decrypt_json 0 "" --json trace --decrypt ${key} ${zero})
scan_case(bad_block 2 "" --key-file ${WORK}/key.hex encrypt 00zz)
scan_case(bad_block_argument 2 "" encrypt ${key} 00)

# The control: the scan finds what is there, the name of its own pattern
# file in the environment's strings on the stack.
text_as_hex(program "${WORK}/control.txt")
file(WRITE ${WORK}/control.txt "${program}\n")
set(PATTERNS ${WORK}/control.txt)
set(saved "${problems}")
scan_case(control 0 "" encrypt ${key} ${zero})
if(problems STREQUAL saved)
  string(APPEND problems "control: the scan did not find the program's name in its memory\n")
else()
  set(problems "${saved}")
endif()
file(REMOVE ${WORK}/key.hex ${WORK}/patterns.txt)
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
