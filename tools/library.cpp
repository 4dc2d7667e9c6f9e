// SPDX-License-Identifier: MIT
// camellia-tool: the library as loaded (see library.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "camellia_inspect.h"
#include "library.h"
#include "tool.h"

namespace camellia_tool {

namespace {

// The address of a function in the library (the build makes the program
// position-independent, so it is not a stub inside the program): whatever
// file the loader found, this is the library that really runs.
const void *library_code() { return reinterpret_cast<const void *>(&Camellia_Encrypt); }

#if defined(_WIN32)
LoadedLibrary loaded_library() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(library_code()), &module))
        return {"unknown (GetModuleHandleExW failed)"};
    std::vector<wchar_t> wide(32768);
    const DWORD n = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0 || n >= wide.size()) return {"unknown (GetModuleFileNameW failed)"};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), path.data(), bytes, nullptr, nullptr);
    return {path};
}
#else
LoadedLibrary loaded_library() {
    Dl_info info{};
    if (dladdr(library_code(), &info) == 0 || info.dli_fname == nullptr) return {"unknown (dladdr found no file)"};
    // The file itself, not the SONAME link the loader opened.
    char *real = realpath(info.dli_fname, nullptr);
    const std::string path = real ? real : info.dli_fname;
    std::free(real);
    return {path};
}
#endif

LibraryRecord read_record() {
    LibraryRecord record;
    record.recorded = camellia_record_of_loaded(library_code(), &record.fields) == CAMELLIA_RECORD_FOUND;
    return record;
}

// The paths this tool knows are the companion's (camellia_inspect), which
// programs use too.
bool known_path(const std::string &name) { return camellia_inspect_path_timing(name.c_str()) != -1; }

// The features `path` needs that this processor lacks, joined by ", "
// (the table is camellia_inspect's, which programs use too).
std::string missing_features(const std::string &path) {
    char missing[CAMELLIA_INSPECT_FEATURES_MAX];
    camellia_inspect_missing_features(path.c_str(), missing, sizeof missing);
    return missing;
}

PathReport library_path(const LibraryRecord &record) {
    PathReport report;
    if (!record.recorded) {
        report.unknown = "the library records none: it is older than this tool or not of this project";
        return report;
    }
    const camellia_record &fields = record.fields;
    report.pinned = std::strcmp(fields.configured, "auto") != 0;
    if (report.pinned) {
        report.name = fields.configured;
        if (!known_path(report.name))
            report.unknown = "a path unknown to this tool";
        else
            report.missing = missing_features(report.name);
        return report;
    }
    if (!fields.choice) {
        // A build that does not choose holds one path and runs it.
        report.name = fields.paths[0].name;
    } else {
        // The choice is made on the first call: make one, on a block of
        // zeros under an all-zero key table.
        uint8_t table[CAMELLIA_TABLE_SIZE] = {}, block[CAMELLIA_BLOCK_SIZE] = {};
        Camellia_Encrypt(128, block, table, block);
#if defined(__GNUC__)
        const void *chosen = __atomic_load_n(fields.choice, __ATOMIC_RELAXED);
#else
        const void *chosen = *static_cast<const void *const volatile *>(fields.choice);
#endif
        for (std::size_t i = 0; i < fields.path_count; ++i)
            if (fields.paths[i].entries == chosen) report.name = fields.paths[i].name;
        if (report.name.empty()) report.unknown = "the library's choice matches none of the paths it records";
    }
    if (!report.name.empty() && !known_path(report.name)) report.unknown = "a path unknown to this tool";
    return report;
}

} // namespace

LibraryReport library_report() {
    LibraryReport report{loaded_library(), read_record(), {}};
    report.path = library_path(report.record);
    return report;
}

std::string library_line(const LibraryReport &report) {
    return "library: " + report.library.file + " (version " +
           (report.record.recorded ? report.record.version() : "unknown: the library records none") + ")";
}

std::string sbox_path_line(const PathReport &path) {
    std::string line = "S-box path: " + (path.name.empty() ? "unknown" : path.name) + " (";
    std::string details;
    if (!path.name.empty() && path.unknown.empty())
        details = path.kind();
    if (path.pinned) details += (details.empty() ? "" : ", ") + std::string("pinned at build time");
    if (!path.unknown.empty()) details += (details.empty() ? "" : "; ") + path.unknown;
    line += details + ")";
    if (!path.runs_here()) line += "; this processor lacks " + path.missing + ": the library cannot run here";
    return line;
}

std::string cannot_run_message(const LibraryReport &report) {
    return std::string(kProgram) + ": " + report.library.file + " is built for the " + report.path.name +
           " path alone, and this processor lacks " + report.path.missing;
}

std::string library_json(const LibraryReport &report) {
    const PathReport &path = report.path;
    std::string missing = "[";
    for (std::size_t at = 0; !path.missing.empty() && at != std::string::npos;) {
        const std::size_t comma = path.missing.find(", ", at);
        missing += (at == 0 ? "" : ", ") + json_string(path.missing.substr(at, comma - at));
        at = comma == std::string::npos ? comma : comma + 2;
    }
    missing += "]";
    const bool named = !path.name.empty();
    // Without a record, whether the library was pinned, and so what it
    // needs of the processor, cannot be known: null, not a guess.
    const bool recorded = report.record.recorded;
    return "\"library\": {\"path\": " + json_string(report.library.file) + ", \"version\": " +
           (recorded ? json_string(report.record.version()) : "null") + "}, " +
           "\"sbox_path\": {\"name\": " + (named ? json_string(path.name) : "null") +
           ", \"constant_time\": " + (named && path.unknown.empty() ? yes_no(path.constant_time()) : "null") +
           ", \"pinned\": " + (recorded ? yes_no(path.pinned) : "null") +
           ", \"runs_here\": " + (recorded ? yes_no(path.runs_here()) : "null") +
           ", \"missing_features\": " + (recorded ? missing : "null") +
           ", \"unknown_because\": " + (path.unknown.empty() ? "null" : json_string(path.unknown)) + "}";
}

} // namespace camellia_tool
