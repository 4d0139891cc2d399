#include "output/json_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "base/utf8.h"

namespace {

void append_bytes(JsonWriter& writer, const char* bytes, size_t n) {
    if (!writer.ok) return;
    if (writer.length + n + 1 > writer.capacity) {
        writer.ok = false;
        return;
    }
    memcpy(writer.data + writer.length, bytes, n);
    writer.length += n;
    writer.data[writer.length] = '\0';
}

} // namespace

JsonWriter json_writer(char* buffer, uint64_t capacity) {
    buffer[0] = '\0';
    return JsonWriter{buffer, capacity, 0, capacity > 0};
}

void json_append(JsonWriter& writer, const char* text) {
    append_bytes(writer, text, strlen(text));
}

void json_appendf(JsonWriter& writer, const char* format, ...) {
    if (!writer.ok) return;
    const uint64_t room = writer.capacity - writer.length;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(writer.data + writer.length, static_cast<size_t>(room), format, args);
    va_end(args);
    // The C library reports a cut result as the full length (at least room), older ones as -1.
    if (n < 0 || static_cast<uint64_t>(n) >= room) {
        writer.data[writer.length] = '\0'; // the head of a failed append is not part of the text
        writer.ok = false;
        return;
    }
    writer.length += static_cast<uint64_t>(n);
}

void json_append_string(JsonWriter& writer, const wchar_t* wide_text) {
    if (!writer.ok) return;
    if (!wide_text) {
        json_append(writer, "null");
        return;
    }
    // Any length (a recording path may be far longer than 260 units): each UTF-16 unit needs at most
    // three bytes. A text the document cannot hold fails the writer instead of being cut or emptied.
    const size_t scratch = wcslen(wide_text) * 3 + 1;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[scratch]);
    if (!buffer) {
        writer.ok = false;
        return;
    }
    char* utf8 = buffer.get();
    const size_t converted = wide_to_utf8(wide_text, utf8, scratch);
    if (converted <= 1) {
        json_append(writer, "\"\"");
        return;
    }
    json_append(writer, "\"");
    for (size_t i = 0; i + 1 < converted; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        switch (byte) {
        case 0x08: json_append(writer, "\\b"); break;
        case 0x09: json_append(writer, "\\t"); break;
        case 0x0A: json_append(writer, "\\n"); break;
        case 0x0C: json_append(writer, "\\f"); break;
        case 0x0D: json_append(writer, "\\r"); break;
        case 0x22: json_append(writer, "\\\""); break;
        case 0x5C: json_append(writer, "\\\\"); break;
        default:
            if (byte < 0x20) {
                json_appendf(writer, "\\u%04x", static_cast<unsigned>(byte));
            } else {
                append_bytes(writer, &utf8[i], 1);
            }
        }
    }
    json_append(writer, "\"");
}
