// SPDX-License-Identifier: MIT
// The library's record of itself, for a program that loads it.
#ifndef CAMELLIA_RECORD_H
#define CAMELLIA_RECORD_H

// A read-only record in the library image, for a program that loads the
// library and wants to say which library it runs (camellia-tool --version):
// the version, the configured path and where the path actually taken can be
// read. It is not an export and no code reads it. On ELF targets it is a
// note (in a PT_NOTE segment, found through the loaded object's program
// headers); in a DLL the same bytes form the section .camrec.
//
// Note header: name size 9, description size, type 1, name "camellia\0"
// padded to 4 bytes. The description, in 32-bit words of the target's byte
// order and NUL-terminated names padded with NULs to a multiple of 4 bytes:
//   format (1); version major, minor, patch (camellia.h's);
//   the choice: the offset from this word to camellia_selected_path (a
//     pointer to the chosen path's entry points, null before the first
//     call), or 0 in a build that does not choose at run time;
//   the configured path's name ("auto" or the pinned path);
//   for every path held: its name, then a word, the offset from that word
//   to the path's entry points (camellia_path_<name>).
// Offsets are PC-relative, resolved by the linker: the record needs no
// relocation at load time and stays read-only. In a build that does not
// choose, the one path held is the path taken.
#if defined(__GNUC__) && (defined(__ELF__) || defined(_WIN32))
#define CAMELLIA_QUOTE_(text) #text
#define CAMELLIA_QUOTE(text) CAMELLIA_QUOTE_(text)
#define CAMELLIA_ASM_NAME(name) CAMELLIA_QUOTE(__USER_LABEL_PREFIX__) #name
#if defined(__ELF__)
#define CAMELLIA_RECORD_SECTION ".pushsection .note.camellia, \"a\", %note\n"
#define CAMELLIA_RECORD_SECTION_END ".popsection\n"
#else
// The PE assembler has no section stack. GCC writes the file's top-level
// assembly first, in the text section the file starts in, and returns to it.
#define CAMELLIA_RECORD_SECTION ".section .camrec, \"dr\"\n"
#define CAMELLIA_RECORD_SECTION_END ".text\n"
#endif
#if CAMELLIA_CHOOSES_X86_PATH
#define CAMELLIA_RECORD_CHOICE ".long " CAMELLIA_ASM_NAME(camellia_selected_path) " - .\n"
#else
#define CAMELLIA_RECORD_CHOICE ".long 0\n"
#endif
#define CAMELLIA_RECORD_PATH(name, Type) \
    ".asciz \"" #name "\"\n.balign 4\n.long " CAMELLIA_ASM_NAME(camellia_path_##name) " - .\n"
__asm__(CAMELLIA_RECORD_SECTION
        ".balign 4\n"
        ".long 9, 2f - 1f, 1\n"
        ".asciz \"camellia\"\n"
        ".balign 4\n"
        "1:\n"
        ".long 1, " CAMELLIA_QUOTE(CAMELLIA_VERSION_MAJOR) ", " CAMELLIA_QUOTE(CAMELLIA_VERSION_MINOR) ", "
        CAMELLIA_QUOTE(CAMELLIA_VERSION_PATCH) "\n"
        CAMELLIA_RECORD_CHOICE
        ".asciz " CAMELLIA_QUOTE(CAMELLIA_CONFIGURED_PATH) "\n"
        ".balign 4\n"
        CAMELLIA_EACH_PATH(CAMELLIA_RECORD_PATH)
        "2:\n"
        CAMELLIA_RECORD_SECTION_END);
#endif

#endif // CAMELLIA_RECORD_H
