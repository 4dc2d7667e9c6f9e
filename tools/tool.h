// SPDX-License-Identifier: MIT
// camellia-tool's shared pieces: its exit statuses, the wiping of key
// material, its errors, keys and key tables, the command line as read, and
// what each file gives the others (tool_main.cpp: the command line;
// keys.cpp: keys, blocks and the key file; commands.cpp and speed.cpp: the
// commands; output.cpp: text and JSON formatting; library.cpp, in
// library.h: the library as loaded).
#ifndef CAMELLIA_TOOL_H
#define CAMELLIA_TOOL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camellia.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CAMELLIA_TOOL_X86 1
#else
#define CAMELLIA_TOOL_X86 0
#endif

namespace camellia_tool {

constexpr const char *kProgram = "camellia-tool";
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Zeroes n bytes at p in a way the compiler must keep: the empty assembly
// statement may read the memory, so the stores before it are not dead.
void wipe(void *p, std::size_t n);

// An allocator whose memory is wiped before it is freed: every buffer that
// may hold key material (a vector that grows, a string that is copied)
// leaves nothing behind on the heap.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &) {}
    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) {
        wipe(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U> &) const { return true; }
    template <typename U>
    bool operator!=(const WipingAllocator<U> &) const { return false; }
};

// Bytes and text that may hold key material. A string short enough to sit
// inside its object lives on the stack, which main wipes before it returns.
using Bytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
using Text = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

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

// A bad command line (exit status 2), or a failure while running (exit
// status 1); main prints the message as the one line on stderr.
struct UsageError {
    std::string message;
};
struct RunError {
    std::string message;
};

// The message of `what` in `command` (may be empty), as a UsageError (with
// a pointer to --help) or a RunError.
[[noreturn]] void fail(std::string_view command, const std::string &what);
[[noreturn]] void fail_run(std::string_view command, const std::string &what);

struct Key {
    int32_t bits;
    Bytes bytes;
};

// A key table together with the facts needed to read it; wiped when it
// goes.
struct KeyTable {
    uint8_t bytes[CAMELLIA_TABLE_SIZE];
    int slots;
    const char *const *names;

    explicit KeyTable(const Key &key)
        : slots(key.bits == 128 ? CAMELLIA_TABLE_SLOTS_128 : CAMELLIA_TABLE_SLOTS),
          names(key.bits == 128 ? kSlotNames128 : kSlotNames) {
        Camellia_Ekeygen(key.bits, key.bytes.data(), bytes);
    }
    ~KeyTable() { wipe(bytes, sizeof bytes); }
    KeyTable(const KeyTable &) = delete;
    KeyTable &operator=(const KeyTable &) = delete;
    const uint8_t *slot(int s) const { return bytes + 8 * s; }
};

// Where the text of a KEY or BLOCK came from, as messages name it: "KEY"
// or "BLOCK" for an argument, the key file by its position on the command
// line ("key file (argument 3)") or as "key file (standard input)", never
// by what the user typed. `offset` is the position of the text's first
// byte in what the user gave (a key file's leading white space), so that a
// position in a message names the user's byte.
struct HexOrigin {
    std::string name;
    bool key_file;
    std::size_t offset;
};

// The command line, read. A command's KEY is taken out of its operands into
// key_text, from the command line or from the key file; key_origin says
// which.
struct Invocation {
    std::string_view command;
    std::vector<std::string_view> operands;
    bool json;
    bool decrypt;
    std::optional<std::string_view> key_file;
    Text key_text;
    HexOrigin key_origin;
};

// keys.cpp: KEY and BLOCK from hex text, the library's block operations,
// and the key from --key-file: the file's text with the white space around
// it cut off, and the offset of what is left. A bad KEY or BLOCK argument
// is a UsageError, a bad key file a RunError (refuse).
[[noreturn]] void refuse(std::string_view command, const HexOrigin &origin, const std::string &what);
Key parse_key(std::string_view command, std::string_view text, const HexOrigin &origin = {"KEY", false, 0});
Bytes parse_block(std::string_view command, std::string_view text);
Bytes encrypt(const Key &key, const KeyTable &table, const Bytes &in);
Bytes decrypt(const Key &key, const KeyTable &table, const Bytes &in);
std::pair<Text, std::size_t> read_key_file(std::string_view command, const HexOrigin &origin,
                                           std::string_view name);

// output.cpp
Text hex(const uint8_t *p, std::size_t n);
Text hex(const Bytes &b);
const char *yes_no(bool b);
std::string joined(const std::vector<const char *> &names, const char *separator);
std::string json_string(const std::string &text);
std::string figure(double value, bool available, const char *format);
std::string json_number(double value, bool available);
void check_output();

// The commands (commands.cpp, speed.cpp): each prints its result and
// returns the exit status.
int run_examples(const Invocation &inv);
int run_block(const Invocation &inv);
int run_keytable(const Invocation &inv);
int run_trace(const Invocation &inv);
int run_speed(const Invocation &inv);

} // namespace camellia_tool

#endif // CAMELLIA_TOOL_H
