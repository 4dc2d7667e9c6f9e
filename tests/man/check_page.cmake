# SPDX-License-Identifier: MIT
# Renders one manual page with every warning on and fails on any message:
# mandoc's lint mode (warnings and worse), then groff's with all warnings.
#   -DPAGE=file  -DMANDOC=program or empty  -DGROFF=program or empty
set(problems "")
foreach(renderer "MANDOC|-T|lint|-W|warning" "GROFF|-man|-ww|-z")
  string(REPLACE "|" ";" renderer "${renderer}")
  list(POP_FRONT renderer program)
  if(${program})
    execute_process(COMMAND ${${program}} ${renderer} ${PAGE}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR out OR err)
      list(JOIN renderer " " shown)
      string(APPEND problems "${${program}} ${shown} (status ${status}):\n${out}${err}")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${PAGE}\n${problems}")
endif()
