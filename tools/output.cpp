// SPDX-License-Identifier: MIT
// camellia-tool: the forms of its output: hex, JSON values, figures, and
// the one line of an error.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool.h"

namespace camellia_tool {

namespace {

std::string message_for(std::string_view command, const std::string &what) {
    std::string message = std::string(kProgram) + ": ";
    if (!command.empty()) message += std::string(command) + ": ";
    return message + what;
}

} // namespace

[[noreturn]] void fail(std::string_view command, const std::string &what) {
    throw UsageError{message_for(command, what) + " (see " + kProgram + " --help)"};
}

[[noreturn]] void fail_run(std::string_view command, const std::string &what) {
    throw RunError{message_for(command, what)};
}

Text hex(const uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    Text s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

Text hex(const Bytes &b) { return hex(b.data(), b.size()); }

const char *yes_no(bool b) { return b ? "true" : "false"; }

std::string joined(const std::vector<const char *> &names, const char *separator) {
    std::string s;
    for (const char *n : names) s += (s.empty() ? "" : separator) + std::string(n);
    return s;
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

std::string figure(double value, bool available, const char *format) {
    if (!available) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string json_number(double value, bool available) {
    return available ? figure(value, true, "%.3f") : "null";
}

// Whether what was written so far reached standard output. A closed pipe
// or a full disk shows here, before speed spends seconds measuring.
void check_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail_run("", std::string("cannot write to standard output: ") + std::strerror(errno));
}

} // namespace camellia_tool
