# SPDX-License-Identifier: MIT
# Included by tests/CMakeLists.txt, in its scope (source paths are relative
# to tests/).
#
# Control flow that the secrets do not steer: two runs with different keys,
# blocks, halves and words, and the same buffers, must execute the same
# instructions in the library, every export that touches secrets called.
# Natively (and for i686, run through its loader) each instruction is
# single-stepped under ptrace on the real processor, which covers every path
# this processor has, valgrind's blind spots included. A build whose programs
# run under qemu-user (another processor, or an x86 CPU model) reads qemu's
# log of executed instructions instead. A planted branch on a key bit, in an
# object built alike, must be caught. Where ptrace is unavailable (a
# container that forbids it) the test is skipped with the reason. Optimised
# builds as shipped, without sanitizers, whatever the path: no path may
# branch on secrets. ELF hosts. Not the emulated AVX-512 build, a test build
# whose portable intrinsics promise nothing about timing.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND CAMELLIA_SANITIZERS
   AND NOT CAMELLIA_AVX512_EMULATION AND NOT WIN32 AND Python3_FOUND)
  camellia_skip_under_sanitizer(constant_time.same_control_flow "instrumented code is not the code that ships")
elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
       AND NOT CAMELLIA_AVX512_EMULATION AND NOT WIN32 AND Python3_FOUND)
  set(camellia_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(GET camellia_launcher 0 camellia_launcher_program)
  get_filename_component(camellia_launcher_name "${camellia_launcher_program}" NAME)
  if(camellia_launcher_name MATCHES "^qemu-")
    set(camellia_trace qemu ${camellia_launcher})
    set(camellia_launcher "")
  elseif(NOT CMAKE_CROSSCOMPILING OR camellia_launcher)
    add_executable(ct_step_trace ct/step_trace.cpp)
    target_compile_features(ct_step_trace PRIVATE cxx_std_17)
    camellia_warnings(ct_step_trace)
    set(camellia_trace ptrace ${camellia_launcher} $<TARGET_FILE:ct_step_trace>)
    # A launcher that emulates the processor applies to the tracer, so that
    # it finds no ptrace and skips; valgrind runs the tracer alone, and the
    # traced program natively.
    if(camellia_launcher_name MATCHES "^valgrind")
      set(camellia_launcher "")
    endif()
  endif()
  if(camellia_trace)
    add_library(ct_planted SHARED ct/planted_branch.c)
    camellia_host_warnings(ct_planted)
    add_executable(ct_trace_driver ct/trace_driver.c)
    set_target_properties(ct_trace_driver PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
    # Bound at load time: no lazy binding's resolver in the traced stretch.
    target_link_options(ct_trace_driver PRIVATE -Wl,-z,now)
    target_link_libraries(ct_trace_driver PRIVATE camellia::camellia ct_planted ${CMAKE_DL_LIBS})
    target_include_directories(ct_trace_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    camellia_host_warnings(ct_trace_driver)
    add_test(NAME constant_time.same_control_flow
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_control_flow.py
              --nm ${CMAKE_NM} --library $<TARGET_FILE:camellia>
              ${camellia_trace} -- ${camellia_launcher} $<TARGET_FILE:ct_trace_driver>)
    set_tests_properties(constant_time.same_control_flow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
  endif()
endif()
