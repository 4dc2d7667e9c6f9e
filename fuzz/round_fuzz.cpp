// SPDX-License-Identifier: MIT
// Round function and FL layer.
//
// Input: x, k, y (8 bytes each) for Camellia_Feistel; a 16-byte state and
// subkeys kl, kr (8 bytes each) for Camellia_FLlayer; 1 byte placing y over
// x or k; 2 bytes placing kl and kr inside the state.
//
// Properties:
//  - Camellia_Feistel only XORs F(x, k) into y: applied twice it restores y,
//    and its result is y ^ (its result on a zero y).
//  - y overlapping x or k at any byte offset gives the separate-buffer bytes.
//  - FL^-1 undoes FL with the same subkey, both ways round: the layer, a half
//    exchange, the layer with kl and kr exchanged and another half exchange
//    restore the state.
//  - Each half of the layer depends only on its own half and subkey.
//  - kl and kr lying inside the state give the separate-buffer result.
#include "camellia.h"
#include "fuzz_support.h"

using camellia_fuzz::Input;
using camellia_fuzz::same;

namespace {

void check_feistel(const uint8_t *x, const uint8_t *k, const uint8_t *y, uint8_t place) {
    uint8_t once[8], twice[8], from_zero[8] = {};
    std::memcpy(once, y, 8);
    Camellia_Feistel(x, k, once);
    std::memcpy(twice, once, 8);
    Camellia_Feistel(x, k, twice);
    FUZZ_CHECK(same(twice, y, 8));
    Camellia_Feistel(x, k, from_zero);
    for (int i = 0; i < 8; ++i) FUZZ_CHECK((y[i] ^ from_zero[i]) == once[i]);

    // The overlapped operand is bytes 8..15 of a 24-byte buffer (y, operand,
    // y) and y starts 0..16 bytes into it: every partial overlap, full
    // overlap and none. Expected: the same call on copies, its y written back.
    const bool over_x = place & 0x80;
    const std::size_t y_at = (place & 0x7f) % 17;
    uint8_t buffer[24];
    std::memcpy(buffer, y, 8);
    std::memcpy(buffer + 8, over_x ? x : k, 8);
    std::memcpy(buffer + 16, y, 8);
    uint8_t operand[8], target[8], expected[24];
    std::memcpy(operand, buffer + 8, 8);
    std::memcpy(target, buffer + y_at, 8);
    Camellia_Feistel(over_x ? operand : x, over_x ? k : operand, target);
    std::memcpy(expected, buffer, sizeof buffer);
    std::memcpy(expected + y_at, target, 8);
    Camellia_Feistel(over_x ? buffer + 8 : x, over_x ? k : buffer + 8, buffer + y_at);
    FUZZ_CHECK(same(buffer, expected, sizeof buffer));
}

void check_fl_layer(const uint8_t *state, const uint8_t *kl, const uint8_t *kr, uint8_t kl_at,
                    uint8_t kr_at) {
    uint8_t s[16];
    std::memcpy(s, state, 16);
    Camellia_FLlayer(s, kl, kr);
    uint8_t layered[16];
    std::memcpy(layered, s, 16);
    SwapHalf(s);
    Camellia_FLlayer(s, kr, kl);
    SwapHalf(s);
    FUZZ_CHECK(same(s, state, 16));

    uint8_t other[16], other_kl[8], other_kr[8];
    for (int i = 0; i < 16; ++i) other[i] = static_cast<uint8_t>(~state[i]);
    for (int i = 0; i < 8; ++i) {
        other_kl[i] = static_cast<uint8_t>(~kl[i]);
        other_kr[i] = static_cast<uint8_t>(~kr[i]);
    }
    uint8_t left_kept[16], right_kept[16];
    std::memcpy(left_kept, state, 8);
    std::memcpy(left_kept + 8, other + 8, 8);
    Camellia_FLlayer(left_kept, kl, other_kr);
    FUZZ_CHECK(same(left_kept, layered, 8));
    std::memcpy(right_kept, other, 8);
    std::memcpy(right_kept + 8, state + 8, 8);
    Camellia_FLlayer(right_kept, other_kl, kr);
    FUZZ_CHECK(same(right_kept + 8, layered + 8, 8));

    // The subkeys are whatever the state holds at their offsets.
    uint8_t inside[16], sub_l[8], sub_r[8];
    std::memcpy(inside, state, 16);
    const std::size_t l_at = kl_at % 9, r_at = kr_at % 9;
    std::memcpy(sub_l, inside + l_at, 8);
    std::memcpy(sub_r, inside + r_at, 8);
    uint8_t expected[16];
    std::memcpy(expected, state, 16);
    Camellia_FLlayer(expected, sub_l, sub_r);
    Camellia_FLlayer(inside, inside + l_at, inside + r_at);
    FUZZ_CHECK(same(inside, expected, 16));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    uint8_t x[8], k[8], y[8], state[16], kl[8], kr[8];
    input.bytes(x, 8);
    input.bytes(k, 8);
    input.bytes(y, 8);
    input.bytes(state, 16);
    input.bytes(kl, 8);
    input.bytes(kr, 8);
    const uint8_t place = input.u8(), kl_at = input.u8(), kr_at = input.u8();
    check_feistel(x, k, y, place);
    check_fl_layer(state, kl, kr, kl_at, kr_at);
    return 0;
}
