/* SPDX-License-Identifier: MIT */
/* camellia_inspect (see camellia_inspect.h): the library found from what the
 * program passes, its record read by tools/record, and the path in use
 * judged against this processor.
 *
 * What must stay true: nothing is called in a library before its record has
 * been found whole; a pinned library is never called; the one call made is
 * to the inspected library's own Camellia_Encrypt, found in that library,
 * not whatever the name binds to elsewhere. */
#if defined(__ELF__) && !defined(_WIN32)
#define _GNU_SOURCE /* dladdr, RTLD_NEXT, RTLD_NOLOAD */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#define CAMELLIA_INSPECT_ELF 1
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "camellia_inspect.h"
#include "inspect_record.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "camellia.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define CAMELLIA_INSPECT_X86 1
#endif

/* The paths this companion knows. avx512-emulated is a test build of the
   AVX-512 form from portable code: it runs on any x86-64 processor and
   promises nothing about timing. */
static const struct {
    const char *name;
    int constant_time;
} kKnownPaths[] = {
    {"table", 0}, {"ssse3", 1}, {"avx2", 1}, {"avx512", 1}, {"neon", 1}, {"avx512-emulated", 0},
};

#if CAMELLIA_INSPECT_X86
/* The processor features each x86 path's instructions need, as CPUID (leaf
   1 or 7, register EBX or ECX) and XCR0 (leaf 0 here: the register states
   the operating system saves) report them. */
static const struct {
    const char *path;
    const char *feature;
    unsigned leaf;
    char reg; /* 'b' EBX, 'c' ECX, 'x' XCR0 */
    uint32_t mask;
} kPathFeatures[] = {
    {"ssse3", "SSSE3", 1, 'c', 1u << 9},
    {"avx2", "AVX", 1, 'c', 1u << 28},
    {"avx2", "AVX2", 7, 'b', 1u << 5},
    {"avx2", "AVX state saved by the system (XCR0)", 0, 'x', 0x6},
    {"avx512", "AVX512F", 7, 'b', 1u << 16},
    {"avx512", "AVX512BW", 7, 'b', 1u << 30},
    {"avx512", "AVX512VL", 7, 'b', 1u << 31},
    {"avx512", "AVX512VBMI", 7, 'c', 1u << 1},
    {"avx512", "AVX512VBMI2", 7, 'c', 1u << 6},
    {"avx512", "GFNI", 7, 'c', 1u << 8},
    {"avx512", "AVX-512 state saved by the system (XCR0)", 0, 'x', 0xe6},
};

/* Appends `text` to the `length` characters of `out` so far, within `size`,
   and returns the length of the whole, as if nothing were cut. */
static size_t append(char *out, size_t size, size_t length, const char *text) {
    const size_t n = strlen(text);
    if (length < size) {
        const size_t room = size - 1 - length;
        const size_t copied = n < room ? n : room;
        memcpy(out + length, text, copied);
        out[length + copied] = '\0';
    }
    return length + n;
}
#endif

size_t camellia_inspect_missing_features(const char *path, char *out, size_t size) {
    size_t length = 0;
    if (size > 0) out[0] = '\0';
#if CAMELLIA_INSPECT_X86
    {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        uint32_t leaf1_ecx = 0, leaf7_ebx = 0, leaf7_ecx = 0, xcr0 = 0;
        size_t i;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) leaf1_ecx = ecx;
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
            leaf7_ebx = ebx;
            leaf7_ecx = ecx;
        }
        if (leaf1_ecx & (1u << 27)) { /* OSXSAVE: XGETBV may be used */
            uint32_t xcr0_high;
            __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
        }
        for (i = 0; i < sizeof kPathFeatures / sizeof kPathFeatures[0]; ++i) {
            const uint32_t word = kPathFeatures[i].reg == 'x' ? xcr0
                                  : kPathFeatures[i].leaf == 1 ? leaf1_ecx
                                  : kPathFeatures[i].reg == 'b' ? leaf7_ebx
                                                                : leaf7_ecx;
            if (strcmp(path, kPathFeatures[i].path) != 0 || (word & kPathFeatures[i].mask) == kPathFeatures[i].mask)
                continue;
            if (length > 0) length = append(out, size, length, ", ");
            length = append(out, size, length, kPathFeatures[i].feature);
        }
    }
#else
    /* NEON is part of every AArch64 processor, and the table path needs
       nothing. */
    (void)path;
#endif
    return length;
}

/* Copies a name of the record, which the reader bounded to the size. */
static void copy_name(char to[CAMELLIA_INSPECT_NAME_MAX], const char *from) {
    const size_t n = strlen(from);
    memcpy(to, from, n < CAMELLIA_INSPECT_NAME_MAX ? n + 1 : CAMELLIA_INSPECT_NAME_MAX);
    to[CAMELLIA_INSPECT_NAME_MAX - 1] = '\0';
}

int camellia_inspect_path_timing(const char *name) {
    size_t i;
    for (i = 0; i < sizeof kKnownPaths / sizeof kKnownPaths[0]; ++i)
        if (strcmp(name, kKnownPaths[i].name) == 0) return kKnownPaths[i].constant_time;
    return -1;
}

static const void *load_choice(const void *const *slot) {
#if defined(__GNUC__)
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
#else
    return *(const void *const volatile *)slot;
#endif
}

static const char kUnknownPath[] = "a path unknown to this companion: whether it is constant-time cannot be told";
static const char kCannotRun[] = "this processor lacks what the path needs (see missing): the library cannot run here";

void camellia_inspect_record(const struct camellia_record *record, const struct camellia_inspect_hooks *hooks,
                             struct camellia_inspection *inspection) {
    const int pinned = strcmp(record->configured, "auto") != 0;
    const void *chosen = NULL;
    int timing;
    size_t i;
    snprintf(inspection->version, sizeof inspection->version, "%lu.%lu.%lu",
             (unsigned long)record->version_major, (unsigned long)record->version_minor,
             (unsigned long)record->version_patch);
    inspection->version_unknown = NULL;
    copy_name(inspection->configured, record->configured);
    inspection->configured_unknown = NULL;
    inspection->path[0] = '\0';
    inspection->missing[0] = '\0';
    inspection->constant_time = -1;
    if (pinned) {
        copy_name(inspection->path, record->configured);
    } else if (record->choice == NULL) {
        /* A build that does not choose holds one path and runs it. */
        copy_name(inspection->path, record->paths[0].name);
    } else {
        chosen = load_choice(record->choice);
        if (chosen == NULL) {
            if (!hooks->call(hooks->context)) {
                inspection->path_unknown = "the library's Camellia_Encrypt, which would make its choice, was not found";
                return;
            }
            chosen = load_choice(record->choice);
        }
        for (i = 0; i < record->path_count; ++i)
            if (record->paths[i].entries == chosen) copy_name(inspection->path, record->paths[i].name);
        if (inspection->path[0] == '\0') {
            inspection->path_unknown = chosen == NULL ? "the library made no choice on its first call"
                                                      : "the library's choice matches none of the paths it records";
            return;
        }
    }
    timing = camellia_inspect_path_timing(inspection->path);
    if (timing < 0) {
        inspection->path_unknown = kUnknownPath;
        return;
    }
    /* A path the library chose itself runs here; a pinned one (or the one
       path of a build that does not choose) may not. */
    if (chosen == NULL && hooks->missing(inspection->path, inspection->missing, sizeof inspection->missing) > 0) {
        inspection->path_unknown = kCannotRun;
        return;
    }
    inspection->path_unknown = NULL;
    inspection->constant_time = timing;
}

static void start(struct camellia_inspection *inspection, const char *why) {
    inspection->file[0] = inspection->version[0] = inspection->configured[0] = inspection->path[0] = '\0';
    inspection->missing[0] = '\0';
    inspection->file_unknown = inspection->version_unknown = inspection->configured_unknown = why;
    inspection->path_unknown = why;
    inspection->constant_time = -1;
}

/* What the record's status leaves unknown, for every field but the file. */
static void record_missing(struct camellia_inspection *inspection, enum camellia_record_status status) {
    const char *why = status == CAMELLIA_RECORD_ABSENT
                          ? "the library records none: it is older than this companion or not of this project"
                          : "the library's record breaks its format or its bounds";
    inspection->version_unknown = inspection->configured_unknown = inspection->path_unknown = why;
}

typedef void (*block_function)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

/* The one call of camellia_inspect_record's hook. */
static int call_encrypt(void *context) {
    block_function encrypt = *(const block_function *)context;
    uint8_t table[CAMELLIA_TABLE_SIZE] = {0}, block[CAMELLIA_BLOCK_SIZE] = {0};
    if (encrypt == NULL) return 0;
    encrypt(128, block, table, block);
    return 1;
}

#if defined(CAMELLIA_INSPECT_ELF)
static const char kNoObject[] = "no loaded object holds the address";

/* The object of `address` in dladdr's terms, and its file resolved. */
static int object_of(const void *address, Dl_info *info, struct camellia_inspection *inspection) {
    char *real;
    if (dladdr(address, info) == 0 || info->dli_fname == NULL) return 0;
    real = realpath(info->dli_fname, NULL);
    snprintf(inspection->file, sizeof inspection->file, "%s", real ? real : info->dli_fname);
    free(real);
    inspection->file_unknown = NULL;
    return 1;
}

/* The library's own Camellia_Encrypt: the object of `info` opened again by
   its name (it is loaded: no other file can answer), the name looked up in
   it, and the answer kept only where it lies in that same object. */
static block_function own_encrypt(const Dl_info *info) {
    block_function encrypt = NULL;
    void *handle = dlopen(info->dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != NULL) {
        void *symbol = dlsym(handle, "Camellia_Encrypt");
        Dl_info at;
        if (symbol != NULL && dladdr(symbol, &at) != 0 && at.dli_fbase == info->dli_fbase)
            memcpy(&encrypt, &symbol, sizeof encrypt);
        dlclose(handle);
    }
    return encrypt;
}

int camellia_inspect_address(const void *export_address, struct camellia_inspection *inspection) {
    struct camellia_record record;
    enum camellia_record_status status;
    Dl_info info;
    start(inspection, export_address == NULL ? "no address was given" : kNoObject);
    if (export_address == NULL) return inspection->constant_time;
    status = camellia_record_of_loaded(export_address, &record);
    if (status != CAMELLIA_RECORD_FOUND && status != CAMELLIA_RECORD_MALFORMED &&
        dladdr(export_address, &info) != 0 && info.dli_sname != NULL && info.dli_saddr == export_address) {
        /* An object without a record that defines the export's name at this
           very address: in a program built without position independence,
           its PLT entry for a function or its copy of a table. The
           program's references bind to the next definition after it, which
           is the one RTLD_NEXT finds from this code, linked into it. */
        const void *next = dlsym(RTLD_NEXT, info.dli_sname);
        if (next != NULL && next != export_address) {
            export_address = next;
            status = camellia_record_of_loaded(next, &record);
        }
    }
    if (!object_of(export_address, &info, inspection)) return inspection->constant_time;
    if (status != CAMELLIA_RECORD_FOUND) {
        record_missing(inspection, status);
    } else {
        block_function encrypt = NULL;
        struct camellia_inspect_hooks hooks;
        hooks.call = call_encrypt;
        hooks.context = &encrypt;
        hooks.missing = camellia_inspect_missing_features;
        /* Looked up before the hook runs, only where the record says a
           choice is to be made (camellia_inspect_record calls it then). */
        if (strcmp(record.configured, "auto") == 0 && record.choice != NULL) encrypt = own_encrypt(&info);
        camellia_inspect_record(&record, &hooks, inspection);
    }
    return inspection->constant_time;
}

int camellia_inspect_handle(void *handle, struct camellia_inspection *inspection) {
    const void *address = handle != NULL ? dlsym(handle, "Camellia_Encrypt") : NULL;
    if (address == NULL) {
        start(inspection, "the handle resolves no Camellia_Encrypt");
        return inspection->constant_time;
    }
    return camellia_inspect_address(address, inspection);
}
#elif defined(_WIN32)
static int module_of(const void *address, HMODULE *module) {
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              (LPCWSTR)address, module) != 0;
}

/* Where an import thunk of `module` at `address` jumps: a program's address
   of an imported function, where the compiler could not load it from the
   import address table (a constant initializer in C++), is the thunk
   "jmp *slot" that the linker made, and the slot, in the same module, holds
   the DLL's own address. NULL for anything else. */
static const void *through_import_thunk(const void *address, HMODULE module) {
#if defined(__x86_64__) || defined(__i386__)
    const unsigned char *code = (const unsigned char *)address;
    MEMORY_BASIC_INFORMATION region;
    HMODULE slot_module = NULL;
    uint32_t field;
    uintptr_t slot;
    const void *target;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;
    if (VirtualQuery(code, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
        !(region.Protect & readable) || (region.Protect & PAGE_GUARD) ||
        (uintptr_t)region.BaseAddress + region.RegionSize - (uintptr_t)code < 6)
        return NULL;
    if (code[0] != 0xff || code[1] != 0x25) return NULL;
    memcpy(&field, code + 2, sizeof field);
#if defined(__x86_64__)
    /* RIP-relative: a signed offset from the next instruction. */
    slot = field < 0x80000000u ? (uintptr_t)code + 6 + field : (uintptr_t)code + 6 - (0x100000000u - (uint64_t)field);
#else
    slot = (uintptr_t)field;
#endif
    if (slot % sizeof(void *) != 0 || !module_of((const void *)slot, &slot_module) || slot_module != module)
        return NULL;
    memcpy(&target, (const void *)slot, sizeof target);
    return target;
#else
    (void)address;
    (void)module;
    return NULL;
#endif
}

int camellia_inspect_address(const void *export_address, struct camellia_inspection *inspection) {
    struct camellia_record record;
    enum camellia_record_status status;
    HMODULE module = NULL;
    wchar_t wide[32768];
    DWORD n;
    start(inspection, export_address == NULL ? "no address was given" : "no loaded module holds the address");
    if (export_address == NULL || !module_of(export_address, &module)) return inspection->constant_time;
    status = camellia_record_of_loaded(export_address, &record);
    if (status == CAMELLIA_RECORD_ABSENT) {
        const void *target = through_import_thunk(export_address, module);
        HMODULE target_module = NULL;
        if (target != NULL && module_of(target, &target_module)) {
            export_address = target;
            module = target_module;
            status = camellia_record_of_loaded(export_address, &record);
        }
    }
    n = GetModuleFileNameW(module, wide, (DWORD)(sizeof wide / sizeof wide[0]));
    /* n + 1: the terminating NUL is converted too. */
    if (n > 0 && n < sizeof wide / sizeof wide[0] &&
        WideCharToMultiByte(CP_UTF8, 0, wide, (int)n + 1, inspection->file, (int)sizeof inspection->file, NULL,
                            NULL) > 0) {
        inspection->file_unknown = NULL;
    } else {
        inspection->file[0] = '\0';
        inspection->file_unknown = "the module's file name could not be read";
    }
    if (status != CAMELLIA_RECORD_FOUND) {
        record_missing(inspection, status);
    } else {
        /* A DLL's exports are its own: GetProcAddress answers from the
           module's export table alone. */
        FARPROC procedure = GetProcAddress(module, "Camellia_Encrypt");
        block_function encrypt = NULL;
        struct camellia_inspect_hooks hooks;
        if (procedure != NULL) memcpy(&encrypt, &procedure, sizeof encrypt);
        hooks.call = call_encrypt;
        hooks.context = &encrypt;
        hooks.missing = camellia_inspect_missing_features;
        camellia_inspect_record(&record, &hooks, inspection);
    }
    return inspection->constant_time;
}

int camellia_inspect_handle(void *handle, struct camellia_inspection *inspection) {
    FARPROC procedure = handle != NULL ? GetProcAddress((HMODULE)handle, "Camellia_Encrypt") : NULL;
    const void *address = NULL;
    if (procedure == NULL) {
        start(inspection, "the handle resolves no Camellia_Encrypt");
        return inspection->constant_time;
    }
    memcpy(&address, &procedure, sizeof address);
    return camellia_inspect_address(address, inspection);
}
#else
static const char kNoReader[] = "this companion finds the library on ELF systems and Windows only";

int camellia_inspect_address(const void *export_address, struct camellia_inspection *inspection) {
    (void)export_address;
    start(inspection, kNoReader);
    return inspection->constant_time;
}

int camellia_inspect_handle(void *handle, struct camellia_inspection *inspection) {
    (void)handle;
    start(inspection, kNoReader);
    return inspection->constant_time;
}
#endif
