/* SPDX-License-Identifier: MIT */
// Shared pieces of the fuzz targets: reading fixed fields out of the input,
// and a check that aborts, so that libFuzzer keeps the input that broke a
// property as a crash artifact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) camellia_fuzz::fail(#condition, __FILE__, __LINE__);          \
    } while (0)

namespace camellia_fuzz {

[[noreturn]] inline void fail(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

// Hands out the input's bytes field by field. Fields past the end of a short
// input read as zero bytes, so every input, however short, is a whole case.
class Input {
  public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    void bytes(uint8_t *out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = pos_ < size_ ? data_[pos_++] : 0;
    }
    uint8_t u8() {
        uint8_t b;
        bytes(&b, 1);
        return b;
    }
    // Four bytes, most significant first.
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
    int32_t i32() {
        const uint32_t u = u32();
        int32_t v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }

  private:
    const uint8_t *data_;
    std::size_t size_, pos_ = 0;
};

inline bool same(const uint8_t *a, const uint8_t *b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

} // namespace camellia_fuzz
