/* A host that defines its own SBOX, XorBlock and Camellia_Feistel, all wrong
 * on purpose. The dynamic linker resolves the host's references to these
 * definitions; the library's own references must still reach the library's,
 * so the RFC 3713 examples still come out right. */
#include <stdio.h>
#include <string.h>

#include "camellia.h"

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

struct example {
    int32_t key_bits;
    uint8_t key[32];
    uint8_t ciphertext[16];
};

static const struct example examples[] = {
    {128,
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
     {0x67, 0x67, 0x31, 0x38, 0x54, 0x96, 0x69, 0x73, 0x08, 0x57, 0x06, 0x56, 0x48, 0xea, 0xbe, 0x43}},
    {192,
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
     {0xb4, 0x99, 0x34, 0x01, 0xb3, 0xe9, 0x96, 0xf8, 0x4e, 0xe5, 0xce, 0xe7, 0xd7, 0x9b, 0x09, 0xb9}},
    {256,
     {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
     {0x9a, 0xcc, 0x23, 0x7d, 0xff, 0x16, 0xd7, 0x6c, 0x20, 0xef, 0x7c, 0x91, 0x9e, 0x3a, 0x75, 0x09}},
};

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
    for (i = 0; i < sizeof examples / sizeof examples[0]; ++i) {
        const struct example *e = &examples[i];
        uint8_t table[CAMELLIA_TABLE_SIZE], block[16];
        memcpy(block, e->key, 16); /* the plaintext equals the first 16 key bytes */
        Camellia_Ekeygen(e->key_bits, e->key, table);
        Camellia_Encrypt(e->key_bits, block, table, block);
        if (memcmp(block, e->ciphertext, 16) != 0) {
            fprintf(stderr, "interposing host: %d-bit example encrypted wrongly\n", (int)e->key_bits);
            ++failures;
        }
        Camellia_Decrypt(e->key_bits, block, table, block);
        if (memcmp(block, e->key, 16) != 0) {
            fprintf(stderr, "interposing host: %d-bit example decrypted wrongly\n", (int)e->key_bits);
            ++failures;
        }
    }
    if (failures == 0) puts("interposing host: the library used its own definitions");
    return failures != 0;
}
