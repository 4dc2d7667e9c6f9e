/* Runs the key schedule, encryption and decryption for each key length with
 * the raw key and the block marked as undefined for valgrind's memcheck, so
 * that memcheck reports every branch and every memory address that depends
 * on them. check_secret_branches.py runs it and classifies the reports; on
 * its own, outside valgrind, it refuses to run.
 *
 * The program itself never branches on a secret: results are made defined
 * again before they are compared. With --control it also branches on one
 * secret bit on purpose, so the driver can confirm the check detects that.
 */
#include <stdio.h>
#include <string.h>

#include <valgrind/memcheck.h>

#include "camellia.h"

/* RFC 3713 examples: the key's first 16 bytes are also the plaintext. */
static const uint8_t kKey[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                                 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
static const struct {
    int32_t key_bits;
    uint8_t ciphertext[16];
} kExamples[] = {
    {128, {0x67, 0x67, 0x31, 0x38, 0x54, 0x96, 0x69, 0x73,
           0x08, 0x57, 0x06, 0x56, 0x48, 0xea, 0xbe, 0x43}},
    {192, {0xb4, 0x99, 0x34, 0x01, 0xb3, 0xe9, 0x96, 0xf8,
           0x4e, 0xe5, 0xce, 0xe7, 0xd7, 0x9b, 0x09, 0xb9}},
    {256, {0x9a, 0xcc, 0x23, 0x7d, 0xff, 0x16, 0xd7, 0x6c,
           0x20, 0xef, 0x7c, 0x91, 0x9e, 0x3a, 0x75, 0x09}},
};

/* Whether any bit of p[0..n) is still secret (undefined). A result that is
 * not would mean the secret never reached it, and the absence of reports
 * would prove nothing. */
static int secret(const void *p, size_t n) {
    uint8_t vbits[CAMELLIA_TABLE_SIZE];
    size_t i;
    unsigned any = 0;
    if (VALGRIND_GET_VBITS(p, vbits, n) != 1) return 0;
    for (i = 0; i < n; i++) any |= vbits[i];
    return any != 0;
}

static int fail(int32_t key_bits, const char *what) {
    fprintf(stderr, "%d-bit key: %s\n", (int)key_bits, what);
    return 1;
}

static int run_example(int32_t key_bits, const uint8_t *expected) {
    const size_t key_len = (size_t)key_bits / 8;
    const size_t table_len = key_bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE;
    uint8_t key[32], block[16], table[CAMELLIA_TABLE_SIZE], ct[16], back[16], inplace[16];

    memcpy(key, kKey, key_len);
    memcpy(block, kKey, 16);
    VALGRIND_MAKE_MEM_UNDEFINED(key, key_len);
    VALGRIND_MAKE_MEM_UNDEFINED(block, 16);

    Camellia_Ekeygen(key_bits, key, table);
    Camellia_Encrypt(key_bits, block, table, ct);
    Camellia_Decrypt(key_bits, ct, table, back);
    memcpy(inplace, block, 16);
    Camellia_Encrypt(key_bits, inplace, table, inplace);
    Camellia_Decrypt(key_bits, inplace, table, inplace);

    if (!secret(table, table_len) || !secret(ct, 16) || !secret(back, 16) || !secret(inplace, 16))
        return fail(key_bits, "the secret did not reach the results");
    VALGRIND_MAKE_MEM_DEFINED(ct, 16);
    VALGRIND_MAKE_MEM_DEFINED(back, 16);
    VALGRIND_MAKE_MEM_DEFINED(inplace, 16);
    if (memcmp(ct, expected, 16) != 0) return fail(key_bits, "wrong ciphertext");
    if (memcmp(back, kKey, 16) != 0 || memcmp(inplace, kKey, 16) != 0)
        return fail(key_bits, "decryption did not restore the plaintext");
    printf("%d-bit key: key schedule, encryption and decryption ran on secret key and block\n",
           (int)key_bits);
    return 0;
}

static volatile int odd_seen;

/* Out of line, so that the branch to it cannot become a conditional move. */
__attribute__((noinline)) static void note_odd(void) { odd_seen = 1; }

static void branch_on_secret(void) {
    uint8_t s = kKey[0];
    VALGRIND_MAKE_MEM_UNDEFINED(&s, 1);
    if (s & 1) note_odd();
}

int main(int argc, char **argv) {
    size_t i;
    int failures = 0;
    if (!RUNNING_ON_VALGRIND) {
        fputs("run this under valgrind's memcheck (see check_secret_branches.py)\n", stderr);
        return 2;
    }
    for (i = 0; i < sizeof kExamples / sizeof kExamples[0]; i++)
        failures += run_example(kExamples[i].key_bits, kExamples[i].ciphertext);
    if (argc > 1 && strcmp(argv[1], "--control") == 0) branch_on_secret();
    return failures != 0;
}
