// SPDX-License-Identifier: MIT
// camellia-tool: runs the RFC 3713 examples, encrypts and decrypts single
// blocks, prints key tables and traces every step of a block operation.
// It is a client of the library like any other: it calls only the exports
// of camellia.h, so its output also shows the library as a caller sees it.
//
// Exit status: 0 success; 1 a run-time failure: a result that does not
// match (an RFC 3713 example, or a trace against Camellia_Encrypt /
// Camellia_Decrypt), output that could not be written, a key file that
// cannot be read or does not hold a key, or a library built for a path
// this processor lacks; 2 a bad command line.
//
// What it reports of the library comes from the library it loaded: the file
// that holds the exports it calls (dladdr, or the module of an export on
// Windows) and the record that file carries of itself (its version, its
// configured path, and where its run-time choice can be read).
//
// Keys. No output shows key material but where the command exists to show
// it (keytable; trace's whitening steps); no message quotes an argument,
// only its position. Every copy of the key the tool makes (the key file's
// text, the parsed key, the key table, their formatted output, the output
// buffer) is wiped before the tool exits, on every way out.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "library.h"
#include "tool.h"

namespace camellia_tool {
namespace {

// Standard output through a buffer of the tool's own, wiped once the output
// is written (stdio would keep formatted key tables in a buffer of its own).
char g_output_buffer[8192];

// The stack below main's frame, as deep as the tool's calls and the
// library's reach, zeroed once they have returned: the frames of the
// parsers, of printf and of Camellia_Ekeygen held key material.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void wipe_stack() {
    unsigned char below[64 * 1024];
    wipe(below, sizeof below);
}

const char kHelp[] =
    "Usage: camellia-tool [--json] [COMMAND ARGUMENTS]\n"
    "The Camellia block cipher of RFC 3713 on single 16-byte blocks, through libcamellia.\n"
    "\n"
    "Commands:\n"
    "  (none), examples             run the RFC 3713 examples (128-, 192- and 256-bit keys)\n"
    "  encrypt KEY BLOCK            print the encrypted block\n"
    "  decrypt KEY BLOCK            print the decrypted block\n"
    "  keytable KEY                 print the key table: slot, bytes, subkey, value\n"
    "                               (key material: kw1 and kw2 are the key's first 128 bits)\n"
    "  trace [--decrypt] KEY BLOCK  print the block after every step of encryption\n"
    "                               (or decryption), checked against the library; its\n"
    "                               first whitening shows BLOCK XOR the key's first 128 bits\n"
    "  speed                        measure the library on this machine: encryption,\n"
    "                               decryption and key setup for each key length,\n"
    "                               each line written as soon as it is measured\n"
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
    "                   white space around it ignored, at most 64 KiB in all\n"
    "  --               end of options: every later argument is an operand\n"
    "  -h, --help       print this help, even if the rest of the line is wrong\n"
    "  --version        print the version, the library file loaded and its version,\n"
    "                   and the S-box path that library takes on this processor;\n"
    "                   it takes no operand and no other option but --json\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a run-time failure, one line on stderr: a result that does not match (an\n"
    "     RFC 3713 example, or a trace that differs from the library), output that\n"
    "     could not be written, a key file that cannot be read or does not hold a\n"
    "     key, or a library built for a path this processor lacks\n"
    "  2  a bad command line: one line on stderr naming the argument's position,\n"
    "     nothing on stdout\n"
    "No message repeats an argument, a key file's name included: it may be a key.\n"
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

// --version: the tool, the library file loaded with its version, and the
// S-box path it takes here; a report, so exit status 0 even for a library
// that cannot run here, or one that records nothing of itself.
int run_version(bool json) {
    const LibraryReport library = library_report();
    if (json)
        std::printf("{\"tool\": {\"name\": \"%s\", \"version\": \"%s\"}, %s}\n", kProgram, CAMELLIA_VERSION_STRING,
                    library_json(library).c_str());
    else
        std::printf("%s (libcamellia) %s\n%s\n%s\n", kProgram, CAMELLIA_VERSION_STRING, library_line(library).c_str(),
                    sbox_path_line(library.path).c_str());
    return kExitOk;
}

// A command line word that is not an option, and where it stood (its
// argument number, 1 for the first after the program's name). Messages name
// the position, never the word: it may be a key.
struct Word {
    std::string_view text;
    int position;
};

std::string argument(int position) { return "argument " + std::to_string(position); }

int run(int argc, char **argv) {
    Invocation inv{"", {}, false, false, std::nullopt, Text(), {"KEY", false, 0}};
    bool help = false, version = false, options_ended = false;
    // The first mistake among the options is reported only once the whole
    // line is read: --help wins over every mistake on the line.
    std::optional<std::string> option_error;
    // The first argument that --version cannot go with: an operand, or any
    // option but --json (and --help, which wins).
    int beside_version = 0;
    std::vector<Word> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool goes_with_version =
            !options_ended && (arg == "--json" || arg == "--version" || arg == "-h" || arg == "--help");
        if (!goes_with_version && !beside_version) beside_version = i;
        if (options_ended)
            words.push_back({arg, i});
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
        else if (arg == "--key-file" || arg.substr(0, std::strlen("--key-file=")) == "--key-file=") {
            std::optional<std::string_view> file;
            if (arg != "--key-file")
                file = arg.substr(std::strlen("--key-file="));
            else if (i + 1 < argc)
                file = argv[++i];
            if (option_error) continue;
            if (!file) {
                option_error = "--key-file needs a FILE (- for standard input)";
            } else if (inv.key_file) {
                option_error = "--key-file given twice";
            } else {
                inv.key_file = file;
                // The argument that holds the name (this one, or the next).
                inv.key_origin = {"key file (" + (*file == "-" ? std::string("standard input") : argument(i)) + ")",
                                  true, 0};
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (!option_error)
                option_error = argument(i) + " is an unknown option, expected --json, --decrypt, --key-file, "
                                             "--, -h, --help or --version";
        } else
            words.push_back({arg, i});
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (option_error) fail("", *option_error);
    if (version && beside_version)
        fail("--version", argument(beside_version) + " is one too many, expected nothing but --json");
    if (version) return run_version(inv.json);

    inv.command = words.empty() ? "examples" : words[0].text;
    const Command *command = nullptr;
    for (const Command &c : commands())
        if (inv.command == c.name) command = &c;
    if (!command)
        fail("", argument(words[0].position) +
                     " is not a command, expected examples, encrypt, decrypt, keytable, trace or speed");
    const std::size_t first_operand = words.empty() ? 0 : 1;
    for (std::size_t w = first_operand; w < words.size(); ++w) inv.operands.push_back(words[w].text);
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
        fail(inv.command, argument(words[first_operand + expected.size()].position) + " is one too many, expected " +
                              (expected.empty() ? std::string("nothing after ") + command->name
                                                : std::string("nothing after ") + expected.back()) +
                              ", usage: " + usage);
    if (inv.decrypt && command->run != run_trace)
        fail(inv.command, "--decrypt applies only to trace");
    // Before the first call into the library: one built for a path this
    // processor lacks would die of an illegal instruction.
    const LibraryReport library = library_report();
    if (!library.path.runs_here()) throw RunError{cannot_run_message(library)};
    if (inv.key_file) {
        std::tie(inv.key_text, inv.key_origin.offset) = read_key_file(inv.command, inv.key_origin, *inv.key_file);
    } else if (takes_key) {
        inv.key_text = inv.operands[0];
        inv.operands.erase(inv.operands.begin());
    }
    return command->run(inv);
}

// Runs the command line, writes what is left of standard output, and wipes
// what may hold key material: the output buffer and the stack the work used
// (the heap's copies were wiped as they were freed).
int run_and_wipe(int argc, char **argv) {
    int status;
    std::string message;
    try {
        status = run(argc, argv);
    } catch (const UsageError &e) {
        message = e.message;
        status = kExitUsage;
    } catch (const RunError &e) {
        message = e.message;
        status = kExitFailure;
    }
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int write_error = errno;
    wipe(g_output_buffer, sizeof g_output_buffer);
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
    if (!written && status != kExitUsage) {
        if (message.empty())
            std::fprintf(stderr, "%s: cannot write to standard output: %s\n", kProgram, std::strerror(write_error));
        status = kExitFailure;
    }
    return status;
}

} // namespace
} // namespace camellia_tool

int main(int argc, char **argv) {
#if !defined(_WIN32)
    // A closed pipe is a failed write (exit status 1), not death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::setvbuf(stdout, camellia_tool::g_output_buffer, _IOFBF, sizeof camellia_tool::g_output_buffer);
    const int status = camellia_tool::run_and_wipe(argc, argv);
    camellia_tool::wipe_stack();
    return status;
}
