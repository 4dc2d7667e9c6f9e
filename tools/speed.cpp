// SPDX-License-Identifier: MIT
// camellia-tool speed: the loaded library measured on this machine.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include "library.h"
#include "tool.h"

#if CAMELLIA_TOOL_X86
#include <x86intrin.h>
#endif

namespace camellia_tool {

namespace {

// Core cycles of this thread, where the kernel lets the program read the
// processor's cycle counter; else the reason it cannot.
class CycleCounter {
  public:
    CycleCounter() {
#if defined(__linux__)
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0) reason_ = unavailable_because(errno);
#else
        reason_ = "this system offers programs no performance counters";
#endif
    }
    ~CycleCounter() {
#if defined(__linux__)
        if (fd_ >= 0) close(fd_);
#endif
    }
    CycleCounter(const CycleCounter &) = delete;
    CycleCounter &operator=(const CycleCounter &) = delete;

    bool available() const { return fd_ >= 0; }
#if defined(__linux__)
    // perf_event_open's failure in words: what is missing, and where.
    static std::string unavailable_because(int error) {
        switch (error) {
        case ENOENT:
        case EOPNOTSUPP:
            return "this machine exposes no hardware cycle counter (common in virtual machines)";
        case EACCES:
        case EPERM:
            return "the kernel does not let this user read the cycle counter (see kernel.perf_event_paranoid)";
        case ENOSYS:
            return "this kernel has no performance counter interface";
        default:
            return std::string("the kernel refused the cycle counter: ") + std::strerror(error);
        }
    }
#endif
    const std::string &reason() const { return reason_; }
    void start() {
#if defined(__linux__)
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
#endif
    }
    // Cycles since start(), or 0 where the counter cannot be read.
    uint64_t stop() {
        uint64_t cycles = 0;
#if defined(__linux__)
        if (fd_ < 0) return 0;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        if (read(fd_, &cycles, sizeof cycles) != static_cast<ssize_t>(sizeof cycles)) cycles = 0;
#endif
        return cycles;
    }

  private:
    int fd_ = -1;
    std::string reason_;
};

uint64_t tsc_now() {
#if CAMELLIA_TOOL_X86
    return __rdtsc();
#else
    return 0;
#endif
}

// What one measurement gives per unit (a byte, or a key setup).
struct Figures {
    double ns;
    double tsc_ticks;  // 0 without a time-stamp counter
    double cycles;     // 0 without a readable cycle counter
    double units_per_second;
};

constexpr int kSpeedRuns = 3;
constexpr double kSpeedRunSeconds = 0.1;
constexpr int kSpeedBlocks = 1024;
constexpr int kSpeedKeySetups = 256;

// The fastest of kSpeedRuns runs, each repeating pass() (which handles
// `units` units) until at least kSpeedRunSeconds have passed.
template <typename Pass>
Figures measure(CycleCounter &counter, double units, Pass pass) {
    using Clock = std::chrono::steady_clock;
    Figures best{0, 0, 0, 0};
    for (int run = 0; run < kSpeedRuns; ++run) {
        long passes = 0;
        counter.start();
        const uint64_t tsc_start = tsc_now();
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        do {
            pass();
            ++passes;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < kSpeedRunSeconds);
        const uint64_t tsc_ticks = tsc_now() - tsc_start;
        const uint64_t cycles = counter.stop();
        const double total = units * static_cast<double>(passes);
        const Figures figures{seconds * 1e9 / total, static_cast<double>(tsc_ticks) / total,
                              static_cast<double>(cycles) / total, total / seconds};
        if (run == 0 || figures.ns < best.ns) best = figures;
    }
    return best;
}

// One figure's line: a key length and what is measured of it.
struct SpeedRow {
    const Example *example;
    const char *operation;  // "encrypt", "decrypt" or "key_setup"
    bool setup() const { return std::strcmp(operation, "key_setup") == 0; }
};

// The figures in the order the output gives them, which is the order they
// are measured in: the text has a table of block operations, then one of
// key setups; the JSON has each key's three entries in turn.
std::vector<SpeedRow> speed_rows(bool json) {
    std::vector<SpeedRow> rows;
    for (const Example &e : kRfcExamples) {
        rows.push_back({&e, "encrypt"});
        rows.push_back({&e, "decrypt"});
        if (json) rows.push_back({&e, "key_setup"});
    }
    if (!json)
        for (const Example &e : kRfcExamples) rows.push_back({&e, "key_setup"});
    return rows;
}

} // namespace

// Each figure's line is written and flushed as soon as it is measured, so
// that a reader sees the figures come, and a reader gone stops the tool at
// the next line instead of after every measurement: check_output after each
// write is what makes it stop.
int run_speed(const Invocation &inv) {
    const LibraryReport library = library_report();
    CycleCounter counter;
    const bool tsc = CAMELLIA_TOOL_X86 != 0;
    const bool cycles = counter.available();
    // What the figures are about first, so that a reader gone is noticed
    // before the measuring.
    if (inv.json) {
        std::printf("{%s, ", library_json(library).c_str());
        std::printf("\"tsc_available\": %s, \"core_cycles_available\": %s, ", yes_no(tsc), yes_no(cycles));
        std::printf("\"core_cycles_unavailable_because\": %s, ",
                    cycles ? "null" : json_string(counter.reason()).c_str());
        std::printf("\"runs\": %d, \"min_run_seconds\": %.3f, \"blocks_per_pass\": %d, \"results\": [\n",
                    kSpeedRuns, kSpeedRunSeconds, kSpeedBlocks);
    } else {
        std::printf("%s\n%s\n", library_line(library).c_str(), sbox_path_line(library.path).c_str());
        std::printf("time-stamp counter: %s\n",
                    tsc ? "read; its ticks run at a fixed rate and are not core cycles"
                        : "unavailable on this processor");
        std::printf("core cycles: %s\n", cycles ? "read from the processor's performance counter"
                                                : ("unavailable: " + counter.reason()).c_str());
        std::printf("each figure: the fastest of %d runs of at least %.1f s; blocks: %d of 16 bytes "
                    "in place\n\n",
                    kSpeedRuns, kSpeedRunSeconds, kSpeedBlocks);
        std::printf("%-8s  %-9s  %9s  %9s  %14s  %16s\n", "key bits", "operation", "MB/s", "ns/block",
                    "TSC ticks/byte", "core cycles/byte");
    }
    check_output();

    std::vector<uint8_t> blocks(CAMELLIA_BLOCK_SIZE * kSpeedBlocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t *data = blocks.data();
    const double bytes = static_cast<double>(blocks.size());
    const std::vector<SpeedRow> rows = speed_rows(inv.json);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SpeedRow &r = rows[i];
        const Key key = parse_key(inv.command, r.example->key);
        const KeyTable table(key);
        Figures f;
        if (std::strcmp(r.operation, "encrypt") == 0) {
            f = measure(counter, bytes, [&] {
                for (int b = 0; b < kSpeedBlocks; ++b)
                    Camellia_Encrypt(key.bits, data + 16 * b, table.bytes, data + 16 * b);
            });
        } else if (std::strcmp(r.operation, "decrypt") == 0) {
            f = measure(counter, bytes, [&] {
                for (int b = 0; b < kSpeedBlocks; ++b)
                    Camellia_Decrypt(key.bits, data + 16 * b, table.bytes, data + 16 * b);
            });
        } else {
            uint8_t scratch[CAMELLIA_TABLE_SIZE];
            f = measure(counter, kSpeedKeySetups, [&] {
                for (int k = 0; k < kSpeedKeySetups; ++k) Camellia_Ekeygen(key.bits, key.bytes.data(), scratch);
            });
        }
        const int bits = static_cast<int>(key.bits);
        const bool last = i + 1 == rows.size();
        if (inv.json && r.setup())
            std::printf("  {\"key_bits\": %d, \"operation\": \"key_setup\", \"ns_per_key_setup\": %s, "
                        "\"tsc_ticks_per_key_setup\": %s, \"core_cycles_per_key_setup\": %s}%s\n",
                        bits, json_number(f.ns, true).c_str(), json_number(f.tsc_ticks, tsc).c_str(),
                        json_number(f.cycles, cycles).c_str(), last ? "" : ",");
        else if (inv.json)
            std::printf("  {\"key_bits\": %d, \"operation\": \"%s\", \"mb_per_s\": %s, "
                        "\"ns_per_block\": %s, \"tsc_ticks_per_byte\": %s, "
                        "\"core_cycles_per_byte\": %s}%s\n",
                        bits, r.operation, json_number(f.units_per_second / 1e6, true).c_str(),
                        json_number(16 * f.ns, true).c_str(), json_number(f.tsc_ticks, tsc).c_str(),
                        json_number(f.cycles, cycles).c_str(), last ? "" : ",");
        else if (r.setup()) {
            // The text's rows start with a block operation: the first key
            // setup has a row before it, and its table's header goes first.
            if (!rows[i - 1].setup())
                std::printf("\n%-8s  %-9s  %9s  %15s  %17s\n", "key bits", "operation", "ns/setup",
                            "TSC ticks/setup", "core cycles/setup");
            std::printf("%-8d  %-9s  %9s  %15s  %17s\n", bits, "key setup", figure(f.ns, true, "%.1f").c_str(),
                        figure(f.tsc_ticks, tsc, "%.1f").c_str(), figure(f.cycles, cycles, "%.1f").c_str());
        } else
            std::printf("%-8d  %-9s  %9s  %9s  %14s  %16s\n", bits, r.operation,
                        figure(f.units_per_second / 1e6, true, "%.1f").c_str(), figure(16 * f.ns, true, "%.1f").c_str(),
                        figure(f.tsc_ticks, tsc, "%.2f").c_str(), figure(f.cycles, cycles, "%.2f").c_str());
        check_output();
    }
    if (inv.json) std::printf("]}\n");
    return kExitOk;
}

} // namespace camellia_tool
