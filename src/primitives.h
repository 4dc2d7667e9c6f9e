// SPDX-License-Identifier: MIT
// Byte and word primitives.
#ifndef CAMELLIA_PRIMITIVES_H
#define CAMELLIA_PRIMITIVES_H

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

#if CAMELLIA_HOLDS_TABLE || CAMELLIA_HOLDS_LANE_FORM
// v's 8 bytes, most significant first, as one store likewise (the generic
// key schedule's; the AVX-512 form has its own).
CAMELLIA_INLINE void store_be64(uint8_t *p, uint64_t v) {
    const uint64_t reversed =
        join(swap_bytes(static_cast<uint32_t>(v)), swap_bytes(static_cast<uint32_t>(v >> 32)));
    store_native(p, little_endian_host() ? reversed : v);
}
#endif

// r must be in 1..31.
CAMELLIA_INLINE uint32_t rotl32(uint32_t w, unsigned r) { return (w << r) | (w >> (32 - r)); }

// A 128-bit value as two big-endian 64-bit halves, upper first: words
// w0..w3 of the interface are (upper >> 32, upper, lower >> 32, lower).
struct Value128 {
    uint64_t upper, lower;
};

// v unchanged, through an empty asm that claims to change it, so that the
// compiler cannot see through it; where its pattern matching would pick
// slower instructions than the plain operations written (see the callers).
template <typename Word>
CAMELLIA_INLINE Word opaque(Word v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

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
    // Seen through, (hi << s) | (lo >> (64 - s)) becomes one double shift
    // (shld) under clang, which AMD processors run as several micro-ops: the
    // key schedule took 5 to 10% longer so.
    return (hi << s) | opaque((lo >> 1) >> (63u - s));
}

// Calls body(std::integral_constant<int, i>{}) for i = 0, 1, ..., N - 1: a
// loop written out whole whatever the compiler's unrolling, so that offsets
// and table entries taken from the counter (decltype(i)::value) are
// constants. The constant-time paths rely on it: their compiled code must
// hold no address with an index register.
template <class Body, int... I>
CAMELLIA_INLINE void for_each_constant(Body &&body, std::integer_sequence<int, I...>) {
    (body(std::integral_constant<int, I>{}), ...);
}
template <int N, class Body>
CAMELLIA_INLINE void for_each_constant(Body &&body) {
    for_each_constant(body, std::make_integer_sequence<int, N>{});
}

// Calls body(i) for i = 0, 1, ..., N - 1, where i converts to int: written
// out by for_each_constant when ConstantOffsets (the constant-time paths),
// else a plain loop, which the compiler may keep (clang's table rounds run
// about 15% faster so).
template <bool ConstantOffsets, int N, class Body>
CAMELLIA_INLINE void repeat(Body &&body) {
    if constexpr (ConstantOffsets) {
        for_each_constant<N>(body);
    } else {
        for (int i = 0; i < N; ++i) body(i);
    }
}

} // namespace

#endif // CAMELLIA_PRIMITIVES_H
