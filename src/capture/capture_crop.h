#pragma once
// The crop rules of a window capture. Portable: no Windows header.
#include <cstdint>

struct CropRect {
    int32_t left, top, right, bottom;
};

// The client area of a window inside its frame: `bounds` are the window's frame bounds on screen,
// (client_x, client_y) the client area's origin on screen, (client_width, client_height) its size,
// and (width, height) the usable texture size. The origin is clamped to the frame's top-left corner;
// the size is cut to what the texture holds (compared as unsigned values, so a client origin past the
// texture keeps the client size and the empty-frame check of the caller decides).
CropRect client_area_crop(const CropRect& bounds, int32_t client_x, int32_t client_y, int32_t client_width,
                          int32_t client_height, int32_t width, int32_t height);

// The whole frame of a window: {0, 0, frame width, frame height}.
CropRect window_frame_crop(const CropRect& bounds);

// A crop with no area (right <= left or bottom <= top, signed): its frame is skipped.
inline bool crop_is_empty(const CropRect& crop) {
    return crop.right <= crop.left || crop.bottom <= crop.top;
}
