// SPDX-License-Identifier: MIT
// Byte, word and block helpers.
//
// Input: 16 bytes a, 16 bytes b, a rotation n (4 bytes, signed, most
// significant first, any value).
//
// Properties:
//  - ByteWord gives the big-endian words of the bytes (in place too), and
//    WordByte turns them back into the same bytes.
//  - RotBlock(n) equals RotBlock(n mod 128) and a bit-by-bit rotation of the
//    128-bit value, and writes exactly two words.
//  - XorBlock is the bytewise XOR, also with the result over either operand.
//  - SwapHalf exchanges the halves; twice restores the block.
#include "camellia.h"
#include "fuzz_support.h"

using camellia_fuzz::Input;
using camellia_fuzz::same;

namespace {

uint32_t big_endian_word(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void check_byte_word(const uint8_t *a) {
    uint32_t words[4];
    ByteWord(a, words);
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(words[i] == big_endian_word(a + 4 * i));
    uint8_t back[16];
    WordByte(words, back);
    FUZZ_CHECK(same(back, a, 16));

    uint32_t inplace[4];
    std::memcpy(inplace, a, 16);
    ByteWord(reinterpret_cast<const uint8_t *>(inplace), inplace);
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(inplace[i] == words[i]);
}

// Bit i of the 128-bit value, bit 0 the most significant bit of word 0.
unsigned bit(const uint32_t *v, int i) { return v[i / 32] >> (31 - i % 32) & 1u; }

void check_rot_block(const uint8_t *a, int32_t n) {
    uint32_t src[4];
    ByteWord(a, src);
    const int r = static_cast<int>(((n % 128) + 128) % 128);

    // dst[2..3] are sentinels that RotBlock must not touch.
    const uint32_t sentinel = ~src[0];
    uint32_t rotated[4] = {0, 0, sentinel, sentinel}, reduced[2];
    RotBlock(src, n, rotated);
    RotBlock(src, r, reduced);
    FUZZ_CHECK(rotated[2] == sentinel && rotated[3] == sentinel);
    FUZZ_CHECK(rotated[0] == reduced[0] && rotated[1] == reduced[1]);

    uint32_t reference[2] = {0, 0};
    for (int i = 0; i < 64; ++i) reference[i / 32] |= bit(src, (i + r) % 128) << (31 - i % 32);
    FUZZ_CHECK(rotated[0] == reference[0] && rotated[1] == reference[1]);
}

void check_xor_and_swap(const uint8_t *a, const uint8_t *b) {
    uint8_t expected[16], result[16], over_a[16], over_b[16];
    for (int i = 0; i < 16; ++i) expected[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    XorBlock(a, b, result);
    FUZZ_CHECK(same(result, expected, 16));
    std::memcpy(over_a, a, 16);
    XorBlock(over_a, b, over_a);
    FUZZ_CHECK(same(over_a, expected, 16));
    std::memcpy(over_b, b, 16);
    XorBlock(a, over_b, over_b);
    FUZZ_CHECK(same(over_b, expected, 16));

    uint8_t swapped[16];
    std::memcpy(swapped, a, 16);
    SwapHalf(swapped);
    FUZZ_CHECK(same(swapped, a + 8, 8) && same(swapped + 8, a, 8));
    SwapHalf(swapped);
    FUZZ_CHECK(same(swapped, a, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    uint8_t a[16], b[16];
    input.bytes(a, 16);
    input.bytes(b, 16);
    const int32_t n = input.i32();
    check_byte_word(a);
    check_rot_block(a, n);
    check_xor_and_swap(a, b);
    return 0;
}
