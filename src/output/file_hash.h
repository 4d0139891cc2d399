#pragma once
// SHA-256 of a file through the system's cryptography provider (CNG).
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hashes exactly the first `size` bytes of the open `file` (opened with FILE_FLAG_OVERLAPPED and read
// access), read in 1 MiB blocks from offset 0, and writes 64 lowercase hexadecimal digits and a NUL to
// hex_out (65 bytes). False on any failure, also when the file ends before `size`; hex_out is then the
// empty text. The next block is read while the current one is hashed. `hashed_bytes`, when given,
// counts the bytes hashed so far (for a progress display on another thread).
bool hash_open_file_sha256(HANDLE file, uint64_t size, char* hex_out,
                           std::atomic<uint64_t>* hashed_bytes = nullptr);

// The whole file at `path`: opened with full sharing (a file open elsewhere can still be hashed) as a
// plain file only (open_plain_file: no link is followed, a file with several links is refused), and
// hashed for the size its handle had when it was opened.
bool hash_file_sha256(const wchar_t* path, char* hex_out, std::atomic<uint64_t>* hashed_bytes = nullptr);
