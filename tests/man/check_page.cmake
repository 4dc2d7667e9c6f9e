# SPDX-License-Identifier: MIT
# Renders one manual page with every warning on and fails on any message:
# mandoc's lint mode (warnings and worse), then groff's with all warnings.
#   -DPAGE=file  -DMANDOC=program or empty  -DGROFF=program or empty
set(problems "")
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T lint -W warning ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR out OR err)
    string(APPEND problems "mandoc -T lint (status ${status}):\n${out}${err}")
  endif()
endif()
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR out OR err)
    string(APPEND problems "groff -ww -z (status ${status}):\n${out}${err}")
  endif()
endif()
if(problems)
  message(FATAL_ERROR "${PAGE}\n${problems}")
endif()
