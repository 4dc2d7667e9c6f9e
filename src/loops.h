// SPDX-License-Identifier: MIT
// The generic key schedule and block loops, written once over a form.
#ifndef CAMELLIA_LOOPS_H
#define CAMELLIA_LOOPS_H

// ---------------------------------------------------------------------------
// Key schedule
// ---------------------------------------------------------------------------
//
// This and the block operations are written once over a form: the table
// form (TableForm) or a lane form (LaneForm), each keeping the contract of
// form.h.

namespace {

// A 128-bit key register while the F-function runs over it: its two halves.
template <class Form>
struct Register {
    typename Form::Half left, right;
};

template <class Form>
CAMELLIA_INLINE Register<Form> load_register(const uint8_t *p) {
    return {Form::load(p), Form::load(p + 8)};
}

template <class Form>
CAMELLIA_INLINE Register<Form> operator^(Register<Form> a, Register<Form> b) {
    return {a.left ^ b.left, a.right ^ b.right};
}

// Two F-function rounds with Sigma(first) and Sigma(first + 1), in the order
// of RFC 3713: right ^= F(left), then left ^= F(right).
template <class Form>
CAMELLIA_INLINE Register<Form> sigma_rounds(Register<Form> d, int first) {
    typename Form::Keyed t = Form::keyed(d.left, Form::load(SIGMA + 8 * first));
    Form::round(d.right, t, Form::load(SIGMA + 8 * (first + 1)));
    Form::last_round(d.left, t);
    return d;
}

template <class Form>
CAMELLIA_INLINE Value128 big_endian(Register<Form> r) {
    return {Form::big_endian(r.left), Form::big_endian(r.right)};
}

// The working key array: KL, KA, KR, KB in slots 0..3, so that a table entry
// (a word offset 0, 4, 8 or 12) divided by 4 selects its register.
struct KeyRegisters {
    Value128 reg[4];
};

// Cuts every slot as the slot tables direct, two slots per pass; each slot's
// register and rotation come from its own entry. The passes are written out
// and the tables are constant, so every entry folds into the shifts: no
// rotation amount and no address depends on the key.
template <std::size_t Slots>
CAMELLIA_INLINE void cut_subkeys(const KeyRegisters &keys, const int32_t (&kidx)[Slots],
                                 const int32_t (&ksft)[Slots], uint8_t *key_table) {
    static_assert(Slots % 2 == 0, "slots come in pairs");
    for_each_constant<Slots / 2>([&](auto pair) CAMELLIA_ALWAYS_INLINE {
        constexpr std::size_t j = 2 * decltype(pair)::value;
        store_be64(key_table + 8 * j, rotate_upper(keys.reg[kidx[j] / 4], ksft[j]));
        store_be64(key_table + 8 * (j + 1), rotate_upper(keys.reg[kidx[j + 1] / 4], ksft[j + 1]));
    });
}

// Stands in for the raw key when the key length is none of 128, 192, 256.
const uint8_t kZeroKey[32] = {};

// The table for one key length, the length a constant of the code: the
// key schedule of each length is straight-line code of its own. (One body
// for all lengths, choosing at run time, took the table path's key setup 5
// to 10% longer; so did sharing the 256-bit code with the all-zero key.)
template <class Form, int Bits>
CAMELLIA_INLINE void expand_key_bits(const uint8_t *key, uint8_t *key_table) {
    // The key is read whole into KL and KR before anything is written, so
    // it may lie inside key_table.
    using Reg = Register<Form>;
    const Reg kl = load_register<Form>(key);
    // KR: zero for 128-bit keys.
    Reg kr = load_register<Form>(kZeroKey);
    if constexpr (Bits == 192) {
        kr.left = Form::load(key + 16);
        kr.right = Form::complement(kr.left);
    } else if constexpr (Bits == 256) {
        kr = load_register<Form>(key + 16);
    }

    const Reg ka = sigma_rounds<Form>(sigma_rounds<Form>(kl ^ kr, 0) ^ kl, 2);
    KeyRegisters keys{{big_endian<Form>(kl), big_endian<Form>(ka), {0, 0}, {0, 0}}};
    if constexpr (Bits == 128) {
        cut_subkeys(keys, KIDX1, KSFT1, key_table);
        return;
    }
    keys.reg[2] = big_endian<Form>(kr);
    keys.reg[3] = big_endian<Form>(sigma_rounds<Form>(ka ^ kr, 4));
    cut_subkeys(keys, KIDX2, KSFT2, key_table);
}

// The key length as the library reads it, the one statement of the rule:
// 128, 192 and 256 bits are themselves; any other length reads nothing of
// raw_key and is taken as the 256-bit all-zero key, a fixed, defined result
// that depends on no memory the caller did not mean to pass. A 128-bit key
// table has 18 rounds, every other one 24.
CAMELLIA_INLINE bool reads_raw_key(int32_t key_bits) { return key_bits == 128 || key_bits == 192 || key_bits == 256; }
CAMELLIA_INLINE const uint8_t *key_to_read(int32_t key_bits, const uint8_t *raw_key) {
    return reads_raw_key(key_bits) ? raw_key : kZeroKey;
}
CAMELLIA_INLINE bool has_18_rounds(int32_t key_bits) { return key_bits == 128; }

// The all-zero key of the other lengths has a body of its own rather than
// the 256-bit body taking key_to_read's choice (see expand_key_bits).
template <class Form>
CAMELLIA_INLINE void expand_key(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    if (key_bits == 128) {
        expand_key_bits<Form, 128>(raw_key, key_table);
    } else if (key_bits == 192) {
        expand_key_bits<Form, 192>(raw_key, key_table);
    } else if (reads_raw_key(key_bits)) {
        expand_key_bits<Form, 256>(raw_key, key_table);
    } else {
        expand_key_bits<Form, 256>(kZeroKey, key_table);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Block operations
// ---------------------------------------------------------------------------

namespace {

// The 16-byte working state stays in registers: the input is read once at the
// start and the output written once at the end, which is why input and output
// may be the same buffer.
template <class Form>
struct Block {
    typename Form::Half left, right;
};

template <class Form>
CAMELLIA_INLINE typename Form::Half subkey(const uint8_t *key_table, int slot) {
    return Form::load(key_table + 8 * slot);
}

template <class Form>
CAMELLIA_INLINE Block<Form> load_whitened(const uint8_t *in, const uint8_t *key_table, int slot) {
    return {Form::load(in) ^ subkey<Form>(key_table, slot), Form::load(in + 8) ^ subkey<Form>(key_table, slot + 1)};
}

// Exchanges the halves and whitens with slots (slot, slot + 1) into out.
template <class Form>
CAMELLIA_INLINE void store_swapped_whitened(Block<Form> b, const uint8_t *key_table, int slot, uint8_t *out) {
    Form::store(out, b.right ^ subkey<Form>(key_table, slot));
    Form::store(out + 8, b.left ^ subkey<Form>(key_table, slot + 1));
}

// Six rounds of the network: right ^= F(left, subkey(0)), then left ^=
// F(right, subkey(1)), and so on. Each round's F input is carried keyed
// (Form::Keyed), and Form::round forms the next one while F runs, the next
// subkey folded into the other half off the round's chain. The sixth round
// is the same code and so also forms a keyed input, with subkey(6): the slot
// after the group's rounds (an FL layer's subkey or a whitening key), read
// and XORed but used by nothing. That costs one load and XOR per group;
// peeling the sixth round to drop them saves about 0.4% of the lane paths'
// instructions but adds 1.2% to the table path's and about 2 KiB to its
// code, whose rounds stay a rolled loop of three round pairs.
template <class Form, class Subkey>
CAMELLIA_INLINE void six_rounds(Block<Form> &b, Subkey &&subkey) {
    typename Form::Keyed t = Form::keyed(b.left, subkey(0));
    repeat<Form::constant_offsets(), 3>([&](auto pair) CAMELLIA_ALWAYS_INLINE {
        const int i = 2 * pair;
        Form::round(b.right, t, subkey(i + 1));
        Form::round(b.left, t, subkey(i + 2));
    });
}

// Groups of six rounds: 3 for 128-bit keys, 4 otherwise. Group g's slots
// start at group = key_table + 64 g: slots 2..7 of it for its rounds, 8 and
// 9 for the FL layer that follows it (except after the last group, where
// slots 8 * Groups and 8 * Groups + 1 of the table are kw3, kw4). The groups
// are a loop and the rounds within one are written out on the constant-time
// paths, so each subkey is read at a fixed offset from a pointer that moves
// by a fixed stride: no address depends on the key or the data, and the code
// holds one group instead of all of them.
template <class Form, int Groups>
CAMELLIA_INLINE void encrypt_rounds(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block<Form> b = load_whitened<Form>(in, key_table, 0);
    const uint8_t *group = key_table;
    for (int g = 0;; ++g, group += 64) {
        six_rounds<Form>(b, [&](int i) CAMELLIA_ALWAYS_INLINE { return subkey<Form>(group, 2 + i); });
        if (g + 1 == Groups) break;
        b.left = Form::fl(b.left, group + 8 * 8);
        b.right = Form::fl_inv(b.right, group + 8 * 9);
    }
    store_swapped_whitened<Form>(b, key_table, 8 * Groups, out);
}

// The same table read backwards: within each round pair the odd slot comes
// first, and each FL layer takes its two subkeys exchanged.
template <class Form, int Groups>
CAMELLIA_INLINE void decrypt_rounds(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    Block<Form> b = load_whitened<Form>(in, key_table, 8 * Groups);
    const uint8_t *group = key_table + 64 * (Groups - 1);
    for (int g = Groups - 1;; --g, group -= 64) {
        six_rounds<Form>(b, [&](int i) CAMELLIA_ALWAYS_INLINE { return subkey<Form>(group, 7 - i); });
        if (g == 0) break;
        b.left = Form::fl(b.left, group + 8 * 1);
        b.right = Form::fl_inv(b.right, group + 8 * 0);
    }
    store_swapped_whitened<Form>(b, key_table, 0, out);
}

template <class Form>
CAMELLIA_INLINE void feistel_round(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    typename Form::Half out = Form::load(y);
    Form::last_round(out, Form::keyed(Form::load(x), Form::load(k)));
    Form::store(y, out);
}

// A path is one form compiled for one instruction set: its entry points are
// whole functions, so that the state of a block stays in registers
// (compiled as one function, the two block lengths spill it). Which paths a
// build holds is fixed by CAMELLIA_SBOX_PATH at configure time (paths.h).
// CAMELLIA_DEFINE_PATH gives the entry points of a path over the generic
// loops; ATTRIBUTES keep each one a function of its own and, for the lane
// forms, name the instruction set and inline every helper into it (flatten)
// but the form's F, a function of its own.
#define CAMELLIA_DEFINE_PATH(Name, Form, ATTRIBUTES)                                                          \
    struct Name {                                                                                              \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            encrypt_rounds<Form, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            decrypt_rounds<Form, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        ATTRIBUTES static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {         \
            expand_key<Form>(key_bits, raw_key, key_table);                                                   \
        }                                                                                                      \
        ATTRIBUTES static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {                       \
            feistel_round<Form>(x, k, y);                                                                     \
        }                                                                                                      \
    };

} // namespace

#endif // CAMELLIA_LOOPS_H
