/* SPDX-License-Identifier: MIT */
/* One call of an export, between two calls of a marker, for bench/model.py:
 * qemu-user's log of the instructions executed between the markers, inside
 * the library, is the call's trace. The key table and a block are set up
 * (and one block encrypted, so that a run-time choice is made) before the
 * first marker.
 *
 *   model_driver encrypt|ekeygen KEY_BITS
 *
 * prints "base B start S end E mark M": the library's load bias (what is
 * added to its file's addresses), its executable addresses [S, E) and the
 * marker's address, as this process has them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "camellia.h"

__attribute__((noinline)) void model_mark(void) { __asm__ volatile(""); }

static uintptr_t bias, code_start, code_end;

static int find_library(struct dl_phdr_info *info, size_t size, void *unused) {
    (void)size;
    (void)unused;
    const uintptr_t export = (uintptr_t)(void (*)(void))Camellia_Encrypt;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment->p_vaddr;
        if (segment->p_type == PT_LOAD && (segment->p_flags & PF_X) && export - start < segment->p_memsz) {
            bias = info->dlpi_addr;
            code_start = start;
            code_end = start + segment->p_memsz;
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    static uint8_t key[32], table[CAMELLIA_TABLE_SIZE], block[16];
    if (argc != 3 || (strcmp(argv[1], "encrypt") != 0 && strcmp(argv[1], "ekeygen") != 0)) {
        fputs("usage: model_driver encrypt|ekeygen KEY_BITS\n", stderr);
        return 2;
    }
    const int32_t bits = (int32_t)atoi(argv[2]);
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)(i * 37 + 1);
    Camellia_Ekeygen(bits, key, table);
    Camellia_Encrypt(bits, block, table, block);
    model_mark();
    if (strcmp(argv[1], "encrypt") == 0)
        Camellia_Encrypt(bits, block, table, block);
    else
        Camellia_Ekeygen(bits, key, table);
    model_mark();
    dl_iterate_phdr(find_library, NULL);
    printf("base %lx start %lx end %lx mark %lx\n", (unsigned long)bias, (unsigned long)code_start,
           (unsigned long)code_end, (unsigned long)(uintptr_t)(void (*)(void))model_mark);
    return 0;
}
