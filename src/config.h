// SPDX-License-Identifier: MIT
// Which forms of the round function this build holds and which path it runs,
// asked of the compiler: the one definition of both (see below), and the
// compiler facts the rest of the source uses.
#ifndef CAMELLIA_CONFIG_H
#define CAMELLIA_CONFIG_H

// Which forms of the round function this build holds, and which path it
// runs. This block is the one definition of both: CMakeLists.txt passes only
// the pinned path (CAMELLIA_SBOX_PATH_<NAME>; none for auto) and the test-only
// emulation switch (CAMELLIA_AVX512_EMULATED), and asks the compiler about the
// names below instead of restating their conditions.
//
// The target, one name per fact:
//   CAMELLIA_TARGET_X86     x86-64 or i686, GCC or clang: SSSE3 and AVX2
//                           forms possible
//   CAMELLIA_TARGET_X86_64  x86-64, GCC or clang: the AVX-512 form possible
//                           (32-bit mode has eight vector registers)
//   CAMELLIA_TARGET_NEON    little-endian AArch64 with NEON, GCC or clang
//   CAMELLIA_AUTO_CHOOSES_X86_PATH  an auto build for this target picks its
//                           path from CPUID (whatever this build pins)
// The build, 1 or 0 each:
//   CAMELLIA_HOLDS_TABLE, _SSSE3, _AVX2, _AVX512, _NEON  the forms compiled in
//   CAMELLIA_CHOOSES_X86_PATH  auto on x86: the first call picks from CPUID
//   CAMELLIA_HOLDS_CONSTANT_TIME_PATH  some held path is constant-time
//   CAMELLIA_AVX512_NATIVE  the AVX-512 form is held and compiled for AVX-512
// and CAMELLIA_FIXED_PATH, the entry points of the one path of a build that
// does not choose, and
// CAMELLIA_CONFIGURED_PATH, the build's setting as a string ("auto" or the
// pinned path's name), which the library records for whoever loads it.
// auto holds: on x86 the table, SSSE3 and AVX2 forms and, on x86-64, the
// AVX-512 form; on AArch64 the NEON form alone; elsewhere the table form.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CAMELLIA_TARGET_X86 1
#else
#define CAMELLIA_TARGET_X86 0
#endif
#if CAMELLIA_TARGET_X86 && defined(__x86_64__)
#define CAMELLIA_TARGET_X86_64 1
#else
#define CAMELLIA_TARGET_X86_64 0
#endif
#if defined(__GNUC__) && defined(__aarch64__) && defined(__ARM_NEON) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CAMELLIA_TARGET_NEON 1
#else
#define CAMELLIA_TARGET_NEON 0
#endif
#define CAMELLIA_AUTO_CHOOSES_X86_PATH CAMELLIA_TARGET_X86

#if defined(CAMELLIA_SBOX_PATH_TABLE)
#define CAMELLIA_HOLDS_TABLE 1
#define CAMELLIA_FIXED_PATH camellia_path_table
#define CAMELLIA_CONFIGURED_PATH "table"
#elif defined(CAMELLIA_SBOX_PATH_SSSE3) || defined(CAMELLIA_SBOX_PATH_AVX2)
#if !CAMELLIA_TARGET_X86
#error "CAMELLIA_SBOX_PATH: ssse3 and avx2 need an x86 target"
#endif
#if defined(CAMELLIA_SBOX_PATH_SSSE3)
#define CAMELLIA_HOLDS_SSSE3 1
#define CAMELLIA_FIXED_PATH camellia_path_ssse3
#define CAMELLIA_CONFIGURED_PATH "ssse3"
#else
#define CAMELLIA_HOLDS_AVX2 1
#define CAMELLIA_FIXED_PATH camellia_path_avx2
#define CAMELLIA_CONFIGURED_PATH "avx2"
#endif
#elif defined(CAMELLIA_SBOX_PATH_AVX512)
#if !CAMELLIA_TARGET_X86_64
#error "CAMELLIA_SBOX_PATH: avx512 needs an x86-64 target"
#endif
#define CAMELLIA_HOLDS_AVX512 1
#define CAMELLIA_FIXED_PATH camellia_path_avx512
#if defined(CAMELLIA_AVX512_EMULATED)
#define CAMELLIA_CONFIGURED_PATH "avx512-emulated"
#else
#define CAMELLIA_CONFIGURED_PATH "avx512"
#endif
#elif defined(CAMELLIA_SBOX_PATH_NEON)
#if !CAMELLIA_TARGET_NEON
#error "CAMELLIA_SBOX_PATH: neon needs a little-endian AArch64 target"
#endif
#define CAMELLIA_HOLDS_NEON 1
#define CAMELLIA_FIXED_PATH camellia_path_neon
#define CAMELLIA_CONFIGURED_PATH "neon"
#elif CAMELLIA_AUTO_CHOOSES_X86_PATH
#define CAMELLIA_HOLDS_TABLE 1
#define CAMELLIA_HOLDS_SSSE3 1
#define CAMELLIA_HOLDS_AVX2 1
#define CAMELLIA_HOLDS_AVX512 CAMELLIA_TARGET_X86_64
#define CAMELLIA_CHOOSES_X86_PATH 1
#elif CAMELLIA_TARGET_NEON
#define CAMELLIA_HOLDS_NEON 1
#define CAMELLIA_FIXED_PATH camellia_path_neon
#else
#define CAMELLIA_HOLDS_TABLE 1
#define CAMELLIA_FIXED_PATH camellia_path_table
#endif
#ifndef CAMELLIA_CONFIGURED_PATH
#define CAMELLIA_CONFIGURED_PATH "auto"
#endif
#ifndef CAMELLIA_HOLDS_TABLE
#define CAMELLIA_HOLDS_TABLE 0
#endif
#ifndef CAMELLIA_HOLDS_SSSE3
#define CAMELLIA_HOLDS_SSSE3 0
#endif
#ifndef CAMELLIA_HOLDS_AVX2
#define CAMELLIA_HOLDS_AVX2 0
#endif
#ifndef CAMELLIA_HOLDS_AVX512
#define CAMELLIA_HOLDS_AVX512 0
#endif
#ifndef CAMELLIA_HOLDS_NEON
#define CAMELLIA_HOLDS_NEON 0
#endif
#ifndef CAMELLIA_CHOOSES_X86_PATH
#define CAMELLIA_CHOOSES_X86_PATH 0
#endif
// The 16-lane form shared by SSSE3, AVX2 and NEON (lane.h).
#define CAMELLIA_HOLDS_LANE_FORM (CAMELLIA_HOLDS_SSSE3 || CAMELLIA_HOLDS_AVX2 || CAMELLIA_HOLDS_NEON)
#if CAMELLIA_HOLDS_LANE_FORM && CAMELLIA_TARGET_X86 && defined(__i386__) && !defined(__clang__)
// The generic loops pass vectors by value between helpers that are inlined
// into the lane forms' entry points, which enable SSSE3 or AVX2. GCC warns,
// for a 32-bit target without SSE, that an out-of-line call would pass them
// differently; the only such calls, to each form's F, are between functions
// compiled for the same instruction set, which agree. (Here, before the
// loops, as GCC places the warning at the loops' lines.)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// Test builds only: the AVX-512 form compiled from SIMDe's portable
// implementations of its intrinsics, so that it runs on any x86-64 processor.
#if defined(CAMELLIA_AVX512_EMULATED)
#if !defined(CAMELLIA_SBOX_PATH_AVX512)
#error "CAMELLIA_AVX512_EMULATED: the emulated form is built pinned to avx512"
#endif
#define CAMELLIA_AVX512_NATIVE 0
#else
#define CAMELLIA_AVX512_NATIVE CAMELLIA_HOLDS_AVX512
#endif
// SIMDe's portable code promises nothing about timing: the emulated form is
// not a constant-time path.
#define CAMELLIA_HOLDS_CONSTANT_TIME_PATH \
    (CAMELLIA_HOLDS_SSSE3 || CAMELLIA_HOLDS_AVX2 || CAMELLIA_AVX512_NATIVE || CAMELLIA_HOLDS_NEON)

// The per-block path is a few dozen small helpers; they must all be inlined
// into the block operations for the state to stay in registers.
// The opposite holds for the two block paths (18 and 24 rounds): compiled as
// one function, the compiler's register allocation spills the state.
#if defined(__GNUC__)
#define CAMELLIA_ALWAYS_INLINE __attribute__((always_inline))
#define CAMELLIA_NOINLINE __attribute__((noinline))
#else
#define CAMELLIA_ALWAYS_INLINE
#define CAMELLIA_NOINLINE
#endif
#define CAMELLIA_INLINE inline CAMELLIA_ALWAYS_INLINE

#endif // CAMELLIA_CONFIG_H
