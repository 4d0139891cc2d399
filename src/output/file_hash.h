#pragma once
// SHA-256 of a whole file through the system's cryptography provider (CNG).
#include <cstddef>

// Reads `path` sequentially in 1 MiB blocks (with full sharing, so a file open elsewhere can still be
// hashed) and writes 64 lowercase hexadecimal digits and a NUL to hex_out (65 bytes). False on any
// failure, and hex_out is then the empty text.
bool hash_file_sha256(const wchar_t* path, char* hex_out);
