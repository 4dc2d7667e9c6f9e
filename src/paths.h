// SPDX-License-Identifier: MIT
// The paths: each held form compiled for its instruction set as a table of
// entry points, camellia_path_<name>, and the path a call takes.
#ifndef CAMELLIA_PATHS_H
#define CAMELLIA_PATHS_H

// ---------------------------------------------------------------------------
// Paths and the exported operations
// ---------------------------------------------------------------------------
//
// A path is one round form compiled for one instruction set: its four entry
// points are whole functions, so that the state of a block stays in
// registers (compiled as one function, the two block lengths spill it).
// Which paths a build holds is fixed by CAMELLIA_SBOX_PATH at configure time;
// with "auto" on x86 the first call picks one from CPUID (see selected_path).

namespace {

struct PathOps {
    void (*encrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*encrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*ekeygen)(int32_t, const uint8_t *, uint8_t *);
    void (*feistel)(const uint8_t *, const uint8_t *, uint8_t *);
};

// The entry points of one path. ATTRIBUTES keep each one a function of its
// own and, for the vector forms, name the instruction set and inline every
// helper into it (flatten) but the lookup's F, a function of its own.
#define CAMELLIA_DEFINE_PATH(Name, Form, ATTRIBUTES)                                                          \
    struct Name {                                                                                              \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            encrypt_rounds<Form, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        template <int Groups>                                                                                  \
        ATTRIBUTES static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {            \
            decrypt_rounds<Form, Groups>(in, key_table, out);                                                 \
        }                                                                                                      \
        ATTRIBUTES static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {         \
            expand_key<Form>(key_bits, raw_key, key_table);                                                   \
        }                                                                                                      \
        ATTRIBUTES static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {                       \
            feistel_round<Form>(x, k, y);                                                                     \
        }                                                                                                      \
    };

// CAMELLIA_EACH_PATH(X) is X(name, Type) for every path this build holds:
// name as CAMELLIA_SBOX_PATH spells it, Type the struct of its entry points.
#if CAMELLIA_HOLDS_TABLE
CAMELLIA_DEFINE_PATH(TablePath, TableForm, CAMELLIA_NOINLINE)
#define CAMELLIA_TABLE_PATH_(X) X(table, TablePath)
#else
#define CAMELLIA_TABLE_PATH_(X)
#endif
#if CAMELLIA_HOLDS_SSSE3
CAMELLIA_DEFINE_PATH(Ssse3Path, LaneForm<Ssse3Rounds>, __attribute__((target("ssse3"), flatten, noinline)))
#define CAMELLIA_SSSE3_PATH_(X) X(ssse3, Ssse3Path)
#else
#define CAMELLIA_SSSE3_PATH_(X)
#endif
#if CAMELLIA_HOLDS_AVX2
CAMELLIA_DEFINE_PATH(Avx2Path, LaneForm<Avx2Rounds>, __attribute__((target("avx2"), flatten, noinline)))
#define CAMELLIA_AVX2_PATH_(X) X(avx2, Avx2Path)
#else
#define CAMELLIA_AVX2_PATH_(X)
#endif
#if CAMELLIA_HOLDS_NEON
CAMELLIA_DEFINE_PATH(NeonPath, LaneForm<NeonRounds>, __attribute__((flatten, noinline)))
#define CAMELLIA_NEON_PATH_(X) X(neon, NeonPath)
#else
#define CAMELLIA_NEON_PATH_(X)
#endif

#if CAMELLIA_HOLDS_AVX512
#if CAMELLIA_AVX512_NATIVE
#if defined(__clang__)
#define CAMELLIA_AVX512_SCHEDULING
#else
// GCC's scheduler after register allocation, with its generic model, moves
// the round's copies out of the order they are written in (the longest
// first) and costs these functions some 5% per block and 4 to 11% per key
// setup on family 26. Only this pass is turned off, and only here, where
// every helper is inlined; clang has no such attribute and schedules by its
// own model.
#define CAMELLIA_AVX512_SCHEDULING __attribute__((optimize("no-schedule-insns2")))
#endif
#define CAMELLIA_AVX512_ENTRY                                                                                          \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,gfni"), flatten, noinline))              \
    CAMELLIA_AVX512_SCHEDULING
#else
#define CAMELLIA_AVX512_ENTRY __attribute__((flatten, noinline))
#endif
struct Avx512Path {
    template <int Groups>
    CAMELLIA_AVX512_ENTRY static void encrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, false>(in, key_table, out);
    }
    template <int Groups>
    CAMELLIA_AVX512_ENTRY static void decrypt(const uint8_t *in, const uint8_t *key_table, uint8_t *out) {
        x512::crypt<Groups, true>(in, key_table, out);
    }
    // key_bits is 128, 192 or 256, as for expand_key.
    CAMELLIA_AVX512_ENTRY static void ekeygen(int32_t key_bits, const uint8_t *raw_key, uint8_t *key_table) {
        if (key_bits == 128) {
            x512::expand_key<128>(raw_key, key_table);
        } else {
            x512::expand_key<256>(raw_key, key_table, key_bits == 192);
        }
    }
    CAMELLIA_AVX512_ENTRY static void feistel(const uint8_t *x, const uint8_t *k, uint8_t *y) {
        x512::feistel(x, k, y);
    }
};
#define CAMELLIA_AVX512_PATH_(X) X(avx512, Avx512Path)
#else
#define CAMELLIA_AVX512_PATH_(X)
#endif
#define CAMELLIA_EACH_PATH(X) \
    CAMELLIA_TABLE_PATH_(X) CAMELLIA_SSSE3_PATH_(X) CAMELLIA_AVX2_PATH_(X) CAMELLIA_AVX512_PATH_(X) CAMELLIA_NEON_PATH_(X)

} // namespace

// Each held path's entry points, camellia_path_<name>, and the run-time
// choice among them. C names with hidden visibility, so that the library's
// record below can name them from assembly (a C++ name of the anonymous
// namespace is the compiler's to change) while nothing outside the library
// can link to them; on Windows only the interface is marked for export.
#if defined(_WIN32) || !defined(__GNUC__)
#define CAMELLIA_LOCAL
#else
#define CAMELLIA_LOCAL __attribute__((visibility("hidden")))
#endif
#define CAMELLIA_PATH_OPS(name, Type)                                                                        \
    CAMELLIA_LOCAL extern const PathOps camellia_path_##name;                                                \
    const PathOps camellia_path_##name = {&Type::encrypt<3>, &Type::encrypt<4>, &Type::decrypt<3>,            \
                                          &Type::decrypt<4>, &Type::ekeygen,    &Type::feistel};
extern "C" {
CAMELLIA_EACH_PATH(CAMELLIA_PATH_OPS)
}

namespace {

#if CAMELLIA_CHOOSES_X86_PATH
CAMELLIA_INLINE const PathOps &detect_path() {
    switch (x86_path_for(read_x86_cpu())) {
    case X86Path::avx512:
#if CAMELLIA_HOLDS_AVX512
        return camellia_path_avx512;
#endif
    case X86Path::avx2: return camellia_path_avx2;
    case X86Path::ssse3: return camellia_path_ssse3;
    case X86Path::table: break;
    }
    return camellia_path_table;
}

} // namespace

// The path chosen on first use. No code runs at load time; threads that call
// first at once all compute the same answer and store it atomically, so the
// race is benign and free of data races. The answer is a property of the
// processor, never of a key or a block. The compiler's atomic built-ins, not
// std::atomic: they are inlined at every optimisation level (std::atomic's
// members are calls at -Os and in Debug builds).
extern "C" CAMELLIA_LOCAL const PathOps *camellia_selected_path;
const PathOps *camellia_selected_path = nullptr;

namespace {

CAMELLIA_INLINE const PathOps &selected_path() {
    const PathOps *path = __atomic_load_n(&camellia_selected_path, __ATOMIC_RELAXED);
    if (path == nullptr) {
        path = &detect_path();
        __atomic_store_n(&camellia_selected_path, path, __ATOMIC_RELAXED);
    }
    return *path;
}
#else
CAMELLIA_INLINE const PathOps &selected_path() { return CAMELLIA_FIXED_PATH; }
#endif

} // namespace

#endif // CAMELLIA_PATHS_H
