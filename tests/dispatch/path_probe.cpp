// SPDX-License-Identifier: MIT
// path_probe: prints the S-box path that the loaded library really takes on
// this processor, as one word (table, ssse3, avx2, avx512 or neon), without
// any export beyond the sixteen of the interface. It reads the library
// file's own symbol table (.symtab, which the build tree's library keeps):
//
//   - a library that chooses at run time holds the local object
//     camellia_selected_path, the pointer to the chosen path's entry points;
//     after one Camellia_Encrypt the pointer is read and matched against the
//     address of each path's camellia_path_<name>;
//   - any other build holds the entry points of one path alone: that is the
//     path it runs.
//
// Anything it cannot tell for certain (no symbol table, two candidate paths,
// a pointer that matches no path, a file that is not the loaded object) is
// an error: a message on stderr and exit status 1, never a guess.
//
//   path_probe                 the path, one word
//   path_probe --plant NAME    makes NAME's ops the choice before the first
//                              call (a control: the library then runs NAME),
//                              then reports as above
//   path_probe --vectors N     N pseudo-random keys and blocks through every
//                              lookup-using export, one line each, the same
//                              on every host, for comparison between builds
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "camellia.h"
#include "rfc3713_examples.h"

namespace {

// The path names of the build options and the types that implement them.
struct PathType {
    const char *name;
    const char *type;
};
constexpr PathType kPathTypes[] = {
    {"table", "TablePath"}, {"ssse3", "Ssse3Path"}, {"avx2", "Avx2Path"},
    {"avx512", "Avx512Path"}, {"neon", "NeonPath"},
};

// Itanium C++ ABI names of the library's anonymous namespace, as GCC and
// clang both mangle them: a path's entry points are members of its type.
const std::string kAnonymous = "_ZN12_GLOBAL__N_1";
std::string mangled_prefix(const char *name) { return kAnonymous + std::to_string(std::strlen(name)) + name; }
// The local C names of the run-time choice and of each path's table of
// entry points.
const std::string kLocalPrefix = "camellia_";
const std::string kSelectedPath = kLocalPrefix + "selected_path";
std::string ops_symbol(const PathType &path) { return kLocalPrefix + "path_" + path.name; }

// AddressSanitizer pads a global with its red zone, and clang counts the
// zone in the symbol's size (GCC defines __SANITIZE_ADDRESS__, clang has the
// feature test).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRedZones = true;
#elif defined(__has_feature)
constexpr bool kRedZones = __has_feature(address_sanitizer);
#else
constexpr bool kRedZones = false;
#endif

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "path_probe: %s\n", why.c_str());
    std::exit(1);
}

struct Symbol {
    uint64_t value;
    uint64_t size;
};

// The symbols of the library that tell its path: the ones of its anonymous
// namespace and the export used to check the load address.
using SymbolTable = std::multimap<std::string, Symbol>;

template <class Ehdr, class Shdr, class Sym>
SymbolTable read_symbols(const std::vector<unsigned char> &file, const std::string &name) {
    auto at = [&](uint64_t offset, uint64_t size, const char *what) {
        if (offset > file.size() || size > file.size() - offset) fail(name + ": truncated " + what);
        return file.data() + offset;
    };
    Ehdr header;
    std::memcpy(&header, at(0, sizeof header, "ELF header"), sizeof header);
    if (header.e_shentsize != sizeof(Shdr)) fail(name + ": unexpected section header size");
    std::vector<Shdr> sections(header.e_shnum);
    if (!sections.empty())
        std::memcpy(sections.data(), at(header.e_shoff, uint64_t{sizeof(Shdr)} * header.e_shnum, "section headers"),
                    sizeof(Shdr) * sections.size());
    SymbolTable symbols;
    bool found = false;
    for (const Shdr &section : sections) {
        if (section.sh_type != SHT_SYMTAB) continue;
        found = true;
        if (section.sh_link >= sections.size() || section.sh_entsize != sizeof(Sym))
            fail(name + ": malformed .symtab");
        const Shdr &strings = sections[section.sh_link];
        const auto *text = reinterpret_cast<const char *>(at(strings.sh_offset, strings.sh_size, "string table"));
        const unsigned char *entries = at(section.sh_offset, section.sh_size, ".symtab");
        for (uint64_t i = 0; i < section.sh_size / sizeof(Sym); ++i) {
            Sym sym;
            std::memcpy(&sym, entries + i * sizeof(Sym), sizeof sym);
            if (sym.st_name >= strings.sh_size || sym.st_shndx == SHN_UNDEF) continue;
            const char *symbol_name = text + sym.st_name;
            if (!std::memchr(symbol_name, 0, static_cast<std::size_t>(strings.sh_size - sym.st_name))) fail(name + ": unterminated symbol name");
            if (std::strncmp(symbol_name, kAnonymous.c_str(), kAnonymous.size()) == 0 ||
                std::strncmp(symbol_name, kLocalPrefix.c_str(), kLocalPrefix.size()) == 0 ||
                std::strcmp(symbol_name, "Camellia_Encrypt") == 0)
                symbols.emplace(symbol_name, Symbol{sym.st_value, sym.st_size});
        }
    }
    if (!found) fail(name + ": no .symtab (a stripped library): its path cannot be read");
    return symbols;
}

struct Library {
    std::string file;
    uintptr_t bias;  // load address minus link-time address
    SymbolTable symbols;

    // The object or function named `symbol`, or 0. A compiler may give a
    // local object a suffix of its own (clang: ".0" once it has split an
    // object of the anonymous namespace; LTO: ".lto_priv.0"), so
    // such a name counts too, but only one may match.
    const Symbol *find(const std::string &symbol) const {
        const Symbol *found = nullptr;
        for (auto it = symbols.lower_bound(symbol);
             it != symbols.end() && it->first.compare(0, symbol.size(), symbol) == 0; ++it) {
            if (it->first.size() != symbol.size() && it->first[symbol.size()] != '.') continue;
            if (found) fail(file + ": two symbols named " + symbol);
            found = &it->second;
        }
        return found;
    }
    uintptr_t address(const std::string &symbol) const {
        const Symbol *found = find(symbol);
        return found ? bias + static_cast<uintptr_t>(found->value) : 0;
    }
    bool holds(const PathType &path) const {
        const std::string prefix = mangled_prefix(path.type);
        auto it = symbols.lower_bound(prefix);
        return it != symbols.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    }
};

// The library this program runs with, as the dynamic loader mapped it, and
// the symbols of the very file it mapped.
Library loaded_library() {
    void *handle = dlopen(CAMELLIA_PROBE_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) fail(std::string("the library " CAMELLIA_PROBE_SONAME " is not loaded: ") + dlerror());
    void *encrypt = dlsym(handle, "Camellia_Encrypt");
    Dl_info info;
    link_map *map = nullptr;
    if (!encrypt || !dladdr1(encrypt, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map ||
        !info.dli_fname || !*info.dli_fname)
        fail("dladdr cannot place Camellia_Encrypt in a loaded file");
    dlclose(handle);

    Library library{info.dli_fname, static_cast<uintptr_t>(map->l_addr), {}};
    std::ifstream in(library.file, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) fail(library.file + ": cannot be read");
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        fail(library.file + ": not an ELF file");
    const unsigned char own_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    const unsigned char own_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (file[EI_DATA] != own_data || file[EI_CLASS] != own_class)
        fail(library.file + ": an ELF file of another byte order or word size than this program");
    library.symbols = file[EI_CLASS] == ELFCLASS64
                          ? read_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, library.file)
                          : read_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, library.file);
    // The file read is the one mapped only if the export lies where its
    // symbol says, moved by the load address.
    if (library.address("Camellia_Encrypt") != reinterpret_cast<uintptr_t>(encrypt))
        fail(library.file + ": Camellia_Encrypt is not where this file's symbol table puts it");
    return library;
}

// One key and block through the library; the RFC 3713 128-bit example, so a
// path that runs computes what it must.
void encrypt_once() {
    uint8_t table[CAMELLIA_TABLE_SIZE], block[CAMELLIA_BLOCK_SIZE];
    Camellia_Ekeygen(128, kRfc3713Key, table);
    Camellia_Encrypt(128, kRfc3713Key, table, block);
    if (std::memcmp(block, kRfc3713Examples[0].ciphertext, sizeof block) != 0)
        fail("Camellia_Encrypt got the RFC 3713 128-bit example wrong");
}

const PathType *path_named(const std::string &name) {
    for (const PathType &path : kPathTypes)
        if (name == path.name) return &path;
    fail("no S-box path is named '" + name + "'");
}

std::string path_taken(const Library &library, const PathType *plant) {
    const Symbol *selected_symbol = library.find(kSelectedPath);
    if (!selected_symbol) {
        // No run-time choice: the build holds one path, and runs it.
        if (plant) fail(library.file + ": no run-time choice to plant a path in (a build with one path)");
        encrypt_once();
        std::string held;
        for (const PathType &path : kPathTypes) {
            if (!library.holds(path)) continue;
            if (!held.empty()) fail(library.file + ": holds " + held + " and " + path.name + " but no run-time choice");
            held = path.name;
        }
        if (held.empty()) fail(library.file + ": holds no S-box path this program knows");
        return held;
    }
    const bool pointer_sized = kRedZones ? selected_symbol->size >= sizeof(void *)
                                         : selected_symbol->size == sizeof(void *);
    if (!pointer_sized)
        fail(library.file + ": camellia_selected_path is " + std::to_string(selected_symbol->size) + " bytes, not a pointer");
    auto *slot = reinterpret_cast<const void **>(library.address(kSelectedPath));
    if (plant) {
        const uintptr_t ops = library.address(ops_symbol(*plant));
        if (ops == 0) fail(library.file + ": holds no " + ops_symbol(*plant) + " to plant");
        __atomic_store_n(slot, reinterpret_cast<const void *>(ops), __ATOMIC_RELAXED);
    }
    encrypt_once();
    const void *chosen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    if (!chosen) fail("the library made no choice on its first Camellia_Encrypt");
    for (const PathType &path : kPathTypes) {
        const uintptr_t ops = library.address(ops_symbol(path));
        if (ops != 0 && reinterpret_cast<uintptr_t>(chosen) == ops) return path.name;
    }
    fail(library.file + ": the choice matches no path's entry points");
}

// SplitMix64: the same sequence on every host and word size.
uint64_t next_random(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

void fill(uint8_t *p, std::size_t n, uint64_t &state) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next_random(state) >> 56);
}

void print_hex(const char *label, const uint8_t *p, std::size_t n) {
    std::printf(" %s ", label);
    for (std::size_t i = 0; i < n; ++i) std::printf("%02x", p[i]);
}

// Every export that uses the S-box, over keys of each length: the key
// table, the ciphertext, one Feistel round (y ^= F(x, k)); decryption must
// give the block back.
int print_vectors(unsigned long count) {
    static const int32_t kKeyBits[] = {128, 192, 256};
    uint64_t state = 0x63616d656c6c6961u;
    for (unsigned long i = 0; i < count; ++i) {
        const int32_t bits = kKeyBits[i % 3];
        uint8_t key[32], block[16], table[CAMELLIA_TABLE_SIZE], out[16], back[16], half[8], sub[8], f[8];
        fill(key, sizeof key, state);
        fill(block, sizeof block, state);
        fill(half, sizeof half, state);
        fill(sub, sizeof sub, state);
        fill(f, sizeof f, state);  // Camellia_Feistel adds F to it
        std::memset(table, 0, sizeof table);
        Camellia_Ekeygen(bits, key, table);
        Camellia_Encrypt(bits, block, table, out);
        Camellia_Decrypt(bits, out, table, back);
        Camellia_Feistel(half, sub, f);
        if (std::memcmp(back, block, sizeof block) != 0) fail("vector " + std::to_string(i) + ": decryption differs");
        std::printf("%lu %" PRId32, i, bits);
        print_hex("key", key, static_cast<std::size_t>(bits / 8));
        print_hex("block", block, sizeof block);
        print_hex("ciphertext", out, sizeof out);
        print_hex("feistel", f, sizeof f);
        print_hex("table", table, bits == 128 ? CAMELLIA_TABLE_SIZE_128 : CAMELLIA_TABLE_SIZE);
        std::printf("\n");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--vectors") {
        char *end = nullptr;
        const unsigned long count = std::strtoul(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end) fail("--vectors needs a count");
        return print_vectors(count);
    }
    const PathType *plant = nullptr;
    if (args.size() == 2 && args[0] == "--plant")
        plant = path_named(args[1]);
    else if (!args.empty())
        fail("usage: path_probe [--plant NAME | --vectors COUNT]");
    const Library library = loaded_library();
    std::printf("%s\n", path_taken(library, plant).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
