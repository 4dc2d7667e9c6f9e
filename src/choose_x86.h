// SPDX-License-Identifier: MIT
// The choice of a path on x86: the CPUID and XCR0 words it reads and the
// pure rule that maps them to a path.
#ifndef CAMELLIA_CHOOSE_X86_H
#define CAMELLIA_CHOOSE_X86_H

#include <cpuid.h>
#include <stdint.h>

namespace {

// The CPUID and XCR0 words the choice reads. Gathered by read_x86_cpu();
// x86_path_for() is a pure function of them, so that every case of the
// choice can be tested without the processor it describes.
struct X86CpuWords {
    bool has_leaf1;      // CPUID leaf 1 exists
    uint32_t leaf1_ecx;  // SSSE3, AVX, OSXSAVE
    bool has_leaf7;      // CPUID leaf 7 exists
    uint32_t leaf7_ebx;  // AVX2
    uint32_t leaf7_ecx;
    uint32_t xcr0_low;   // read only where OSXSAVE is set, else 0
};

enum class X86Path { table, ssse3, avx2, avx512 };

// Leaf 7 feature bits of the AVX-512 form: EBX AVX512F (16), AVX512BW (30),
// AVX512VL (31); ECX AVX512VBMI (1), AVX512VBMI2 (6), GFNI (8). XCR0 bits
// 1, 2 (SSE and AVX state), 5, 6, 7 (opmask, upper halves of zmm0..15,
// zmm16..31): the operating system saves every register the form uses.
constexpr uint32_t kAvx512Leaf7Ebx = 1u << 16 | 1u << 30 | 1u << 31;
constexpr uint32_t kAvx512Leaf7Ecx = 1u << 1 | 1u << 6 | 1u << 8;
constexpr uint32_t kAvx512Xcr0 = 0xe6;

// SSSE3 (leaf 1) for the vector form; AVX2 (leaf 7) for its wider lookup,
// which also needs AVX with the operating system saving the AVX state
// (leaf 1 OSXSAVE, then XCR0 bits 1 and 2); on x86-64, the AVX-512 form
// where AVX2 holds and every AVX-512 feature and state above is there.
// Inlined always: out of line (GCC at -Os) the CPUID words would reach it
// through a pointer, which the disassembly check reads as a caller's buffer.
constexpr CAMELLIA_ALWAYS_INLINE X86Path x86_path_for(const X86CpuWords &cpu) {
    if (!cpu.has_leaf1 || !(cpu.leaf1_ecx & bit_SSSE3)) return X86Path::table;
    const bool avx_enabled = (cpu.leaf1_ecx & bit_AVX) && (cpu.leaf1_ecx & bit_OSXSAVE) &&
                             (cpu.xcr0_low & 6u) == 6u;
    if (!avx_enabled || !cpu.has_leaf7 || !(cpu.leaf7_ebx & bit_AVX2)) return X86Path::ssse3;
    const bool avx512 = CAMELLIA_TARGET_X86_64 && (cpu.leaf7_ebx & kAvx512Leaf7Ebx) == kAvx512Leaf7Ebx &&
                        (cpu.leaf7_ecx & kAvx512Leaf7Ecx) == kAvx512Leaf7Ecx &&
                        (cpu.xcr0_low & kAvx512Xcr0) == kAvx512Xcr0;
    return avx512 ? X86Path::avx512 : X86Path::avx2;
}

CAMELLIA_INLINE X86CpuWords read_x86_cpu() {
    X86CpuWords cpu{};
    unsigned eax, ebx, ecx, edx;
    cpu.has_leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    if (!cpu.has_leaf1) return cpu;
    cpu.leaf1_ecx = ecx;
    if (ecx & bit_OSXSAVE) {
        uint32_t xcr0_high;
        __asm__("xgetbv" : "=a"(cpu.xcr0_low), "=d"(xcr0_high) : "c"(0));
    }
    cpu.has_leaf7 = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0;
    if (cpu.has_leaf7) {
        cpu.leaf7_ebx = ebx;
        cpu.leaf7_ecx = ecx;
    }
    return cpu;
}

} // namespace

#endif // CAMELLIA_CHOOSE_X86_H
