/* SPDX-License-Identifier: MIT */
/* Planted faults for check_secret_flow.py, compiled by the library's
 * compiler with its flags: each must be flagged for its own reason, or the
 * check is blind to it. planted_clean holds only what the constant-time code
 * may do (loads at fixed offsets, branches on public values) and must pass,
 * or the check is broken. Each takes the caller's buffer `secret`, whose
 * bytes are secret, as the library's functions do. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* A table of the library's kind, under the name the check knows SBOX by. */
extern const uint8_t SBOX[256];
const uint8_t SBOX[256] = {112, 130, 44, 236, 179, 39, 192, 229, 228, 133, 87, 53, 234, 12, 174, 65};

/* The lookup of the table path: an address with a secret index register. */
uint32_t planted_indexed_lookup(const uint8_t *secret);
uint32_t planted_indexed_lookup(const uint8_t *secret) {
    return (uint32_t)SBOX[secret[0]] ^ (uint32_t)SBOX[secret[1]] << 8;
}

/* The same lookup with the address formed by an add into a plain base
 * register: the empty asm hides the table's address, so that the compiler
 * cannot fold it into an indexed operand. */
uint32_t planted_add_lookup(const uint8_t *secret);
uint32_t planted_add_lookup(const uint8_t *secret) {
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    const uint8_t *entry = table + secret[0];
    __asm__("" : "+r"(entry));
    return *entry;
}

/* A secret pointer passed through an empty asm, which the compiler cannot
 * see through: the load's address is secret however it was formed. */
uint32_t planted_asm_pointer_lookup(const uint8_t *secret);
uint32_t planted_asm_pointer_lookup(const uint8_t *secret) {
    uintptr_t address = (uintptr_t)SBOX + secret[3];
    __asm__("" : "+r"(address));
    return *(const uint8_t *)address;
}

/* The index stored to a stack temporary and read back before the lookup:
 * the secret must be followed through the stack slot. */
uint32_t planted_stack_lookup(const uint8_t *secret);
uint32_t planted_stack_lookup(const uint8_t *secret) {
    volatile uint8_t index = secret[2];
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    return table[index];
}

/* A branch on a secret bit; the asm on one side keeps the compiler from
 * turning it into a conditional move. */
void planted_secret_branch(const uint8_t *secret, uint8_t *out);
void planted_secret_branch(const uint8_t *secret, uint8_t *out) {
    if (secret[0] & 1) __asm__ volatile("nop");
    out[0] = 1;
}

/* Rows of SBOX copied to the stack: a second table in memory, whose later
 * lookups no check of the real table would see. */
uint32_t planted_table_spill(const uint8_t *secret);
uint32_t planted_table_spill(const uint8_t *secret) {
    uint8_t copy[16];
    memcpy(copy, SBOX, sizeof copy);
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}

/* What the constant-time code may do: a branch on a public length, a
 * pointer comparison, loads and stores at fixed offsets from the pointers,
 * a load of the table at a fixed offset. */
void planted_clean(int32_t key_bits, const uint8_t *secret, uint8_t *out);
void planted_clean(int32_t key_bits, const uint8_t *secret, uint8_t *out) {
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    uint8_t mixed = (uint8_t)(secret[0] ^ table[5]);
    if (key_bits == 128) mixed ^= secret[1];
    if (out + 1 == secret) mixed ^= 3;
    out[0] = mixed;
}

/* An indirect jump to labels inside the function (what a switch's jump
 * table compiles to): the code there is reached only through a branch the
 * check cannot follow, so it must say so rather than pass code it has not
 * read. Labels as values are a GNU extension, so that every compiler makes
 * the indirect jump. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
uint32_t planted_jump_table(uint32_t n, const uint8_t *secret);
uint32_t planted_jump_table(uint32_t n, const uint8_t *secret) {
    static void *const cases[4] = {&&byte0, &&byte1, &&byte2, &&byte3};
    goto *cases[n & 3];
byte0:
    return secret[0];
byte1:
    return (uint32_t)secret[1] * 3u;
byte2:
    return (uint32_t)secret[2] << 5;
byte3:
    return secret[3] ^ 0x5au;
}
#pragma GCC diagnostic pop

/* A copy of SBOX's rows in static memory: a second table, as much as one on
 * the stack. */
uint8_t planted_static_copy[32];
uint32_t planted_static_table_copy(const uint8_t *secret);
uint32_t planted_static_table_copy(const uint8_t *secret) {
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    memcpy(planted_static_copy, table, 16);
    return secret[0];
}
/* A call out of the library (to the C library): code that no check of the
 * library sees. */
uint32_t planted_call_out(const uint8_t *secret);
uint32_t planted_call_out(const uint8_t *secret) {
    return (uint32_t)puts((const char *)secret);
}
/* A function reached only through a table of function pointers: it must be
 * examined all the same, as a root whose arguments are secret. */
static uint32_t planted_pointer_callee(uint32_t word) {
    if (word & 1) __asm__ volatile("nop");
    return word >> 1;
}
static uint32_t (*const planted_callees[])(uint32_t) = {planted_pointer_callee};
uint32_t planted_pointer_call(uint32_t n, const uint8_t *secret);
uint32_t planted_pointer_call(uint32_t n, const uint8_t *secret) {
    uint32_t (*const *table)(uint32_t) = planted_callees;
    __asm__("" : "+r"(table));
    return table[n & 0](secret[0]);
}
/* A function of the object that no root reaches: it must be named as left
 * out, or the check fails. */
__attribute__((used)) static uint32_t planted_unreferenced(const uint8_t *secret) {
    return secret[0] ^ 7u;
}
/* The table path's own lookup, secret-indexed by design: no finding there;
 * a secret branch in it still is one. */
uint32_t planted_tablepath_lookup(const uint8_t *secret);
uint32_t planted_tablepath_lookup(const uint8_t *secret) {
    return SBOX[secret[0]];
}
void planted_tablepath_branch(const uint8_t *secret, uint8_t *out);
void planted_tablepath_branch(const uint8_t *secret, uint8_t *out) {
    if (secret[0] & 2) __asm__ volatile("nop");
    out[0] = SBOX[secret[1]];
}
/* A division by a secret: its time depends on the divisor (div, udiv). */
uint32_t planted_division(uint32_t n, const uint8_t *secret);
uint32_t planted_division(uint32_t n, const uint8_t *secret) {
    uint32_t divisor = (uint32_t)secret[0] | 1u;
    __asm__("" : "+r"(divisor));
    return n / divisor;
}
/* A floating-point division of a secret (divsd, fdiv). */
double planted_float_division(double n, const uint8_t *secret);
double planted_float_division(double n, const uint8_t *secret) {
    volatile double divisor = (double)secret[1] + 1.0;
    return n / divisor;
}
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
/* Arithmetic on the x87 unit (long double on x86). */
long double planted_x87(long double n, const uint8_t *secret);
long double planted_x87(long double n, const uint8_t *secret) {
    return n * (long double)secret[2];
}
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
/* The table copy again from a 512-bit register, as an AVX-512 form holds
 * SBOX (never run: only disassembled). */
__attribute__((target("avx512f"))) uint32_t planted_zmm_table_spill(const uint8_t *secret);
__attribute__((target("avx512f"))) uint32_t planted_zmm_table_spill(const uint8_t *secret) {
    __m512i copy[1] = {_mm512_loadu_si512(SBOX)};
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
#endif
