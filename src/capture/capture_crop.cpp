/*
 * Computes the part of a window capture's texture to keep: the client area placed inside the frame
 * bounds, or the whole frame starting at the texture's origin.
 */
#include "capture/capture_crop.h"

#include <algorithm>

// Example: bounds left 100, top 50, client origin (108, 81), client size 800x600, texture 816x639.
// This gives left 8, top 31, width min(800, 808) = 800, height min(600, 608) = 600, so the crop is
// {8, 31, 808, 631}.
CropRect client_area_crop(const CropRect& bounds, int32_t client_x, int32_t client_y, int32_t client_width,
                          int32_t client_height, int32_t width, int32_t height) {
    CropRect crop{};
    crop.left = std::max(client_x - bounds.left, 0);
    crop.top = std::max(client_y - bounds.top, 0);
    const uint32_t cut_width =
        std::min(static_cast<uint32_t>(client_width), static_cast<uint32_t>(width - crop.left));
    const uint32_t cut_height =
        std::min(static_cast<uint32_t>(client_height), static_cast<uint32_t>(height - crop.top));
    crop.right = crop.left + static_cast<int32_t>(cut_width);
    crop.bottom = crop.top + static_cast<int32_t>(cut_height);
    return crop;
}

CropRect window_frame_crop(const CropRect& bounds) {
    return {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
}
