/* SPDX-License-Identifier: MIT */
/* A branch on a secret bit, the kind of code the library must not hold, in
 * a shared object of its own built with the library's flags: the control of
 * check_control_flow.py, which must see two runs with different secrets
 * diverge here, or it is blind. */
#include <stdint.h>

void planted_branch(const uint8_t *secret);

static volatile uint32_t planted_sink;

/* Out of line, so that the branch to it cannot become a conditional move. */
__attribute__((noinline)) static void planted_taken(void) { planted_sink++; }

void planted_branch(const uint8_t *secret) {
    if (secret[0] & 1) planted_taken();
}
