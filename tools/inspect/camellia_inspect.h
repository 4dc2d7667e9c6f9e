/* SPDX-License-Identifier: MIT */
/* camellia_inspect: what a program that uses libcamellia really runs.
 *
 * A program passes the address of one of the library's exports, as its
 * dynamic linker resolved it, or a dlopen (LoadLibrary) handle, and learns
 * the library's file, its version, its configured S-box path and the path
 * in use, each one or why it cannot be known. It reads the record the
 * library keeps of itself; it adds nothing to the library and needs no C++
 * runtime (C99, the static library camellia_inspect; pkg-config
 * camellia-inspect; CMake camellia::inspect).
 *
 *     struct camellia_inspection lib;
 *     if (camellia_inspect_address(SBOX, &lib) != 1) refuse to start;
 *
 * What must stay true: constant_time is 1 only for a path that this
 * companion knows to be constant-time, that the library reports as the path
 * in use and that can run on this processor; a name it does not know means
 * "cannot know" (-1), never "constant time". */
#ifndef CAMELLIA_INSPECT_H
#define CAMELLIA_INSPECT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAMELLIA_INSPECT_FILE_MAX = 4096,
    CAMELLIA_INSPECT_NAME_MAX = 32,     /* the record's names: 31 characters at most */
    CAMELLIA_INSPECT_VERSION_MAX = 36,  /* three 32-bit numbers and two dots */
    CAMELLIA_INSPECT_FEATURES_MAX = 256
};

/* Each text is "" when its *_unknown is set; each *_unknown is NULL when
   the text is known, otherwise a sentence saying why it is not (static
   storage, English). */
struct camellia_inspection {
    char file[CAMELLIA_INSPECT_FILE_MAX];        /* the library's file, symbolic links resolved */
    const char *file_unknown;
    char version[CAMELLIA_INSPECT_VERSION_MAX];  /* "1.0.0": the library's, not camellia.h's */
    const char *version_unknown;
    char configured[CAMELLIA_INSPECT_NAME_MAX];  /* "auto" or the pinned path */
    const char *configured_unknown;
    /* The path in use: "table", "ssse3", "avx2", "avx512", "neon", ... It
       holds the name the library records even where path_unknown is set:
       a name this companion does not know, or a pinned path this
       processor cannot run (then `missing` names what it lacks). */
    char path[CAMELLIA_INSPECT_NAME_MAX];
    const char *path_unknown;
    char missing[CAMELLIA_INSPECT_FEATURES_MAX]; /* features the path needs that this processor lacks, ", " between */
    int constant_time;  /* 1 constant-time; 0 not (table lookups, or a test build); -1 cannot know */
};

/* The library whose image holds `export_address`: the address of any of its
   exports (a function or a table), as the program's dynamic linker resolved
   it. In a program built without position independence that address may
   be a stub or a copy inside the program; it is then followed to the
   library that the program's references bind to. Fills *inspection and
   returns its constant_time. Where the library uses a run-time choice that
   no call has made yet, this makes one call of its own (Camellia_Encrypt of
   that library, on a block of zeros); a library pinned to a path this
   processor cannot run is never called. */
int camellia_inspect_address(const void *export_address, struct camellia_inspection *inspection);

/* The same for the library that `handle` (from dlopen, or LoadLibrary on
   Windows) resolves Camellia_Encrypt to. */
int camellia_inspect_handle(void *handle, struct camellia_inspection *inspection);

/* 1 where S-box path `path` is constant time, 0 where it is not (the table
   path; the emulated AVX-512 test build), -1 for a name this companion does
   not know, which is never taken for constant time. */
int camellia_inspect_path_timing(const char *path);

/* The features that S-box path `path` needs and this processor lacks, as
   CPUID and XCR0 report them, ", " between them, into `out` (truncated to
   `size`, always terminated when size > 0). Returns the length of the whole
   text. "" for a path that needs nothing beyond its processor family, and
   for a name this companion does not know: ask camellia_inspect_address. */
size_t camellia_inspect_missing_features(const char *path, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* CAMELLIA_INSPECT_H */
