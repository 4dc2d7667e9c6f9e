// SPDX-License-Identifier: MIT
// Speed of the library as a client sees it: every call goes through the
// public header and the shared library's exported entry points.
//
// Each benchmark reports "per_call", the time of one call, where one call
// handles one 16-byte block, one key setup, one Feistel round or one FL
// layer; those that transform data also report bytes per second. Throughput
// forms run one call per block over a buffer of independent blocks, so the
// processor may overlap calls; latency forms feed each output back as the
// next input, so it cannot.

#include "camellia.h"

#include <benchmark/benchmark.h>

#include "rfc3713_examples.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Block = std::array<uint8_t, CAMELLIA_BLOCK_SIZE>;

// The one plaintext all three RFC 3713 examples share.
Block Plaintext() {
  Block block{};
  std::memcpy(block.data(), kRfc3713Key, block.size());
  return block;
}
const Block kPlaintext = Plaintext();

// 16 KiB: large enough that loop overhead vanishes, small enough that the
// buffer, the key table and SBOX stay in the first-level data cache, so the
// figures measure the cipher rather than memory.
constexpr int kThroughputBlocks = 1024;

using BlockOp = void (*)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

struct KeyTable {
  alignas(64) uint8_t bytes[CAMELLIA_TABLE_SIZE];
  explicit KeyTable(int32_t bits) { Camellia_Ekeygen(bits, kRfc3713Key, bytes); }
};

// Reports the figures of `calls` calls per iteration, each transforming
// `bytes_per_call` bytes of data (0 for key setup).
void Report(benchmark::State &state, int64_t calls, int64_t bytes_per_call) {
  if (bytes_per_call > 0) {
    state.SetBytesProcessed(state.iterations() * calls * bytes_per_call);
  }
  // Calls per second, inverted: seconds per call, which the console shows
  // with a unit prefix (ns) and JSON output holds in seconds.
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(calls),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void KeySetup(benchmark::State &state, int32_t bits) {
  alignas(64) uint8_t table[CAMELLIA_TABLE_SIZE];
  const uint8_t *key = kRfc3713Key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    Camellia_Ekeygen(bits, key, table);
    benchmark::DoNotOptimize(table);
    benchmark::ClobberMemory();
  }
  Report(state, 1, 0);
}

void Throughput(benchmark::State &state, BlockOp op, int32_t bits) {
  const KeyTable table(bits);
  // Filled once from the cipher itself; each pass then transforms the
  // previous pass's output in place, so the data never settles into a
  // pattern and every call of a pass is independent of the others.
  alignas(64) Block buffer[kThroughputBlocks];
  Block seed = kPlaintext;
  for (Block &block : buffer) {
    Camellia_Encrypt(bits, seed.data(), table.bytes, seed.data());
    block = seed;
  }
  for (auto _ : state) {
    for (Block &block : buffer) {
      op(bits, block.data(), table.bytes, block.data());
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  Report(state, kThroughputBlocks, CAMELLIA_BLOCK_SIZE);
}

void Latency(benchmark::State &state, BlockOp op, int32_t bits) {
  const KeyTable table(bits);
  alignas(64) Block block = kPlaintext;
  for (auto _ : state) {
    op(bits, block.data(), table.bytes, block.data());
    benchmark::DoNotOptimize(block);
  }
  Report(state, 1, CAMELLIA_BLOCK_SIZE);
}

// Two dependent rounds per iteration, as the cipher chains them: each
// round's output half is the next round's input. The subkeys are k1 and k2,
// slots 2 and 3 of a 128-bit key table.
void FeistelRound(benchmark::State &state) {
  const KeyTable table(128);
  alignas(64) Block block = kPlaintext;
  uint8_t *const left = block.data();
  uint8_t *const right = block.data() + 8;
  for (auto _ : state) {
    Camellia_Feistel(left, table.bytes + 16, right);
    Camellia_Feistel(right, table.bytes + 24, left);
    benchmark::DoNotOptimize(block);
  }
  Report(state, 2, 8);
}

// The subkeys are ke1 and ke2, slots 8 and 9 of a 128-bit key table.
void FLLayer(benchmark::State &state) {
  const KeyTable table(128);
  alignas(64) Block block = kPlaintext;
  for (auto _ : state) {
    Camellia_FLlayer(block.data(), table.bytes + 64, table.bytes + 72);
    benchmark::DoNotOptimize(block);
  }
  Report(state, 1, CAMELLIA_BLOCK_SIZE);
}

// Figures from a library that computes the wrong thing are worthless, so the
// run stops before measuring anything if an RFC 3713 example does not match.
bool LibraryMatchesRfc() {
  bool ok = true;
  for (const rfc3713_example &example : kRfc3713Examples) {
    const KeyTable table(example.key_bits);
    Block out{};
    Block back{};
    Camellia_Encrypt(example.key_bits, kPlaintext.data(), table.bytes, out.data());
    Camellia_Decrypt(example.key_bits, out.data(), table.bytes, back.data());
    if (std::memcmp(out.data(), example.ciphertext, out.size()) != 0 || back != kPlaintext) {
      std::fprintf(stderr, "camellia-bench: the %d-bit RFC 3713 example fails\n",
                   static_cast<int>(example.key_bits));
      ok = false;
    }
  }
  return ok;
}

// One core cycle in ns, as this run sees it: a dependent chain of scalar
// adds, each of which takes one cycle on every processor of interest. The
// empty asm keeps each add a separate instruction on the chain. Dividing a
// figure by this one gives cycles, whatever the clock did during the run.
void CycleCalibration(benchmark::State &state) {
  constexpr int kAdds = 1000;
  uint64_t x = 0;
  for (auto _ : state) {
#pragma GCC unroll 1000
    for (int i = 0; i < kAdds; ++i) {
      x += 1;
      __asm__ volatile("" : "+r"(x));
    }
  }
  benchmark::DoNotOptimize(x);
  Report(state, kAdds, 0);
}

void Register() {
  struct Form {
    const char *name;
    void (*run)(benchmark::State &, BlockOp, int32_t);
    BlockOp op;
  };
  const Form forms[] = {
      {"Encrypt/throughput", Throughput, Camellia_Encrypt},
      {"Encrypt/latency", Latency, Camellia_Encrypt},
      {"Decrypt/throughput", Throughput, Camellia_Decrypt},
      {"Decrypt/latency", Latency, Camellia_Decrypt},
  };
  for (const rfc3713_example &example : kRfc3713Examples) {
    const int32_t bits = example.key_bits;
    const std::string suffix = "/" + std::to_string(bits);
    benchmark::RegisterBenchmark(("Ekeygen" + suffix).c_str(), KeySetup, bits);
    for (const Form &form : forms) {
      benchmark::RegisterBenchmark((form.name + suffix).c_str(), form.run, form.op, bits);
    }
  }
  benchmark::RegisterBenchmark("Feistel", FeistelRound);
  benchmark::RegisterBenchmark("FLlayer", FLLayer);
  benchmark::RegisterBenchmark("CycleCalibration", CycleCalibration);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!LibraryMatchesRfc()) return 1;
  benchmark::AddCustomContext("camellia_build_type", CAMELLIA_BENCH_BUILD_TYPE);
  benchmark::AddCustomContext("camellia_compiler", CAMELLIA_BENCH_COMPILER);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
