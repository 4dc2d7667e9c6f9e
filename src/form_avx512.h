// SPDX-License-Identifier: MIT
// The AVX-512 form (x86-64): its round, FL layer, key schedule and block
// loops.
#ifndef CAMELLIA_FORM_AVX512_H
#define CAMELLIA_FORM_AVX512_H

// The same rules as the lane forms (lane.h), with a wider lookup: each entry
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

#if CAMELLIA_AVX512_NATIVE
#include <immintrin.h>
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
// As for the x86 lane code (lane_x86.h): _FLATTENED, not forced inline, as
// the generic helpers (for_each_constant's bodies) that call these have no
// target and a forced inline across the mismatch is an error; _OWN, the
// entry points, each a function of its own that inlines them all.
#if CAMELLIA_AVX512_NATIVE && !defined(__clang__)
// GCC's scheduler after register allocation, with its generic model, moves
// the round's copies out of the order they are written in (the longest
// first) and costs these functions some 5% per block and 4 to 11% per key
// setup on family 26. Only this pass is turned off, and only in the entry
// points, where every helper is inlined; clang has no such attribute and
// schedules by its own model.
#define CAMELLIA_AVX512_SCHEDULING __attribute__((optimize("no-schedule-insns2")))
#else
#define CAMELLIA_AVX512_SCHEDULING
#endif
#define CAMELLIA_AVX512_FLATTENED inline CAMELLIA_AVX512_TARGET
#define CAMELLIA_AVX512_OWN CAMELLIA_AVX512_TARGET __attribute__((flatten, noinline)) CAMELLIA_AVX512_SCHEDULING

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

CAMELLIA_AVX512_FLATTENED V128 load16(const void *p) {
    return CAMELLIA_X512(_mm_loadu_si128)(static_cast<const V128 *>(p));
}
CAMELLIA_AVX512_FLATTENED V128 load8(const uint8_t *p) {
    return CAMELLIA_X512(_mm_loadl_epi64)(reinterpret_cast<const V128 *>(p));
}
CAMELLIA_AVX512_FLATTENED void store8(uint8_t *p, V128 v) { CAMELLIA_X512(_mm_storel_epi64)(reinterpret_cast<V128 *>(p), v); }
CAMELLIA_AVX512_FLATTENED void store16(uint8_t *p, V128 v) { CAMELLIA_X512(_mm_storeu_si128)(reinterpret_cast<V128 *>(p), v); }
// A three-input logic instruction is fastest through its first operand, the
// one it overwrites (2 cycles on family 26, against about 3 through the
// others): wherever it sits on a chain, the latest input goes first, and
// each XOR of three below is written in that order.
CAMELLIA_AVX512_FLATTENED V128 xor3(V128 a, V128 b, V128 c) {
    return CAMELLIA_X512(_mm_ternarylogic_epi64)(a, b, c, 0x96);
}
CAMELLIA_AVX512_FLATTENED V128 shuffle(V128 v, const Control &c) { return CAMELLIA_X512(_mm_shuffle_epi8)(v, load16(c.lane)); }

// (a:b << c) >> 16 in each 16-bit lane, c in 0..15. SIMDe lacks the VBMI2
// double shifts (and a 16-bit variable shift left): the emulated build takes
// these portable fallbacks of the instructions' definitions.
CAMELLIA_AVX512_FLATTENED V128 shift_double16(V128 a, V128 b, V128 c) {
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
CAMELLIA_AVX512_FLATTENED V128 shift_double64(V128 a, V128 b) {
#if CAMELLIA_AVX512_NATIVE
    return _mm_shldi_epi64(a, b, S);
#else
    return simde_mm_or_si128(simde_mm_slli_epi64(a, S), simde_mm_srli_epi64(b, 64 - S));
#endif
}

// Each word's byte rotated left by its count.
CAMELLIA_AVX512_FLATTENED V128 rotate_words(V128 v, const Counts &c) { return shift_double16(v, v, load16(c.word)); }

// Bytes 3 and 6, the s4 lanes, in and out of index form.
constexpr Counts kToIndexForm = {{0, 0, 0, 1, 0, 0, 1, 0}}, kFromIndexForm = {{0, 0, 0, 7, 0, 0, 7, 0}};
CAMELLIA_AVX512_FLATTENED V128 to_index_form(V128 v) { return rotate_words(v, kToIndexForm); }
CAMELLIA_AVX512_FLATTENED V128 from_index_form(V128 v) { return rotate_words(v, kFromIndexForm); }

// Eight bytes (lanes 0..7) as a half: each twice, in index form.
CAMELLIA_AVX512_FLATTENED V128 to_half(V128 bytes) {
    return to_index_form(CAMELLIA_X512(_mm_unpacklo_epi8)(bytes, bytes));
}
CAMELLIA_AVX512_FLATTENED V128 load_half(const uint8_t *p) { return to_half(load8(p)); }
// A half's eight bytes, out of index form, in lanes 0..7.
constexpr Control make_single_bytes() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = static_cast<uint8_t>(lane < 8 ? 2 * lane : 0x80);
    return c;
}
constexpr Control kSingleBytes = make_single_bytes();
CAMELLIA_AVX512_FLATTENED V128 bytes_of(V128 half) { return shuffle(from_index_form(half), kSingleBytes); }

// SBOX bytes 64q .. 64q + 63 in register q.
struct Sbox {
    V512 q[4];
};
CAMELLIA_AVX512_FLATTENED Sbox load_sbox() {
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
CAMELLIA_AVX512_FLATTENED V512 widen(V128 v) { return _mm512_castsi128_si512(v); }
CAMELLIA_AVX512_FLATTENED V128 low_lanes(V512 v) { return V128{v[0], v[1]}; }
#else
CAMELLIA_AVX512_FLATTENED V512 widen(V128 v) { return simde_mm512_broadcast_i32x4(v); }
CAMELLIA_AVX512_FLATTENED V128 low_lanes(V512 v) { return simde_mm512_castsi512_si128(v); }
#endif

// SBOX[index] in each of the 16 lanes.
CAMELLIA_AVX512_FLATTENED V128 substitute(const Sbox &s, V128 index) {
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
CAMELLIA_AVX512_FLATTENED V128 place(V128 sub) {
    if constexpr (N < kOwnHalfCopies) {
        // Zero-masked with every lane kept: GCC 12's unmasked form warns of
        // its own undefined operand.
        return CAMELLIA_X512(_mm_maskz_multishift_epi64_epi8)(0xffff, load16(kDiffusion[N].place.lane), sub);
    } else {
        return shuffle(sub, kDiffusion[N].place);
    }
}
template <int N>
CAMELLIA_AVX512_FLATTENED V128 turn(V128 placed) {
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
// compilation keeps (CAMELLIA_AVX512_OWN); each XOR takes its latest input
// first, and the two latest meet only in the last.
CAMELLIA_AVX512_FLATTENED V128 f(const Sbox &s, V128 index, V128 other) {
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
CAMELLIA_AVX512_FLATTENED void rounds(const Sbox &s, V128 index, V128 &x, V128 &y, Key key,
                                   V128 last_xor = CAMELLIA_X512(_mm_setzero_si128)()) {
    for_each_constant<N>([&](auto r) CAMELLIA_ALWAYS_INLINE {
        constexpr int next = decltype(r)::value + 1;
        V128 out;
        if constexpr (next < N) {
            const V128 k = key(std::integral_constant<int, next>{});
            index = f(s, index, y ^ k);
            out = index ^ k;
        } else {
            out = f(s, index, y ^ last_xor);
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
CAMELLIA_AVX512_FLATTENED V128 masked32(V128 v, unsigned mask, V128 a, V128 b) {
    return CAMELLIA_X512(_mm_mask_ternarylogic_epi32)(v, static_cast<uint8_t>(mask), a, b, Function);
}
CAMELLIA_AVX512_FLATTENED V128 rotl1_words(V128 v) { return CAMELLIA_X512(_mm_rol_epi32)(v, 1); }

// Half h in layout A (bytes outside the mask zero) and in layout B.
CAMELLIA_AVX512_FLATTENED V128 layout_a(V128 h, uint16_t bytes = 0xffff) {
    return CAMELLIA_X512(_mm_maskz_multishift_epi64_epi8)(bytes, load16(kHalfA.lane), h);
}
CAMELLIA_AVX512_FLATTENED V128 layout_b(V128 h) { return shuffle(from_index_form(h), kHalfB); }

// FL of half h with the subkey at key, XORed with the 8 bytes at next (the
// next round's subkey).
CAMELLIA_AVX512_FLATTENED V128 fl_forward(V128 h, const uint8_t *key, const uint8_t *next) {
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
CAMELLIA_AVX512_FLATTENED V128 fl_inverse(V128 h, const uint8_t *key) {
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
CAMELLIA_AVX512_FLATTENED void crypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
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

CAMELLIA_AVX512_FLATTENED void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    const Sbox s = load_sbox();
    store8(y, bytes_of(f(s, load_half(x) ^ load_half(k), load_half(y))));
}

// Key schedule. A key register for cutting: its upper and lower 64 bits as
// native words in lanes 0..7 and 8..15, from its halves.
constexpr Control make_register_bytes() {
    Control c{};
    for (int lane = 0; lane < 16; ++lane) c.lane[lane] = static_cast<uint8_t>(16 * (lane / 8) + 2 * (7 - lane % 8));
    return c;
}
constexpr Control kRegisterBytes = make_register_bytes();
CAMELLIA_AVX512_FLATTENED V128 register_of(V128 left, V128 right) {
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
CAMELLIA_AVX512_FLATTENED V128 rotate(V128 v) {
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
CAMELLIA_AVX512_FLATTENED void cut_subkeys(const V128 (&reg)[4], uint8_t *key_table) {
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
CAMELLIA_AVX512_FLATTENED void expand_key(const uint8_t *key, uint8_t *key_table, bool bits_192 = false) {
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

// The AVX-512 path: its own loops (form.h says why), compiled for AVX-512.
struct Avx512Path {
    template <int Groups>
    CAMELLIA_AVX512_OWN static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, false>(in, key_table, out);
    }
    template <int Groups>
    CAMELLIA_AVX512_OWN static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, true>(in, key_table, out);
    }
    // One body for 192 and 256 bits, and for the all-zero key that every
    // other length reads (key_to_read, loops.h).
    CAMELLIA_AVX512_OWN static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
        if (key_bits == 128) {
            x512::expand_key<128>(raw_key, key_table);
        } else {
            x512::expand_key<256>(key_to_read(key_bits, raw_key), key_table, key_bits == 192);
        }
    }
    CAMELLIA_AVX512_OWN static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
        x512::feistel(x, k, y);
    }
};
#define CAMELLIA_AVX512_PATH_(X) X(avx512, Avx512Path)

} // namespace

#endif // CAMELLIA_FORM_AVX512_H
