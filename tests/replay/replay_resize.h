#pragma once
// The two-pass Mitchell-Netravali reduction of the GPU stages (horizontal pass, then vertical, each
// rounded to 8 bits, optionally in linear light), as the CPU reference (src/encode/convert_reference.h)
// computes it to the bit (on the tested pictures), but fast enough for a replay in real time: the
// filter weights of every output column and row are computed once per size, the sums run two lanes
// at a time over integer-indexed rows, linear light goes back to 8 bits through tables instead of a
// power per value, and no buffer is allocated per frame once sized. The sums are in double, in the
// reference's order with its weights and its division by their sum: many sums of an 8-bit picture
// lie exactly on a half step (a 2:1 reduction of alternating 0 and 255 gives 127.5), where any other
// rounding (float, weights divided beforehand) lands on the other code for about 1 % of the samples.
// Portable: no Windows header (x86-64: SSE2).
#include <cstdint>
#include <vector>

class ReplayResizer {
  public:
    // `bgra`: in_width x in_height B8G8R8A8 pixels, rows packed. `out`: out_width x out_height
    // B8G8R8A8 pixels, alpha 0, as the resize stage leaves them. Sizes are at least 1. The weights are
    // computed again only when a size or the gamma choice changes.
    void run(const uint8_t* bgra, uint32_t in_width, uint32_t in_height, uint32_t out_width,
             uint32_t out_height, bool gamma_correct, std::vector<uint8_t>& out);

    // One pass's weights: output k reads `taps` source pixels from start[k], with weights
    // weights[k * taps ...] (zeros where the kernel reaches no pixel), to be divided by sums[k].
    struct Filter {
        uint32_t taps = 0;
        std::vector<uint32_t> start;
        std::vector<double> weights, sums;
    };

  private:
    uint32_t in_width_ = 0, in_height_ = 0, out_width_ = 0, out_height_ = 0;
    bool gamma_ = false;
    Filter columns_, rows_;
    std::vector<double> row_;          // one source row as values the first pass reads
    std::vector<double> intermediate_; // out_width x in_height, 4 values a pixel, as the second pass reads
    std::vector<double> sum_;          // one output row of either pass, before division
    std::vector<uint8_t> codes_;       // one output row of the first pass in 8 bits
    std::vector<double> column_sums_;  // the first pass's divisors, one per value of an output row
    std::vector<double> row_sums_;     // the second pass's divisor of the current row, repeated
};
