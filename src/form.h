// SPDX-License-Identifier: MIT
// The round contract: what a form of the round function provides, so that
// the generic key schedule and block loops (loops.h) are written once for
// all of them. Each form states below its definition that it keeps it.
#ifndef CAMELLIA_FORM_H
#define CAMELLIA_FORM_H

// A form F provides, as static members:
//
//   F::Half        a half block or subkey in the form's representation. The
//                  table form holds two lane words; the lane forms the low 8
//                  lanes of a vector (on AArch64 in index form: bytes 3 and 6,
//                  the ones F gives to s4, rotated left by one bit, see
//                  lane_neon.h). h ^ g is the XOR of the two halves' bytes;
//                  XOR and complement commute with the index form, so the
//                  loops may combine halves without converting them.
//   F::load(p), F::store(p, h)
//                  the 8 bytes at p (any address) to and from a Half, any
//                  conversion into and out of the index form included:
//                  store(q, load(p)) copies p's 8 bytes to q.
//   F::Keyed, F::keyed(x, k)
//                  F's input for x ^ k, in the shape the form's substitution
//                  takes it: x and k apart (table), x ^ k (SSSE3), x ^ k in
//                  both 128-bit halves (AVX2), four quarter indices (NEON).
//   F::round(y, t, k2)
//                  given t == keyed(x, k): y <- y ^ F(x, k) of RFC 3713, then
//                  t <- keyed(y, k2) with the new y. One Feistel round that
//                  also forms the next round's input, so that the next
//                  subkey's XOR is off the round's dependent chain. The
//                  loops call it for every round, the last of a group too,
//                  whose next input nothing uses (loops.h, six_rounds).
//   F::last_round(y, t)
//                  given t == keyed(x, k): y <- y ^ F(x, k); t is left alone.
//   F::fl(h, key), F::fl_inv(h, key)
//                  FL and FL^-1 of RFC 3713 on h, with the 8-byte subkey at
//                  key read as plain bytes (never in index form).
//   F::complement(h)   ~h, byte by byte.
//   F::big_endian(h)   h's 8 bytes as a big-endian 64-bit integer.
//   F::constant_offsets()
//                  true where every loop over rounds must be written out, so
//                  that no address in the compiled code holds an index
//                  register (the constant-time forms); false where the loops
//                  may stay loops (the table form, which indexes SBOX anyway).
//
// Every member reads all of its inputs before it writes an output, and none
// branches on or indexes memory by a half or a key (on the constant-time
// forms), which the disassembly check proves of the compiled code.
//
// The AVX-512 form (form_avx512.h) keeps the same round rule but loops of
// its own, for three reasons that the generic loops cannot express without
// changing the code they give the other forms: it holds state (SBOX in four
// 512-bit registers, loaded once per entry point, where the contract's
// members are stateless), it folds the first whitening into the first
// subkey and the last whitening into the last round, and it folds each FL
// layer into the next round's keyed input. Its key schedule also cuts the
// subkeys with vector rotations and 16-byte stores rather than the generic
// scalar cutting. Instruction order measurably matters in that form (its
// entry points turn off GCC's second scheduling pass): it moves into the
// generic loops only where its entry points would compile to the same
// instructions or faster ones.

#include <type_traits>
#include <utility>

namespace {

// True when Form provides the contract above with the types stated there;
// each form asserts it. A missing member or a wrong type fails to compile
// here, naming the member. (GCC notes that a vector type loses its
// attributes as a template argument; only its identity matters here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <class Form>
constexpr bool keeps_form_contract() {
    using Half = typename Form::Half;
    using Keyed = typename Form::Keyed;
    static_assert(std::is_same_v<decltype(Form::load(std::declval<const uint8_t *>())), Half>,
                  "load(const uint8_t *) gives a Half");
    static_assert(std::is_same_v<decltype(Form::store(std::declval<uint8_t *>(), std::declval<Half>())), void>,
                  "store(uint8_t *, Half)");
    static_assert(std::is_same_v<decltype(std::declval<Half>() ^ std::declval<Half>()), Half>, "Half ^ Half");
    static_assert(std::is_same_v<decltype(Form::keyed(std::declval<Half>(), std::declval<Half>())), Keyed>,
                  "keyed(Half x, Half k) gives a Keyed");
    static_assert(std::is_same_v<decltype(Form::round(std::declval<Half &>(), std::declval<Keyed &>(),
                                                      std::declval<Half>())),
                                 void>,
                  "round(Half &y, Keyed &t, Half next_key)");
    static_assert(std::is_same_v<decltype(Form::last_round(std::declval<Half &>(), std::declval<const Keyed &>())),
                                 void>,
                  "last_round(Half &y, const Keyed &t)");
    static_assert(std::is_same_v<decltype(Form::fl(std::declval<Half>(), std::declval<const uint8_t *>())), Half>,
                  "fl(Half, const uint8_t *key) gives a Half");
    static_assert(std::is_same_v<decltype(Form::fl_inv(std::declval<Half>(), std::declval<const uint8_t *>())), Half>,
                  "fl_inv(Half, const uint8_t *key) gives a Half");
    static_assert(std::is_same_v<decltype(Form::complement(std::declval<Half>())), Half>, "complement(Half)");
    static_assert(std::is_same_v<decltype(Form::big_endian(std::declval<Half>())), uint64_t>,
                  "big_endian(Half) gives a uint64_t");
    static_assert(std::is_same_v<decltype(Form::constant_offsets()), bool>, "constant_offsets() gives a bool");
    constexpr bool known_at_compile_time = Form::constant_offsets() || !Form::constant_offsets();
    return known_at_compile_time;
}
#pragma GCC diagnostic pop

} // namespace

#endif // CAMELLIA_FORM_H
