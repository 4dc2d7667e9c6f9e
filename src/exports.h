// SPDX-License-Identifier: MIT
// The exported operations of the cipher: thin calls into the path a call
// takes.
#ifndef CAMELLIA_EXPORTS_H
#define CAMELLIA_EXPORTS_H

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) { selected_path().feistel(x, k, y); }

void Camellia_FLlayer(uint8_t *state, const uint8_t *kl, const uint8_t *kr) {
    // No lookups: one form serves every path.
    const Half left = load_half(state), right = load_half(state + 8);
    const Half left_key = load_half(kl), right_key = load_half(kr);
    store_half(state, fl(left, left_key));
    store_half(state + 8, fl_inv(right, right_key));
}

void Camellia_Ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
    selected_path().ekeygen(key_bits, raw_key, key_table);
}

void Camellia_Encrypt(int32_t key_bits, const uint8_t *plaintext, const uint8_t *key_table,
                      uint8_t *ciphertext) {
    const PathOps &path = selected_path();
    (key_bits == 128 ? path.encrypt_18 : path.encrypt_24)(plaintext, key_table, ciphertext);
}

void Camellia_Decrypt(int32_t key_bits, const uint8_t *ciphertext, const uint8_t *key_table,
                      uint8_t *plaintext) {
    const PathOps &path = selected_path();
    (key_bits == 128 ? path.decrypt_18 : path.decrypt_24)(ciphertext, key_table, plaintext);
}

#if defined(_WIN32)
// The DLL entry hook: loading and unloading do no work, so every reason
// reports success. Not exported.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) { return 1; }
#endif

#endif // CAMELLIA_EXPORTS_H
