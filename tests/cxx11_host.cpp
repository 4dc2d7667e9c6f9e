// SPDX-License-Identifier: MIT
// A C++11 host of the library: the header compiles with warnings as errors,
// and the RFC 3713 256-bit example runs through it.
#include <cstdio>
#include <cstring>

#include "camellia.h"
#include "rfc3713_examples.h"

int main() {
    const uint8_t *key = kRfc3713Key;
    const uint8_t *expected = kRfc3713Examples[2].ciphertext;  // 256-bit
    uint8_t table[CAMELLIA_TABLE_SIZE];
    uint8_t block[CAMELLIA_BLOCK_SIZE];
    std::memcpy(block, key, sizeof block);
    Camellia_Ekeygen(256, key, table);
    Camellia_Encrypt(256, block, table, block);
    if (std::memcmp(block, expected, sizeof block) != 0) {
        std::fputs("C++ host: wrong result\n", stderr);
        return 1;
    }
    std::puts("C++ host: RFC 3713 256-bit example passed");
    return 0;
}
