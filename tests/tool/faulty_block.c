/* SPDX-License-Identifier: MIT */
/* A block operation that flips the last bit of the library's result: the
 * build defines FAULTY as Camellia_Encrypt or Camellia_Decrypt, which share
 * one signature, and may define FAULTY_KEY_BITS, the one key length whose
 * results are flipped (otherwise every length's are). Linked into a copy of camellia-tool, it shows that the tool
 * reports a library that disagrees with RFC 3713 or with its own building
 * blocks, instead of printing whatever it is given. The real function is
 * found with dlsym. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "camellia.h"

#define NAME_OF(f) #f
#define NAME(f) NAME_OF(f)

typedef void (*block_fn)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

void FAULTY(int32_t key_bits, const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
    void *symbol = dlsym(RTLD_NEXT, NAME(FAULTY));
    block_fn real;
    if (!symbol) abort();
    memcpy(&real, &symbol, sizeof real);
    real(key_bits, in, key_table, out);
#ifdef FAULTY_KEY_BITS
    if (key_bits != FAULTY_KEY_BITS) return;
#endif
    out[CAMELLIA_BLOCK_SIZE - 1] ^= 1;
}
