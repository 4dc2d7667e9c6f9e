# SPDX-License-Identifier: MIT
# Compares the library's defined dynamic symbols with the expected list.
# Usage: cmake -DNM=nm -DLIBRARY=libcamellia.so -DEXPECTED=exports.txt -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  # "address type name"; versioned names carry @VERSION.
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND actual "${CMAKE_MATCH_1}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/compare_exports.cmake)
compare_exports("${actual}" ${EXPECTED} "dynamic symbol table")
list(LENGTH actual count)
message(STATUS "exactly the ${count} expected symbols are exported")
