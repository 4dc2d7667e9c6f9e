// SPDX-License-Identifier: MIT
// What the 16-lane forms (SSSE3, AVX2, NEON) share: the diffusion built
// from the P-function, F in parts, the FL layer, and the lane form itself
// (LaneForm), which each instruction set completes with its rounds.
#ifndef CAMELLIA_LANE_H
#define CAMELLIA_LANE_H

// The same F-function and FL layer with no memory address and no branch
// depending on the data. Every substitution reads all 256 bytes of SBOX, in
// order, from SBOX itself into vector registers, and takes each substituted
// byte with a byte shuffle (x86 pshufb, AArch64 tbl), whose timing does not
// depend on the index bytes. No other substitution table exists anywhere:
// s2, s3 and s4 are one-bit rotations on the vector, as in the table form.
//
// A half block or subkey is the low 8 lanes of a 16-byte vector, byte 0 in
// lane 0 (on AArch64 in index form, lane_neon.h); what the upper 8 lanes hold
// never reaches a result. Shuffle controls use 0x80 for
// "zero": pshufb clears a lane whose control has the top bit set, tbl one
// whose control is 16 or more.


namespace {

// RFC 3713's F applies s4 to bytes 3 and 6 of its input.
constexpr bool takes_s4(int byte) { return byte == 3 || byte == 6; }

} // namespace

#if CAMELLIA_TARGET_X86
#include "lane_x86.h"
#else
#include "lane_neon.h"
#endif

namespace {

// Shuffle control for "zero this lane".
constexpr uint8_t kZero = 0x80;

// F's substitution (Rounds::values) yields every SBOX value the eight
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

CAMELLIA_LANE_INLINE Vec diffusion(int n, Vec v) { return shuffle(v, load16(kDiffusion[n].lane)); }

// F's result in lanes 0..7, in parts by when they are ready: the copies of
// sub, then (index form) those of low << 2, then those of low << 1 and low
// >> 1. F is the XOR of the parts.
constexpr int kFParts = kIndexForm ? 3 : 2;
template <class V>
struct FParts {
    V part[kFParts];
};

// V is Vec, or for the AVX2 form Vec256 (lane_x86.h: two selections of 16
// lanes, one per 128-bit half), whose own double_low, shifts, diffusion and
// xor_pair act on each half alike. xor_pair keeps the tree of XORs as it is
// written where a compiler would re-associate it (lane_neon.h).
template <class V>
CAMELLIA_LANE_INLINE FParts<V> f_parts(const V &sub) {
    const V low = double_low(sub);
    const V left = shift_left16<1>(low), right = shift_right16<1>(low);
    const V from_sub = xor_pair(xor_pair(diffusion(0, sub), diffusion(1, sub)), xor_pair(diffusion(2, sub), diffusion(3, sub)));
    const V from_shifted =
        xor_pair(xor_pair(diffusion(4, left), diffusion(5, left)), xor_pair(diffusion(6, right), diffusion(7, right)));
    if constexpr (kIndexForm) {
        const V left2 = shift_left16<2>(low);
        return {{from_sub, xor_pair(diffusion(8, left2), diffusion(9, left2)), from_shifted}};
    } else {
        return {{from_sub, from_shifted}};
    }
}


// FL's one-bit rotation of the big-endian word in bytes 0..3, delivered in
// bytes 4..7: 16-bit lane i is built as (byte i + 1, byte i), so that after a
// shift left by one its high byte is byte i of the rotated word.
constexpr Control kRotatePairs = {{1, 0, 2, 1, 3, 2, 0, 3, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};
constexpr Control kRotatedToWord1 = {
    {kZero, kZero, kZero, kZero, 1, 3, 5, 7, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};
constexpr Control kWord1ToWord0 = {
    {4, 5, 6, 7, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero}};

CAMELLIA_LANE_INLINE Vec rotl1_word0_to_word1(Vec v) {
    return shuffle(shift_left16<1>(shuffle(v, load16(kRotatePairs.lane))), load16(kRotatedToWord1.lane));
}
CAMELLIA_LANE_INLINE Vec word1_to_word0(Vec v) { return shuffle(v, load16(kWord1ToWord0.lane)); }

// A lane form, as form.h states the contract: what every lane form shares,
// with the rounds of one instruction set (Rounds: Keyed, keyed, round and
// last_round, over the substitution of that instruction set).
template <class Rounds>
struct LaneForm {
    using Half = Vec;
    static constexpr bool constant_offsets() { return true; }
    // Halves and subkeys in index form where the target keeps it.
    static CAMELLIA_LANE_FLATTENED Half load(const uint8_t *p) { return to_index_form(load_low8(p)); }
    static CAMELLIA_LANE_FLATTENED void store(uint8_t *p, Half h) { store_low8(p, from_index_form(h)); }
    using Keyed = typename Rounds::Keyed;
    static CAMELLIA_LANE_FLATTENED Keyed keyed(Half x, Half k) { return Rounds::keyed(x, k); }
    static CAMELLIA_LANE_FLATTENED void round(Half &y, Keyed &t, Half next_key) { Rounds::round(y, t, next_key); }
    static CAMELLIA_LANE_FLATTENED void last_round(Half &y, const Keyed &t) { Rounds::last_round(y, t); }
    // The FL layer's subkey is read as it is, not in index form.
    static CAMELLIA_LANE_FLATTENED Half fl(Half h, const uint8_t *key) {
        const Vec k = load_low8(key);
        h = from_index_form(h);
        h = h ^ rotl1_word0_to_word1(h & k);
        return to_index_form(h ^ word1_to_word0(h | k));
    }
    static CAMELLIA_LANE_FLATTENED Half fl_inv(Half h, const uint8_t *key) {
        const Vec k = load_low8(key);
        h = from_index_form(h);
        h = h ^ word1_to_word0(h | k);
        return to_index_form(h ^ rotl1_word0_to_word1(h & k));
    }
    static CAMELLIA_LANE_FLATTENED Half complement(Half h) { return ~h; }
    // From the lanes through general registers: a copy through a byte
    // buffer became, in the key schedule, a stack slot per register and
    // byte loads from it, over a kilobyte of stack frame.
    static CAMELLIA_LANE_FLATTENED uint64_t big_endian(Half h) {
        h = from_index_form(h);
        return join(swap_bytes(lane_word0(h)), swap_bytes(lane_word1(h)));
    }
};

} // namespace

#endif // CAMELLIA_LANE_H
