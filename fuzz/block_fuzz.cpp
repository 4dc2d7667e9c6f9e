// SPDX-License-Identifier: MIT
// Key schedule and block operations.
//
// Input: 1 selector byte (low two bits 0, 1, 2: key length 128, 192, 256;
// 3: the key length is the next 4 bytes as a signed 32-bit integer, most
// significant first, any value), 4 bytes of that integer, 32 key bytes (the
// first key_bits / 8 are used), 16 block bytes, 1 byte choosing where the key
// is put inside a key-table buffer.
//
// Properties:
//  - Camellia_Ekeygen reads only key_bits / 8 key bytes (none for a length
//    other than 128, 192, 256) and writes exactly 208 bytes for 128 and 272
//    otherwise: every one of them, nothing beyond, the same table on every
//    call whatever the buffer held before.
//  - Other key lengths give the table of the 256-bit all-zero key, and the
//    block operations treat them as 24-round keys, like 256.
//  - A key lying inside the table buffer gives the same table.
//  - Decrypt undoes Encrypt and Encrypt undoes Decrypt; in place equals
//    separate buffers; no input is written.
// Keys, blocks and tables sit in heap buffers of exactly their size, so
// AddressSanitizer reports any access past them.
#include <memory>
#include <vector>

#include "camellia.h"
#include "fuzz_support.h"
#include "rfc3713_examples.h"

using camellia_fuzz::Input;
using camellia_fuzz::same;

namespace {

using Heap = std::unique_ptr<uint8_t[]>;

Heap heap_copy(const uint8_t *data, std::size_t n) {
    Heap h(new uint8_t[n]);
    if (n != 0) std::memcpy(h.get(), data, n);
    return h;
}

bool standard_length(int32_t key_bits) {
    return key_bits == 128 || key_bits == 192 || key_bits == 256;
}

std::size_t table_size(int32_t key_bits) {
    return key_bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE;
}

const std::vector<uint8_t> &zero_key_table() {
    static const std::vector<uint8_t> table = [] {
        const uint8_t zero[32] = {};
        std::vector<uint8_t> t(CAMELLIA_TABLE_SIZE);
        Camellia_Ekeygen(256, zero, t.data());
        return t;
    }();
    return table;
}

using BlockOp = void (*)(int32_t, const uint8_t *, const uint8_t *, uint8_t *);

// op(in) into a separate buffer and in place must agree and leave `in` and
// the table alone; returns the result in an exact-size heap buffer.
Heap checked_op(BlockOp op, int32_t key_bits, const uint8_t *in, const uint8_t *table,
                std::size_t size) {
    const Heap src = heap_copy(in, 16), tcopy = heap_copy(table, size);
    Heap out(new uint8_t[16]);
    op(key_bits, src.get(), tcopy.get(), out.get());
    Heap inplace = heap_copy(in, 16);
    op(key_bits, inplace.get(), tcopy.get(), inplace.get());
    FUZZ_CHECK(same(inplace.get(), out.get(), 16));
    FUZZ_CHECK(same(src.get(), in, 16));
    FUZZ_CHECK(same(tcopy.get(), table, size));
    return out;
}

} // namespace

// The round-trip properties also hold for a cipher that does nothing, so the
// fuzzer first makes sure it runs the real one: the RFC 3713 examples, whose
// plaintext is the first 16 key bytes.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (const auto &e : kRfc3713Examples) {
        uint8_t table[CAMELLIA_TABLE_SIZE], out[16];
        Camellia_Ekeygen(e.key_bits, kRfc3713Key, table);
        Camellia_Encrypt(e.key_bits, kRfc3713Key, table, out);
        FUZZ_CHECK(same(out, e.ciphertext, 16));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t selector = input.u8();
    const int32_t given_bits = input.i32();
    static const int32_t kLengths[] = {128, 192, 256};
    const int32_t key_bits = (selector & 3) == 3 ? given_bits : kLengths[selector & 3];
    uint8_t key_bytes[32], block[16];
    input.bytes(key_bytes, sizeof key_bytes);
    input.bytes(block, sizeof block);
    const uint8_t key_place = input.u8();

    const bool standard = standard_length(key_bits);
    const std::size_t key_len = standard ? static_cast<std::size_t>(key_bits / 8) : 0;
    const std::size_t tsize = table_size(key_bits);
    const Heap key = heap_copy(key_bytes, key_len);

    // Two calls into buffers that held different bytes: equal results mean
    // every table byte is written and the result depends on nothing else.
    Heap table(new uint8_t[tsize]);
    std::memset(table.get(), 0x00, tsize);
    Camellia_Ekeygen(key_bits, key.get(), table.get());
    std::vector<uint8_t> roomy(CAMELLIA_TABLE_SIZE + 16, 0xff);
    Camellia_Ekeygen(key_bits, key.get(), roomy.data());
    FUZZ_CHECK(same(roomy.data(), table.get(), tsize));
    for (std::size_t i = tsize; i < roomy.size(); ++i) FUZZ_CHECK(roomy[i] == 0xff);
    FUZZ_CHECK(same(key.get(), key_bytes, key_len));

    if (standard) {
        std::vector<uint8_t> shared(CAMELLIA_TABLE_SIZE, 0);
        const std::size_t at = key_place % (tsize - key_len + 1);
        std::memcpy(shared.data() + at, key_bytes, key_len);
        Camellia_Ekeygen(key_bits, shared.data() + at, shared.data());
        FUZZ_CHECK(same(shared.data(), table.get(), tsize));
    } else {
        FUZZ_CHECK(same(table.get(), zero_key_table().data(), tsize));
    }

    const Heap ct = checked_op(Camellia_Encrypt, key_bits, block, table.get(), tsize);
    const Heap back = checked_op(Camellia_Decrypt, key_bits, ct.get(), table.get(), tsize);
    FUZZ_CHECK(same(back.get(), block, 16));
    const Heap pt = checked_op(Camellia_Decrypt, key_bits, block, table.get(), tsize);
    const Heap forth = checked_op(Camellia_Encrypt, key_bits, pt.get(), table.get(), tsize);
    FUZZ_CHECK(same(forth.get(), block, 16));

    if (key_bits != 128) {
        uint8_t as256[16];
        Camellia_Encrypt(256, block, table.get(), as256);
        FUZZ_CHECK(same(as256, ct.get(), 16));
        Camellia_Decrypt(256, block, table.get(), as256);
        FUZZ_CHECK(same(as256, pt.get(), 16));
    }
    return 0;
}
