/* SPDX-License-Identifier: MIT */
// Built into memcheck builds only (CAMELLIA_EXPECT_VALGRIND): their tests
// reach valgrind through CMAKE_CROSSCOMPILING_EMULATOR on a native build,
// which CMake honours there only under the old side of its policy CMP0158.
// Where the setting silently did nothing, the whole suite would pass
// without memcheck; this test fails instead.
#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

TEST(Memcheck, TheTestsRunUnderValgrind) {
    EXPECT_NE(RUNNING_ON_VALGRIND, 0) << "RUNNING_ON_VALGRIND is 0: this test program is not running under valgrind";
}
