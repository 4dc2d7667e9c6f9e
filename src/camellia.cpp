// SPDX-License-Identifier: MIT
// Camellia block cipher (RFC 3713). This is the library's one translation
// unit: it includes the private headers of src/, one room each, in the
// order of their dependencies: the build configuration, the tables, the
// primitives, each form of the round function, the generic loops, the
// choice of a path, the paths, the record and the exports.
//
// Invariants that the whole library keeps:
//  - Bytes become words by shifts, and no buffer is ever accessed through a
//    wider pointer type: results are the same on hosts of either byte order
//    and buffers may sit at any address. (Stores of many words copy a
//    word's bytes, reversed first where the host's order differs.)
//  - Two word forms are used. The interface's big-endian words (byte 0 most
//    significant) wherever bit order matters: the FL layer's one-bit
//    rotation and the key registers' rotations. Lane words (byte 0 in the
//    least significant lane) in the round function, which works byte by
//    byte, so the block operations need no byte reversal per round.
//  - Every operation reads all of its inputs before it writes its output, so
//    the overlaps the header allows give the same bytes as separate buffers.
//  - The library's own code reaches its own tables and functions even when a
//    host defines the same generic names: the internal code calls only the
//    file-local functions of the rooms, and the build binds the exported tables
//    locally (see CMakeLists.txt).
//  - Nothing here allocates, keeps state, or calls the operating system.

#include "camellia.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "config.h"
#include "tables.h"
#include "primitives.h"
#include "form.h"
#include "loops.h"
#include "form_table.h"
#if CAMELLIA_HOLDS_LANE_FORM
#include "lane.h"
#endif
#if CAMELLIA_HOLDS_SSSE3
#include "form_ssse3.h"
#endif
#if CAMELLIA_HOLDS_AVX2
#include "form_avx2.h"
#endif
#if CAMELLIA_HOLDS_NEON
#include "form_neon.h"
#endif
#if CAMELLIA_HOLDS_AVX512
#include "form_avx512.h"
#endif
#if CAMELLIA_CHOOSES_X86_PATH
#include "choose_x86.h"
#endif
#include "paths.h"
#include "record.h"
#include "exports.h"
