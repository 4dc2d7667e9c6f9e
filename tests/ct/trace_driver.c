/* SPDX-License-Identifier: MIT */
/* The program whose execution check_control_flow.py traces: it calls every
 * export that touches secrets (the key schedule, encryption and decryption
 * for all three key lengths, Camellia_Feistel, Camellia_FLlayer, ByteWord,
 * WordByte, XorBlock, SwapHalf, and RotBlock at a fixed list of public
 * rotation counts; the block operations, ByteWord and XorBlock also in
 * place) on one of these sets of secrets:
 *
 *   a  the RFC 3713 key and plaintext, and fixed bytes for the rest;
 *   b  every byte of set a complemented, so that every secret input bit
 *      differs from set a and a branch on any one of them shows;
 *   c  pseudo-random bytes;
 *   z  every secret byte zero, and o every byte 0xff: an early exit on a
 *      zero (or all-ones) key word, half or block shows here;
 *   s  words with zero high bytes: every byte of a key, block or half zero
 *      but the last of each four (big-endian words below 256), and the
 *      native words below 256 too: a loop that ends when the rest of a word
 *      is zero shows here;
 *   k  every secret zero but one key bit.
 *
 * The check sees only the differences these sets trigger: a branch taken
 * for no value among them passes.
 *
 * Everything that differs between the sets is copied into the same static
 * buffers before the traced stretch begins, so all three runs pass the
 * library the same pointers and lengths and differ only in the secrets.
 * The stretch starts and ends with a SIGUSR1 that the program itself ignores
 * and a tracer under ptrace stops at. qemu logs the whole run instead, of
 * which the check keeps the library's instructions: the library runs only
 * inside the stretch (and its load-time start-up, alike in every run).
 *
 * With --control the stretch also calls planted_branch(), in a shared object
 * of its own built with the library's flags, which branches on one key bit:
 * the tracer must see the runs diverge there, or it is blind.
 *
 * Afterwards it prints, for the tracer, each traced object's load address
 * and executable ranges, each export's offset and how many times the stretch
 * called it, a digest of all outputs (which must differ between the sets:
 * the secrets reached the results) and where its buffers lie (which must
 * not). It checks set a against RFC 3713 and every decryption against its
 * plaintext, and exits 1 on a mismatch.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "camellia.h"
#include "rfc3713_examples.h"

void planted_branch(const uint8_t *secret);

enum { KEY_LENGTHS = 3 };
static const int32_t kKeyBits[KEY_LENGTHS] = {128, 192, 256};
/* Public rotation counts: each case of a rotation by n mod 128 (whole words,
 * carries across words, the top half's both ends, negative n). */
static const int32_t kRotations[] = {0, 1, 15, 31, 32, 33, 63, 64, 65, 77, 96, 127, 128, -1};
enum { ROTATIONS = sizeof kRotations / sizeof kRotations[0] };

struct secrets {
    uint8_t key[32], block[16];
    uint8_t x[8], k[8], y[8];
    uint8_t state[16], kl[8], kr[8];
    uint8_t bytes[16], xor_a[16], xor_b[16], swap[16];
    uint32_t words[4], rot[4];
};

static struct secrets in;
static uint8_t table[KEY_LENGTHS][CAMELLIA_TABLE_SIZE];
static uint8_t ct[KEY_LENGTHS][16], back[KEY_LENGTHS][16];
static uint32_t words_out[4], rot_out[ROTATIONS][2];
static uint8_t bytes_out[16], xor_out[16];
/* The in-place forms the header allows: the same buffer in and out. */
static uint8_t in_place[KEY_LENGTHS][16], xor_in_place[16];
static uint32_t words_in_place[4];

static void fill(const char *set) {
    unsigned char *p = (unsigned char *)&in;
    uint64_t s = 0x9e3779b97f4a7c15u;
    size_t i;
    for (i = 0; i < sizeof in; i++) p[i] = (unsigned char)(i * 0x1d + 0x5b);
    memcpy(in.key, kRfc3713Key, 32);
    memcpy(in.block, kRfc3713Key, 16);
    if (strcmp(set, "b") == 0) {
        for (i = 0; i < sizeof in; i++) p[i] = (unsigned char)~p[i];
    } else if (strcmp(set, "z") == 0 || strcmp(set, "o") == 0 || strcmp(set, "k") == 0) {
        memset(p, set[0] == 'o' ? 0xff : 0, sizeof in);
        if (set[0] == 'k') in.key[5] = 0x10;
    } else if (strcmp(set, "s") == 0) {
        for (i = 0; i < sizeof in; i++)
            if (i % 4 != 3) p[i] = 0;
        for (i = 0; i < 4; i++) {
            in.words[i] = (uint32_t)(0x5b + 0x1d * i);
            in.rot[i] = (uint32_t)(0xa7 - 0x1d * i);
        }
    } else if (strcmp(set, "c") == 0) {
        for (i = 0; i < sizeof in; i++) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            p[i] = (unsigned char)(s >> 56);
        }
    }
}

/* Out of line, so the compiler cannot move library calls across it. */
__attribute__((noinline)) static void marker(void) { raise(SIGUSR1); }

static void traced_stretch(int control) {
    int i;
    marker();
    for (i = 0; i < KEY_LENGTHS; i++) {
        Camellia_Ekeygen(kKeyBits[i], in.key, table[i]);
        Camellia_Encrypt(kKeyBits[i], in.block, table[i], ct[i]);
        Camellia_Decrypt(kKeyBits[i], ct[i], table[i], back[i]);
        Camellia_Encrypt(kKeyBits[i], in_place[i], table[i], in_place[i]);
        Camellia_Decrypt(kKeyBits[i], in_place[i], table[i], in_place[i]);
    }
    Camellia_Feistel(in.x, in.k, in.y);
    Camellia_FLlayer(in.state, in.kl, in.kr);
    ByteWord(in.bytes, words_out);
    ByteWord((const uint8_t *)words_in_place, words_in_place);
    WordByte(in.words, bytes_out);
    XorBlock(in.xor_a, in.xor_b, xor_out);
    XorBlock(xor_in_place, in.xor_b, xor_in_place);
    SwapHalf(in.swap);
    for (i = 0; i < ROTATIONS; i++) RotBlock(in.rot, kRotations[i], rot_out[i]);
    if (control) planted_branch(in.key);
    marker();
}

/* Function pointers pass through one type and become addresses as integers:
 * ISO C converts between function pointer types and to integers, not to
 * object pointers. */
typedef void (*function)(void);
#define ADDRESS(f) ((uintptr_t)(function)(f))

static const struct {
    const char *name;
    function address;
    int calls;
} kExports[] = {
    {"Camellia_Ekeygen", (function)Camellia_Ekeygen, KEY_LENGTHS},
    {"Camellia_Encrypt", (function)Camellia_Encrypt, 2 * KEY_LENGTHS},
    {"Camellia_Decrypt", (function)Camellia_Decrypt, 2 * KEY_LENGTHS},
    {"Camellia_Feistel", (function)Camellia_Feistel, 1},
    {"Camellia_FLlayer", (function)Camellia_FLlayer, 1},
    {"ByteWord", (function)ByteWord, 2},
    {"WordByte", (function)WordByte, 1},
    {"XorBlock", (function)XorBlock, 2},
    {"SwapHalf", (function)SwapHalf, 1},
    {"RotBlock", (function)RotBlock, ROTATIONS},
};

struct object {
    const char *name;
    function member;
    uintptr_t base;
    int ranges;
};

static int print_ranges(struct dl_phdr_info *info, size_t size, void *data) {
    struct object *object = data;
    int i;
    (void)size;
    if (info->dlpi_addr != object->base) return 0;
    for (i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X)) {
            printf("text %s 0x%lx 0x%lx\n", object->name, (unsigned long)ph->p_vaddr,
                   (unsigned long)(ph->p_vaddr + ph->p_memsz));
            object->ranges++;
        }
    }
    return 1;
}

/* The layout lines; 0 if an object or an export cannot be placed. */
static int print_layout(void) {
    struct object objects[] = {{"camellia", (function)Camellia_Encrypt, 0, 0},
                               {"planted", (function)planted_branch, 0, 0}};
    size_t i;
    for (i = 0; i < sizeof objects / sizeof objects[0]; i++) {
        Dl_info info;
        if (!dladdr((const void *)ADDRESS(objects[i].member), &info)) return 0;
        objects[i].base = (uintptr_t)info.dli_fbase;
        printf("object %s 0x%lx %s\n", objects[i].name, (unsigned long)objects[i].base,
               info.dli_fname);
        dl_iterate_phdr(print_ranges, &objects[i]);
        if (objects[i].ranges == 0) return 0;
    }
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; i++) {
        /* An address outside the library (a PLT slot of this program)
         * would mean the tracer looks for entries that never happen. */
        const uintptr_t address = ADDRESS(kExports[i].address);
        Dl_info info;
        if (!dladdr((const void *)address, &info) || (uintptr_t)info.dli_fbase != objects[0].base)
            return 0;
        printf("export %s 0x%lx %d\n", kExports[i].name, (unsigned long)(address - objects[0].base),
               kExports[i].calls);
    }
    return 1;
}

static uint64_t digest(uint64_t h, const void *p, size_t n) {
    const unsigned char *b = p;
    size_t i;
    for (i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3u;
    return h;
}

int main(int argc, char **argv) {
    uint64_t h = 0xcbf29ce484222325u;
    int i, failures = 0;
    const int control = argc > 2 && strcmp(argv[2], "--control") == 0;
    if (argc < 2 || strspn(argv[1], "abczosk") != 1 || argv[1][1] != '\0' ||
        (argc > 2 && !control) || argc > 3) {
        fputs("usage: trace_driver a|b|c|z|o|s|k [--control]\n", stderr);
        return 2;
    }
    fill(argv[1]);
    for (i = 0; i < KEY_LENGTHS; i++) memcpy(in_place[i], in.block, 16);
    memcpy(words_in_place, in.bytes, 16);
    memcpy(xor_in_place, in.xor_a, 16);
    signal(SIGUSR1, SIG_IGN);
    traced_stretch(control);

    if (!print_layout()) {
        fputs("cannot place the library, the planted object or an export in memory\n", stderr);
        return 1;
    }
    for (i = 0; i < KEY_LENGTHS; i++) {
        if (memcmp(back[i], in.block, 16) != 0 || memcmp(in_place[i], in.block, 16) != 0) {
            fprintf(stderr, "%d-bit key: decryption did not restore the block\n", (int)kKeyBits[i]);
            failures++;
        }
        if (argv[1][0] == 'a' && memcmp(ct[i], kRfc3713Examples[i].ciphertext, 16) != 0) {
            fprintf(stderr, "%d-bit key: not the RFC 3713 ciphertext\n", (int)kKeyBits[i]);
            failures++;
        }
    }
    h = digest(h, table, sizeof table);
    h = digest(h, ct, sizeof ct);
    h = digest(h, &in, sizeof in);
    h = digest(h, words_out, sizeof words_out);
    h = digest(h, rot_out, sizeof rot_out);
    h = digest(h, bytes_out, sizeof bytes_out);
    h = digest(h, xor_out, sizeof xor_out);
    h = digest(h, words_in_place, sizeof words_in_place);
    h = digest(h, xor_in_place, sizeof xor_in_place);
    printf("digest %016llx\n", (unsigned long long)h);
    printf("buffers %p\n", (void *)&in);
    return failures != 0;
}
