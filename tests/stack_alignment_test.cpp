// SPDX-License-Identifier: MIT
// 32-bit x86: every exported function called with the caller's stack 4, 8
// and 12 bytes off 16-byte alignment. The 32-bit Windows ABI promises only
// 4 bytes at a call, and callers built by other compilers (or hand-written
// ones) keep no more; GCC-built programs, these tests' own direct calls
// among them, keep 16. An export whose code uses 16-byte-aligned stack slots
// without realigning faults there, so each call is made through a trampoline
// that moves the stack pointer first, and its answer must equal the RFC 3713
// known answer and that of a direct call.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <emmintrin.h>

#include "camellia.h"
#include "test_support.h"

using namespace camellia_test;

static_assert(sizeof(void *) == 4, "the trampoline passes 32-bit stack arguments");

// call_shifted(fn, shift, args): calls fn(args[0..3]) as a cdecl function
// with %esp at the call instruction equal to 16 * m - shift (so the callee
// finds its return address at 16 * m - shift - 4), and returns its %eax.
// Four argument words are always passed; a function of fewer ignores the
// rest, as cdecl allows. Naked: the body is the whole function, so no frame
// of the compiler's moves the stack further. Both have external linkage: GCC
// may pass the arguments of a local function in registers on 32-bit x86.
__attribute__((naked, noinline)) uint32_t call_shifted(uint32_t, uint32_t, const uint32_t *) {
    __asm__("pushl %ebp\n"
            "movl %esp, %ebp\n"
            "pushl %esi\n"
            "movl 8(%ebp), %eax\n"
            "movl 12(%ebp), %ecx\n"
            "movl 16(%ebp), %esi\n"
            "andl $-16, %esp\n"
            "subl %ecx, %esp\n"
            "subl $16, %esp\n"
            "movl 0(%esi), %edx\n"
            "movl %edx, 0(%esp)\n"
            "movl 4(%esi), %edx\n"
            "movl %edx, 4(%esp)\n"
            "movl 8(%esi), %edx\n"
            "movl %edx, 8(%esp)\n"
            "movl 12(%esi), %edx\n"
            "movl %edx, 12(%esp)\n"
            "call *%eax\n"
            "leal -4(%ebp), %esp\n"
            "popl %esi\n"
            "popl %ebp\n"
            "ret\n");
}

// Returns %esp as it was at the instruction that called it.
__attribute__((naked, noinline)) uint32_t stack_at_call() {
    __asm__("leal 4(%esp), %eax\n"
            "ret\n");
}

namespace {

// The displacements from 16-byte alignment; 0 is the aligned control.
const uint32_t kShifts[] = {0, 4, 8, 12};

inline uint32_t word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint32_t word(int32_t v) { return static_cast<uint32_t>(v); }
template <class R, class... P> uint32_t code_word(R (*fn)(P...)) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn));
}

// Calls an export either directly (aligned, as GCC keeps the stack) or
// through the trampoline with a given displacement.
class Caller {
  public:
    static Caller direct() { return Caller(-1); }
    static Caller shifted(uint32_t shift) { return Caller(static_cast<int>(shift)); }

    template <class... P, class... A> void operator()(void (*fn)(P...), A... args) const {
        static_assert(sizeof...(P) <= 4 && sizeof...(P) == sizeof...(A), "up to four arguments, all given");
        if (shift_ < 0) {
            fn(args...);
            return;
        }
        const std::array<uint32_t, 4> words = {word(static_cast<P>(args))...};
        call_shifted(code_word(fn), static_cast<uint32_t>(shift_), words.data());
    }

  private:
    explicit Caller(int shift) : shift_(shift) {}
    int shift_;
};

const Caller kDirect = Caller::direct();

Bytes key_table(const Vector &v) {
    Bytes table(CAMELLIA_TABLE_SIZE);
    Camellia_Ekeygen(v.key_bits, v.key.data(), table.data());
    return table;
}

// RFC 3713's encryption composed from the exported round pieces, each piece
// called through its own caller (as the block tests compose it).
struct Pieces {
    const Caller &feistel, &fllayer, &xorblock, &swaphalf;
};

Bytes composed_encrypt(const Pieces &c, const Vector &v) {
    const Bytes table = key_table(v);
    const int groups = v.key_bits == 128 ? 3 : 4;
    const auto slot = [&](int s) { return table.data() + 8 * s; };
    Bytes st(16);
    c.xorblock(XorBlock, v.plaintext.data(), slot(0), st.data());
    for (int g = 0; g < groups; ++g) {
        for (int pair = 0; pair < 3; ++pair) {
            const int a = 8 * g + 2 + 2 * pair;
            c.feistel(Camellia_Feistel, st.data(), slot(a), st.data() + 8);
            c.feistel(Camellia_Feistel, st.data() + 8, slot(a + 1), st.data());
        }
        if (g + 1 < groups) c.fllayer(Camellia_FLlayer, st.data(), slot(8 * g + 8), slot(8 * g + 9));
    }
    c.swaphalf(SwapHalf, st.data());
    c.xorblock(XorBlock, st.data(), slot(8 * groups), st.data());
    return st;
}

// One export's work for one RFC 3713 example, with that export called
// through `c` and everything else directly.
using Run = Bytes (*)(const Caller &c, const Vector &v);
// What that work must give by RFC 3713, or nullptr where only the direct
// call is the reference.
using Known = Bytes (*)(const Vector &v);

struct ExportCase {
    const char *name;
    Run run;
    Known known;
};

Bytes ciphertext_of(const Vector &v) { return v.ciphertext; }
Bytes plaintext_of(const Vector &v) { return v.plaintext; }

const ExportCase kExports[] = {
    {"Camellia_Ekeygen",
     [](const Caller &c, const Vector &v) {
         Bytes table(CAMELLIA_TABLE_SIZE), out(16);
         c(Camellia_Ekeygen, v.key_bits, v.key.data(), table.data());
         Camellia_Encrypt(v.key_bits, v.plaintext.data(), table.data(), out.data());
         return out;
     },
     ciphertext_of},
    {"Camellia_Encrypt",
     [](const Caller &c, const Vector &v) {
         const Bytes table = key_table(v);
         Bytes out(16);
         c(Camellia_Encrypt, v.key_bits, v.plaintext.data(), table.data(), out.data());
         return out;
     },
     ciphertext_of},
    {"Camellia_Decrypt",
     [](const Caller &c, const Vector &v) {
         const Bytes table = key_table(v);
         Bytes out(16);
         c(Camellia_Decrypt, v.key_bits, v.ciphertext.data(), table.data(), out.data());
         return out;
     },
     plaintext_of},
    {"Camellia_Feistel",
     [](const Caller &c, const Vector &v) { return composed_encrypt({c, kDirect, kDirect, kDirect}, v); },
     ciphertext_of},
    {"Camellia_FLlayer",
     [](const Caller &c, const Vector &v) { return composed_encrypt({kDirect, c, kDirect, kDirect}, v); },
     ciphertext_of},
    {"XorBlock",
     [](const Caller &c, const Vector &v) { return composed_encrypt({kDirect, kDirect, c, kDirect}, v); },
     ciphertext_of},
    {"SwapHalf",
     [](const Caller &c, const Vector &v) { return composed_encrypt({kDirect, kDirect, kDirect, c}, v); },
     ciphertext_of},
    {"ByteWord",
     [](const Caller &c, const Vector &v) {
         uint32_t words[4] = {};
         c(ByteWord, v.key.data(), words);
         Bytes out(16);
         WordByte(words, out.data());
         return out;
     },
     [](const Vector &v) { return Bytes(v.key.begin(), v.key.begin() + 16); }},
    {"WordByte",
     [](const Caller &c, const Vector &v) {
         uint32_t words[4] = {};
         ByteWord(v.key.data(), words);
         Bytes out(16);
         c(WordByte, words, out.data());
         return out;
     },
     [](const Vector &v) { return Bytes(v.key.begin(), v.key.begin() + 16); }},
    {"RotBlock",
     [](const Caller &c, const Vector &v) {
         uint32_t words[4] = {};
         ByteWord(v.key.data(), words);
         Bytes out;
         for (int32_t n : {0, 15, 64, 77, 127}) {
             uint32_t rotated[4] = {};
             c(RotBlock, words, n, rotated);
             uint8_t bytes[16];
             WordByte(rotated, bytes);
             out.insert(out.end(), bytes, bytes + 8);
         }
         return out;
     },
     nullptr},
};

} // namespace

// The trampoline's own control: the stack pointer the callee sees is the one
// stated, so the cases below really run misaligned.
TEST(MisalignedStackTrampoline, MovesTheStackByTheStatedBytes) {
    const std::array<uint32_t, 4> none{};
    for (uint32_t shift : kShifts)
        EXPECT_EQ(call_shifted(code_word(stack_at_call), shift, none.data()) % 16, (16 - shift) % 16)
            << "shift " << shift;
}

// The planted control: a function compiled as GCC compiles for 32-bit x86
// unless told otherwise, assuming a 16-byte-aligned stack at its entry, and
// holding 16-byte values in stack slots. Called with the stack aligned it
// returns; called 4, 8 or 12 bytes off it must fault, as the library's
// vector paths did before they realigned, so the cases below can fail.
namespace {
__attribute__((target("sse2"), noinline)) void sum_through_aligned_slots(const uint8_t *in, uint8_t *out) {
    __m128i slots[2];
    slots[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    slots[1] = _mm_add_epi8(slots[0], slots[0]);
    // The slots must live in memory: the compiler cannot see what reads them.
    __asm__ volatile("" : : "r"(slots) : "memory");
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_add_epi8(slots[0], slots[1]));
}
} // namespace

TEST(MisalignedStackTrampoline, CodeAssumingAnAlignedStackFaultsThroughIt) {
    const Bytes in = rfc_vectors().at(0).plaintext;
    Bytes out(16);
    Caller::shifted(0)(sum_through_aligned_slots, in.data(), out.data());
    for (size_t i = 0; i < 16; ++i) ASSERT_EQ(out[i], static_cast<uint8_t>(3 * in[i])) << i;
#if GTEST_HAS_DEATH_TEST
    for (uint32_t shift : kShifts)
        if (shift != 0) {
            EXPECT_DEATH(Caller::shifted(shift)(sum_through_aligned_slots, in.data(), out.data()), "")
                << "shift " << shift;
        }
#else
    GTEST_SKIP() << "GoogleTest has no death tests on this platform";
#endif
}

// One test per export, named by it (MisalignedStack.Camellia_Ekeygen, ...),
// so that a fault names the function it happened in: each runs in a process
// of its own under ctest.
class MisalignedStack : public ::testing::Test {
  public:
    explicit MisalignedStack(const ExportCase &e) : e_(e) {}
    void TestBody() override {
        const auto vectors = rfc_vectors();
        ASSERT_EQ(vectors.size(), 3u);
        for (const Vector &v : vectors) {
            const Bytes reference = e_.run(kDirect, v);
            if (e_.known != nullptr) {
                EXPECT_EQ(to_hex(reference), to_hex(e_.known(v))) << v.key_bits << "-bit example";
            }
            for (uint32_t shift : kShifts)
                EXPECT_EQ(to_hex(e_.run(Caller::shifted(shift), v)), to_hex(reference))
                    << v.key_bits << "-bit example, stack " << shift << " bytes off 16-byte alignment";
        }
    }

  private:
    const ExportCase &e_;
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const ExportCase &e : kExports)
        ::testing::RegisterTest("MisalignedStack", e.name, nullptr, nullptr, __FILE__, __LINE__,
                                [&e]() -> ::testing::Test * { return new MisalignedStack(e); });
    return true;
}();
