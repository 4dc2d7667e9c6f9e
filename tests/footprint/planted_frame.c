/* SPDX-License-Identifier: MIT */
/* A function with a stack frame of over a kilobyte: check_footprint.py must
 * measure it above its limit, or its reading of stack frames is blind. */
#include <stddef.h>
#include <stdint.h>

uint32_t planted_frame(const uint8_t *data, size_t n);
uint32_t planted_frame(const uint8_t *data, size_t n) {
    volatile uint8_t buffer[1536];
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = data[i % n];
    for (size_t i = 0; i < sizeof buffer; ++i) sum += buffer[i];
    return sum;
}
