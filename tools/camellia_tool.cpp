// SPDX-License-Identifier: MIT
// camellia-tool: runs the RFC 3713 examples, encrypts and decrypts single
// blocks, prints key tables and traces every step of a block operation.
// It is a client of the library like any other: it uses only camellia.h and
// the exported functions, so its output also shows the library as a caller
// sees it.
//
// Exit status: 0 success, 1 a result that does not match (an RFC 3713
// example, or a trace against Camellia_Encrypt / Camellia_Decrypt) or output
// that could not be written, 2 a bad command line.
//
// Beyond the interface, it asks the system which library file holds the
// exports it calls (dladdr, or the module of an export on Windows), and
// reads the processor's CPUID to tell which S-box path that library takes.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <x86intrin.h>
#define CAMELLIA_TOOL_X86 1
#else
#define CAMELLIA_TOOL_X86 0
#endif

#include "camellia.h"

#ifndef CAMELLIA_VERSION
#error "the build defines CAMELLIA_VERSION as the project version"
#endif
#ifndef CAMELLIA_SBOX_PATH
#error "the build defines CAMELLIA_SBOX_PATH as the library's configured S-box path"
#endif

namespace {

constexpr const char *kProgram = "camellia-tool";
constexpr int kExitOk = 0;
constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;

using Bytes = std::vector<uint8_t>;

// RFC 3713 names of the key-table slots, in slot order, which is the order
// in which encryption uses them. The trace takes its steps from these names:
// the first and last two slots whiten, "ke" slots come in pairs for an FL
// layer, every other slot keys one round. A wrong name therefore makes the
// trace disagree with Camellia_Encrypt instead of passing unnoticed.
constexpr const char *kSlotNames128[CAMELLIA_TABLE_SLOTS_128] = {
    "kw1", "kw2", "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "ke1", "ke2", "k7",  "k8",  "k9",
    "k10", "k11", "k12", "ke3", "ke4", "k13", "k14", "k15", "k16", "k17", "k18", "kw3", "kw4"};
constexpr const char *kSlotNames[CAMELLIA_TABLE_SLOTS] = {
    "kw1", "kw2", "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "ke1", "ke2", "k7",  "k8",
    "k9",  "k10", "k11", "k12", "ke3", "ke4", "k13", "k14", "k15", "k16", "k17", "k18",
    "ke5", "ke6", "k19", "k20", "k21", "k22", "k23", "k24", "kw3", "kw4"};

// The example data of RFC 3713, one key of each length.
struct Example {
    const char *key, *plaintext, *ciphertext;
};
constexpr Example kRfcExamples[] = {
    {"0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
     "67673138549669730857065648eabe43"},
    {"0123456789abcdeffedcba98765432100011223344556677", "0123456789abcdeffedcba9876543210",
     "b4993401b3e996f84ee5cee7d79b09b9"},
    {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
};

const char kHelp[] =
    "Usage: camellia-tool [--json] [COMMAND ARGUMENTS]\n"
    "The Camellia block cipher of RFC 3713 on single 16-byte blocks, through libcamellia.\n"
    "\n"
    "Commands:\n"
    "  (none), examples             run the RFC 3713 examples (128-, 192- and 256-bit keys)\n"
    "  encrypt KEY BLOCK            print the encrypted block\n"
    "  decrypt KEY BLOCK            print the decrypted block\n"
    "  keytable KEY                 print the key table: slot, bytes, subkey, value\n"
    "  trace [--decrypt] KEY BLOCK  print the block after every step of encryption\n"
    "                               (or decryption), checked against the library\n"
    "  speed                        measure the library on this machine: encryption,\n"
    "                               decryption and key setup for each key length\n"
    "\n"
    "KEY is 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key), BLOCK 32 hex digits.\n"
    "Either case is accepted; spaces and tabs are ignored, any other character is an error.\n"
    "A KEY on the command line shows in ps and stays in the shell's history: --key-file\n"
    "reads it from a file or standard input instead, and the command then takes no KEY.\n"
    "\n"
    "Options:\n"
    "  --json           print JSON instead of text\n"
    "  --decrypt        with trace: trace decryption\n"
    "  --key-file FILE  read KEY from FILE (- for standard input): one key in hex,\n"
    "                   white space around it ignored\n"
    "  --               end of options: every later argument is an operand\n"
    "  -h, --help       print this help, even if the rest of the line is wrong\n"
    "  --version        print the version, the library file loaded and its version,\n"
    "                   and the S-box path that library takes on this processor\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a result that does not match (an RFC 3713 example, or a trace that differs\n"
    "     from the library), or output that could not be written\n"
    "  2  a bad command line: one line on stderr, nothing on stdout\n"
    "\n"
    "Examples:\n"
    "  camellia-tool\n"
    "  camellia-tool encrypt 0123456789abcdeffedcba9876543210 0123456789abcdeffedcba9876543210\n"
    "  camellia-tool decrypt 0123456789abcdeffedcba9876543210 67673138549669730857065648eabe43\n"
    "  camellia-tool keytable '01 23 45 67 89 ab cd ef fe dc ba 98 76 54 32 10'\n"
    "  camellia-tool trace --decrypt 0123456789abcdeffedcba9876543210 "
    "67673138549669730857065648eabe43\n"
    "  camellia-tool --key-file key.hex encrypt 0123456789abcdeffedcba9876543210\n"
    "  camellia-tool speed\n";

// A bad command line; main prints it as the one line on stderr.
struct UsageError {
    std::string message;
};

[[noreturn]] void fail(const std::string &command, const std::string &what) {
    std::string message = std::string(kProgram) + ": ";
    if (!command.empty()) message += command + ": ";
    throw UsageError{message + what + " (see " + kProgram + " --help)"};
}

std::string hex(const uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string hex(const Bytes &b) { return hex(b.data(), b.size()); }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shows text from the command line inside the one line of a usage error:
// quoted, printable ASCII as typed, every other byte (a newline, the start of
// an escape sequence, each byte of a multi-byte character) as \xNN, and the
// quote and the backslash escaped, so the message stays one plain line that
// reads back unambiguously whatever the argument holds. A text longer than
// kShownBytes is cut there, and the cut is marked with the full length.
constexpr std::size_t kShownBytes = 64;

std::string shown(std::string_view text) {
    std::string s = "'";
    for (const char c : text.substr(0, kShownBytes)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            s += '\\';
            s += c;
        } else if (u >= 0x20 && u < 0x7f) {
            s += c;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            s += buf;
        }
    }
    s += '\'';
    if (text.size() > kShownBytes)
        s += "... (cut, " + std::to_string(text.size()) + " bytes in all)";
    return s;
}

// Hex digits to bytes; spaces and tabs are skipped anywhere. `name` is the
// argument as the usage line names it, `expected` what it should hold.
// `offset` is the position of text's first byte in what the user gave (a key
// file's leading white space), so that a position names the user's byte.
Bytes parse_hex(const std::string &command, const char *name, const std::string &text,
                const char *expected, std::size_t offset = 0) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') continue;
        if (digit_value(c) < 0)
            fail(command, std::string(name) + ": " + shown(std::string_view(text).substr(i, 1)) +
                              " at position " + std::to_string(offset + i + 1) +
                              " is not a hex digit, expected " + expected);
        digits += c;
    }
    if (digits.size() % 2 != 0)
        fail(command, std::string(name) + ": an odd number of hex digits (" +
                          std::to_string(digits.size()) + "), expected " + expected);
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(digit_value(digits[i]) * 16 + digit_value(digits[i + 1])));
    return out;
}

std::string size_error(const char *name, std::size_t bytes, const char *expected) {
    return std::string(name) + ": " + std::to_string(2 * bytes) + " hex digits (" +
           std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + "), expected " + expected;
}

struct Key {
    int32_t bits;
    Bytes bytes;
};

Key parse_key(const std::string &command, const std::string &text, std::size_t offset = 0) {
    static const char expected[] = "32, 48 or 64 hex digits (16, 24 or 32 bytes)";
    Bytes b = parse_hex(command, "KEY", text, expected, offset);
    if (b.size() != 16 && b.size() != 24 && b.size() != 32)
        fail(command, size_error("KEY", b.size(), expected));
    return Key{static_cast<int32_t>(8 * b.size()), b};
}

Bytes parse_block(const std::string &command, const std::string &text) {
    static const char expected[] = "32 hex digits (16 bytes)";
    Bytes b = parse_hex(command, "BLOCK", text, expected);
    if (b.size() != CAMELLIA_BLOCK_SIZE) fail(command, size_error("BLOCK", b.size(), expected));
    return b;
}

// A key table together with the facts needed to read it.
struct KeyTable {
    uint8_t bytes[CAMELLIA_TABLE_SIZE];
    int slots;
    const char *const *names;

    explicit KeyTable(const Key &key)
        : slots(key.bits == 128 ? CAMELLIA_TABLE_SLOTS_128 : CAMELLIA_TABLE_SLOTS),
          names(key.bits == 128 ? kSlotNames128 : kSlotNames) {
        Camellia_Ekeygen(key.bits, key.bytes.data(), bytes);
    }
    const uint8_t *slot(int s) const { return bytes + 8 * s; }
};

Bytes encrypt(const Key &key, const KeyTable &table, const Bytes &in) {
    Bytes out(CAMELLIA_BLOCK_SIZE);
    Camellia_Encrypt(key.bits, in.data(), table.bytes, out.data());
    return out;
}

Bytes decrypt(const Key &key, const KeyTable &table, const Bytes &in) {
    Bytes out(CAMELLIA_BLOCK_SIZE);
    Camellia_Decrypt(key.bits, in.data(), table.bytes, out.data());
    return out;
}

// The command line, read. A command's KEY is taken out of its operands into
// key_text, from the command line or from the key file; key_offset is where
// key_text starts in the file.
struct Invocation {
    std::string command;
    std::vector<std::string> operands;
    bool json;
    bool decrypt;
    std::optional<std::string> key_file;
    std::string key_text;
    std::size_t key_offset;
};

const char *yes_no(bool b) { return b ? "true" : "false"; }

int run_examples(const Invocation &inv) {
    const int total = static_cast<int>(std::size(kRfcExamples));
    int matching = 0;
    if (inv.json) std::printf("{\"examples\": [\n");
    for (int i = 0; i < total; ++i) {
        const Example &e = kRfcExamples[i];
        const Key key = parse_key(inv.command, e.key);
        const Bytes plaintext = parse_block(inv.command, e.plaintext);
        const KeyTable table(key);
        const Bytes ciphertext = encrypt(key, table, plaintext);
        const Bytes decrypted = decrypt(key, table, ciphertext);
        const bool cipher_ok = hex(ciphertext) == e.ciphertext;
        const bool plain_ok = decrypted == plaintext;
        matching += cipher_ok && plain_ok;
        if (inv.json) {
            std::printf("  {\"key_bits\": %d, \"key\": \"%s\", \"plaintext\": \"%s\", "
                        "\"ciphertext\": \"%s\", \"expected\": \"%s\", \"decrypted\": \"%s\", "
                        "\"ok\": %s}%s\n",
                        static_cast<int>(key.bits), e.key, e.plaintext, hex(ciphertext).c_str(),
                        e.ciphertext, hex(decrypted).c_str(), yes_no(cipher_ok && plain_ok),
                        i + 1 == total ? "" : ",");
            continue;
        }
        std::string verdict = "ok";
        if (!cipher_ok) verdict = "MISMATCH: ciphertext differs from RFC 3713";
        if (!plain_ok)
            verdict = (cipher_ok ? "MISMATCH: " : verdict + ", ") +
                      "decrypted text differs from plaintext";
        std::printf("RFC 3713 example, %d-bit key\n"
                    "  key         %s\n  plaintext   %s\n  ciphertext  %s\n"
                    "  expected    %s\n  decrypted   %s\n  verdict     %s\n\n",
                    static_cast<int>(key.bits), e.key, e.plaintext, hex(ciphertext).c_str(),
                    e.ciphertext, hex(decrypted).c_str(), verdict.c_str());
    }
    if (inv.json)
        std::printf("], \"ok\": %s}\n", yes_no(matching == total));
    else
        std::printf("%d of %d RFC 3713 examples match\n", matching, total);
    return matching == total ? kExitOk : kExitMismatch;
}

int run_block(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_offset);
    const Bytes in = parse_block(inv.command, inv.operands[0]);
    const KeyTable table(key);
    const bool enc = inv.command == "encrypt";
    const Bytes out = enc ? encrypt(key, table, in) : decrypt(key, table, in);
    if (inv.json)
        std::printf("{\"key_bits\": %d, \"key\": \"%s\", \"%s\": \"%s\", \"%s\": \"%s\"}\n",
                    static_cast<int>(key.bits), hex(key.bytes).c_str(),
                    enc ? "plaintext" : "ciphertext", hex(in).c_str(),
                    enc ? "ciphertext" : "plaintext", hex(out).c_str());
    else
        std::printf("%s\n", hex(out).c_str());
    return kExitOk;
}

int run_keytable(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_offset);
    const KeyTable table(key);
    if (inv.json) std::printf("{\"key_bits\": %d, \"slots\": [\n", static_cast<int>(key.bits));
    for (int s = 0; s < table.slots; ++s) {
        const std::string value = hex(table.slot(s), 8);
        if (inv.json)
            std::printf("  {\"slot\": %d, \"first_byte\": %d, \"last_byte\": %d, \"subkey\": "
                        "\"%s\", \"value\": \"%s\"}%s\n",
                        s, 8 * s, 8 * s + 7, table.names[s], value.c_str(),
                        s + 1 == table.slots ? "" : ",");
        else
            std::printf("%2d  %3d-%-3d  %-4s  %s\n", s, 8 * s, 8 * s + 7, table.names[s],
                        value.c_str());
    }
    if (inv.json) std::printf("]}\n");
    return kExitOk;
}

// One traced state: the step that produced it, the subkeys it used (in the
// order passed to the building block) and the block after it.
struct TraceStep {
    std::string step;
    int round;
    std::vector<const char *> subkeys;
    Bytes state;
};

bool is_fl_subkey(const char *name) { return std::strncmp(name, "ke", 2) == 0; }

// Encryption walks the key table upwards, decryption downwards. Rounds
// alternate between updating R from L (odd rounds) and L from R (even
// rounds), with no exchange in between; both directions have an even number
// of rounds between FL layers, so the alternation needs no reset. The FL
// layer takes its two subkeys in walking order, which exchanges them for
// decryption.
std::vector<TraceStep> trace_steps(const KeyTable &table, const Bytes &input, bool decrypting) {
    const int last = table.slots - 2;
    const int first_whitening = decrypting ? last : 0;
    const int final_whitening = decrypting ? 0 : last;
    const auto name = [&](int s) { return table.names[s]; };

    uint8_t state[CAMELLIA_BLOCK_SIZE];
    std::vector<TraceStep> steps;
    const auto record = [&](const char *step, int round, std::vector<const char *> subkeys) {
        steps.push_back({step, round, std::move(subkeys), Bytes(state, state + sizeof state)});
    };

    std::memcpy(state, input.data(), sizeof state);
    record("input", 0, {});
    XorBlock(state, table.slot(first_whitening), state);
    record("whitening", 0, {name(first_whitening), name(first_whitening + 1)});
    const int between_whitenings = table.slots - 4;
    int round = 0;
    for (int i = 0; i < between_whitenings;) {
        const int s = decrypting ? last - 1 - i : 2 + i;
        if (is_fl_subkey(name(s))) {
            const int s2 = decrypting ? s - 1 : s + 1;
            Camellia_FLlayer(state, table.slot(s), table.slot(s2));
            record("FL layer", 0, {name(s), name(s2)});
            i += 2;
        } else {
            ++round;
            if (round % 2 == 1)
                Camellia_Feistel(state, table.slot(s), state + 8);
            else
                Camellia_Feistel(state + 8, table.slot(s), state);
            record("round", round, {name(s)});
            i += 1;
        }
    }
    SwapHalf(state);
    record("exchange", 0, {});
    XorBlock(state, table.slot(final_whitening), state);
    record("whitening", 0, {name(final_whitening), name(final_whitening + 1)});
    return steps;
}

std::string joined(const std::vector<const char *> &names, const char *separator) {
    std::string s;
    for (const char *n : names) s += (s.empty() ? "" : separator) + std::string(n);
    return s;
}

int run_trace(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_offset);
    const Bytes input = parse_block(inv.command, inv.operands[0]);
    const KeyTable table(key);
    const std::vector<TraceStep> steps = trace_steps(table, input, inv.decrypt);
    const Bytes &composed = steps.back().state;
    const Bytes library = inv.decrypt ? decrypt(key, table, input) : encrypt(key, table, input);
    const char *operation = inv.decrypt ? "decrypt" : "encrypt";
    const char *reference = inv.decrypt ? "Camellia_Decrypt" : "Camellia_Encrypt";
    const bool matches = composed == library;

    if (inv.json) {
        std::printf("{\"operation\": \"%s\", \"key_bits\": %d, \"key\": \"%s\", \"input\": \"%s\", "
                    "\"steps\": [\n",
                    operation, static_cast<int>(key.bits), hex(key.bytes).c_str(),
                    hex(input).c_str());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TraceStep &t = steps[i];
            std::string fields = "\"step\": \"" + std::string(t.step == "FL layer" ? "fl_layer" : t.step) + "\"";
            if (t.round) fields += ", \"round\": " + std::to_string(t.round);
            fields += ", \"subkeys\": [";
            if (!t.subkeys.empty()) fields += "\"" + joined(t.subkeys, "\", \"") + "\"";
            fields += "]";
            std::printf("  {%s, \"L\": \"%s\", \"R\": \"%s\"}%s\n", fields.c_str(),
                        hex(t.state.data(), 8).c_str(), hex(t.state.data() + 8, 8).c_str(),
                        i + 1 == steps.size() ? "" : ",");
        }
        std::printf("], \"output\": \"%s\", \"library_output\": \"%s\", \"matches\": %s}\n",
                    hex(composed).c_str(), hex(library).c_str(), yes_no(matches));
    } else {
        int rounds = 0;
        for (const TraceStep &t : steps) rounds = std::max(rounds, t.round);
        std::printf("%s with a %d-bit key, %d rounds\n%-11s %-8s %-16s  %s\n", operation,
                    static_cast<int>(key.bits), rounds, "step", "subkeys", "L", "R");
        for (const TraceStep &t : steps) {
            const std::string label = t.round ? t.step + " " + std::to_string(t.round) : t.step;
            std::printf("%-11s %-8s %s  %s\n", label.c_str(), joined(t.subkeys, " ").c_str(),
                        hex(t.state.data(), 8).c_str(), hex(t.state.data() + 8, 8).c_str());
        }
        if (matches)
            std::printf("%-11s %s  matches %s\n", "result", hex(composed).c_str(), reference);
        else
            std::printf("%-11s %s  differs from %s %s\n", "result", hex(composed).c_str(),
                        reference, hex(library).c_str());
    }
    if (matches) return kExitOk;
    std::fprintf(stderr, "%s: trace: the composed %s differs from %s\n", kProgram,
                 inv.decrypt ? "decryption" : "encryption", reference);
    return kExitMismatch;
}

// ---------------------------------------------------------------------------
// The library as loaded, and the S-box path it takes
// ---------------------------------------------------------------------------

// The file that holds the library's code as this process loaded it, and its
// version: the one its name carries (libcamellia.so.X.Y.Z), or on Windows
// the DLL's version resource. Found from the address of an export, so it is
// the library that really runs, wherever the loader found it.
struct LibraryFile {
    std::string path;
    std::string version;
};

#if !defined(_WIN32)
// The version in a library file name: what follows ".so." if it is digits
// and dots, else empty.
std::string version_of(const std::string &path) {
    const std::size_t name = path.find_last_of("/\\");
    const std::string base = path.substr(name == std::string::npos ? 0 : name + 1);
    const std::size_t so = base.find(".so.");
    if (so == std::string::npos) return "";
    const std::string version = base.substr(so + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return "";
    return version;
}
#endif

LibraryFile loaded_library() {
    // The address of the function in the library (the build makes the
    // program position-independent, so it is not a stub inside the program).
    const auto export_address = reinterpret_cast<const void *>(&Camellia_Encrypt);
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(export_address), &module))
        return {"unknown (GetModuleHandleExW failed)", ""};
    std::vector<wchar_t> wide(32768);
    const DWORD n = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0 || n >= wide.size()) return {"unknown (GetModuleFileNameW failed)", ""};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), nullptr, 0,
                                          nullptr, nullptr);
    std::string path(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), path.data(), bytes, nullptr,
                        nullptr);
    std::string version;
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.data(), &unused);
    std::vector<unsigned char> info(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixed_size = 0;
    if (size != 0 && GetFileVersionInfoW(wide.data(), 0, size, info.data()) &&
        VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixed_size) &&
        fixed_size >= sizeof *fixed)
        version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                  std::to_string(HIWORD(fixed->dwFileVersionLS));
    return {path, version};
#else
    Dl_info info{};
    if (dladdr(export_address, &info) == 0 || info.dli_fname == nullptr)
        return {"unknown (dladdr found no file)", ""};
    // The file itself, not the SONAME link the loader opened.
    char *real = realpath(info.dli_fname, nullptr);
    const std::string path = real ? real : info.dli_fname;
    std::free(real);
    return {path, version_of(path)};
#endif
}

std::string library_line(const LibraryFile &library) {
    return "library: " + library.path + " (version " +
           (library.version.empty() ? "unknown: the file states none" : library.version) + ")";
}

struct SboxPath {
    std::string name;
    bool pinned;
    bool constant_time() const { return name != "table"; }
};

#if CAMELLIA_TOOL_X86
// The library's run-time choice on x86, from this processor's CPUID and
// XCR0, by the rule the library documents. AVX-512 (x86-64 builds only):
// leaf 1 ECX OSXSAVE and AVX; leaf 7 EBX AVX2, AVX512F, AVX512BW, AVX512VL;
// leaf 7 ECX AVX512VBMI, AVX512VBMI2, GFNI; XCR0 bits 1, 2, 5, 6 and 7 (the
// SSE, AVX and AVX-512 states). Else AVX2: AVX2, AVX, OSXSAVE, XCR0 bits 1
// and 2. Else SSSE3. A processor without SSSE3 gets the table path.
const char *x86_auto_path() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3)) return "table";
    const unsigned leaf1_ecx = ecx;
    uint32_t xcr0 = 0;
    if (leaf1_ecx & bit_OSXSAVE) {
        uint32_t xcr0_high;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    }
    unsigned leaf7_ebx = 0;
    [[maybe_unused]] unsigned leaf7_ecx = 0;  // read by the AVX-512 rule alone
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        leaf7_ebx = ebx;
        leaf7_ecx = ecx;
    }
    const bool avx = (leaf1_ecx & bit_AVX) && (leaf1_ecx & bit_OSXSAVE);
#if defined(__x86_64__)
    constexpr unsigned avx512_ebx = (1u << 5) | (1u << 16) | (1u << 30) | (1u << 31);
    constexpr unsigned avx512_ecx = (1u << 1) | (1u << 6) | (1u << 8);
    if (avx && (xcr0 & 0xe6u) == 0xe6u && (leaf7_ebx & avx512_ebx) == avx512_ebx &&
        (leaf7_ecx & avx512_ecx) == avx512_ecx)
        return "avx512";
#endif
    if (avx && (xcr0 & 6u) == 6u && (leaf7_ebx & bit_AVX2)) return "avx2";
    return "ssse3";
}
#endif

// The path of a library of this build on this processor: the configured
// one if the build pinned it, else the library's own choice, by the same
// conditions as src/camellia.cpp.
SboxPath library_sbox_path() {
    const std::string configured = CAMELLIA_SBOX_PATH;
    if (configured != "auto") return {configured, true};
#if CAMELLIA_TOOL_X86
    return {x86_auto_path(), false};
#elif defined(__GNUC__) && defined(__aarch64__) && defined(__ARM_NEON) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return {"neon", false};
#else
    return {"table", false};
#endif
}

std::string sbox_path_line(const SboxPath &path) {
    return "S-box path: " + path.name + " (" +
           (path.constant_time() ? "constant-time" : "table lookups, not constant-time") +
           (path.pinned ? ", pinned at build time" : "") + ")";
}

std::string json_string(const std::string &text) {
    std::string s = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u < 0x20) {
            char buf[7];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            s += buf;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

// ---------------------------------------------------------------------------
// speed
// ---------------------------------------------------------------------------

// Core cycles of this thread, where the kernel lets the program read the
// processor's cycle counter; else the reason it cannot.
class CycleCounter {
  public:
    CycleCounter() {
#if defined(__linux__)
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0) reason_ = std::string("perf_event_open: ") + std::strerror(errno);
#else
        reason_ = "no performance counter interface on this system";
#endif
    }
    ~CycleCounter() {
#if defined(__linux__)
        if (fd_ >= 0) close(fd_);
#endif
    }
    CycleCounter(const CycleCounter &) = delete;
    CycleCounter &operator=(const CycleCounter &) = delete;

    bool available() const { return fd_ >= 0; }
    const std::string &reason() const { return reason_; }
    void start() {
#if defined(__linux__)
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
#endif
    }
    // Cycles since start(), or 0 where the counter cannot be read.
    uint64_t stop() {
        uint64_t cycles = 0;
#if defined(__linux__)
        if (fd_ < 0) return 0;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        if (read(fd_, &cycles, sizeof cycles) != static_cast<ssize_t>(sizeof cycles)) cycles = 0;
#endif
        return cycles;
    }

  private:
    int fd_ = -1;
    std::string reason_;
};

uint64_t tsc_now() {
#if CAMELLIA_TOOL_X86
    return __rdtsc();
#else
    return 0;
#endif
}

// What one measurement gives per unit (a byte, or a key setup).
struct Figures {
    double ns;
    double tsc_ticks;  // 0 without a time-stamp counter
    double cycles;     // 0 without a readable cycle counter
    double units_per_second;
};

constexpr int kSpeedRuns = 3;
constexpr double kSpeedRunSeconds = 0.1;
constexpr int kSpeedBlocks = 1024;
constexpr int kSpeedKeySetups = 256;

// The fastest of kSpeedRuns runs, each repeating pass() (which handles
// `units` units) until at least kSpeedRunSeconds have passed.
template <typename Pass>
Figures measure(CycleCounter &counter, double units, Pass pass) {
    using Clock = std::chrono::steady_clock;
    Figures best{0, 0, 0, 0};
    for (int run = 0; run < kSpeedRuns; ++run) {
        long passes = 0;
        counter.start();
        const uint64_t tsc_start = tsc_now();
        const Clock::time_point start = Clock::now();
        double seconds = 0;
        do {
            pass();
            ++passes;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < kSpeedRunSeconds);
        const uint64_t tsc_ticks = tsc_now() - tsc_start;
        const uint64_t cycles = counter.stop();
        const double total = units * static_cast<double>(passes);
        const Figures figures{seconds * 1e9 / total, static_cast<double>(tsc_ticks) / total,
                              static_cast<double>(cycles) / total, total / seconds};
        if (run == 0 || figures.ns < best.ns) best = figures;
    }
    return best;
}

struct SpeedRow {
    int32_t key_bits;
    const char *operation;  // "encrypt", "decrypt" or "key_setup"
    Figures figures;
};

std::string figure(double value, bool available, const char *format) {
    if (!available) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string json_number(double value, bool available) {
    return available ? figure(value, true, "%.3f") : "null";
}

int run_speed(const Invocation &inv) {
    const LibraryFile library = loaded_library();
    const SboxPath path = library_sbox_path();
    CycleCounter counter;
    const bool tsc = CAMELLIA_TOOL_X86 != 0;

    std::vector<SpeedRow> rows;
    std::vector<uint8_t> blocks(CAMELLIA_BLOCK_SIZE * kSpeedBlocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const Example &e : kRfcExamples) {
        const Key key = parse_key(inv.command, e.key);
        const KeyTable table(key);
        uint8_t *data = blocks.data();
        const double bytes = static_cast<double>(blocks.size());
        rows.push_back({key.bits, "encrypt", measure(counter, bytes, [&] {
                            for (int b = 0; b < kSpeedBlocks; ++b)
                                Camellia_Encrypt(key.bits, data + 16 * b, table.bytes, data + 16 * b);
                        })});
        rows.push_back({key.bits, "decrypt", measure(counter, bytes, [&] {
                            for (int b = 0; b < kSpeedBlocks; ++b)
                                Camellia_Decrypt(key.bits, data + 16 * b, table.bytes, data + 16 * b);
                        })});
        uint8_t scratch[CAMELLIA_TABLE_SIZE];
        rows.push_back({key.bits, "key_setup", measure(counter, kSpeedKeySetups, [&] {
                            for (int k = 0; k < kSpeedKeySetups; ++k)
                                Camellia_Ekeygen(key.bits, key.bytes.data(), scratch);
                        })});
    }

    const bool cycles = counter.available();
    if (inv.json) {
        std::printf("{\"library\": {\"path\": %s, \"version\": %s}, ", json_string(library.path).c_str(),
                    library.version.empty() ? "null" : json_string(library.version).c_str());
        std::printf("\"sbox_path\": {\"name\": %s, \"constant_time\": %s, \"pinned\": %s}, ",
                    json_string(path.name).c_str(), yes_no(path.constant_time()), yes_no(path.pinned));
        std::printf("\"tsc_available\": %s, \"core_cycles_available\": %s, ", yes_no(tsc), yes_no(cycles));
        std::printf("\"core_cycles_unavailable_because\": %s, ",
                    cycles ? "null" : json_string(counter.reason()).c_str());
        std::printf("\"runs\": %d, \"min_run_seconds\": %.3f, \"blocks_per_pass\": %d, \"results\": [\n",
                    kSpeedRuns, kSpeedRunSeconds, kSpeedBlocks);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SpeedRow &r = rows[i];
            const Figures &f = r.figures;
            const bool setup = std::strcmp(r.operation, "key_setup") == 0;
            if (setup)
                std::printf("  {\"key_bits\": %d, \"operation\": \"key_setup\", \"ns_per_key_setup\": %s, "
                            "\"tsc_ticks_per_key_setup\": %s, \"core_cycles_per_key_setup\": %s}",
                            static_cast<int>(r.key_bits), json_number(f.ns, true).c_str(),
                            json_number(f.tsc_ticks, tsc).c_str(), json_number(f.cycles, cycles).c_str());
            else
                std::printf("  {\"key_bits\": %d, \"operation\": \"%s\", \"mb_per_s\": %s, "
                            "\"ns_per_block\": %s, \"tsc_ticks_per_byte\": %s, "
                            "\"core_cycles_per_byte\": %s}",
                            static_cast<int>(r.key_bits), r.operation,
                            json_number(f.units_per_second / 1e6, true).c_str(),
                            json_number(16 * f.ns, true).c_str(), json_number(f.tsc_ticks, tsc).c_str(),
                            json_number(f.cycles, cycles).c_str());
            std::printf("%s\n", i + 1 == rows.size() ? "" : ",");
        }
        std::printf("]}\n");
        return kExitOk;
    }
    std::printf("%s\n%s\n", library_line(library).c_str(), sbox_path_line(path).c_str());
    std::printf("time-stamp counter: %s\n",
                tsc ? "read; its ticks run at a fixed rate and are not core cycles"
                    : "unavailable on this processor");
    std::printf("core cycles: %s\n", cycles ? "read from the processor's performance counter"
                                            : ("unavailable (" + counter.reason() + ")").c_str());
    std::printf("each figure: the fastest of %d runs of at least %.1f s; blocks: %d of 16 bytes "
                "in place\n\n",
                kSpeedRuns, kSpeedRunSeconds, kSpeedBlocks);
    std::printf("%-8s  %-9s  %9s  %9s  %14s  %16s\n", "key bits", "operation", "MB/s", "ns/block",
                "TSC ticks/byte", "core cycles/byte");
    for (const SpeedRow &r : rows) {
        if (std::strcmp(r.operation, "key_setup") == 0) continue;
        const Figures &f = r.figures;
        std::printf("%-8d  %-9s  %9s  %9s  %14s  %16s\n", static_cast<int>(r.key_bits), r.operation,
                    figure(f.units_per_second / 1e6, true, "%.1f").c_str(),
                    figure(16 * f.ns, true, "%.1f").c_str(), figure(f.tsc_ticks, tsc, "%.2f").c_str(),
                    figure(f.cycles, cycles, "%.2f").c_str());
    }
    std::printf("\n%-8s  %-9s  %9s  %15s  %17s\n", "key bits", "operation", "ns/setup",
                "TSC ticks/setup", "core cycles/setup");
    for (const SpeedRow &r : rows) {
        if (std::strcmp(r.operation, "key_setup") != 0) continue;
        const Figures &f = r.figures;
        std::printf("%-8d  %-9s  %9s  %15s  %17s\n", static_cast<int>(r.key_bits), "key setup",
                    figure(f.ns, true, "%.1f").c_str(), figure(f.tsc_ticks, tsc, "%.1f").c_str(),
                    figure(f.cycles, cycles, "%.1f").c_str());
    }
    return kExitOk;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// A key file holds one key; anything longer is not one.
constexpr std::size_t kKeyFileLimit = 4096;

// The key from --key-file: the file's text with the white space around it
// cut off, and the offset of what is left.
std::pair<std::string, std::size_t> read_key_file(const std::string &command, const std::string &name) {
    std::FILE *file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) fail(command, "--key-file: cannot open " + shown(name) + ": " + std::strerror(errno));
    std::string text(kKeyFileLimit + 1, '\0');
    const std::size_t n = std::fread(text.data(), 1, text.size(), file);
    const bool error = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (error) fail(command, "--key-file: cannot read " + shown(name));
    if (n > kKeyFileLimit)
        fail(command, "--key-file: " + shown(name) + " holds more than " +
                          std::to_string(kKeyFileLimit) + " bytes, expected one key in hex");
    text.resize(n);
    static const char space[] = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {"", 0};
    const std::size_t last = text.find_last_not_of(space);
    return {text.substr(first, last - first + 1), first};
}

struct Command {
    const char *name;
    std::vector<const char *> operands;
    const char *usage;
    int (*run)(const Invocation &);
};

const std::vector<Command> &commands() {
    static const std::vector<Command> table = {
        {"examples", {}, "camellia-tool [examples]", run_examples},
        {"encrypt", {"KEY", "BLOCK"}, "camellia-tool encrypt KEY BLOCK", run_block},
        {"decrypt", {"KEY", "BLOCK"}, "camellia-tool decrypt KEY BLOCK", run_block},
        {"keytable", {"KEY"}, "camellia-tool keytable KEY", run_keytable},
        {"trace", {"KEY", "BLOCK"}, "camellia-tool trace [--decrypt] KEY BLOCK", run_trace},
        {"speed", {}, "camellia-tool speed", run_speed},
    };
    return table;
}

int run(int argc, char **argv) {
    Invocation inv{"", {}, false, false, std::nullopt, "", 0};
    bool help = false, version = false, options_ended = false;
    // The first mistake among the options is reported only once the whole
    // line is read: --help and --version win over every mistake on the line.
    std::optional<std::string> option_error;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended)
            words.push_back(arg);
        else if (arg == "--")
            options_ended = true;
        else if (arg == "-h" || arg == "--help")
            help = true;
        else if (arg == "--version")
            version = true;
        else if (arg == "--json")
            inv.json = true;
        else if (arg == "--decrypt")
            inv.decrypt = true;
        else if (arg == "--key-file" || arg.rfind("--key-file=", 0) == 0) {
            std::optional<std::string> file;
            if (arg != "--key-file")
                file = arg.substr(std::strlen("--key-file="));
            else if (i + 1 < argc)
                file = argv[++i];
            if (option_error) continue;
            if (!file)
                option_error = "--key-file needs a FILE (- for standard input)";
            else if (inv.key_file)
                option_error = "--key-file given twice";
            else
                inv.key_file = file;
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (!option_error) option_error = "unknown option " + shown(arg);
        } else
            words.push_back(arg);
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (version) {
        std::printf("%s (libcamellia) %s\n%s\n%s\n", kProgram, CAMELLIA_VERSION,
                    library_line(loaded_library()).c_str(), sbox_path_line(library_sbox_path()).c_str());
        return kExitOk;
    }
    if (option_error) fail("", *option_error);

    inv.command = words.empty() ? "examples" : words[0];
    const Command *command = nullptr;
    for (const Command &c : commands())
        if (inv.command == c.name) command = &c;
    if (!command)
        fail("", "unknown command " + shown(inv.command) +
                     ", expected examples, encrypt, decrypt, keytable, trace or speed");
    inv.operands.assign(words.begin() + (words.empty() ? 0 : 1), words.end());
    // With --key-file, KEY is not on the command line.
    std::vector<const char *> expected = command->operands;
    const bool takes_key = !expected.empty() && std::strcmp(expected[0], "KEY") == 0;
    if (inv.key_file && !takes_key)
        fail(inv.command, "--key-file applies only to encrypt, decrypt, keytable and trace");
    std::string usage = command->usage;
    if (inv.key_file) {
        expected.erase(expected.begin());
        usage.replace(usage.find(" KEY"), 4, "");
        usage.insert(std::strlen(kProgram), " --key-file FILE");
    }
    if (inv.operands.size() < expected.size())
        fail(inv.command, std::string("missing ") + expected[inv.operands.size()] + ", usage: " + usage);
    if (inv.operands.size() > expected.size())
        fail(inv.command, "unexpected argument " + shown(inv.operands[expected.size()]) +
                              ", usage: " + usage);
    if (inv.decrypt && command->run != run_trace)
        fail(inv.command, "--decrypt applies only to trace");
    if (inv.key_file) {
        std::tie(inv.key_text, inv.key_offset) = read_key_file(inv.command, *inv.key_file);
    } else if (takes_key) {
        inv.key_text = inv.operands[0];
        inv.operands.erase(inv.operands.begin());
    }
    return command->run(inv);
}

} // namespace

int main(int argc, char **argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return kExitUsage;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", kProgram);
        return kExitMismatch;
    }
    return status;
}
