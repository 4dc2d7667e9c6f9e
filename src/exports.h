// SPDX-License-Identifier: MIT
// The ten exported functions: the byte and word helpers, and the cipher's
// operations, thin calls into the path a call takes. (The six exported
// tables are in tables.h.)
#ifndef CAMELLIA_EXPORTS_H
#define CAMELLIA_EXPORTS_H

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
