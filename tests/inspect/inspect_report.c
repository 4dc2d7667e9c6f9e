/* SPDX-License-Identifier: MIT */
/* What camellia_inspect reports of the library this program links, found
 * three ways: the address of Camellia_Encrypt and of SBOX as this program
 * sees them, and a dlopen handle of the library's SONAME. One block of lines
 * per way, which report.cmake compares with the build's library. Built as a
 * position-independent program and, on ELF, as one without position
 * independence, whose addresses of the two exports lie in the program
 * itself (its PLT entry and its copy of the table): "in program" says
 * whether they do. Nothing calls the library before the first report, so
 * that an auto library's choice is the companion's own call. */
#if !defined(_WIN32)
#define _GNU_SOURCE /* dladdr */
#include <dlfcn.h>
#else
#include <windows.h>
#endif
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "camellia.h"
#include "camellia_inspect.h"

static void print_text(const char *name, const char *text, const char *unknown) {
    if (unknown != NULL)
        printf("%s: unknown: %s\n", name, unknown);
    else
        printf("%s: %s\n", name, text);
}

/* Whether `address` lies in this program's own image. */
static int in_program(const void *address) {
#if defined(_WIN32)
    HMODULE module = NULL;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              (LPCWSTR)address, &module) &&
           module == GetModuleHandleW(NULL);
#else
    Dl_info mine, theirs;
    return dladdr((const void *)(uintptr_t)&in_program, &mine) != 0 && dladdr(address, &theirs) != 0 &&
           mine.dli_fbase == theirs.dli_fbase;
#endif
}

static void report(const char *route, const void *address, int (*inspect)(const void *, struct camellia_inspection *)) {
    struct camellia_inspection inspection;
    const int constant_time = inspect(address, &inspection);
    printf("route %s\n", route);
    if (address != NULL && strcmp(route, "handle") != 0) printf("in program: %s\n", in_program(address) ? "yes" : "no");
    print_text("file", inspection.file, inspection.file_unknown);
    print_text("version", inspection.version, inspection.version_unknown);
    print_text("configured", inspection.configured, inspection.configured_unknown);
    print_text("path", inspection.path, inspection.path_unknown);
    printf("constant time: %d%s\n", constant_time, constant_time == inspection.constant_time ? "" : " (returned)");
}

static int by_address(const void *address, struct camellia_inspection *inspection) {
    return camellia_inspect_address(address, inspection);
}

static int by_handle(const void *name, struct camellia_inspection *inspection) {
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA((const char *)name);
    const int result = camellia_inspect_handle((void *)handle, inspection);
    if (handle != NULL) FreeLibrary(handle);
#else
    void *handle = dlopen((const char *)name, RTLD_NOW | RTLD_NOLOAD);
    const int result = camellia_inspect_handle(handle, inspection);
    if (handle != NULL) dlclose(handle);
#endif
    return result;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: inspect_report LIBRARY-NAME\n");
        return 2;
    }
    /* Through an integer: ISO C has no conversion of a function pointer to
       an object pointer. */
    report("function", (const void *)(uintptr_t)&Camellia_Encrypt, by_address);
    report("table", SBOX, by_address);
    report("handle", argv[1], by_handle);
    return 0;
}
