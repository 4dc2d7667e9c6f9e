/* SPDX-License-Identifier: MIT */
/* A program that uses the library the way a client project does: the header
 * by its installed name, the library through the consumer's build system.
 * Exits 0 only if the 128-bit example of RFC 3713 encrypts and decrypts. */
#include <camellia.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    /* RFC 3713 uses the key as the plaintext too. */
    static const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                    0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    static const uint8_t expected[16] = {0x67, 0x67, 0x31, 0x38, 0x54, 0x96, 0x69, 0x73,
                                         0x08, 0x57, 0x06, 0x56, 0x48, 0xea, 0xbe, 0x43};
    uint8_t table[CAMELLIA_TABLE_SIZE];
    uint8_t block[CAMELLIA_BLOCK_SIZE];
    int i, ok;

    Camellia_Ekeygen(128, key, table);
    Camellia_Encrypt(128, key, table, block);
    for (i = 0; i < CAMELLIA_BLOCK_SIZE; i++) printf("%02x", block[i]);
    printf("\n");
    ok = memcmp(block, expected, sizeof block) == 0;
    Camellia_Decrypt(128, block, table, block);
    ok = ok && memcmp(block, key, sizeof block) == 0;
    if (!ok) fprintf(stderr, "consumer: RFC 3713 128-bit example failed\n");
    return ok ? 0 : 1;
}
