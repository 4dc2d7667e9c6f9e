// SPDX-License-Identifier: MIT
// AArch64 NEON lane primitives: loads and stores of the low 8 lanes,
// shuffles, shifts, the index form and F's XOR pairs.
#ifndef CAMELLIA_LANE_NEON_H
#define CAMELLIA_LANE_NEON_H

#include <arm_neon.h>

namespace {

using Vec = uint8x16_t;

// NEON is part of the AArch64 baseline: every lane function is forced
// inline, and the path's entry points are functions of their own with
// every helper inlined into them.
#define CAMELLIA_LANE_INLINE CAMELLIA_INLINE
#define CAMELLIA_LANE_FLATTENED CAMELLIA_INLINE
#define CAMELLIA_NEON_OWN __attribute__((flatten, noinline))

CAMELLIA_INLINE Vec load_low8(const uint8_t *p) { return vcombine_u8(vld1_u8(p), vdup_n_u8(0)); }
CAMELLIA_INLINE void store_low8(uint8_t *p, Vec v) { vst1_u8(p, vget_low_u8(v)); }
CAMELLIA_INLINE Vec load16(const uint8_t *p) { return vld1q_u8(p); }
CAMELLIA_INLINE Vec shuffle(Vec v, Vec control) { return vqtbl1q_u8(v, control); }
CAMELLIA_INLINE uint32_t lane_word0(Vec v) { return vgetq_lane_u32(vreinterpretq_u32_u8(v), 0); }
CAMELLIA_INLINE uint32_t lane_word1(Vec v) { return vgetq_lane_u32(vreinterpretq_u32_u8(v), 1); }
CAMELLIA_INLINE Vec double_low(Vec v) { return vzip1q_u8(v, v); }
// A shift by one is an add: Neoverse N cores run shifts on one of their two
// vector pipes, adds on both.
template <int N> CAMELLIA_INLINE Vec shift_left16(Vec v) {
    const uint16x8_t lanes = vreinterpretq_u16_u8(v);
    if constexpr (N == 1) return vreinterpretq_u8_u16(vaddq_u16(lanes, lanes));
    return vreinterpretq_u8_u16(vshlq_n_u16(lanes, N));
}
template <int N> CAMELLIA_INLINE Vec shift_right16(Vec v) {
    return vreinterpretq_u8_u16(vshrq_n_u16(vreinterpretq_u16_u8(v), N));
}

// On AArch64 the lane form keeps every half block and subkey in index
// form: bytes 3 and 6, the ones F gives to s4, rotated left by one. Then
// x ^ k is F's index as it stands (s4's index is its byte rotated left by
// one), and nothing waits for a rotation on the round's chain: F delivers
// its result in that form too (kURotated, lane.h), and the next index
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
CAMELLIA_INLINE Vec shift_lanes(Vec v, const LaneShifts &counts) { return vshlq_u8(v, vld1q_s8(counts.lane)); }
CAMELLIA_INLINE Vec to_index_form(Vec v) {
    return veorq_u8(shift_lanes(v, kIndexLeft), shift_lanes(v, kIndexRight));
}
CAMELLIA_INLINE Vec from_index_form(Vec v) {
    return veorq_u8(shift_lanes(v, kPlainRight), shift_lanes(v, kPlainLeft));
}
// F's index is eight lanes, SBOX's values at the same lanes.
constexpr int kS4Lane = 0;

// a ^ b in F's tree of XORs, kept where it is written: GCC re-associates a
// balanced tree into one chain, each EOR waiting for the last (about 10 of
// the round's cycles after the last copy), and a round's XORs with the
// next subkey into F's parts. Each pair's result passes an empty asm, which
// the compiler cannot see through.
CAMELLIA_INLINE Vec xor_pair(Vec a, Vec b) {
    Vec r = a ^ b;
    __asm__("" : "+w"(r));
    return r;
}


} // namespace

#endif // CAMELLIA_LANE_NEON_H
