# SPDX-License-Identifier: MIT
# Checks a Windows DLL against the expected list of exports:
#  - its PE export table names exactly the names in EXPECTED, unadorned (no
#    leading underscore, no @N suffix of a stdcall name);
#  - it imports only from system DLLs, so it runs with nothing beside it;
#  - its import library exports the tables (upper-case names) as data, which
#    a consumer reaches only through __imp_ pointers, and the functions as
#    code, with a call thunk.
# Usage: cmake -DOBJDUMP=objdump -DNM=nm -DLIBRARY=camellia.dll
#              -DIMPORT_LIBRARY=libcamellia.dll.a -DSYMBOL_PREFIX=<"" or _>
#              -DEXPECTED=exports.txt -P check_exports_pe.cmake
cmake_minimum_required(VERSION 3.16)

foreach(var OBJDUMP NM LIBRARY IMPORT_LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
# The name table runs from its heading to the first line that is no entry.
if(NOT listing MATCHES "\n\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)")
  message(FATAL_ERROR "no export name table found in ${LIBRARY}")
endif()
# Entries become list items; no bracket may stay, CMake lists give them meaning.
string(REGEX REPLACE "[ \t]+\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" actual "${CMAKE_MATCH_1}")
list(REMOVE_ITEM actual "")
string(REGEX MATCHALL "DLL Name: [^\n]+" dll_lines "${listing}")
set(imports "")
foreach(dll_line IN LISTS dll_lines)
  string(SUBSTRING "${dll_line}" 10 -1 dll)
  list(APPEND imports "${dll}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/compare_exports.cmake)
compare_exports("${actual}" ${EXPECTED} "PE export table")

if(NOT imports)
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} imports from ${dll}, which is no system DLL")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${IMPORT_LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPORT_LIBRARY}")
endif()
set(data_count 0)
foreach(name IN LISTS expected)
  set(symbol "${SYMBOL_PREFIX}${name}")
  if(NOT symbols MATCHES "(^|\n)[0-9a-fA-F]+ I __imp_${symbol}\n")
    message(FATAL_ERROR "import library has no __imp_${symbol}")
  endif()
  if(symbols MATCHES "(^|\n)[0-9a-fA-F]+ T ${symbol}\n")
    set(is_code TRUE)
  else()
    set(is_code FALSE)
  endif()
  if(name MATCHES "^[A-Z0-9]+$")
    math(EXPR data_count "${data_count} + 1")
    if(is_code)
      message(FATAL_ERROR "${name} is exported as code, not as data")
    endif()
  elseif(NOT is_code)
    message(FATAL_ERROR "function ${name} has no call thunk in the import library")
  endif()
endforeach()

list(LENGTH actual count)
list(JOIN imports " " import_text)
message(STATUS "exactly the ${count} expected names are exported (${data_count} as data); "
               "imports only from ${import_text}")
