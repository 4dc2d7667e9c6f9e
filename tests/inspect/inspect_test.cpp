// SPDX-License-Identifier: MIT
// camellia_inspect: its judgement of a record, over a table of hand-made
// records and stand-in processors (inspect_record.h), and what it reports
// of the library of this build, found from an export's address or a
// handle, and of what is not that library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#if defined(__GLIBC__)
#include <gnu/lib-names.h>
#endif
#endif

#include "camellia.h"
#include "camellia_inspect.h"
#include "inspect_record.h"

namespace {

// Entry tables of the hand-made records: only their addresses matter.
const void *const kTable[1] = {nullptr}, *const kAvx2[1] = {nullptr}, *const kAvx512[1] = {nullptr},
                  *const kMystery[1] = {nullptr}, *const kNowhere[1] = {nullptr};

struct Judgement {
    const char *name;
    const char *configured;
    bool chooses;                          // the record has a choice slot
    // Copied by index into record.paths with no bound check in the test, so a row must not list
    // more paths than that array holds.
    std::vector<camellia_record_path> paths;
    // Null means that no choice has been made yet. In the rows with a choice slot, a null start
    // goes with one expected call and a non-null start with none.
    const void *slot_before;               // the choice before any call
    bool call_works;                       // the library's Camellia_Encrypt was found
    const void *slot_after_call;           // what the call stores
    const char *lacking_path;              // the stand-in processor lacks this path's "FEATURE"
    int calls;                             // calls the judgement must make
    const char *path;                      // expected
    // 1 for a path without table lookups, 0 for table and avx512-emulated, -1 where no verdict can
    // be given, which includes a pinned path that this processor cannot run.
    int constant_time;
    const char *unknown;                   // a part of path_unknown, or nullptr
    const char *missing;
};

// The changing state of one case, held on the test's stack. The record's choice points at slot, so
// what stand_in_call stores there is what the judgement finds when it reads the choice.
struct Context {
    const Judgement *judgement;
    const void *slot;
    int calls;
    int asked;  // questions to the stand-in processor
};
// The missing-features hook takes no context argument, unlike the call hook, so stand_in_missing
// reaches its case through this pointer. It must be set before camellia_inspect_record runs, and
// two cases cannot run at the same time in one process.
Context *current = nullptr;

// Counts the attempt before deciding whether it works, so own_call_impossible still expects one
// call. It returns 0 with the slot untouched when the function was not found, and 1 otherwise,
// even if the value stored is null: that is how own_call_makes_no_choice arises.
int stand_in_call(void *context) {
    Context *c = static_cast<Context *>(context);
    ++c->calls;
    if (!c->judgement->call_works) return 0;
    c->slot = c->judgement->slot_after_call;
    return 1;
}

// Follows snprintf: the text is cut to size, but the whole length is returned. For the lacking
// path that is "FEATURE" and 7, for another path the empty string and 0. The null test comes first
// because strcmp may not be given a null lacking_path.
size_t stand_in_missing(const char *path, char *out, size_t size) {
    ++current->asked;
    const char *text = current->judgement->lacking_path && std::strcmp(path, current->judgement->lacking_path) == 0
                           ? "FEATURE"
                           : "";
    std::snprintf(out, size, "%s", text);
    return std::strlen(text);
}

// Zeroes the whole entry first, then cuts the name to its array if need be. Only the address in
// entries is kept, so it must outlive the record; the tables passed here are static.
camellia_record_path named(const char *name, const void *entries) {
    camellia_record_path p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.entries = entries;
    return p;
}

// The paths of each row with a choice slot. The mystery entry can be matched by address but has a
// name the companion does not know, while kNowhere is absent and so matches nothing. This must
// stay defined before kJudgements, whose rows copy it during start-up in order of definition.
const std::vector<camellia_record_path> kX86 = {named("table", kTable), named("avx2", kAvx2),
                                                named("avx512", kAvx512), named("mystery", kMystery)};

// In pinned_runs_here the processor lacks avx512, which is not the record's path, so avx2 keeps
// its verdict of 1. In pinned_cannot_run_here_is_never_called it lacks avx2 itself: the path is
// still named, but the verdict is -1, missing is "FEATURE" and no call is made.
const Judgement kJudgements[] = {
    {"pinned_table", "table", false, {named("table", kTable)}, nullptr, true, nullptr, nullptr, 0, "table", 0,
     nullptr, ""},
    {"pinned_runs_here", "avx2", false, {named("avx2", kAvx2)}, nullptr, true, nullptr, "avx512", 0, "avx2", 1,
     nullptr, ""},
    {"pinned_cannot_run_here_is_never_called", "avx2", false, {named("avx2", kAvx2)}, nullptr, true, nullptr,
     "avx2", 0, "avx2", -1, "cannot run here", "FEATURE"},
    {"pinned_unknown_name", "sse9", false, {named("sse9", kAvx2)}, nullptr, true, nullptr, nullptr, 0, "sse9", -1,
     "unknown to this companion", ""},
    {"pinned_emulated_test_build", "avx512-emulated", false, {named("avx512-emulated", kAvx512)}, nullptr, true,
     nullptr, nullptr, 0, "avx512-emulated", 0, nullptr, ""},
    {"one_path_without_choice", "auto", false, {named("neon", kAvx2)}, nullptr, true, nullptr, nullptr, 0, "neon",
     1, nullptr, ""},
    {"one_table_path_without_choice", "auto", false, {named("table", kTable)}, nullptr, true, nullptr, nullptr, 0,
     "table", 0, nullptr, ""},
    {"choice_already_made", "auto", true, kX86, kAvx2, true, nullptr, nullptr, 0, "avx2", 1, nullptr, ""},
    {"choice_made_by_its_own_call", "auto", true, kX86, nullptr, true, kAvx512, nullptr, 1, "avx512", 1, nullptr,
     ""},
    {"own_call_chooses_table", "auto", true, kX86, nullptr, true, kTable, nullptr, 1, "table", 0, nullptr, ""},
    {"own_call_makes_no_choice", "auto", true, kX86, nullptr, true, nullptr, nullptr, 1, "", -1, "no choice", ""},
    {"own_call_impossible", "auto", true, kX86, nullptr, false, nullptr, nullptr, 1, "", -1, "was not found", ""},
    {"chosen_path_unknown_name", "auto", true, kX86, kMystery, true, nullptr, nullptr, 0, "mystery", -1,
     "unknown to this companion", ""},
    {"choice_matches_no_path", "auto", true, kX86, kNowhere, true, nullptr, nullptr, 0, "", -1,
     "matches none of the paths", ""},
    // The library chose it, so this processor runs it: no question asked.
    {"chosen_path_not_questioned", "auto", true, kX86, nullptr, true, kAvx512, "avx512", 1, "avx512", 1, nullptr,
     ""},
};

// Each case by its name in the test's listing, which must be the same from
// one run to the next.
void PrintTo(const Judgement &j, std::ostream *os) { *os << j.name; }

class Judge : public testing::TestWithParam<Judgement> {};

TEST_P(Judge, ReportsThePathInUse) {
    const Judgement &j = GetParam();
    Context context{&j, j.slot_before, 0, 0};
    current = &context;
    camellia_record record{};
    // Three numbers of different value and width, so that a swapped or shortened part would show
    // in "1.22.333".
    record.version_major = 1;
    record.version_minor = 22;
    record.version_patch = 333;
    std::snprintf(record.configured, sizeof record.configured, "%s", j.configured);
    // A null choice marks a record without a run-time choice. Otherwise the record points into the
    // local context and is valid only as long as that is.
    record.choice = j.chooses ? &context.slot : nullptr;
    record.path_count = j.paths.size();
    for (std::size_t i = 0; i < j.paths.size(); ++i) record.paths[i] = j.paths[i];
    camellia_inspect_hooks hooks{stand_in_call, &context, stand_in_missing};
    camellia_inspection inspection{};
    // A marker: judging a record must leave the file fields to the caller, and the check below
    // fails if this text is replaced.
    inspection.file_unknown = "kept";
    camellia_inspect_record(&record, &hooks, &inspection);

    EXPECT_STREQ(inspection.version, "1.22.333");
    EXPECT_EQ(inspection.version_unknown, nullptr);
    EXPECT_STREQ(inspection.configured, j.configured);
    EXPECT_EQ(inspection.configured_unknown, nullptr);
    EXPECT_STREQ(inspection.file_unknown, "kept");
    EXPECT_STREQ(inspection.path, j.path);
    EXPECT_EQ(inspection.constant_time, j.constant_time);
    if (j.unknown) {
        // Leaves the test on null, before a std::string is built from the pointer.
        ASSERT_NE(inspection.path_unknown, nullptr);
        EXPECT_NE(std::string(inspection.path_unknown).find(j.unknown), std::string::npos) << inspection.path_unknown;
    } else {
        EXPECT_EQ(inspection.path_unknown, nullptr) << inspection.path_unknown;
    }
    EXPECT_STREQ(inspection.missing, j.missing);
    EXPECT_EQ(context.calls, j.calls);
    // Holds only for records with a choice slot. A pinned path may be asked about, since the row
    // that cannot run here gets its "FEATURE" from that question.
    if (j.chooses) {
        EXPECT_EQ(context.asked, 0);
    }
    current = nullptr;
}

// The row's name becomes part of the test's name, so googletest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, Judge, testing::ValuesIn(kJudgements),
                         [](const testing::TestParamInfo<Judgement> &p) { return std::string(p.param.name); });

// The library of this build, and what is not it.
#if !defined(_WIN32)
std::string expected_file() {
    // Given a null buffer, realpath allocates the result, hence the free. A path that cannot be
    // resolved becomes the empty string, and free accepts the null.
    char *real = realpath(CAMELLIA_INSPECT_TEST_LIBRARY, nullptr);
    std::string file = real ? real : "";
    free(real);
    return file;
}
#endif

// Shared by the address and handle tests. A failed ASSERT here returns from this helper only, so
// the caller goes on and still closes its handle.
void expect_this_library(const camellia_inspection &inspection, int returned) {
    EXPECT_EQ(returned, inspection.constant_time);
    ASSERT_EQ(inspection.file_unknown, nullptr) << inspection.file_unknown;
#if defined(_WIN32)
    const std::string file = inspection.file;
    // The expected ending is 13 characters long, backslash included. A shorter name is compared
    // whole, because a start position that wrapped below zero would make substr throw.
    EXPECT_EQ(file.substr(file.size() >= 13 ? file.size() - 13 : 0), "\\camellia.dll") << file;
#else
    EXPECT_EQ(inspection.file, expected_file());
#endif
    EXPECT_EQ(inspection.version_unknown, nullptr);
    EXPECT_STREQ(inspection.version, CAMELLIA_VERSION_STRING);
    EXPECT_STREQ(inspection.configured, CAMELLIA_INSPECT_TEST_CONFIGURED);
    ASSERT_EQ(inspection.path_unknown, nullptr) << inspection.path_unknown;
    // Commas on both sides make the search match whole list entries: with "avx512-emulated" held,
    // a reported "avx512" is looked for as ",avx512," and not found.
    const std::string held = std::string(",") + CAMELLIA_INSPECT_TEST_HELD + ",";
    EXPECT_NE(held.find(std::string(",") + inspection.path + ","), std::string::npos) << inspection.path;
    const bool table_lookups =
        std::strcmp(inspection.path, "table") == 0 || std::strcmp(inspection.path, "avx512-emulated") == 0;
    EXPECT_EQ(inspection.constant_time, table_lookups ? 0 : 1);
}

struct Export {
    const char *name;
    const void *address;
};
// Through integers: ISO C++ converts no function pointer to an object
// pointer implicitly.
const Export kExports[] = {
    {"Camellia_Encrypt", reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(&Camellia_Encrypt))},
    {"Camellia_FLlayer", reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(&Camellia_FLlayer))},
    {"SBOX", SBOX},
    {"KIDX2", KIDX2},
};

// Without this googletest would print the struct's bytes, which contain addresses that can change
// with each load.
void PrintTo(const Export &e, std::ostream *os) { *os << e.name; }

class ThisLibrary : public testing::TestWithParam<Export> {};

// The parameters include functions and data tables, so an address in either kind of section must
// lead to the same record.
TEST_P(ThisLibrary, FoundFromTheAddressOfAnExport) {
    // Not initialised here, so each field checked afterwards must have been filled in by the call.
    camellia_inspection inspection;
    const int returned = camellia_inspect_address(GetParam().address, &inspection);
    expect_this_library(inspection, returned);
}

INSTANTIATE_TEST_SUITE_P(Exports, ThisLibrary, testing::ValuesIn(kExports),
                         [](const testing::TestParamInfo<Export> &p) { return std::string(p.param.name); });

#if defined(_WIN32)
void *open_library(const char *name) { return reinterpret_cast<void *>(LoadLibraryA(name)); }
void close_library(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
const char *const kLibraryNames[] = {"camellia.dll"};
#else
// Opening an object that is already loaded yields the same object and raises its reference count,
// so each open needs its close_library.
void *open_library(const char *name) { return dlopen(name, RTLD_NOW); }
void close_library(void *handle) { dlclose(handle); }
const char *const kLibraryNames[] = {CAMELLIA_INSPECT_TEST_LIBRARY, CAMELLIA_INSPECT_TEST_SONAME};
#endif

// A plain test that does not use the fixture class of the same name. The parameterised cases are
// listed under the Exports prefix, which keeps the two suites apart.
TEST(ThisLibrary, FoundFromAHandle) {
    for (const char *name : kLibraryNames) {
        SCOPED_TRACE(name);
        void *handle = open_library(name);
        ASSERT_NE(handle, nullptr);
        camellia_inspection inspection;
        const int returned = camellia_inspect_handle(handle, &inspection);
        expect_this_library(inspection, returned);
        close_library(handle);
    }
}

// Each of the three reasons must contain why. The file is left to the callers, because it is known
// for an address in this program and unknown for a null one.
void expect_nothing_known_but_the_file(const camellia_inspection &inspection, const char *why) {
    for (const char *unknown : {inspection.version_unknown, inspection.configured_unknown, inspection.path_unknown}) {
        ASSERT_NE(unknown, nullptr);
        EXPECT_NE(std::string(unknown).find(why), std::string::npos) << unknown;
    }
    EXPECT_STREQ(inspection.version, "");
    EXPECT_STREQ(inspection.path, "");
    EXPECT_EQ(inspection.constant_time, -1);
}

// Needed only for its address, which lies in the test program and not in the library.
int local_function() { return 0; }

TEST(NotTheLibrary, AnAddressInThisProgramIsNoRecord) {
    camellia_inspection inspection;
    EXPECT_EQ(camellia_inspect_address(
                  reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(&local_function)), &inspection),
              -1);
    ASSERT_EQ(inspection.file_unknown, nullptr);
    // Ties the test to its program's file name, which must go on containing "inspect_test".
    EXPECT_NE(std::string(inspection.file).find("inspect_test"), std::string::npos) << inspection.file;
    expect_nothing_known_but_the_file(inspection, "records none");
}

TEST(NotTheLibrary, NoAddressNoHandle) {
    camellia_inspection inspection;
    EXPECT_EQ(camellia_inspect_address(nullptr, &inspection), -1);
    EXPECT_NE(inspection.file_unknown, nullptr);
    expect_nothing_known_but_the_file(inspection, "no address");
    // Reuses the inspection of the call before, so the old "no address" reasons must be
    // overwritten for the next check to pass.
    EXPECT_EQ(camellia_inspect_handle(nullptr, &inspection), -1);
    expect_nothing_known_but_the_file(inspection, "resolves no Camellia_Encrypt");
}

#if defined(_WIN32) || defined(LIBC_SO)
// Uses a valid handle of a system library that has no Camellia_Encrypt, and expects the same
// reason as for a null handle. LIBC_SO comes from a glibc header, so the test is left out on other
// systems except Windows.
TEST(NotTheLibrary, AHandleWithoutTheExports) {
#if defined(_WIN32)
    void *handle = open_library("kernel32.dll");
#else
    void *handle = open_library(LIBC_SO);
#endif
    ASSERT_NE(handle, nullptr);
    camellia_inspection inspection;
    EXPECT_EQ(camellia_inspect_handle(handle, &inspection), -1);
    EXPECT_NE(inspection.file_unknown, nullptr);
    expect_nothing_known_but_the_file(inspection, "resolves no Camellia_Encrypt");
    close_library(handle);
}
#endif

// Asks about the real processor, so the text differs between hosts and the test compares two calls
// instead of fixed words. The 6-byte buffer takes 5 characters and the terminator: a text of 8
// characters is cut to 5, yet 8 is returned both times.
TEST(MissingFeatures, CutToTheBufferWithTheWholeLength) {
    char whole[CAMELLIA_INSPECT_FEATURES_MAX], cut[6];
    for (const char *path : {"table", "ssse3", "avx2", "avx512", "neon"}) {
        SCOPED_TRACE(path);
        const size_t length = camellia_inspect_missing_features(path, whole, sizeof whole);
        EXPECT_EQ(length, std::strlen(whole));
        EXPECT_EQ(camellia_inspect_missing_features(path, cut, sizeof cut), length);
        EXPECT_EQ(std::string(cut), std::string(whole).substr(0, sizeof cut - 1));
    }
    EXPECT_EQ(camellia_inspect_missing_features("table", whole, sizeof whole), 0u);
    // An unknown name also gives 0, so a zero length alone does not show that a path exists.
    EXPECT_EQ(camellia_inspect_missing_features("no-such-path", whole, sizeof whole), 0u);
    EXPECT_STREQ(whole, "");
}

}  // namespace
