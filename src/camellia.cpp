// Camellia block cipher (RFC 3713): tables, primitives, round function, key
// schedule and block operations, in that order.
//
// Invariants that the whole file keeps:
//  - Bytes become 32-bit words most significant byte first, by shifts, never
//    by reinterpreting memory: results are the same on hosts of either byte
//    order and buffers may sit at any address.
//  - Every operation reads all of its inputs before it writes its output, so
//    the overlaps the header allows give the same bytes as separate buffers.
//  - The library's own code reaches its own tables and functions even when a
//    host defines the same generic names: the internal code calls only the
//    file-local functions below, and the build binds the exported tables
//    locally (see CMakeLists.txt).
//  - Nothing here allocates, keeps state, or calls the operating system.

#include "camellia.h"

#include <cstddef>

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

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

// Key-table layout. Entry j describes slot j (bytes 8j..8j+7): the register
// it is cut from, as a word offset into the working key array (0 KL, 4 KA,
// 8 KR, 12 KB), and the left rotation of that register in bits. Slots 2m and
// 2m+1 are the two halves of one rotated register (second rotation = first
// + 64 mod 128), except slots 12 (k9, KA) and 13 (k10, KL) for 128-bit keys.
//
// 128-bit keys: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 kw3 kw4.
const int32_t KSFT1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 45, 109, 45,
    124, 60, 124, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
const int32_t KIDX1[CAMELLIA_TABLE_SLOTS_128] = {
    0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0, 0, 4,
    0, 4, 4, 0, 0, 0, 0, 4, 4, 0, 0, 4, 4,
};
// Other key lengths: kw1 kw2 k1..k6 ke1 ke2 k7..k12 ke3 ke4 k13..k18 ke5 ke6
// k19..k24 kw3 kw4.
const int32_t KSFT2[CAMELLIA_TABLE_SLOTS] = {
    0, 64, 0, 64, 15, 79, 15, 79, 30, 94, 30, 94, 45, 109, 45, 109, 60,
    124, 60, 124, 60, 124, 77, 13, 77, 13, 94, 30, 94, 30, 111, 47, 111, 47,
};
const int32_t KIDX2[CAMELLIA_TABLE_SLOTS] = {
    0, 0, 12, 12, 8, 8, 4, 4, 8, 8, 12, 12, 0, 0, 4, 4, 0,
    0, 8, 8, 12, 12, 0, 0, 4, 4, 8, 8, 4, 4, 0, 0, 12, 12,
};

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------

// The per-block path is a few dozen small helpers; they must all be inlined
// into the block operations for the state to stay in registers.
#if defined(__GNUC__)
#define CAMELLIA_INLINE inline __attribute__((always_inline))
#else
#define CAMELLIA_INLINE inline
#endif

namespace {

CAMELLIA_INLINE uint32_t load_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

CAMELLIA_INLINE void store_be32(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

// A half block or subkey: 8 bytes as one 64-bit value, byte 0 most significant.
CAMELLIA_INLINE uint64_t load_be64(const uint8_t *p) {
    return static_cast<uint64_t>(load_be32(p)) << 32 | load_be32(p + 4);
}

CAMELLIA_INLINE void store_be64(uint8_t *p, uint64_t h) {
    store_be32(p, static_cast<uint32_t>(h >> 32));
    store_be32(p + 4, static_cast<uint32_t>(h));
}

CAMELLIA_INLINE uint64_t join(uint32_t hi, uint32_t lo) { return static_cast<uint64_t>(hi) << 32 | lo; }
CAMELLIA_INLINE uint32_t high(uint64_t h) { return static_cast<uint32_t>(h >> 32); }
CAMELLIA_INLINE uint32_t low(uint64_t h) { return static_cast<uint32_t>(h); }

// Native words at any address: the caller's uint32_t pointers need not be
// aligned, so they are only ever accessed as bytes.
uint32_t load_native32(const uint32_t *p) {
    const auto *src = reinterpret_cast<const unsigned char *>(p);
    uint32_t w;
    auto *dst = reinterpret_cast<unsigned char *>(&w);
    for (int i = 0; i < 4; ++i) dst[i] = src[i];
    return w;
}

void store_native32(uint32_t *p, uint32_t w) {
    const auto *src = reinterpret_cast<const unsigned char *>(&w);
    auto *dst = reinterpret_cast<unsigned char *>(p);
    for (int i = 0; i < 4; ++i) dst[i] = src[i];
}

// r must be in 1..31.
CAMELLIA_INLINE uint32_t rotl32(uint32_t w, unsigned r) { return (w << r) | (w >> (32 - r)); }

// Upper 64 bits of the 128-bit value w[0..3] (w[0] most significant) rotated
// left by n mod 128. Word indices wrap mod 4, so only w[0..3] are read, and
// no word is ever shifted by 32. (n as unsigned) >> 5 equals floor(n / 32)
// modulo 4 for negative n as well, since 2^32 / 32 is a multiple of 4.
CAMELLIA_INLINE uint64_t rotate_upper(const uint32_t w[4], int32_t n) {
    const uint32_t bits = static_cast<uint32_t>(n);
    const unsigned r = bits & 31u;
    const uint32_t q = bits >> 5;
    const uint32_t w0 = w[q & 3], w1 = w[(q + 1) & 3];
    if (r == 0) return join(w0, w1);
    const uint32_t w2 = w[(q + 2) & 3];
    return join((w0 << r) | (w1 >> (32 - r)), (w1 << r) | (w2 >> (32 - r)));
}

} // namespace

void ByteWord(const uint8_t *src, uint32_t *dst) {
    // All 16 bytes are read before the first word is written: in-place use.
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = load_be32(src + 4 * i);
    for (int i = 0; i < 4; ++i) store_native32(dst + i, w[i]);
}

void WordByte(const uint32_t *src, uint8_t *dst) {
    for (int i = 0; i < 4; ++i) store_be32(dst + 4 * i, load_native32(src + i));
}

void XorBlock(const uint8_t *a, const uint8_t *b, uint8_t *result) {
    // Byte i of the result is written after bytes i of a and b are read, so
    // result == a or result == b is safe.
    for (int i = 0; i < CAMELLIA_BLOCK_SIZE; ++i)
        result[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

void SwapHalf(uint8_t *block) {
    for (int i = 0; i < 8; ++i) {
        const uint8_t left = block[i];
        block[i] = block[i + 8];
        block[i + 8] = left;
    }
}

void RotBlock(const uint32_t *src, int32_t n, uint32_t *dst) {
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = load_native32(src + i);
    const uint64_t upper = rotate_upper(w, n);
    store_native32(dst, high(upper));
    store_native32(dst + 1, low(upper));
}

// ---------------------------------------------------------------------------
// Round function and FL layer
// ---------------------------------------------------------------------------

namespace {

CAMELLIA_INLINE uint32_t rotl1_byte(uint32_t v) { return ((v << 1) | (v >> 7)) & 0xffu; }
CAMELLIA_INLINE uint32_t rotr1_byte(uint32_t v) { return ((v >> 1) | (v << 7)) & 0xffu; }

// Byte i (0 most significant) of a 64-bit value.
CAMELLIA_INLINE uint32_t byte_of(uint64_t h, int i) { return static_cast<uint32_t>(h >> (56 - 8 * i)) & 0xffu; }

// The four substitutions of RFC 3713, all read from the one SBOX.
CAMELLIA_INLINE uint64_t s1(uint64_t t, int i) { return SBOX[byte_of(t, i)]; }
CAMELLIA_INLINE uint64_t s2(uint64_t t, int i) { return rotl1_byte(SBOX[byte_of(t, i)]); }
CAMELLIA_INLINE uint64_t s3(uint64_t t, int i) { return rotr1_byte(SBOX[byte_of(t, i)]); }
CAMELLIA_INLINE uint64_t s4(uint64_t t, int i) { return SBOX[rotl1_byte(byte_of(t, i))]; }

// The P-function is linear: output byte j is the XOR of the substituted
// bytes u_i that RFC 3713's equation for z_j lists. kSpread[i] has a 0x01 in
// every output byte that u_i enters, so u_i * kSpread[i] (no carries, u_i <
// 256) is u_i's whole contribution.
constexpr uint64_t kSpread[8] = {
    0x0101010001000001u, 0x0001010101010000u, 0x0100010100010100u, 0x0101000100000101u,
    0x0001010100010101u, 0x0100010101000101u, 0x0101000101010001u, 0x0101010001010100u,
};

// F(x, k) of RFC 3713 on 64-bit halves.
CAMELLIA_INLINE uint64_t f_function(uint64_t x, uint64_t k) {
    const uint64_t t = x ^ k;
    return ((s1(t, 0) * kSpread[0] ^ s2(t, 1) * kSpread[1]) ^
            (s3(t, 2) * kSpread[2] ^ s4(t, 3) * kSpread[3])) ^
           ((s2(t, 4) * kSpread[4] ^ s3(t, 5) * kSpread[5]) ^
            (s4(t, 6) * kSpread[6] ^ s1(t, 7) * kSpread[7]));
}

// FL and FL^-1 of RFC 3713 on the two 32-bit words of a half, the order of
// the two steps as there.
CAMELLIA_INLINE uint64_t fl(uint64_t h, uint64_t k) {
    uint32_t hi = high(h), lo = low(h);
    lo ^= rotl32(hi & high(k), 1);
    hi ^= lo | low(k);
    return join(hi, lo);
}

CAMELLIA_INLINE uint64_t fl_inv(uint64_t h, uint64_t k) {
    uint32_t hi = high(h), lo = low(h);
    hi ^= lo | low(k);
    lo ^= rotl32(hi & high(k), 1);
    return join(hi, lo);
}

} // namespace

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    const uint64_t z = f_function(load_be64(x), load_be64(k));
    store_be64(y, load_be64(y) ^ z);
}

void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {
    const uint64_t left = load_be64(state), right = load_be64(state + 8);
    const uint64_t left_key = load_be64(kl), right_key = load_be64(kr);
    store_be64(state, fl(left, left_key));
    store_be64(state + 8, fl_inv(right, right_key));
}

// ---------------------------------------------------------------------------
// Key schedule
// ---------------------------------------------------------------------------

namespace {

// A 128-bit key register as its two 64-bit halves.
struct Register {
    uint64_t left, right;
};

CAMELLIA_INLINE Register load_register(const uint8_t *p) { return {load_be64(p), load_be64(p + 8)}; }

CAMELLIA_INLINE Register operator^(Register a, Register b) { return {a.left ^ b.left, a.right ^ b.right}; }

// Two F-function rounds with Sigma(first) and Sigma(first + 1), in the order
// of RFC 3713: right ^= F(left), then left ^= F(right).
CAMELLIA_INLINE Register sigma_rounds(Register d, int first) {
    d.right ^= f_function(d.left, load_be64(SIGMA + 8 * first));
    d.left ^= f_function(d.right, load_be64(SIGMA + 8 * (first + 1)));
    return d;
}

// Words 4r..4r+3 of the working key array hold register r, most significant
// word first.
CAMELLIA_INLINE void put_register(uint32_t (&key_words)[16], int r, Register reg) {
    key_words[4 * r] = high(reg.left);
    key_words[4 * r + 1] = low(reg.left);
    key_words[4 * r + 2] = high(reg.right);
    key_words[4 * r + 3] = low(reg.right);
}

// Cuts every slot from the working key array (KL, KA, KR, KB at word offsets
// 0, 4, 8, 12) as the slot tables direct, two slots per pass.
template <std::size_t Slots>
CAMELLIA_INLINE void cut_subkeys(const uint32_t (&key_words)[16], const int32_t (&kidx)[Slots],
                                 const int32_t (&ksft)[Slots], uint8_t *key_table) {
    static_assert(Slots % 2 == 0, "slots come in pairs");
    for (std::size_t j = 0; j < Slots; j += 2) {
        store_be64(key_table + 8 * j, rotate_upper(key_words + kidx[j], ksft[j]));
        store_be64(key_table + 8 * (j + 1), rotate_upper(key_words + kidx[j + 1], ksft[j + 1]));
    }
}

} // namespace

void Camellia_Ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    // The raw key is read whole into KL and KR before anything is written,
    // so it may lie inside key_table. A key length other than 128, 192 or
    // 256 leaves both registers zero: a fixed, defined table that depends on
    // no memory the caller did not mean to pass.
    Register kl{0, 0}, kr{0, 0};
    switch (key_bits) {
    case 128:
        kl = load_register(raw_key);
        break;
    case 192:
        kl = load_register(raw_key);
        kr.left = load_be64(raw_key + 16);
        kr.right = ~kr.left;
        break;
    case 256:
        kl = load_register(raw_key);
        kr = load_register(raw_key + 16);
        break;
    default:
        break;
    }

    const Register ka = sigma_rounds(sigma_rounds(kl ^ kr, 0) ^ kl, 2);
    uint32_t key_words[16] = {};
    put_register(key_words, 0, kl);
    put_register(key_words, 1, ka);
    if (key_bits == 128) {
        cut_subkeys(key_words, KIDX1, KSFT1, key_table);
        return;
    }
    put_register(key_words, 2, kr);
    put_register(key_words, 3, sigma_rounds(ka ^ kr, 4));
    cut_subkeys(key_words, KIDX2, KSFT2, key_table);
}

// ---------------------------------------------------------------------------
// Block operations
// ---------------------------------------------------------------------------

namespace {

// The 16-byte working state stays in registers: the input is read once at the
// start and the output written once at the end, which is why input and output
// may be the same buffer.
struct Block {
    uint64_t left, right;
};

CAMELLIA_INLINE uint64_t subkey(const uint8_t *key_table, int slot) { return load_be64(key_table + 8 * slot); }

CAMELLIA_INLINE Block load_whitened(const uint8_t *in, const uint8_t *key_table, int slot) {
    return {load_be64(in) ^ subkey(key_table, slot), load_be64(in + 8) ^ subkey(key_table, slot + 1)};
}

// Exchanges the halves and whitens with slots (slot, slot + 1) into out.
CAMELLIA_INLINE void store_swapped_whitened(Block b, const uint8_t *key_table, int slot, uint8_t *out) {
    store_be64(out, b.right ^ subkey(key_table, slot));
    store_be64(out + 8, b.left ^ subkey(key_table, slot + 1));
}

// Groups of six rounds: 3 for 128-bit keys, 4 otherwise. Group g uses slots
// 8g + 2 .. 8g + 7 for its rounds; slots 8g + 8, 8g + 9 hold the FL layer
// that follows it (except after the last group, where slots 8 * Groups and
// 8 * Groups + 1 are kw3, kw4).
template <int Groups>
CAMELLIA_INLINE void encrypt_block(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block b = load_whitened(in, key_table, 0);
    for (int g = 0; g < Groups; ++g) {
        const int base = 8 * g + 2;
        for (int pair = 0; pair < 6; pair += 2) {
            b.right ^= f_function(b.left, subkey(key_table, base + pair));
            b.left ^= f_function(b.right, subkey(key_table, base + pair + 1));
        }
        if (g + 1 < Groups) {
            b.left = fl(b.left, subkey(key_table, base + 6));
            b.right = fl_inv(b.right, subkey(key_table, base + 7));
        }
    }
    store_swapped_whitened(b, key_table, 8 * Groups, out);
}

// The same table read backwards: within each round pair the odd slot comes
// first, and each FL layer takes its two subkeys exchanged.
template <int Groups>
CAMELLIA_INLINE void decrypt_block(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block b = load_whitened(in, key_table, 8 * Groups);
    for (int g = Groups - 1; g >= 0; --g) {
        const int base = 8 * g + 2;
        for (int pair = 4; pair >= 0; pair -= 2) {
            b.right ^= f_function(b.left, subkey(key_table, base + pair + 1));
            b.left ^= f_function(b.right, subkey(key_table, base + pair));
        }
        if (g > 0) {
            b.left = fl(b.left, subkey(key_table, base - 1));
            b.right = fl_inv(b.right, subkey(key_table, base - 2));
        }
    }
    store_swapped_whitened(b, key_table, 0, out);
}

} // namespace

void Camellia_Encrypt(int32_t key_bits, const uint8_t *plaintext, const uint8_t *key_table,
                      uint8_t *ciphertext) {
    if (key_bits == 128)
        encrypt_block<3>(plaintext, key_table, ciphertext);
    else
        encrypt_block<4>(plaintext, key_table, ciphertext);
}

void Camellia_Decrypt(int32_t key_bits, const uint8_t *ciphertext, const uint8_t *key_table,
                      uint8_t *plaintext) {
    if (key_bits == 128)
        decrypt_block<3>(ciphertext, key_table, plaintext);
    else
        decrypt_block<4>(ciphertext, key_table, plaintext);
}

#if defined(_WIN32)
// The DLL entry hook: loading and unloading do no work, so every reason
// reports success. Not exported.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) { return 1; }
#endif
