#pragma once
// The update check's portable half: the record it fills, decoding of the response body, the parser of
// the response text and the version comparison. Reads network input, so it is fuzzed and never trusts
// a length or a field it did not check. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

inline constexpr size_t update_text_capacity = 4096; // decoded response, terminator included
inline constexpr size_t update_body_limit = 8192;    // bytes; one more is "too large"
inline constexpr size_t update_error_capacity = 256;

// Zero-filled process-heap memory allocated by the update-check worker and freed by the settings
// dialog when it has shown the outcome. Written only by the worker until it is posted.
struct UpdateResult {
    uint32_t ok;              // the response was fetched and valid
    uint32_t newer;           // the latest version is higher than the program's
    wchar_t version[64];      // latest version as sent
    wchar_t description[512]; // or "A newer version is available."
    wchar_t url[512];         // starts with "https://" whenever ok is set
    wchar_t error[update_error_capacity];
};

// Removes leading and trailing spaces, tabs, carriage returns and line feeds in place.
void trim_spaces(wchar_t* text);

// True when `line` starts with `key` (ASCII, any case, the whole key) directly followed by "=" or
// ":"; the rest of the line is then copied into `out` (at most capacity - 1 units, terminated) and
// trimmed. Sets *cut (when given) to whether the value had to be cut.
bool match_key(const wchar_t* line, const wchar_t* key, wchar_t* out, size_t capacity, bool* cut = nullptr);

// Reads the response text (lines of version, description and url, plain or keyed) into result's
// version, description and url. On failure result->error holds the reason and false is returned.
bool parse_update_text(const wchar_t* text, UpdateResult* result);

// Up to four numbers: skips non-digits, reads a decimal number (saturating at 4294967295); missing
// numbers are 0. "3.4.0-beta2" reads 3, 4, 0, 2.
void parse_version(const wchar_t* text, uint32_t numbers[4]);

// True when `latest` is higher than `current`: the first of the four numbers that differs decides.
bool is_newer_version(const wchar_t* latest, const wchar_t* current);

enum class BodyDecode {
    ok,       // text holds the body, terminated
    not_utf8, // the bytes are not strict UTF-8 (the caller may try the legacy code page)
    too_long, // the decoded text would need capacity units or more
};

// Strict UTF-8 to UTF-16 units (overlong forms, surrogates, code points above 0x10FFFF and cut
// sequences are rejected); a leading byte-order mark is skipped. `text` receives at most capacity - 1
// units and is always terminated.
BodyDecode decode_utf8_body(const unsigned char* bytes, size_t size, wchar_t* text, size_t capacity);
