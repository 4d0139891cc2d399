#include "core/text_format.h"

#include <cwchar>
#include <memory>

int format_text_v(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
    if (capacity == 0) return -1;
    va_list first;
    va_copy(first, args);
    const int n = vswprintf(buffer, capacity, format, first);
    va_end(first);
    if (n >= 0 && static_cast<size_t>(n) < capacity) return n;

    // Did not fit (the C library either reports -1 or the full length): format into a larger
    // scratch buffer and keep the head, so a cut result is still the start of the text.
    buffer[0] = L'\0';
    for (size_t scratch = capacity * 2 + 64; scratch <= 1u << 20; scratch *= 4) {
        std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[scratch]);
        if (!wide) break;
        va_list again;
        va_copy(again, args);
        const int m = vswprintf(wide.get(), scratch, format, again);
        va_end(again);
        if (m >= 0 && static_cast<size_t>(m) < scratch) {
            copy_text(buffer, capacity, wide.get());
            break;
        }
    }
    buffer[capacity - 1] = L'\0';
    return -1;
}

int format_text(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = format_text_v(buffer, capacity, format, args);
    va_end(args);
    return n;
}

bool copy_text(wchar_t* buffer, size_t capacity, const wchar_t* source) {
    if (capacity == 0) return false;
    size_t i = 0;
    for (; source[i] != L'\0'; ++i) {
        if (i + 1 >= capacity) {
            buffer[i] = L'\0';
            return false;
        }
        buffer[i] = source[i];
    }
    buffer[i] = L'\0';
    return true;
}
