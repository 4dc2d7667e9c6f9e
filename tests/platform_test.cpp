// The host the tests run on: its byte order (as the build expects it), and on
// Windows the DLL as the loader and a consumer see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "camellia.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace {

using camellia_test::Bytes;

constexpr bool kExpectBigEndian = CAMELLIA_EXPECT_BIG_ENDIAN;

template <typename T> Bytes memory_image(const T *p, std::size_t count) {
    Bytes image(sizeof(T) * count);
    std::memcpy(image.data(), p, image.size());
    return image;
}

// Fails when the programs run on a host of the other byte order, for example
// natively instead of under the emulator the build was configured for.
TEST(Platform, RunsWithTheExpectedByteOrder) {
    const uint32_t word = 0x01020304;
    const Bytes expected = kExpectBigEndian ? Bytes{1, 2, 3, 4} : Bytes{4, 3, 2, 1};
    EXPECT_EQ(memory_image(&word, 1), expected);
}

// Word values are the same on every host; only the memory image of a word
// array follows the host: on a big-endian host it equals the bytes.
TEST(Platform, WordArraysHaveTheHostsMemoryImage) {
    Bytes bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x10 * i + 1);
    uint32_t words[4];
    ByteWord(bytes.data(), words);
    EXPECT_EQ(words[0], 0x01112131u);
    EXPECT_EQ(words[3], 0xc1d1e1f1u);

    Bytes expected = bytes;
    if (!kExpectBigEndian)
        for (std::size_t i = 0; i < expected.size(); i += 4) std::reverse(&expected[i], &expected[i + 4]);
    EXPECT_EQ(memory_image(words, 4), expected);

    Bytes back(16);
    WordByte(words, back.data());
    EXPECT_EQ(back, bytes);
}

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

// The entry hook reports success for every reason. It runs on a private copy
// of the DLL, so the module the tests use is left alone: loading the copy is
// the DLL_PROCESS_ATTACH call (a failure fails the load), the other reasons
// are sent to its entry point in the order the loader would send them.
TEST(WindowsDll, EntryHookSucceedsForEveryReason) {
    char path[MAX_PATH], temp_dir[MAX_PATH], copy[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(library_module(), path, MAX_PATH), 0u);
    ASSERT_GT(GetTempPathA(MAX_PATH, temp_dir), 0u);
    ASSERT_NE(GetTempFileNameA(temp_dir, "cam", 0, copy), 0u);
    ASSERT_TRUE(CopyFileA(path, copy, FALSE));

    HMODULE dll = LoadLibraryA(copy);
    ASSERT_NE(dll, nullptr) << "DLL_PROCESS_ATTACH failed";
    const auto *base = reinterpret_cast<const uint8_t *>(dll);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    ASSERT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u);
    using Entry = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
    const auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<uintptr_t>(base + nt->OptionalHeader.AddressOfEntryPoint));

    const struct {
        DWORD reason;
        const char *name;
    } reasons[] = {
        {DLL_THREAD_ATTACH, "DLL_THREAD_ATTACH"},
        {DLL_THREAD_DETACH, "DLL_THREAD_DETACH"},
        {DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH"},
    };
    for (const auto &r : reasons) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(entry(dll, r.reason, nullptr), TRUE);
    }
    EXPECT_TRUE(FreeLibrary(dll));
    DeleteFileA(copy);
}

#endif

} // namespace
