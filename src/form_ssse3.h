// SPDX-License-Identifier: MIT
// The SSSE3 form: SBOX selected by pshufb, one row per shuffle.
#ifndef CAMELLIA_FORM_SSSE3_H
#define CAMELLIA_FORM_SSSE3_H

namespace {

// F's keyed input is t = x ^ k itself. F is a function of its own (below),
// f(t, e) = F(t) ^ e, e XORed in with F's early part: a round passes y ^
// next_key as e, which is ready long before F, and gets the next index one
// XOR after F's last part, not two.
template <class Rounds>
struct KeyedAsIs {
    using Keyed = Vec;
    static CAMELLIA_SSSE3_INLINE Keyed keyed(Vec x, Vec k) { return x ^ k; }
    static CAMELLIA_SSSE3_INLINE void round(Vec &y, Keyed &t, Vec next_key) {
        t = Rounds::f(t, y ^ next_key);
        y = t ^ next_key;
    }
    static CAMELLIA_SSSE3_INLINE void last_round(Vec &y, const Keyed &t) { y = Rounds::f(t, y); }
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

struct Ssse3Rounds : KeyedAsIs<Ssse3Rounds> {
    static CAMELLIA_SSSE3_INLINE Vec row_entries(const uint8_t *sbox, const RowSelect *select, Vec index, int r) {
        const Vec control = _mm_adds_epu8(index ^ load16(select->lane[r]), _mm_set1_epi8(0x70));
        return shuffle(load16(sbox + 16 * r), control);
    }

    // Rows R... written out, so that every row's offset is a constant. Four
    // running XORs: short chains, few live registers.
    template <int... R>
    static CAMELLIA_SSSE3_INLINE Vec substitute(Vec index, std::integer_sequence<int, R...>) {
        const uint8_t *sbox = SBOX;
        const RowSelect *select = &kRowSelect;
        __asm__ volatile("" : "+r"(sbox), "+r"(select));
        Vec sum[4];
        ((sum[R % 4] = R < 4 ? row_entries(sbox, select, index, R)
                             : sum[R % 4] ^ row_entries(sbox, select, index, R)),
         ...);
        return (sum[0] ^ sum[1]) ^ (sum[2] ^ sum[3]);
    }

    static CAMELLIA_SSSE3_INLINE Vec substitute(Vec index) {
        return substitute(index, std::make_integer_sequence<int, 16>{});
    }
    static CAMELLIA_SSSE3_INLINE Vec values(Vec t) { return substitute(joined_index(t)); }

    static Vec f(Vec t, Vec extra);
};


// F of each x86 lookup, compiled once for its instruction set and called by
// every entry point of its path. Written out in every round, F made each
// x86 vector path tens of kilobytes of code; on AArch64 it is written out,
// in about 2 KiB per entry point. (Inline only so that a build without the
// path emits nothing and warns of nothing.)
// F(t) ^ extra, extra XORed with the early part (the empty asm keeps the
// compilers from moving it to the end).
CAMELLIA_SSSE3_OWN Vec Ssse3Rounds::f(Vec t, Vec extra) {
    const auto p = f_parts(values(t));
    Vec early = p.part[0] ^ extra;
    __asm__("" : "+x"(early));
    return early ^ p.part[1];
}

static_assert(keeps_form_contract<LaneForm<Ssse3Rounds>>(), "the SSSE3 form keeps the round contract");

// The SSSE3 path: the generic loops over this form, compiled for SSSE3.
CAMELLIA_DEFINE_PATH(Ssse3Path, LaneForm<Ssse3Rounds>, CAMELLIA_SSSE3_OWN)
#define CAMELLIA_SSSE3_PATH_(X) X(ssse3, Ssse3Path)

} // namespace

#endif // CAMELLIA_FORM_SSSE3_H
