// SPDX-License-Identifier: MIT
// The exported operations of the cipher: thin calls into the path a call
// takes.
#ifndef CAMELLIA_EXPORTS_H
#define CAMELLIA_EXPORTS_H

namespace {

// The key length as every export reads it, the one statement of the rule:
// 128, 192 and 256 bits are themselves; any other length is read as the
// 256-bit all-zero key, so that it reads nothing of raw_key and gives a
// fixed, defined result that depends on no memory the caller did not mean
// to pass. A 128-bit key table has 18 rounds, the others 24.
struct KeyLength {
    int32_t bits;             // 128, 192 or 256
    const uint8_t *raw_key;   // the caller's key, or the all-zero key
};
CAMELLIA_INLINE KeyLength read_key_length(int32_t key_bits, const uint8_t *raw_key) {
    const bool supported = key_bits == 128 || key_bits == 192 || key_bits == 256;
    return supported ? KeyLength{key_bits, raw_key} : KeyLength{256, kZeroKey};
}
CAMELLIA_INLINE bool has_18_rounds(int32_t key_bits) { return read_key_length(key_bits, nullptr).bits == 128; }

} // namespace

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) { selected_path().feistel(x, k, y); }

void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {
    // No lookups: one form serves every path.
    const Half left = load_half(state), right = load_half(state + 8);
    const Half left_key = load_half(kl), right_key = load_half(kr);
    store_half(state, fl(left, left_key));
    store_half(state + 8, fl_inv(right, right_key));
}

void Camellia_Ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    const KeyLength key = read_key_length(key_bits, raw_key);
    selected_path().ekeygen(key.bits, key.raw_key, key_table);
}

void Camellia_Encrypt(int32_t key_bits, const uint8_t *plaintext, const uint8_t *key_table,
                      uint8_t *ciphertext) {
    const PathOps &path = selected_path();
    (has_18_rounds(key_bits) ? path.encrypt_18 : path.encrypt_24)(plaintext, key_table, ciphertext);
}

void Camellia_Decrypt(int32_t key_bits, const uint8_t *ciphertext, const uint8_t *key_table,
                      uint8_t *plaintext) {
    const PathOps &path = selected_path();
    (has_18_rounds(key_bits) ? path.decrypt_18 : path.decrypt_24)(ciphertext, key_table, plaintext);
}

#if defined(_WIN32)
// The DLL entry hook: loading and unloading do no work, so every reason
// reports success. Not exported.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) { return 1; }
#endif

#endif // CAMELLIA_EXPORTS_H
