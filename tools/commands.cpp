// SPDX-License-Identifier: MIT
// camellia-tool's commands on blocks and keys: examples, encrypt, decrypt,
// keytable and trace, in text or JSON.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "tool.h"

namespace camellia_tool {

// Runs the tool's commands on single blocks and keys, each printing text or JSON as the invocation
// asks. Every command parses its hex input first, builds a KeyTable from the key, and only then
// uses the table. The example and block commands go through the encrypt and decrypt helpers, while
// the trace rebuilds the cipher from its building blocks, recording the state after each step, and
// compares its last state with what those helpers return. A mismatch is reported after the normal
// output, so the printed results are complete by then.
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
        // The bool adds 0 or 1, so an example counts only when both directions hold.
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
        // Runs after the ciphertext check so that both faults can share one verdict: a lone
        // decryption fault replaces "ok", and a second one is appended to the existing text after
        // a comma.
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
    // With 2 of 3 matching, the message says 1 of 3 do not match.
    if (matching != total)
        fail_run(inv.command, std::to_string(total - matching) + " of " + std::to_string(total) +
                                  " RFC 3713 examples do not match");
    return kExitOk;
}

int run_block(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_origin);
    const Bytes in = parse_block(inv.command, inv.operands[0]);
    const KeyTable table(key);
    // Any command name other than "encrypt" decrypts, and the JSON labels of input and output swap
    // with it.
    const bool enc = inv.command == "encrypt";
    const Bytes out = enc ? encrypt(key, table, in) : decrypt(key, table, in);
    if (inv.json)
        std::printf("{\"key_bits\": %d, \"%s\": \"%s\", \"%s\": \"%s\"}\n", static_cast<int>(key.bits),
                    enc ? "plaintext" : "ciphertext", hex(in).c_str(), enc ? "ciphertext" : "plaintext",
                    hex(out).c_str());
    else
        std::printf("%s\n", hex(out).c_str());
    return kExitOk;
}

int run_keytable(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_origin);
    const KeyTable table(key);
    if (inv.json) std::printf("{\"key_bits\": %d, \"slots\": [\n", static_cast<int>(key.bits));
    // A slot is 8 bytes of the table, so slot 3 covers bytes 24 to 31.
    for (int s = 0; s < table.slots; ++s) {
        const Text value = hex(table.slot(s), 8);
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

namespace {

// One traced state: the step that produced it, the subkeys it used (in the
// order passed to the building block) and the block after it.
struct TraceStep {
    std::string step;
    // Counts from 1; 0 marks a step that is not a round, and both output forms then leave the
    // number out.
    int round;
    // Pointers copied from the table's names; the step does not own them.
    std::vector<const char *> subkeys;
    Bytes state;
};

// Compares two characters only, so a name such as "ke1" matches while "k1" and "kw1" do not.
bool is_fl_subkey(const char *name) { return std::strncmp(name, "ke", 2) == 0; }

// Encryption walks the key table upwards, decryption downwards. Rounds
// alternate between updating R from L (odd rounds) and L from R (even
// rounds), with no exchange in between; both directions have an even number
// of rounds between FL layers, so the alternation needs no reset. The FL
// layer takes its two subkeys in walking order, which exchanges them for
// decryption.
std::vector<TraceStep> trace_steps(const KeyTable &table, const Bytes &input, bool decrypting) {
    // First slot of the last whitening pair: 24 when the table has 26 slots, as with a 128-bit
    // key.
    const int last = table.slots - 2;
    const int first_whitening = decrypting ? last : 0;
    const int final_whitening = decrypting ? 0 : last;
    const auto name = [&](int s) { return table.names[s]; };

    uint8_t state[CAMELLIA_BLOCK_SIZE];
    std::vector<TraceStep> steps;
    // Copies the state as it stands at the call, so each call must follow the operation it
    // describes.
    const auto record = [&](const char *step, int round, std::vector<const char *> subkeys) {
        steps.push_back({step, round, std::move(subkeys), Bytes(state, state + sizeof state)});
    };

    // The input must hold at least a whole block; parse_block supplies it in run_trace.
    std::memcpy(state, input.data(), sizeof state);
    record("input", 0, {});
    XorBlock(state, table.slot(first_whitening), state);
    record("whitening", 0, {name(first_whitening), name(first_whitening + 1)});
    // Leaves out the two whitening pairs, one at each end: 26 slots leave 22, which are 18 rounds
    // and two FL layers of two subkeys each.
    const int between_whitenings = table.slots - 4;
    int round = 0;
    // The header has no increment because a step uses up one slot for a round but two for an FL
    // layer.
    for (int i = 0; i < between_whitenings;) {
        // With 26 slots, encryption goes from slot 2 up to 23 and decryption from 23 down to 2.
        const int s = decrypting ? last - 1 - i : 2 + i;
        if (is_fl_subkey(name(s))) {
            const int s2 = decrypting ? s - 1 : s + 1;
            Camellia_FLlayer(state, table.slot(s), table.slot(s2));
            record("FL layer", 0, {name(s), name(s2)});
            i += 2;
        } else {
            // FL layers do not advance the count, so its parity alone tells which half is updated:
            // after six rounds and an FL layer, round 7 updates R again.
            ++round;
            if (round % 2 == 1)
                Camellia_Feistel(state, table.slot(s), state + 8);
            else
                Camellia_Feistel(state + 8, table.slot(s), state);
            record("round", round, {name(s)});
            i += 1;
        }
    }
    // The rounds work in place, and Camellia's output puts the right half first. The exchange must
    // come before the last whitening, whose first subkey belongs to the half that is now in front.
    SwapHalf(state);
    record("exchange", 0, {});
    XorBlock(state, table.slot(final_whitening), state);
    record("whitening", 0, {name(final_whitening), name(final_whitening + 1)});
    return steps;
}

} // namespace

int run_trace(const Invocation &inv) {
    const Key key = parse_key(inv.command, inv.key_text, inv.key_origin);
    const Bytes input = parse_block(inv.command, inv.operands[0]);
    const KeyTable table(key);
    const std::vector<TraceStep> steps = trace_steps(table, input, inv.decrypt);
    // The list is never empty, since trace_steps records the input before anything else; the last
    // entry is the state after the final whitening.
    const Bytes &composed = steps.back().state;
    const Bytes library = inv.decrypt ? decrypt(key, table, input) : encrypt(key, table, input);
    const char *operation = inv.decrypt ? "decrypt" : "encrypt";
    const char *reference = inv.decrypt ? "Camellia_Decrypt" : "Camellia_Encrypt";
    const bool matches = composed == library;

    if (inv.json) {
        std::printf("{\"operation\": \"%s\", \"key_bits\": %d, \"input\": \"%s\", \"steps\": [\n", operation,
                    static_cast<int>(key.bits), hex(input).c_str());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TraceStep &t = steps[i];
            // Only the FL step's name is changed, to give JSON readers an identifier without a
            // space or capitals.
            std::string fields = "\"step\": \"" + std::string(t.step == "FL layer" ? "fl_layer" : t.step) + "\"";
            if (t.round) fields += ", \"round\": " + std::to_string(t.round);
            fields += ", \"subkeys\": [";
            // The separator carries the inner quotes and this line adds the outer ones, giving
            // "kw1", "kw2"; the check keeps an empty list as [] instead of one empty string.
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
        // Rounds are numbered without gaps, so the highest number is also their count, 18 for a
        // 128-bit key.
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
    // Goes to stderr, which keeps the JSON on stdout parseable; the exit code carries the mismatch
    // as well.
    std::fprintf(stderr, "%s: trace: the composed %s differs from %s\n", kProgram,
                 inv.decrypt ? "decryption" : "encryption", reference);
    return kExitFailure;
}

} // namespace camellia_tool
