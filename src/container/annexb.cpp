#include "container/nal_units.h"

namespace {

// The index of the next 00 00 01 at or after `from`; `size` when there is none.
size_t find_start_code(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size;) {
        if (data[i + 2] > 1) {
            i += 3; // no start code begins at i, i + 1 or i + 2
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        } else {
            ++i;
        }
    }
    return size;
}

} // namespace

bool annexb_next_nal(const uint8_t* data, size_t size, size_t& offset, NalUnit& nal) {
    while (offset < size) {
        const size_t code = find_start_code(data, size, offset);
        if (code == size) {
            offset = size;
            return false;
        }
        const size_t start = code + 3;
        size_t end = find_start_code(data, size, start);
        offset = end;
        // A NAL unit never ends in a zero byte: zeros before the next start code are its leading zero
        // byte (a 4-byte start code) or trailing_zero_8bits.
        while (end > start && data[end - 1] == 0)
            --end;
        if (end > start) {
            nal = {data + start, end - start};
            return true;
        }
    }
    return false;
}

uint8_t nal_unit_type(ContainerCodec codec, const NalUnit& nal) {
    if (nal.size == 0) return 0;
    return codec == ContainerCodec::hevc ? (nal.data[0] >> 1) & 0x3F : nal.data[0] & 0x1F;
}

Bytes nal_rbsp(ContainerCodec codec, const NalUnit& nal, size_t limit) {
    Bytes rbsp;
    const size_t header = nal_header_size(codec);
    if (nal.size <= header) return rbsp;
    rbsp.reserve(nal.size - header < limit ? nal.size - header : limit);
    int zeros = 0;
    for (size_t i = header; i < nal.size && rbsp.size() < limit; ++i) {
        const uint8_t byte = nal.data[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}
