/* SPDX-License-Identifier: MIT */
/* A host that defines its own SBOX, XorBlock and Camellia_Feistel, all wrong
 * on purpose. The dynamic linker resolves the host's references to these
 * definitions; the library's own references must still reach the library's,
 * so the RFC 3713 examples still come out right. */
#include <stdio.h>
#include <string.h>

#include "camellia.h"
#include "rfc3713_examples.h"

const uint8_t SBOX[256] = {0};

void XorBlock(const uint8_t *a, const uint8_t *b, uint8_t *result) {
    (void)a;
    (void)b;
    memset(result, 0, CAMELLIA_BLOCK_SIZE);
}

void Camellia_Feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
    (void)x;
    (void)k;
    memset(y, 0xee, 8);
}

int main(void) {
    int failures = 0;
    size_t i;
    uint8_t probe[16] = {1};

    /* The host's own calls do reach the host's definitions. */
    XorBlock(probe, probe, probe);
    if (probe[0] != 0 || SBOX[0] != 0) {
        fputs("interposing host: the host's own definitions are not in effect\n", stderr);
        return 1;
    }
    for (i = 0; i < sizeof kRfc3713Examples / sizeof kRfc3713Examples[0]; ++i) {
        const struct rfc3713_example *e = &kRfc3713Examples[i];
        uint8_t table[CAMELLIA_TABLE_SIZE], block[16];
        memcpy(block, kRfc3713Key, 16);
        Camellia_Ekeygen(e->key_bits, kRfc3713Key, table);
        Camellia_Encrypt(e->key_bits, block, table, block);
        if (memcmp(block, e->ciphertext, 16) != 0) {
            fprintf(stderr, "interposing host: %d-bit example encrypted wrongly\n", (int)e->key_bits);
            ++failures;
        }
        Camellia_Decrypt(e->key_bits, block, table, block);
        if (memcmp(block, kRfc3713Key, 16) != 0) {
            fprintf(stderr, "interposing host: %d-bit example decrypted wrongly\n", (int)e->key_bits);
            ++failures;
        }
    }
    if (failures == 0) puts("interposing host: the library used its own definitions");
    return failures != 0;
}
