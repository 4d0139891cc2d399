#include "output/file_hash.h"

#include <windows.h>

#include <bcrypt.h>

#include "base/unique_handle.h"

namespace {

constexpr DWORD read_block_bytes = 1048576;

struct AlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static BCRYPT_ALG_HANDLE invalid() { return nullptr; }
    static void close(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static BCRYPT_HASH_HANDLE invalid() { return nullptr; }
    static void close(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }
};

bool nt_success(NTSTATUS status) {
    return status >= 0;
}

} // namespace

bool hash_file_sha256(const wchar_t* path, char* hex_out) {
    hex_out[0] = '\0';
    // Declared in the order of acquisition, so they are released in reverse: buffer, file, hash,
    // provider.
    Unique<AlgorithmTraits> algorithm;
    {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!nt_success(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
        algorithm.reset(h);
    }
    Unique<HashTraits> hash;
    {
        BCRYPT_HASH_HANDLE h = nullptr;
        if (!nt_success(BCryptCreateHash(algorithm.get(), &h, nullptr, 0, nullptr, 0, 0))) return false;
        hash.reset(h);
    }
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
    if (!file) return false;
    UniqueHeapBlock buffer(HeapAlloc(GetProcessHeap(), 0, read_block_bytes));
    if (!buffer) return false;

    auto* bytes = static_cast<UCHAR*>(buffer.get());
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes, read_block_bytes, &got, nullptr)) return false;
        if (got == 0) break; // the end of the file
        if (!nt_success(BCryptHashData(hash.get(), bytes, got, 0))) return false;
    }
    UCHAR digest[32];
    if (!nt_success(BCryptFinishHash(hash.get(), digest, sizeof digest, 0))) return false;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        hex_out[2 * i] = digits[digest[i] >> 4];
        hex_out[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    hex_out[64] = '\0';
    return true;
}
