/*
 * Creates a 32-bit BI_RGB DIB section and optionally returns its pixel pointer.
 */
#include "base/dib_section.h"

HBITMAP create_dib_section(HDC dc, int width, int height, uint32_t** pixels) {
    // Cleared first so that a refused size or a failed call leaves no stale pointer.
    if (pixels) *pixels = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down: pixel (x, y) is at index y × width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (pixels && bitmap) *pixels = static_cast<uint32_t*>(bits);
    return bitmap;
}
