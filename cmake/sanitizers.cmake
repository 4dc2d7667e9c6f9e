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
extern const char camellia_sanitizer_facts[];
const char camellia_sanitizer_facts[] = {'@', 'S', 'F', '@', CAMELLIA_PROBE_ADDRESS, CAMELLIA_PROBE_HWADDRESS,
  CAMELLIA_PROBE_THREAD, CAMELLIA_PROBE_MEMORY, CAMELLIA_PROBE_UNDEFINED, '@', 0};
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

# camellia_sanitizer_probe(LANG OUT): OUT is the probe's digits for LANG,
# then one digit for a call into UBSan's runtime and one for its check of
# calls through function pointers. Cached under the compiler, its flags for
# this build type, the option's and the probe, so that a configure with other
# flags asks again.
function(camellia_sanitizer_probe lang out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(inputs ${CMAKE_${lang}_COMPILER} ${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}}
             ${camellia_sanitize_options} ${camellia_sanitizer_probe_text})
  string(MD5 key "${inputs}")
  set(cache CAMELLIA_SANITIZER_PROBE_${lang}_${key})
  if(DEFINED ${cache})
    set(${out} ${${cache}} PARENT_SCOPE)
    return()
  endif()
  if(lang STREQUAL "C")
    set(source ${PROJECT_BINARY_DIR}/CMakeFiles/camellia-sanitizers/probe.c)
  else()
    set(source ${PROJECT_BINARY_DIR}/CMakeFiles/camellia-sanitizers/probe.cpp)
  endif()
  file(WRITE ${source} "${camellia_sanitizer_probe_text}")
  get_filename_component(dir ${source} DIRECTORY)
  # The flags of this build type, as the targets compile with them.
  if(CMAKE_BUILD_TYPE)
    set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  endif()
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  # A link-time optimised object holds the compiler's intermediate form,
  # compressed, in which neither the digits nor the calls can be read;
  # whether it is made changes no macro and no instrumentation.
  set(options "")
  if(CMAKE_${lang}_COMPILER_ID MATCHES "GNU|Clang")
    set(options -fno-lto)
  endif()
  try_compile(builds ${dir}/build-${lang} ${source} COMPILE_DEFINITIONS ${camellia_sanitize_options} ${options}
              OUTPUT_VARIABLE output COPY_FILE ${dir}/probe-${lang}.a)
  if(NOT builds)
    file(WRITE ${dir}/probe-${lang}.log "${output}")
    message(FATAL_ERROR "The ${lang} compiler cannot compile a plain source file with this build's flags (its "
                        "words are in ${dir}/probe-${lang}.log).")
  endif()
  file(STRINGS ${dir}/probe-${lang}.a facts REGEX "@SF@[01]+@")
  string(REGEX MATCH "@SF@([01]+)@" facts "${facts}")
  set(digits "${CMAKE_MATCH_1}")
  file(STRINGS ${dir}/probe-${lang}.a handlers REGEX "__ubsan_handle_")
  if(handlers)
    string(APPEND digits 1)
  else()
    string(APPEND digits 0)
  endif()
  if(handlers MATCHES "__ubsan_handle_function_type_mismatch")
    string(APPEND digits 1)
  else()
    string(APPEND digits 0)
  endif()
  set(${cache} ${digits} CACHE INTERNAL "What the ${lang} compiler's sanitizer probe holds")
  set(${out} ${digits} PARENT_SCOPE)
endfunction()

camellia_sanitizer_probe(C camellia_sanitizers_c)
camellia_sanitizer_probe(CXX camellia_sanitizers_cxx)
# A sanitizer in either language counts: the library is C++, some of the
# programs that load it are C.
set(CAMELLIA_SANITIZERS "")
set(digit 0)
foreach(name IN LISTS camellia_sanitizer_names)
  string(SUBSTRING "${camellia_sanitizers_c}" ${digit} 1 in_c)
  string(SUBSTRING "${camellia_sanitizers_cxx}" ${digit} 1 in_cxx)
  if(name STREQUAL "UndefinedBehaviorSanitizer")
    string(SUBSTRING "${camellia_sanitizers_c}" 5 1 calls_c)
    string(SUBSTRING "${camellia_sanitizers_cxx}" 5 1 calls_cxx)
    string(APPEND in_c ${calls_c})
    string(APPEND in_cxx ${calls_cxx})
  endif()
  if(in_c MATCHES "1" OR in_cxx MATCHES "1")
    list(APPEND CAMELLIA_SANITIZERS ${name})
  endif()
  math(EXPR digit "${digit} + 1")
endforeach()
string(SUBSTRING "${camellia_sanitizers_cxx}" 6 1 CAMELLIA_SANITIZER_FUNCTION_CHECK)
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
