// SPDX-License-Identifier: MIT
// The constant tables of RFC 3713 that the library exports, and the
// P-function's terms from which the vector forms build their controls.
#ifndef CAMELLIA_TABLES_H
#define CAMELLIA_TABLES_H

// SBOX1 of RFC 3713. It is the only substitution table in the library: the
// F-function derives SBOX2, SBOX3 and SBOX4 from it by one-bit rotations.
const uint8_t SBOX[256] = {
    112, 130,  44, 236, 179,  39, 192, 229, 228, 133,  87,  53, 234,  12, 174,  65,
     35, 239, 107, 147,  69,  25, 165,  33, 237,  14,  79,  78,  29, 101, 146, 189,
    134, 184, 175, 143, 124, 235,  31, 206,  62,  48, 220,  95,  94, 197,  11,  26,
    166, 225,  57, 202, 213,  71,  93,  61, 217,   1,  90, 214,  81,  86, 108,  77,
    139,  13, 154, 102, 251, 204, 176,  45, 116,  18,  43,  32, 240, 177, 132, 153,
    223,  76, 203, 194,  52, 126, 118,   5, 109, 183, 169,  49, 209,  23,   4, 215,
     20,  88,  58,  97, 222,  27,  17,  28,  50,  15, 156,  22,  83,  24, 242,  34,
    254,  68, 207, 178, 195, 181, 122, 145,  36,   8, 232, 168,  96, 252, 105,  80,
    170, 208, 160, 125, 161, 137,  98, 151,  84,  91,  30, 149, 224, 255, 100, 210,
     16, 196,   0,  72, 163, 247, 117, 219, 138,   3, 230, 218,   9,  63, 221, 148,
    135,  92, 131,   2, 205,  74, 144,  51, 115, 103, 246, 243, 157, 127, 191, 226,
     82, 155, 216,  38, 200,  55, 198,  59, 129, 150, 111,  75,  19, 190,  99,  46,
    233, 121, 167, 140, 159, 110, 188, 142,  41, 245, 249, 182,  47, 253, 180,  89,
    120, 152,   6, 106, 231,  70, 113, 186, 212,  37, 171,  66, 136, 162, 141, 250,
    114,   7, 185,  85, 248, 238, 172,  10,  54,  73,  42, 104,  60,  56, 241, 164,
     64,  40, 211, 123, 187, 201,  67, 193,  21, 227, 173, 244, 119, 199, 128, 158,
};

// Sigma1..Sigma6, each 8 bytes most significant first; used as F-function
// subkeys by the key schedule.
const uint8_t SIGMA[48] = {
    0xa0, 0x9e, 0x66, 0x7f, 0x3b, 0xcc, 0x90, 0x8b,
    0xb6, 0x7a, 0xe8, 0x58, 0x4c, 0xaa, 0x73, 0xb2,
    0xc6, 0xef, 0x37, 0x2f, 0xe9, 0x4f, 0x82, 0xbe,
    0x54, 0xff, 0x53, 0xa5, 0xf1, 0xd3, 0x6f, 0x1c,
    0x10, 0xe5, 0x27, 0xfa, 0xde, 0x68, 0x2d, 0x1d,
    0xb0, 0x56, 0x88, 0xc2, 0xb3, 0xe6, 0xc1, 0xfd,
};

// Key-table layout (constexpr, so that a key schedule can take each slot's
// register and rotation as compile-time constants). Entry j describes slot j (bytes 8j..8j+7): the register
// it is cut from, as a word offset into the working key array (0 KL, 4 KA,
// 8 KR, 12 KB), and the left rotation of that register in bits. Slots 2m and
// 2m+1 are the two halves of one rotated register (second rotation = first
// + 64 mod 128), except slots 12 (k9, KA) and 13 (k10, KL) for 128-bit keys.
//
// 128-bit keys: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 kw3 kw4.
constexpr int32_t KSFT1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 45, 109, 45,
    124, 60, 124, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
constexpr int32_t KIDX1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0, 0, 4,
    0, 4, 4, 0, 0, 0, 0, 4, 4, 0, 0, 4, 4,
};
// Other key lengths: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 ke5 ke6
// k19..k24 kw3 kw4.
constexpr int32_t KSFT2[CAMELLIA_TABLE_SLOTS] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 30, 94, 45, 109, 45, 109, 60,
    124, 60, 124, 60, 124, 77, 13, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
constexpr int32_t KIDX2[CAMELLIA_TABLE_SLOTS] = {
    0, 0, 12, 12, 8, 8, 4, 4, 8, 8, 12, 12, 0, 0, 4, 4, 0,
    0, 8, 8, 12, 12, 0, 0, 4, 4, 8, 8, 4, 4, 0, 0, 12, 12,
};

namespace {

#if CAMELLIA_HOLDS_LANE_FORM || CAMELLIA_HOLDS_AVX512
// Byte-shuffle controls of the vector forms, computed at compile time from
// RFC 3713's definitions.
struct Control {
    uint8_t lane[16];
};

// P-function: bit i of kPTerms[j] is set when u_i enters z_j.
constexpr uint8_t kPTerms[8] = {
    0xed, // z0 = u0 ^ u2 ^ u3 ^ u5 ^ u6 ^ u7
    0xdb, // z1 = u0 ^ u1 ^ u3 ^ u4 ^ u6 ^ u7
    0xb7, // z2 = u0 ^ u1 ^ u2 ^ u4 ^ u5 ^ u7
    0x7e, // z3 = u1 ^ u2 ^ u3 ^ u4 ^ u5 ^ u6
    0xe3, // z4 = u0 ^ u1 ^ u5 ^ u6 ^ u7
    0xd6, // z5 = u1 ^ u2 ^ u4 ^ u6 ^ u7
    0xbc, // z6 = u2 ^ u3 ^ u4 ^ u5 ^ u7
    0x79, // z7 = u0 ^ u3 ^ u4 ^ u5 ^ u6
};
#endif

} // namespace

#endif // CAMELLIA_TABLES_H
