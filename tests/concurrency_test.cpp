// SPDX-License-Identifier: MIT
// Many threads share one key table per key length and encrypt and decrypt at
// once; every result must equal the single-threaded one, and the shared
// tables and keys must stay as they were. Run under ThreadSanitizer, this
// also catches any hidden shared state (a lazily built table, a static
// scratch buffer) as a data race.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "camellia.h"
#include "test_support.h"

using namespace camellia_test;

namespace {

constexpr int kThreads = 16;
constexpr std::size_t kBlocks = 64;
constexpr int kPasses = 10;
constexpr int kKeySchedules = 80;

// One key length's shared data and its single-threaded results.
struct Case {
    int32_t key_bits;
    Bytes key, table;
    std::vector<Bytes> blocks, encrypted, decrypted;
};

Bytes run(void (*op)(int32_t, const uint8_t *, const uint8_t *, uint8_t *), int32_t key_bits,
          const Bytes &in, const Bytes &table) {
    Bytes out(16);
    op(key_bits, in.data(), table.data(), out.data());
    return out;
}

// The RFC 3713 example key of each length, its plaintext as block 0 (so the
// single-threaded results are anchored to the published ciphertext), then
// random blocks.
std::vector<Case> make_cases() {
    std::mt19937 rng(40);
    std::vector<Case> cases;
    for (const Vector &v : rfc_vectors()) {
        Case c{v.key_bits, v.key, Bytes(table_size(v.key_bits)), {}, {}, {}};
        Camellia_Ekeygen(c.key_bits, c.key.data(), c.table.data());
        c.blocks.push_back(v.plaintext);
        while (c.blocks.size() < kBlocks) c.blocks.push_back(random_bytes(rng, 16));
        for (const Bytes &b : c.blocks) {
            c.encrypted.push_back(run(Camellia_Encrypt, c.key_bits, b, c.table));
            c.decrypted.push_back(run(Camellia_Decrypt, c.key_bits, b, c.table));
        }
        EXPECT_EQ(to_hex(c.encrypted.front()), to_hex(v.ciphertext)) << c.key_bits;
        cases.push_back(std::move(c));
    }
    EXPECT_EQ(cases.size(), 3u);
    return cases;
}

// Starts `work(thread)` on kThreads threads released together, and returns
// each thread's first mismatch ("" if none). Threads report instead of
// asserting so that every check is made on the main thread.
template <typename Work>
std::vector<std::string> run_together(Work work) {
    std::promise<void> start;
    const std::shared_future<void> go = start.get_future().share();
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            go.wait();
            failures[static_cast<std::size_t>(t)] = work(t);
        });
    start.set_value();
    for (std::thread &th : threads) th.join();
    return failures;
}

void expect_no_failures(const std::vector<std::string> &failures) {
    for (std::size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

// The shared keys and tables are only ever read.
void expect_unchanged(const std::vector<Case> &after, const std::vector<Case> &before) {
    for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(after[k].key, before[k].key) << before[k].key_bits << "-bit key was written";
        EXPECT_EQ(after[k].table, before[k].table) << before[k].key_bits << "-bit table was written";
    }
}

} // namespace

// Each thread walks all three shared tables, starting at its own block so
// that different threads work on different blocks of the same table at the
// same moment; it encrypts and decrypts into its own buffers, separately and
// in place.
TEST(Concurrency, SharedKeyTablesGiveTheSingleThreadedResults) {
    const std::vector<Case> cases = make_cases(), before = cases;
    const auto failures = run_together([&](int t) -> std::string {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::size_t n = 0; n < kBlocks; ++n) {
                const std::size_t i = (n + static_cast<std::size_t>(t) * 7) % kBlocks;
                for (const Case &c : cases) {
                    const auto where = [&](const char *what) {
                        return std::string(what) + " " + std::to_string(c.key_bits) + " block " +
                               std::to_string(i);
                    };
                    Bytes ct(16), pt(16);
                    Camellia_Encrypt(c.key_bits, c.blocks[i].data(), c.table.data(), ct.data());
                    if (ct != c.encrypted[i]) return where("encrypt");
                    Camellia_Decrypt(c.key_bits, ct.data(), c.table.data(), ct.data());
                    if (ct != c.blocks[i]) return where("decrypt in place");
                    Camellia_Decrypt(c.key_bits, c.blocks[i].data(), c.table.data(), pt.data());
                    if (pt != c.decrypted[i]) return where("decrypt");
                    Camellia_Encrypt(c.key_bits, pt.data(), c.table.data(), pt.data());
                    if (pt != c.blocks[i]) return where("encrypt in place");
                }
            }
        return "";
    });
    expect_no_failures(failures);
    expect_unchanged(cases, before);
}

// Key schedules run at once from one shared raw key per length, each into the
// thread's own table.
TEST(Concurrency, SharedRawKeysGiveTheSingleThreadedKeyTables) {
    const std::vector<Case> cases = make_cases(), before = cases;
    const auto failures = run_together([&](int) -> std::string {
        for (int n = 0; n < kKeySchedules; ++n)
            for (const Case &c : cases) {
                Bytes table(table_size(c.key_bits));
                Camellia_Ekeygen(c.key_bits, c.key.data(), table.data());
                if (table != c.table) return "key table " + std::to_string(c.key_bits);
            }
        return "";
    });
    expect_no_failures(failures);
    expect_unchanged(cases, before);
}

// The first calls of the process, made by many threads at once: on x86 the
// first call chooses the round function's path (see src/camellia.cpp), so
// this is where a race in that choice would show, as a data race under
// ThreadSanitizer or as a wrong result. Each test runs in a process of its
// own (CTest runs every listed test separately), and nothing here calls the
// library before the threads start: the expected values are RFC 3713's.
TEST(Concurrency, FirstCallsFromManyThreadsAtOnceGiveTheRfcResults) {
    const std::vector<Vector> vectors = rfc_vectors();
    const auto failures = run_together([&](int t) -> std::string {
        const Vector &v = vectors[static_cast<std::size_t>(t) % vectors.size()];
        Bytes table(table_size(v.key_bits)), ct(16), pt(16);
        Camellia_Ekeygen(v.key_bits, v.key.data(), table.data());
        Camellia_Encrypt(v.key_bits, v.plaintext.data(), table.data(), ct.data());
        Camellia_Decrypt(v.key_bits, ct.data(), table.data(), pt.data());
        if (ct != v.ciphertext) return "encrypt " + std::to_string(v.key_bits);
        if (pt != v.plaintext) return "decrypt " + std::to_string(v.key_bits);
        return "";
    });
    expect_no_failures(failures);
}
