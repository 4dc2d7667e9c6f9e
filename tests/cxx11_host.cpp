// A C++11 host of the library: the header compiles with warnings as errors,
// and the RFC 3713 256-bit example runs through it.
#include <cstdio>
#include <cstring>

#include "camellia.h"

int main() {
    const uint8_t key[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba,
                             0x98, 0x76, 0x54, 0x32, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                             0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const uint8_t expected[CAMELLIA_BLOCK_SIZE] = {0x9a, 0xcc, 0x23, 0x7d, 0xff, 0x16, 0xd7, 0x6c,
                                                   0x20, 0xef, 0x7c, 0x91, 0x9e, 0x3a, 0x75, 0x09};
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
