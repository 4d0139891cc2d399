#include "replay/replay_convert.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The reference's rows and operations, in its order, so that every double comes out the same.
struct Rows {
    double y[3], cb[3], cr[3], r[3], g[3], b[3];
};
constexpr Rows bt601_rows{{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312},
                          {1, 0, 1.402},         {1, -0.344136, -0.714136},   {1, 1.772, 0}};
constexpr Rows bt709_rows{{0.2126, 0.7152, 0.0722}, {-0.1146, -0.3854, 0.5}, {0.5, -0.4542, -0.0458},
                          {1, 0, 1.5748},           {1, -0.1873, -0.4681},   {1, 1.8556, 0}};

const std::array<double, 256>& unit_values() {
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
                    const double weight = (dx == 0 ? 0.5 : 0.25) * 0.5;
                    const int sx = std::clamp(static_cast<int>(2 * x) + dx, 0, last_x);
                    const int sy = std::clamp(static_cast<int>(2 * y) + dy, 0, last_y);
                    const uint8_t* s = bgra + (size_t(sy) * width + size_t(sx)) * 4;
                    r = r + weight * unit[s[2]];
                    g = g + weight * unit[s[1]];
                    b = b + weight * unit[s[0]];
                }
            put(at, unorm((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b) * 224 / 255 + 128.0 / 255, max), p010);
            put(at, unorm((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b) * 224 / 255 + 128.0 / 255, max), p010);
        }
}

void replay_convert_improved(const uint8_t* bgra, uint32_t width, uint32_t height, bool p010, bool bt601,
                             std::vector<uint8_t>& out) {
    // The chroma plane is the plain conversion's; the luma is computed again from it.
    replay_convert_plain(bgra, width, height, p010, bt601, out);
    const Rows& m = bt601 ? bt601_rows : bt709_rows;
    const std::array<double, 256>& unit = unit_values();
    const double max = p010 ? 65535.0 : 255.0;
    const size_t bytes = p010 ? 2 : 1;
    const int cw = static_cast<int>(width / 2), ch = static_cast<int>(height / 2);
    // The stored chroma as the decoder's texture reads return it (code / max), divided once a value.
    thread_local std::vector<double> texels;
    texels.resize(size_t(cw) * size_t(ch) * 2);
    const uint8_t* chroma = out.data() + size_t{width} * height * bytes;
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] =
            (p010 ? uint32_t{chroma[2 * i]} | uint32_t{chroma[2 * i + 1]} << 8 : uint32_t{chroma[i]}) / max;
    const auto texel = [&](int tx, int ty, int k) {
        tx = std::clamp(tx, 0, cw - 1);
        ty = std::clamp(ty, 0, ch - 1);
        return texels[2 * (size_t(ty) * size_t(cw) + size_t(tx)) + size_t(k)];
    };
    const double wr = 0.2126, wg = 0.7152, wb = 0.0722;
    uint8_t* at = out.data();
    for (uint32_t y = 0; y < height; ++y) {
        const double py = (y / 2) + (y % 2 ? 0.75 : 0.25) - 0.5;
        const int y0 = static_cast<int>(std::floor(py));
        const double fy = py - y0;
        const uint8_t* p = bgra + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            const double r = unit[p[2]], g = unit[p[1]], b = unit[p[0]];
            const double px = (x / 2) + (x % 2 ? 1.0 : 0.5) - 0.5;
            const int x0 = static_cast<int>(std::floor(px));
            const double fx = px - x0;
            double cbcr[2];
            for (int k = 0; k < 2; ++k) {
                const double v = (1 - fy) * ((1 - fx) * texel(x0, y0, k) + fx * texel(x0 + 1, y0, k)) +
                                 fy * ((1 - fx) * texel(x0, y0 + 1, k) + fx * texel(x0 + 1, y0 + 1, k));
                cbcr[k] = (v - 128.0 / 255) * 255 / 224;
            }
            const double d[3] = {m.r[1] * cbcr[0] + m.r[2] * cbcr[1], m.g[1] * cbcr[0] + m.g[2] * cbcr[1],
                                 m.b[1] * cbcr[0] + m.b[2] * cbcr[1]};
            const double a = wr * d[0] + wg * d[1] + wb * d[2];
            const double l = wr * r * r + wg * g * g + wb * b * b;
            const double under = l + a * a - (wr * d[0] * d[0] + wg * d[1] * d[1] + wb * d[2] * d[2]);
            const double value = std::clamp(std::sqrt(std::max(under, 0.0)) - a, 0.0, 1.0);
            put(at, unorm(value * 219 / 255 + 16.0 / 255, max), p010);
        }
    }
}
