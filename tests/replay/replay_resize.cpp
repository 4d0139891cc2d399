#include "replay/replay_resize.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <emmintrin.h> // SSE2, part of every x86-64 processor

namespace {

// The reference's kernel (B = 1/3, C = 1/3).
double kernel(double t) {
    t = std::fabs(t);
    if (t < 1) return (21 * t * t * t - 36 * t * t + 16) / 18;
    if (t < 2) return (-7 * t * t * t + 36 * t * t - 60 * t + 32) / 18;
    return 0;
}

double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double linear_to_srgb(double c) {
    return c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The weights of one pass from `size` source pixels to `out_size`, as the reference picks the pixels
// and weighs them, stored with one tap count for all outputs so the inner loop has a fixed length.
ReplayResizer::Filter make_filter(uint32_t size, uint32_t out_size) {
    const double scale = double(out_size) / size;
    const double support = 2 / scale;
    const int n = static_cast<int>(size);
    std::vector<int> firsts(out_size), ends(out_size);
    int taps = 1;
    for (uint32_t k = 0; k < out_size; ++k) {
        const double centre = (k + 0.5) / scale;
        firsts[k] = std::clamp(static_cast<int>(centre - support + 0.5), 0, n - 1);
        ends[k] = std::clamp(static_cast<int>(centre + support + 0.5), 0, n);
        taps = std::max(taps, ends[k] - firsts[k]);
    }
    ReplayResizer::Filter f;
    f.taps = static_cast<uint32_t>(std::min(taps, n));
    f.start.resize(out_size);
    f.weights.assign(size_t{out_size} * f.taps, 0.0);
    f.sums.assign(out_size, 0.0);
    for (uint32_t k = 0; k < out_size; ++k) {
        // Shifted left near the end so that every tap is a pixel of the row (the extra ones weigh 0).
        const int start = std::min(firsts[k], n - static_cast<int>(f.taps));
        f.start[k] = static_cast<uint32_t>(start);
        double sum = 0;
        for (int i = firsts[k]; i < ends[k]; ++i)
            sum += kernel(k + 0.5 - (i + 0.5) * scale);
        if (sum == 0) { // the reference gives black there: no weights, divided by 1
            f.sums[k] = 1;
            continue;
        }
        f.sums[k] = sum;
        for (int i = firsts[k]; i < ends[k]; ++i)
            f.weights[size_t{k} * f.taps + static_cast<size_t>(i - start)] =
                kernel(k + 0.5 - (i + 0.5) * scale);
    }
    return f;
}

// What a pass reads for an 8-bit value: the value in 0..1, or its linear light.
const std::array<double, 256>& decode_table(bool gamma) {
    static const auto make = [](bool linear) {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = linear ? srgb_to_linear(i / 255.0) : i / 255.0;
        return t;
    };
    static const std::array<double, 256> plain = make(false), linear = make(true);
    return gamma ? linear : plain;
}

// A pass's sum back to 8 bits: clamp(c) * 255 + 0.5 truncated, after linear_to_srgb in linear light.
// For linear light a table indexed by the value in 1/65536 steps gives a code that lies at most one
// off; the exact bounds between codes (where linear_to_srgb crosses a half step) settle it.
struct Encoder {
    std::vector<uint8_t> guess;    // 65537 entries
    std::array<double, 257> lower; // lower[b]: least linear value giving code b (lower[256]: beyond 1)
    Encoder() : guess(65537) {
        for (int b = 0; b <= 256; ++b) {
            // Bisection of linear_to_srgb(v) * 255 + 0.5 >= b on 0..1 (monotonic).
            double lo = 0, hi = 1.0000001;
            for (int i = 0; i < 60; ++i) {
                const double mid = (lo + hi) / 2;
                (std::clamp(linear_to_srgb(mid), 0.0, 1.0) * 255 + 0.5 >= b ? hi : lo) = mid;
            }
            lower[b] = b == 0 ? -1.0 : b == 256 ? 2.0 : hi;
        }
        for (int i = 0; i <= 65536; ++i) {
            const double v = std::clamp(linear_to_srgb(i / 65536.0), 0.0, 1.0);
            guess[i] = static_cast<uint8_t>(v * 255 + 0.5);
        }
    }
    uint8_t linear(double v) const {
        v = std::clamp(v, 0.0, 1.0);
        int code = guess[static_cast<size_t>(v * 65536.0 + 0.5)];
        if (v >= lower[code + 1])
            ++code;
        else if (v < lower[code])
            --code;
        return static_cast<uint8_t>(code);
    }
};

// Each sum divided by its weights' sum, to 8 bits; the plain loop is one the compiler vectorises.
void to_codes(const double* sums, const double* divisors, size_t n, bool gamma, const Encoder& encoder,
              uint8_t* codes) {
    if (gamma) {
        for (size_t i = 0; i < n; ++i)
            codes[i] = encoder.linear(sums[i] / divisors[i]);
        return;
    }
    // clamp(v, 0, 1) * 255 + 0.5 truncated, two values at a time (n is a multiple of 4).
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), scale = _mm_set1_pd(255.0),
                  half = _mm_set1_pd(0.5);
    for (size_t i = 0; i < n; i += 2) {
        __m128d v = _mm_div_pd(_mm_loadu_pd(sums + i), _mm_loadu_pd(divisors + i));
        v = _mm_add_pd(_mm_mul_pd(_mm_min_pd(_mm_max_pd(v, zero), one), scale), half);
        const __m128i code = _mm_cvttpd_epi32(v);
        codes[i] = static_cast<uint8_t>(_mm_cvtsi128_si32(code));
        codes[i + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(code, 4)));
    }
}

} // namespace

void ReplayResizer::run(const uint8_t* bgra, uint32_t in_width, uint32_t in_height, uint32_t out_width,
                        uint32_t out_height, bool gamma_correct, std::vector<uint8_t>& out) {
    if (in_width != in_width_ || in_height != in_height_ || out_width != out_width_ ||
        out_height != out_height_ || gamma_correct != gamma_ || columns_.taps == 0) {
        columns_ = make_filter(in_width, out_width);
        rows_ = make_filter(in_height, out_height);
        in_width_ = in_width;
        in_height_ = in_height;
        out_width_ = out_width;
        out_height_ = out_height;
        gamma_ = gamma_correct;
        row_.assign(size_t{in_width} * 4, 0.0);
        intermediate_.assign(size_t{out_width} * in_height * 4, 0.0);
        sum_.assign(size_t{out_width} * 4, 0.0);
        codes_.assign(size_t{out_width} * 4, 0);
        row_sums_.assign(size_t{out_width} * 4, 1.0);
        column_sums_.resize(size_t{out_width} * 4);
        for (size_t i = 0; i < column_sums_.size(); ++i)
            column_sums_[i] = columns_.sums[i / 4];
    }
    static const Encoder encoder;
    const std::array<double, 256>& decode = decode_table(gamma_correct);

    // First pass, row by row: each output pixel's 4 channels from `taps` neighbours (the fourth,
    // alpha, is carried as 0 so the four lanes stay together), rounded to 8 bits and read back.
    const uint32_t ct = columns_.taps;
    const size_t n = size_t{out_width} * 4;
    double* row = row_.data();
    double* sum = sum_.data();
    uint8_t* codes = codes_.data();
    for (uint32_t y = 0; y < in_height; ++y) {
        const uint8_t* p = bgra + size_t{y} * in_width * 4;
        for (size_t i = 0; i < in_width; ++i) {
            row[4 * i] = decode[p[4 * i]];
            row[4 * i + 1] = decode[p[4 * i + 1]];
            row[4 * i + 2] = decode[p[4 * i + 2]];
        }
        for (uint32_t x = 0; x < out_width; ++x) {
            const double* w = columns_.weights.data() + size_t{x} * ct;
            const double* s = row + size_t{columns_.start[x]} * 4;
            // Blue, green and red, alpha in two lanes each, summed in the reference's order.
            __m128d bg = _mm_setzero_pd(), ra = _mm_setzero_pd();
            for (uint32_t k = 0; k < ct; ++k) {
                const __m128d weight = _mm_set1_pd(w[k]);
                bg = _mm_add_pd(bg, _mm_mul_pd(weight, _mm_loadu_pd(s + 4 * k)));
                ra = _mm_add_pd(ra, _mm_mul_pd(weight, _mm_loadu_pd(s + 4 * k + 2)));
            }
            _mm_storeu_pd(sum + 4 * x, bg);
            _mm_storeu_pd(sum + 4 * x + 2, ra);
        }
        to_codes(sum, column_sums_.data(), n, gamma_correct, encoder, codes);
        double* dst = intermediate_.data() + size_t{y} * n;
        for (size_t i = 0; i < n; ++i)
            dst[i] = decode[codes[i]];
    }

    // Second pass, one output row at a time: a weighted sum of whole intermediate rows.
    out.resize(size_t{out_width} * out_height * 4);
    const uint32_t rt = rows_.taps;
    for (uint32_t y = 0; y < out_height; ++y) {
        const double* w = rows_.weights.data() + size_t{y} * rt;
        const double* first = intermediate_.data() + size_t{rows_.start[y]} * n;
        // Four values at a time (n is a multiple of 4), all taps summed in registers in the
        // reference's order.
        for (size_t i = 0; i < n; i += 4) {
            __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
            const double* s = first + i;
            for (uint32_t k = 0; k < rt; ++k, s += n) {
                const __m128d weight = _mm_set1_pd(w[k]);
                a = _mm_add_pd(a, _mm_mul_pd(weight, _mm_loadu_pd(s)));
                b = _mm_add_pd(b, _mm_mul_pd(weight, _mm_loadu_pd(s + 2)));
            }
            _mm_storeu_pd(sum + i, a);
            _mm_storeu_pd(sum + i + 2, b);
        }
        std::fill(row_sums_.begin(), row_sums_.end(), rows_.sums[y]);
        to_codes(sum, row_sums_.data(), n, gamma_correct, encoder, out.data() + size_t{y} * n);
    }
}
