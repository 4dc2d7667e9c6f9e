/* SPDX-License-Identifier: MIT */
/* Control for the EVEX check: an AVX-512 instruction, planted where the
 * check must see it. Compiled, never run. */
#include <immintrin.h>

__attribute__((target("avx512f"))) void planted_evex(int *p) {
    const __m512i v = _mm512_loadu_si512(p);
    _mm512_storeu_si512(p, _mm512_add_epi32(v, v));
}
