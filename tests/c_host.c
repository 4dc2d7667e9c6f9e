/* A C host of the library: the header compiles as C99 and C11 with warnings
 * as errors, and the RFC 3713 128-bit example runs through it. */
#include <stdio.h>
#include <string.h>

#include "camellia.h"

int main(void) {
    static const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                    0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    static const uint8_t expected[CAMELLIA_BLOCK_SIZE] = {0x67, 0x67, 0x31, 0x38, 0x54, 0x96,
                                                          0x69, 0x73, 0x08, 0x57, 0x06, 0x56,
                                                          0x48, 0xea, 0xbe, 0x43};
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
