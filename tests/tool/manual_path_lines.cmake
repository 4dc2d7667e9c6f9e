# SPDX-License-Identifier: MIT
# The S-box path lines that camellia-tool(1) states, for the scripts that
# hold what the tool prints against them. A line is compared with the
# path's name taken out ("S-box path: NAME (constant-time)"), so that the
# page's one example of a kind stands for every path of that kind.

# manual_path_lines(<manual page source> <out>): the lines the page states.
function(manual_path_lines manpage out)
  file(READ "${manpage}" page)
  string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
  string(REPLACE "\\-" "-" page "${page}")
  string(REGEX MATCHALL "S-box path: [a-z0-9-]+ \\([^)\n]*\\)" lines "${page}")
  set(kinds "")
  foreach(line IN LISTS lines)
    path_line_kind("${line}" kind)
    list(APPEND kinds "${kind}")
  endforeach()
  set(${out} "${kinds}" PARENT_SCOPE)
endfunction()

# path_line_kind(<line> <out>): the line with the path's name taken out,
# and what it says of a path this processor lacks (the page describes that
# in words).
function(path_line_kind line out)
  string(REGEX REPLACE "^S-box path: [a-z0-9-]+ " "S-box path: NAME " kind "${line}")
  string(REGEX REPLACE "; this processor lacks .*: the library cannot run here$" "" kind "${kind}")
  set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# path_line_stated(<line> <manual page source> <out>): whether the page
# states a line of this one's kind.
function(path_line_stated line manpage out)
  manual_path_lines("${manpage}" kinds)
  path_line_kind("${line}" kind)
  list(FIND kinds "${kind}" at)
  if(at EQUAL -1)
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()
