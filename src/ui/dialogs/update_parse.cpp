/*
 * Turns the decoded update response into version, description and address fields and compares
 * versions. parse_update_text copies the text into a local buffer, cuts it into lines in place,
 * and for each non-empty line that is not a comment tries the keyed forms through match_key before
 * filling the first still-empty field with a plain line. The address is then checked for its
 * scheme, for being cut and for its characters, in that order. decode_utf8_body is the strict
 * UTF-8 step tried before a legacy code page, and parse_version and is_newer_version compare up to
 * four numbers.
 */
#include "ui/dialogs/update_parse.h"

#include "base/https_address.h"
#include "base/utf8.h"

#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

bool is_space(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

wchar_t ascii_lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Copies at most capacity - 1 units and terminates; true when all of source fit.
bool copy_field(wchar_t* out, size_t capacity, const wchar_t* source) {
    size_t n = 0;
    // n + 1 < capacity keeps one unit for the terminator; source[n] == 0 afterwards means
    // everything fit. With capacity 4 and "abcd", out becomes "abc" and the result is false.
    while (source[n] != 0 && n + 1 < capacity) {
        out[n] = source[n];
        ++n;
    }
    out[n] = 0;
    return source[n] == 0;
}

void set_error(UpdateResult* result, const wchar_t* text) {
    copy_field(result->error, update_error_capacity, text);
}

// An address handed to the shell must be one token: no controls, spaces or quotation marks that could
// end it early or be taken as further arguments by the program that opens it.
bool url_characters_valid(const wchar_t* url) {
    for (const wchar_t* p = url; *p != 0; ++p) {
        // Every unit at or below space (all controls and space itself), DEL and the double quote
        // are refused; units above 0x7F pass.
        if (*p <= 0x20 || *p == 0x7F || *p == L'"') return false;
    }
    return true;
}

} // namespace

void trim_spaces(wchar_t* text) {
    size_t start = 0;
    while (is_space(text[start]))
        ++start;
    // Example: "  ab \n" gives start 2 and end 6, the trailing space and line feed bring end down
    // to 4, and "ab" is moved to the front and terminated at index 2.
    size_t end = std::wcslen(text + start) + start;
    while (end > start && is_space(text[end - 1]))
        --end;
    // memmove, because source and destination overlap; an all-space text gives end == start and
    // becomes empty.
    if (start > 0) std::memmove(text, text + start, (end - start) * sizeof(wchar_t));
    text[end - start] = 0;
}

bool match_key(const wchar_t* line, const wchar_t* key, wchar_t* out, size_t capacity, bool* cut) {
    size_t n = 0;
    for (; key[n] != 0; ++n) {
        // A line shorter than the key stops here: its terminator differs from the key's letter, so
        // nothing past the line's end is read.
        if (ascii_lower(line[n]) != ascii_lower(key[n])) return false;
    }
    if (line[n] != L'=' && line[n] != L':') return false;
    // Capacity 0 reports the match without touching out or *cut.
    if (capacity == 0) return true;
    const bool fit = copy_field(out, capacity, line + n + 1);
    trim_spaces(out);
    if (cut) *cut = !fit;
    return true;
}

bool parse_update_text(const wchar_t* text, UpdateResult* result) {
    // Works on a terminated copy so that lines can be cut out in place.
    wchar_t work[update_text_capacity];
    copy_field(work, update_text_capacity, text);

    wchar_t* fields[3] = {result->version, result->description, result->url};
    const size_t capacities[3] = {std::size(result->version), std::size(result->description),
                                  std::size(result->url)};
    for (int i = 0; i < 3; ++i)
        fields[i][0] = 0;
    bool url_cut = false;

    wchar_t* line = work;
    while (line != nullptr) {
        wchar_t* next = std::wcschr(line, L'\n');
        // Cuts the line at its line feed and moves next past it; a carriage return before it is
        // removed by the trim that follows.
        if (next != nullptr) *next++ = 0;
        trim_spaces(line);
        if (line[0] != 0 && line[0] != L'#' && line[0] != L';') {
            bool cut = false;
            // The empty bodies only stop the chain. A keyed line overwrites its field even when a
            // plain line or an earlier keyed line filled it, so the last keyed value wins.
            if (match_key(line, L"version", result->version, capacities[0])) {
            } else if (match_key(line, L"description", result->description, capacities[1])) {
            } else if (match_key(line, L"url", result->url, capacities[2], &cut) ||
                       match_key(line, L"link", result->url, capacities[2], &cut)) {
                // url_cut follows whichever line last wrote the address, so a later address that
                // fits clears an earlier cut.
                url_cut = cut;
            } else {
                for (int i = 0; i < 3; ++i) {
                    if (fields[i][0] != 0) continue;
                    const bool fit = copy_field(fields[i], capacities[i], line);
                    if (i == 2) url_cut = !fit;
                    break;
                }
            }
        }
        line = next;
    }
    // A plain field cut at its capacity can end in spaces at the cut; this removes them.
    for (int i = 0; i < 3; ++i)
        trim_spaces(fields[i]);

    if (result->version[0] == 0) {
        set_error(result, L"Update metadata missing version.");
        return false;
    }
    if (result->url[0] == 0) {
        set_error(result, L"Update metadata missing URL.");
        return false;
    }
    // The scheme is checked before the cut and the characters, so an address that is both wrong
    // and cut reports the scheme.
    if (!starts_with_https(result->url)) {
        set_error(result, L"Update URL must start with https://");
        return false;
    }
    // A cut address would lead somewhere else than the one sent; refuse it rather than open it.
    if (url_cut) {
        set_error(result, L"Update URL is too long.");
        return false;
    }
    if (!url_characters_valid(result->url)) {
        set_error(result, L"Update URL contains invalid characters.");
        return false;
    }
    if (result->description[0] == 0) {
        copy_field(result->description, capacities[1], L"A newer version is available.");
    }
    return true;
}

void parse_version(const wchar_t* text, uint32_t numbers[4]) {
    const wchar_t* p = text;
    for (int i = 0; i < 4; ++i) {
        numbers[i] = 0;
        while (*p != 0 && (*p < L'0' || *p > L'9'))
            ++p;
        // Once the text has ended, the remaining numbers stay 0, so "3" reads 3, 0, 0, 0 and
        // compares equal to "3.0".
        if (*p == 0) continue;
        uint64_t value = 0;
        for (; *p >= L'0' && *p <= L'9'; ++p) {
            value = value * 10 + static_cast<uint64_t>(*p - L'0');
            // Clamping on every digit keeps value at most 4294967295 × 10 + 9, far below the
            // 64-bit limit, however many digits follow.
            if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull; // saturates; stays small enough to not wrap
        }
        numbers[i] = static_cast<uint32_t>(value);
    }
}

bool is_newer_version(const wchar_t* latest, const wchar_t* current) {
    uint32_t a[4];
    uint32_t b[4];
    parse_version(latest, a);
    parse_version(current, b);
    for (int i = 0; i < 4; ++i) {
        // "1.10" against "1.9": the first numbers are equal, then 10 > 9 decides newer. Equal
        // versions fall through to false.
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

BodyDecode decode_utf8_body(const unsigned char* bytes, size_t size, wchar_t* text, size_t capacity) {
    size_t i = 0;
    // Skips the UTF-8 byte-order mark when present.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    size_t units = 0; // written so far; stays below capacity
    bool too_long = false;
    auto put = [&](uint32_t unit) {
        // One unit is always kept for the terminator; once too_long is set it stays set and
        // nothing more is written.
        if (!too_long && units + 1 < capacity) {
            text[units++] = static_cast<wchar_t>(unit);
        } else {
            too_long = true;
        }
    };
    while (i < size) {
        uint32_t code = 0;
        const size_t length = read_utf8_code_point(bytes + i, size - i, code);
        // A length of 0 means the bytes at i are not a valid sequence; the text is cleared so no
        // partial decode is left for the caller.
        if (length == 0) {
            if (capacity > 0) text[0] = 0;
            return BodyDecode::not_utf8;
        }
        wchar_t pair[2];
        const size_t count = put_utf16(code, pair);
        // A pair needs two units plus the terminator; with units + 2 >= capacity neither half is
        // written. E.g. capacity 5 and units 3 stops it.
        if (count == 2 && units + 2 >= capacity) too_long = true; // never leave half of a pair behind
        for (size_t k = 0; k < count; ++k)
            put(pair[k]);
        i += length;
    }
    // The loop runs on after the text is full, so an invalid byte later in the body still gives
    // not_utf8 instead of too_long.
    if (capacity > 0) text[units] = 0;
    return too_long ? BodyDecode::too_long : BodyDecode::ok;
}
