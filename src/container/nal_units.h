#pragma once
// NAL units of H.264 and H.265 in Annex B byte streams: finding them between start codes and reading
// their payload without the emulation prevention bytes. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

#include "container/container_types.h"

struct NalUnit {
    const uint8_t* data; // the NAL unit header's first byte
    size_t size;         // header included, trailing zero bytes excluded
};

// The next NAL unit of an Annex B buffer at or after `offset` (a 3-byte start code, possibly with
// leading zero bytes before it); `offset` moves past it. Bytes before the first start code and empty
// NAL units are skipped. False when no NAL unit follows.
bool annexb_next_nal(const uint8_t* data, size_t size, size_t& offset, NalUnit& nal);

// H.264: nal_unit_type (5 bits); H.265: nal_unit_type (6 bits). 0 for an empty unit.
uint8_t nal_unit_type(ContainerCodec codec, const NalUnit& nal);
// Bytes of the NAL unit header: 1 for H.264, 2 for H.265.
inline size_t nal_header_size(ContainerCodec codec) {
    return codec == ContainerCodec::hevc ? 2 : 1;
}

// The raw byte sequence payload after the NAL unit header: each 00 00 03 becomes 00 00. At most
// `limit` payload bytes are produced (parsers need only a parameter set's first bytes).
Bytes nal_rbsp(ContainerCodec codec, const NalUnit& nal, size_t limit = SIZE_MAX);

// H.264 NAL unit types.
inline constexpr uint8_t h264_nal_idr = 5, h264_nal_sei = 6, h264_nal_sps = 7, h264_nal_pps = 8,
                         h264_nal_aud = 9;
// H.265 NAL unit types.
inline constexpr uint8_t hevc_nal_idr_w_radl = 19, hevc_nal_idr_n_lp = 20, hevc_nal_cra = 21,
                         hevc_nal_vps = 32, hevc_nal_sps = 33, hevc_nal_pps = 34, hevc_nal_aud = 35;
