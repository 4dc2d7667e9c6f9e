/* SPDX-License-Identifier: MIT */
// Shared helpers for the unit tests: hex, the RFC 3713 data, guarded buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "rfc3713_data.h"

namespace camellia_test {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, high digit first, so "0f10" gives {0x0f, 0x10}, and an empty string
// gives no bytes. An odd length throws up front, since the last substr would otherwise hold a lone
// digit and pass as a whole byte.
inline Bytes from_hex(const std::string &hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits: " + hex);
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lowercase output without separators, so two blocks can be compared as strings: the byte 0x3c
// becomes "3c".
inline std::string to_hex(const uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

// The value of record `name` in the data file ("NAME value").
inline std::string rfc_record(const std::string &name) {
    std::istringstream in(kRfc3713Data);
    std::string line;
    // The space is part of the comparison, so a name that is only the beginning of a longer record
    // name does not match. The first matching line wins.
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
    throw std::runtime_error("no record " + name);
}

inline Bytes rfc_bytes(const std::string &name) { return from_hex(rfc_record(name)); }

struct Vector {
    int32_t key_bits;
    Bytes key, plaintext, ciphertext;
};

inline std::vector<Vector> rfc_vectors() {
    std::istringstream in(kRfc3713Data);
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag, key, pt, ct;
        Vector v{};
        // Blank lines fail the extraction and are skipped along with records of other kinds.
        if (!(fields >> tag) || tag != "VECTOR") continue;
        fields >> v.key_bits >> key >> pt >> ct;
        // Each field carries a label of fixed length before its hex: 4, 10 and 11 characters. A
        // missing field leaves its string empty, and substr then throws std::out_of_range.
        v.key = from_hex(key.substr(4));
        v.plaintext = from_hex(pt.substr(10));
        v.ciphertext = from_hex(ct.substr(11));
        vectors.push_back(v);
    }
    return vectors;
}

// A buffer of `size` bytes starting `offset` bytes into an allocation, with
// guard bytes of a known pattern on both sides: intact() fails if anything was
// written outside [data(), data() + size).
class Guarded {
  public:
    // With size 16 and offset 1 the storage is 81 bytes: 33 in front, the data at 33 to 48, and 32
    // behind. The offset lengthens the front guard and leaves the back one at kGuard.
    explicit Guarded(std::size_t size, std::size_t offset = 0, uint8_t fill = 0xa5)
        : size_(size), offset_(kGuard + offset), storage_(size + 2 * kGuard + offset, kPattern) {
        std::memset(data(), fill, size);
    }
    Guarded(const Bytes &contents, std::size_t offset = 0) : Guarded(contents.size(), offset) {
        std::memcpy(data(), contents.data(), contents.size());
    }
    uint8_t *data() { return storage_.data() + offset_; }
    const uint8_t *data() const { return storage_.data() + offset_; }
    std::size_t size() const { return size_; }
    Bytes bytes() const { return Bytes(data(), data() + size_); }
    bool intact() const {
        for (std::size_t i = 0; i < storage_.size(); ++i)
            if ((i < offset_ || i >= offset_ + size_) && storage_[i] != kPattern) return false;
        return true;
    }

  private:
    // A multiple of 16, so in a 16-byte-aligned allocation `offset` alone decides how far data()
    // is from that alignment.
    static constexpr std::size_t kGuard = 32;
    static constexpr uint8_t kPattern = 0xcd;
    std::size_t size_, offset_;
    std::vector<uint8_t> storage_;
};

// `contents` in memory that ends where a page that can be neither read nor
// written begins: a read (or write) of even one byte past the end faults at
// once, which guard bytes in the same allocation cannot show for a read.
class AtPageEnd {
  public:
    explicit AtPageEnd(const Bytes &contents) : size_(contents.size()) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
        mapped_ = (size_ + page_ - 1) / page_ * page_ + page_;
#if defined(_WIN32)
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, mapped_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (!base_ || !VirtualProtect(base_ + mapped_ - page_, page_, PAGE_NOACCESS, &old))
            throw std::runtime_error("AtPageEnd: cannot map a guard page");
#else
        void *p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("AtPageEnd: cannot map a guard page");
        base_ = static_cast<uint8_t *>(p);
        if (mprotect(base_ + mapped_ - page_, page_, PROT_NONE) != 0)
            throw std::runtime_error("AtPageEnd: cannot protect the guard page");
#endif
        if (size_) std::memcpy(data(), contents.data(), size_);
    }
    ~AtPageEnd() {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    AtPageEnd(const AtPageEnd &) = delete;
    AtPageEnd &operator=(const AtPageEnd &) = delete;
    uint8_t *data() { return base_ + mapped_ - page_ - size_; }
    const uint8_t *data() const { return base_ + mapped_ - page_ - size_; }
    Bytes bytes() const { return Bytes(data(), data() + size_); }

  private:
    std::size_t size_, page_ = 0, mapped_ = 0;
    uint8_t *base_ = nullptr;
};

// The key table's size for a key length: 26 slots for 128 bits, else 34.
inline std::size_t table_size(int32_t key_bits) {
    return key_bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE;
}

inline Bytes random_bytes(std::mt19937 &rng, std::size_t n) {
    Bytes b(n);
    // One draw per byte, keeping the low 8 bits, so a given seed and order of calls reproduces the
    // same bytes.
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

} // namespace camellia_test
