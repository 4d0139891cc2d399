#pragma once
// UTF-16 text to UTF-8, the way the system converter does it for CP_UTF8: surrogate pairs become one
// four-byte sequence, and an unpaired surrogate becomes U+FFFD. Portable: includes no Windows header
// (where wchar_t holds 32 bits, values in the surrogate range are still paired as UTF-16 units).
#include <cstddef>

// Converts `text` with its terminator into `out`. Returns the number of bytes written including the
// terminating NUL, or 0 when the result does not fit in `capacity` bytes (then `out` is empty when
// capacity allows).
size_t wide_to_utf8(const wchar_t* text, char* out, size_t capacity);
