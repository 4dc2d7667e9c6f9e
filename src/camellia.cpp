// Camellia block cipher (RFC 3713): tables, primitives, round function, key
// schedule and block operations, in that order.
//
// Invariants that the whole file keeps:
//  - Bytes become words by shifts, and no buffer is ever accessed through a
//    wider pointer type: results are the same on hosts of either byte order
//    and buffers may sit at any address. (Stores of many words copy a
//    word's bytes, reversed first where the host's order differs.)
//  - Two word forms are used. The interface's big-endian words (byte 0 most
//    significant) wherever bit order matters: the FL layer's one-bit
//    rotation and the key registers' rotations. Lane words (byte 0 in the
//    least significant lane) in the round function, which works byte by
//    byte, so the block operations need no byte reversal per round.
//  - Every operation reads all of its inputs before it writes its output, so
//    the overlaps the header allows give the same bytes as separate buffers.
//  - The library's own code reaches its own tables and functions even when a
//    host defines the same generic names: the internal code calls only the
//    file-local functions below, and the build binds the exported tables
//    locally (see CMakeLists.txt).
//  - Nothing here allocates, keeps state, or calls the operating system.

#include "camellia.h"

#include <cstddef>
#include <cstring>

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
// The opposite holds for the two block paths (18 and 24 rounds): compiled as
// one function, the compiler's register allocation spills the state.
#if defined(__GNUC__)
#define CAMELLIA_INLINE inline __attribute__((always_inline))
#define CAMELLIA_NOINLINE __attribute__((noinline))
#else
#define CAMELLIA_INLINE inline
#define CAMELLIA_NOINLINE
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

// Lane word: bytes p[0..3] with p[0] in bits 0..7.
CAMELLIA_INLINE uint32_t load_lanes(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Converts between lane words and big-endian words (its own inverse).
CAMELLIA_INLINE uint32_t swap_bytes(uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0x0000ff00u) | ((w << 8) & 0x00ff0000u) | (w << 24);
}

// A word's bytes in memory order, to or from any address: byte copies of
// the object, which the compiler makes one load or store.
template <typename Word>
CAMELLIA_INLINE void store_native(void *p, Word w) {
    std::memcpy(p, &w, sizeof w);
}

template <typename Word>
CAMELLIA_INLINE Word load_native(const void *p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

CAMELLIA_INLINE bool little_endian_host() {
    const uint32_t one = 1;
    return *reinterpret_cast<const unsigned char *>(&one) == 1;
}

// Lane word w's bytes to p[0..3] as one store. Byte stores would say the
// same, but where many of them meet (the key schedule's slots, a block's
// output) compilers fail to merge them.
CAMELLIA_INLINE void store_lanes(uint8_t *p, uint32_t w) {
    store_native(p, little_endian_host() ? w : swap_bytes(w));
}

CAMELLIA_INLINE uint64_t join(uint32_t hi, uint32_t lo) { return static_cast<uint64_t>(hi) << 32 | lo; }

// v's 8 bytes, most significant first, as one store likewise.
CAMELLIA_INLINE void store_be64(uint8_t *p, uint64_t v) {
    const uint64_t reversed =
        join(swap_bytes(static_cast<uint32_t>(v)), swap_bytes(static_cast<uint32_t>(v >> 32)));
    store_native(p, little_endian_host() ? reversed : v);
}

// r must be in 1..31.
CAMELLIA_INLINE uint32_t rotl32(uint32_t w, unsigned r) { return (w << r) | (w >> (32 - r)); }

// A 128-bit value as two big-endian 64-bit halves, upper first: words
// w0..w3 of the interface are (upper >> 32, upper, lower >> 32, lower).
struct Value128 {
    uint64_t upper, lower;
};

// Upper 64 bits of v rotated left by n mod 128, for any signed n (the
// remainder taken non-negative: -1 acts as 127). Exchanging the halves
// rotates by 64; the remaining shift s is 0..63, and the lower half's bits
// are brought in as (lower >> 1) >> (63 - s), so no value is ever shifted by
// its full width.
CAMELLIA_INLINE uint64_t rotate_upper(Value128 v, int32_t n) {
    const uint32_t bits = static_cast<uint32_t>(n) & 127u;
    const uint64_t hi = bits & 64u ? v.lower : v.upper;
    const uint64_t lo = bits & 64u ? v.upper : v.lower;
    const unsigned s = bits & 63u;
    return (hi << s) | ((lo >> 1) >> (63u - s));
}

} // namespace

void ByteWord(const uint8_t *src, uint32_t *dst) {
    // All 16 bytes are read before the first word is written: in-place use.
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) w[i] = load_be32(src + 4 * i);
    for (int i = 0; i < 4; ++i) store_native(dst + i, w[i]);
}

void WordByte(const uint32_t *src, uint8_t *dst) {
    for (int i = 0; i < 4; ++i) store_be32(dst + 4 * i, load_native<uint32_t>(src + i));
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
    const Value128 v{join(load_native<uint32_t>(src), load_native<uint32_t>(src + 1)),
                     join(load_native<uint32_t>(src + 2), load_native<uint32_t>(src + 3))};
    const uint64_t upper = rotate_upper(v, n);
    store_native(dst, static_cast<uint32_t>(upper >> 32));
    store_native(dst + 1, static_cast<uint32_t>(upper));
}

// ---------------------------------------------------------------------------
// Round function and FL layer
// ---------------------------------------------------------------------------

namespace {

// A half block or subkey as two lane words: w0 holds bytes 0..3, w1 bytes
// 4..7.
struct Half {
    uint32_t w0, w1;
};

CAMELLIA_INLINE Half load_half(const uint8_t *p) { return {load_lanes(p), load_lanes(p + 4)}; }

CAMELLIA_INLINE void store_half(uint8_t *p, Half h) {
    store_lanes(p, h.w0);
    store_lanes(p + 4, h.w1);
}

CAMELLIA_INLINE Half operator^(Half a, Half b) { return {a.w0 ^ b.w0, a.w1 ^ b.w1}; }

// One-bit rotations of a byte value (0..255) held in a word.
CAMELLIA_INLINE uint32_t rotl1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
    return static_cast<uint8_t>((b << 1) | (b >> 7));
}
CAMELLIA_INLINE uint32_t rotr1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
    return static_cast<uint8_t>((b >> 1) | (b << 7));
}

// Lane i (byte i of the four) of a lane word.
CAMELLIA_INLINE uint32_t lane(uint32_t w, int i) { return (w >> (8 * i)) & 0xffu; }

// The four substitutions of RFC 3713, all from the one SBOX: s4 rotates the
// index, s2 and s3 the table's output. t is a byte value.
CAMELLIA_INLINE uint32_t s1(uint32_t t) { return SBOX[t]; }
CAMELLIA_INLINE uint32_t s2(uint32_t t) { return rotl1_byte(SBOX[t]); }
CAMELLIA_INLINE uint32_t s3(uint32_t t) { return rotr1_byte(SBOX[t]); }
CAMELLIA_INLINE uint32_t s4(uint32_t t) { return SBOX[rotl1_byte(t)]; }

// Lane words with a 1 in the lanes named: a substituted byte times one of
// them is that byte copied into those lanes (no carries, the byte < 256).
constexpr uint32_t kLanes012 = 0x00010101u, kLanes123 = 0x01010100u;
constexpr uint32_t kLanes023 = 0x01010001u, kLanes013 = 0x01000101u;

// F(x, k) of RFC 3713. With u0..u7 the substituted bytes, the P-function's
// equations give z0..z3 from the pairs (u0, u7), (u1, u4), (u2, u5),
// (u3, u6), each pair entering three of the four lanes; z4..z7 equal z0..z3
// but for terms in u0..u3 alone.
CAMELLIA_INLINE Half f_function(Half x, Half k) {
    const Half t = x ^ k;
    const uint32_t u0 = s1(lane(t.w0, 0)), u1 = s2(lane(t.w0, 1)), u2 = s3(lane(t.w0, 2)),
                   u3 = s4(lane(t.w0, 3)), u4 = s2(lane(t.w1, 0)), u5 = s3(lane(t.w1, 1)),
                   u6 = s4(lane(t.w1, 2)), u7 = s1(lane(t.w1, 3));
    const uint32_t z_left = ((u0 ^ u7) * kLanes012 ^ (u1 ^ u4) * kLanes123) ^
                            ((u2 ^ u5) * kLanes023 ^ (u3 ^ u6) * kLanes013);
    const uint32_t left_to_right = (u0 * kLanes123 ^ u1 * kLanes023) ^ (u2 * kLanes013 ^ u3 * kLanes012);
    return {z_left, z_left ^ left_to_right};
}

// FL and FL^-1 of RFC 3713, the order of the two steps as there. AND, OR and
// XOR act on each byte alike; only the one-bit rotation needs the
// big-endian word.
CAMELLIA_INLINE uint32_t rotl1_big_endian(uint32_t lanes) {
    return swap_bytes(rotl32(swap_bytes(lanes), 1));
}

CAMELLIA_INLINE Half fl(Half h, Half k) {
    h.w1 ^= rotl1_big_endian(h.w0 & k.w0);
    h.w0 ^= h.w1 | k.w1;
    return h;
}

CAMELLIA_INLINE Half fl_inv(Half h, Half k) {
    h.w0 ^= h.w1 | k.w1;
    h.w1 ^= rotl1_big_endian(h.w0 & k.w0);
    return h;
}

} // namespace

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    const Half z = f_function(load_half(x), load_half(k));
    store_half(y, load_half(y) ^ z);
}

void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {
    const Half left = load_half(state), right = load_half(state + 8);
    const Half left_key = load_half(kl), right_key = load_half(kr);
    store_half(state, fl(left, left_key));
    store_half(state + 8, fl_inv(right, right_key));
}

// ---------------------------------------------------------------------------
// Key schedule
// ---------------------------------------------------------------------------

namespace {

// A 128-bit key register while the F-function runs over it: its two halves.
struct Register {
    Half left, right;
};

CAMELLIA_INLINE Register load_register(const uint8_t *p) { return {load_half(p), load_half(p + 8)}; }

CAMELLIA_INLINE Register operator^(Register a, Register b) { return {a.left ^ b.left, a.right ^ b.right}; }

// Two F-function rounds with Sigma(first) and Sigma(first + 1), in the order
// of RFC 3713: right ^= F(left), then left ^= F(right).
CAMELLIA_INLINE Register sigma_rounds(Register d, int first) {
    d.right = d.right ^ f_function(d.left, load_half(SIGMA + 8 * first));
    d.left = d.left ^ f_function(d.right, load_half(SIGMA + 8 * (first + 1)));
    return d;
}

CAMELLIA_INLINE uint64_t big_endian(Half h) { return join(swap_bytes(h.w0), swap_bytes(h.w1)); }

CAMELLIA_INLINE Value128 big_endian(Register r) { return {big_endian(r.left), big_endian(r.right)}; }

// The working key array: KL, KA, KR, KB in slots 0..3, so that a table entry
// (a word offset 0, 4, 8 or 12) divided by 4 selects its register.
struct KeyRegisters {
    Value128 reg[4];
};

// Cuts every slot as the slot tables direct, two slots per pass; each slot's
// register and rotation come from its own entry. The tables are constant, so
// the compiler can unroll the loop and fold every entry into the shifts.
template <std::size_t Slots>
CAMELLIA_INLINE void cut_subkeys(const KeyRegisters &keys, const int32_t (&kidx)[Slots],
                                 const int32_t (&ksft)[Slots], uint8_t *key_table) {
    static_assert(Slots % 2 == 0, "slots come in pairs");
#if defined(__GNUC__)
#pragma GCC unroll 17
#endif
    for (std::size_t j = 0; j < Slots; j += 2) {
        store_be64(key_table + 8 * j, rotate_upper(keys.reg[kidx[j] / 4], ksft[j]));
        store_be64(key_table + 8 * (j + 1), rotate_upper(keys.reg[kidx[j + 1] / 4], ksft[j + 1]));
    }
}

// Stands in for the raw key when the key length is none of 128, 192, 256.
const uint8_t kZeroKey[32] = {};

} // namespace

void Camellia_Ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    // A key length other than 128, 192 or 256 reads nothing of raw_key and
    // gives the table of the 256-bit all-zero key: a fixed, defined result
    // that depends on no memory the caller did not mean to pass.
    const bool known = key_bits == 128 || key_bits == 192 || key_bits == 256;
    const uint8_t *key = known ? raw_key : kZeroKey;
    const int32_t bits = known ? key_bits : 256;

    // The key is read whole into KL and KR before anything is written, so
    // it may lie inside key_table.
    const Register kl = load_register(key);
    Register kr{{0, 0}, {0, 0}};
    if (bits == 192) {
        kr.left = load_half(key + 16);
        kr.right = {~kr.left.w0, ~kr.left.w1};
    } else if (bits == 256) {
        kr = load_register(key + 16);
    }

    const Register ka = sigma_rounds(sigma_rounds(kl ^ kr, 0) ^ kl, 2);
    KeyRegisters keys{{big_endian(kl), big_endian(ka), {0, 0}, {0, 0}}};
    if (bits == 128) {
        cut_subkeys(keys, KIDX1, KSFT1, key_table);
        return;
    }
    keys.reg[2] = big_endian(kr);
    keys.reg[3] = big_endian(sigma_rounds(ka ^ kr, 4));
    cut_subkeys(keys, KIDX2, KSFT2, key_table);
}

// ---------------------------------------------------------------------------
// Block operations
// ---------------------------------------------------------------------------

namespace {

// The 16-byte working state stays in registers: the input is read once at the
// start and the output written once at the end, which is why input and output
// may be the same buffer.
struct Block {
    Half left, right;
};

CAMELLIA_INLINE Half subkey(const uint8_t *key_table, int slot) { return load_half(key_table + 8 * slot); }

CAMELLIA_INLINE Block load_whitened(const uint8_t *in, const uint8_t *key_table, int slot) {
    return {load_half(in) ^ subkey(key_table, slot), load_half(in + 8) ^ subkey(key_table, slot + 1)};
}

// Exchanges the halves and whitens with slots (slot, slot + 1) into out.
CAMELLIA_INLINE void store_swapped_whitened(Block b, const uint8_t *key_table, int slot, uint8_t *out) {
    store_half(out, b.right ^ subkey(key_table, slot));
    store_half(out + 8, b.left ^ subkey(key_table, slot + 1));
}

// Groups of six rounds: 3 for 128-bit keys, 4 otherwise. Group g uses slots
// 8g + 2 .. 8g + 7 for its rounds; slots 8g + 8, 8g + 9 hold the FL layer
// that follows it (except after the last group, where slots 8 * Groups and
// 8 * Groups + 1 are kw3, kw4).
template <int Groups>
CAMELLIA_NOINLINE void encrypt_block(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block b = load_whitened(in, key_table, 0);
    for (int g = 0; g < Groups; ++g) {
        const int base = 8 * g + 2;
        for (int pair = 0; pair < 6; pair += 2) {
            b.right = b.right ^ f_function(b.left, subkey(key_table, base + pair));
            b.left = b.left ^ f_function(b.right, subkey(key_table, base + pair + 1));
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
CAMELLIA_NOINLINE void decrypt_block(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block b = load_whitened(in, key_table, 8 * Groups);
    for (int g = Groups - 1; g >= 0; --g) {
        const int base = 8 * g + 2;
        for (int pair = 4; pair >= 0; pair -= 2) {
            b.right = b.right ^ f_function(b.left, subkey(key_table, base + pair + 1));
            b.left = b.left ^ f_function(b.right, subkey(key_table, base + pair));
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
