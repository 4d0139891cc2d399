#pragma once
// A most-significant-bit-first reader over a byte buffer, for parameter sets and sequence headers.
// Reading past the end never touches memory beyond it: the read gives 0 and `failed` stays set, so a
// parser reads a whole structure and checks `failed` once at the end. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

struct BitReader {
    const uint8_t* data;
    size_t size;         // bytes
    size_t position = 0; // bits read
    bool failed = false;

    BitReader(const uint8_t* bytes, size_t byte_count) : data(bytes), size(byte_count) {}

    size_t bits_left() const { return failed ? 0 : size * 8 - position; }

    // Up to 64 bits as an unsigned number.
    uint64_t bits(unsigned count) {
        if (count > 64 || count > bits_left()) {
            failed = true;
            position = size * 8;
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++position)
            value = value << 1 | ((data[position >> 3] >> (7 - (position & 7))) & 1);
        return value;
    }
    bool flag() { return bits(1) != 0; }
    void skip(size_t count) {
        if (count > bits_left()) {
            failed = true;
            position = size * 8;
        } else {
            position += count;
        }
    }

    // Exp-Golomb ue(v); values above 2^32 - 2 count as malformed.
    uint32_t ue() {
        unsigned zeros = 0;
        while (!failed && bits(1) == 0)
            if (++zeros > 31) {
                failed = true;
                return 0;
            }
        if (failed) return 0;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
    }
    // Exp-Golomb se(v).
    int32_t se() {
        const uint32_t code = ue();
        return code & 1 ? static_cast<int32_t>((code >> 1) + 1) : -static_cast<int32_t>(code >> 1);
    }
};
