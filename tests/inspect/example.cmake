# SPDX-License-Identifier: MIT
# The README's example against this build's library: it must start where
# the companion reports the path in use as constant time, and refuse with
# REFUSAL where it reports it as not (the table path of an auto build on a
# processor without the vector paths' instructions).
#   -DTOOL, -DEMULATOR, -DSTDOUT_PATTERNS, -DLIBRARY: as for run_case.cmake
#   -DREPORT=inspect_report  -DNAME=the library's file name  -DREFUSAL=line
#   -DRUN_CASE=run_case.cmake
string(REPLACE "|" ";" launcher "${EMULATOR}")
execute_process(COMMAND ${launcher} ${REPORT} ${NAME} RESULT_VARIABLE status OUTPUT_VARIABLE report
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "inspect_report failed (${status}): ${errors}")
endif()
# The first route's verdict: the report states every route's, and its own
# test (inspect.report) requires them to agree.
if(report MATCHES "\nconstant time: 1\r?\n")
  set(EXIT 0)
elseif(report MATCHES "\nconstant time: 0\r?\n")
  set(EXIT 1)
  set(STDERR "${REFUSAL}")
  set(STDOUT_PATTERNS "")
else()
  message(FATAL_ERROR "inspect_report states no verdict on the path in use:\n${report}")
endif()
include(${RUN_CASE})
