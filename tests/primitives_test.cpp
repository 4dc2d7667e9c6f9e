// SPDX-License-Identifier: MIT
// Byte/word conversions, block XOR, half exchange and 128-bit rotation.
#include <gtest/gtest.h>

#include <climits>

#include "camellia.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

// Exercises the block helpers on fixed values and against a slow bitwise rotation. kBlock and
// kWords are one value in two forms, bytes and big-endian words, so bytes 01 23 45 67 correspond
// to 0x01234567. Tests on AtOffset repeat at four byte offsets, with guarded buffers showing that
// nothing outside the operands changes. Several also let input and output share memory, or check
// that inputs survive.
const Bytes kBlock = from_hex("0123456789abcdeffedcba9876543210");
const uint32_t kWords[4] = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};

// Four native words at an arbitrary byte offset, guarded on both sides.
struct GuardedWords {
    Guarded buf;
    // count is in words, while the underlying buffer is measured in bytes.
    explicit GuardedWords(std::size_t count, std::size_t offset) : buf(4 * count, offset) {}
    uint32_t *words() { return reinterpret_cast<uint32_t *>(buf.data()); }
    // Copies through memcpy because at offsets 1 to 3 the word may not be aligned for a direct
    // uint32_t access; set does the same.
    uint32_t at(std::size_t i) const {
        uint32_t w;
        std::memcpy(&w, buf.data() + 4 * i, 4);
        return w;
    }
    void set(std::size_t i, uint32_t w) { std::memcpy(buf.data() + 4 * i, &w, 4); }
};

// Reference: bit i (0 = most significant) of the rotated value is bit
// (i + n) mod 128 of the source.
void reference_rotation(const uint32_t src[4], int64_t n, uint32_t dst[2]) {
    // The remainder of a negative n is negative or zero in C++, so 128 is added before reducing
    // again: -1 becomes 127, -129 also becomes 127, and 160 becomes 32.
    const int64_t shift = ((n % 128) + 128) % 128;
    dst[0] = dst[1] = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t from = (i + shift) % 128;
        // With a shift of 1 and i = 31, from is 32, so the top bit of src[1] lands in the lowest
        // bit of dst[0].
        const uint32_t bit = (src[from / 32] >> (31 - from % 32)) & 1u;
        dst[i / 32] |= bit << (31 - i % 32);
    }
}

// The parameter is a byte offset; 0 to 3 cover every position relative to a four-byte word.
class AtOffset : public ::testing::TestWithParam<std::size_t> {};
INSTANTIATE_TEST_SUITE_P(Addresses, AtOffset, ::testing::Values(0, 1, 2, 3));

} // namespace

TEST_P(AtOffset, ByteWordReadsBigEndianWordsAndWordByteWritesThemBack) {
    const Guarded src(kBlock, GetParam());
    GuardedWords words(4, GetParam());
    ByteWord(src.data(), words.words());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(words.at(i), kWords[i]) << "word " << i;

    Guarded back(16, GetParam());
    WordByte(words.words(), back.data());
    EXPECT_EQ(back.bytes(), kBlock);
    EXPECT_TRUE(src.intact() && words.buf.intact() && back.intact());
}

TEST_P(AtOffset, ByteWordConvertsInPlace) {
    Guarded buf(kBlock, GetParam());
    // Input and output are the same 16 bytes, so each group of four must be read in full before
    // its word is stored over it.
    ByteWord(buf.data(), reinterpret_cast<uint32_t *>(buf.data()));
    for (std::size_t i = 0; i < 4; ++i) {
        uint32_t w;
        std::memcpy(&w, buf.data() + 4 * i, 4);
        EXPECT_EQ(w, kWords[i]) << "word " << i;
    }
    EXPECT_TRUE(buf.intact());
}

TEST(Primitives, WordArrayMemoryImageFollowsTheHostByteOrder) {
    uint32_t words[4];
    ByteWord(kBlock.data(), words);
    const uint32_t probe = 1;
    const bool little_endian = *reinterpret_cast<const uint8_t *>(&probe) == 1;
    const auto *image = reinterpret_cast<const uint8_t *>(words);
    for (int i = 0; i < 16; ++i) {
        // On a little-endian host the bytes are reversed within each word: image byte 5 is block
        // byte 4 + 3 - 1 = 6. On a big-endian host the image is the block itself.
        const int expected_index = little_endian ? (i / 4) * 4 + 3 - i % 4 : i;
        EXPECT_EQ(image[i], kBlock[static_cast<std::size_t>(expected_index)]) << "byte " << i;
    }
}

TEST_P(AtOffset, XorBlockGivesTheSameBytesWhateverTheResultAliases) {
    const Bytes a = from_hex("00ff55aa0f0ff0f0123456789abcdef0");
    const Bytes b = from_hex("ffff0000aa55aa5500112233445566ff");
    const Bytes expected = from_hex("ff0055aaa55a5aa51225744bdee9b80f");

    // Three different offsets, so the operands do not share one alignment.
    Guarded first(a, GetParam()), second(b, GetParam() + 1), result(16, GetParam() + 2);
    XorBlock(first.data(), second.data(), result.data());
    EXPECT_EQ(result.bytes(), expected);
    EXPECT_EQ(first.bytes(), a);
    EXPECT_EQ(second.bytes(), b);

    XorBlock(first.data(), second.data(), first.data());
    EXPECT_EQ(first.bytes(), expected);
    // The previous call overwrote the first operand, so it is rebuilt before the result is aimed
    // at the second.
    first = Guarded(a, GetParam());
    XorBlock(first.data(), second.data(), second.data());
    EXPECT_EQ(second.bytes(), expected);
    EXPECT_TRUE(first.intact() && second.intact() && result.intact());
}

TEST_P(AtOffset, SwapHalfExchangesTheHalvesAndTwiceRestores) {
    Guarded buf(kBlock, GetParam());
    SwapHalf(buf.data());
    EXPECT_EQ(to_hex(buf.bytes()), "fedcba98765432100123456789abcdef");
    SwapHalf(buf.data());
    EXPECT_EQ(buf.bytes(), kBlock);
    EXPECT_TRUE(buf.intact());
}

// Multiples of 32 leave no bit shift within a word, an edge case because shifting a uint32_t by 32
// is undefined. Equivalent amounts must agree: -32 acts as 96 and gives w3, w0, while 160 acts as
// 32. The amounts 1 and -1 also check that bits cross word boundaries, including from w3 round to
// w0.
TEST(RotBlock, WordMultiplesAndTheirAliases) {
    const uint32_t w0 = kWords[0], w1 = kWords[1], w2 = kWords[2], w3 = kWords[3];
    struct Case {
        int32_t n;
        uint32_t hi, lo;
    } const cases[] = {
        {0, w0, w1},    {32, w1, w2},   {64, w2, w3},   {96, w3, w0},
        {128, w0, w1},  {-32, w3, w0},  {-128, w0, w1}, {160, w1, w2},
        {1, (w0 << 1) | (w1 >> 31), (w1 << 1) | (w2 >> 31)},
        {-1, (w3 << 31) | (w0 >> 1), (w0 << 31) | (w1 >> 1)},
    };
    for (const Case &c : cases) {
        uint32_t dst[2];
        RotBlock(kWords, c.n, dst);
        EXPECT_EQ(dst[0], c.hi) << "n = " << c.n;
        EXPECT_EQ(dst[1], c.lo) << "n = " << c.n;
    }
}

TEST_P(AtOffset, RotBlockMatchesABitwiseRotationForEverySignedAmount) {
    std::mt19937 rng(1234);
    GuardedWords src(4, GetParam()), dst(2, GetParam() + 1);
    // The extremes reduce to edge amounts too: INT32_MIN to 0, INT32_MIN + 1 to 1, INT32_MAX to
    // 127 and INT32_MAX - 31 to 96.
    std::vector<int64_t> amounts = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 31, -129, 127, 255};
    for (int n = -200; n <= 300; ++n) amounts.push_back(n);
    for (int i = 0; i < 200; ++i) amounts.push_back(static_cast<int32_t>(rng()));

    for (int64_t n : amounts) {
        uint32_t value[4], expected[2];
        for (auto &w : value) w = static_cast<uint32_t>(rng());
        for (std::size_t i = 0; i < 4; ++i) src.set(i, value[i]);
        reference_rotation(value, n, expected);
        RotBlock(src.words(), static_cast<int32_t>(n), dst.words());
        // ASSERT ends the test at the first wrong amount, instead of reporting up to 708 of them.
        ASSERT_EQ(dst.at(0), expected[0]) << "n = " << n;
        ASSERT_EQ(dst.at(1), expected[1]) << "n = " << n;
        // The source is compared with the saved copy, as a rotation must leave its input
        // unchanged.
        for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(src.at(i), value[i]);
    }
    EXPECT_TRUE(src.buf.intact() && dst.buf.intact());
}
