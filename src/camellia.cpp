// SPDX-License-Identifier: MIT
// Camellia block cipher (RFC 3713): tables, primitives, round function, key
// schedule and block operations, in that order.
//
// Invariants that the whole file keeps:
//  - Bytes become words by shifts, and no buffer is ever accessed through a
//    wider pointer type: results are the same on hosts of either byte order
//    and buffers may sit at any address. (Stores of many words copy a
//    word's bytes, reversed first where the host's order differs.)
//  - Two word forms are used. The interface's big-endian words (byte 0 most
//    significant) wherever bit order matters: the FL layer's one-bit
//    rotation and the key registers' rotations. Lane words (byte 0 in the
//    least significant lane) in the round function, which works byte by
//    byte, so the block operations need no byte reversal per round.
//  - Every operation reads all of its inputs before it writes its output, so
//    the overlaps the header allows give the same bytes as separate buffers.
//  - The library's own code reaches its own tables and functions even when a
//    host defines the same generic names: the internal code calls only the
//    file-local functions below, and the build binds the exported tables
//    locally (see CMakeLists.txt).
//  - Nothing here allocates, keeps state, or calls the operating system.

#include "camellia.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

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
// The 16-lane form shared by SSSE3, AVX2 and NEON (below).
#define CAMELLIA_HOLDS_LANE_FORM (CAMELLIA_HOLDS_SSSE3 || CAMELLIA_HOLDS_AVX2 || CAMELLIA_HOLDS_NEON)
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

#if CAMELLIA_HOLDS_SSSE3 || CAMELLIA_HOLDS_AVX2 || CAMELLIA_AVX512_NATIVE
#include <immintrin.h>
#endif
#if CAMELLIA_CHOOSES_X86_PATH
#include <cpuid.h>
#endif
#if CAMELLIA_HOLDS_LANE_FORM && CAMELLIA_TARGET_X86
#if defined(__i386__) && !defined(__clang__)
// The generic loops pass vectors by value between helpers that are inlined
// into the vector entry points, which enable SSSE3 or AVX2. GCC warns, for a
// 32-bit target without SSE, that an out-of-line call would pass them
// differently; the only such calls, to each lookup's F, are between
// functions compiled for the same instruction set, which agree.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#endif
#if CAMELLIA_HOLDS_NEON
#include <arm_neon.h>
#endif

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// SBOX1 of RFC 3713. It is the only substitution table in the library: the
// F-function derives SBOX2, SBOX3 and SBOX4 from it by one-bit rotations.
const uint8_t SBOX[256] = {
    112, 130,  44, 236, 179,  39, 192, 229, 228, 133,  87,  53, 234,  12, 174,  65,
     35, 239, 107, 147,  69,  25, 165,  33, 237,  14,  79,  78,  29, 101, 146, 189,
    134, 184, 175, 143, 124, 235,  31, 206,  62,  48, 220,  95,  94, 197,  11,  26,
    166, 225,  57, 202, 213,  71,  93,  61, 217,   1,  90, 214,  81,  86, 108,  77,
    139,  13, 154, 102, 251, 204, 176,  45, 116,  18,  43,  32, 240, 177, 132, 153,
    223,  76, 203, 194,  52, 126, 118,   5, 109, 183, 169,  49, 209,  23,   4, 215,
     20,  88,  58,  97, 222,  27,  17,  28,  50,  15, 156,  22,  83,  24, 242,  34,
    254,  68, 207, 178, 195, 181, 122, 145,  36,   8, 232, 168,  96, 252, 105,  80,
    170, 208, 160, 125, 161, 137,  98, 151,  84,  91,  30, 149, 224, 255, 100, 210,
     16, 196,   0,  72, 163, 247, 117, 219, 138,   3, 230, 218,   9,  63, 221, 148,
    135,  92, 131,   2, 205,  74, 144,  51, 115, 103, 246, 243, 157, 127, 191, 226,
     82, 155, 216,  38, 200,  55, 198,  59, 129, 150, 111,  75,  19, 190,  99,  46,
    233, 121, 167, 140, 159, 110, 188, 142,  41, 245, 249, 182,  47, 253, 180,  89,
    120, 152,   6, 106, 231,  70, 113, 186, 212,  37, 171,  66, 136, 162, 141, 250,
    114,   7, 185,  85, 248, 238, 172,  10,  54,  73,  42, 104,  60,  56, 241, 164,
     64,  40, 211, 123, 187, 201,  67, 193,  21, 227, 173, 244, 119, 199, 128, 158,
};

// Sigma1..Sigma6, each 8 bytes most significant first; used as F-function
// subkeys by the key schedule.
const uint8_t SIGMA[48] = {
    0xa0, 0x9e, 0x66, 0x7f, 0x3b, 0xcc, 0x90, 0x8b,
    0xb6, 0x7a, 0xe8, 0x58, 0x4c, 0xaa, 0x73, 0xb2,
    0xc6, 0xef, 0x37, 0x2f, 0xe9, 0x4f, 0x82, 0xbe,
    0x54, 0xff, 0x53, 0xa5, 0xf1, 0xd3, 0x6f, 0x1c,
    0x10, 0xe5, 0x27, 0xfa, 0xde, 0x68, 0x2d, 0x1d,
    0xb0, 0x56, 0x88, 0xc2, 0xb3, 0xe6, 0xc1, 0xfd,
};

// Key-table layout (constexpr, so that a key schedule can take each slot's
// register and rotation as compile-time constants). Entry j describes slot j (bytes 8j..8j+7): the register
// it is cut from, as a word offset into the working key array (0 KL, 4 KA,
// 8 KR, 12 KB), and the left rotation of that register in bits. Slots 2m and
// 2m+1 are the two halves of one rotated register (second rotation = first
// + 64 mod 128), except slots 12 (k9, KA) and 13 (k10, KL) for 128-bit keys.
//
// 128-bit keys: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 kw3 kw4.
constexpr int32_t KSFT1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 45, 109, 45,
    124, 60, 124, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
constexpr int32_t KIDX1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0, 0, 4,
    0, 4, 4, 0, 0, 0, 0, 4, 4, 0, 0, 4, 4,
};
// Other key lengths: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 ke5 ke6
// k19..k24 kw3 kw4.
constexpr int32_t KSFT2[CAMELLIA_TABLE_SLOTS] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 30, 94, 45, 109, 45, 109, 60,
    124, 60, 124, 60, 124, 77, 13, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
constexpr int32_t KIDX2[CAMELLIA_TABLE_SLOTS] = {
    0, 0, 12, 12, 8, 8, 4, 4, 8, 8, 12, 12, 0, 0, 4, 4, 0,
    0, 8, 8, 12, 12, 0, 0, 4, 4, 8, 8, 4, 4, 0, 0, 12, 12,
};

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------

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

namespace {

CAMELLIA_INLINE uint32_t load_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

CAMELLIA_INLINE void store_be32(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

// Lane word: bytes p[0..3] with p[0] in bits 0..7.
CAMELLIA_INLINE uint32_t load_lanes(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Converts between lane words and big-endian words (its own inverse).
CAMELLIA_INLINE uint32_t swap_bytes(uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0x0000ff00u) | ((w << 8) & 0x00ff0000u) | (w << 24);
}

// A word's bytes in memory order, to or from any address: byte copies of
// the object, which the compiler makes one load or store.
template <typename Word>
CAMELLIA_INLINE void store_native(void *p, Word w) {
    std::memcpy(p, &w, sizeof w);
}

template <typename Word>
CAMELLIA_INLINE Word load_native(const void *p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

CAMELLIA_INLINE bool little_endian_host() {
    const uint32_t one = 1;
    return *reinterpret_cast<const unsigned char *>(&one) == 1;
}

// Lane word w's bytes to p[0..3] as one store. Byte stores would say the
// same, but where many of them meet (the key schedule's slots, a block's
// output) compilers fail to merge them.
CAMELLIA_INLINE void store_lanes(uint8_t *p, uint32_t w) {
    store_native(p, little_endian_host() ? w : swap_bytes(w));
}

CAMELLIA_INLINE uint64_t join(uint32_t hi, uint32_t lo) { return static_cast<uint64_t>(hi) << 32 | lo; }

#if CAMELLIA_HOLDS_TABLE || CAMELLIA_HOLDS_LANE_FORM
// v's 8 bytes, most significant first, as one store likewise (the generic
// key schedule's; the AVX-512 form has its own).
CAMELLIA_INLINE void store_be64(uint8_t *p, uint64_t v) {
    const uint64_t reversed =
        join(swap_bytes(static_cast<uint32_t>(v)), swap_bytes(static_cast<uint32_t>(v >> 32)));
    store_native(p, little_endian_host() ? reversed : v);
}
#endif

// r must be in 1..31.
CAMELLIA_INLINE uint32_t rotl32(uint32_t w, unsigned r) { return (w << r) | (w >> (32 - r)); }

// A 128-bit value as two big-endian 64-bit halves, upper first: words
// w0..w3 of the interface are (upper >> 32, upper, lower >> 32, lower).
struct Value128 {
    uint64_t upper, lower;
};

// v unchanged, through an empty asm that claims to change it, so that the
// compiler cannot see through it; where its pattern matching would pick
// slower instructions than the plain operations written (see the callers).
template <typename Word>
CAMELLIA_INLINE Word opaque(Word v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// Upper 64 bits of v rotated left by n mod 128, for any signed n (the
// remainder taken non-negative: -1 acts as 127). Exchanging the halves
// rotates by 64; the remaining shift s is 0..63, and the lower half's bits
// are brought in as (lower >> 1) >> (63 - s), so no value is ever shifted by
// its full width.
CAMELLIA_INLINE uint64_t rotate_upper(Value128 v, int32_t n) {
    const uint32_t bits = static_cast<uint32_t>(n) & 127u;
    const uint64_t hi = bits & 64u ? v.lower : v.upper;
    const uint64_t lo = bits & 64u ? v.upper : v.lower;
    const unsigned s = bits & 63u;
    // Seen through, (hi << s) | (lo >> (64 - s)) becomes one double shift
    // (shld) under clang, which AMD processors run as several micro-ops: the
    // key schedule took 5 to 10% longer so.
    return (hi << s) | opaque((lo >> 1) >> (63u - s));
}

// Calls body(std::integral_constant<int, i>{}) for i = 0, 1, ..., N - 1: a
// loop written out whole whatever the compiler's unrolling, so that offsets
// and table entries taken from the counter (decltype(i)::value) are
// constants. The constant-time paths rely on it: their compiled code must
// hold no address with an index register.
template <class Body, int... I>
CAMELLIA_INLINE void for_each_constant(Body &&body, std::integer_sequence<int, I...>) {
    (body(std::integral_constant<int, I>{}), ...);
}
template <int N, class Body>
CAMELLIA_INLINE void for_each_constant(Body &&body) {
    for_each_constant(body, std::make_integer_sequence<int, N>{});
}

// Calls body(i) for i = 0, 1, ..., N - 1, where i converts to int: written
// out by for_each_constant when ConstantOffsets (the constant-time paths),
// else a plain loop, which the compiler may keep (clang's table rounds run
// about 15% faster so).
template <bool ConstantOffsets, int N, class Body>
CAMELLIA_INLINE void repeat(Body &&body) {
    if constexpr (ConstantOffsets) {
        for_each_constant<N>(body);
    } else {
        for (int i = 0; i < N; ++i) body(i);
    }
}

} // namespace

void ByteWord(const uint8_t *src, uint32_t *dst) {
    // All 16 bytes are read before the first word is written: in-place use.
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = load_be32(src + 4 * i);
    for (int i = 0; i < 4; ++i) store_native(dst + i, w[i]);
}

void WordByte(const uint32_t *src, uint8_t *dst) {
    for (int i = 0; i < 4; ++i) store_be32(dst + 4 * i, load_native<uint32_t>(src + i));
}

void XorBlock(const uint8_t *a, const uint8_t *b, uint8_t *result) {
    // Byte i of the result is written after bytes i of a and b are read, so
    // result == a or result == b is safe.
    for (int i = 0; i < CAMELLIA_BLOCK_SIZE; ++i)
        result[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

void SwapHalf(uint8_t *block) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t left = block[i];
        block[i] = block[i + 8];
        block[i + 8] = left;
    }
}

void RotBlock(const uint32_t *src, int32_t n, uint32_t *dst) {
    const Value128 v{join(load_native<uint32_t>(src), load_native<uint32_t>(src + 1)),
                     join(load_native<uint32_t>(src + 2), load_native<uint32_t>(src + 3))};
    const uint64_t upper = rotate_upper(v, n);
    store_native(dst, static_cast<uint32_t>(upper >> 32));
    store_native(dst + 1, static_cast<uint32_t>(upper));
}

// ---------------------------------------------------------------------------
// Round function and FL layer
// ---------------------------------------------------------------------------

namespace {

// A half block or subkey as two lane words: w0 holds bytes 0..3, w1 bytes
// 4..7.
//
// The copy operations are written out so that the type is not trivially
// copyable. A trivially copyable pair of words is passed and returned as one
// 64-bit integer on the common 64-bit ABIs, and clang keeps it so after
// inlining: a block's state becomes two such integers, and every round pays
// shifts and ORs to take lanes out of the upper word and to put F's result
// back, all on the critical path. A type with its own copy constructor is
// passed by address, and every access stays a 32-bit word.
struct Half {
    uint32_t w0, w1;
    Half(uint32_t word0, uint32_t word1) : w0(word0), w1(word1) {}
    Half(const Half &other) : w0(other.w0), w1(other.w1) {}
    Half &operator=(const Half &other) {
        w0 = other.w0;
        w1 = other.w1;
        return *this;
    }
};

CAMELLIA_INLINE Half load_half(const uint8_t *p) { return {load_lanes(p), load_lanes(p + 4)}; }

CAMELLIA_INLINE void store_half(uint8_t *p, Half h) {
    store_lanes(p, h.w0);
    store_lanes(p + 4, h.w1);
}

CAMELLIA_INLINE Half operator^(Half a, Half b) { return {a.w0 ^ b.w0, a.w1 ^ b.w1}; }

// One-bit rotations of a byte value (0..255) held in a word. GCC makes the
// shifts one 8-bit rotate. Clang, knowing the value below 256, turns them
// into 32-bit shifts, masks and an add (three to five instructions, two or
// three deep, between SBOX and the lane multiplications); its rotate
// builtins keep the one instruction.
#if defined(__has_builtin)
#if __has_builtin(__builtin_rotateleft8) && __has_builtin(__builtin_rotateright8)
#define CAMELLIA_ROTATE8_BUILTINS 1
#endif
#endif
#ifndef CAMELLIA_ROTATE8_BUILTINS
#define CAMELLIA_ROTATE8_BUILTINS 0
#endif

CAMELLIA_INLINE uint32_t rotl1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
#if CAMELLIA_ROTATE8_BUILTINS
    return __builtin_rotateleft8(b, 1);
#else
    return static_cast<uint8_t>((b << 1) | (b >> 7));
#endif
}
CAMELLIA_INLINE uint32_t rotr1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
#if CAMELLIA_ROTATE8_BUILTINS
    return __builtin_rotateright8(b, 1);
#else
    return static_cast<uint8_t>((b >> 1) | (b << 7));
#endif
}

// Lane i (byte i of the four) of a lane word.
CAMELLIA_INLINE uint32_t lane(uint32_t w, int i) { return (w >> (8 * i)) & 0xffu; }

// The four substitutions of RFC 3713, all from the one SBOX: s4 rotates the
// index, s2 and s3 the table's output. t is a byte value. Each result is a
// whole word the compiler cannot see into: knowing it below 256, clang XORs
// pairs of them as bytes and widens every sum again before its
// multiplication, one more step on the round's critical path.
CAMELLIA_INLINE uint32_t s1(uint32_t t) { return opaque<uint32_t>(SBOX[t]); }
CAMELLIA_INLINE uint32_t s2(uint32_t t) { return opaque(rotl1_byte(SBOX[t])); }
CAMELLIA_INLINE uint32_t s3(uint32_t t) { return opaque(rotr1_byte(SBOX[t])); }
CAMELLIA_INLINE uint32_t s4(uint32_t t) { return opaque<uint32_t>(SBOX[rotl1_byte(t)]); }

// Lane words with a 1 in the lanes named: a substituted byte times one of
// them is that byte copied into those lanes (no carries, the byte < 256).
constexpr uint32_t kLanes012 = 0x00010101u, kLanes123 = 0x01010100u;
constexpr uint32_t kLanes023 = 0x01010001u, kLanes013 = 0x01000101u;

// F(x, k) of RFC 3713, given t = x ^ k. With u0..u7 the substituted bytes, the P-function's
// equations give z0..z3 from the pairs (u0, u7), (u1, u4), (u2, u5),
// (u3, u6), each pair entering three of the four lanes; z4..z7 equal z0..z3
// but for terms in u0..u3 alone.
CAMELLIA_INLINE Half f_function(Half t) {
    const uint32_t u0 = s1(lane(t.w0, 0)), u1 = s2(lane(t.w0, 1)), u2 = s3(lane(t.w0, 2)),
                   u3 = s4(lane(t.w0, 3)), u4 = s2(lane(t.w1, 0)), u5 = s3(lane(t.w1, 1)),
                   u6 = s4(lane(t.w1, 2)), u7 = s1(lane(t.w1, 3));
    const uint32_t z_left = ((u0 ^ u7) * kLanes012 ^ (u1 ^ u4) * kLanes123) ^
                            ((u2 ^ u5) * kLanes023 ^ (u3 ^ u6) * kLanes013);
    const uint32_t left_to_right = (u0 * kLanes123 ^ u1 * kLanes023) ^ (u2 * kLanes013 ^ u3 * kLanes012);
    return {z_left, z_left ^ left_to_right};
}

// FL and FL^-1 of RFC 3713, the order of the two steps as there. AND, OR and
// XOR act on each byte alike; only the one-bit rotation needs the
// big-endian word.
CAMELLIA_INLINE uint32_t rotl1_big_endian(uint32_t lanes) {
    return swap_bytes(rotl32(swap_bytes(lanes), 1));
}

CAMELLIA_INLINE Half fl(Half h, Half k) {
    h.w1 ^= rotl1_big_endian(h.w0 & k.w0);
    h.w0 ^= h.w1 | k.w1;
    return h;
}

CAMELLIA_INLINE Half fl_inv(Half h, Half k) {
    h.w0 ^= h.w1 | k.w1;
    h.w1 ^= rotl1_big_endian(h.w0 & k.w0);
    return h;
}

CAMELLIA_INLINE uint64_t big_endian(Half h) { return join(swap_bytes(h.w0), swap_bytes(h.w1)); }

#if CAMELLIA_HOLDS_LANE_FORM || CAMELLIA_HOLDS_AVX512
// Byte-shuffle controls of the vector forms, computed at compile time from
// RFC 3713's definitions.
struct Control {
    uint8_t lane[16];
};

// P-function: bit i of kPTerms[j] is set when u_i enters z_j.
constexpr uint8_t kPTerms[8] = {
    0xed, // z0 = u0 ^ u2 ^ u3 ^ u5 ^ u6 ^ u7
    0xdb, // z1 = u0 ^ u1 ^ u3 ^ u4 ^ u6 ^ u7
    0xb7, // z2 = u0 ^ u1 ^ u2 ^ u4 ^ u5 ^ u7
    0x7e, // z3 = u1 ^ u2 ^ u3 ^ u4 ^ u5 ^ u6
    0xe3, // z4 = u0 ^ u1 ^ u5 ^ u6 ^ u7
    0xd6, // z5 = u1 ^ u2 ^ u4 ^ u6 ^ u7
    0xbc, // z6 = u2 ^ u3 ^ u4 ^ u5 ^ u7
    0x79, // z7 = u0 ^ u3 ^ u4 ^ u5 ^ u6
};
#endif

// The interface of the generic loops below, table form.
struct TableRound {
    using Half = ::Half;
    // Its lookups index SBOX anyway, and clang compiles its rounds faster as
    // loops (see repeat).
    static constexpr bool constant_offsets() { return false; }
    static CAMELLIA_INLINE Half load(const uint8_t *p) { return load_half(p); }
    static CAMELLIA_INLINE void store(uint8_t *p, Half h) { store_half(p, h); }
    // F's input and subkey, XORed in F as before the rounds carried them.
    struct Keyed {
        Half x, k;
    };
    static CAMELLIA_INLINE Keyed keyed(Half x, Half k) { return {x, k}; }
    static CAMELLIA_INLINE void round(Half &y, Keyed &t, Half next_key) {
        y = y ^ f_function(t.x ^ t.k);
        // Member by member: at -Os GCC made the whole assignment a function
        // of its own, out of line, which the disassembly check cannot follow.
        t.x = y;
        t.k = next_key;
    }
    static CAMELLIA_INLINE void last_round(Half &y, const Keyed &t) { y = y ^ f_function(t.x ^ t.k); }
    static CAMELLIA_INLINE Half fl(Half h, const uint8_t *key) { return ::fl(h, load_half(key)); }
    static CAMELLIA_INLINE Half fl_inv(Half h, const uint8_t *key) { return ::fl_inv(h, load_half(key)); }
    static CAMELLIA_INLINE Half complement(Half h) { return {~h.w0, ~h.w1}; }
    static CAMELLIA_INLINE uint64_t big_endian(Half h) { return ::big_endian(h); }
};

} // namespace

// ---------------------------------------------------------------------------
// Round function and FL layer, vector form
// ---------------------------------------------------------------------------
//
// The same F-function and FL layer with no memory address and no branch
// depending on the data. Every substitution reads all 256 bytes of SBOX, in
// order, from SBOX itself into vector registers, and takes each substituted
// byte with a byte shuffle (x86 pshufb, AArch64 tbl), whose timing does not
// depend on the index bytes. No other substitution table exists anywhere:
// s2, s3 and s4 are one-bit rotations on the vector, as in the table form.
//
// A half block or subkey is the low 8 lanes of a 16-byte vector, byte 0 in
// lane 0 (on AArch64 in index form, below); what the upper 8 lanes hold
// never reaches a result. Shuffle controls use 0x80 for
// "zero": pshufb clears a lane whose control has the top bit set, tbl one
// whose control is 16 or more.

#if CAMELLIA_HOLDS_LANE_FORM

namespace {

// RFC 3713's F applies s4 to bytes 3 and 6 of its input.
constexpr bool takes_s4(int byte) { return byte == 3 || byte == 6; }

#if CAMELLIA_TARGET_X86
using Vec = __m128i;

// Every helper needs SSSE3 (pshufb); the per-path entry points below compile
// them once for SSSE3 and once for AVX2, which gives the VEX encoding.
#define CAMELLIA_VECTOR_INLINE CAMELLIA_INLINE __attribute__((target("ssse3")))
// The round interface (VectorRound) is called from the generic loops, which
// have no target: those calls are inlined by the entry points' flatten.
#define CAMELLIA_VECTOR_ROUND inline __attribute__((target("ssse3")))

// Bytes 0..7 in both halves, from any address. Where the compiler merges
// two such loads into one wide load, the copy of the low half is one ordinary
// shuffle; a zeroed upper half (_mm_loadl_epi64 alone) got, from clang, a
// VEX movq between registers, an encoding valgrind 3.19 cannot decode.
CAMELLIA_VECTOR_INLINE Vec load_low8(const uint8_t *p) {
    const Vec low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    return _mm_unpacklo_epi64(low, low);
}
CAMELLIA_VECTOR_INLINE void store_low8(uint8_t *p, Vec v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
CAMELLIA_VECTOR_INLINE Vec load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
CAMELLIA_VECTOR_INLINE Vec shuffle(Vec v, Vec control) { return _mm_shuffle_epi8(v, control); }
// Lanes 0..3 and 4..7 as lane words.
CAMELLIA_VECTOR_INLINE uint32_t lane_word0(Vec v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }
CAMELLIA_VECTOR_INLINE uint32_t lane_word1(Vec v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4))); }
// Lanes 0..7 of a, then lanes 0..7 of b.
CAMELLIA_VECTOR_INLINE Vec join_low(Vec a, Vec b) { return _mm_unpacklo_epi64(a, b); }
// Lanes 0..7 of v, each twice: 16-bit lane i holds lane i in both halves.
CAMELLIA_VECTOR_INLINE Vec double_low(Vec v) { return _mm_unpacklo_epi8(v, v); }
// Shifts of the 16-bit lanes.
template <int N> CAMELLIA_VECTOR_INLINE Vec shift_left16(Vec v) { return _mm_slli_epi16(v, N); }
template <int N> CAMELLIA_VECTOR_INLINE Vec shift_right16(Vec v) { return _mm_srli_epi16(v, N); }
// (v + v) - (-1 where the top bit is set).
CAMELLIA_VECTOR_INLINE Vec rotl1_bytes(Vec v) {
    return _mm_sub_epi8(_mm_add_epi8(v, v), _mm_cmpgt_epi8(_mm_setzero_si128(), v));
}

// F's index on x86: t = x ^ k in lanes 0..7 and the same bytes rotated left by
// one in lanes 8..15, so that one substitution of 16 lanes yields SBOX[t_i]
// in lane i and SBOX[t_i <<< 1] in lane 8 + i; s4's values are those of
// lanes 8 + 3 and 8 + 6.
constexpr int kS4Lane = 8;
CAMELLIA_VECTOR_INLINE Vec joined_index(Vec t) { return join_low(t, rotl1_bytes(t)); }
// Half blocks are kept as they are (see the AArch64 index form below).
constexpr bool kIndexForm = false;
CAMELLIA_VECTOR_INLINE Vec to_index_form(Vec v) { return v; }
CAMELLIA_VECTOR_INLINE Vec from_index_form(Vec v) { return v; }

// F's tree of XORs as the x86 compilers make it.
#define CAMELLIA_XOR_PAIR(a, b) ((a) ^ (b))

// The same on both 128-bit halves of an AVX2 register, for Avx2Lookup.
#define CAMELLIA_AVX2_HELPER inline __attribute__((target("avx2")))
CAMELLIA_AVX2_HELPER __m256i joined_index(__m256i t) {
    const __m256i rotated = _mm256_sub_epi8(_mm256_add_epi8(t, t), _mm256_cmpgt_epi8(_mm256_setzero_si256(), t));
    return _mm256_unpacklo_epi64(t, rotated);
}

// F's keyed input is t = x ^ k itself. F is a function of its own (below),
// f(t, e) = F(t) ^ e, e XORed in with F's early part: a round passes y ^
// next_key as e, which is ready long before F, and gets the next index one
// XOR after F's last part, not two.
template <class Lookup>
struct KeyedAsIs {
    using Keyed = Vec;
    static CAMELLIA_VECTOR_INLINE Keyed keyed(Vec x, Vec k) { return x ^ k; }
    static CAMELLIA_VECTOR_INLINE void round(Vec &y, Keyed &t, Vec next_key) {
        t = Lookup::f(t, y ^ next_key);
        y = t ^ next_key;
    }
    static CAMELLIA_VECTOR_INLINE void last_round(Vec &y, const Keyed &t) { y = Lookup::f(t, y); }
};

// SBOX[index] in every lane, with no address and no branch depending on the
// index: every row of SBOX (row r holds entries 16r..16r+15) is shuffled by
// the index, and each shuffle keeps only the lanes whose entry it holds,
// through pshufb's rule that a control byte with its top bit set gives zero
// and one with it clear reads its low nibble. Each instruction set has the
// selection that measured fastest on it.
//
// SBOX is read from SBOX at every substitution: without the empty asm the
// compiler knows its contents and would make constants of them (a second
// table) or keep rows in stack slots across rounds.

// SSSE3, one row per shuffle: (index ^ 16r) + 0x70, saturating, has its top
// bit clear exactly where the index's high nibble is r.
struct RowSelect {
    uint8_t lane[16][16];
};
constexpr RowSelect make_row_select() {
    RowSelect s{};
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 16; ++i) s.lane[r][i] = static_cast<uint8_t>(r << 4);
    return s;
}
constexpr RowSelect kRowSelect = make_row_select();

struct Ssse3Lookup : KeyedAsIs<Ssse3Lookup> {
    static CAMELLIA_VECTOR_INLINE Vec row_entries(const uint8_t *sbox, const RowSelect *select, Vec index, int r) {
        const Vec control = _mm_adds_epu8(index ^ load16(select->lane[r]), _mm_set1_epi8(0x70));
        return shuffle(load16(sbox + 16 * r), control);
    }

    // Rows R... written out, so that every row's offset is a constant. Four
    // running XORs: short chains, few live registers.
    template <int... R>
    static CAMELLIA_VECTOR_INLINE Vec substitute(Vec index, std::integer_sequence<int, R...>) {
        const uint8_t *sbox = SBOX;
        const RowSelect *select = &kRowSelect;
        __asm__ volatile("" : "+r"(sbox), "+r"(select));
        Vec sum[4];
        ((sum[R % 4] = R < 4 ? row_entries(sbox, select, index, R)
                             : sum[R % 4] ^ row_entries(sbox, select, index, R)),
         ...);
        return (sum[0] ^ sum[1]) ^ (sum[2] ^ sum[3]);
    }

    static CAMELLIA_VECTOR_INLINE Vec substitute(Vec index) {
        return substitute(index, std::make_integer_sequence<int, 16>{});
    }
    static CAMELLIA_VECTOR_INLINE Vec values(Vec t) { return substitute(joined_index(t)); }

    static Vec f(Vec t, Vec extra);
};

// AVX2, with one saturating add per shuffle instead of an XOR and an add.
// The index's top bit splits the rows into two halves of eight. Within a
// half, let h be the lane's row there (0..7 when the lane belongs to the
// half; 8 or more otherwise, as the other half is shuffled by index ^ 0x80).
// Shuffle j (j = 0..7) keeps a lane exactly when h <= j: index + (0x70 -
// 16j), saturating, then has its top bit clear. Shuffle j takes its entries
// from the XOR of rows j and j + 1 of the half (row j alone for j = 7), so
// the XOR over j telescopes to the entry of row h, and no shuffle keeps a
// lane outside the half. These steps are XORed from SBOX's rows at every
// substitution, like the rows themselves. Two shuffles go in one 256-bit
// register: steps j = 2q and 2q + 1 of one half (rows 2q to 2q + 2, 48
// consecutive bytes; 32 for q = 3), with the half's index in both 128-bit
// halves, which are XORed at the end. (In the SSE encoding the steps cost
// register copies that make this slower than the form above.) Called from
// code compiled for SSSE3, so not forced inline: the flatten of its F
// (Avx2Lookup::f) inlines it.
struct RowLimits {
    uint8_t lane[8][16];
};
constexpr RowLimits make_row_limits() {
    RowLimits limits{};
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 16; ++i) limits.lane[j][i] = static_cast<uint8_t>(0x70 - 16 * j);
    return limits;
}
constexpr RowLimits kRowLimits = make_row_limits();

#define CAMELLIA_AVX2_INLINE CAMELLIA_INLINE __attribute__((target("avx2")))

// F's keyed input is t = x ^ k in both 128-bit halves, as the two halves
// of the selection take it, and F is computed on the two halves' partial
// results, whose XOR it is, without folding them first (the diffusion acts
// on each half alike); a round then makes F whole in both halves with one
// exchange of halves, which also yields the next index in both. Folding the
// selection and broadcasting the next index again took about 9 of the
// round's 40 cycles on Zen 3.
struct Avx2Lookup {
    // (A struct: clang lets no 32-byte vector be passed or returned by the
    // code compiled for SSSE3, even inlined.)
    struct Keyed {
        __m256i both;
    };
    // Shuffle n: steps 2q and 2q + 1 of half n % 2, q = n / 2.
    static CAMELLIA_AVX2_INLINE __m256i shuffle_entries(const uint8_t *sbox, const __m256i (&by_half)[2], int n) {
        const int half = n % 2, q = n / 2;
        const uint8_t *rows = sbox + 16 * (8 * half + 2 * q);
        const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows));
        // The last pair's second step is row 7 alone: its upper half moved
        // down, with zero above, from the one load (a second load of it was
        // kept in a stack slot by GCC for i686, a copy of SBOX in memory).
        const __m256i next = q < 3 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows + 16))
                                   : _mm256_permute2x128_si256(pair, pair, 0x81);
        const __m256i steps = pair ^ next;
        const __m256i limits = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kRowLimits.lane[2 * q]));
        return _mm256_shuffle_epi8(steps, _mm256_adds_epu8(by_half[half], limits));
    }

    // The index in both halves; the result's halves XOR to the selection.
    template <int... N>
    static CAMELLIA_AVX2_INLINE __m256i substitute(__m256i index, std::integer_sequence<int, N...>) {
        const uint8_t *sbox = SBOX;
        __asm__ volatile("" : "+r"(sbox));
        const __m256i by_half[2] = {index, index ^ _mm256_set1_epi8(static_cast<char>(0x80))};
        __m256i sum[4];
        ((sum[N % 4] = N < 4 ? shuffle_entries(sbox, by_half, N) : sum[N % 4] ^ shuffle_entries(sbox, by_half, N)),
         ...);
        return (sum[0] ^ sum[1]) ^ (sum[2] ^ sum[3]);
    }

    static inline __attribute__((target("avx2"))) __m256i values(__m256i t) {
        return substitute(joined_index(t), std::make_integer_sequence<int, 8>{});
    }
    static inline __attribute__((target("avx2"))) Keyed keyed(Vec x, Vec k) {
        return {_mm256_broadcastsi128_si256(x ^ k)};
    }
    static void round(Vec &y, Keyed &t, Vec next_key);
    static void last_round(Vec &y, const Keyed &t);

    static __m256i f(__m256i t, __m256i extra);
};

#else
using Vec = uint8x16_t;

#define CAMELLIA_VECTOR_INLINE CAMELLIA_INLINE
#define CAMELLIA_VECTOR_ROUND CAMELLIA_INLINE

CAMELLIA_VECTOR_INLINE Vec load_low8(const uint8_t *p) { return vcombine_u8(vld1_u8(p), vdup_n_u8(0)); }
CAMELLIA_VECTOR_INLINE void store_low8(uint8_t *p, Vec v) { vst1_u8(p, vget_low_u8(v)); }
CAMELLIA_VECTOR_INLINE Vec load16(const uint8_t *p) { return vld1q_u8(p); }
CAMELLIA_VECTOR_INLINE Vec shuffle(Vec v, Vec control) { return vqtbl1q_u8(v, control); }
CAMELLIA_VECTOR_INLINE uint32_t lane_word0(Vec v) { return vgetq_lane_u32(vreinterpretq_u32_u8(v), 0); }
CAMELLIA_VECTOR_INLINE uint32_t lane_word1(Vec v) { return vgetq_lane_u32(vreinterpretq_u32_u8(v), 1); }
CAMELLIA_VECTOR_INLINE Vec double_low(Vec v) { return vzip1q_u8(v, v); }
// A shift by one is an add: Neoverse N cores run shifts on one of their two
// vector pipes, adds on both.
template <int N> CAMELLIA_VECTOR_INLINE Vec shift_left16(Vec v) {
    const uint16x8_t lanes = vreinterpretq_u16_u8(v);
    if constexpr (N == 1) return vreinterpretq_u8_u16(vaddq_u16(lanes, lanes));
    return vreinterpretq_u8_u16(vshlq_n_u16(lanes, N));
}
template <int N> CAMELLIA_VECTOR_INLINE Vec shift_right16(Vec v) {
    return vreinterpretq_u8_u16(vshrq_n_u16(vreinterpretq_u16_u8(v), N));
}

// On AArch64 the lane form keeps every half block and subkey in index
// form: bytes 3 and 6, the ones F gives to s4, rotated left by one. Then
// x ^ k is F's index as it stands (s4's index is its byte rotated left by
// one), and nothing waits for a rotation on the round's chain: F delivers
// its result in that form too (kURotated below), and the next index
// follows from it by XORs alone. The conversions are at the loads and
// stores and around the FL layer, whose rotation crosses bytes. USHL shifts
// each lane by its own count (right for a negative one, to 0 at -8), so
// rotating two lanes is two independent shifts and one XOR.
constexpr bool kIndexForm = true;
struct LaneShifts {
    int8_t lane[16];
};
constexpr LaneShifts s4_lane_shifts(int s4, int other) {
    LaneShifts s{};
    for (int lane = 0; lane < 16; ++lane) s.lane[lane] = static_cast<int8_t>(lane < 8 && takes_s4(lane) ? s4 : other);
    return s;
}
constexpr LaneShifts kIndexLeft = s4_lane_shifts(1, 0), kIndexRight = s4_lane_shifts(-7, -8);
constexpr LaneShifts kPlainRight = s4_lane_shifts(-1, 0), kPlainLeft = s4_lane_shifts(7, -8);
CAMELLIA_VECTOR_INLINE Vec shift_lanes(Vec v, const LaneShifts &counts) { return vshlq_u8(v, vld1q_s8(counts.lane)); }
CAMELLIA_VECTOR_INLINE Vec to_index_form(Vec v) {
    return veorq_u8(shift_lanes(v, kIndexLeft), shift_lanes(v, kIndexRight));
}
CAMELLIA_VECTOR_INLINE Vec from_index_form(Vec v) {
    return veorq_u8(shift_lanes(v, kPlainRight), shift_lanes(v, kPlainLeft));
}
// F's index is eight lanes, SBOX's values at the same lanes.
constexpr int kS4Lane = 0;

// SBOX[index] in every lane: one tbl per 64-byte quarter of SBOX, with the
// index less 64 times the quarter, gives 0 in every lane whose index falls
// outside that quarter, so exactly one of the four is non-zero in each lane
// and their XOR, two levels deep, is the selection. The four do not wait for
// each other: a chain of tbx, each waiting for the last, took about 22 of the
// round's 50 cycles on the Neoverse models. The empty asm does what it does
// for x86 (above): without it GCC copies the quarters to the stack once and
// reads them there in every round. Each quarter's load also waits for the
// index, so that the quarters are loaded within this lookup and none is kept
// across lookups: loaded all at once, outside, GCC's key schedule moved two
// of them through stack slots at every substitution.
//
// a ^ b in F's tree of XORs, kept where it is written: GCC re-associates a
// balanced tree into one chain, each EOR waiting for the last (about 10 of
// the round's cycles after the last copy), and a round's XORs with the
// next subkey into F's parts. Each pair's result passes an empty asm, which
// the compiler cannot see through.
CAMELLIA_VECTOR_INLINE Vec xor_pair(Vec a, Vec b) {
    Vec r = a ^ b;
    __asm__("" : "+w"(r));
    return r;
}
#define CAMELLIA_XOR_PAIR(a, b) xor_pair(a, b)

// F's keyed input is the four quarters' indices, x ^ k ^ 64q for quarter q
// (x and k in index form). A round forms the next round's four as F's parts
// arrive (NeonLookup::round, below), so that the next subkey costs the
// round's chain nothing.
struct NeonLookup {
    struct Keyed {
        Vec quarter[4];
    };

    // k ^ 64q. The empty asm keeps it whole: left to itself GCC XORed x and
    // k first and the offsets after, one more step on the chain.
    static CAMELLIA_VECTOR_INLINE Vec key_part(Vec k, int q) {
        if (q == 0) return k;
        Vec part = veorq_u8(k, vdupq_n_u8(static_cast<uint8_t>(64 * q)));
        __asm__("" : "+w"(part));
        return part;
    }

    static CAMELLIA_VECTOR_INLINE Keyed keyed(Vec x, Vec k) {
        return {{veorq_u8(x, key_part(k, 0)), veorq_u8(x, key_part(k, 1)), veorq_u8(x, key_part(k, 2)),
                 veorq_u8(x, key_part(k, 3))}};
    }

    static CAMELLIA_VECTOR_INLINE Vec values(const Keyed &t) {
        const uint8_t *sbox = SBOX;
        Vec q[4];
        for_each_constant<4>([&](auto n) CAMELLIA_ALWAYS_INLINE {
            __asm__ volatile("" : "+r"(sbox) : "w"(t.quarter[n]));
            q[n] = vqtbl4q_u8(vld1q_u8_x4(sbox + 64 * n), t.quarter[n]);
        });
        return veorq_u8(xor_pair(q[0], q[1]), xor_pair(q[2], q[3]));
    }

    static void round(Vec &y, Keyed &t, Vec next_key);
    static void last_round(Vec &y, const Keyed &t);
};
#endif

// Shuffle control for "zero this lane".
constexpr uint8_t kZero = 0x80;

// F's substitution (Lookup::values) yields every SBOX value the eight
// s-boxes need, with t = x ^ k: SBOX[t_i] in lane i (for s1, s2, s3) and
// SBOX[t_i <<< 1] for s4 in lane kS4Lane + i (i = 3, 6). The diffusion then
// picks each term from one of the sources built from that result `sub`;
// `low` holds its lanes 0..7 twice (16-bit lane i = (byte i, byte i)), so
// shifting it left by n puts SBOX[t_i] rotated left by n in byte 2i + 1,
// and shifting it right by one puts it rotated right by one in byte 2i.
enum Source : uint8_t {
    kSub,   // sub
    kLeft,  // low << 1: s2 values in the odd bytes
    kRight, // low >> 1: s3 values in the even bytes
    kLeft2, // low << 2: s2 values rotated left by one, in the odd bytes
};
struct Position {
    Source source;
    uint8_t byte;
};
// Where u_i, the output of the s-box that RFC 3713 applies to byte i, is.
constexpr Position kU[8] = {
    {kSub, 0},  {kLeft, 2 * 1 + 1}, {kRight, 2 * 2}, {kSub, kS4Lane + 3},
    {kLeft, 2 * 4 + 1}, {kRight, 2 * 5}, {kSub, kS4Lane + 6}, {kSub, 7},
};
// Where u_i <<< 1 is, for the output lanes kept in index form: s1's and
// s4's values rotated left by one are where s2's are, s2's rotated by two,
// s3's (rotated right by one) the selected bytes themselves.
static_assert(!kIndexForm || kS4Lane == 0, "the index form takes s4's values from lanes 3 and 6");
constexpr Position kURotated[8] = {
    {kLeft, 2 * 0 + 1}, {kLeft2, 2 * 1 + 1}, {kSub, 2}, {kLeft, 2 * 3 + 1},
    {kLeft2, 2 * 4 + 1}, {kSub, 5}, {kLeft, 2 * 6 + 1}, {kLeft, 2 * 7 + 1},
};
constexpr Position term(int lane, int i) { return kIndexForm && takes_s4(lane) ? kURotated[i] : kU[i]; }

// Copy `copy` of a source: lane j holds the copy-th term of z_j found in
// that source, or zero; lanes 8..15 are zero. The XOR of all copies of all
// sources is F's result.
constexpr Control diffusion_copy(Source source, int copy) {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = kZero;
    for (int lane = 0; lane < 8; ++lane) {
        int seen = 0;
        for (int i = 0; i < 8; ++i)
            if ((kPTerms[lane] >> i & 1) && term(lane, i).source == source && seen++ == copy)
                c.lane[lane] = term(lane, i).byte;
    }
    return c;
}

// The most terms of one output lane in one source: the copies it needs.
constexpr int copies_needed(Source source) {
    int most = 0;
    for (int lane = 0; lane < 8; ++lane) {
        int n = 0;
        for (int i = 0; i < 8; ++i) n += (kPTerms[lane] >> i & 1) && term(lane, i).source == source;
        most = n > most ? n : most;
    }
    return most;
}
static_assert(copies_needed(kSub) == 4 && copies_needed(kLeft) == 2 && copies_needed(kRight) == 2 &&
                  copies_needed(kLeft2) == (kIndexForm ? 2 : 0),
              "f_vector XORs four copies of sub and two of each shifted source");

constexpr Control kDiffusion[10] = {
    diffusion_copy(kSub, 0),  diffusion_copy(kSub, 1),  diffusion_copy(kSub, 2),   diffusion_copy(kSub, 3),
    diffusion_copy(kLeft, 0), diffusion_copy(kLeft, 1), diffusion_copy(kRight, 0), diffusion_copy(kRight, 1),
    diffusion_copy(kLeft2, 0), diffusion_copy(kLeft2, 1),
};

CAMELLIA_VECTOR_INLINE Vec diffusion(int n, Vec v) { return shuffle(v, load16(kDiffusion[n].lane)); }
#if CAMELLIA_TARGET_X86
CAMELLIA_AVX2_HELPER __m256i diffusion(int n, __m256i v) {
    return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(load16(kDiffusion[n].lane)));
}
#endif


// F's result in lanes 0..7, in parts by when they are ready: the copies of
// sub, then (index form) those of low << 2, then those of low << 1 and low
// >> 1. F is the XOR of the parts.
constexpr int kFParts = kIndexForm ? 3 : 2;
struct FParts {
    Vec part[kFParts];
};

CAMELLIA_VECTOR_INLINE FParts f_parts(Vec sub) {
    const Vec low = double_low(sub);
    const Vec left = shift_left16<1>(low), right = shift_right16<1>(low);
    const Vec from_sub = CAMELLIA_XOR_PAIR(CAMELLIA_XOR_PAIR(diffusion(0, sub), diffusion(1, sub)),
                                           CAMELLIA_XOR_PAIR(diffusion(2, sub), diffusion(3, sub)));
    const Vec from_shifted = CAMELLIA_XOR_PAIR(CAMELLIA_XOR_PAIR(diffusion(4, left), diffusion(5, left)),
                                               CAMELLIA_XOR_PAIR(diffusion(6, right), diffusion(7, right)));
#if CAMELLIA_TARGET_NEON
    const Vec left2 = shift_left16<2>(low);
    return {{from_sub, CAMELLIA_XOR_PAIR(diffusion(8, left2), diffusion(9, left2)), from_shifted}};
#else
    return {{from_sub, from_shifted}};
#endif
}

// F of each x86 lookup, compiled once for its instruction set and called by
// every entry point of its path. Written out in every round, F made each
// x86 vector path tens of kilobytes of code; on AArch64 it is written out,
// in about 2 KiB per entry point. (Inline only so that a build without the
// path emits nothing and warns of nothing.)
#if CAMELLIA_TARGET_X86
// F(t) ^ extra, extra XORed with the early part (the empty asm keeps the
// compilers from moving it to the end).
inline __attribute__((target("ssse3"), noinline, flatten)) Vec Ssse3Lookup::f(Vec t, Vec extra) {
    const FParts p = f_parts(values(t));
    Vec early = p.part[0] ^ extra;
    __asm__("" : "+x"(early));
    return early ^ p.part[1];
}
// f_parts on both halves, written for them (see Keyed).
inline __attribute__((target("avx2"), noinline, flatten)) __m256i Avx2Lookup::f(__m256i t, __m256i extra) {
    const __m256i sub = values(t);
    const __m256i low = _mm256_unpacklo_epi8(sub, sub);
    const __m256i left = _mm256_slli_epi16(low, 1), right = _mm256_srli_epi16(low, 1);
    __m256i early = ((diffusion(0, sub) ^ diffusion(1, sub)) ^ (diffusion(2, sub) ^ diffusion(3, sub))) ^ extra;
    __asm__("" : "+x"(early));
    return early ^ ((diffusion(4, left) ^ diffusion(5, left)) ^ (diffusion(6, right) ^ diffusion(7, right)));
}
// F's two halves with y ^ next_key XORed into the low one: the exchange of
// halves then gives y ^ next_key ^ F, the next index, in both.
CAMELLIA_AVX2_HELPER void Avx2Lookup::round(Vec &y, Keyed &t, Vec next_key) {
    const __m256i halves = f(t.both, _mm256_zextsi128_si256(y ^ next_key));
    t.both = halves ^ _mm256_permute2x128_si256(halves, halves, 0x01);
    y = _mm256_castsi256_si128(t.both) ^ next_key;
}
CAMELLIA_AVX2_HELPER void Avx2Lookup::last_round(Vec &y, const Keyed &t) {
    const __m256i halves = f(t.both, _mm256_zextsi128_si256(y));
    y = _mm256_castsi256_si128(halves) ^ _mm256_extracti128_si256(halves, 1);
}
#else
// The next indices: y ^ next_key, ready long before F, takes F's two early
// parts, then each quarter's offset, then the last part, one XOR after its
// copies. (Taking the offsets first and all three parts per quarter, two
// steps earlier, cost more than it saved on the Neoverse models: those are
// nine more XORs a round.) y ^ F is quarter 0's index less next_key.
CAMELLIA_INLINE void NeonLookup::round(Vec &y, Keyed &t, Vec next_key) {
    const FParts p = f_parts(values(t));
    const Vec early = xor_pair(p.part[1], xor_pair(p.part[0], xor_pair(y, next_key)));
    for_each_constant<4>([&](auto q) CAMELLIA_ALWAYS_INLINE {
        t.quarter[q] = xor_pair(p.part[2], key_part(early, q));
    });
    y = veorq_u8(t.quarter[0], next_key);
}
CAMELLIA_INLINE void NeonLookup::last_round(Vec &y, const Keyed &t) {
    const FParts p = f_parts(values(t));
    y = veorq_u8(y, veorq_u8(xor_pair(p.part[0], p.part[1]), p.part[2]));
}
#endif

// FL's one-bit rotation of the big-endian word in bytes 0..3, delivered in
// bytes 4..7: 16-bit lane i is built as (byte i + 1, byte i), so that after a
// shift left by one its high byte is byte i of the rotated word.
constexpr Control kRotatePairs = {{1, 0, 2, 1, 3, 2, 0, 3, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};
constexpr Control kRotatedToWord1 = {
    {kZero, kZero, kZero, kZero, 1, 3, 5, 7, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};
constexpr Control kWord1ToWord0 = {
    {4, 5, 6, 7, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};

CAMELLIA_VECTOR_INLINE Vec rotl1_word0_to_word1(Vec v) {
    return shuffle(shift_left16<1>(shuffle(v, load16(kRotatePairs.lane))), load16(kRotatedToWord1.lane));
}
CAMELLIA_VECTOR_INLINE Vec word1_to_word0(Vec v) { return shuffle(v, load16(kWord1ToWord0.lane)); }

// The interface of the generic loops below, vector form, with the lookup of
// one instruction set.
template <class Lookup>
struct VectorRound {
    using Half = Vec;
    static constexpr bool constant_offsets() { return true; }
    // Halves and subkeys in index form where the target keeps it.
    static CAMELLIA_VECTOR_ROUND Half load(const uint8_t *p) { return to_index_form(load_low8(p)); }
    static CAMELLIA_VECTOR_ROUND void store(uint8_t *p, Half h) { store_low8(p, from_index_form(h)); }
    using Keyed = typename Lookup::Keyed;
    static CAMELLIA_VECTOR_ROUND Keyed keyed(Half x, Half k) { return Lookup::keyed(x, k); }
    static CAMELLIA_VECTOR_ROUND void round(Half &y, Keyed &t, Half next_key) { Lookup::round(y, t, next_key); }
    static CAMELLIA_VECTOR_ROUND void last_round(Half &y, const Keyed &t) { Lookup::last_round(y, t); }
    // The FL layer's subkey is read as it is, not in index form.
    static CAMELLIA_VECTOR_ROUND Half fl(Half h, const uint8_t *key) {
        const Vec k = load_low8(key);
        h = from_index_form(h);
        h = h ^ rotl1_word0_to_word1(h & k);
        return to_index_form(h ^ word1_to_word0(h | k));
    }
    static CAMELLIA_VECTOR_ROUND Half fl_inv(Half h, const uint8_t *key) {
        const Vec k = load_low8(key);
        h = from_index_form(h);
        h = h ^ word1_to_word0(h | k);
        return to_index_form(h ^ rotl1_word0_to_word1(h & k));
    }
    static CAMELLIA_VECTOR_ROUND Half complement(Half h) { return ~h; }
    // From the lanes through general registers: a copy through a byte
    // buffer became, in the key schedule, a stack slot per register and
    // byte loads from it, over a kilobyte of stack frame.
    static CAMELLIA_VECTOR_ROUND uint64_t big_endian(Half h) {
        h = from_index_form(h);
        return join(swap_bytes(lane_word0(h)), swap_bytes(lane_word1(h)));
    }
};

} // namespace

#endif // CAMELLIA_HOLDS_LANE_FORM

// ---------------------------------------------------------------------------
// Round function, FL layer and key schedule, AVX-512 form (x86-64)
// ---------------------------------------------------------------------------
//
// The same rules as the vector form above, with a wider lookup: each entry
// point reads SBOX once into four 512-bit registers, where it stays, and a
// substitution of 16 lanes is two two-table byte permutes (each selecting
// from 128 bytes of SBOX by the index's low seven bits) and a blend on the
// index's top bit. No other table exists: s2 and s3 rotate the selected
// byte, s4 selects at the index rotated by one, all by one-bit rotations.
//
// Layout. A half block is a 128-bit register of eight 16-bit words, word j
// holding byte j twice: a 16-bit rotation of such a word by n (a double
// shift of the word with itself) is a rotation of the byte by n, so one
// instruction rotates every byte by its own amount. Bytes 3 and 6 are kept
// in index form, rotated left by one: a byte rotation commutes with XOR, so
// the index form of x ^ k is the XOR of the index forms, and where s4
// applies the state is already its rotated index; the P-function delivers
// those two bytes rotated too (each of their terms rotated one more), so the
// round never converts. Conversion happens where the block enters and
// leaves and around the FL layer.
//
// Each round also takes its subkey XOR off the dependent chain: the other
// half, XORed with the next round's subkey while the current round runs,
// enters the round's last XOR, so its result is already the next index.
//
// Only fixed addresses (the block, the key table's slots, SBOX, SIGMA and
// constants, each at a constant offset) and no branch but on the public key
// length. In the emulated build (tests only) every intrinsic is SIMDe's
// portable one and nothing is compiled for AVX-512.

#if CAMELLIA_HOLDS_AVX512

#if CAMELLIA_AVX512_NATIVE
#define CAMELLIA_X512(name) name
#define CAMELLIA_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,gfni")))
#else
#include <simde/x86/avx512.h>
#define CAMELLIA_X512(name) simde##name
#define CAMELLIA_AVX512_TARGET
// SIMDe's 512-bit types pass between helpers that are all inlined into the
// entry points; clang warns that an out-of-line call would pass them
// differently without AVX-512. No such call exists.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// Not forced inline: the generic helpers (for_each_constant's bodies) that
// call these have no target, and a forced inline across the mismatch is an
// error; the entry points' flatten inlines them all.
#define CAMELLIA_AVX512_INLINE inline CAMELLIA_AVX512_TARGET

namespace {

namespace x512 {
using V128 = CAMELLIA_X512(__m128i);
using V512 = CAMELLIA_X512(__m512i);
// On x86-64 SIMDe's 128-bit type is the compiler's own, so both builds have
// its XOR, AND and NOT operators.

// Per-word amounts of a rotation, 0..7.
struct Counts {
    uint16_t word[8];
};

CAMELLIA_AVX512_INLINE V128 load16(const void *p) {
    return CAMELLIA_X512(_mm_loadu_si128)(static_cast<const V128 *>(p));
}
CAMELLIA_AVX512_INLINE V128 load8(const uint8_t *p) {
    return CAMELLIA_X512(_mm_loadl_epi64)(reinterpret_cast<const V128 *>(p));
}
CAMELLIA_AVX512_INLINE void store8(uint8_t *p, V128 v) { CAMELLIA_X512(_mm_storel_epi64)(reinterpret_cast<V128 *>(p), v); }
CAMELLIA_AVX512_INLINE void store16(uint8_t *p, V128 v) { CAMELLIA_X512(_mm_storeu_si128)(reinterpret_cast<V128 *>(p), v); }
// A three-input logic instruction is fastest through its first operand, the
// one it overwrites (2 cycles on family 26, against about 3 through the
// others): wherever it sits on a chain, the latest input goes first, and
// each XOR of three below is written in that order.
CAMELLIA_AVX512_INLINE V128 xor3(V128 a, V128 b, V128 c) {
    return CAMELLIA_X512(_mm_ternarylogic_epi64)(a, b, c, 0x96);
}
CAMELLIA_AVX512_INLINE V128 shuffle(V128 v, const Control &c) { return CAMELLIA_X512(_mm_shuffle_epi8)(v, load16(c.lane)); }

// (a:b << c) >> 16 in each 16-bit lane, c in 0..15. SIMDe lacks the VBMI2
// double shifts (and a 16-bit variable shift left): the emulated build takes
// these portable fallbacks of the instructions' definitions.
CAMELLIA_AVX512_INLINE V128 shift_double16(V128 a, V128 b, V128 c) {
#if CAMELLIA_AVX512_NATIVE
    return _mm_shldv_epi16(a, b, c);
#else
    uint16_t high[8], low[8], count[8], out[8];
    simde_mm_storeu_si128(reinterpret_cast<V128 *>(high), a);
    simde_mm_storeu_si128(reinterpret_cast<V128 *>(low), b);
    simde_mm_storeu_si128(reinterpret_cast<V128 *>(count), c);
    for (int i = 0; i < 8; ++i) {
        const unsigned n = count[i] & 15u;
        out[i] = static_cast<uint16_t>(n == 0 ? high[i] : (high[i] << n | low[i] >> (16 - n)));
    }
    return load16(out);
#endif
}
// (a:b << S) >> 64 in each 64-bit lane, S in 1..63.
template <int S>
CAMELLIA_AVX512_INLINE V128 shift_double64(V128 a, V128 b) {
#if CAMELLIA_AVX512_NATIVE
    return _mm_shldi_epi64(a, b, S);
#else
    return simde_mm_or_si128(simde_mm_slli_epi64(a, S), simde_mm_srli_epi64(b, 64 - S));
#endif
}

// Each word's byte rotated left by its count.
CAMELLIA_AVX512_INLINE V128 rotate_words(V128 v, const Counts &c) { return shift_double16(v, v, load16(c.word)); }

// Bytes 3 and 6, the s4 lanes, in and out of index form.
constexpr Counts kToIndexForm = {{0, 0, 0, 1, 0, 0, 1, 0}}, kFromIndexForm = {{0, 0, 0, 7, 0, 0, 7, 0}};
CAMELLIA_AVX512_INLINE V128 to_index_form(V128 v) { return rotate_words(v, kToIndexForm); }
CAMELLIA_AVX512_INLINE V128 from_index_form(V128 v) { return rotate_words(v, kFromIndexForm); }

// Eight bytes (lanes 0..7) as a half: each twice, in index form.
CAMELLIA_AVX512_INLINE V128 to_half(V128 bytes) {
    return to_index_form(CAMELLIA_X512(_mm_unpacklo_epi8)(bytes, bytes));
}
CAMELLIA_AVX512_INLINE V128 load_half(const uint8_t *p) { return to_half(load8(p)); }
// A half's eight bytes, out of index form, in lanes 0..7.
constexpr Control make_single_bytes() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = static_cast<uint8_t>(lane < 8 ? 2 * lane : 0x80);
    return c;
}
constexpr Control kSingleBytes = make_single_bytes();
CAMELLIA_AVX512_INLINE V128 bytes_of(V128 half) { return shuffle(from_index_form(half), kSingleBytes); }

// SBOX bytes 64q .. 64q + 63 in register q.
struct Sbox {
    V512 q[4];
};
CAMELLIA_AVX512_INLINE Sbox load_sbox() {
    // Through an empty asm, so that the compiler cannot make constants of
    // SBOX's contents (a second table).
    const uint8_t *sbox = SBOX;
    __asm__("" : "+r"(sbox));
    return {{CAMELLIA_X512(_mm512_loadu_si512)(sbox), CAMELLIA_X512(_mm512_loadu_si512)(sbox + 64),
             CAMELLIA_X512(_mm512_loadu_si512)(sbox + 128), CAMELLIA_X512(_mm512_loadu_si512)(sbox + 192)}};
}

// A 128-bit value in the low lanes of a 512-bit one (the others undefined:
// zeroing them would put an instruction on the round's chain), and back.
// GCC 12's cast down goes through an extract intrinsic and warns of its
// undefined operand; the vector type's own elements say the same. The
// emulated form repeats the value in every quarter instead: SIMDe's portable
// permute reads every lane of its index, and no lane may be indeterminate.
#if CAMELLIA_AVX512_NATIVE
CAMELLIA_AVX512_INLINE V512 widen(V128 v) { return _mm512_castsi128_si512(v); }
CAMELLIA_AVX512_INLINE V128 low_lanes(V512 v) { return V128{v[0], v[1]}; }
#else
CAMELLIA_AVX512_INLINE V512 widen(V128 v) { return simde_mm512_broadcast_i32x4(v); }
CAMELLIA_AVX512_INLINE V128 low_lanes(V512 v) { return simde_mm512_castsi512_si128(v); }
#endif

// SBOX[index] in each of the 16 lanes.
CAMELLIA_AVX512_INLINE V128 substitute(const Sbox &s, V128 index) {
    const V512 wide = widen(index);
    const V128 low = low_lanes(CAMELLIA_X512(_mm512_permutex2var_epi8)(s.q[0], wide, s.q[1]));
    const V128 high = low_lanes(CAMELLIA_X512(_mm512_permutex2var_epi8)(s.q[2], wide, s.q[3]));
    // The top-bit mask as an opmask, made while the permutes run: the blend
    // then needs no shuffle unit (the scarce one) and no low register.
    return CAMELLIA_X512(_mm_mask_blend_epi8)(CAMELLIA_X512(_mm_movepi8_mask)(index), low, high);
}

// The P-function. Word i of the lookup holds S_i = SBOX at byte i of the
// index (for i = 3, 6 the index is rotated already, so S_i is s4's result);
// RFC 3713's u_i is S_i rotated left by kRotation[i]: s1 and s4 by 0, s2 by
// 1, s3 by 7, and output bytes 3 and 6 take every term rotated one more.
// Each output byte has six or five terms, three of them from its own 64-bit
// half (bytes 0..3 or 4..7). Six copies place one term of every output byte
// in its word: copies 0..2 a term of the byte's own half, by a multishift
// (an 8-bit window of the half at any bit offset: a placed term already
// rotated); copies 3..5 a term of the other half, by a byte shuffle, copy 3
// only unrotated ones (else zero) and copies 4 and 5 the rest, which a word
// rotation then turns.
constexpr int kRotation[8] = {0, 1, 7, 0, 1, 7, 0, 0};
constexpr int kCopies = 6, kOwnHalfCopies = 3;
constexpr int term_rotation(int output, int term) { return (kRotation[term] + (output == 3 || output == 6)) & 7; }
// The terms of output byte j from its own half (own) or the other, the
// unrotated ones first; -1 past the end.
constexpr int term(int j, bool own, int n) {
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 8; ++i)
            if ((kPTerms[j] >> i & 1) && (i / 4 == j / 4) == own && (term_rotation(j, i) != 0) == (pass == 1) &&
                n-- == 0)
                return i;
    return -1;
}
// The term of output byte j in copy n, or -1.
constexpr int copy_term(int j, int n) {
    if (n < kOwnHalfCopies) return term(j, true, n);
    const int first = term(j, false, 0);
    const bool first_unrotated = first >= 0 && term_rotation(j, first) == 0;
    if (n == kOwnHalfCopies) return first_unrotated ? first : -1;
    return term(j, false, n - kOwnHalfCopies - (first_unrotated ? 0 : 1));
}
struct Copy {
    Control place; // multishift bit offsets (copies 0..2) or shuffle control
    Counts turn;
    bool turned;
};
constexpr Copy diffusion_copy(int n) {
    Copy c{};
    for (int j = 0; j < 8; ++j) {
        const int i = copy_term(j, n);
        const int rotation = i < 0 ? 0 : term_rotation(j, i);
        // The window of rotl(S_i, r) starts 8 - r bits into word i.
        const int place = n < kOwnHalfCopies ? 16 * (i % 4) + 8 - rotation : i < 0 ? 0x80 : 2 * i;
        c.place.lane[2 * j] = c.place.lane[2 * j + 1] = static_cast<uint8_t>(place);
        if (n >= kOwnHalfCopies) c.turn.word[j] = static_cast<uint16_t>(rotation);
        c.turned = c.turned || c.turn.word[j] != 0;
    }
    return c;
}
constexpr Copy kDiffusion[kCopies] = {diffusion_copy(0), diffusion_copy(1), diffusion_copy(2),
                                      diffusion_copy(3), diffusion_copy(4), diffusion_copy(5)};
constexpr bool every_term_placed() {
    for (int j = 0; j < 8; ++j) {
        int placed = 0;
        for (int n = 0; n < kCopies; ++n) placed |= copy_term(j, n) >= 0 ? 1 << copy_term(j, n) : 0;
        if (placed != kPTerms[j]) return false;
        for (int n = 0; n < kOwnHalfCopies; ++n)
            if (copy_term(j, n) < 0) return false;
        for (int n = kCopies; n < kCopies + 2; ++n)
            if (copy_term(j, n) >= 0) return false;
    }
    return !kDiffusion[kOwnHalfCopies].turned;
}
static_assert(every_term_placed(), "six copies place every term once, three of them by multishift");

// Copy N of the lookup, placed (copies 0..2 also rotated), then turned.
template <int N>
CAMELLIA_AVX512_INLINE V128 place(V128 sub) {
    if constexpr (N < kOwnHalfCopies) {
        // Zero-masked with every lane kept: GCC 12's unmasked form warns of
        // its own undefined operand.
        return CAMELLIA_X512(_mm_maskz_multishift_epi64_epi8)(0xffff, load16(kDiffusion[N].place.lane), sub);
    } else {
        return shuffle(sub, kDiffusion[N].place);
    }
}
template <int N>
CAMELLIA_AVX512_INLINE V128 turn(V128 placed) {
    if constexpr (kDiffusion[N].turned) {
        return rotate_words(placed, kDiffusion[N].turn);
    } else {
        return placed;
    }
}

// other ^ F's result for the index x ^ k (in index form): the F-function
// without its subkey XOR, which the caller folded into x.
// Copies 0..2 (multishift) are ready 3 cycles after the lookup, copy 3 after
// 2, copies 4 and 5 (shuffle, then rotation) after 4. They are written in
// the order they should issue, the longest first, which the entry points'
// compilation keeps (CAMELLIA_AVX512_ENTRY); each XOR takes its latest input
// first, and the two latest meet only in the last.
CAMELLIA_AVX512_INLINE V128 round(const Sbox &s, V128 index, V128 other) {
    const V128 sub = substitute(s, index);
    const V128 placed4 = place<4>(sub), placed5 = place<5>(sub), copy3 = place<3>(sub);
    const V128 copy0 = place<0>(sub), copy1 = place<1>(sub), copy2 = place<2>(sub);
    const V128 copy4 = turn<4>(placed4), copy5 = turn<5>(placed5);
    const V128 early = xor3(copy0, copy3, other);
    const V128 late = xor3(copy4, copy1, copy2);
    return xor3(late, early, copy5);
}

// Rounds of the Feistel network on the halves (x, y), each y ^= F(x ^ key)
// and an exchange, with the key of round r from key(r) (a half) and index
// x ^ key(0) given. On return x holds the last round's output, XORed with
// last_xor.
template <int N, class Key>
CAMELLIA_AVX512_INLINE void rounds(const Sbox &s, V128 index, V128 &x, V128 &y, Key key,
                                   V128 last_xor = CAMELLIA_X512(_mm_setzero_si128)()) {
    for_each_constant<N>([&](auto r) CAMELLIA_ALWAYS_INLINE {
        constexpr int next = decltype(r)::value + 1;
        V128 out;
        if constexpr (next < N) {
            const V128 k = key(std::integral_constant<int, next>{});
            index = round(s, index, y ^ k);
            out = index ^ k;
        } else {
            out = round(s, index, y ^ last_xor);
        }
        y = x;
        x = out;
    });
}

// FL and FL^-1 on native 32-bit words, in three layouts of four: A holds
// (left, left, right, right), B the same with its 64-bit halves exchanged,
// so that both words of a step meet in one lane of two registers; C, the
// result, holds (right, left) in lanes 0 and 1, where A's and B's lanes 0
// and 1 meet, so that each word of the result is the last step in its lane
// and neither waits for the other's lane to be moved. A half becomes A by
// one multishift (each byte a window of its own doubled word, which also
// undoes the index form) and B by a rotation and a shuffle, in parallel.
// Where the result feeds the next round's index, that round's subkey (in
// layout C) is XORed in on the way, off the FL layer's chain.
constexpr int kLayoutA = 0, kLayoutB = 1, kLayoutC = 2;
// The word, 0 left or 1 right, in 32-bit lane d of a layout.
constexpr int layout_word(int layout, int d) { return layout == kLayoutC ? (d + 1) % 2 : (d / 2 + layout) % 2; }
// From plain bytes (key bytes, or a half's bytes out of index form at
// stride 2), the 32-bit lanes outside the mask Lanes zero.
constexpr unsigned kLaneRight = 0x1, kLaneLeft = 0x2, kAllLanes = 0xf; // lanes 0 and 1 as in layout C
constexpr Control layout_control(int layout, int stride, unsigned lanes = kAllLanes) {
    Control c{};
    for (int lane = 0; lane < 16; ++lane)
        c.lane[lane] = static_cast<uint8_t>(
            lanes >> (lane / 4) & 1 ? stride * (4 * layout_word(layout, lane / 4) + 3 - lane % 4) : 0x80);
    return c;
}
constexpr Control kKeyA = layout_control(kLayoutA, 1), kKeyB = layout_control(kLayoutB, 1);
constexpr Control kKeyBLeftLane = layout_control(kLayoutB, 1, kLaneLeft), kKeyC = layout_control(kLayoutC, 1);
constexpr Control kHalfB = layout_control(kLayoutB, 2);
// Multishift offsets from a half to layout A: byte b of word w is byte
// 4w + 3 - b of the half, at bit 16 * (its index % 4) of its 64-bit half,
// rotated right by one where in index form.
constexpr Control make_half_a() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) {
        const int byte = 4 * layout_word(kLayoutA, lane / 4) + 3 - lane % 4;
        const int rotation = kToIndexForm.word[byte] ? 7 : 0;
        c.lane[lane] = static_cast<uint8_t>(16 * (byte % 4) + 8 - rotation);
    }
    return c;
}
constexpr Control kHalfA = make_half_a();
// Layout C back to a half's bytes (then put in index form).
constexpr Control make_c_to_half() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) {
        const int byte = lane / 2, word = byte / 4;
        c.lane[lane] = static_cast<uint8_t>(4 * (layout_word(kLayoutC, 0) == word ? 0 : 1) + 3 - byte % 4);
    }
    return c;
}
constexpr Control kCToHalf = make_c_to_half();
// Ternary-logic truth tables of three inputs a, b, c.
constexpr int kA = 0xf0, kB = 0xcc, kC = 0xaa;
constexpr int kAAndBXorC = (kA & kB) ^ kC, kBXorAOrC = kB ^ (kA | kC), kBXorC = kB ^ kC;
static_assert(layout_word(kLayoutC, 0) == 1 && layout_word(kLayoutC, 1) == 0 && layout_word(kLayoutB, 0) == 1 &&
                  layout_word(kLayoutB, 1) == 1 && layout_word(kLayoutA, 1) == 0,
              "C's right word meets B's right in lane 0, its left A's left and B's right in lane 1");
// f(v, a, b) in the 32-bit lanes of mask, v elsewhere.
template <int Function>
CAMELLIA_AVX512_INLINE V128 masked32(V128 v, unsigned mask, V128 a, V128 b) {
    return CAMELLIA_X512(_mm_mask_ternarylogic_epi32)(v, static_cast<uint8_t>(mask), a, b, Function);
}
CAMELLIA_AVX512_INLINE V128 rotl1_words(V128 v) { return CAMELLIA_X512(_mm_rol_epi32)(v, 1); }

// Half h in layout A (bytes outside the mask zero) and in layout B.
CAMELLIA_AVX512_INLINE V128 layout_a(V128 h, uint16_t bytes = 0xffff) {
    return CAMELLIA_X512(_mm_maskz_multishift_epi64_epi8)(bytes, load16(kHalfA.lane), h);
}
CAMELLIA_AVX512_INLINE V128 layout_b(V128 h) { return shuffle(from_index_form(h), kHalfB); }

// FL of half h with the subkey at key, XORed with the 8 bytes at next (the
// next round's subkey).
CAMELLIA_AVX512_INLINE V128 fl_forward(V128 h, const uint8_t *key, const uint8_t *next) {
    // A's left word in lane 1 alone is bytes 4..7.
    const V128 a = layout_a(h), left = layout_a(h, 0x00f0), b = layout_b(h);
    const V128 k = load8(key), rotated_kl = rotl1_words(shuffle(k, kKeyA)), kr = shuffle(k, kKeyBLeftLane);
    const V128 n = shuffle(load8(next), kKeyC);
    // right ^= rotl1(left) & rotl1(kl) in lanes 0 and 1: the rotation comes
    // before the AND, which joins the XOR. Then one step over both lanes:
    // in lane 1 left ^= right | kr, with next's left word; in lane 0, where
    // that left word and kr are zero, right ^= next's right word.
    const V128 right = CAMELLIA_X512(_mm_ternarylogic_epi32)(rotl1_words(a), rotated_kl, b, kAAndBXorC);
    const V128 out = CAMELLIA_X512(_mm_ternarylogic_epi32)(right, left ^ n, kr, kBXorAOrC);
    return to_index_form(shuffle(out, kCToHalf));
}

// FL^-1 of half h with the subkey at key.
CAMELLIA_AVX512_INLINE V128 fl_inverse(V128 h, const uint8_t *key) {
    const V128 a = layout_a(h), b = layout_b(h);
    const V128 k = load8(key), ka = shuffle(k, kKeyA), kb = shuffle(k, kKeyB);
    // left ^= right | kr in lanes 0 and 1, then right ^= rotl1(left & kl) in
    // lane 0.
    const V128 left = CAMELLIA_X512(_mm_ternarylogic_epi32)(b, a, kb, kBXorAOrC);
    const V128 out = masked32<kBXorC>(left, kLaneRight, b, rotl1_words(left & ka));
    return to_index_form(shuffle(out, kCToHalf));
}

// Encryption and decryption: slots as in encrypt_rounds and decrypt_rounds.
// A loop over the groups of six rounds, its key-table pointer moved by a
// constant stride: every subkey still sits at a fixed offset from it (the
// empty asm keeps the compiler from turning the stride into an index
// register), and the loop's count is the public key length.
template <int Groups, bool Decrypt>
CAMELLIA_AVX512_INLINE void crypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    const Sbox s = load_sbox();
    constexpr int first = Decrypt ? 8 * Groups : 0, last = Decrypt ? 0 : 8 * Groups;
    constexpr int stride = Decrypt ? -64 : 64;
    // Slot n of round r in a group, from the group's first slot 8g; the
    // first round of the next group.
    constexpr auto round_slot = [](int r) { return Decrypt ? 7 - r : 2 + r; };
    constexpr int next_group_slot = Decrypt ? -1 : 10;
    const uint8_t *group = key_table + (Decrypt ? 64 * (Groups - 1) : 0);
    const auto key = [&group, round_slot](auto r) CAMELLIA_ALWAYS_INLINE {
        return load_half(group + 8 * round_slot(decltype(r)::value));
    };
    // The whitening and the first round's subkey are XORed as plain bytes,
    // and the last round's output is whitened in the round itself: two
    // conversions fewer on the chain.
    const V128 first_key = load_half(group + 8 * round_slot(0));
    V128 index = to_half(xor3(load8(in), load8(key_table + 8 * first), load8(group + 8 * round_slot(0))));
    V128 left = index ^ first_key;
    V128 right = load_half(in + 8) ^ load_half(key_table + 8 * (first + 1));
    for (int done = 1;; ++done) {
        const V128 whitening =
            done == Groups ? load_half(key_table + 8 * (last + 1)) : CAMELLIA_X512(_mm_setzero_si128)();
        rounds<6>(s, index, left, right, key, whitening);
        if (done == Groups) break;
        const uint8_t *next = group + 8 * next_group_slot;
        index = fl_forward(left, group + 8 * (Decrypt ? 1 : 8), next);
        left = index ^ load_half(next);
        right = fl_inverse(right, group + 8 * (Decrypt ? 0 : 9));
        group += stride;
        __asm__("" : "+r"(group));
    }
    store8(out, bytes_of(right) ^ load8(key_table + 8 * last));
    store8(out + 8, bytes_of(left));
}

CAMELLIA_AVX512_INLINE void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    const Sbox s = load_sbox();
    store8(y, bytes_of(round(s, load_half(x) ^ load_half(k), load_half(y))));
}

// Key schedule. A key register for cutting: its upper and lower 64 bits as
// native words in lanes 0..7 and 8..15, from its halves.
constexpr Control make_register_bytes() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = static_cast<uint8_t>(16 * (lane / 8) + 2 * (7 - lane % 8));
    return c;
}
constexpr Control kRegisterBytes = make_register_bytes();
CAMELLIA_AVX512_INLINE V128 register_of(V128 left, V128 right) {
    return CAMELLIA_X512(_mm_permutex2var_epi8)(from_index_form(left), load16(kRegisterBytes.lane),
                                                from_index_form(right));
}
// Native 64-bit words back to big-endian bytes.
constexpr Control make_reverse_quads() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = static_cast<uint8_t>(lane ^ 7);
    return c;
}
constexpr Control kReverseQuads = make_reverse_quads();

// Register v rotated left by N mod 128.
template <int N>
CAMELLIA_AVX512_INLINE V128 rotate(V128 v) {
    constexpr int n = N & 127, s = n & 63;
    const V128 exchanged = CAMELLIA_X512(_mm_shuffle_epi32)(v, 0x4e);
    const V128 upper = n & 64 ? exchanged : v, lower = n & 64 ? v : exchanged;
    if constexpr (s == 0) {
        return upper;
    } else {
        return shift_double64<s>(upper, lower);
    }
}

// Every slot as the slot tables direct, each slot's register and rotation
// a constant of the code. Slots 2m and 2m + 1 that are the two halves of one
// rotation are one 16-byte store.
template <std::size_t Slots, const int32_t (&Kidx)[Slots], const int32_t (&Ksft)[Slots]>
CAMELLIA_AVX512_INLINE void cut_subkeys(const V128 (&reg)[4], uint8_t *key_table) {
    for_each_constant<Slots / 2>([&](auto pair) CAMELLIA_ALWAYS_INLINE {
        constexpr std::size_t j = 2 * decltype(pair)::value;
        constexpr int r0 = Kidx[j] / 4, r1 = Kidx[j + 1] / 4, n0 = Ksft[j], n1 = Ksft[j + 1];
        // Each slot's address through an empty asm: otherwise clang merges
        // the last stores of the two key schedules into one, its offset
        // (which differs between them) in an index register.
        uint8_t *slot = key_table + 8 * j;
        __asm__("" : "+r"(slot));
        const V128 first = shuffle(rotate<n0>(reg[r0]), kReverseQuads);
        if constexpr (r0 == r1 && ((n0 + 64) & 127) == (n1 & 127)) {
            store16(slot, first);
        } else {
            store8(slot, first);
            store8(slot + 8, shuffle(rotate<n1>(reg[r1]), kReverseQuads));
        }
    });
}

// Bits 128, or 256 for both longer keys: a 192-bit key's KR is its last 64
// bits and their complement (the length is public, so its test may branch).
template <int Bits>
CAMELLIA_AVX512_INLINE void expand_key(const uint8_t *key, uint8_t *key_table, bool bits_192 = false) {
    // The whole key is read before the first store: it may lie in key_table.
    const Sbox s = load_sbox();
    const auto sigma = [](int first) CAMELLIA_ALWAYS_INLINE {
        return [first](auto r) CAMELLIA_ALWAYS_INLINE { return load_half(SIGMA + 8 * (first + decltype(r)::value)); };
    };
    const V128 kl_left = load_half(key), kl_right = load_half(key + 8);
    V128 kr_left = CAMELLIA_X512(_mm_setzero_si128)(), kr_right = kr_left;
    if constexpr (Bits == 256) {
        kr_left = load_half(key + 16);
        kr_right = bits_192 ? ~kr_left : load_half(key + 24);
    }
    // The last round of each pair also XORs in what the next pair's first
    // index needs (the key half and that round's constant), off the chain;
    // the state is that index without the constant.
    const V128 sigma2 = load_half(SIGMA + 16), sigma4 = load_half(SIGMA + 32);
    V128 x = kl_left ^ kr_left, y = kl_right ^ kr_right;
    rounds<2>(s, xor3(kl_left, kr_left, load_half(SIGMA)), x, y, sigma(0), kl_left ^ sigma2);
    const V128 index = x;
    x = x ^ sigma2;
    y = y ^ kl_right;
    const V128 ka_fold = Bits == 128 ? CAMELLIA_X512(_mm_setzero_si128)() : kr_left ^ sigma4;
    rounds<2>(s, index, x, y, sigma(2), ka_fold);
    const V128 kb_index = x;
    x = x ^ ka_fold;
    V128 reg[4] = {register_of(kl_left, kl_right), register_of(x, y), register_of(kr_left, kr_right)};
    if constexpr (Bits == 128) {
        cut_subkeys<CAMELLIA_TABLE_SLOTS_128, KIDX1, KSFT1>(reg, key_table);
    } else {
        V128 kb_left = kb_index ^ sigma4, kb_right = y ^ kr_right;
        rounds<2>(s, kb_index, kb_left, kb_right, sigma(4));
        reg[3] = register_of(kb_left, kb_right);
        cut_subkeys<CAMELLIA_TABLE_SLOTS, KIDX2, KSFT2>(reg, key_table);
    }
}

} // namespace x512

} // namespace

#endif // CAMELLIA_HOLDS_AVX512

// ---------------------------------------------------------------------------
// Key schedule
// ---------------------------------------------------------------------------
//
// This and the block operations are written once over a "round" type: the
// table form (TableRound) or the vector form (VectorRound). Each provides the
// half-block type, its load and store, F's keyed input (Keyed, keyed) and
// the rounds over it (round, last_round), FL and FL^-1 with the subkey at an
// address, the complement and the big-endian value.

namespace {

// A 128-bit key register while the F-function runs over it: its two halves.
template <class Round>
struct Register {
    typename Round::Half left, right;
};

template <class Round>
CAMELLIA_INLINE Register<Round> load_register(const uint8_t *p) {
    return {Round::load(p), Round::load(p + 8)};
}

template <class Round>
CAMELLIA_INLINE Register<Round> operator^(Register<Round> a, Register<Round> b) {
    return {a.left ^ b.left, a.right ^ b.right};
}

// Two F-function rounds with Sigma(first) and Sigma(first + 1), in the order
// of RFC 3713: right ^= F(left), then left ^= F(right).
template <class Round>
CAMELLIA_INLINE Register<Round> sigma_rounds(Register<Round> d, int first) {
    typename Round::Keyed t = Round::keyed(d.left, Round::load(SIGMA + 8 * first));
    Round::round(d.right, t, Round::load(SIGMA + 8 * (first + 1)));
    Round::last_round(d.left, t);
    return d;
}

template <class Round>
CAMELLIA_INLINE Value128 big_endian(Register<Round> r) {
    return {Round::big_endian(r.left), Round::big_endian(r.right)};
}

// The working key array: KL, KA, KR, KB in slots 0..3, so that a table entry
// (a word offset 0, 4, 8 or 12) divided by 4 selects its register.
struct KeyRegisters {
    Value128 reg[4];
};

// Cuts every slot as the slot tables direct, two slots per pass; each slot's
// register and rotation come from its own entry. The passes are written out
// and the tables are constant, so every entry folds into the shifts: no
// rotation amount and no address depends on the key.
template <std::size_t Slots>
CAMELLIA_INLINE void cut_subkeys(const KeyRegisters &keys, const int32_t (&kidx)[Slots],
                                 const int32_t (&ksft)[Slots], uint8_t *key_table) {
    static_assert(Slots % 2 == 0, "slots come in pairs");
    for_each_constant<Slots / 2>([&](auto pair) CAMELLIA_ALWAYS_INLINE {
        constexpr std::size_t j = 2 * decltype(pair)::value;
        store_be64(key_table + 8 * j, rotate_upper(keys.reg[kidx[j] / 4], ksft[j]));
        store_be64(key_table + 8 * (j + 1), rotate_upper(keys.reg[kidx[j + 1] / 4], ksft[j + 1]));
    });
}

// Stands in for the raw key when the key length is none of 128, 192, 256.
const uint8_t kZeroKey[32] = {};

// The table for one key length, the length a constant of the code: the
// key schedule of each length is straight-line code of its own. (One body
// for all lengths, choosing at run time, took the table path's key setup 5
// to 10% longer; so did sharing the 256-bit code with the all-zero key.)
template <class Round, int Bits>
CAMELLIA_INLINE void expand_key_bits(const uint8_t *key, uint8_t *key_table) {
    // The key is read whole into KL and KR before anything is written, so
    // it may lie inside key_table.
    using Reg = Register<Round>;
    const Reg kl = load_register<Round>(key);
    // KR: zero for 128-bit keys.
    Reg kr = load_register<Round>(kZeroKey);
    if constexpr (Bits == 192) {
        kr.left = Round::load(key + 16);
        kr.right = Round::complement(kr.left);
    } else if constexpr (Bits == 256) {
        kr = load_register<Round>(key + 16);
    }

    const Reg ka = sigma_rounds<Round>(sigma_rounds<Round>(kl ^ kr, 0) ^ kl, 2);
    KeyRegisters keys{{big_endian<Round>(kl), big_endian<Round>(ka), {0, 0}, {0, 0}}};
    if constexpr (Bits == 128) {
        cut_subkeys(keys, KIDX1, KSFT1, key_table);
        return;
    }
    keys.reg[2] = big_endian<Round>(kr);
    keys.reg[3] = big_endian<Round>(sigma_rounds<Round>(ka ^ kr, 4));
    cut_subkeys(keys, KIDX2, KSFT2, key_table);
}

template <class Round>
CAMELLIA_INLINE void expand_key(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    // A key length other than 128, 192 or 256 reads nothing of raw_key and
    // gives the table of the 256-bit all-zero key: a fixed, defined result
    // that depends on no memory the caller did not mean to pass.
    if (key_bits == 128) {
        expand_key_bits<Round, 128>(raw_key, key_table);
    } else if (key_bits == 192) {
        expand_key_bits<Round, 192>(raw_key, key_table);
    } else if (key_bits == 256) {
        expand_key_bits<Round, 256>(raw_key, key_table);
    } else {
        expand_key_bits<Round, 256>(kZeroKey, key_table);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Block operations
// ---------------------------------------------------------------------------

namespace {

// The 16-byte working state stays in registers: the input is read once at the
// start and the output written once at the end, which is why input and output
// may be the same buffer.
template <class Round>
struct Block {
    typename Round::Half left, right;
};

template <class Round>
CAMELLIA_INLINE typename Round::Half subkey(const uint8_t *key_table, int slot) {
    return Round::load(key_table + 8 * slot);
}

template <class Round>
CAMELLIA_INLINE Block<Round> load_whitened(const uint8_t *in, const uint8_t *key_table, int slot) {
    return {Round::load(in) ^ subkey<Round>(key_table, slot), Round::load(in + 8) ^ subkey<Round>(key_table, slot + 1)};
}

// Exchanges the halves and whitens with slots (slot, slot + 1) into out.
template <class Round>
CAMELLIA_INLINE void store_swapped_whitened(Block<Round> b, const uint8_t *key_table, int slot, uint8_t *out) {
    Round::store(out, b.right ^ subkey<Round>(key_table, slot));
    Round::store(out + 8, b.left ^ subkey<Round>(key_table, slot + 1));
}

// Six rounds of the network: right ^= F(left, subkey(0)), then left ^=
// F(right, subkey(1)), and so on. Each round's F input is carried keyed
// (Round::Keyed: x ^ k in the form the lookup takes it, or x and k for the
// table form), and Round::round forms the next one while F runs, the next
// subkey folded into the other half off the round's chain. The sixth round
// forms one with subkey(6), the slot after the group's rounds (an FL layer's
// or a whitening key), which nothing uses: every round is the same code, and
// the table form's rolled loop of three round pairs stays as it was.
template <class Round, class Subkey>
CAMELLIA_INLINE void six_rounds(Block<Round> &b, Subkey &&subkey) {
    typename Round::Keyed t = Round::keyed(b.left, subkey(0));
    repeat<Round::constant_offsets(), 3>([&](auto pair) CAMELLIA_ALWAYS_INLINE {
        const int i = 2 * pair;
        Round::round(b.right, t, subkey(i + 1));
        Round::round(b.left, t, subkey(i + 2));
    });
}

// Groups of six rounds: 3 for 128-bit keys, 4 otherwise. Group g's slots
// start at group = key_table + 64 g: slots 2..7 of it for its rounds, 8 and
// 9 for the FL layer that follows it (except after the last group, where
// slots 8 * Groups and 8 * Groups + 1 of the table are kw3, kw4). The groups
// are a loop and the rounds within one are written out on the constant-time
// paths, so each subkey is read at a fixed offset from a pointer that moves
// by a fixed stride: no address depends on the key or the data, and the code
// holds one group instead of all of them.
template <class Round, int Groups>
CAMELLIA_INLINE void encrypt_rounds(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block<Round> b = load_whitened<Round>(in, key_table, 0);
    const uint8_t *group = key_table;
    for (int g = 0;; ++g, group += 64) {
        six_rounds<Round>(b, [&](int i) CAMELLIA_ALWAYS_INLINE { return subkey<Round>(group, 2 + i); });
        if (g + 1 == Groups) break;
        b.left = Round::fl(b.left, group + 8 * 8);
        b.right = Round::fl_inv(b.right, group + 8 * 9);
    }
    store_swapped_whitened<Round>(b, key_table, 8 * Groups, out);
}

// The same table read backwards: within each round pair the odd slot comes
// first, and each FL layer takes its two subkeys exchanged.
template <class Round, int Groups>
CAMELLIA_INLINE void decrypt_rounds(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block<Round> b = load_whitened<Round>(in, key_table, 8 * Groups);
    const uint8_t *group = key_table + 64 * (Groups - 1);
    for (int g = Groups - 1;; --g, group -= 64) {
        six_rounds<Round>(b, [&](int i) CAMELLIA_ALWAYS_INLINE { return subkey<Round>(group, 7 - i); });
        if (g == 0) break;
        b.left = Round::fl(b.left, group + 8 * 1);
        b.right = Round::fl_inv(b.right, group + 8 * 0);
    }
    store_swapped_whitened<Round>(b, key_table, 0, out);
}

template <class Round>
CAMELLIA_INLINE void feistel_round(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    typename Round::Half out = Round::load(y);
    Round::last_round(out, Round::keyed(Round::load(x), Round::load(k)));
    Round::store(y, out);
}

} // namespace

// ---------------------------------------------------------------------------
// Paths and the exported operations
// ---------------------------------------------------------------------------
//
// A path is one round form compiled for one instruction set: its four entry
// points are whole functions, so that the state of a block stays in
// registers (compiled as one function, the two block lengths spill it).
// Which paths a build holds is fixed by CAMELLIA_SBOX_PATH at configure time;
// with "auto" on x86 the first call picks one from CPUID (see selected_path).

namespace {

struct PathOps {
    void (*encrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*encrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*ekeygen)(int32_t, const uint8_t *, uint8_t *);
    void (*feistel)(const uint8_t *, const uint8_t *, uint8_t *);
};

// The entry points of one path. ATTRIBUTES keep each one a function of its
// own and, for the vector forms, name the instruction set and inline every
// helper into it (flatten) but the lookup's F, a function of its own.
#define CAMELLIA_DEFINE_PATH(Name, Round, ATTRIBUTES)                                                          \
    struct Name {                                                                                              \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            encrypt_rounds<Round, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            decrypt_rounds<Round, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        ATTRIBUTES static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {         \
            expand_key<Round>(key_bits, raw_key, key_table);                                                   \
        }                                                                                                      \
        ATTRIBUTES static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {                       \
            feistel_round<Round>(x, k, y);                                                                     \
        }                                                                                                      \
    };

// CAMELLIA_EACH_PATH(X) is X(name, Type) for every path this build holds:
// name as CAMELLIA_SBOX_PATH spells it, Type the struct of its entry points.
#if CAMELLIA_HOLDS_TABLE
CAMELLIA_DEFINE_PATH(TablePath, TableRound, CAMELLIA_NOINLINE)
#define CAMELLIA_TABLE_PATH_(X) X(table, TablePath)
#else
#define CAMELLIA_TABLE_PATH_(X)
#endif
#if CAMELLIA_HOLDS_SSSE3
CAMELLIA_DEFINE_PATH(Ssse3Path, VectorRound<Ssse3Lookup>, __attribute__((target("ssse3"), flatten, noinline)))
#define CAMELLIA_SSSE3_PATH_(X) X(ssse3, Ssse3Path)
#else
#define CAMELLIA_SSSE3_PATH_(X)
#endif
#if CAMELLIA_HOLDS_AVX2
CAMELLIA_DEFINE_PATH(Avx2Path, VectorRound<Avx2Lookup>, __attribute__((target("avx2"), flatten, noinline)))
#define CAMELLIA_AVX2_PATH_(X) X(avx2, Avx2Path)
#else
#define CAMELLIA_AVX2_PATH_(X)
#endif
#if CAMELLIA_HOLDS_NEON
CAMELLIA_DEFINE_PATH(NeonPath, VectorRound<NeonLookup>, __attribute__((flatten, noinline)))
#define CAMELLIA_NEON_PATH_(X) X(neon, NeonPath)
#else
#define CAMELLIA_NEON_PATH_(X)
#endif

#if CAMELLIA_HOLDS_AVX512
#if CAMELLIA_AVX512_NATIVE
#if defined(__clang__)
#define CAMELLIA_AVX512_SCHEDULING
#else
// GCC's scheduler after register allocation, with its generic model, moves
// the round's copies out of the order they are written in (the longest
// first) and costs these functions some 5% per block and 4 to 11% per key
// setup on family 26. Only this pass is turned off, and only here, where
// every helper is inlined; clang has no such attribute and schedules by its
// own model.
#define CAMELLIA_AVX512_SCHEDULING __attribute__((optimize("no-schedule-insns2")))
#endif
#define CAMELLIA_AVX512_ENTRY                                                                                          \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,gfni"), flatten, noinline))              \
    CAMELLIA_AVX512_SCHEDULING
#else
#define CAMELLIA_AVX512_ENTRY __attribute__((flatten, noinline))
#endif
struct Avx512Path {
    template <int Groups>
    CAMELLIA_AVX512_ENTRY static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, false>(in, key_table, out);
    }
    template <int Groups>
    CAMELLIA_AVX512_ENTRY static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, true>(in, key_table, out);
    }
    // As expand_key: another key length gives the 256-bit all-zero key's table.
    CAMELLIA_AVX512_ENTRY static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
        if (key_bits == 128) {
            x512::expand_key<128>(raw_key, key_table);
        } else {
            const bool known = key_bits == 192 || key_bits == 256;
            x512::expand_key<256>(known ? raw_key : kZeroKey, key_table, key_bits == 192);
        }
    }
    CAMELLIA_AVX512_ENTRY static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
        x512::feistel(x, k, y);
    }
};
#define CAMELLIA_AVX512_PATH_(X) X(avx512, Avx512Path)
#else
#define CAMELLIA_AVX512_PATH_(X)
#endif
#define CAMELLIA_EACH_PATH(X) \
    CAMELLIA_TABLE_PATH_(X) CAMELLIA_SSSE3_PATH_(X) CAMELLIA_AVX2_PATH_(X) CAMELLIA_AVX512_PATH_(X) CAMELLIA_NEON_PATH_(X)

} // namespace

// Each held path's entry points, camellia_path_<name>, and the run-time
// choice among them. C names with hidden visibility, so that the library's
// record below can name them from assembly (a C++ name of the anonymous
// namespace is the compiler's to change) while nothing outside the library
// can link to them; on Windows only the interface is marked for export.
#if defined(_WIN32) || !defined(__GNUC__)
#define CAMELLIA_LOCAL
#else
#define CAMELLIA_LOCAL __attribute__((visibility("hidden")))
#endif
#define CAMELLIA_PATH_OPS(name, Type)                                                                        \
    CAMELLIA_LOCAL extern const PathOps camellia_path_##name;                                                \
    const PathOps camellia_path_##name = {&Type::encrypt<3>, &Type::encrypt<4>, &Type::decrypt<3>,            \
                                          &Type::decrypt<4>, &Type::ekeygen,    &Type::feistel};
extern "C" {
CAMELLIA_EACH_PATH(CAMELLIA_PATH_OPS)
}

namespace {

#if CAMELLIA_CHOOSES_X86_PATH
// The CPUID and XCR0 words the choice reads. Gathered by read_x86_cpu();
// x86_path_for() is a pure function of them, so that every case of the
// choice can be tested without the processor it describes.
struct X86CpuWords {
    bool has_leaf1;      // CPUID leaf 1 exists
    uint32_t leaf1_ecx;  // SSSE3, AVX, OSXSAVE
    bool has_leaf7;      // CPUID leaf 7 exists
    uint32_t leaf7_ebx;  // AVX2
    uint32_t leaf7_ecx;
    uint32_t xcr0_low;   // read only where OSXSAVE is set, else 0
};

enum class X86Path { table, ssse3, avx2, avx512 };

// Leaf 7 feature bits of the AVX-512 form: EBX AVX512F (16), AVX512BW (30),
// AVX512VL (31); ECX AVX512VBMI (1), AVX512VBMI2 (6), GFNI (8). XCR0 bits
// 1, 2 (SSE and AVX state), 5, 6, 7 (opmask, upper halves of zmm0..15,
// zmm16..31): the operating system saves every register the form uses.
constexpr uint32_t kAvx512Leaf7Ebx = 1u << 16 | 1u << 30 | 1u << 31;
constexpr uint32_t kAvx512Leaf7Ecx = 1u << 1 | 1u << 6 | 1u << 8;
constexpr uint32_t kAvx512Xcr0 = 0xe6;

// SSSE3 (leaf 1) for the vector form; AVX2 (leaf 7) for its wider lookup,
// which also needs AVX with the operating system saving the AVX state
// (leaf 1 OSXSAVE, then XCR0 bits 1 and 2); on x86-64, the AVX-512 form
// where AVX2 holds and every AVX-512 feature and state above is there.
// Inlined always: out of line (GCC at -Os) the CPUID words would reach it
// through a pointer, which the disassembly check reads as a caller's buffer.
constexpr CAMELLIA_ALWAYS_INLINE X86Path x86_path_for(const X86CpuWords &cpu) {
    if (!cpu.has_leaf1 || !(cpu.leaf1_ecx & bit_SSSE3)) return X86Path::table;
    const bool avx_enabled = (cpu.leaf1_ecx & bit_AVX) && (cpu.leaf1_ecx & bit_OSXSAVE) &&
                             (cpu.xcr0_low & 6u) == 6u;
    if (!avx_enabled || !cpu.has_leaf7 || !(cpu.leaf7_ebx & bit_AVX2)) return X86Path::ssse3;
    const bool avx512 = CAMELLIA_TARGET_X86_64 && (cpu.leaf7_ebx & kAvx512Leaf7Ebx) == kAvx512Leaf7Ebx &&
                        (cpu.leaf7_ecx & kAvx512Leaf7Ecx) == kAvx512Leaf7Ecx &&
                        (cpu.xcr0_low & kAvx512Xcr0) == kAvx512Xcr0;
    return avx512 ? X86Path::avx512 : X86Path::avx2;
}

CAMELLIA_INLINE X86CpuWords read_x86_cpu() {
    X86CpuWords cpu{};
    unsigned eax, ebx, ecx, edx;
    cpu.has_leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    if (!cpu.has_leaf1) return cpu;
    cpu.leaf1_ecx = ecx;
    if (ecx & bit_OSXSAVE) {
        uint32_t xcr0_high;
        __asm__("xgetbv" : "=a"(cpu.xcr0_low), "=d"(xcr0_high) : "c"(0));
    }
    cpu.has_leaf7 = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0;
    if (cpu.has_leaf7) {
        cpu.leaf7_ebx = ebx;
        cpu.leaf7_ecx = ecx;
    }
    return cpu;
}

CAMELLIA_INLINE const PathOps &detect_path() {
    switch (x86_path_for(read_x86_cpu())) {
    case X86Path::avx512:
#if CAMELLIA_HOLDS_AVX512
        return camellia_path_avx512;
#endif
    case X86Path::avx2: return camellia_path_avx2;
    case X86Path::ssse3: return camellia_path_ssse3;
    case X86Path::table: break;
    }
    return camellia_path_table;
}

} // namespace

// The path chosen on first use. No code runs at load time; threads that call
// first at once all compute the same answer and store it atomically, so the
// race is benign and free of data races. The answer is a property of the
// processor, never of a key or a block. The compiler's atomic built-ins, not
// std::atomic: they are inlined at every optimisation level (std::atomic's
// members are calls at -Os and in Debug builds).
extern "C" CAMELLIA_LOCAL const PathOps *camellia_selected_path;
const PathOps *camellia_selected_path = nullptr;

namespace {

CAMELLIA_INLINE const PathOps &selected_path() {
    const PathOps *path = __atomic_load_n(&camellia_selected_path, __ATOMIC_RELAXED);
    if (path == nullptr) {
        path = &detect_path();
        __atomic_store_n(&camellia_selected_path, path, __ATOMIC_RELAXED);
    }
    return *path;
}
#else
CAMELLIA_INLINE const PathOps &selected_path() { return CAMELLIA_FIXED_PATH; }
#endif

} // namespace

// ---------------------------------------------------------------------------
// The library's record of itself
// ---------------------------------------------------------------------------
//
// A read-only record in the library image, for a program that loads the
// library and wants to say which library it runs (camellia-tool --version):
// the version, the configured path and where the path actually taken can be
// read. It is not an export and no code reads it. On ELF targets it is a
// note (in a PT_NOTE segment, found through the loaded object's program
// headers); in a DLL the same bytes form the section .camrec.
//
// Note header: name size 9, description size, type 1, name "camellia\0"
// padded to 4 bytes. The description, in 32-bit words of the target's byte
// order and NUL-terminated names padded with NULs to a multiple of 4 bytes:
//   format (1); version major, minor, patch (camellia.h's);
//   the choice: the offset from this word to camellia_selected_path (a
//     pointer to the chosen path's entry points, null before the first
//     call), or 0 in a build that does not choose at run time;
//   the configured path's name ("auto" or the pinned path);
//   for every path held: its name, then a word, the offset from that word
//   to the path's entry points (camellia_path_<name>).
// Offsets are PC-relative, resolved by the linker: the record needs no
// relocation at load time and stays read-only. In a build that does not
// choose, the one path held is the path taken.
#if defined(__GNUC__) && (defined(__ELF__) || defined(_WIN32))
#define CAMELLIA_QUOTE_(text) #text
#define CAMELLIA_QUOTE(text) CAMELLIA_QUOTE_(text)
#define CAMELLIA_ASM_NAME(name) CAMELLIA_QUOTE(__USER_LABEL_PREFIX__) #name
#if defined(__ELF__)
#define CAMELLIA_RECORD_SECTION ".pushsection .note.camellia, \"a\", %note\n"
#define CAMELLIA_RECORD_SECTION_END ".popsection\n"
#else
// The PE assembler has no section stack. GCC writes the file's top-level
// assembly first, in the text section the file starts in, and returns to it.
#define CAMELLIA_RECORD_SECTION ".section .camrec, \"dr\"\n"
#define CAMELLIA_RECORD_SECTION_END ".text\n"
#endif
#if CAMELLIA_CHOOSES_X86_PATH
#define CAMELLIA_RECORD_CHOICE ".long " CAMELLIA_ASM_NAME(camellia_selected_path) " - .\n"
#else
#define CAMELLIA_RECORD_CHOICE ".long 0\n"
#endif
#define CAMELLIA_RECORD_PATH(name, Type) \
    ".asciz \"" #name "\"\n.balign 4\n.long " CAMELLIA_ASM_NAME(camellia_path_##name) " - .\n"
__asm__(CAMELLIA_RECORD_SECTION
        ".balign 4\n"
        ".long 9, 2f - 1f, 1\n"
        ".asciz \"camellia\"\n"
        ".balign 4\n"
        "1:\n"
        ".long 1, " CAMELLIA_QUOTE(CAMELLIA_VERSION_MAJOR) ", " CAMELLIA_QUOTE(CAMELLIA_VERSION_MINOR) ", "
        CAMELLIA_QUOTE(CAMELLIA_VERSION_PATCH) "\n"
        CAMELLIA_RECORD_CHOICE
        ".asciz " CAMELLIA_QUOTE(CAMELLIA_CONFIGURED_PATH) "\n"
        ".balign 4\n"
        CAMELLIA_EACH_PATH(CAMELLIA_RECORD_PATH)
        "2:\n"
        CAMELLIA_RECORD_SECTION_END);
#endif

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) { selected_path().feistel(x, k, y); }

void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {
    // No lookups: one form serves every path.
    const Half left = load_half(state), right = load_half(state + 8);
    const Half left_key = load_half(kl), right_key = load_half(kr);
    store_half(state, fl(left, left_key));
    store_half(state + 8, fl_inv(right, right_key));
}

void Camellia_Ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    selected_path().ekeygen(key_bits, raw_key, key_table);
}

void Camellia_Encrypt(int32_t key_bits, const uint8_t *plaintext, const uint8_t *key_table,
                      uint8_t *ciphertext) {
    const PathOps &path = selected_path();
    (key_bits == 128 ? path.encrypt_18 : path.encrypt_24)(plaintext, key_table, ciphertext);
}

void Camellia_Decrypt(int32_t key_bits, const uint8_t *ciphertext, const uint8_t *key_table,
                      uint8_t *plaintext) {
    const PathOps &path = selected_path();
    (key_bits == 128 ? path.decrypt_18 : path.decrypt_24)(ciphertext, key_table, plaintext);
}

#if defined(_WIN32)
// The DLL entry hook: loading and unloading do no work, so every reason
// reports success. Not exported.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) { return 1; }
#endif
