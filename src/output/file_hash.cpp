/*
 * Computes a SHA-256 digest through CNG by reading a file with overlapped I/O into two alternating
 * 1 MiB halves of one heap block, so the read of the next block runs while the current one is
 * hashed. hash_file_sha256 opens the path for overlapped reading and hands the handle and its size
 * to hash_open_file_sha256. That function holds the provider, hash object, buffer and events in
 * scoped wrappers and turns the 32-byte digest into hexadecimal text.
 */
#include "output/file_hash.h"

#include <windows.h>

#include <bcrypt.h>

#include "base/safe_file.h"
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

// NTSTATUS values count as success when non-negative; failures have the top bit set.
bool nt_success(NTSTATUS status) {
    return status >= 0;
}

} // namespace

bool hash_open_file_sha256(HANDLE file, uint64_t size, char* hex_out, std::atomic<uint64_t>* hashed_bytes) {
    hex_out[0] = '\0';
    // Declared in the order of acquisition, so they are released in reverse: buffer, hash, provider.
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
    // One 2 MiB block holds both slots: slot 0 at offset 0, slot 1 at 1 MiB.
    UniqueHeapBlock buffer(HeapAlloc(GetProcessHeap(), 0, 2 * read_block_bytes));
    if (!buffer) return false;
    // Each slot has its own manual-reset event, so the wait on one read is never satisfied by the
    // other's completion.
    UniqueHandle events[2] = {UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                              UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    if (!events[0] || !events[1]) return false;

    // Two blocks: while one is hashed the system reads the next into the other.
    auto* blocks = static_cast<UCHAR*>(buffer.get());
    OVERLAPPED reads[2]{};
    bool pending[2] = {false, false};
    uint64_t next_offset = 0;
    // When nothing is left, no read is armed and pending stays false; the loop then sees got == 0
    // and stops. Example: 2.5 MiB gives reads of 1 MiB, 1 MiB and 0.5 MiB, then an empty slot.
    const auto start_read = [&](int slot) -> bool {
        reads[slot] = OVERLAPPED{};
        reads[slot].Offset = static_cast<DWORD>(next_offset);
        reads[slot].OffsetHigh = static_cast<DWORD>(next_offset >> 32);
        reads[slot].hEvent = events[slot].get();
        if (next_offset >= size) return true; // nothing more to read
        const uint64_t left = size - next_offset;
        const DWORD ask = left < read_block_bytes ? static_cast<DWORD>(left) : read_block_bytes;
        // Set before the call because an immediate success still leaves the byte count to be
        // fetched through GetOverlappedResult on this OVERLAPPED.
        pending[slot] = true;
        if (ReadFile(file, blocks + slot * read_block_bytes, ask, nullptr, &reads[slot])) return true;
        pending[slot] = false;
        if (GetLastError() != ERROR_IO_PENDING) return false; // also the end of a file shorter than `size`
        pending[slot] = true;
        return true;
    };
    // A read still under way must finish before its buffer and handles go away.
    const auto settle = [&] {
        for (int slot = 0; slot < 2; ++slot) {
            if (!pending[slot]) continue;
            CancelIoEx(file, &reads[slot]);
            DWORD ignored = 0;
            GetOverlappedResult(file, &reads[slot], &ignored, TRUE);
            pending[slot] = false;
        }
    };

    int current = 0;
    // A size of zero arms no read, so the loop ends at once and the digest of empty input is
    // returned.
    if (!start_read(current)) return false;
    for (;;) {
        DWORD got = 0;
        if (pending[current]) {
            const BOOL done = GetOverlappedResult(file, &reads[current], &got, TRUE);
            pending[current] = false;
            if (!done || got == 0) { // a failed read, or the file ended before `size`
                settle();
                return false;
            }
        }
        if (got == 0) break; // all `size` bytes hashed
        next_offset += got;
        // The other slot is free here, since its bytes were hashed in the previous pass.
        if (!start_read(1 - current)) {
            settle();
            return false;
        }
        if (!nt_success(BCryptHashData(hash.get(), blocks + current * read_block_bytes, got, 0))) {
            settle();
            return false;
        }
        // Relaxed order: only the count itself is published, no other data is ordered by it.
        if (hashed_bytes) hashed_bytes->fetch_add(got, std::memory_order_relaxed);
        current = 1 - current;
    }
    settle();
    UCHAR digest[32];
    if (!nt_success(BCryptFinishHash(hash.get(), digest, sizeof digest, 0))) return false;
    static constexpr char digits[] = "0123456789abcdef";
    // High nibble first, lowercase: byte 0xA7 becomes "a7".
    for (int i = 0; i < 32; ++i) {
        hex_out[2 * i] = digits[digest[i] >> 4];
        hex_out[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    hex_out[64] = '\0';
    return true;
}

bool hash_file_sha256(const wchar_t* path, char* hex_out, std::atomic<uint64_t>* hashed_bytes) {
    hex_out[0] = '\0';
    OpenFileFacts facts;
    const UniqueFile file =
        open_plain_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, &facts);
    // A failed open returns false with hex_out already empty.
    return file && hash_open_file_sha256(file.get(), facts.size, hex_out, hashed_bytes);
}
