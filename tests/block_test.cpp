// SPDX-License-Identifier: MIT
// Block encryption and decryption: RFC 3713 examples, round trips, overlap
// and address rules, and agreement with the exported building blocks.
#include <gtest/gtest.h>

#include "camellia.h"
#include "path_under_test.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

// Run once per held path (path_under_test.h).
using Rfc3713 = OnHeldPath;
using Block = OnHeldPath;

const int32_t kKeyLengths[] = {128, 192, 256};

Bytes ekeygen(int32_t key_bits, const Bytes &key) {
    Bytes table(CAMELLIA_TABLE_SIZE);
    Camellia_Ekeygen(key_bits, key.data(), table.data());
    return table;
}

using BlockOp = void (*)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

Bytes run(BlockOp op, int32_t key_bits, const Bytes &in, const Bytes &table) {
    Bytes out(16);
    op(key_bits, in.data(), table.data(), out.data());
    return out;
}

struct Operation {
    const char *name;
    BlockOp op;
};
const Operation kOperations[] = {{"encrypt", Camellia_Encrypt}, {"decrypt", Camellia_Decrypt}};

// Encryption as RFC 3713 composes it from the exported pieces: whitening,
// groups of six rounds with FL layers between them, exchange, whitening.
// Decryption is the same walk over the slots in reverse order with each
// round pair's and FL layer's two subkeys exchanged.
Bytes composed(bool decrypt, int32_t key_bits, const Bytes &in, const Bytes &table) {
    const int groups = key_bits == 128 ? 3 : 4;
    const int last = 8 * groups;  // slot of kw3
    const auto slot = [&](int s) { return table.data() + 8 * s; };
    Bytes st(16);
    XorBlock(in.data(), slot(decrypt ? last : 0), st.data());
    for (int step = 0; step < groups; ++step) {
        const int g = decrypt ? groups - 1 - step : step;
        for (int pair = 0; pair < 3; ++pair) {
            const int a = 8 * g + 2 + 2 * (decrypt ? 2 - pair : pair);
            Camellia_Feistel(st.data(), slot(decrypt ? a + 1 : a), st.data() + 8);
            Camellia_Feistel(st.data() + 8, slot(decrypt ? a : a + 1), st.data());
        }
        if (step + 1 < groups) {
            const int fl = decrypt ? 8 * g : 8 * g + 8;
            Camellia_FLlayer(st.data(), slot(decrypt ? fl + 1 : fl), slot(decrypt ? fl : fl + 1));
        }
    }
    SwapHalf(st.data());
    XorBlock(st.data(), slot(decrypt ? 0 : last), st.data());
    return st;
}

} // namespace

TEST_F(Rfc3713, ExamplesEncryptToThePrintedCiphertextAndBack) {
    const auto vectors = rfc_vectors();
    ASSERT_EQ(vectors.size(), 3u);
    for (const Vector &v : vectors) {
        const Bytes table = ekeygen(v.key_bits, v.key);
        EXPECT_EQ(to_hex(run(Camellia_Encrypt, v.key_bits, v.plaintext, table)), to_hex(v.ciphertext))
            << v.key_bits;
        EXPECT_EQ(to_hex(run(Camellia_Decrypt, v.key_bits, v.ciphertext, table)), to_hex(v.plaintext))
            << v.key_bits;
    }
}

TEST_F(Block, DecryptInvertsEncryptForRandomKeysAndBlocks) {
    std::mt19937 rng(30);
    for (int32_t bits : kKeyLengths)
        for (int trial = 0; trial < 300; ++trial) {
            const Bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
            const Bytes table = ekeygen(bits, key), block = random_bytes(rng, 16);
            const Bytes ct = run(Camellia_Encrypt, bits, block, table);
            ASSERT_NE(ct, block);
            ASSERT_EQ(run(Camellia_Decrypt, bits, ct, table), block)
                << bits << "-bit key " << to_hex(key) << " block " << to_hex(block);
        }
}

TEST_F(Block, EqualsTheCompositionOfTheExportedBuildingBlocks) {
    std::mt19937 rng(31);
    for (int32_t bits : kKeyLengths)
        for (int trial = 0; trial < 50; ++trial) {
            const Bytes table = ekeygen(bits, random_bytes(rng, 32)), block = random_bytes(rng, 16);
            EXPECT_EQ(run(Camellia_Encrypt, bits, block, table), composed(false, bits, block, table));
            EXPECT_EQ(run(Camellia_Decrypt, bits, block, table), composed(true, bits, block, table));
        }
}

// In place and at odd addresses give the bytes of the aligned, separate-
// buffer call; nothing outside the 16 output bytes is written and the key
// table is left as it was.
TEST_F(Block, InPlaceAndOddAddressesMatchSeparateBuffers) {
    std::mt19937 rng(32);
    for (const Operation &o : kOperations)
        for (int32_t bits : kKeyLengths)
            for (std::size_t offset : {0u, 1u, 2u, 3u, 5u, 7u}) {
                const Bytes key = random_bytes(rng, 32), block = random_bytes(rng, 16);
                const Bytes table = ekeygen(bits, key);
                const Bytes expected = run(o.op, bits, block, table);

                const Guarded in(block, offset), gtable(table, offset + 1);
                Guarded out(16, offset + 2), same(block, offset);
                o.op(bits, in.data(), gtable.data(), out.data());
                o.op(bits, same.data(), gtable.data(), same.data());
                EXPECT_EQ(out.bytes(), expected) << o.name << " " << bits << " +" << offset;
                EXPECT_EQ(same.bytes(), expected) << o.name << " in place " << bits << " +" << offset;
                EXPECT_EQ(in.bytes(), block);
                EXPECT_EQ(gtable.bytes(), table);
                EXPECT_TRUE(in.intact() && gtable.intact() && out.intact() && same.intact());
                // Nothing is read or written past a buffer's end: each one
                // ends where an unreadable page begins.
                const AtPageEnd in_at_end(block), table_at_end(Bytes(table.begin(),
                                                                      table.begin() + static_cast<std::ptrdiff_t>(
                                                                                          table_size(bits))));
                AtPageEnd out_at_end(Bytes(16, 0));
                o.op(bits, in_at_end.data(), table_at_end.data(), out_at_end.data());
                EXPECT_EQ(out_at_end.bytes(), expected) << o.name << " " << bits << " at a page's end";
            }
}

// Only 128 is singled out: with a 34-slot table every other key length runs
// the same 24 rounds.
TEST_F(Block, EveryKeyLengthBut128ReadsTheTableAs34Slots) {
    std::mt19937 rng(33);
    const Bytes table = ekeygen(256, random_bytes(rng, 32)), block = random_bytes(rng, 16);
    for (const Operation &o : kOperations) {
        const Bytes expected = run(o.op, 256, block, table);
        for (int32_t bits : {192, 0, 64, 512, -1, INT32_MIN})
            EXPECT_EQ(run(o.op, bits, block, table), expected) << o.name << " key length " << bits;
        EXPECT_NE(run(o.op, 128, block, table), expected) << o.name;
    }
}

// A 128-bit key's table is 208 bytes and the block operations must read
// nothing past it. The table is allocated at exactly that size, so the
// sanitizer and valgrind runs of this suite catch any overread.
TEST_F(Block, A128BitTableIsReadOnlyWithinItsSize) {
    const Vector v = rfc_vectors().front();
    ASSERT_EQ(v.key_bits, 128);
    Bytes table(CAMELLIA_TABLE_SIZE_128);
    Camellia_Ekeygen(128, v.key.data(), table.data());
    EXPECT_EQ(run(Camellia_Encrypt, 128, v.plaintext, table), v.ciphertext);
    EXPECT_EQ(run(Camellia_Decrypt, 128, v.ciphertext, table), v.plaintext);
}
