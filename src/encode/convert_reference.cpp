/*
 * A CPU model of the GPU conversion, used as the reference that the self-test compares against.
 * BGRA bytes become a grid of doubles. If the output size differs, two separable
 * Mitchell-Netravali passes resize the grid, horizontal first and then vertical, and each pass
 * rounds to 8 bits as the GPU's intermediate does. The result is converted with BT.601 or BT.709
 * to limited-range 4:2:0 chroma first and then luma. Luma can be adjusted against the chroma a
 * decoder reconstructs. The output is the luma plane followed by interleaved Cb,Cr, one byte per
 * value or two little-endian bytes with p010.
 */
#include "encode/convert_reference.h"

#include <algorithm>
#include <cmath>

namespace {

struct Rgb {
    double r, g, b;
};

// Picture as the shaders see it: red, green, blue in 0..1 from B8G8R8A8 bytes.
struct Picture {
    uint32_t width, height;
    std::vector<Rgb> pixels;
    // Coordinates outside the picture are clamped to the nearest edge pixel, so the filters repeat
    // the border.
    const Rgb& at(int x, int y) const {
        x = std::clamp(x, 0, static_cast<int>(width) - 1);
        y = std::clamp(y, 0, static_cast<int>(height) - 1);
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    }
};

Picture from_bgra(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    Picture p{width, height, std::vector<Rgb>(static_cast<size_t>(width) * height)};
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = {bgra[4 * i + 2] / 255.0, bgra[4 * i + 1] / 255.0, bgra[4 * i] / 255.0};
    return p;
}

// The standard sRGB transfer pair: the linear segment near black, and the 2.4 power above it.
double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double linear_to_srgb(double c) {
    return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The Mitchell-Netravali cubic with B = C = 1/3. It is 16/18 at 0 and zero from distance 2 onward,
// so each output uses at most 2 units on either side.
double kernel(double t) {
    t = std::fabs(t);
    if (t < 1) return (21 * t * t * t - 36 * t * t + 16) / 18;
    if (t < 2) return (-7 * t * t * t + 36 * t * t - 60 * t + 32) / 18;
    return 0;
}

// Adding 0.5 before truncation rounds to nearest: 0.5 becomes 128.
uint8_t to_byte(double c) {
    return static_cast<uint8_t>(std::clamp(c, 0.0, 1.0) * 255 + 0.5);
}

// One pass along x (horizontal) or y, to a picture stored as 8-bit values (the packed R32_UINT pixels).
Picture resize_pass(const Picture& src, uint32_t dst_width, uint32_t dst_height, bool horizontal,
                    bool gamma) {
    Picture dst{dst_width, dst_height, std::vector<Rgb>(static_cast<size_t>(dst_width) * dst_height)};
    // Distances are measured in destination pixels, so the kernel spans 2 destination pixels on
    // each side, which is 2/scale source pixels. For 1920 to 960, the scale is 0.5 and the support
    // is 4. Destination x = 10 has position 10.5 and centre 21, so it reads sources 17 through 24.
    // Source 21 lies 10.5 - 21.5 * 0.5 = -0.25 away and gets weight kernel(0.25).
    const double scale = horizontal ? double(dst_width) / src.width : double(dst_height) / src.height;
    const int size = static_cast<int>(horizontal ? src.width : src.height);
    const double support = 2 / scale;
    for (uint32_t y = 0; y < dst_height; ++y)
        for (uint32_t x = 0; x < dst_width; ++x) {
            const double position = (horizontal ? x : y) + 0.5;
            const double centre = position / scale;
            // Every source pixel within the kernel's reach, up to the last row or column.
            const int first = std::clamp(static_cast<int>(centre - support + 0.5), 0, size - 1);
            const int end = std::clamp(static_cast<int>(centre + support + 0.5), 0, size);
            Rgb sum{0, 0, 0};
            double weights = 0;
            for (int i = first; i < end; ++i) {
                const double w = kernel(position - (i + 0.5) * scale);
                Rgb c = horizontal ? src.at(i, static_cast<int>(y)) : src.at(static_cast<int>(x), i);
                if (gamma) c = {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)};
                sum = {sum.r + w * c.r, sum.g + w * c.g, sum.b + w * c.b};
                weights += w;
            }
            // Dividing by the weight sum keeps flat areas flat, even where clamping at the edges
            // cuts the kernel short.
            Rgb c = weights != 0 ? Rgb{sum.r / weights, sum.g / weights, sum.b / weights} : Rgb{0, 0, 0};
            if (gamma) c = {linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b)};
            // Rounding each pass to an 8-bit value mirrors the packed 8-bit pixels between the
            // GPU's two passes. Without it, the reference would differ from the GPU by rounding.
            dst.pixels[static_cast<size_t>(y) * dst_width + x] = {to_byte(c.r) / 255.0, to_byte(c.g) / 255.0,
                                                                  to_byte(c.b) / 255.0};
        }
    return dst;
}

// The first three rows of each matrix give Y, Cb and Cr from RGB. The last three give R, G and B
// as coefficients of Y, Cb and Cr.
struct Matrix {
    double y[3], cb[3], cr[3], r[3], g[3], b[3];
};
const Matrix bt601{{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312},
                   {1, 0, 1.402},         {1, -0.344136, -0.714136},   {1, 1.772, 0}};
const Matrix bt709{{0.2126, 0.7152, 0.0722}, {-0.1146, -0.3854, 0.5}, {0.5, -0.4542, -0.0458},
                   {1, 0, 1.5748},           {1, -0.1873, -0.4681},   {1, 1.8556, 0}};

double dot(const double (&row)[3], const Rgb& c) {
    return row[0] * c.r + row[1] * c.g + row[2] * c.b;
}

// A value stored through a unorm view of 8 or 16 bits, as the code it becomes.
uint32_t unorm(double v, bool sixteen) {
    // A value becomes a code in 0..255, or 0..65535 with sixteen set. For example, 16/255 is 16,
    // or 4112 in 16 bits.
    const double max = sixteen ? 65535.0 : 255.0;
    return static_cast<uint32_t>(std::floor(std::clamp(v, 0.0, 1.0) * max + 0.5));
}

} // namespace

std::vector<uint8_t> reference_convert(const std::vector<uint8_t>& bgra, uint32_t in_width,
                                       uint32_t in_height, const ConvertOptions& o) {
    Picture picture = from_bgra(bgra, in_width, in_height);
    // With equal sizes there is no resize and so no 8-bit rounding. The horizontal pass keeps the
    // input height, and the vertical pass then sets the output height.
    if (in_width != o.out_width || in_height != o.out_height) {
        picture = resize_pass(picture, o.out_width, in_height, true, o.gamma_correct);
        picture = resize_pass(picture, o.out_width, o.out_height, false, o.gamma_correct);
    }
    const Matrix& m = o.bt601 ? bt601 : bt709;
    const uint32_t w = o.out_width, h = o.out_height, cw = w / 2, ch = h / 2;
    const double max = o.p010 ? 65535.0 : 255.0;
    std::vector<uint32_t> luma(static_cast<size_t>(w) * h), chroma(static_cast<size_t>(cw) * ch * 2);
    // Chroma: columns 2x-1, 2x, 2x+1 weighted 1/4, 1/2, 1/4, rows 2y and 2y+1 equally (edges clamped).
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            Rgb c{0, 0, 0};
            const int cx = static_cast<int>(2 * x), cy = static_cast<int>(2 * y);
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // The weights are 1/8, 1/4 and 1/8 across columns 2x-1, 2x and 2x+1, applied
                    // to both rows, and they sum to 1. Chroma is thus centred on the even column
                    // and between the two rows.
                    const double weight = (dx == 0 ? 0.5 : 0.25) * 0.5;
                    const Rgb& s = picture.at(cx + dx, cy + dy);
                    c = {c.r + weight * s.r, c.g + weight * s.g, c.b + weight * s.b};
                }
            // Chroma maps -0.5..0.5 into 16..240 codes around 128. Cb = 0.5 gives 0.5 * 224/255 +
            // 128/255 = 240/255, which is code 240.
            chroma[2 * (y * cw + x)] = unorm(dot(m.cb, c) * 224 / 255 + 128.0 / 255, o.p010);
            chroma[2 * (y * cw + x) + 1] = unorm(dot(m.cr, c) * 224 / 255 + 128.0 / 255, o.p010);
        }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb& s = picture.at(static_cast<int>(x), static_cast<int>(y));
            double value = dot(m.y, s);
            // The improved luma reads the chroma plane, which is why the chroma loop runs first.
            if (o.improved) {
                // The chroma a decoder sees here: bilinear in the stored chroma plane.
                const double px = (x / 2) + (x % 2 ? 1.0 : 0.5) - 0.5,
                             py = (y / 2) + (y % 2 ? 0.75 : 0.25) - 0.5;
                // In chroma-texel units where an integer is a texel centre, an even luma column
                // sits on a texel (px = x/2), and an odd one sits halfway to the next. Rows sit a
                // quarter texel above or below a centre (py = y/2 - 0.25 or + 0.25). Neighbours
                // past the edge are clamped in texel.
                const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
                const double fx = px - x0, fy = py - y0;
                double cbcr[2] = {0, 0};
                for (int k = 0; k < 2; ++k) {
                    auto texel = [&](int tx, int ty) {
                        tx = std::clamp(tx, 0, static_cast<int>(cw) - 1);
                        ty = std::clamp(ty, 0, static_cast<int>(ch) - 1);
                        return chroma[2 * (static_cast<size_t>(ty) * cw + static_cast<size_t>(tx)) + k] / max;
                    };
                    const double v = (1 - fy) * ((1 - fx) * texel(x0, y0) + fx * texel(x0 + 1, y0)) +
                                     fy * ((1 - fx) * texel(x0, y0 + 1) + fx * texel(x0 + 1, y0 + 1));
                    // This undoes the limited-range chroma scaling, back to -0.5..0.5.
                    cbcr[k] = (v - 128.0 / 255) * 255 / 224;
                }
                // d holds what the decoded chroma adds to each of R, G and B on top of Y.
                const double d[3] = {m.r[1] * cbcr[0] + m.r[2] * cbcr[1], m.g[1] * cbcr[0] + m.g[2] * cbcr[1],
                                     m.b[1] * cbcr[0] + m.b[2] * cbcr[1]};
                const double wr = 0.2126, wg = 0.7152, wb = 0.0722;
                const double a = wr * d[0] + wg * d[1] + wb * d[2];
                const double l = wr * s.r * s.r + wg * s.g * s.g + wb * s.b * s.b;
                // Y is chosen so that the decoded pixel's weighted sum of squares, using the
                // BT.709 weights whichever matrix is used, equals the source's. Expanding sum w(Y
                // + d)^2 = l gives Y^2 + 2aY + sum w d^2 - l = 0, whose root is sqrt(l + a^2 - sum
                // w d^2) - a. A negative discriminant is treated as 0, and Y is clamped to 0..1.
                const double under = l + a * a - (wr * d[0] * d[0] + wg * d[1] * d[1] + wb * d[2] * d[2]);
                value = std::clamp(std::sqrt(std::max(under, 0.0)) - a, 0.0, 1.0);
            }
            // Luma maps 0..1 into 16..235: white gives 235, and black gives 16, or 4112 with p010.
            luma[static_cast<size_t>(y) * w + x] = unorm(value * 219 / 255 + 16.0 / 255, o.p010);
        }
    std::vector<uint8_t> out;
    // Low byte first, so p010 values come out little-endian.
    auto put = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        if (o.p010) out.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (uint32_t v : luma)
        put(v);
    for (uint32_t v : chroma)
        put(v);
    return out;
}

std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& bgra, uint32_t in_width, uint32_t in_height,
                                      uint32_t out_width, uint32_t out_height, bool gamma_correct) {
    Picture picture = from_bgra(bgra, in_width, in_height);
    picture = resize_pass(picture, out_width, in_height, true, gamma_correct);
    picture = resize_pass(picture, out_width, out_height, false, gamma_correct);
    // The buffer starts at zero and only the B, G and R bytes are written, so each alpha byte
    // stays 0.
    std::vector<uint8_t> out(static_cast<size_t>(out_width) * out_height * 4, 0);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        out[4 * i] = to_byte(picture.pixels[i].b);
        out[4 * i + 1] = to_byte(picture.pixels[i].g);
        out[4 * i + 2] = to_byte(picture.pixels[i].r);
    }
    return out;
}
