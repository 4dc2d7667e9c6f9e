# SPDX-License-Identifier: MIT
# Included by CMakeLists.txt, in its scope, once CAMELLIA_SANITIZE has added
# its options (camellia_sanitize_options) to every target's.
#
# The sanitizers this build compiles with, however they were asked for: by
# CAMELLIA_SANITIZE, or in CMAKE_C_FLAGS, CMAKE_CXX_FLAGS or their build
# type's flags, as distributions and users set them. The compilers answer,
# not the flag strings: a probe in each language, compiled with the build's
# flags and the option's, holds as digits what the compiler's predefined macros and feature
# tests say (GCC: __SANITIZE_ADDRESS__, __SANITIZE_HWADDRESS__,
# __SANITIZE_THREAD__; clang: __has_feature of address, hwaddress, thread,
# memory and undefined-behaviour sanitizers). GCC predefines nothing for
# UndefinedBehaviorSanitizer, so the probe also holds operations that its
# checks instrument (signed overflow, shifts, division, bounds, pointer
# arithmetic, unreachable code, calls through a pointer): code that calls a
# __ubsan_handle_ function of the runtime was compiled with it. What neither
# shows is not detected: GCC's UBSan in trap mode
# (-fsanitize-undefined-trap-on-error), which calls no runtime, a UBSan check
# that none of those operations draws, and LeakSanitizer alone, which only
# links a runtime and instruments nothing.
#
# Sets CAMELLIA_SANITIZERS, the names of the sanitizers found (empty where
# none), and CAMELLIA_SANITIZER_FUNCTION_CHECK, whether the C++ code checks
# calls through function pointers against the callee's type (clang's
# -fsanitize=function, part of its "undefined").
set(camellia_sanitizer_probe_text [=[
#ifndef __has_feature
#define __has_feature(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#define CAMELLIA_PROBE_ADDRESS '1'
#else
#define CAMELLIA_PROBE_ADDRESS '0'
#endif
#if defined(__SANITIZE_HWADDRESS__) || __has_feature(hwaddress_sanitizer)
#define CAMELLIA_PROBE_HWADDRESS '1'
#else
#define CAMELLIA_PROBE_HWADDRESS '0'
#endif
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
#define CAMELLIA_PROBE_THREAD '1'
#else
#define CAMELLIA_PROBE_THREAD '0'
#endif
#if __has_feature(memory_sanitizer)
#define CAMELLIA_PROBE_MEMORY '1'
#else
#define CAMELLIA_PROBE_MEMORY '0'
#endif
#if __has_feature(undefined_behavior_sanitizer)
#define CAMELLIA_PROBE_UNDEFINED '1'
#else
#define CAMELLIA_PROBE_UNDEFINED '0'
#endif
#ifdef __cplusplus
#define CAMELLIA_PROBE_LANGUAGE 'X'
#else
#define CAMELLIA_PROBE_LANGUAGE 'C'
#endif
extern const char camellia_sanitizer_facts[];
const char camellia_sanitizer_facts[] = {'@', 'S', CAMELLIA_PROBE_LANGUAGE, '@', CAMELLIA_PROBE_ADDRESS,
  CAMELLIA_PROBE_HWADDRESS, CAMELLIA_PROBE_THREAD, CAMELLIA_PROBE_MEMORY, CAMELLIA_PROBE_UNDEFINED, '@', 0};
extern int camellia_sanitizer_operations(int a, int b, const int *p, int (*f)(int));
int camellia_sanitizer_operations(int a, int b, const int *p, int (*f)(int)) {
  int local[4] = {a, b, a, b};
  if (a < 0) __builtin_unreachable();
  return ((a + b) << b) / (a - b) + local[b] + *(p + a) + f(a);
}
]=])

# The sanitizer names, in the order of the probe's digits.
set(camellia_sanitizer_names AddressSanitizer HWAddressSanitizer ThreadSanitizer MemorySanitizer
                             UndefinedBehaviorSanitizer)

# The probe as C and as C++, the two objects of one static library, each
# with its language's digits after its own marker (@SC@, @SX@). A sanitizer
# in either language counts: the library is C++, some of the programs that
# load it are C, and the tool links the C record reader. Cached under the
# compilers, their flags for this build type, the option's and the probe, so
# that a configure with other flags asks again.
function(camellia_find_sanitizers)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(inputs ${camellia_sanitize_options} ${camellia_sanitizer_probe_text})
  foreach(lang C CXX)
    list(APPEND inputs ${CMAKE_${lang}_COMPILER} ${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}})
  endforeach()
  string(MD5 key "${inputs}")
  if(DEFINED CAMELLIA_SANITIZERS_${key})
    set(CAMELLIA_SANITIZERS ${CAMELLIA_SANITIZERS_${key}} PARENT_SCOPE)
    set(CAMELLIA_SANITIZER_FUNCTION_CHECK ${CAMELLIA_SANITIZER_FUNCTION_CHECK_${key}} PARENT_SCOPE)
    return()
  endif()
  set(dir ${PROJECT_BINARY_DIR}/CMakeFiles/camellia-sanitizers)
  file(WRITE ${dir}/probe.c "${camellia_sanitizer_probe_text}")
  file(WRITE ${dir}/probe.cpp "${camellia_sanitizer_probe_text}")
  # The flags of this build type, as the targets compile with them.
  if(CMAKE_BUILD_TYPE)
    set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  endif()
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  # A link-time optimised object holds the compiler's intermediate form,
  # compressed, in which neither the digits nor the calls can be read;
  # whether it is made changes no macro and no instrumentation.
  set(options "")
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(options -fno-lto)
  endif()
  try_compile(builds ${dir}/build SOURCES ${dir}/probe.c ${dir}/probe.cpp
              COMPILE_DEFINITIONS ${camellia_sanitize_options} ${options}
              OUTPUT_VARIABLE output COPY_FILE ${dir}/probe.a)
  if(NOT builds)
    file(WRITE ${dir}/probe.log "${output}")
    message(FATAL_ERROR "The compilers cannot compile a plain source file with this build's flags (their "
                        "words are in ${dir}/probe.log).")
  endif()
  file(STRINGS ${dir}/probe.a facts REGEX "@S[CX]@[01]+@")
  if(NOT facts MATCHES "@SC@[01]+@" OR NOT facts MATCHES "@SX@[01]+@")
    message(FATAL_ERROR "The sanitizer probe's objects (${dir}/probe.a) hold no answer that configure can "
                        "read: this build's flags make objects of another form.")
  endif()
  string(REGEX MATCHALL "@S[CX]@[01]+@" facts "${facts}")
  file(STRINGS ${dir}/probe.a handlers REGEX "__ubsan_handle_")
  set(found "")
  set(digit 4)
  foreach(name IN LISTS camellia_sanitizer_names)
    set(reported OFF)
    foreach(answer IN LISTS facts)
      string(SUBSTRING "${answer}" ${digit} 1 value)
      if(value STREQUAL "1")
        set(reported ON)
      endif()
    endforeach()
    if(reported OR (name STREQUAL "UndefinedBehaviorSanitizer" AND handlers))
      list(APPEND found ${name})
    endif()
    math(EXPR digit "${digit} + 1")
  endforeach()
  if(handlers MATCHES "__ubsan_handle_function_type_mismatch")
    set(function_check ON)
  else()
    set(function_check OFF)
  endif()
  set(CAMELLIA_SANITIZERS_${key} "${found}" CACHE INTERNAL "The sanitizers the compilers report")
  set(CAMELLIA_SANITIZER_FUNCTION_CHECK_${key} ${function_check} CACHE INTERNAL
      "Whether the C++ code checks calls through function pointers")
  set(CAMELLIA_SANITIZERS "${found}" PARENT_SCOPE)
  set(CAMELLIA_SANITIZER_FUNCTION_CHECK ${function_check} PARENT_SCOPE)
endfunction()
camellia_find_sanitizers()
if(CAMELLIA_SANITIZERS)
  list(JOIN CAMELLIA_SANITIZERS " and " camellia_sanitizers_text)
  message(STATUS "Sanitizers, as the compilers report them: ${camellia_sanitizers_text}")
endif()

# camellia_skip_under_sanitizer(TEST WHY): in a build with a sanitizer, in
# place of TEST, which cannot run under it, a stand-in of the same name that
# CTest reports as skipped, naming the sanitizers and WHY.
function(camellia_skip_under_sanitizer test why)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED under ${camellia_sanitizers_text}: ${why}")
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED under ")
endfunction()
