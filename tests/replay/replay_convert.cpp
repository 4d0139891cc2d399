/*
 * Converts packed BGRA into limited-range NV12 or P010 planes with the BT.601 or BT.709 matrix.
 * Luma is computed per pixel. Each chroma value comes from six pixels: three columns centred on
 * the even column, over rows 2y and 2y+1, with out-of-picture samples clamped to the edge. A table
 * of i/255 replaces per-sample divisions, and every sum and product is done in the reference's
 * order so the doubles match to the bit.
 */
#include "replay/replay_convert.h"

#include <algorithm>
#include <array>

namespace {

// The reference's rows and operations, in its order, so that every double comes out the same.
struct Rows {
    double y[3], cb[3], cr[3];
};
constexpr Rows bt601_rows{{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312}};
constexpr Rows bt709_rows{{0.2126, 0.7152, 0.0722}, {-0.1146, -0.3854, 0.5}, {0.5, -0.4542, -0.0458}};

const std::array<double, 256>& unit_values() {
    // Built once, on first use, by a function-local static.
    static const std::array<double, 256> values = [] {
        std::array<double, 256> v{};
        for (int i = 0; i < 256; ++i)
            v[i] = i / 255.0;
        return v;
    }();
    return values;
}

// floor(clamp(v) * max + 0.5): the value is never negative, so the conversion truncates the same way.
uint32_t unorm(double v, double max) {
    return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * max + 0.5);
}

void put(uint8_t*& at, uint32_t value, bool p010) {
    *at++ = static_cast<uint8_t>(value & 0xFF);
    if (p010) *at++ = static_cast<uint8_t>(value >> 8);
}

} // namespace

void replay_convert_plain(const uint8_t* bgra, uint32_t width, uint32_t height, bool p010, bool bt601,
                          std::vector<uint8_t>& out) {
    const Rows& m = bt601 ? bt601_rows : bt709_rows;
    const std::array<double, 256>& unit = unit_values();
    const double max = p010 ? 65535.0 : 255.0;
    // Odd sizes drop the last column or row from the chroma plane. Example: 640x360 NV12 gives
    // 230400 + 320 * 180 * 2 = 345600 bytes.
    const uint32_t cw = width / 2, ch = height / 2;
    out.resize((size_t{width} * height + size_t{cw} * ch * 2) * (p010 ? 2 : 1));
    uint8_t* at = out.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = bgra + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            const double value = m.y[0] * unit[p[2]] + m.y[1] * unit[p[1]] + m.y[2] * unit[p[0]];
            put(at, unorm(value * 219 / 255 + 16.0 / 255, max), p010);
        }
    }
    const int last_x = static_cast<int>(width) - 1, last_y = static_cast<int>(height) - 1;
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // The centre column weighs 0.25 and each side column 0.125; over two rows the
                    // six weights sum to 1.
                    const double weight = (dx == 0 ? 0.5 : 0.25) * 0.5;
                    // At x = 0 the left tap clamps to column 0, so that column is counted twice.
                    const int sx = std::clamp(static_cast<int>(2 * x) + dx, 0, last_x);
                    const int sy = std::clamp(static_cast<int>(2 * y) + dy, 0, last_y);
                    const uint8_t* s = bgra + (size_t(sy) * width + size_t(sx)) * 4;
                    r = r + weight * unit[s[2]];
                    g = g + weight * unit[s[1]];
                    b = b + weight * unit[s[0]];
                }
            // Cb is written before Cr at each position. Example for BT.709 red: Cr = 0.5 * 224/255
            // + 128/255 = 240/255, giving 240; Cb = (-0.1146 * 224 + 128)/255, or about
            // 102.33/255, giving 102.
            put(at, unorm((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b) * 224 / 255 + 128.0 / 255, max), p010);
            put(at, unorm((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b) * 224 / 255 + 128.0 / 255, max), p010);
        }
}
