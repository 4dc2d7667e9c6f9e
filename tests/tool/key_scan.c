/* SPDX-License-Identifier: MIT */
/*
 * key_scan: preloaded into camellia-tool (LD_PRELOAD), it looks, once the
 * program has finished (its destructor runs after main has returned and the
 * program's own destructors have run), for copies of key material in every
 * writable mapping of the process: the heap, the stack, the program's and
 * the libraries' data. The command line's strings are the caller's and are
 * left out. A copy found is reported on stderr and the process exits with
 * status 99.
 *
 * KEY_SCAN_PATTERNS names a file of byte strings to look for, one per line
 * in hex (the raw key, its text as typed, each key-table slot, ...). They
 * are kept complemented, so that this object's own memory holds no copy.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_PATTERNS 128
#define MAX_PATTERN_BYTES 128

static unsigned char patterns[MAX_PATTERNS][MAX_PATTERN_BYTES]; /* complemented */
static size_t pattern_sizes[MAX_PATTERNS];
static size_t pattern_count;
static const char *arguments_start, *arguments_end;

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void fail_setup(const char *why) {
    fprintf(stderr, "key_scan: %s\n", why);
    _exit(98);
}

__attribute__((constructor)) static void load_patterns(int argc, char **argv) {
    const char *name = getenv("KEY_SCAN_PATTERNS");
    if (!name) fail_setup("KEY_SCAN_PATTERNS is not set");
    if (argc > 0) {
        arguments_start = argv[0];
        arguments_end = argv[argc - 1] + strlen(argv[argc - 1]) + 1;
    }
    static char text[MAX_PATTERNS * (2 * MAX_PATTERN_BYTES + 1)];
    int fd = open(name, O_RDONLY);
    if (fd < 0) fail_setup("cannot open KEY_SCAN_PATTERNS");
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) fail_setup("cannot read KEY_SCAN_PATTERNS");
    for (ssize_t i = 0; i < n;) {
        size_t size = 0;
        while (i + 1 < n && hex_value(text[i]) >= 0 && hex_value(text[i + 1]) >= 0) {
            if (size == MAX_PATTERN_BYTES || pattern_count == MAX_PATTERNS) fail_setup("too many patterns");
            patterns[pattern_count][size++] =
                (unsigned char)~(hex_value(text[i]) * 16 + hex_value(text[i + 1]));
            i += 2;
        }
        if (i < n && text[i] != '\n') fail_setup("a pattern line is not hex");
        ++i;
        if (size > 0) pattern_sizes[pattern_count++] = size;
    }
    /* The file's text holds the patterns plainly. */
    memset(text, 0, sizeof text);
    __asm__ __volatile__("" : : "r"(text) : "memory");
    if (pattern_count == 0) fail_setup("no patterns");
}

static int matches(const unsigned char *at, size_t p) {
    for (size_t j = 0; j < pattern_sizes[p]; ++j)
        if ((unsigned char)~at[j] != patterns[p][j]) return 0;
    return 1;
}

__attribute__((destructor)) static void scan(void) {
    FILE *maps = fopen("/proc/self/maps", "r");
    if (!maps) fail_setup("cannot read /proc/self/maps");
    char line[512];
    int found = 0;
    while (fgets(line, sizeof line, maps)) {
        unsigned long start, end;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        const unsigned char *region = (const unsigned char *)start;
        size_t size = end - start;
        for (size_t p = 0; p < pattern_count; ++p) {
            for (size_t i = 0; i + pattern_sizes[p] <= size; ++i) {
                const char *at = (const char *)region + i;
                if (at >= arguments_start && at < arguments_end) continue;
                if ((const unsigned char *)at >= patterns[0] &&
                    (const unsigned char *)at < patterns[0] + sizeof patterns)
                    continue;
                if (region[i] == (unsigned char)~patterns[p][0] && matches(region + i, p)) {
                    fprintf(stderr, "key_scan: pattern %zu (%zu bytes) at %p in %s", p + 1, pattern_sizes[p],
                            (const void *)at, line);
                    found = 1;
                }
            }
        }
    }
    fclose(maps);
    if (found) _exit(99);
}
