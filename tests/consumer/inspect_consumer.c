/* SPDX-License-Identifier: MIT */
/* A program that checks the library it runs through camellia_inspect, found
 * the way a client project finds it. Exits 0 only if the library it loaded
 * is found, records the version of the header it was built with, and names
 * a configured path and a path in use. */
#include <camellia.h>
#include <camellia_inspect.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    struct camellia_inspection lib;
    camellia_inspect_address(SBOX, &lib);
    if (lib.file_unknown || lib.version_unknown || lib.configured_unknown || lib.path[0] == '\0') {
        fprintf(stderr, "inspect_consumer: %s\n",
                lib.file_unknown      ? lib.file_unknown
                : lib.version_unknown ? lib.version_unknown
                : lib.path_unknown    ? lib.path_unknown
                                      : "no path named");
        return 1;
    }
    printf("%s %s %s %s\n", lib.file, lib.version, lib.configured, lib.path);
    if (strcmp(lib.version, CAMELLIA_VERSION_STRING) != 0) {
        fprintf(stderr, "inspect_consumer: the library is %s, the header %s\n", lib.version, CAMELLIA_VERSION_STRING);
        return 1;
    }
    return 0;
}
