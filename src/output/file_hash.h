#pragma once
// SHA-256 of a whole file through the system's cryptography provider (CNG).
#include <atomic>
#include <cstddef>
#include <cstdint>

// Reads `path` sequentially in 1 MiB blocks (with full sharing, so a file open elsewhere can still be
// hashed) and writes 64 lowercase hexadecimal digits and a NUL to hex_out (65 bytes). False on any
// failure, and hex_out is then the empty text.
// The next block is read while the current one is hashed. `hashed_bytes`, when given, counts the
// bytes hashed so far (for a progress display on another thread).
bool hash_file_sha256(const wchar_t* path, char* hex_out, std::atomic<uint64_t>* hashed_bytes = nullptr);
