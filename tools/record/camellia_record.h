/* SPDX-License-Identifier: MIT */
/* The library's record of itself, read from a loaded image.
 *
 * libcamellia carries a read-only record of itself: on ELF targets a note
 * named "camellia" of type 1 (in a PT_NOTE segment), in a DLL the same bytes
 * as the section .camrec. Its description, in 32-bit words of the target's
 * byte order and NUL-terminated names padded with NULs to 4 bytes: format
 * (1); version major, minor, patch; the offset from that word to the slot
 * where the library keeps its run-time choice of S-box path (a pointer to
 * the chosen path's entry table, null before the first call), or 0 in a
 * build that does not choose; the configured path's name ("auto" or the
 * pinned path); then for each path held its name and a word, the offset
 * from that word to the path's entry table.
 *
 * This reader is C99 with no C++ runtime, so that a C program can link it.
 * Nothing it reports has been dereferenced without first landing, whole,
 * inside a loaded segment of the object that holds the record. */
#ifndef CAMELLIA_RECORD_READER_H
#define CAMELLIA_RECORD_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CAMELLIA_RECORD_MAX_PATHS = 8, CAMELLIA_RECORD_NAME_MAX = 32 };

struct camellia_record_path {
    char name[CAMELLIA_RECORD_NAME_MAX];   /* "table", "ssse3", "avx2", "avx512", "neon", ... */
    const void *entries;                   /* the path's entry table in the loaded image */
};

struct camellia_record {
    uint32_t version_major, version_minor, version_patch;
    char configured[CAMELLIA_RECORD_NAME_MAX];  /* "auto" or the pinned path's name */
    const void *const *choice;  /* the run-time choice's slot; NULL in a build that does not choose */
    size_t path_count;
    struct camellia_record_path paths[CAMELLIA_RECORD_MAX_PATHS];
};

enum camellia_record_status {
    CAMELLIA_RECORD_FOUND = 0,      /* *record filled in */
    CAMELLIA_RECORD_NO_OBJECT,      /* no loaded object holds the address */
    CAMELLIA_RECORD_ABSENT,         /* the object has no record */
    CAMELLIA_RECORD_MALFORMED       /* a record that breaks its format or its bounds */
};

/* The record of the loaded object (ELF shared object or executable, or a PE
   module) of this process whose loaded segments hold `address` (e.g. the
   address of Camellia_Encrypt as the program's dynamic linker resolved it).
   On other object formats: CAMELLIA_RECORD_ABSENT. */
enum camellia_record_status camellia_record_of_loaded(const void *address, struct camellia_record *record);

/* The pure parsers, for the fuzz target and for tests: a note segment
   (entries aligned to `align`, 4 or 8) or a .camrec section's bytes, with
   the loaded segments of the same object as bounds for the offsets that lead
   out of the record. *record is written only when the result is
   CAMELLIA_RECORD_FOUND. */
struct camellia_record_region { const unsigned char *start; size_t size; };

enum camellia_record_status camellia_record_from_notes(const unsigned char *notes, size_t size, size_t align,
    const struct camellia_record_region *loaded, size_t loaded_count, struct camellia_record *record);

enum camellia_record_status camellia_record_from_section(const unsigned char *section, size_t size,
    const struct camellia_record_region *loaded, size_t loaded_count, struct camellia_record *record);

/* The record of a PE image as the loader maps it: `size` readable bytes from
   `image`, its headers first. The headers' own offsets and sizes are checked
   against `size`; the readable sections, each as mapped, are the bounds; the
   record is the section .camrec. What camellia_record_of_loaded does with a
   module on Windows, on any host, so that it can be tested everywhere. */
enum camellia_record_status camellia_record_from_pe_image(const unsigned char *image, size_t size,
                                                           struct camellia_record *record);

#ifdef __cplusplus
}
#endif

#endif /* CAMELLIA_RECORD_READER_H */
