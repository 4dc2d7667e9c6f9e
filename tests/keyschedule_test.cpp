// SPDX-License-Identifier: MIT
// The key schedule: its constant tables, the key table it writes, and the
// exact extent of what it reads and writes.
#include <gtest/gtest.h>

#include <climits>

#include "camellia.h"
#include "path_under_test.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

// Run once per held path (path_under_test.h).
using Ekeygen = OnHeldPath;

// The numbers are part of the check: expect_tables_follow compares them directly with the entries
// of KIDX1 and KIDX2, so they must stay equal to the register indices those tables use.
enum Reg { KL = 0, KA = 4, KR = 8, KB = 12 };

// One 8-byte slot of the key table: the upper half of reg after a left rotation by rotation bits.
// The lower half needs no flag of its own, since turning 64 bits further brings it up: kw2, KL by
// 64, is bytes 8 to 15 of KL. name serves only the failure messages.
struct SlotRule {
    const char *name;
    Reg reg;
    int32_t rotation;
};

// RFC 3713 section 2.4.2, in the order encryption uses the subkeys.
const SlotRule kRules128[CAMELLIA_TABLE_SLOTS_128] = {
    {"kw1", KL, 0},   {"kw2", KL, 64},   {"k1", KA, 0},    {"k2", KA, 64},   {"k3", KL, 15},
    {"k4", KL, 79},   {"k5", KA, 15},    {"k6", KA, 79},   {"ke1", KA, 30},  {"ke2", KA, 94},
    {"k7", KL, 45},   {"k8", KL, 109},   {"k9", KA, 45},   {"k10", KL, 124}, {"k11", KA, 60},
    {"k12", KA, 124}, {"ke3", KL, 77},   {"ke4", KL, 13},  {"k13", KL, 94},  {"k14", KL, 30},
    {"k15", KA, 94},  {"k16", KA, 30},   {"k17", KL, 111}, {"k18", KL, 47},  {"kw3", KA, 111},
    {"kw4", KA, 47},
};
// Serves 192-bit keys too, which differ from 256-bit ones only in how KR is filled. The order of
// the rows is the order of the slots, since reference_table appends them one after another.
const SlotRule kRules256[CAMELLIA_TABLE_SLOTS] = {
    {"kw1", KL, 0},   {"kw2", KL, 64},   {"k1", KB, 0},    {"k2", KB, 64},   {"k3", KR, 15},
    {"k4", KR, 79},   {"k5", KA, 15},    {"k6", KA, 79},   {"ke1", KR, 30},  {"ke2", KR, 94},
    {"k7", KB, 30},   {"k8", KB, 94},    {"k9", KL, 45},   {"k10", KL, 109}, {"k11", KA, 45},
    {"k12", KA, 109}, {"ke3", KL, 60},   {"ke4", KL, 124}, {"k13", KR, 60},  {"k14", KR, 124},
    {"k15", KB, 60},  {"k16", KB, 124},  {"k17", KL, 77},  {"k18", KL, 13},  {"ke5", KA, 77},
    {"ke6", KA, 13},  {"k19", KR, 94},   {"k20", KR, 30},  {"k21", KA, 94},  {"k22", KA, 30},
    {"k23", KL, 111}, {"k24", KL, 47},   {"kw3", KB, 111}, {"kw4", KB, 47},
};

// N comes from the rule array, so kidx and ksft, which arrive as bare pointers, must each have at
// least N entries.
template <std::size_t N>
void expect_tables_follow(const SlotRule (&rules)[N], const int32_t *kidx, const int32_t *ksft) {
    for (std::size_t j = 0; j < N; ++j) {
        EXPECT_EQ(kidx[j], rules[j].reg) << rules[j].name;
        EXPECT_EQ(ksft[j], rules[j].rotation) << rules[j].name;
    }
}

// The upper 64 bits of a 16-byte register rotated left by n, bit by bit.
Bytes rotated_upper(const Bytes &reg, int32_t n) {
    // Must start as zeros, because the loop only ORs bits in.
    Bytes out(8, 0);
    for (int i = 0; i < 64; ++i) {
        // Bit 0 is the top bit of byte 0. With n = 94, i = 0 reads bit 94, which is byte 11
        // shifted right by 1, and i = 34 wraps round to bit 0. n must not be negative, or from
        // could become a negative index.
        const int from = (i + n) % 128;
        const int bit = (reg[static_cast<std::size_t>(from / 8)] >> (7 - from % 8)) & 1;
        out[static_cast<std::size_t>(i / 8)] |= static_cast<uint8_t>(bit << (7 - i % 8));
    }
    return out;
}

// KA or KB from d = KL ^ KR (or KA ^ KR) as RFC 3713 derives them, with the
// exported round function and the Sigma table.
void sigma_pair(Bytes &d, int first) {
    // d is worked on in place, left half first: the second call takes as input the right half that
    // the first has just updated, so the two cannot be swapped. first counts from zero, so 0 uses
    // Sigma1 and Sigma2, and 4 uses Sigma5 and Sigma6.
    Camellia_Feistel(d.data(), SIGMA + 8 * first, d.data() + 8);
    Camellia_Feistel(d.data() + 8, SIGMA + 8 * (first + 1), d.data());
}

Bytes xor_bytes(const Bytes &a, const Bytes &b) {
    // Sized beforehand because XorBlock writes through a bare pointer; a and b must hold a whole
    // block each.
    Bytes r(16);
    XorBlock(a.data(), b.data(), r.data());
    return r;
}

// The whole key table from first principles: registers, then each slot cut
// by its rule.
Bytes reference_table(int32_t key_bits, const Bytes &key) {
    const Bytes kl(key.begin(), key.begin() + 16);
    // Stays zero for a 128-bit key, which makes the first XOR below leave KL as it is.
    Bytes kr(16, 0);
    if (key_bits == 256) kr.assign(key.begin() + 16, key.begin() + 32);
    // A 192-bit key supplies only the left half of KR; the right half is its complement. A key
    // byte 16 of 0x0f gives kr[0] = 0x0f and kr[8] = 0xf0.
    if (key_bits == 192)
        for (std::size_t i = 0; i < 8; ++i) {
            kr[i] = key[16 + i];
            kr[8 + i] = static_cast<uint8_t>(~key[16 + i]);
        }
    Bytes d = xor_bytes(kl, kr);
    sigma_pair(d, 0);
    // KL goes in again between the two pairs of rounds; KA is what the second pair leaves in d.
    d = xor_bytes(d, kl);
    sigma_pair(d, 2);
    const Bytes ka = d;
    // KB starts from the finished KA, so it has to come last. It is computed for 128-bit keys as
    // well, where no rule refers to it.
    d = xor_bytes(ka, kr);
    sigma_pair(d, 4);
    const Bytes kb = d;

    const auto reg = [&](Reg r) { return r == KL ? kl : r == KA ? ka : r == KR ? kr : kb; };
    const SlotRule *rules = key_bits == 128 ? kRules128 : kRules256;
    const int slots = key_bits == 128 ? CAMELLIA_TABLE_SLOTS_128 : CAMELLIA_TABLE_SLOTS;
    Bytes table;
    for (int j = 0; j < slots; ++j) {
        const Bytes slot = rotated_upper(reg(rules[j].reg), rules[j].rotation);
        table.insert(table.end(), slot.begin(), slot.end());
    }
    return table;
}

// The table is allocated at its full size for key_bits before the call, since the library is
// handed only a pointer and no length.
Bytes ekeygen(int32_t key_bits, const Bytes &key) {
    Bytes table(table_size(key_bits));
    Camellia_Ekeygen(key_bits, key.data(), table.data());
    return table;
}

const int32_t kKeyLengths[] = {128, 192, 256};

} // namespace

// A plain TEST, not on the Ekeygen fixture: the constant tables are read without running a path,
// so this check is not skipped where the processor lacks a path's instructions.
TEST(KeyTables, FollowRfcSubkeyRules) {
    expect_tables_follow(kRules128, KIDX1, KSFT1);
    expect_tables_follow(kRules256, KIDX2, KSFT2);
}

// Compares the library's tables with themselves, independently of the rule arrays above. For kw3
// and kw4 the rotations are 111 and (111 + 64) % 128 = 47.
TEST(KeyTables, PairedSlotsAreTheHalvesOfOneRotatedRegister) {
    for (int j = 0; j < CAMELLIA_TABLE_SLOTS; j += 2) {
        EXPECT_EQ(KIDX2[j], KIDX2[j + 1]) << j;
        EXPECT_EQ(KSFT2[j + 1], (KSFT2[j] + 64) % 128) << j;
    }
    for (int j = 0; j < CAMELLIA_TABLE_SLOTS_128; j += 2) {
        if (j == 12) continue;  // k9 from KA, k10 from KL, as RFC 3713 has it
        EXPECT_EQ(KIDX1[j], KIDX1[j + 1]) << j;
        EXPECT_EQ(KSFT1[j + 1], (KSFT1[j] + 64) % 128) << j;
    }
}

TEST(KeyTables, SigmaIsRfcSigma1To6) {
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Bytes(SIGMA + 8 * i, SIGMA + 8 * i + 8), rfc_bytes("SIGMA" + std::to_string(i + 1)))
            << "Sigma" << i + 1;
}

TEST_F(Ekeygen, EverySlotIsItsRegisterRotatedAsRfc3713Prescribes) {
    std::mt19937 rng(20);
    for (int32_t bits : kKeyLengths)
        for (int trial = 0; trial < 20; ++trial) {
            const Bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
            EXPECT_EQ(to_hex(ekeygen(bits, key)), to_hex(reference_table(bits, key)))
                << bits << "-bit key " << to_hex(key);
        }
}

// kw1 and kw2 are KL rotated by 0 and by 64, which together are KL unchanged.
TEST_F(Ekeygen, FirstTwoSlotsAreTheFirstSixteenKeyBytes) {
    std::mt19937 rng(21);
    for (int32_t bits : kKeyLengths) {
        const Bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
        const Bytes table = ekeygen(bits, key);
        EXPECT_EQ(Bytes(table.begin(), table.begin() + 16), Bytes(key.begin(), key.begin() + 16))
            << bits;
    }
}

TEST_F(Ekeygen, A192BitKeyIsThe256BitKeyWithComplementedTail) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 20; ++trial) {
        const Bytes key192 = random_bytes(rng, 24);
        Bytes key256 = key192;
        // Key bytes 16 to 23 reappear complemented as bytes 24 to 31, the same tail
        // reference_table builds in KR.
        for (std::size_t i = 16; i < 24; ++i) key256.push_back(static_cast<uint8_t>(~key192[i]));
        EXPECT_EQ(ekeygen(192, key192), ekeygen(256, key256));
    }
}

// Only key_bits / 8 bytes are read (a key that ends where an unreadable page
// begins), exactly the table's bytes are written (a table that ends there
// too, and guard bytes around it), and any address works.
TEST_F(Ekeygen, ReadsOnlyTheKeyAndWritesExactlyTheTable) {
    std::mt19937 rng(23);
    for (int32_t bits : kKeyLengths)
        for (std::size_t offset : {0u, 1u, 3u}) {
            const Bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
            Bytes longer = key;
            // Sixteen random bytes follow the real key, so a schedule that read beyond key_bits /
            // 8 would produce a different table2.
            for (int i = 0; i < 16; ++i) longer.push_back(static_cast<uint8_t>(rng()));
            // The second key and table sit at other offsets than the first, so comparing the two
            // tables also compares two placements.
            const Guarded exact_key(key, offset), long_key(longer, offset + 1);
            Guarded table(table_size(bits), offset), table2(table_size(bits), offset + 2);
            Camellia_Ekeygen(bits, exact_key.data(), table.data());
            Camellia_Ekeygen(bits, long_key.data(), table2.data());
            EXPECT_EQ(table.bytes(), reference_table(bits, key)) << bits << " at +" << offset;
            EXPECT_EQ(table2.bytes(), table.bytes()) << "bytes past the key length matter";
            EXPECT_TRUE(table.intact() && table2.intact() && exact_key.intact()) << bits;
            EXPECT_EQ(exact_key.bytes(), key);
            const AtPageEnd key_at_end(key);
            AtPageEnd table_at_end(Bytes(table_size(bits), 0));
            Camellia_Ekeygen(bits, key_at_end.data(), table_at_end.data());
            EXPECT_EQ(table_at_end.bytes(), table.bytes()) << bits << ", key and table at a page's end";
        }
}

TEST_F(Ekeygen, A128BitTableLeavesTheRestOfALargerBufferAlone) {
    const Bytes key = from_hex("0123456789abcdeffedcba9876543210");
    // The filler makes a stray write visible: after the call, every byte from
    // CAMELLIA_TABLE_SIZE_128 on must still be 0x5c.
    Bytes buffer(CAMELLIA_TABLE_SIZE, 0x5c);
    Camellia_Ekeygen(128, key.data(), buffer.data());
    EXPECT_EQ(Bytes(buffer.begin() + CAMELLIA_TABLE_SIZE_128, buffer.end()),
              Bytes(CAMELLIA_TABLE_SIZE - CAMELLIA_TABLE_SIZE_128, 0x5c));
}

TEST_F(Ekeygen, KeyInsideTheTableBufferGivesTheSameTable) {
    std::mt19937 rng(24);
    // The key overlaps slots about to be written, so a schedule that stored a slot before it had
    // finished reading the key would go wrong. At the last position a 32-byte key ends exactly
    // where the table ends: 272 - 32 = 240.
    for (int32_t bits : kKeyLengths)
        for (std::size_t where : {std::size_t{0}, std::size_t{8}, table_size(bits) - 32}) {
            const Bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
            Bytes buffer(CAMELLIA_TABLE_SIZE, 0);
            std::copy(key.begin(), key.end(), buffer.begin() + static_cast<std::ptrdiff_t>(where));
            Camellia_Ekeygen(bits, buffer.data() + where, buffer.data());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(table_size(bits))),
                      ekeygen(bits, key))
                << bits << " key at byte " << where;
        }
}

// Key lengths other than 128, 192 and 256 read no key byte (a null key
// pointer is never touched) and write the 272-byte table of the all-zero
// 256-bit key, the same on every call.
TEST_F(Ekeygen, OtherKeyLengthsGiveTheAllZeroKeyTable) {
    const Bytes zero_key_table = ekeygen(256, Bytes(32, 0));
    // Takes in the neighbours of 128 and 256, negative values and both ends of the int32_t range.
    for (int32_t bits : {0, 64, 127, 129, 255, 257, 512, -1, -128, INT32_MIN, INT32_MAX}) {
        // With two different fills, a table byte left unwritten cannot match the expected value
        // both times.
        for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xff}}) {
            Guarded table(CAMELLIA_TABLE_SIZE, 1, fill);
            Camellia_Ekeygen(bits, nullptr, table.data());
            EXPECT_EQ(table.bytes(), zero_key_table) << "key length " << bits;
            EXPECT_TRUE(table.intact()) << "key length " << bits;
        }
    }
}
