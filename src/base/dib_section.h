#pragma once
// A 32-bit top-down DIB section (BI_RGB, rows of width x 4 bytes from the top), for pictures whose
// pixels the program reads or writes after GDI drew on them.
#include <windows.h>

#include <cstdint>

// Null when width or height is not positive or the section cannot be made; `pixels` (when given)
// receives its first pixel. The caller owns the bitmap.
HBITMAP create_dib_section(HDC dc, int width, int height, uint32_t** pixels = nullptr);
