// SPDX-License-Identifier: MIT
// The run-time choice of x86 path, a pure function of the CPUID and XCR0
// words, over a table of processors and operating-system states: most of
// them cannot be produced by any processor or emulator at hand (AVX-512
// present but its register state not enabled by the operating system, say).
// The library's room of the choice (and the configuration it depends on) is
// compiled into this program as an auto build, so its file-local rule is
// callable here; the feature bits below are written from the processor
// manuals' bit numbers, not taken from the source.
#include "config.h"
#include "choose_x86.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t bit(int n) { return uint32_t{1} << n; }

// CPUID leaf 1 ECX.
constexpr uint32_t kSsse3 = bit(9), kOsxsave = bit(27), kAvx = bit(28);
// CPUID leaf 7 EBX and ECX.
constexpr uint32_t kAvx2 = bit(5), kAvx512F = bit(16), kAvx512Bw = bit(30), kAvx512Vl = bit(31);
constexpr uint32_t kAvx512Vbmi = bit(1), kAvx512Vbmi2 = bit(6), kGfni = bit(8);
// XCR0: SSE, AVX, opmask, upper halves of zmm0..15, zmm16..31.
constexpr uint32_t kSseState = bit(1), kAvxState = bit(2), kOpmask = bit(5), kZmmHigh256 = bit(6),
                   kHighZmm = bit(7);

constexpr uint32_t kLeaf1Avx = kSsse3 | kOsxsave | kAvx;
constexpr uint32_t kLeaf7EbxAvx512 = kAvx2 | kAvx512F | kAvx512Bw | kAvx512Vl;
constexpr uint32_t kLeaf7EcxAvx512 = kAvx512Vbmi | kAvx512Vbmi2 | kGfni;
constexpr uint32_t kAvxStates = kSseState | kAvxState;
constexpr uint32_t kAvx512States = kAvxStates | kOpmask | kZmmHigh256 | kHighZmm;

// The AVX-512 form runs only in 64-bit mode; a 32-bit build takes AVX2
// where a 64-bit one would take it.
#if defined(__x86_64__)
constexpr X86Path kWhereAvx512 = X86Path::avx512;
#else
constexpr X86Path kWhereAvx512 = X86Path::avx2;
#endif

struct Case {
    const char *name;
    X86CpuWords cpu;
    X86Path expected;
};

// A processor with every feature and state of the AVX-512 form, less some.
constexpr X86CpuWords avx512_without(uint32_t leaf1_ecx, uint32_t leaf7_ebx, uint32_t leaf7_ecx, uint32_t xcr0) {
    return {true, kLeaf1Avx & ~leaf1_ecx, true, kLeaf7EbxAvx512 & ~leaf7_ebx, kLeaf7EcxAvx512 & ~leaf7_ecx,
            kAvx512States & ~xcr0};
}

const Case kCases[] = {
    {"no_leaf_1", {false, kLeaf1Avx, true, kLeaf7EbxAvx512, kLeaf7EcxAvx512, kAvx512States}, X86Path::table},
    {"leaf_1_without_ssse3", {true, 0, false, 0, 0, 0}, X86Path::table},
    {"everything_but_ssse3", avx512_without(kSsse3, 0, 0, 0), X86Path::table},
    {"ssse3_only", {true, kSsse3, false, 0, 0, 0}, X86Path::ssse3},
    {"avx_without_leaf_7", {true, kLeaf1Avx, false, kLeaf7EbxAvx512, kLeaf7EcxAvx512, kAvx512States},
     X86Path::ssse3},
    {"avx2", {true, kLeaf1Avx, true, kAvx2, 0, kAvxStates}, X86Path::avx2},
    {"avx2_with_every_avx512_state", {true, kLeaf1Avx, true, kAvx2, 0, kAvx512States}, X86Path::avx2},
    {"avx2_without_avx", {true, kSsse3 | kOsxsave, true, kAvx2, 0, kAvxStates}, X86Path::ssse3},
    {"avx2_without_osxsave", {true, kSsse3 | kAvx, true, kAvx2, 0, 0}, X86Path::ssse3},
    {"avx2_without_avx_state", {true, kLeaf1Avx, true, kAvx2, 0, kSseState}, X86Path::ssse3},
    {"avx2_without_sse_state", {true, kLeaf1Avx, true, kAvx2, 0, kAvxState}, X86Path::ssse3},
    {"avx512", avx512_without(0, 0, 0, 0), kWhereAvx512},
    {"avx512_with_unrelated_bits",
     {true, kLeaf1Avx | bit(0) | bit(19), true, kLeaf7EbxAvx512 | bit(3) | bit(8), kLeaf7EcxAvx512 | bit(10),
      kAvx512States | bit(0) | bit(9)},
     kWhereAvx512},
    // The features are there but the operating system saves no zmm or
    // opmask state: AVX-512 instructions would fault.
    {"avx512_features_zmm_state_off", avx512_without(0, 0, 0, kOpmask | kZmmHigh256 | kHighZmm), X86Path::avx2},
    {"avx512_without_opmask_state", avx512_without(0, 0, 0, kOpmask), X86Path::avx2},
    {"avx512_without_zmm_upper_state", avx512_without(0, 0, 0, kZmmHigh256), X86Path::avx2},
    {"avx512_without_zmm16_31_state", avx512_without(0, 0, 0, kHighZmm), X86Path::avx2},
    {"avx512_without_avx_state", avx512_without(0, 0, 0, kAvxState), X86Path::ssse3},
    {"avx512_without_osxsave", {true, kSsse3 | kAvx, true, kLeaf7EbxAvx512, kLeaf7EcxAvx512, 0}, X86Path::ssse3},
    {"avx512_without_leaf_7", {true, kLeaf1Avx, false, 0, 0, kAvx512States}, X86Path::ssse3},
    {"avx512_without_avx2", avx512_without(0, kAvx2, 0, 0), X86Path::ssse3},
    {"avx512_without_avx", avx512_without(kAvx, 0, 0, 0), X86Path::ssse3},
    {"avx512_without_f", avx512_without(0, kAvx512F, 0, 0), X86Path::avx2},
    {"avx512_without_bw", avx512_without(0, kAvx512Bw, 0, 0), X86Path::avx2},
    {"avx512_without_vl", avx512_without(0, kAvx512Vl, 0, 0), X86Path::avx2},
    {"avx512_without_vbmi", avx512_without(0, 0, kAvx512Vbmi, 0), X86Path::avx2},
    {"avx512_without_vbmi2", avx512_without(0, 0, kAvx512Vbmi2, 0), X86Path::avx2},
    {"avx512_without_gfni", avx512_without(0, 0, kGfni, 0), X86Path::avx2},
};

std::string path_name(X86Path path) {
    switch (path) {
    case X86Path::table: return "table";
    case X86Path::ssse3: return "ssse3";
    case X86Path::avx2: return "avx2";
    case X86Path::avx512: return "avx512";
    }
    return "unknown";
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
std::string case_name(const ::testing::TestParamInfo<Case> &param) { return param.param.name; }

class CpuChoice : public ::testing::TestWithParam<Case> {};

TEST_P(CpuChoice, PicksThePathOfItsFeaturesAndStates) {
    EXPECT_EQ(path_name(x86_path_for(GetParam().cpu)), path_name(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, CpuChoice, ::testing::ValuesIn(kCases), case_name);

// The words read_x86_cpu() gathers are the processor's: read again here with
// CPUID and XGETBV directly (natively, and under each qemu CPU model the CI
// runs this suite on), so that a word read from the wrong leaf or register
// fails on any machine.
struct Registers {
    uint32_t eax, ebx, ecx, edx;
};
Registers cpuid(uint32_t leaf, uint32_t subleaf) {
    Registers r{};
    __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

TEST(CpuWords, AreTheProcessorsCpuidAndXcr0) {
    const X86CpuWords words = read_x86_cpu();
    const uint32_t max_leaf = cpuid(0, 0).eax;
    ASSERT_EQ(words.has_leaf1, max_leaf >= 1);
    if (max_leaf < 1) return;
    const Registers leaf1 = cpuid(1, 0);
    EXPECT_EQ(words.leaf1_ecx, leaf1.ecx);
    uint32_t xcr0 = 0;
    if (leaf1.ecx & kOsxsave) {
        uint32_t high;
        __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    }
    EXPECT_EQ(words.xcr0_low, xcr0);
    ASSERT_EQ(words.has_leaf7, max_leaf >= 7);
    if (max_leaf < 7) return;
    const Registers leaf7 = cpuid(7, 0);
    EXPECT_EQ(words.leaf7_ebx, leaf7.ebx);
    EXPECT_EQ(words.leaf7_ecx, leaf7.ecx);
}

#if defined(CAMELLIA_TEST_CPUINFO)
// Natively, the kernel's flags in /proc/cpuinfo agree with those words (under
// an emulator the file describes the host instead). The kernel lists the AVX
// family only where the system saves its register state, as the choice
// requires.
TEST(CpuWords, AgreeWithTheKernelsFlags) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = line.substr(line.find(':') + 1) + " ";
            break;
        }
    if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo lists no flags";
    const X86CpuWords words = read_x86_cpu();
    const bool avx_state = (words.xcr0_low & kAvxStates) == kAvxStates;
    const bool avx512_state = (words.xcr0_low & kAvx512States) == kAvx512States;
    struct Flag {
        const char *name;
        uint32_t word, bit;
        bool state;
    };
    const Flag expected[] = {
        {"ssse3", words.leaf1_ecx, kSsse3, true},
        {"avx", words.leaf1_ecx, kAvx, avx_state},
        {"avx2", words.leaf7_ebx, kAvx2, avx_state},
        {"avx512f", words.leaf7_ebx, kAvx512F, avx512_state},
        {"avx512bw", words.leaf7_ebx, kAvx512Bw, avx512_state},
        {"avx512vl", words.leaf7_ebx, kAvx512Vl, avx512_state},
        {"avx512vbmi", words.leaf7_ecx, kAvx512Vbmi, avx512_state},
        {"avx512_vbmi2", words.leaf7_ecx, kAvx512Vbmi2, avx512_state},
        {"gfni", words.leaf7_ecx, kGfni, true},
    };
    for (const Flag &f : expected) {
        const bool listed = (" " + flags).find(" " + std::string(f.name) + " ") != std::string::npos;
        EXPECT_EQ(listed, (f.word & f.bit) != 0 && f.state) << f.name;
    }
}
#endif

// The choice is made at compile time where its words are constants.
static_assert(x86_path_for(avx512_without(0, 0, 0, kHighZmm)) == X86Path::avx2, "x86_path_for is constexpr");

} // namespace
