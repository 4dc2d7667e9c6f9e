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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camellia.h"

#ifndef CAMELLIA_VERSION
#error "the build defines CAMELLIA_VERSION as the project version"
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
    "\n"
    "KEY is 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key), BLOCK 32 hex digits.\n"
    "Either case is accepted; spaces and tabs are ignored, any other character is an error.\n"
    "\n"
    "Options:\n"
    "  --json       print JSON instead of text\n"
    "  --decrypt    with trace: trace decryption\n"
    "  -h, --help   print this help, even if the rest of the line is wrong\n"
    "  --version    print the version camellia-tool was built as (the library\n"
    "               reports no version of its own)\n"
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
    "67673138549669730857065648eabe43\n";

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
Bytes parse_hex(const std::string &command, const char *name, const std::string &text,
                const char *expected) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') continue;
        if (digit_value(c) < 0)
            fail(command, std::string(name) + ": " + shown(std::string_view(text).substr(i, 1)) +
                              " at position " + std::to_string(i + 1) +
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

Key parse_key(const std::string &command, const std::string &text) {
    static const char expected[] = "32, 48 or 64 hex digits (16, 24 or 32 bytes)";
    Bytes b = parse_hex(command, "KEY", text, expected);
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

struct Invocation {
    std::string command;
    std::vector<std::string> operands;
    bool json;
    bool decrypt;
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
    const Key key = parse_key(inv.command, inv.operands[0]);
    const Bytes in = parse_block(inv.command, inv.operands[1]);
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
    const Key key = parse_key(inv.command, inv.operands[0]);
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
    const Key key = parse_key(inv.command, inv.operands[0]);
    const Bytes input = parse_block(inv.command, inv.operands[1]);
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
    };
    return table;
}

int run(int argc, char **argv) {
    Invocation inv{"", {}, false, false};
    bool help = false, version = false;
    // The first unknown option is reported only once the whole line is read:
    // --help and --version win over every mistake on the line.
    std::optional<std::string> unknown_option;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            help = true;
        else if (arg == "--version")
            version = true;
        else if (arg == "--json")
            inv.json = true;
        else if (arg == "--decrypt")
            inv.decrypt = true;
        else if (arg.size() > 1 && arg[0] == '-') {
            if (!unknown_option) unknown_option = arg;
        } else
            words.push_back(arg);
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (version) {
        std::printf("%s (libcamellia) %s\n", kProgram, CAMELLIA_VERSION);
        return kExitOk;
    }
    if (unknown_option) fail("", "unknown option " + shown(*unknown_option));

    inv.command = words.empty() ? "examples" : words[0];
    const Command *command = nullptr;
    for (const Command &c : commands())
        if (inv.command == c.name) command = &c;
    if (!command)
        fail("", "unknown command " + shown(inv.command) +
                     ", expected examples, encrypt, decrypt, keytable or trace");
    inv.operands.assign(words.begin() + (words.empty() ? 0 : 1), words.end());
    if (inv.operands.size() < command->operands.size())
        fail(inv.command, std::string("missing ") + command->operands[inv.operands.size()] +
                              ", usage: " + command->usage);
    if (inv.operands.size() > command->operands.size())
        fail(inv.command, "unexpected argument " +
                              shown(inv.operands[command->operands.size()]) +
                              ", usage: " + command->usage);
    if (inv.decrypt && command->run != run_trace)
        fail(inv.command, "--decrypt applies only to trace");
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
