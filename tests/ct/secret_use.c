/* SPDX-License-Identifier: MIT */
/* Calls every export that touches secrets with its secret inputs marked as
 * undefined for valgrind's memcheck, so that memcheck reports every branch
 * and every memory address that depends on them. check_constant_time.py
 * runs it and classifies the reports; on its own, outside valgrind, it
 * refuses to run.
 *
 * Secret: the key, the blocks and halves, the key table, the words the
 * helpers take, and everything computed from them. Public: pointers,
 * key_bits, RotBlock's n, loop counters.
 *
 * For each key length the program runs Camellia_Ekeygen, Camellia_Encrypt
 * and Camellia_Decrypt (also in place), then builds the same key table and
 * the same ciphertext a second way, from the building blocks alone:
 * Camellia_Feistel, Camellia_FLlayer, XorBlock and SwapHalf for the rounds
 * and the key schedule's F steps, ByteWord, RotBlock and WordByte for the
 * subkeys, as RFC 3713 defines them. Both must give the RFC's ciphertext, so
 * every export's result is checked, and a change that keeps the outputs
 * right is all that the check may see. RotBlock also runs for every
 * rotation of -1 to 128.
 *
 * Each secret input is marked anew before each call, so that a call is
 * checked whatever memcheck's propagation made of the earlier results.
 * Every result must still carry the secret (else the absence of reports
 * would prove nothing), and is made defined before it is compared: the
 * program never branches on a secret, but with --control it does once on
 * purpose, so that the driver can confirm the check detects that.
 */
#include <stdio.h>
#include <string.h>

#include <valgrind/memcheck.h>

#include "camellia.h"
#include "rfc3713_examples.h"

static void hide(const void *p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }

/* Whether any bit of p[0..n) is still secret (undefined). */
static int secret(const void *p, size_t n) {
    uint8_t vbits[CAMELLIA_TABLE_SIZE];
    size_t i;
    unsigned any = 0;
    if (n > sizeof vbits || VALGRIND_GET_VBITS(p, vbits, n) != 1) return 0;
    for (i = 0; i < n; i++) any |= vbits[i];
    return any != 0;
}

static int failures;

static void fail(int32_t key_bits, const char *what) {
    fprintf(stderr, "%d-bit key: %s\n", (int)key_bits, what);
    failures++;
}

/* The secret must reach p[0..n); then p is made defined and compared. */
static void expect(int32_t key_bits, const char *what, const void *p, const void *want, size_t n) {
    if (!secret(p, n)) {
        char line[128];
        snprintf(line, sizeof line, "the secret did not reach %s", what);
        fail(key_bits, line);
    }
    VALGRIND_MAKE_MEM_DEFINED(p, n);
    if (memcmp(p, want, n) != 0) {
        char line[128];
        snprintf(line, sizeof line, "%s is wrong", what);
        fail(key_bits, line);
    }
}

/* y ^= F(x, k); x and y secret, and k too unless it is one of the public
 * constants SIGMA. */
enum subkey { public_subkey, secret_subkey };
static void feistel(const uint8_t *x, const uint8_t *k, enum subkey kind, uint8_t *y) {
    hide(x, 8);
    if (kind == secret_subkey) hide(k, 8);
    hide(y, 8);
    Camellia_Feistel(x, k, y);
}

static void xor_block(const uint8_t *a, const uint8_t *b, uint8_t *result) {
    hide(a, 16);
    hide(b, 16);
    XorBlock(a, b, result);
}

/* Two rounds of the key schedule on the 16-byte register d (left half
 * first): right ^= F(left, Sigma[first]), then left ^= F(right,
 * Sigma[first + 1]). */
static void sigma_rounds(uint8_t *d, int first) {
    feistel(d, SIGMA + 8 * first, public_subkey, d + 8);
    feistel(d + 8, SIGMA + 8 * (first + 1), public_subkey, d);
}

/* Subkey slot of the key registers (KL, KA, KR, KB at word offsets 0, 4, 8,
 * 12): the register's upper 64 bits after a left rotation. */
static void cut_slot(const uint8_t (*reg)[16], int32_t kidx, int32_t ksft, uint8_t *slot) {
    uint32_t words[4], rotated[4] = {0, 0, 0, 0};
    uint8_t bytes[16];
    hide(reg[kidx / 4], 16);
    ByteWord(reg[kidx / 4], words);
    hide(words, sizeof words);
    RotBlock(words, ksft, rotated);
    hide(rotated, sizeof rotated);
    WordByte(rotated, bytes);
    memcpy(slot, bytes, 8);
}

/* The key table as RFC 3713 builds it, from the building blocks. */
static void composed_key_table(int32_t key_bits, const uint8_t *key, uint8_t *table) {
    uint8_t reg[4][16], d[16];
    const int32_t *kidx = key_bits == 128 ? KIDX1 : KIDX2, *ksft = key_bits == 128 ? KSFT1 : KSFT2;
    const int slots = key_bits == 128 ? CAMELLIA_TABLE_SLOTS_128 : CAMELLIA_TABLE_SLOTS;
    int j;
    memset(reg, 0, sizeof reg);
    memcpy(reg[0], key, 16);
    if (key_bits == 192) {
        memcpy(reg[2], key + 16, 8);
        for (j = 0; j < 8; j++) reg[2][8 + j] = (uint8_t)~key[16 + j];
    } else if (key_bits == 256) {
        memcpy(reg[2], key + 16, 16);
    }
    xor_block(reg[0], reg[2], d);
    sigma_rounds(d, 0);
    xor_block(d, reg[0], d);
    sigma_rounds(d, 2);
    memcpy(reg[1], d, 16);
    if (key_bits != 128) {
        xor_block(reg[1], reg[2], d);
        sigma_rounds(d, 4);
        memcpy(reg[3], d, 16);
    }
    for (j = 0; j < slots; j++) cut_slot((const uint8_t(*)[16])reg, kidx[j], ksft[j], table + 8 * j);
}

/* One block encrypted from the building blocks: groups of six rounds with
 * an FL layer between groups, the halves exchanged at the end (slot layout
 * as the library's table: kw1 kw2, then per group six round keys and the
 * FL layer's two, kw3 kw4 last). */
static void composed_encrypt(int32_t key_bits, const uint8_t *in, const uint8_t *table, uint8_t *out) {
    const int groups = key_bits == 128 ? 3 : 4;
    uint8_t state[16];
    int g, pair;
    xor_block(in, table, state);
    for (g = 0; g < groups; g++) {
        const int base = 8 * g + 2;
        for (pair = 0; pair < 3; pair++) {
            feistel(state, table + 8 * (base + 2 * pair), secret_subkey, state + 8);
            feistel(state + 8, table + 8 * (base + 2 * pair + 1), secret_subkey, state);
        }
        if (g + 1 < groups) {
            hide(state, 16);
            hide(table + 8 * (base + 6), 16);
            Camellia_FLlayer(state, table + 8 * (base + 6), table + 8 * (base + 7));
        }
    }
    hide(state, 16);
    SwapHalf(state);
    xor_block(state, table + 8 * (8 * groups), out);
}

static void run_example(int32_t key_bits, const uint8_t *expected) {
    const size_t key_len = (size_t)key_bits / 8;
    const size_t table_len = key_bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE;
    uint8_t key[32], block[16], table[CAMELLIA_TABLE_SIZE], composed[CAMELLIA_TABLE_SIZE];
    uint8_t ct[16], back[16], inplace[16], composed_ct[16];

    memcpy(key, kRfc3713Key, key_len);
    memcpy(block, kRfc3713Key, 16);
    hide(key, key_len);
    Camellia_Ekeygen(key_bits, key, table);
    composed_key_table(key_bits, key, composed);
    /* The table is a secret of its own, not only through the key. */
    if (!secret(table, table_len)) fail(key_bits, "the secret did not reach the key table");
    hide(table, table_len);

    hide(block, 16);
    Camellia_Encrypt(key_bits, block, table, ct);
    hide(table, table_len);
    composed_encrypt(key_bits, block, table, composed_ct);
    memcpy(inplace, block, 16);
    hide(inplace, 16);
    hide(table, table_len);
    Camellia_Encrypt(key_bits, inplace, table, inplace);
    hide(ct, 16);
    hide(table, table_len);
    Camellia_Decrypt(key_bits, ct, table, back);
    hide(inplace, 16);
    hide(table, table_len);
    Camellia_Decrypt(key_bits, inplace, table, inplace);

    VALGRIND_MAKE_MEM_DEFINED(table, table_len);
    expect(key_bits, "the key table of the building blocks", composed, table, table_len);
    expect(key_bits, "the ciphertext", ct, expected, 16);
    expect(key_bits, "the ciphertext of the building blocks", composed_ct, expected, 16);
    expect(key_bits, "the decrypted block", back, kRfc3713Key, 16);
    expect(key_bits, "the block encrypted and decrypted in place", inplace, kRfc3713Key, 16);
    printf("%d-bit key: Ekeygen, Encrypt, Decrypt, Feistel, FLlayer, XorBlock, SwapHalf, ByteWord, "
           "RotBlock and WordByte ran on secrets\n", (int)key_bits);
}

/* RotBlock for every rotation, n public, the words secret. */
static void rotations(void) {
    uint32_t src[4], dst[2];
    int32_t n;
    ByteWord(kRfc3713Key, src);
    for (n = -1; n <= 128; n++) {
        hide(src, sizeof src);
        RotBlock(src, n, dst);
        if (!secret(dst, sizeof dst)) {
            fprintf(stderr, "RotBlock, n = %d: the secret did not reach the result\n", (int)n);
            failures++;
        }
    }
    printf("RotBlock ran on secret words for every n from -1 to 128\n");
}

static volatile int odd_seen;

/* Out of line, so that the branch to it cannot become a conditional move. */
__attribute__((noinline)) static void note_odd(void) { odd_seen = 1; }

static void branch_on_secret(void) {
    uint8_t s = kRfc3713Key[0];
    hide(&s, 1);
    if (s & 1) note_odd();
}

int main(int argc, char **argv) {
    size_t i;
    if (!RUNNING_ON_VALGRIND) {
        fputs("run this under valgrind's memcheck (see check_constant_time.py)\n", stderr);
        return 2;
    }
    for (i = 0; i < sizeof kRfc3713Examples / sizeof kRfc3713Examples[0]; i++)
        run_example(kRfc3713Examples[i].key_bits, kRfc3713Examples[i].ciphertext);
    rotations();
    if (argc > 1 && strcmp(argv[1], "--control") == 0) branch_on_secret();
    return failures != 0;
}
