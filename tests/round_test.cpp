// SPDX-License-Identifier: MIT
// The F-function round and the FL layer, against RFC 3713's own tables and
// equations.
#include <gtest/gtest.h>

#include <array>

#include "camellia.h"
#include "path_under_test.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

// Run once per held path (path_under_test.h).
using Feistel = OnHeldPath;

using Half = std::array<uint8_t, 8>;

Half half_of(const Bytes &b) {
    Half h{};
    std::copy(b.begin(), b.begin() + 8, h.begin());
    return h;
}

// F(x, k) byte by byte with RFC 3713's four printed S-boxes and its
// P-function equations, independent of how the library derives them.
Half reference_f(const Half &x, const Half &k) {
    static const Bytes s[4] = {rfc_bytes("SBOX1"), rfc_bytes("SBOX2"), rfc_bytes("SBOX3"),
                               rfc_bytes("SBOX4")};
    static const int box_of_position[8] = {0, 1, 2, 3, 1, 2, 3, 0};
    uint8_t u[8];
    for (int i = 0; i < 8; ++i)
        u[i] = s[box_of_position[i]][static_cast<uint8_t>(x[static_cast<std::size_t>(i)] ^
                                                          k[static_cast<std::size_t>(i)])];
    // RFC 3713's P-function: output byte i is the XOR of the u_j listed.
    static const std::vector<int> terms[8] = {{0, 2, 3, 5, 6, 7}, {0, 1, 3, 4, 6, 7}, {0, 1, 2, 4, 5, 7},
                                              {1, 2, 3, 4, 5, 6}, {0, 1, 5, 6, 7},    {1, 2, 4, 6, 7},
                                              {2, 3, 4, 5, 7},    {0, 3, 4, 5, 6}};
    Half z{};
    for (std::size_t i = 0; i < 8; ++i)
        for (int j : terms[i]) z[i] ^= u[j];
    return z;
}

Half xor_half(const Half &a, const Half &b) {
    Half r{};
    for (std::size_t i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    return r;
}

uint32_t word_at(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t rotl1(uint32_t w) { return (w << 1) | (w >> 31); }

} // namespace

TEST(Sbox, IsRfcSbox1) {
    EXPECT_EQ(Bytes(SBOX, SBOX + 256), rfc_bytes("SBOX1"));
}

// Each byte position of the F-function input takes all 256 values (the other
// bytes random), so s1..s4 are checked for every input at every position.
TEST_F(Feistel, MatchesRfcTablesAtEveryPositionForAllInputs) {
    std::mt19937 rng(7);
    for (std::size_t position = 0; position < 8; ++position) {
        for (int v = 0; v < 256; ++v) {
            Half x = half_of(random_bytes(rng, 8)), k = half_of(random_bytes(rng, 8));
            x[position] = static_cast<uint8_t>(v ^ k[position]);
            const Half y = half_of(random_bytes(rng, 8));
            Guarded out(Bytes(y.begin(), y.end()), position % 4);
            Camellia_Feistel(x.data(), k.data(), out.data());
            const Half expected = xor_half(y, reference_f(x, k));
            ASSERT_EQ(out.bytes(), Bytes(expected.begin(), expected.end()))
                << "position " << position << " value " << v;
            ASSERT_TRUE(out.intact());
        }
    }
}

TEST_F(Feistel, AppliedTwiceRestoresTheTargetAndLeavesInputsAlone) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 64; ++trial) {
        const Bytes x = random_bytes(rng, 8), k = random_bytes(rng, 8), y = random_bytes(rng, 8);
        Guarded gx(x, 1), gk(k, 3), gy(y, 5);
        Camellia_Feistel(gx.data(), gk.data(), gy.data());
        EXPECT_NE(gy.bytes(), y);
        Camellia_Feistel(gx.data(), gk.data(), gy.data());
        EXPECT_EQ(gy.bytes(), y);
        EXPECT_EQ(gx.bytes(), x);
        EXPECT_EQ(gk.bytes(), k);
        EXPECT_TRUE(gx.intact() && gk.intact() && gy.intact());
        // No byte past x, k or y is read or written.
        const AtPageEnd ex(x), ek(k);
        AtPageEnd ey(y);
        Camellia_Feistel(ex.data(), ek.data(), ey.data());
        Bytes once = y;
        Camellia_Feistel(x.data(), k.data(), once.data());
        EXPECT_EQ(ey.bytes(), once);
    }
}

// y may be the same memory as x or k: all eight substituted bytes are formed
// before y is written.
TEST_F(Feistel, TargetMayAliasTheInputOrTheSubkey) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 64; ++trial) {
        const Half x = half_of(random_bytes(rng, 8)), k = half_of(random_bytes(rng, 8));
        Half same_as_x = x, same_as_k = k, both = x;
        Camellia_Feistel(same_as_x.data(), k.data(), same_as_x.data());
        EXPECT_EQ(same_as_x, xor_half(x, reference_f(x, k)));
        Camellia_Feistel(x.data(), same_as_k.data(), same_as_k.data());
        EXPECT_EQ(same_as_k, xor_half(k, reference_f(x, k)));
        Camellia_Feistel(both.data(), both.data(), both.data());
        EXPECT_EQ(both, xor_half(x, reference_f(x, x)));
    }
}

// FL and FL^-1 of RFC 3713 on whole words, for chosen subkeys whose effect
// is known in closed form.
TEST(FLlayer, KnownSubkeysGiveTheClosedForm) {
    const Bytes state = from_hex("0123456789abcdeffedcba9876543210");
    const uint32_t l0 = 0x01234567u, l1 = 0x89abcdefu, r0 = 0xfedcba98u, r1 = 0x76543210u;
    struct Case {
        const char *name;
        Bytes kl, kr;
        uint32_t l0, l1, r0, r1;
    } const cases[] = {
        // AND terms vanish, OR terms reduce to the other word.
        {"zero", Bytes(8, 0), Bytes(8, 0), l0 ^ l1, l1, r0 ^ r1, r1},
        // AND keeps the word, OR saturates.
        {"ones", Bytes(8, 0xff), Bytes(8, 0xff), ~l0, l1 ^ rotl1(l0), ~r0, r1 ^ rotl1(~r0)},
        // kl = (all ones, zero): FL's second step uses the updated L1.
        {"mixed", from_hex("ffffffff00000000"), from_hex("00000000ffffffff"),
         l0 ^ (l1 ^ rotl1(l0)), l1 ^ rotl1(l0), ~r0, r1},
    };
    for (const Case &c : cases) {
        Guarded buf(state, 1), kl(c.kl, 2), kr(c.kr, 3);
        Camellia_FLlayer(buf.data(), kl.data(), kr.data());
        const uint8_t *p = buf.data();
        EXPECT_EQ(word_at(p), c.l0) << c.name;
        EXPECT_EQ(word_at(p + 4), c.l1) << c.name;
        EXPECT_EQ(word_at(p + 8), c.r0) << c.name;
        EXPECT_EQ(word_at(p + 12), c.r1) << c.name;
        EXPECT_TRUE(buf.intact() && kl.intact() && kr.intact()) << c.name;
    }
}

// FL^-1 with a subkey undoes FL with it: the left half, moved to the right
// and run through the layer again with kr = kl, comes back.
TEST(FLlayer, InverseUndoesForwardWithTheSameSubkey) {
    std::mt19937 rng(10);
    for (int trial = 0; trial < 256; ++trial) {
        const Bytes state = random_bytes(rng, 16), key = random_bytes(rng, 8);
        Bytes buf = state;
        Camellia_FLlayer(buf.data(), key.data(), key.data());
        SwapHalf(buf.data());
        Camellia_FLlayer(buf.data(), key.data(), key.data());
        EXPECT_EQ(Bytes(buf.begin() + 8, buf.end()), Bytes(state.begin(), state.begin() + 8));
    }
}

// Subkeys inside the state: all inputs are read before the state is written.
TEST(FLlayer, SubkeysMayLieInsideTheState) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 64; ++trial) {
        const Bytes state = random_bytes(rng, 16);
        const Bytes left(state.begin(), state.begin() + 8), right(state.begin() + 8, state.end());
        Bytes separate = state, inside = state;
        Camellia_FLlayer(separate.data(), right.data(), left.data());
        Camellia_FLlayer(inside.data(), inside.data() + 8, inside.data());
        EXPECT_EQ(inside, separate);
    }
}
