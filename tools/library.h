// SPDX-License-Identifier: MIT
// camellia-tool: the library as loaded: the file that holds the exports the
// tool calls, the record that file carries of itself (read by
// tools/record), and the S-box path it takes on this processor.
#ifndef CAMELLIA_TOOL_LIBRARY_H
#define CAMELLIA_TOOL_LIBRARY_H

#include <string>

#include "camellia_inspect.h"
#include "camellia_record.h"

namespace camellia_tool {

struct LoadedLibrary {
    std::string file;  // the file the loader mapped, or why it is unknown
};

// The record the loaded library carries of itself (tools/record reads it).
// `recorded` is false for a library without one (older than this tool, or
// not built from this project) or with one this tool cannot read: of
// another format, or broken.
struct LibraryRecord {
    bool recorded = false;
    camellia_record fields{};
    std::string version() const {
        return std::to_string(fields.version_major) + "." + std::to_string(fields.version_minor) + "." +
               std::to_string(fields.version_patch);
    }
};

// The S-box path of the loaded library, from its record: the pinned one, or
// with auto the library's own choice, read after a first call.
struct PathReport {
    std::string name;       // empty when it cannot be told
    bool pinned = false;
    std::string missing;    // features a pinned path needs that this processor lacks
    std::string unknown;    // why the path cannot be told, or the name is unknown to this tool
    bool runs_here() const { return missing.empty(); }
    bool constant_time() const { return camellia_inspect_path_timing(name.c_str()) == 1; }
    const char *kind() const {
        if (name == "avx512-emulated") return "emulated in portable code for tests, not constant-time";
        return constant_time() ? "constant-time" : "table lookups, not constant-time";
    }
};

// What the tool reports of the library it runs with.
struct LibraryReport {
    LoadedLibrary library;
    LibraryRecord record;
    PathReport path;
};

LibraryReport library_report();
// The report's lines, as --version and speed print them.
std::string library_line(const LibraryReport &report);
std::string sbox_path_line(const PathReport &path);
// The one line of a refusal to call a library that cannot run here.
std::string cannot_run_message(const LibraryReport &report);
// The library and its path as JSON members, for --version and speed.
std::string library_json(const LibraryReport &report);

} // namespace camellia_tool

#endif // CAMELLIA_TOOL_LIBRARY_H
