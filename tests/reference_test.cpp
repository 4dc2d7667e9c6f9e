// SPDX-License-Identifier: MIT
// Every held path against a reference Camellia written here from RFC 3713
// alone: its printed S-boxes and Sigma constants (tests/data), its F, FL
// and FL^-1 on 64-bit halves, its key schedule subkey by subkey, and its
// encryption, decryption being encryption with the subkeys in reverse
// order. The reference calls nothing of the library, so a fault in the
// library's shared loops or in one path's own cannot hide behind a check
// built from the same pieces. It follows the library where RFC 3713 leaves
// the choice open: a key length other than 128, 192 or 256 gives the table
// of the 256-bit all-zero key, and every key length but 128 runs 24 rounds.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <utility>

#include "camellia.h"
#include "path_under_test.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

// ---- The reference ---------------------------------------------------------

struct U128 {
    uint64_t hi, lo;
};

uint64_t load64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

void store64(uint64_t v, uint8_t *p) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

U128 rotl128(U128 v, int n) {
    if (n >= 64) {
        std::swap(v.hi, v.lo);
        n -= 64;
    }
    if (n == 0) return v;
    return {v.hi << n | v.lo >> (64 - n), v.lo << n | v.hi >> (64 - n)};
}

uint32_t rotl32(uint32_t v, int n) { return v << n | v >> (32 - n); }

uint64_t sigma(int i) { return load64(rfc_bytes("SIGMA" + std::to_string(i)).data()); }

uint64_t F(uint64_t in, uint64_t ke) {
    static const Bytes s[4] = {rfc_bytes("SBOX1"), rfc_bytes("SBOX2"), rfc_bytes("SBOX3"), rfc_bytes("SBOX4")};
    static const int box[8] = {0, 1, 2, 3, 1, 2, 3, 0};
    const uint64_t x = in ^ ke;
    uint8_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = s[box[i]][static_cast<uint8_t>(x >> (56 - 8 * i))];
    const uint8_t y[8] = {
        static_cast<uint8_t>(t[0] ^ t[2] ^ t[3] ^ t[5] ^ t[6] ^ t[7]),
        static_cast<uint8_t>(t[0] ^ t[1] ^ t[3] ^ t[4] ^ t[6] ^ t[7]),
        static_cast<uint8_t>(t[0] ^ t[1] ^ t[2] ^ t[4] ^ t[5] ^ t[7]),
        static_cast<uint8_t>(t[1] ^ t[2] ^ t[3] ^ t[4] ^ t[5] ^ t[6]),
        static_cast<uint8_t>(t[0] ^ t[1] ^ t[5] ^ t[6] ^ t[7]),
        static_cast<uint8_t>(t[1] ^ t[2] ^ t[4] ^ t[6] ^ t[7]),
        static_cast<uint8_t>(t[2] ^ t[3] ^ t[4] ^ t[5] ^ t[7]),
        static_cast<uint8_t>(t[0] ^ t[3] ^ t[4] ^ t[5] ^ t[6]),
    };
    return load64(y);
}

uint64_t FL(uint64_t in, uint64_t ke) {
    uint32_t x1 = static_cast<uint32_t>(in >> 32), x2 = static_cast<uint32_t>(in);
    const uint32_t k1 = static_cast<uint32_t>(ke >> 32), k2 = static_cast<uint32_t>(ke);
    x2 ^= rotl32(x1 & k1, 1);
    x1 ^= x2 | k2;
    return uint64_t{x1} << 32 | x2;
}

uint64_t FLINV(uint64_t in, uint64_t ke) {
    uint32_t y1 = static_cast<uint32_t>(in >> 32), y2 = static_cast<uint32_t>(in);
    const uint32_t k1 = static_cast<uint32_t>(ke >> 32), k2 = static_cast<uint32_t>(ke);
    y1 ^= y2 | k2;
    y2 ^= rotl32(y1 & k1, 1);
    return uint64_t{y1} << 32 | y2;
}

// RFC 3713's subkeys by name: kw1..kw4, k1..k18 or k1..k24, ke1..ke4 or
// ke1..ke6 (index 0 is kw1, k1, ke1).
struct Subkeys {
    int rounds;
    uint64_t kw[4], k[24], ke[6];
};

Subkeys key_schedule(int32_t key_bits, const uint8_t *raw_key) {
    static const uint8_t zero_key[32] = {};
    const bool defined = key_bits == 128 || key_bits == 192 || key_bits == 256;
    const uint8_t *key = defined ? raw_key : zero_key;
    const int32_t bits = defined ? key_bits : 256;

    const U128 KL = {load64(key), load64(key + 8)};
    U128 KR = {0, 0};
    if (bits == 192) KR = {load64(key + 16), ~load64(key + 16)};
    if (bits == 256) KR = {load64(key + 16), load64(key + 24)};
    uint64_t D1 = KL.hi ^ KR.hi, D2 = KL.lo ^ KR.lo;
    D2 ^= F(D1, sigma(1));
    D1 ^= F(D2, sigma(2));
    D1 ^= KL.hi;
    D2 ^= KL.lo;
    D2 ^= F(D1, sigma(3));
    D1 ^= F(D2, sigma(4));
    const U128 KA = {D1, D2};
    D1 = KA.hi ^ KR.hi;
    D2 = KA.lo ^ KR.lo;
    D2 ^= F(D1, sigma(5));
    D1 ^= F(D2, sigma(6));
    const U128 KB = {D1, D2};

    Subkeys s{};
    // Both halves of a register rotated left by n.
    const auto cut = [](uint64_t &upper, uint64_t &lower, U128 reg, int n) {
        const U128 r = rotl128(reg, n);
        upper = r.hi;
        lower = r.lo;
    };
    uint64_t unused;
    if (bits == 128) {
        s.rounds = 18;
        cut(s.kw[0], s.kw[1], KL, 0);
        cut(s.k[0], s.k[1], KA, 0);
        cut(s.k[2], s.k[3], KL, 15);
        cut(s.k[4], s.k[5], KA, 15);
        cut(s.ke[0], s.ke[1], KA, 30);
        cut(s.k[6], s.k[7], KL, 45);
        cut(s.k[8], unused, KA, 45);
        cut(unused, s.k[9], KL, 60);
        cut(s.k[10], s.k[11], KA, 60);
        cut(s.ke[2], s.ke[3], KL, 77);
        cut(s.k[12], s.k[13], KL, 94);
        cut(s.k[14], s.k[15], KA, 94);
        cut(s.k[16], s.k[17], KL, 111);
        cut(s.kw[2], s.kw[3], KA, 111);
    } else {
        s.rounds = 24;
        cut(s.kw[0], s.kw[1], KL, 0);
        cut(s.k[0], s.k[1], KB, 0);
        cut(s.k[2], s.k[3], KR, 15);
        cut(s.k[4], s.k[5], KA, 15);
        cut(s.ke[0], s.ke[1], KR, 30);
        cut(s.k[6], s.k[7], KB, 30);
        cut(s.k[8], s.k[9], KL, 45);
        cut(s.k[10], s.k[11], KA, 45);
        cut(s.ke[2], s.ke[3], KL, 60);
        cut(s.k[12], s.k[13], KR, 60);
        cut(s.k[14], s.k[15], KB, 60);
        cut(s.k[16], s.k[17], KL, 77);
        cut(s.ke[4], s.ke[5], KA, 77);
        cut(s.k[18], s.k[19], KR, 94);
        cut(s.k[20], s.k[21], KA, 94);
        cut(s.k[22], s.k[23], KL, 111);
        cut(s.kw[2], s.kw[3], KB, 111);
    }
    return s;
}

// The library's key table: kw1, kw2, then each group of six round subkeys
// followed by the FL layer's two (none after the last group), then kw3, kw4.
Bytes table_of(const Subkeys &s) {
    std::vector<uint64_t> slots = {s.kw[0], s.kw[1]};
    for (int r = 0; r < s.rounds; ++r) {
        slots.push_back(s.k[r]);
        if (r % 6 == 5 && r + 1 < s.rounds) {
            slots.push_back(s.ke[r / 3 - 1]);
            slots.push_back(s.ke[r / 3]);
        }
    }
    slots.push_back(s.kw[2]);
    slots.push_back(s.kw[3]);
    Bytes table(8 * slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) store64(slots[i], table.data() + 8 * i);
    return table;
}

Bytes encrypt_with(const Subkeys &s, const Bytes &block) {
    uint64_t D1 = load64(block.data()) ^ s.kw[0], D2 = load64(block.data() + 8) ^ s.kw[1];
    for (int r = 0; r < s.rounds; r += 2) {
        D2 ^= F(D1, s.k[r]);
        D1 ^= F(D2, s.k[r + 1]);
        if (r % 6 == 4 && r + 2 < s.rounds) {
            D1 = FL(D1, s.ke[(r + 2) / 3 - 2]);
            D2 = FLINV(D2, s.ke[(r + 2) / 3 - 1]);
        }
    }
    D2 ^= s.kw[2];
    D1 ^= s.kw[3];
    Bytes out(16);
    store64(D2, out.data());
    store64(D1, out.data() + 8);
    return out;
}

// RFC 3713: decryption is encryption with kw1..kw4 as kw3, kw4, kw1, kw2 and
// the round subkeys and the FL layers' subkeys each in reverse order.
Subkeys reversed(const Subkeys &s) {
    Subkeys r = s;
    const int fl_keys = s.rounds / 3 - 2;
    r.kw[0] = s.kw[2];
    r.kw[1] = s.kw[3];
    r.kw[2] = s.kw[0];
    r.kw[3] = s.kw[1];
    for (int i = 0; i < s.rounds; ++i) r.k[i] = s.k[s.rounds - 1 - i];
    for (int i = 0; i < fl_keys; ++i) r.ke[i] = s.ke[fl_keys - 1 - i];
    return r;
}

// ---- The operations compared -------------------------------------------------

// One operation on one case: the key length, 64 key bytes (of which the
// operation reads what the length says) and the input block or halves.
using Run = Bytes (*)(int32_t key_bits, const Bytes &key, const Bytes &input);

Bytes library_table(int32_t key_bits, const Bytes &key) {
    Bytes table(table_size(key_bits));
    Camellia_Ekeygen(key_bits, key.data(), table.data());
    return table;
}

Bytes library_block(void (*op)(int32_t, const uint8_t *, const uint8_t *, uint8_t *), int32_t key_bits,
                    const Bytes &key, const Bytes &input) {
    const Bytes table = library_table(key_bits, key);
    Bytes out(16);
    op(key_bits, input.data(), table.data(), out.data());
    return out;
}

struct Operation {
    const char *name;
    std::size_t input_size;
    bool takes_subkey;                 // an 8-byte subkey instead of a key and its length
    std::vector<int32_t> key_lengths;  // {0} where it takes a subkey
    Run library, reference;
};

// Key lengths: the three of RFC 3713 and three it does not define.
const std::vector<int32_t> kKeyLengths = {128, 192, 256, 0, 64, 512};

const Operation kOperations[] = {
    {"Camellia_Ekeygen", 0, false, kKeyLengths,
     [](int32_t bits, const Bytes &key, const Bytes &) { return library_table(bits, key); },
     [](int32_t bits, const Bytes &key, const Bytes &) { return table_of(key_schedule(bits, key.data())); }},
    {"Camellia_Encrypt", 16, false, kKeyLengths,
     [](int32_t bits, const Bytes &key, const Bytes &in) { return library_block(Camellia_Encrypt, bits, key, in); },
     [](int32_t bits, const Bytes &key, const Bytes &in) { return encrypt_with(key_schedule(bits, key.data()), in); }},
    {"Camellia_Decrypt", 16, false, kKeyLengths,
     [](int32_t bits, const Bytes &key, const Bytes &in) { return library_block(Camellia_Decrypt, bits, key, in); },
     [](int32_t bits, const Bytes &key, const Bytes &in) {
         return encrypt_with(reversed(key_schedule(bits, key.data())), in);
     }},
    // y ^= F(x, k): the input is x then y, the key k (a 64-bit subkey).
    {"Camellia_Feistel", 16, true, {0},
     [](int32_t, const Bytes &key, const Bytes &in) {
         Bytes y(in.begin() + 8, in.end());
         Camellia_Feistel(in.data(), key.data(), y.data());
         return y;
     },
     [](int32_t, const Bytes &key, const Bytes &in) {
         Bytes y(8);
         store64(load64(in.data() + 8) ^ F(load64(in.data()), load64(key.data())), y.data());
         return y;
     }},
};

constexpr uint64_t kSeed = 0x52464333373133ull;
constexpr int kCases = 64;

// The first 8-byte unit in which two results differ, as "bytes a..b", or "".
std::string first_difference(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size()) return "the length (" + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            const std::size_t unit = i / 8 * 8;
            return "bytes " + std::to_string(unit) + ".." + std::to_string(unit + 7) + " (first differing byte " +
                   std::to_string(i) + ")";
        }
    return "";
}

using Reference = OnHeldPath;

} // namespace

// The reference itself, against the example data RFC 3713 prints.
TEST(ReferenceCipher, GivesTheRfc3713Examples) {
    const auto vectors = rfc_vectors();
    ASSERT_EQ(vectors.size(), 3u);
    for (const Vector &v : vectors) {
        const Subkeys s = key_schedule(v.key_bits, v.key.data());
        EXPECT_EQ(to_hex(encrypt_with(s, v.plaintext)), to_hex(v.ciphertext)) << v.key_bits;
        EXPECT_EQ(to_hex(encrypt_with(reversed(s), v.ciphertext)), to_hex(v.plaintext)) << v.key_bits;
    }
}

// Pseudo-random keys and inputs from one fixed seed through each operation
// of the path and of the reference; each (operation, key length) reports
// its first differing case.
TEST_F(Reference, EveryOperationGivesTheReferenceBytes) {
    std::mt19937_64 rng(kSeed);
    const auto random = [&](std::size_t n) {
        Bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng() >> 56);
        return b;
    };
    for (const Operation &op : kOperations)
        for (int32_t bits : op.key_lengths)
            for (int i = 0; i < kCases; ++i) {
                const Bytes key = random(64), input = random(op.input_size);
                const Bytes got = op.library(bits, key, input), expected = op.reference(bits, key, input);
                const std::string where = first_difference(got, expected);
                if (where.empty()) continue;
                std::ostringstream seed;
                seed << "0x" << std::hex << kSeed;
                const bool defined = bits == 128 || bits == 192 || bits == 256;
                const std::size_t key_read = op.takes_subkey ? 8 : defined ? static_cast<std::size_t>(bits / 8) : 0;
                ADD_FAILURE() << "the " << HeldPath::instance().name() << " path: " << op.name
                              << (op.takes_subkey ? std::string() : ", key length " + std::to_string(bits))
                              << ": case " << i << " of " << kCases << " (std::mt19937_64, seed " << seed.str()
                              << ") is the first to differ from the reference, in " << where
                              << "\n  key       " << (key_read ? to_hex(key.data(), key_read) : "none read")
                              << "\n  input     " << to_hex(input) << "\n  library   " << to_hex(got)
                              << "\n  reference " << to_hex(expected);
                break;
            }
}
