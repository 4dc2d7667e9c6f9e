// SPDX-License-Identifier: MIT
// The NEON form: SBOX selected by four independent quarter TBLs.
#ifndef CAMELLIA_FORM_NEON_H
#define CAMELLIA_FORM_NEON_H

namespace {

// SBOX[index] in every lane: one tbl per 64-byte quarter of SBOX, with the
// index less 64 times the quarter, gives 0 in every lane whose index falls
// outside that quarter, so exactly one of the four is non-zero in each lane
// and their XOR, two levels deep, is the selection. The four do not wait for
// each other: a chain of tbx, each waiting for the last, took about 22 of the
// round's 50 cycles on the Neoverse models. The empty asm does what it does
// for x86 (form_ssse3.h): without it GCC copies the quarters to the stack once and
// reads them there in every round. Each quarter's load also waits for the
// index, so that the quarters are loaded within this lookup and none is kept
// across lookups: loaded all at once, outside, GCC's key schedule moved two
// of them through stack slots at every substitution.
// F's keyed input is the four quarters' indices, x ^ k ^ 64q for quarter q
// (x and k in index form). A round forms the next round's four as F's parts
// arrive (NeonRounds::round, below), so that the next subkey costs the
// round's chain nothing.
struct NeonRounds {
    struct Keyed {
        Vec quarter[4];
    };

    // k ^ 64q. The empty asm keeps it whole: left to itself GCC XORed x and
    // k first and the offsets after, one more step on the chain.
    static CAMELLIA_INLINE Vec key_part(Vec k, int q) {
        if (q == 0) return k;
        Vec part = veorq_u8(k, vdupq_n_u8(static_cast<uint8_t>(64 * q)));
        __asm__("" : "+w"(part));
        return part;
    }

    static CAMELLIA_INLINE Keyed keyed(Vec x, Vec k) {
        Keyed t;
        for_each_constant<4>([&](auto q) CAMELLIA_ALWAYS_INLINE { t.quarter[q] = veorq_u8(x, key_part(k, q)); });
        return t;
    }

    static CAMELLIA_INLINE Vec values(const Keyed &t) {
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

// The next indices: y ^ next_key, ready long before F, takes F's two early
// parts, then each quarter's offset, then the last part, one XOR after its
// copies. (Taking the offsets first and all three parts per quarter, two
// steps earlier, cost more than it saved on the Neoverse models: those are
// nine more XORs a round.) y ^ F is quarter 0's index less next_key.
CAMELLIA_INLINE void NeonRounds::round(Vec &y, Keyed &t, Vec next_key) {
    const auto p = f_parts(values(t));
    const Vec early = xor_pair(p.part[1], xor_pair(p.part[0], xor_pair(y, next_key)));
    for_each_constant<4>([&](auto q) CAMELLIA_ALWAYS_INLINE {
        t.quarter[q] = xor_pair(p.part[2], key_part(early, q));
    });
    y = veorq_u8(t.quarter[0], next_key);
}
CAMELLIA_INLINE void NeonRounds::last_round(Vec &y, const Keyed &t) {
    const auto p = f_parts(values(t));
    y = veorq_u8(y, veorq_u8(xor_pair(p.part[0], p.part[1]), p.part[2]));
}

static_assert(keeps_form_contract<LaneForm<NeonRounds>>(), "the NEON form keeps the round contract");

// The NEON path: the generic loops over this form.
CAMELLIA_DEFINE_PATH(NeonPath, LaneForm<NeonRounds>, CAMELLIA_NEON_OWN)
#define CAMELLIA_NEON_PATH_(X) X(neon, NeonPath)

} // namespace

#endif // CAMELLIA_FORM_NEON_H
