#pragma once
// The replay's stand-in H.264 encoder: every picture is one IDR picture of one slice of I_PCM
// macroblocks (the samples themselves, uncompressed), so any decoder gives back the input to the bit
// and a replayed recording can be compared with what the program wrote exactly. CAVLC, Constrained
// Baseline for 8-bit (NV12) input, High 10 for 10-bit (P010) input. A size that is not a multiple of
// 16 is coded padded (the last column and row repeated) and cropped in the SPS. Output is Annex B with
// 4-byte start codes, as Media Foundation's encoders deliver it. The stream ignores the levels' bit
// rate limits (an I_PCM picture is as large as the raw one); decoders do not enforce them.
// Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>
#include <vector>

struct H264PcmFormat {
    uint32_t width, height; // even, 2 to 16384
    uint32_t bit_depth;     // 8 or 10
    // The VUI's colour description (ITU-T H.273 code points), when present; limited range always.
    bool colour_present;
    uint8_t primaries, transfer, matrix;
};

bool h264_pcm_format_valid(const H264PcmFormat& format);

// The SPS and the PPS, each with a start code (the form of MF_MT_MPEG_SEQUENCE_HEADER).
std::vector<uint8_t> h264_pcm_parameter_sets(const H264PcmFormat& format);

// A picture in NV12 or P010 layout: `height` rows of `width` luma values, then height / 2 rows of
// width / 2 interleaved Cb,Cr pairs. 8-bit: one byte a value; 10-bit: little-endian 16-bit words with
// the value in the top 10 bits. Pitches are in bytes.
struct H264PcmPicture {
    const uint8_t* luma;
    size_t luma_pitch;
    const uint8_t* chroma;
    size_t chroma_pitch;
};

// Appends one access unit to `out`: the parameter sets first when `with_parameter_sets`, then the
// IDR slice. `picture_index` counts the pictures (consecutive IDR pictures need differing ids).
void h264_pcm_access_unit(const H264PcmFormat& format, const H264PcmPicture& picture, uint32_t picture_index,
                          bool with_parameter_sets, std::vector<uint8_t>& out);
