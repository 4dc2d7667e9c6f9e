// SPDX-License-Identifier: MIT
// The AVX2 form: SBOX selected two steps per 256-bit shuffle.
#ifndef CAMELLIA_FORM_AVX2_H
#define CAMELLIA_FORM_AVX2_H

namespace {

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
// register copies that make this slower than the SSSE3 form.) Called from
// code compiled for SSSE3, so not forced inline: the flatten of its F
// (Avx2Rounds::f) inlines it.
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

// F's keyed input is t = x ^ k in both 128-bit halves, as the two halves
// of the selection take it, and F is computed on the two halves' partial
// results, whose XOR it is, without folding them first (the diffusion acts
// on each half alike); a round then makes F whole in both halves with one
// exchange of halves, which also yields the next index in both. Folding the
// selection and broadcasting the next index again took about 9 of the
// round's 40 cycles on Zen 3.
struct Avx2Rounds {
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

    static CAMELLIA_AVX2_FLATTENED __m256i values(__m256i t) {
        return substitute(joined_index(t), std::make_integer_sequence<int, 8>{});
    }
    static CAMELLIA_AVX2_FLATTENED Keyed keyed(Vec x, Vec k) {
        return {_mm256_broadcastsi128_si256(x ^ k)};
    }
    static void round(Vec &y, Keyed &t, Vec next_key);
    static void last_round(Vec &y, const Keyed &t);

    static __m256i f(__m256i t, __m256i extra);
};

CAMELLIA_AVX2_FLATTENED Vec256 diffusion(int n, Vec256 v) {
    return {_mm256_shuffle_epi8(v.v, _mm256_broadcastsi128_si256(load16(kDiffusion[n].lane)))};
}

// F(t) ^ extra in both halves, as Ssse3Rounds::f on one (see Keyed).
CAMELLIA_AVX2_OWN __m256i Avx2Rounds::f(__m256i t, __m256i extra) {
    const auto p = f_parts(Vec256{values(t)});
    __m256i early = p.part[0].v ^ extra;
    __asm__("" : "+x"(early));
    return early ^ p.part[1].v;
}
// F's two halves with y ^ next_key XORed into the low one: the exchange of
// halves then gives y ^ next_key ^ F, the next index, in both.
CAMELLIA_AVX2_FLATTENED void Avx2Rounds::round(Vec &y, Keyed &t, Vec next_key) {
    const __m256i halves = f(t.both, _mm256_zextsi128_si256(y ^ next_key));
    t.both = halves ^ _mm256_permute2x128_si256(halves, halves, 0x01);
    y = _mm256_castsi256_si128(t.both) ^ next_key;
}
CAMELLIA_AVX2_FLATTENED void Avx2Rounds::last_round(Vec &y, const Keyed &t) {
    const __m256i halves = f(t.both, _mm256_zextsi128_si256(y));
    y = _mm256_castsi256_si128(halves) ^ _mm256_extracti128_si256(halves, 1);
}

static_assert(keeps_form_contract<LaneForm<Avx2Rounds>>(), "the AVX2 form keeps the round contract");

// The AVX2 path: the generic loops over this form, compiled for AVX2.
CAMELLIA_DEFINE_PATH(Avx2Path, LaneForm<Avx2Rounds>, CAMELLIA_AVX2_OWN)
#define CAMELLIA_AVX2_PATH_(X) X(avx2, Avx2Path)

} // namespace

#endif // CAMELLIA_FORM_AVX2_H
