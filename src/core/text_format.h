#pragma once
// printf-style formatting into fixed wide buffers. Text that does not fit is cut and always
// terminated; the formatter then reports -1. Portable: includes no Windows header.
#include <cstdarg>
#include <cstddef>

int format_text(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);
int format_text_v(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);

// Copies at most capacity - 1 units of source and terminates; false when the text was cut.
bool copy_text(wchar_t* buffer, size_t capacity, const wchar_t* source);
