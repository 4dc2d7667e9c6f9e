/* SPDX-License-Identifier: MIT */
/*
 * camellia.h - the Camellia block cipher of RFC 3713 as a flat C interface.
 *
 * Conventions that hold for every declaration below:
 *  - All blocks, keys, subkeys and key tables are byte arrays. Wherever bytes
 *    become 32-bit words, or words bytes, the first byte is the most
 *    significant, on hosts of either byte order.
 *  - No buffer needs any particular alignment.
 *  - Nothing is checked and nothing is reported: null pointers, short buffers
 *    and overlaps not allowed in a comment are the caller's errors.
 *  - Every function is reentrant and keeps no state between calls. A key
 *    table may be read by any number of concurrent calls.
 *  - Side channels. On every path no branch and no loop bound depends on the
 *    key or the data; only the key length chooses between 18 and 24 rounds.
 *    The vector paths (ssse3, avx2, avx512 on x86, neon on AArch64) are also
 *    constant-time in memory access in the key schedule, Camellia_Encrypt,
 *    Camellia_Decrypt and Camellia_Feistel: no address depends on the key or
 *    the data. The table path's S-box lookups are memory reads at addresses
 *    that depend on both, which cache timing can reveal. The other functions
 *    do no lookups. The default build (CAMELLIA_SBOX_PATH=auto) takes a
 *    vector path on x86 with SSSE3 (the first call chooses the fastest one
 *    from CPUID) and on AArch64, and the table path elsewhere; a build may
 *    pin one path instead. The promises are checked on the library as the
 *    project builds it (GCC or clang, with its flags) and on no other build.
 *    The README's "Safe use" says which path each processor takes and what
 *    it costs.
 *
 * Usual use: Camellia_Ekeygen once per key into a caller-owned key table of
 * CAMELLIA_TABLE_SIZE bytes, then Camellia_Encrypt / Camellia_Decrypt once
 * per 16-byte block with the same key length and table.
 */
#ifndef CAMELLIA_H
#define CAMELLIA_H

#include <stdint.h>

/* The version of this header and of the library built with it: a new minor
 * version only adds, a new major version changes the library's SONAME. The
 * build reads the project's version from these three lines, and the library
 * records it for a program that loads it (camellia-tool --version prints the
 * version of the library a program runs with). */
#define CAMELLIA_VERSION_MAJOR 1
#define CAMELLIA_VERSION_MINOR 0
#define CAMELLIA_VERSION_PATCH 0
/* The same as a string, "1.0.0". */
#define CAMELLIA_VERSION_STRING                                               \
    CAMELLIA_VERSION_TEXT_(CAMELLIA_VERSION_MAJOR) "."                        \
    CAMELLIA_VERSION_TEXT_(CAMELLIA_VERSION_MINOR) "."                        \
    CAMELLIA_VERSION_TEXT_(CAMELLIA_VERSION_PATCH)
#define CAMELLIA_VERSION_TEXT_(number) CAMELLIA_VERSION_QUOTE_(number)
#define CAMELLIA_VERSION_QUOTE_(number) #number

/* CAMELLIA_API marks the exported interface. The library's own build defines
 * CAMELLIA_BUILDING_LIBRARY; consumers define nothing. */
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(CAMELLIA_BUILDING_LIBRARY)
#    define CAMELLIA_API __declspec(dllexport)
#  else
#    define CAMELLIA_API __declspec(dllimport)
#  endif
#elif defined(CAMELLIA_BUILDING_LIBRARY) && defined(__GNUC__)
#  define CAMELLIA_API __attribute__((visibility("default")))
#else
#  define CAMELLIA_API
#endif

/* Bytes in one block. */
#define CAMELLIA_BLOCK_SIZE 16
/* Key-table slots (8-byte subkeys) for a 128-bit key, and for any other key length. */
#define CAMELLIA_TABLE_SLOTS_128 26
#define CAMELLIA_TABLE_SLOTS 34
/* Key-table bytes for a 128-bit key (208), and for any other key length (272).
 * A CAMELLIA_TABLE_SIZE buffer serves every key length. */
#define CAMELLIA_TABLE_SIZE_128 (8 * CAMELLIA_TABLE_SLOTS_128)
#define CAMELLIA_TABLE_SIZE (8 * CAMELLIA_TABLE_SLOTS)

/* CAMELLIA_AT_LEAST(n) states in a parameter's declarator how many elements
 * the function reads or writes through it. A C99 or later compiler sees
 * [static n]: the caller promises at least n elements, and GCC
 * (-Wstringop-overread, -Wstringop-overflow) and clang (-Warray-bounds) warn
 * at a call that passes a smaller array, such as a block where a key table
 * belongs. C89 and C++ have no such declarator: there it is empty, and the
 * sizes only document. Either way the parameter is a pointer, so the
 * functions' types and the library's interface are the same. */
#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#  define CAMELLIA_AT_LEAST(n) static n
#else
#  define CAMELLIA_AT_LEAST(n)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Read-only constant tables, exported beside the functions. */

/* RFC 3713 SBOX1; the other three substitutions are derived from it. */
CAMELLIA_API extern const uint8_t SBOX[256];
/* Sigma1..Sigma6 of RFC 3713, 8 bytes each, most significant byte first. */
CAMELLIA_API extern const uint8_t SIGMA[48];
/* For key-table slot j: the left rotation in bits (KSFT) applied to the key
 * register at word offset KIDX (0 KL, 4 KA, 8 KR, 12 KB) before its upper
 * 64 bits are cut. 1: 128-bit keys; 2: every other key length. */
CAMELLIA_API extern const int32_t KSFT1[CAMELLIA_TABLE_SLOTS_128];
CAMELLIA_API extern const int32_t KIDX1[CAMELLIA_TABLE_SLOTS_128];
CAMELLIA_API extern const int32_t KSFT2[CAMELLIA_TABLE_SLOTS];
CAMELLIA_API extern const int32_t KIDX2[CAMELLIA_TABLE_SLOTS];

/* Key schedule. Reads key_bits / 8 bytes of raw_key (16, 24 or 32) and writes
 * 208 bytes of key_table for key_bits == 128, 272 bytes otherwise; nothing
 * beyond. The key is read whole before the table is written, so it may lie
 * inside key_table. A key_bits other than 128, 192 or 256 reads no key byte
 * and writes the 272-byte table of the 256-bit all-zero key. */
CAMELLIA_API void Camellia_Ekeygen(int32_t key_bits, const uint8_t raw_key[CAMELLIA_AT_LEAST(16)],
                                   uint8_t key_table[CAMELLIA_AT_LEAST(CAMELLIA_TABLE_SIZE_128)]);

/* Encrypts one 16-byte block. key_bits == 128 runs 18 rounds over a 208-byte
 * table; any other value runs 24 rounds over a 272-byte table, so it must be
 * the key length that built key_table. plaintext and ciphertext may be the
 * same buffer; no other overlap, and key_table must not overlap ciphertext. */
CAMELLIA_API void Camellia_Encrypt(int32_t key_bits, const uint8_t plaintext[CAMELLIA_AT_LEAST(16)],
                                   const uint8_t key_table[CAMELLIA_AT_LEAST(CAMELLIA_TABLE_SIZE_128)],
                                   uint8_t ciphertext[CAMELLIA_AT_LEAST(16)]);

/* Decrypts one 16-byte block with the same table as Camellia_Encrypt; key
 * length and overlap rules as there. */
CAMELLIA_API void Camellia_Decrypt(int32_t key_bits, const uint8_t ciphertext[CAMELLIA_AT_LEAST(16)],
                                   const uint8_t key_table[CAMELLIA_AT_LEAST(CAMELLIA_TABLE_SIZE_128)],
                                   uint8_t plaintext[CAMELLIA_AT_LEAST(16)]);

/* One Feistel round: y (8 bytes) ^= F(x, k), with x and k 8 bytes each. y is
 * written only after x and k are read whole, so it may overlap either. */
CAMELLIA_API void Camellia_Feistel(const uint8_t x[CAMELLIA_AT_LEAST(8)],
                                   const uint8_t k[CAMELLIA_AT_LEAST(8)],
                                   uint8_t y[CAMELLIA_AT_LEAST(8)]);

/* FL layer on a 16-byte state: left half = FL(left, kl), right half =
 * FLINV(right, kr), with 8-byte subkeys. All inputs are read before the state
 * is written, so kl and kr may lie inside it. */
CAMELLIA_API void Camellia_FLlayer(uint8_t state[CAMELLIA_AT_LEAST(16)],
                                   const uint8_t kl[CAMELLIA_AT_LEAST(8)],
                                   const uint8_t kr[CAMELLIA_AT_LEAST(8)]);

/* 16 bytes to 4 native words, word i = bytes 4i..4i+3 most significant first.
 * dst may be the same address as src; no other overlap. */
CAMELLIA_API void ByteWord(const uint8_t src[CAMELLIA_AT_LEAST(16)], uint32_t dst[CAMELLIA_AT_LEAST(4)]);

/* 4 native words to 16 bytes, most significant byte of each word first.
 * dst must not overlap src. */
CAMELLIA_API void WordByte(const uint32_t src[CAMELLIA_AT_LEAST(4)], uint8_t dst[CAMELLIA_AT_LEAST(16)]);

/* result[i] = a[i] ^ b[i] for i = 0..15, ascending, so result may be the
 * same buffer as a or b. */
CAMELLIA_API void XorBlock(const uint8_t a[CAMELLIA_AT_LEAST(16)], const uint8_t b[CAMELLIA_AT_LEAST(16)],
                           uint8_t result[CAMELLIA_AT_LEAST(16)]);

/* Exchanges bytes 0..7 and 8..15 of a 16-byte block in place. */
CAMELLIA_API void SwapHalf(uint8_t block[CAMELLIA_AT_LEAST(16)]);

/* dst (2 words) = the upper 64 bits of the 128-bit value src[0..3] (src[0]
 * most significant) rotated left by n mod 128, for any n (-1 acts as 127).
 * Reads only src[0..3]; dst must not overlap src. */
CAMELLIA_API void RotBlock(const uint32_t src[CAMELLIA_AT_LEAST(4)], int32_t n,
                           uint32_t dst[CAMELLIA_AT_LEAST(2)]);

#ifdef __cplusplus
}
#endif

#endif /* CAMELLIA_H */
