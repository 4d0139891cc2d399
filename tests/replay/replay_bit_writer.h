#pragma once
// A most-significant-bit-first writer into a byte vector, for the stand-in encoders' bitstreams
// (H.264 parameter sets and slice headers, FLAC frames). Portable: no Windows header.
#include <cstddef>
#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t>& out; // appended to
    uint32_t pending = 0;      // bits not yet a whole byte, in the low `pending_bits`
    unsigned pending_bits = 0;

    explicit BitWriter(std::vector<uint8_t>& bytes) : out(bytes) {}

    // The low `count` (at most 32) bits of `value`.
    void bits(unsigned count, uint32_t value) {
        for (unsigned i = count; i-- > 0;) {
            pending = pending << 1 | ((value >> i) & 1);
            if (++pending_bits == 8) {
                out.push_back(static_cast<uint8_t>(pending));
                pending = 0;
                pending_bits = 0;
            }
        }
    }
    void flag(bool value) { bits(1, value ? 1 : 0); }
    bool aligned() const { return pending_bits == 0; }
    // Zero bits up to the next byte boundary.
    void align_zero() {
        while (!aligned())
            bits(1, 0);
    }
    // Exp-Golomb ue(v), for values up to 2^31 - 2.
    void ue(uint32_t value) {
        const uint32_t code = value + 1;
        unsigned length = 0;
        while ((code >> length) > 1)
            ++length;
        bits(length, 0);
        bits(length + 1, code);
    }
    // Exp-Golomb se(v).
    void se(int32_t value) {
        ue(value > 0 ? static_cast<uint32_t>(value) * 2 - 1 : static_cast<uint32_t>(-value) * 2);
    }
    // H.264's rbsp_trailing_bits(): a one bit, then zeros to the byte boundary.
    void trailing_bits() {
        bits(1, 1);
        align_zero();
    }
};
