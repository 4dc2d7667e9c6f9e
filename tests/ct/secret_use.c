/* SPDX-License-Identifier: MIT */
/* Runs the key schedule, encryption and decryption for each key length with
 * the raw key and the block marked as undefined for valgrind's memcheck, so
 * that memcheck reports every branch and every memory address that depends
 * on them. check_constant_time.py runs it and classifies the reports; on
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
#include "rfc3713_examples.h"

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

    memcpy(key, kRfc3713Key, key_len);
    memcpy(block, kRfc3713Key, 16);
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
    if (memcmp(back, kRfc3713Key, 16) != 0 || memcmp(inplace, kRfc3713Key, 16) != 0)
        return fail(key_bits, "decryption did not restore the plaintext");
    printf("%d-bit key: key schedule, encryption and decryption ran on secret key and block\n",
           (int)key_bits);
    return 0;
}

static volatile int odd_seen;

/* Out of line, so that the branch to it cannot become a conditional move. */
__attribute__((noinline)) static void note_odd(void) { odd_seen = 1; }

static void branch_on_secret(void) {
    uint8_t s = kRfc3713Key[0];
    VALGRIND_MAKE_MEM_UNDEFINED(&s, 1);
    if (s & 1) note_odd();
}

int main(int argc, char **argv) {
    size_t i;
    int failures = 0;
    if (!RUNNING_ON_VALGRIND) {
        fputs("run this under valgrind's memcheck (see check_constant_time.py)\n", stderr);
        return 2;
    }
    for (i = 0; i < sizeof kRfc3713Examples / sizeof kRfc3713Examples[0]; i++)
        failures += run_example(kRfc3713Examples[i].key_bits, kRfc3713Examples[i].ciphertext);
    if (argc > 1 && strcmp(argv[1], "--control") == 0) branch_on_secret();
    return failures != 0;
}
