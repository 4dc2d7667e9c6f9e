// SPDX-License-Identifier: MIT
// x86 lane primitives (SSSE3 and, for the AVX2 form, 256-bit ones): loads
// and stores of the low 8 lanes, shuffles, shifts, F's index.
#ifndef CAMELLIA_LANE_X86_H
#define CAMELLIA_LANE_X86_H

#include <immintrin.h>

namespace {

using Vec = __m128i;

// How a function of the x86 lane code is compiled, by instruction set and
// by how it is inlined:
//   _INLINE     forced inline: called only from code compiled for the same
//               instruction set or a wider one.
//   _FLATTENED  inline, not forced: called from code compiled without the
//               instruction set (the generic loops; for AVX2, the shared lane
//               code), where a forced inline is an error; the flatten of the
//               function that calls it inlines it.
//   _OWN        a function of its own with every helper inlined into it:
//               each form's F and each path's entry points.
// Every lane helper needs SSSE3 (pshufb): the shared lane code is compiled
// for SSSE3, and the AVX2 path compiles it once more, with the VEX encoding.
#define CAMELLIA_SSSE3_INLINE CAMELLIA_INLINE __attribute__((target("ssse3")))
#define CAMELLIA_SSSE3_FLATTENED inline __attribute__((target("ssse3")))
#define CAMELLIA_SSSE3_OWN inline __attribute__((target("ssse3"), noinline, flatten))
#define CAMELLIA_AVX2_INLINE CAMELLIA_INLINE __attribute__((target("avx2")))
#define CAMELLIA_AVX2_FLATTENED inline __attribute__((target("avx2")))
#define CAMELLIA_AVX2_OWN inline __attribute__((target("avx2"), noinline, flatten))
#define CAMELLIA_LANE_INLINE CAMELLIA_SSSE3_INLINE
#define CAMELLIA_LANE_FLATTENED CAMELLIA_SSSE3_FLATTENED

// Bytes 0..7 in both halves, from any address. Where the compiler merges
// two such loads into one wide load, the copy of the low half is one ordinary
// shuffle; a zeroed upper half (_mm_loadl_epi64 alone) got, from clang, a
// VEX movq between registers, an encoding valgrind 3.19 cannot decode.
CAMELLIA_SSSE3_INLINE Vec load_low8(const uint8_t *p) {
    const Vec low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    return _mm_unpacklo_epi64(low, low);
}
CAMELLIA_SSSE3_INLINE void store_low8(uint8_t *p, Vec v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
CAMELLIA_SSSE3_INLINE Vec load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
CAMELLIA_SSSE3_INLINE Vec shuffle(Vec v, Vec control) { return _mm_shuffle_epi8(v, control); }
// Lanes 0..3 and 4..7 as lane words.
CAMELLIA_SSSE3_INLINE uint32_t lane_word0(Vec v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }
CAMELLIA_SSSE3_INLINE uint32_t lane_word1(Vec v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4))); }
// Lanes 0..7 of a, then lanes 0..7 of b.
CAMELLIA_SSSE3_INLINE Vec join_low(Vec a, Vec b) { return _mm_unpacklo_epi64(a, b); }
// Lanes 0..7 of v, each twice: 16-bit lane i holds lane i in both halves.
CAMELLIA_SSSE3_INLINE Vec double_low(Vec v) { return _mm_unpacklo_epi8(v, v); }
// Shifts of the 16-bit lanes.
template <int N> CAMELLIA_SSSE3_INLINE Vec shift_left16(Vec v) { return _mm_slli_epi16(v, N); }
template <int N> CAMELLIA_SSSE3_INLINE Vec shift_right16(Vec v) { return _mm_srli_epi16(v, N); }
// (v + v) - (-1 where the top bit is set).
CAMELLIA_SSSE3_INLINE Vec rotl1_bytes(Vec v) {
    return _mm_sub_epi8(_mm_add_epi8(v, v), _mm_cmpgt_epi8(_mm_setzero_si128(), v));
}

// F's index on x86: t = x ^ k in lanes 0..7 and the same bytes rotated left by
// one in lanes 8..15, so that one substitution of 16 lanes yields SBOX[t_i]
// in lane i and SBOX[t_i <<< 1] in lane 8 + i; s4's values are those of
// lanes 8 + 3 and 8 + 6.
constexpr int kS4Lane = 8;
CAMELLIA_SSSE3_INLINE Vec joined_index(Vec t) { return join_low(t, rotl1_bytes(t)); }
// Half blocks are kept as they are (see the AArch64 index form, lane_neon.h).
constexpr bool kIndexForm = false;
CAMELLIA_SSSE3_INLINE Vec to_index_form(Vec v) { return v; }
CAMELLIA_SSSE3_INLINE Vec from_index_form(Vec v) { return v; }

// F's tree of XORs as the x86 compilers make it.
CAMELLIA_SSSE3_INLINE Vec xor_pair(Vec a, Vec b) { return a ^ b; }

// The same on both 128-bit halves of an AVX2 register, for Avx2Rounds;
// flattened, as the shared lane code that calls them is compiled for SSSE3.
CAMELLIA_AVX2_FLATTENED __m256i joined_index(__m256i t) {
    const __m256i rotated = _mm256_sub_epi8(_mm256_add_epi8(t, t), _mm256_cmpgt_epi8(_mm256_setzero_si256(), t));
    return _mm256_unpacklo_epi64(t, rotated);
}

// Two 16-lane vectors in the halves of one AVX2 register, for the lane code
// that the AVX2 form shares (f_parts). A struct: clang lets no 32-byte
// vector be passed or returned by code compiled for SSSE3, even inlined.
struct Vec256 {
    __m256i v;
};
CAMELLIA_AVX2_FLATTENED Vec256 xor_pair(Vec256 a, Vec256 b) { return {a.v ^ b.v}; }
CAMELLIA_AVX2_FLATTENED Vec256 double_low(Vec256 v) { return {_mm256_unpacklo_epi8(v.v, v.v)}; }
template <int N> CAMELLIA_AVX2_FLATTENED Vec256 shift_left16(Vec256 v) { return {_mm256_slli_epi16(v.v, N)}; }
template <int N> CAMELLIA_AVX2_FLATTENED Vec256 shift_right16(Vec256 v) { return {_mm256_srli_epi16(v.v, N)}; }


} // namespace

#endif // CAMELLIA_LANE_X86_H
