/* SPDX-License-Identifier: MIT */
/* The README's C example wipes its key table before it returns. A plain
 * memset there is a dead store that the optimiser removes, so this check
 * runs the example, built at -O2 exactly as the README shows it, and then
 * reads the example's key table where it was: every byte the key schedule
 * wrote must be zero again.
 *
 * The table is a local of the example's main and dies with it; its bytes
 * stay in place until a later call reuses the stack. So the reading happens
 * in the function that called the example, before it calls anything else,
 * through a volatile pointer, and without sanitizer instrumentation, which
 * would both call into the runtime (reusing that stack) and rightly object
 * to a read after return. The test is not run under valgrind for the same
 * reason. */
#include <stdio.h>

#include "camellia.h"

int readme_example_main(void);

static const uint8_t *observed_table;
static size_t observed_size;
static size_t nonzero_at_decrypt;

void readme_probe_decrypt(int32_t key_bits, const uint8_t *ciphertext,
                          const uint8_t *key_table, uint8_t *plaintext) {
    size_t i;
    observed_table = key_table;
    observed_size = key_bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE;
    nonzero_at_decrypt = 0;
    for (i = 0; i < observed_size; i++) nonzero_at_decrypt += key_table[i] != 0;
    Camellia_Decrypt(key_bits, ciphertext, key_table, plaintext);
}

#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline, no_sanitize("address", "thread", "undefined")))
#endif
static size_t run_example_then_count_nonzero(int *status) {
    const volatile uint8_t *table;
    size_t i, nonzero = 0;
    *status = readme_example_main();
    table = observed_table;
    if (!table) return 0;
    for (i = 0; i < observed_size; i++) nonzero += table[i] != 0;
    return nonzero;
}

int main(void) {
    int status;
    const size_t nonzero = run_example_then_count_nonzero(&status);
    if (status != 0) {
        printf("the README C example failed (status %d)\n", status);
        return 1;
    }
    if (!observed_table || nonzero_at_decrypt == 0) {
        printf("the README C example never decrypted with a key table\n");
        return 1;
    }
    if (nonzero != 0) {
        printf("the README C example left %lu of the %lu key-table bytes set: its wipe is gone\n",
               (unsigned long)nonzero, (unsigned long)observed_size);
        return 1;
    }
    printf("the README C example wiped all %lu key-table bytes\n", (unsigned long)observed_size);
    return 0;
}
