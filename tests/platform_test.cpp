// SPDX-License-Identifier: MIT
// The host the tests run on: its byte order and pointer width, where the
// build states the ones it expects, and on Windows the DLL as the loader and
// a consumer see it.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "camellia.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#endif

namespace {

#ifdef CAMELLIA_EXPECT_BIG_ENDIAN
using camellia_test::Bytes;

// Fails when the programs run on a host of the other byte order, for example
// natively instead of under the emulator the build was configured for.
TEST(Platform, RunsWithTheExpectedByteOrder) {
    const uint32_t word = 0x01020304;
    const Bytes expected = CAMELLIA_EXPECT_BIG_ENDIAN ? Bytes{1, 2, 3, 4} : Bytes{4, 3, 2, 1};
    Bytes image(sizeof word);
    std::memcpy(image.data(), &word, sizeof word);
    EXPECT_EQ(image, expected);
}
#endif

#ifdef CAMELLIA_EXPECT_POINTER_BITS
// Fails when the programs were built for another word size than the host
// the build was configured for: a 32-bit host is where the library's
// uint32_t arithmetic, shifts and rotations meet a 32-bit register file.
TEST(Platform, RunsWithTheExpectedPointerWidth) {
    EXPECT_EQ(sizeof(void *) * CHAR_BIT, std::size_t{CAMELLIA_EXPECT_POINTER_BITS});
}
#endif

#ifdef _WIN32

HMODULE library_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(SBOX), &module);
    return module;
}

template <typename T> uintptr_t address_of(T *p) { return reinterpret_cast<uintptr_t>(p); }

// Each name resolves at run time, unadorned, to the very object or function
// that the header's dllimport declaration reaches.
TEST(WindowsDll, NamesResolveToWhatTheHeaderImports) {
    HMODULE dll = library_module();
    ASSERT_NE(dll, nullptr);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(dll, path, MAX_PATH), 0u);
    EXPECT_EQ(std::string(path).substr(std::string(path).find_last_of("\\/") + 1), "camellia.dll");

    const struct {
        const char *name;
        uintptr_t imported;
    } exports[] = {
        {"Camellia_Ekeygen", address_of(&Camellia_Ekeygen)}, {"Camellia_Encrypt", address_of(&Camellia_Encrypt)},
        {"Camellia_Decrypt", address_of(&Camellia_Decrypt)}, {"Camellia_Feistel", address_of(&Camellia_Feistel)},
        {"Camellia_FLlayer", address_of(&Camellia_FLlayer)}, {"ByteWord", address_of(&ByteWord)},
        {"WordByte", address_of(&WordByte)},                 {"XorBlock", address_of(&XorBlock)},
        {"SwapHalf", address_of(&SwapHalf)},                 {"RotBlock", address_of(&RotBlock)},
        {"SBOX", address_of(SBOX)},                          {"SIGMA", address_of(SIGMA)},
        {"KSFT1", address_of(KSFT1)},                        {"KIDX1", address_of(KIDX1)},
        {"KSFT2", address_of(KSFT2)},                        {"KIDX2", address_of(KIDX2)},
    };
    for (const auto &e : exports) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(GetProcAddress(dll, e.name)), e.imported);
    }
    EXPECT_EQ(GetProcAddress(dll, "DllMain"), nullptr);
}

// The DLL's own DllMain, which it does not export: found through the COFF
// symbol table of the DLL file (the build does not strip it). The runtime's
// entry point in front of it cannot stand in: it reports success on the
// detach reasons whatever DllMain returns.
using EntryHook = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);

EntryHook find_dll_main(HMODULE dll) {
    char path[MAX_PATH];
    if (GetModuleFileNameA(dll, path, MAX_PATH) == 0) return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS nt;
    if (file.size() < sizeof dos) return nullptr;
    std::memcpy(&dos, file.data(), sizeof dos);
    if (file.size() < static_cast<std::size_t>(dos.e_lfanew) + sizeof nt) return nullptr;
    std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof nt);
    const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    const std::size_t symbols = nt.FileHeader.PointerToSymbolTable;
    const std::size_t strings = symbols + std::size_t{IMAGE_SIZEOF_SYMBOL} * nt.FileHeader.NumberOfSymbols;
    if (symbols == 0 || strings > file.size()) return nullptr;

    // Decorated as the compiler names a __stdcall function of 12 argument bytes.
    const std::string wanted = sizeof(void *) == 4 ? "_DllMain@12" : "DllMain";
    for (DWORD i = 0; i < nt.FileHeader.NumberOfSymbols; ++i) {
        IMAGE_SYMBOL sym;
        std::memcpy(&sym, file.data() + symbols + std::size_t{IMAGE_SIZEOF_SYMBOL} * i, IMAGE_SIZEOF_SYMBOL);
        const std::string name = sym.N.Name.Short != 0
                                     ? std::string(reinterpret_cast<const char *>(sym.N.ShortName),
                                                   strnlen(reinterpret_cast<const char *>(sym.N.ShortName), 8))
                                     : std::string(file.data() + strings + sym.N.Name.Long);
        if (name == wanted && sym.SectionNumber > 0 && sym.SectionNumber <= nt.FileHeader.NumberOfSections) {
            IMAGE_SECTION_HEADER section;
            std::memcpy(&section,
                        file.data() + sections + sizeof section * static_cast<std::size_t>(sym.SectionNumber - 1),
                        sizeof section);
            if (!(section.Characteristics & IMAGE_SCN_MEM_EXECUTE)) return nullptr;
            return reinterpret_cast<EntryHook>(reinterpret_cast<uintptr_t>(dll) + section.VirtualAddress + sym.Value);
        }
        i += sym.NumberOfAuxSymbols;
    }
    return nullptr;
}

// DllMain reports success for every reason. DLL_PROCESS_ATTACH has already
// succeeded through the loader (this program could not start otherwise);
// called directly, every reason must succeed again.
TEST(WindowsDll, EntryHookSucceedsForEveryReason) {
    HMODULE dll = library_module();
    ASSERT_NE(dll, nullptr);
    const EntryHook dll_main = find_dll_main(dll);
    ASSERT_NE(dll_main, nullptr) << "no DllMain in the symbol table of camellia.dll";

    const struct {
        DWORD reason;
        const char *name;
    } reasons[] = {
        {DLL_PROCESS_ATTACH, "DLL_PROCESS_ATTACH"}, {DLL_THREAD_ATTACH, "DLL_THREAD_ATTACH"},
        {DLL_THREAD_DETACH, "DLL_THREAD_DETACH"},   {DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH"},
    };
    for (const auto &r : reasons) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(dll_main(dll, r.reason, nullptr), TRUE);
    }
}

#endif

} // namespace
