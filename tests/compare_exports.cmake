# SPDX-License-Identifier: MIT
# elf_exports(<variable> <nm> <library>): the names of the library's defined
# dynamic symbols, as nm lists them.
function(elf_exports variable nm library)
  execute_process(COMMAND ${nm} -D --defined-only ${library} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${nm} failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # "address type name"; versioned names carry @VERSION.
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# compare_exports(<actual list> <expected file> <what>): fails unless the
# exported names are exactly those listed, one per line, in the expected file.
function(compare_exports actual expected_file what)
  file(STRINGS ${expected_file} expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    string(REPLACE ";" " " a "${actual}")
    string(REPLACE ";" " " e "${expected}")
    message(FATAL_ERROR "${what} differs\n  expected: ${e}\n  actual:   ${a}")
  endif()
endfunction()
