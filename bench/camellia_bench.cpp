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

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Block = std::array<uint8_t, CAMELLIA_BLOCK_SIZE>;

// RFC 3713 example data: the 256-bit key, cut to the key length in use,
// and the one plaintext all three examples share.
constexpr uint8_t kKey[32] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba,
    0x98, 0x76, 0x54, 0x32, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
    0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr Block kPlaintext = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                              0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

struct KeyLength {
  int32_t bits;
  Block ciphertext;  // RFC 3713 ciphertext of kPlaintext under kKey
};

constexpr KeyLength kKeyLengths[] = {
    {128, {0x67, 0x67, 0x31, 0x38, 0x54, 0x96, 0x69, 0x73,
           0x08, 0x57, 0x06, 0x56, 0x48, 0xea, 0xbe, 0x43}},
    {192, {0xb4, 0x99, 0x34, 0x01, 0xb3, 0xe9, 0x96, 0xf8,
           0x4e, 0xe5, 0xce, 0xe7, 0xd7, 0x9b, 0x09, 0xb9}},
    {256, {0x9a, 0xcc, 0x23, 0x7d, 0xff, 0x16, 0xd7, 0x6c,
           0x20, 0xef, 0x7c, 0x91, 0x9e, 0x3a, 0x75, 0x09}},
};

// 16 KiB: large enough that loop overhead vanishes, small enough that the
// buffer, the key table and SBOX stay in the first-level data cache, so the
// figures measure the cipher rather than memory.
constexpr int kThroughputBlocks = 1024;

using BlockOp = void (*)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

struct KeyTable {
  alignas(64) uint8_t bytes[CAMELLIA_TABLE_SIZE];
  explicit KeyTable(int32_t bits) { Camellia_Ekeygen(bits, kKey, bytes); }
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
  const uint8_t *key = kKey;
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
  for (const KeyLength &length : kKeyLengths) {
    const KeyTable table(length.bits);
    Block out{};
    Block back{};
    Camellia_Encrypt(length.bits, kPlaintext.data(), table.bytes, out.data());
    Camellia_Decrypt(length.bits, out.data(), table.bytes, back.data());
    if (out != length.ciphertext || back != kPlaintext) {
      std::fprintf(stderr, "camellia-bench: the %d-bit RFC 3713 example fails\n",
                   static_cast<int>(length.bits));
      ok = false;
    }
  }
  return ok;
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
  for (const KeyLength &length : kKeyLengths) {
    const int32_t bits = length.bits;
    const std::string suffix = "/" + std::to_string(bits);
    benchmark::RegisterBenchmark(("Ekeygen" + suffix).c_str(), KeySetup, bits);
    for (const Form &form : forms) {
      benchmark::RegisterBenchmark((form.name + suffix).c_str(), form.run, form.op, bits);
    }
  }
  benchmark::RegisterBenchmark("Feistel", FeistelRound);
  benchmark::RegisterBenchmark("FLlayer", FLLayer);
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
