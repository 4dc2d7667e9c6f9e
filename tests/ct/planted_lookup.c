/* SPDX-License-Identifier: MIT */
/* A byte-indexed table lookup, the kind of code a constant-time path must not
 * hold: check_indexed_addresses.py must find its register-indexed address,
 * or the check is blind. */
#include <stdint.h>

extern const uint8_t planted_table[256];
const uint8_t planted_table[256] = {1};

uint32_t planted_lookup(const uint8_t *secret);
uint32_t planted_lookup(const uint8_t *secret) {
    return (uint32_t)planted_table[secret[0]] ^ (uint32_t)planted_table[secret[1]] << 8;
}
