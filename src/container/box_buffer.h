#pragma once
// Big-endian byte building for MP4 boxes: values appended in order, and boxes whose size is filled in
// when they are closed. Portable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "container/container_types.h"

class BoxBuffer {
  public:
    Bytes bytes;

    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { put(v, 2); }
    void u24(uint32_t v) { put(v, 3); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void append(const uint8_t* data, size_t n) { bytes.insert(bytes.end(), data, data + n); }
    void append(const Bytes& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void type(const char* t) { append(reinterpret_cast<const uint8_t*>(t), 4); }

    // Opens a box (32-bit size, filled in by close); returns where it starts.
    size_t open(const char* t) {
        const size_t start = bytes.size();
        u32(0);
        type(t);
        return start;
    }
    size_t open_full(const char* t, uint8_t version, uint32_t flags) {
        const size_t start = open(t);
        u8(version);
        u24(flags);
        return start;
    }
    void close(size_t start) {
        const uint64_t size = bytes.size() - start;
        for (int i = 0; i < 4; ++i)
            bytes[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    void set_u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    size_t size() const { return bytes.size(); }

  private:
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

inline uint64_t read_be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}
