#pragma once
// A bounded text builder for JSON documents. The buffer never grows: an append that does not fit
// clears `ok`, and every later append then does nothing, so a document is either whole or failed.
// Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

struct JsonWriter {
    char* data;        // output; NUL-terminated after every successful append
    uint64_t capacity; // size of data in bytes
    uint64_t length;   // bytes written so far, without the terminator
    bool ok;           // starts true; once false, nothing more is appended
};

// A writer over `buffer` (capacity bytes, at least 1), empty and ok.
JsonWriter json_writer(char* buffer, uint64_t capacity);

// Appends the bytes of `text`.
void json_append(JsonWriter& writer, const char* text);

#if defined(__MINGW32__)
#define VORLITH_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VORLITH_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif
// printf-style append into the remaining space; output that does not fit fails the writer.
// The program never changes the C locale, so numbers always use a point as decimal separator.
void json_appendf(JsonWriter& writer, const char* format, ...) VORLITH_PRINTF_FORMAT(2, 3);

// Appends `wide_text` as a JSON string in UTF-8 with quotation marks, backslashes and control
// characters escaped; a null pointer appends null and empty text "". Text of any length is converted
// whole; one the document cannot hold fails the writer (never cut, never emptied).
void json_append_string(JsonWriter& writer, const wchar_t* wide_text);
