# SPDX-License-Identifier: MIT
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
