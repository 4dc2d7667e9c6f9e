// SPDX-License-Identifier: MIT
// The reader of the library's record of itself (tools/record).
//
// Input: any bytes, read as a note segment with 4-byte and with 8-byte
// entries, as a .camrec section and as a mapped PE image. For the first
// three, the input is also the one loaded region, so that a record's offsets
// can land inside it.
//
// Properties:
//  - No parser reads outside the input (AddressSanitizer sees every byte
//    past it) and each returns one of its four results, never NO_OBJECT.
//  - A record found has 1 to CAMELLIA_RECORD_MAX_PATHS paths and non-empty
//    names, each NUL-terminated inside its field; its choice slot (if any)
//    and every path's entry table lie, aligned and with a whole pointer,
//    inside the input, and are read here (so ASan checks them too).
//  - A section is read as a note segment of 4-byte entries: both give the
//    same result and the same record.
//  - The same bytes give the same result every time.
#include <vector>

#include "camellia_record.h"
#include "fuzz_support.h"

namespace {

bool known(camellia_record_status status) {
    return status == CAMELLIA_RECORD_FOUND || status == CAMELLIA_RECORD_ABSENT ||
           status == CAMELLIA_RECORD_MALFORMED;
}

bool name_ok(const char (&name)[CAMELLIA_RECORD_NAME_MAX]) {
    const void *nul = std::memchr(name, 0, sizeof name);
    return nul != nullptr && nul != name;
}

// Whether a whole pointer at `p` lies aligned inside [data, data + size),
// read through a volatile pointer so that ASan checks the bytes as well.
bool pointer_inside(const void *p, const uint8_t *data, std::size_t size) {
    const auto at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(data);
    if (at < start || at - start > size || size - (at - start) < sizeof(void *)) return false;
    if (at % alignof(void *) != 0) return false;
    const void *volatile value = *static_cast<const void *const *>(p);
    (void)value;
    return true;
}

void check_found(const camellia_record &record, const uint8_t *data, std::size_t size) {
    FUZZ_CHECK(record.path_count >= 1 && record.path_count <= CAMELLIA_RECORD_MAX_PATHS);
    FUZZ_CHECK(name_ok(record.configured));
    FUZZ_CHECK(record.choice == nullptr || pointer_inside(record.choice, data, size));
    for (std::size_t i = 0; i < record.path_count; ++i) {
        FUZZ_CHECK(name_ok(record.paths[i].name));
        FUZZ_CHECK(pointer_inside(record.paths[i].entries, data, size));
    }
}

bool same_record(const camellia_record &a, const camellia_record &b) {
    if (a.version_major != b.version_major || a.version_minor != b.version_minor ||
        a.version_patch != b.version_patch || std::strcmp(a.configured, b.configured) != 0 ||
        a.choice != b.choice || a.path_count != b.path_count)
        return false;
    for (std::size_t i = 0; i < a.path_count; ++i)
        if (std::strcmp(a.paths[i].name, b.paths[i].name) != 0 || a.paths[i].entries != b.paths[i].entries)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, std::size_t size) {
    // A copy of exactly the input's size, aligned as an allocation is, so
    // that an aligned offset in the input is an aligned address.
    const std::vector<uint8_t> copy(input, input + size);
    const uint8_t *data = copy.data();
    const camellia_record_region region = {data, size};

    for (const std::size_t align : {std::size_t{4}, std::size_t{8}}) {
        camellia_record record, again;
        const camellia_record_status status = camellia_record_from_notes(data, size, align, &region, 1, &record);
        FUZZ_CHECK(known(status));
        if (status == CAMELLIA_RECORD_FOUND) check_found(record, data, size);
        FUZZ_CHECK(camellia_record_from_notes(data, size, align, &region, 1, &again) == status);
        if (status == CAMELLIA_RECORD_FOUND) FUZZ_CHECK(same_record(record, again));
        if (align != 4) continue;
        camellia_record section;
        FUZZ_CHECK(camellia_record_from_section(data, size, &region, 1, &section) == status);
        if (status == CAMELLIA_RECORD_FOUND) FUZZ_CHECK(same_record(record, section));
    }

    camellia_record record;
    const camellia_record_status status = camellia_record_from_pe_image(data, size, &record);
    FUZZ_CHECK(known(status));
    if (status == CAMELLIA_RECORD_FOUND) check_found(record, data, size);
    return 0;
}
