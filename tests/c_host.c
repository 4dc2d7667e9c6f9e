/* SPDX-License-Identifier: MIT */
/* A C host of the library: the header compiles as C99 and C11 with warnings
 * as errors, and the RFC 3713 128-bit example runs through it. */
#include <stdio.h>
#include <string.h>

#include "camellia.h"
#include "rfc3713_examples.h"

int main(void) {
    const uint8_t *key = kRfc3713Key;
    const uint8_t *expected = kRfc3713Examples[0].ciphertext; /* 128-bit */
    uint8_t table[CAMELLIA_TABLE_SIZE_128];
    uint8_t block[CAMELLIA_BLOCK_SIZE];

    memcpy(block, key, sizeof block);
    Camellia_Ekeygen(128, key, table);
    Camellia_Encrypt(128, block, table, block);
    if (memcmp(block, expected, sizeof block) != 0 || SBOX[0] != 112 || KSFT2[33] != 47) {
        fputs("C host: wrong result\n", stderr);
        return 1;
    }
    Camellia_Decrypt(128, block, table, block);
    if (memcmp(block, key, sizeof block) != 0) {
        fputs("C host: decryption did not restore the plaintext\n", stderr);
        return 1;
    }
    puts("C host: RFC 3713 128-bit example passed");
    return 0;
}
