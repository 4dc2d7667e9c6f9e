/* SPDX-License-Identifier: MIT */
/* camellia_inspect's judgement of a record, apart from how the record and
 * the library were found, so that the tests can give it records and
 * processors of their own (not installed). */
#ifndef CAMELLIA_INSPECT_RECORD_H
#define CAMELLIA_INSPECT_RECORD_H

#include "camellia_inspect.h"
#include "camellia_record.h"

#ifdef __cplusplus
extern "C" {
#endif

struct camellia_inspect_hooks {
    /* One call into the library the record belongs to, which makes its
       run-time choice; returns 0 where no call could be made. */
    int (*call)(void *context);
    void *context;
    /* camellia_inspect_missing_features, or a stand-in processor. */
    size_t (*missing)(const char *path, char *out, size_t size);
};

/* Fills the version, configured path, path in use, missing features and
   constant_time of *inspection from a record found whole; the file is left
   as it is. */
void camellia_inspect_record(const struct camellia_record *record, const struct camellia_inspect_hooks *hooks,
                             struct camellia_inspection *inspection);

#ifdef __cplusplus
}
#endif

#endif /* CAMELLIA_INSPECT_RECORD_H */
