/* SPDX-License-Identifier: MIT */
// The S-box path a test program runs its path suites on. A program that
// includes this file (exactly one of its files: it defines main) takes
//
//   --camellia-path=NAME          the held path its path suites run on
//   --camellia-held=A,B,...       every path the build holds, as configure
//                                 found them in the source
//
// after GoogleTest's own options. Before the program's first call into the
// library, main makes NAME the library's choice: it reads the library's
// record of itself (its configured path, the slot of its run-time choice,
// each held path's entry table) and stores NAME's entry table in that slot,
// atomically, as the library stores its own choice. The library then never
// chooses: its first call finds the slot filled. A build that does not
// choose at run time (one path pinned, or a target with one path) holds one
// path, which must be NAME.
//
// A path suite's fixture is OnHeldPath: each of its tests fails if the path
// could not be made the choice, is skipped, naming the missing features,
// where the processor lacks the instructions of NAME, and fails if after it
// the choice is no longer NAME. Nothing here is an interface of the library:
// no export, no variable the library reads; only its record and the slot
// the record names.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camellia.h"
#include "camellia_record.h"

namespace camellia_test {

class HeldPath {
  public:
    static HeldPath &instance() {
        static HeldPath held;
        return held;
    }
    // The path the suites run on ("" before configure() has found it).
    const std::string &name() const { return name_; }

    // From main: the program's arguments after GoogleTest has taken its own.
    void configure(int argc, char **argv) {
        std::string held;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind(kPathOption, 0) == 0) {
                name_ = arg.substr(kPathOption.size());
            } else if (arg.rfind(kHeldOption, 0) == 0) {
                held = arg.substr(kHeldOption.size());
            } else {
                error_ = "unknown argument '" + arg + "'";
                return;
            }
        }
        if (name_.empty() || held.empty()) {
            error_ = "a path suite runs on one held path: give " + kPathOption + "NAME and " + kHeldOption +
                     "LIST (ctest does)";
            return;
        }
        error_ = choose(held);
    }

    // The reason a test on the path cannot run as it should: a failure, or a
    // skip naming what the processor lacks.
    const std::string &error() const { return error_; }
    const std::string &lacking() const { return lacking_; }

    // The choice is still the path made the choice (trivially so where the
    // build does not choose).
    bool still_chosen() const {
        return !slot_ || __atomic_load_n(slot_, __ATOMIC_RELAXED) == entries_;
    }

  private:
    HeldPath() = default;

    // The features of the path's instructions that this processor lacks,
    // with the operating system's support for their registers (the
    // compiler's run-time check reads CPUID and XGETBV), by the compiler's
    // names. The table form needs nothing; neither does NEON, which every
    // AArch64 target the library builds it for has.
    std::string missing_features(const std::string &path, const camellia_record &record) const {
        std::string missing;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        struct Feature {
            const char *name;
            bool present;
        };
        __builtin_cpu_init();
        const Feature features[] = {
            {"ssse3", __builtin_cpu_supports("ssse3") != 0},
            {"avx", __builtin_cpu_supports("avx") != 0},
            {"avx2", __builtin_cpu_supports("avx2") != 0},
            {"avx512f", __builtin_cpu_supports("avx512f") != 0},
            {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
            {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
            {"avx512vbmi", __builtin_cpu_supports("avx512vbmi") != 0},
            {"avx512vbmi2", __builtin_cpu_supports("avx512vbmi2") != 0},
            {"gfni", __builtin_cpu_supports("gfni") != 0},
        };
        // How many of the features above, in that order, each path needs.
        // The emulated AVX-512 test build computes with no AVX-512
        // instruction and says so in its record.
        std::size_t needed = 0;
        if (path == "ssse3") needed = 1;
        if (path == "avx2") needed = 3;
        if (path == "avx512" && std::string(record.configured) != "avx512-emulated") needed = 9;
        for (std::size_t i = 0; i < needed; ++i)
            if (!features[i].present) missing += std::string(missing.empty() ? "" : ", ") + features[i].name;
#else
        (void)path;
        (void)record;
#endif
        return missing;
    }

    // Makes the path the choice; returns why it could not, or "".
    std::string choose(const std::string &held) {
        camellia_record record;
        const auto status =
            camellia_record_of_loaded(reinterpret_cast<const void *>(&Camellia_Encrypt), &record);
        if (status != CAMELLIA_RECORD_FOUND)
            return std::string("the library's record of itself: ") +
                   (status == CAMELLIA_RECORD_NO_OBJECT ? "no loaded object holds Camellia_Encrypt"
                    : status == CAMELLIA_RECORD_ABSENT  ? "the library records none"
                                                        : "malformed");
        std::vector<std::string> recorded;
        const void *entries = nullptr;
        for (std::size_t i = 0; i < record.path_count; ++i) {
            recorded.emplace_back(record.paths[i].name);
            if (name_ == record.paths[i].name) entries = record.paths[i].entries;
        }
        // Configure registered one run of the path suites per path it found
        // in the source; a path the library holds beyond those would go
        // untested.
        if (joined(recorded) != joined(split(held)))
            return "the library records the paths " + joined(recorded) +
                   "; configure registered the path suites for " + joined(split(held));
        if (!entries) return "the library holds no path " + name_ + " (it holds " + joined(recorded) + ")";
        lacking_ = missing_features(name_, record);
        if (!record.choice) {
            // No run-time choice: the one path held is the one taken.
            if (record.path_count != 1)
                return "the library holds " + joined(recorded) + " and records no run-time choice among them";
            return "";
        }
        if (!lacking_.empty()) return "";
        // The slot is the library's own writable pointer; the record gives
        // its address as a pointer to const because nothing else writes it.
        slot_ = const_cast<const void **>(record.choice);
        entries_ = entries;
        __atomic_store_n(slot_, entries_, __ATOMIC_RELAXED);
        return "";
    }

    static std::vector<std::string> split(const std::string &list) {
        std::vector<std::string> names;
        for (std::size_t start = 0, end; start <= list.size(); start = end + 1) {
            end = std::min(list.find(',', start), list.size());
            names.push_back(list.substr(start, end - start));
        }
        return names;
    }
    // The names in a fixed order, so that two lists of the same paths agree.
    static std::string joined(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
        return text;
    }

    static inline const std::string kPathOption = "--camellia-path=";
    static inline const std::string kHeldOption = "--camellia-held=";
    std::string name_, error_, lacking_;
    const void **slot_ = nullptr;
    const void *entries_ = nullptr;
};

// The fixture of the suites that run through a path's entry points.
class OnHeldPath : public ::testing::Test {
  protected:
    void SetUp() override {
        const HeldPath &held = HeldPath::instance();
        if (!held.error().empty()) FAIL() << "S-box path '" << held.name() << "': " << held.error();
        if (!held.lacking().empty())
            GTEST_SKIP() << "S-box path " << held.name() << " not run: this processor lacks " << held.lacking();
    }
    void TearDown() override {
        EXPECT_TRUE(HeldPath::instance().still_chosen())
            << "after the test the library's choice is no longer the " << HeldPath::instance().name() << " path";
    }
};

} // namespace camellia_test

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    camellia_test::HeldPath::instance().configure(argc, argv);
    return RUN_ALL_TESTS();
}
