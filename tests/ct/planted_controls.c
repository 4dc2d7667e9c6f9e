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
/* A function called directly with a public argument, whose address is also
 * taken: through the pointer any caller may pass it a secret, so it is
 * examined with every argument secret as well as in the direct call's
 * context. */
__attribute__((noinline)) static uint32_t planted_shared_callee(uint32_t word) {
    if (word & 1) __asm__ volatile("nop");
    return word >> 1;
}
uint32_t planted_direct_caller(uint32_t n);
uint32_t planted_direct_caller(uint32_t n) {
    return planted_shared_callee(n) + 1u;
}
uint32_t (*planted_shared_pointer(void))(uint32_t);
uint32_t (*planted_shared_pointer(void))(uint32_t) {
    return planted_shared_callee;
}
/* An indirect call to a function of another module, through its GOT entry
 * (or a DLL's import slot): a call out, as much as one through the PLT. */
uint32_t planted_extern_pointer_call(const uint8_t *secret);
uint32_t planted_extern_pointer_call(const uint8_t *secret) {
    int (*print)(const char *) = puts;
    __asm__("" : "+r"(print));
    return (uint32_t)print((const char *)secret);
}
/* Thread-local memory reached through the run-time's resolver: a call to
 * __tls_get_addr, or on AArch64 through a TLS descriptor's function (a DLL
 * reaches it through its emulation's call). */
#if defined(__ELF__)
#define PLANTED_TLS_DYNAMIC __attribute__((tls_model("global-dynamic")))
#else
#define PLANTED_TLS_DYNAMIC
#endif
extern __thread uint8_t planted_tls_dynamic PLANTED_TLS_DYNAMIC;
__thread uint8_t planted_tls_dynamic PLANTED_TLS_DYNAMIC;
uint32_t planted_tls_dynamic_lookup(const uint8_t *secret);
uint32_t planted_tls_dynamic_lookup(const uint8_t *secret) {
    return (uint32_t)planted_tls_dynamic ^ secret[0];
}
/* A bit scan of a secret: its time, and bsf's and bsr's flags, follow the
 * operand (bsf, bsr, tzcnt, lzcnt). On AArch64 this is rbit and clz, whose
 * time does not (no finding there). */
uint32_t planted_bit_scan(const uint8_t *secret);
uint32_t planted_bit_scan(const uint8_t *secret) {
    uint32_t word = (uint32_t)secret[0] | 0x100u;
    __asm__("" : "+r"(word));
    return (uint32_t)__builtin_ctz(word) + (uint32_t)__builtin_clz(word);
}
#if defined(__ELF__)
/* Thread-local memory in the initial-exec model (an offset from the thread
 * pointer: %fs or %gs, tpidr_el0): a secret stored there by one call is
 * read by the next, so every load from it is secret. */
#define PLANTED_TLS_INITIAL __attribute__((tls_model("initial-exec")))
extern __thread uint8_t planted_tls_index PLANTED_TLS_INITIAL, planted_tls_copy[16] PLANTED_TLS_INITIAL;
__thread uint8_t planted_tls_index PLANTED_TLS_INITIAL, planted_tls_copy[16] PLANTED_TLS_INITIAL;
void planted_tls_keep(const uint8_t *secret);
void planted_tls_keep(const uint8_t *secret) {
    planted_tls_index = secret[0];
}
uint32_t planted_tls_lookup(const uint8_t *secret);
uint32_t planted_tls_lookup(const uint8_t *secret) {
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    return table[planted_tls_index] ^ secret[1];
}
/* Rows of SBOX copied to thread-local memory: a second table. */
uint32_t planted_tls_table_copy(const uint8_t *secret);
uint32_t planted_tls_table_copy(const uint8_t *secret) {
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    memcpy(planted_tls_copy, table, sizeof planted_tls_copy);
    return secret[0];
}
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
/* A word of the thread's control block (a DLL's TEB), read through a
 * segment register without a base: thread-local memory, as is every
 * segment-relative operand but Linux's stack-protector slot. */
uint32_t planted_segment_lookup(const uint8_t *secret);
uint32_t planted_segment_lookup(const uint8_t *secret) {
    uintptr_t word;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x30, %0" : "=r"(word));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(word));
#endif
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    return table[word & 0xff] ^ secret[0];
}
/* The same scans by the BMI1 and LZCNT instructions. */
__attribute__((target("bmi,lzcnt"))) uint32_t planted_bit_count(const uint8_t *secret);
__attribute__((target("bmi,lzcnt"))) uint32_t planted_bit_count(const uint8_t *secret) {
    uint32_t word = (uint32_t)secret[1];
    __asm__("" : "+r"(word));
    return (uint32_t)_tzcnt_u32(word) + (uint32_t)_lzcnt_u32(word);
}
/* Copies of SBOX by the string instructions: forward, backward (the
 * direction flag set), and a fill from a word of it over a public count
 * the check cannot know. */
uint32_t planted_movs_table_copy(const uint8_t *secret);
uint32_t planted_movs_table_copy(const uint8_t *secret) {
    uint8_t copy[16];
    const uint8_t *from = SBOX;
    uint8_t *to = copy;
    size_t n = sizeof copy;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
uint32_t planted_movs_backward_table_copy(const uint8_t *secret);
uint32_t planted_movs_backward_table_copy(const uint8_t *secret) {
    uint8_t copy[16];
    const uint8_t *from = SBOX + sizeof copy - 1;
    uint8_t *to = copy + sizeof copy - 1;
    size_t n = sizeof copy;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(n) : : "memory", "cc");
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
uint32_t planted_stos_table_fill(uint32_t n, const uint8_t *secret);
uint32_t planted_stos_table_fill(uint32_t n, const uint8_t *secret) {
    uint32_t copy[8];
    uint32_t row;
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    memcpy(&row, table, sizeof row);
    uint32_t *to = copy;
    size_t count = (n & 7u) + 1u;
    __asm__ volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(row) : "memory");
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
/* Secret bytes copied to the stack by movs, one of them then an index:
 * the copy carries the secret. */
uint32_t planted_movs_secret_index(const uint8_t *secret);
uint32_t planted_movs_secret_index(const uint8_t *secret) {
    uint8_t copy[8];
    const uint8_t *from = secret;
    uint8_t *to = copy;
    size_t n = sizeof copy;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    return table[copy[3]];
}
/* SBOX's bytes reordered by a byte shuffle whose control is a constant:
 * reversed, and in s4's order (the even bytes of two rows); a copy still.
 * The empty asm keeps the compilers from choosing other instructions for a
 * shuffle they know. */
__attribute__((target("ssse3"))) uint32_t planted_reversed_table_copy(const uint8_t *secret);
__attribute__((target("ssse3"))) uint32_t planted_reversed_table_copy(const uint8_t *secret) {
    uint8_t copy[16];
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __asm__("" : "+x"(order));
    _mm_storeu_si128((__m128i *)copy, _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)table), order));
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
__attribute__((target("ssse3"))) uint32_t planted_s4_order_table_copy(const uint8_t *secret);
__attribute__((target("ssse3"))) uint32_t planted_s4_order_table_copy(const uint8_t *secret) {
    uint8_t copy[16];
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    __m128i low = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i high = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8, 10, 12, 14);
    __asm__("" : "+x"(low), "+x"(high));
    __m128i even = _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)table), low),
                                _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(table + 16)), high));
    _mm_storeu_si128((__m128i *)copy, even);
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
/* The same two reordered copies by tbl. */
uint32_t planted_reversed_table_copy(const uint8_t *secret);
uint32_t planted_reversed_table_copy(const uint8_t *secret) {
    static const uint8_t reversed[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    uint8_t copy[16];
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    uint8x16_t order = vld1q_u8(reversed);
    __asm__("" : "+w"(order));
    vst1q_u8(copy, vqtbl1q_u8(vld1q_u8(table), order));
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
uint32_t planted_s4_order_table_copy(const uint8_t *secret);
uint32_t planted_s4_order_table_copy(const uint8_t *secret) {
    static const uint8_t even[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    uint8_t copy[16];
    const uint8_t *table = SBOX;
    __asm__("" : "+r"(table));
    uint8x16_t order = vld1q_u8(even);
    __asm__("" : "+w"(order));
    uint8x16x2_t rows = {{vld1q_u8(table), vld1q_u8(table + 16)}};
    vst1q_u8(copy, vqtbl2q_u8(rows, order));
    __asm__ volatile("" : : "r"(copy) : "memory");
    return secret[0] ^ 1u;
}
#endif
/* A path's table of entry points and the run-time choice of one, as the
 * library holds them: a call through the choice names its target only if
 * every store to the choice is the address of such a table. */
typedef uint32_t (*planted_entry)(uint32_t);
static uint32_t planted_entry_point(uint32_t word) {
    return word + 1u;
}
extern const planted_entry camellia_path_planted[1];
const planted_entry camellia_path_planted[1] = {planted_entry_point};
extern const planted_entry *camellia_selected_path;
const planted_entry *camellia_selected_path = camellia_path_planted;
uint32_t planted_path_call(uint32_t n);
uint32_t planted_path_call(uint32_t n) {
    return camellia_selected_path[0](n);
}
void planted_path_select(const planted_entry *choice);
void planted_path_select(const planted_entry *choice) {
    camellia_selected_path = choice;
}
