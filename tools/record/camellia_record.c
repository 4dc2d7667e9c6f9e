/* SPDX-License-Identifier: MIT */
/* The reader of the library's record of itself (see camellia_record.h).
 *
 * What must stay true: no byte is read that the checks before it have not
 * placed inside the buffer given (the note segment, the section, the PE
 * image), whatever the bytes say, and no address is reported that does not
 * lie, with the whole object it leads to, inside a loaded region of the
 * same object. Sizes are compared with what is left (size - at), never by
 * adding to an offset, so that no sum wraps. */
#if defined(__ELF__) && !defined(_WIN32)
#define _GNU_SOURCE /* dl_iterate_phdr */
#include <link.h>
#define CAMELLIA_RECORD_ELF 1
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "camellia_record.h"

#include <string.h>

enum {
    kNoteHeaderSize = 12,
    kRecordType = 1,
    kRecordFormat = 1,
    /* The PE headers' fields that the reader uses. */
    kDosLfanewAt = 0x3c,
    kPeFileHeaderSize = 20,
    kPeSectionHeaderSize = 40,
    kPeOptionalMinimum = 64 /* through SizeOfHeaders, in PE32 and PE32+ alike */
};
static const char kRecordName[] = "camellia";
static const char kRecordSection[8] = ".camrec";
/* IMAGE_SCN_MEM_READ: a section whose pages may be read. */
static const uint32_t kPeSectionReadable = 0x40000000u;

/* The alignment of a pointer, which the choice slot and an entry table (a
   struct of function pointers) have in any image the library's build
   makes; C99 has no alignof. */
struct pointer_alignment {
    char c;
    const void *p;
};
#define POINTER_ALIGNMENT offsetof(struct pointer_alignment, p)

static uint32_t word_at(const unsigned char *p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

/* PE headers are little-endian whatever the host reading them. */
static uint32_t le16_at(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32_at(const unsigned char *p) { return le16_at(p) | le16_at(p + 2) << 16; }

/* Whether [address, address + size) lies inside one of the regions. */
static int inside(uintptr_t address, size_t size, const struct camellia_record_region *loaded, size_t count) {
    size_t i;
    for (i = 0; i < count; ++i) {
        const uintptr_t start = (uintptr_t)loaded[i].start;
        if (loaded[i].start == NULL || address < start) continue;
        if (address - start <= loaded[i].size && loaded[i].size - (address - start) >= size) return 1;
    }
    return 0;
}

/* The record's description, read front to back. */
struct reader {
    const unsigned char *data;
    size_t size, at;
    const struct camellia_record_region *loaded;
    size_t loaded_count;
};

static int take_word(struct reader *r, uint32_t *w) {
    if (r->size - r->at < 4) return 0;
    *w = word_at(r->data + r->at);
    r->at += 4;
    return 1;
}

/* An offset word: the address of the word plus the offset, a signed 32-bit
   number, which must land, aligned and with `size` bytes after it, inside a
   loaded region. 0 (no target) is taken only where `zero_allowed`. */
static int take_target(struct reader *r, size_t size, int zero_allowed, const void **target) {
    const uintptr_t field = (uintptr_t)(r->data + r->at);
    uint32_t w;
    uintptr_t address;
    if (!take_word(r, &w)) return 0;
    if (w == 0) {
        *target = NULL;
        return zero_allowed;
    }
    /* Two's complement by arithmetic on unsigned values: the address wraps
       like the linker's sum, and no signed conversion is left to the
       implementation. */
    address = w < 0x80000000u ? field + (uintptr_t)w : field - (uintptr_t)(0x100000000u - (uint64_t)w);
    if (address % POINTER_ALIGNMENT != 0 || !inside(address, size, r->loaded, r->loaded_count)) return 0;
    *target = (const void *)address;
    return 1;
}

/* A name: 1 to CAMELLIA_RECORD_NAME_MAX - 1 printable characters other than
   the space, its NUL, and NULs to the next multiple of 4 bytes, all inside
   the description. The names go to terminals and JSON as they are. */
static int take_name(struct reader *r, char name[CAMELLIA_RECORD_NAME_MAX]) {
    const unsigned char *text = r->data + r->at;
    const size_t left = r->size - r->at;
    const unsigned char *nul = memchr(text, 0, left < CAMELLIA_RECORD_NAME_MAX ? left : CAMELLIA_RECORD_NAME_MAX);
    size_t length, padded, i;
    if (nul == NULL) return 0;
    length = (size_t)(nul - text);
    if (length == 0) return 0;
    for (i = 0; i < length; ++i)
        if (text[i] <= 0x20 || text[i] >= 0x7f) return 0;
    /* r->at is a multiple of 4: every field before it was. */
    padded = (length + 4) / 4 * 4;
    if (padded > left) return 0;
    for (i = length; i < padded; ++i)
        if (text[i] != 0) return 0;
    memcpy(name, text, length + 1);
    r->at += padded;
    return 1;
}

static enum camellia_record_status read_description(const unsigned char *desc, size_t size,
                                                    const struct camellia_record_region *loaded, size_t loaded_count,
                                                    struct camellia_record *record) {
    struct reader r;
    struct camellia_record read;
    uint32_t format;
    const void *choice;
    r.data = desc;
    r.size = size;
    r.at = 0;
    r.loaded = loaded;
    r.loaded_count = loaded_count;
    memset(&read, 0, sizeof read);
    if (!take_word(&r, &format) || format != kRecordFormat) return CAMELLIA_RECORD_MALFORMED;
    if (!take_word(&r, &read.version_major) || !take_word(&r, &read.version_minor) ||
        !take_word(&r, &read.version_patch))
        return CAMELLIA_RECORD_MALFORMED;
    if (!take_target(&r, sizeof(const void *), 1, &choice)) return CAMELLIA_RECORD_MALFORMED;
    read.choice = (const void *const *)choice;
    if (!take_name(&r, read.configured)) return CAMELLIA_RECORD_MALFORMED;
    while (r.at < r.size) {
        struct camellia_record_path *path;
        if (read.path_count == CAMELLIA_RECORD_MAX_PATHS) return CAMELLIA_RECORD_MALFORMED;
        path = &read.paths[read.path_count];
        /* The entry table's size is the library's business: one pointer is
           the least it holds. */
        if (!take_name(&r, path->name) || !take_target(&r, sizeof(const void *), 0, &path->entries))
            return CAMELLIA_RECORD_MALFORMED;
        ++read.path_count;
    }
    if (read.path_count == 0) return CAMELLIA_RECORD_MALFORMED;
    *record = read;
    return CAMELLIA_RECORD_FOUND;
}

/* Padding from offset `n` to the next multiple of `align`, if it fits in
   the `size` bytes; an ELF note pads its name and description so that what
   follows starts aligned from the segment's start. */
static int pad(size_t *n, size_t size, size_t align) {
    const size_t padding = (align - *n % align) % align;
    if (padding > size - *n) return 0;
    *n += padding;
    return 1;
}

enum camellia_record_status camellia_record_from_notes(const unsigned char *notes, size_t size, size_t align,
                                                       const struct camellia_record_region *loaded,
                                                       size_t loaded_count, struct camellia_record *record) {
    size_t at = 0;
    int found = 0, after_empty_note = 0;
    struct camellia_record read;
    if (align != 4 && align != 8) return CAMELLIA_RECORD_MALFORMED;
    if (notes == NULL) return size == 0 ? CAMELLIA_RECORD_ABSENT : CAMELLIA_RECORD_MALFORMED;
    /* Every note is checked, the ones after the record too: a segment that
       breaks its format anywhere is not one to trust. */
    while (at < size) {
        uint32_t name_size, desc_size, type;
        size_t name_at, desc_at;
        if (size - at < kNoteHeaderSize) {
            /* Where a tool removed a note, zeros fill its place: empty
               notes, and the rest of a header's length. Fewer bytes than a
               header are taken for that fill only after an empty note and
               only if all zero (no record can hide in them); anything else
               is a cut note. */
            if (!after_empty_note) return CAMELLIA_RECORD_MALFORMED;
            while (at < size && notes[at] == 0) ++at;
            if (at < size) return CAMELLIA_RECORD_MALFORMED;
            break;
        }
        name_size = word_at(notes + at);
        desc_size = word_at(notes + at + 4);
        type = word_at(notes + at + 8);
        after_empty_note = name_size == 0 && desc_size == 0 && type == 0;
        name_at = at + kNoteHeaderSize;
        if (name_size > size - name_at) return CAMELLIA_RECORD_MALFORMED;
        desc_at = name_at + name_size;
        if (!pad(&desc_at, size, align) || desc_size > size - desc_at) return CAMELLIA_RECORD_MALFORMED;
        at = desc_at + desc_size;
        if (!pad(&at, size, align)) return CAMELLIA_RECORD_MALFORMED;
        if (type == kRecordType && name_size == sizeof kRecordName &&
            memcmp(notes + name_at, kRecordName, sizeof kRecordName) == 0) {
            enum camellia_record_status status;
            /* One object, one record: a second is a contradiction. */
            if (found) return CAMELLIA_RECORD_MALFORMED;
            status = read_description(notes + desc_at, desc_size, loaded, loaded_count, &read);
            if (status != CAMELLIA_RECORD_FOUND) return status;
            found = 1;
        }
    }
    if (!found) return CAMELLIA_RECORD_ABSENT;
    *record = read;
    return CAMELLIA_RECORD_FOUND;
}

enum camellia_record_status camellia_record_from_section(const unsigned char *section, size_t size,
                                                         const struct camellia_record_region *loaded,
                                                         size_t loaded_count, struct camellia_record *record) {
    /* A DLL's section is the note itself, 4-byte aligned like an ELF note of
       the same assembly. */
    return camellia_record_from_notes(section, size, 4, loaded, loaded_count, record);
}

enum camellia_record_status camellia_record_from_pe_image(const unsigned char *image, size_t size,
                                                          struct camellia_record *record) {
    struct camellia_record_region loaded[96];
    size_t loaded_count = 0, nt, optional, optional_size, table, sections, i, image_size, headers_size;
    const unsigned char *record_section = NULL;
    size_t record_size = 0;
    if (image == NULL || size < kDosLfanewAt + 4 || image[0] != 'M' || image[1] != 'Z')
        return CAMELLIA_RECORD_MALFORMED;
    nt = le32_at(image + kDosLfanewAt);
    if (nt > size || size - nt < 4 + kPeFileHeaderSize || memcmp(image + nt, "PE\0\0", 4) != 0)
        return CAMELLIA_RECORD_MALFORMED;
    sections = le16_at(image + nt + 4 + 2);
    optional_size = le16_at(image + nt + 4 + 16);
    optional = nt + 4 + kPeFileHeaderSize;
    if (optional_size < kPeOptionalMinimum || optional_size > size - optional) return CAMELLIA_RECORD_MALFORMED;
    image_size = le32_at(image + optional + 56);
    headers_size = le32_at(image + optional + 60);
    /* The loader maps SizeOfImage bytes: an image that claims more than is
       there, or headers that lie beyond themselves, is not a mapped image. */
    if (image_size > size || headers_size > image_size) return CAMELLIA_RECORD_MALFORMED;
    table = optional + optional_size;
    if (table > headers_size || sections > (headers_size - table) / kPeSectionHeaderSize ||
        sections > sizeof loaded / sizeof loaded[0])
        return CAMELLIA_RECORD_MALFORMED;
    for (i = 0; i < sections; ++i) {
        const unsigned char *header = image + table + i * kPeSectionHeaderSize;
        const size_t virtual_size = le32_at(header + 8), address = le32_at(header + 12);
        const size_t raw_size = le32_at(header + 16);
        /* A section's mapped size is its VirtualSize; a linker that leaves
           that 0 maps SizeOfRawData. */
        const size_t mapped = virtual_size != 0 ? virtual_size : raw_size;
        if (address > image_size || mapped > image_size - address) return CAMELLIA_RECORD_MALFORMED;
        if (le32_at(header + 36) & kPeSectionReadable) {
            loaded[loaded_count].start = image + address;
            loaded[loaded_count].size = mapped;
            ++loaded_count;
        }
        if (memcmp(header, kRecordSection, sizeof kRecordSection) == 0) {
            if (record_section != NULL) return CAMELLIA_RECORD_MALFORMED;
            record_section = image + address;
            record_size = mapped;
        }
    }
    if (record_section == NULL) return CAMELLIA_RECORD_ABSENT;
    return camellia_record_from_section(record_section, record_size, loaded, loaded_count, record);
}

#if defined(CAMELLIA_RECORD_ELF)
struct search {
    uintptr_t address;
    struct camellia_record *record;
    enum camellia_record_status status;
};

/* dl_iterate_phdr's callback: for the object whose PT_LOAD segments hold
   the address, the record among its PT_NOTE segments (each read only where
   it lies inside a loaded segment), with its readable PT_LOAD segments as
   the bounds. Returns 1, which ends the iteration, for that object. */
static int search_object(struct dl_phdr_info *info, size_t info_size, void *data) {
    struct search *search = (struct search *)data;
    struct camellia_record_region loaded[64];
    size_t loaded_count = 0;
    int holds = 0, i;
    (void)info_size;
    for (i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
        const uintptr_t start = (uintptr_t)(info->dlpi_addr + segment->p_vaddr);
        if (segment->p_type != PT_LOAD) continue;
        if (search->address - start < segment->p_memsz) holds = 1;
        /* Only readable memory bounds what the record may lead to: code
           mapped execute-only cannot be read. */
        if ((segment->p_flags & PF_R) && loaded_count < sizeof loaded / sizeof loaded[0]) {
            loaded[loaded_count].start = (const unsigned char *)start;
            loaded[loaded_count].size = (size_t)segment->p_memsz;
            ++loaded_count;
        }
    }
    if (!holds) return 0;
    search->status = CAMELLIA_RECORD_ABSENT;
    for (i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
        const unsigned char *notes = (const unsigned char *)(uintptr_t)(info->dlpi_addr + segment->p_vaddr);
        const size_t size = (size_t)segment->p_memsz;
        enum camellia_record_status status;
        if (segment->p_type != PT_NOTE || !inside((uintptr_t)notes, size, loaded, loaded_count)) continue;
        status = camellia_record_from_notes(notes, size, segment->p_align > 4 ? 8 : 4, loaded, loaded_count,
                                            search->record);
        /* A record found wins; a broken segment is reported unless another
           holds the record. */
        if (status == CAMELLIA_RECORD_FOUND) {
            search->status = status;
            break;
        }
        if (status == CAMELLIA_RECORD_MALFORMED) search->status = status;
    }
    return 1;
}

enum camellia_record_status camellia_record_of_loaded(const void *address, struct camellia_record *record) {
    struct search search;
    search.address = (uintptr_t)address;
    search.record = record;
    search.status = CAMELLIA_RECORD_NO_OBJECT;
    dl_iterate_phdr(search_object, &search);
    return search.status;
}
#elif defined(_WIN32)
enum camellia_record_status camellia_record_of_loaded(const void *address, struct camellia_record *record) {
    HMODULE module = NULL;
    const unsigned char *base, *at;
    MEMORY_BASIC_INFORMATION region;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)address, &module))
        return CAMELLIA_RECORD_NO_OBJECT;
    base = (const unsigned char *)module;
    /* The image as mapped: the committed regions of the module's own
       allocation, from its base on, which bound every read of the headers
       and of the sections they describe. */
    for (at = base; VirtualQuery(at, &region, sizeof region) == sizeof region; at += region.RegionSize)
        if (region.AllocationBase != module || region.State != MEM_COMMIT) break;
    return camellia_record_from_pe_image(base, (size_t)(at - base), record);
}
#else
enum camellia_record_status camellia_record_of_loaded(const void *address, struct camellia_record *record) {
    /* The library writes its record on ELF targets and into DLLs only. */
    (void)address;
    (void)record;
    return CAMELLIA_RECORD_ABSENT;
}
#endif
