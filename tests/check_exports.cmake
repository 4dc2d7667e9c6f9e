# SPDX-License-Identifier: MIT
# Compares the library's defined dynamic symbols with the expected list.
# Usage: cmake -DNM=nm -DLIBRARY=libcamellia.so -DEXPECTED=exports.txt -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/compare_exports.cmake)
elf_exports(actual ${NM} ${LIBRARY})
compare_exports("${actual}" ${EXPECTED} "dynamic symbol table")
list(LENGTH actual count)
message(STATUS "exactly the ${count} expected symbols are exported")
