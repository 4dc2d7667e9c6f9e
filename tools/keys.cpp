// SPDX-License-Identifier: MIT
// camellia-tool: key material in and out: the wipe, KEY and BLOCK from hex,
// the key table's block operations, and the key file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tool.h"

namespace camellia_tool {

// Zeroes n bytes at p in a way the compiler must keep: the empty assembly
// statement may read the memory, so the stores before it are not dead.
void wipe(void *p, std::size_t n) {
    if (n == 0) return;
    std::memset(p, 0, n);
#if defined(__GNUC__)
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    for (volatile unsigned char *v = static_cast<volatile unsigned char *>(p); n--; ++v) *v = 0;
#endif
}

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits to bytes; spaces and tabs are skipped anywhere. `origin`
// names where the text came from, `expected` what it should hold. A
// character that is not a digit is named by its position, never shown: it
// may be part of a key.
Bytes parse_hex(std::string_view command, const HexOrigin &origin, std::string_view text, const char *expected) {
    Text digits;
    digits.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') continue;
        if (digit_value(c) < 0)
            refuse(command, origin, "the character at position " + std::to_string(origin.offset + i + 1) +
                                        " is not a hex digit, expected " + expected);
        digits += c;
    }
    if (digits.size() % 2 != 0)
        refuse(command, origin,
               "an odd number of hex digits (" + std::to_string(digits.size()) + "), expected " + expected);
    Bytes out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(digit_value(digits[i]) * 16 + digit_value(digits[i + 1])));
    return out;
}

std::string size_error(std::size_t bytes, const char *expected) {
    return std::to_string(2 * bytes) + " hex digits (" + std::to_string(bytes) +
           (bytes == 1 ? " byte" : " bytes") + "), expected " + expected;
}

} // namespace

// A KEY or BLOCK argument that is wrong makes the command line wrong (exit
// status 2); a key file that is wrong is a failure of the run (exit status
// 1), since the command line that named it was right.
[[noreturn]] void refuse(std::string_view command, const HexOrigin &origin, const std::string &what) {
    if (origin.key_file) fail_run(command, origin.name + ": " + what);
    fail(command, origin.name + ": " + what);
}

Key parse_key(std::string_view command, std::string_view text, const HexOrigin &origin) {
    static const char expected[] = "32, 48 or 64 hex digits (16, 24 or 32 bytes)";
    Bytes b = parse_hex(command, origin, text, expected);
    if (b.size() != 16 && b.size() != 24 && b.size() != 32) refuse(command, origin, size_error(b.size(), expected));
    const auto bits = static_cast<int32_t>(8 * b.size());
    return Key{bits, std::move(b)};
}

Bytes parse_block(std::string_view command, std::string_view text) {
    static const char expected[] = "32 hex digits (16 bytes)";
    const HexOrigin origin{"BLOCK", false, 0};
    Bytes b = parse_hex(command, origin, text, expected);
    if (b.size() != CAMELLIA_BLOCK_SIZE) refuse(command, origin, size_error(b.size(), expected));
    return b;
}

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

namespace {

// A key file holds one key, with whatever white space a person leaves
// around it; anything longer is not a key file (and /dev/zero or an endless
// pipe stops here).
constexpr std::size_t kKeyFileLimit = 64 * 1024;

#if defined(_WIN32)
int open_for_reading(const char *name) { return _open(name, _O_RDONLY | _O_BINARY); }
long read_some(int fd, char *buffer, std::size_t n) {
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
void close_file(int fd) { _close(fd); }
// Windows refuses to open a directory at all (EACCES), so the name is asked.
bool is_directory(const char *name, int) {
    struct _stat64 st;
    return _stat64(name, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}
constexpr int kStandardInput = 0;
#else
int open_for_reading(const char *name) { return open(name, O_RDONLY); }
long read_some(int fd, char *buffer, std::size_t n) { return static_cast<long>(read(fd, buffer, n)); }
void close_file(int fd) { close(fd); }
bool is_directory(const char *, int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
constexpr int kStandardInput = STDIN_FILENO;
#endif

} // namespace

// The key from --key-file: the file's text with the white space around it
// cut off, and the offset of what is left. Read with the system's calls
// into a buffer of the tool's own, so that no stdio buffer keeps a copy.
// Every failure names the file as `origin` does (by its position on the
// command line, never by what the user typed: that may be a key given in
// the wrong place), with the reason, and is a failure of the run.
std::pair<Text, std::size_t> read_key_file(std::string_view command, const HexOrigin &origin,
                                           std::string_view name) {
    const bool standard_input = name == "-";
    const Text path(name);
    const int fd = standard_input ? kStandardInput : open_for_reading(path.c_str());
    const int open_error = errno;
    if (is_directory(path.c_str(), fd)) {
        if (fd >= 0 && !standard_input) close_file(fd);
        refuse(command, origin, "a directory, expected a file holding one key in hex");
    }
    if (fd < 0) refuse(command, origin, std::string("cannot be opened: ") + std::strerror(open_error));
#if defined(_WIN32)
    if (standard_input) _setmode(fd, _O_BINARY);
#endif
    Text text(kKeyFileLimit + 1, '\0');
    std::size_t n = 0;
    int error = 0;
    while (n < text.size()) {
        const long got = read_some(fd, &text[n], text.size() - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    if (!standard_input) close_file(fd);
    if (error) refuse(command, origin, std::string("cannot be read: ") + std::strerror(error));
    if (n > kKeyFileLimit)
        refuse(command, origin,
               "more than " + std::to_string(kKeyFileLimit) + " bytes, expected one key in hex with white space around it");
    static const char space[] = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first >= n) return {Text(), 0};
    const std::size_t last = text.find_last_not_of(space, n - 1);
    return {text.substr(first, last - first + 1), first};
}

} // namespace camellia_tool
