# SPDX-License-Identifier: MIT
# The sizes in camellia.h's declarators, as a C compiler sees them: each call
# of tests/buffer_sizes.c with a buffer too small must draw the compiler's
# warning about that function, and the calls with buffers of the right size
# no warning at all. Compiled with the compiler's default warnings, which
# include these. As C89 the header has no such sizes: the too-small call then
# compiles without a warning, which shows that the C89 form is the plain one.
#   -DCOMPILER=path (empty: the compiler is missing, and the check is skipped)
#   -DNAME=gcc or clang  -DSOURCE=buffer_sizes.c  -DINCLUDE=include directory
#   -DOBJECT=the object file to write
cmake_minimum_required(VERSION 3.16)
if(NOT COMPILER)
  message("SKIPPED: ${NAME} not found, so its warnings are not checked")
  return()
endif()
# case|standard|function|warning of gcc|warning of clang ("none": no warning)
set(cases
  "0|c99|-|none|none"
  "1|c99|Camellia_Encrypt|-Wstringop-overread|-Warray-bounds"
  "2|c99|Camellia_Ekeygen|-Wstringop-overflow=|-Warray-bounds"
  "3|c11|Camellia_Decrypt|-Wstringop-overflow=|-Warray-bounds"
  "4|c11|XorBlock|-Wstringop-overread|-Warray-bounds"
  "1|c89|-|none|none")
set(problems "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 number)
  list(GET fields 1 standard)
  list(GET fields 2 function)
  if(NAME STREQUAL "gcc")
    list(GET fields 3 warning)
  else()
    list(GET fields 4 warning)
  endif()
  execute_process(COMMAND ${COMPILER} -std=${standard} -pedantic -O2 -I${INCLUDE}
                          -DCAMELLIA_SIZE_CASE=${number} -c ${SOURCE} -o ${OBJECT}
    RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
  set(label "case ${number} as ${standard}")
  if(NOT status EQUAL 0)
    string(APPEND problems "${label}: does not compile:\n${out}${err}\n")
  elseif(warning STREQUAL "none")
    if(err OR out)
      string(APPEND problems "${label}: expected no warning, got:\n${out}${err}\n")
    endif()
  else()
    string(REGEX REPLACE "[][.+*?^$()=|\\\\]" "\\\\\\0" pattern "[${warning}]")
    if(NOT err MATCHES "${function}" OR NOT err MATCHES "${pattern}")
      string(APPEND problems "${label}: expected ${warning} about ${function}, got:\n${out}${err}\n")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${NAME} (${COMPILER}):\n${problems}")
endif()
