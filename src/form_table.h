// SPDX-License-Identifier: MIT
// The table form: F by indexed SBOX reads (not constant time), FL and
// FL^-1 on lane words; FL also serves Camellia_FLlayer on every path.
#ifndef CAMELLIA_FORM_TABLE_H
#define CAMELLIA_FORM_TABLE_H

namespace {

// A half block or subkey as two lane words: w0 holds bytes 0..3, w1 bytes
// 4..7.
//
// The copy operations are written out so that the type is not trivially
// copyable. A trivially copyable pair of words is passed and returned as one
// 64-bit integer on the common 64-bit ABIs, and clang keeps it so after
// inlining: a block's state becomes two such integers, and every round pays
// shifts and ORs to take lanes out of the upper word and to put F's result
// back, all on the critical path. A type with its own copy constructor is
// passed by address, and every access stays a 32-bit word.
struct Half {
    uint32_t w0, w1;
    Half(uint32_t word0, uint32_t word1) : w0(word0), w1(word1) {}
    Half(const Half &other) : w0(other.w0), w1(other.w1) {}
    Half &operator=(const Half &other) {
        w0 = other.w0;
        w1 = other.w1;
        return *this;
    }
};

CAMELLIA_INLINE Half load_half(const uint8_t *p) { return {load_lanes(p), load_lanes(p + 4)}; }

CAMELLIA_INLINE void store_half(uint8_t *p, Half h) {
    store_lanes(p, h.w0);
    store_lanes(p + 4, h.w1);
}

CAMELLIA_INLINE Half operator^(Half a, Half b) { return {a.w0 ^ b.w0, a.w1 ^ b.w1}; }

// One-bit rotations of a byte value (0..255) held in a word. GCC makes the
// shifts one 8-bit rotate. Clang, knowing the value below 256, turns them
// into 32-bit shifts, masks and an add (three to five instructions, two or
// three deep, between SBOX and the lane multiplications); its rotate
// builtins keep the one instruction.
#if defined(__has_builtin)
#if __has_builtin(__builtin_rotateleft8) && __has_builtin(__builtin_rotateright8)
#define CAMELLIA_ROTATE8_BUILTINS 1
#endif
#endif
#ifndef CAMELLIA_ROTATE8_BUILTINS
#define CAMELLIA_ROTATE8_BUILTINS 0
#endif

CAMELLIA_INLINE uint32_t rotl1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
#if CAMELLIA_ROTATE8_BUILTINS
    return __builtin_rotateleft8(b, 1);
#else
    return static_cast<uint8_t>((b << 1) | (b >> 7));
#endif
}
CAMELLIA_INLINE uint32_t rotr1_byte(uint32_t v) {
    const auto b = static_cast<uint8_t>(v);
#if CAMELLIA_ROTATE8_BUILTINS
    return __builtin_rotateright8(b, 1);
#else
    return static_cast<uint8_t>((b >> 1) | (b << 7));
#endif
}

// Lane i (byte i of the four) of a lane word.
CAMELLIA_INLINE uint32_t lane(uint32_t w, int i) { return (w >> (8 * i)) & 0xffu; }

// The four substitutions of RFC 3713, all from the one SBOX: s4 rotates the
// index, s2 and s3 the table's output. t is a byte value. Each result is a
// whole word the compiler cannot see into: knowing it below 256, clang XORs
// pairs of them as bytes and widens every sum again before its
// multiplication, one more step on the round's critical path.
CAMELLIA_INLINE uint32_t s1(uint32_t t) { return opaque<uint32_t>(SBOX[t]); }
CAMELLIA_INLINE uint32_t s2(uint32_t t) { return opaque(rotl1_byte(SBOX[t])); }
CAMELLIA_INLINE uint32_t s3(uint32_t t) { return opaque(rotr1_byte(SBOX[t])); }
CAMELLIA_INLINE uint32_t s4(uint32_t t) { return opaque<uint32_t>(SBOX[rotl1_byte(t)]); }

// Lane words with a 1 in the lanes named: a substituted byte times one of
// them is that byte copied into those lanes (no carries, the byte < 256).
constexpr uint32_t kLanes012 = 0x00010101u, kLanes123 = 0x01010100u;
constexpr uint32_t kLanes023 = 0x01010001u, kLanes013 = 0x01000101u;

// F(x, k) of RFC 3713, given t = x ^ k. With u0..u7 the substituted bytes, the P-function's
// equations give z0..z3 from the pairs (u0, u7), (u1, u4), (u2, u5),
// (u3, u6), each pair entering three of the four lanes; z4..z7 equal z0..z3
// but for terms in u0..u3 alone.
CAMELLIA_INLINE Half f_function(Half t) {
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

CAMELLIA_INLINE uint64_t big_endian(Half h) { return join(swap_bytes(h.w0), swap_bytes(h.w1)); }


// The table form, as form.h states the contract.
struct TableForm {
    using Half = ::Half;
    // Its lookups index SBOX anyway, and clang compiles its rounds faster as
    // loops (see repeat).
    static constexpr bool constant_offsets() { return false; }
    static CAMELLIA_INLINE Half load(const uint8_t *p) { return load_half(p); }
    static CAMELLIA_INLINE void store(uint8_t *p, Half h) { store_half(p, h); }
    // F's input and subkey, XORed in F as before the rounds carried them.
    struct Keyed {
        Half x, k;
    };
    static CAMELLIA_INLINE Keyed keyed(Half x, Half k) { return {x, k}; }
    static CAMELLIA_INLINE void round(Half &y, Keyed &t, Half next_key) {
        y = y ^ f_function(t.x ^ t.k);
        // Member by member: at -Os GCC made the whole assignment a function
        // of its own, out of line, which the disassembly check cannot follow.
        t.x = y;
        t.k = next_key;
    }
    static CAMELLIA_INLINE void last_round(Half &y, const Keyed &t) { y = y ^ f_function(t.x ^ t.k); }
    static CAMELLIA_INLINE Half fl(Half h, const uint8_t *key) { return ::fl(h, load_half(key)); }
    static CAMELLIA_INLINE Half fl_inv(Half h, const uint8_t *key) { return ::fl_inv(h, load_half(key)); }
    static CAMELLIA_INLINE Half complement(Half h) { return {~h.w0, ~h.w1}; }
    static CAMELLIA_INLINE uint64_t big_endian(Half h) { return ::big_endian(h); }
};
static_assert(keeps_form_contract<TableForm>(), "the table form keeps the round contract");

// The table path: the generic loops over the table form.
// (Every build holds the table form, for Camellia_FLlayer; only some hold
// the path.)
#if CAMELLIA_HOLDS_TABLE
CAMELLIA_DEFINE_PATH(TablePath, TableForm, CAMELLIA_NOINLINE)
#define CAMELLIA_TABLE_PATH_(X) X(table, TablePath)
#endif

} // namespace

#endif // CAMELLIA_FORM_TABLE_H
