// SPDX-License-Identifier: MIT
// The paths: each held form compiled for its instruction set as a table of
// entry points, camellia_path_<name>, and the path a call takes.
#ifndef CAMELLIA_PATHS_H
#define CAMELLIA_PATHS_H

// Which paths a build holds is fixed by CAMELLIA_SBOX_PATH at configure
// time; with "auto" on x86 the first call picks one from CPUID (see
// selected_path).

namespace {

struct PathOps {
    void (*encrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*encrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_18)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*decrypt_24)(const uint8_t *, const uint8_t *, uint8_t *);
    void (*ekeygen)(int32_t, const uint8_t *, uint8_t *);
    void (*feistel)(const uint8_t *, const uint8_t *, uint8_t *);
};

// CAMELLIA_EACH_PATH(X) is X(name, Type) for every path this build holds:
// name as CAMELLIA_SBOX_PATH spells it, Type the struct of its entry points
// (each form's room defines CAMELLIA_<FORM>_PATH_ where the build holds it).
#ifndef CAMELLIA_TABLE_PATH_
#define CAMELLIA_TABLE_PATH_(X)
#endif
#ifndef CAMELLIA_SSSE3_PATH_
#define CAMELLIA_SSSE3_PATH_(X)
#endif
#ifndef CAMELLIA_AVX2_PATH_
#define CAMELLIA_AVX2_PATH_(X)
#endif
#ifndef CAMELLIA_AVX512_PATH_
#define CAMELLIA_AVX512_PATH_(X)
#endif
#ifndef CAMELLIA_NEON_PATH_
#define CAMELLIA_NEON_PATH_(X)
#endif
#define CAMELLIA_EACH_PATH(X) \
    CAMELLIA_TABLE_PATH_(X) CAMELLIA_SSSE3_PATH_(X) CAMELLIA_AVX2_PATH_(X) CAMELLIA_AVX512_PATH_(X) CAMELLIA_NEON_PATH_(X)

} // namespace

// Each held path's entry points, camellia_path_<name>, and the run-time
// choice among them. C names with hidden visibility, so that the library's
// record (record.h) can name them from assembly (a C++ name of the anonymous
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
