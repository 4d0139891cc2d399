#include "output/mp4_boxes.h"

#include <cstring>

namespace {

uint64_t read_be(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

bool mp4_head_is_crash_safe(const uint8_t* data, size_t length) {
    if (!data || length < 16) return false;
    bool found_ftyp = false;
    size_t offset = 0;
    while (length - offset >= 8) {
        const uint8_t* box = data + offset;
        const size_t remaining = length - offset;
        uint64_t size = read_be(box, 4);
        uint64_t header = 8;
        if (size == 1) {
            if (remaining < 16) return false; // the 64-bit size lies beyond the read data
            size = read_be(box + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = remaining; // the box extends to the end of the data
        }
        if (size < header) return false;
        if (memcmp(box + 4, "ftyp", 4) == 0) found_ftyp = true;
        if (memcmp(box + 4, "moof", 4) == 0) return found_ftyp;
        if (size >= remaining) break; // the next box would start at or beyond the end of the data
        offset += static_cast<size_t>(size);
    }
    return false;
}
