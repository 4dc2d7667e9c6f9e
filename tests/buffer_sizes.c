/* SPDX-License-Identifier: MIT */
/* Calls with buffers of the wrong size, one per CAMELLIA_SIZE_CASE, for a C
 * compiler to warn about through the sizes in the header's declarators (see
 * check_buffer_sizes.cmake). Case 0 passes every buffer at its right size and
 * must compile without any warning. Every buffer goes to sink() in every
 * case, so that the only warnings can be those of the sizes. */
#include "camellia.h"

void sink(const uint8_t *key, uint8_t *table, uint8_t *block, uint8_t *half);
void call(const uint8_t *key);

void call(const uint8_t *key) {
    uint8_t table[CAMELLIA_TABLE_SIZE];
    uint8_t block[CAMELLIA_BLOCK_SIZE];
    uint8_t half[CAMELLIA_BLOCK_SIZE / 2];
    sink(key, table, block, half);
#if CAMELLIA_SIZE_CASE == 0
    Camellia_Ekeygen(128, key, table);
    Camellia_Encrypt(128, block, table, block);
    Camellia_Feistel(block, table, half);
#elif CAMELLIA_SIZE_CASE == 1 /* table and block exchanged: 208 bytes read from 16 */
    Camellia_Encrypt(128, table, block, block);
#elif CAMELLIA_SIZE_CASE == 2 /* a block where the key table is written */
    Camellia_Ekeygen(128, key, block);
#elif CAMELLIA_SIZE_CASE == 3 /* a half where a whole block is written */
    Camellia_Decrypt(128, block, table, half);
#elif CAMELLIA_SIZE_CASE == 4 /* a half where a whole block is read */
    XorBlock(block, half, block);
#else
#error "CAMELLIA_SIZE_CASE is 0 to 4"
#endif
    sink(key, table, block, half);
}
