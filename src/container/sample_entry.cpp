/*
 * Serializes a track's "stsd" box with BoxBuffer. build_stsd opens a version-0 full box holding
 * one entry, then put_visual or put_audio writes the fixed sample-entry fields and nests the
 * codec's configuration record copied from the track info. Each open is closed on the offset it
 * returned, inner boxes before their parent. codec_brand maps a codec to its "ftyp" brand.
 */
#include "container/sample_entry.h"

#include "container/box_buffer.h"

namespace {

// The start shared by every sample entry, visual or audio.
void put_sample_entry_start(BoxBuffer& b) {
    b.zeros(6);
    b.u16(1); // data reference index
}

void put_colr(BoxBuffer& b, const ContainerColour& c) {
    // No colour box when the track has no colour information.
    if (!c.present) return;
    const size_t colr = b.open("colr");
    b.type("nclx");
    b.u16(c.primaries);
    b.u16(c.transfer);
    b.u16(c.matrix);
    // The full-range flag is the last byte's top bit; the other seven bits stay zero.
    b.u8(c.full_range ? 0x80 : 0);
    b.close(colr);
}

void put_visual(BoxBuffer& b, const ContainerTrackInfo& info) {
    // Any codec other than HEVC and AV1 is written as H.264.
    const char* entry = info.codec == ContainerCodec::hevc  ? "hvc1"
                        : info.codec == ContainerCodec::av1 ? "av01"
                                                            : "avc1";
    const char* config = info.codec == ContainerCodec::hevc  ? "hvcC"
                         : info.codec == ContainerCodec::av1 ? "av1C"
                                                             : "avcC";
    const size_t box = b.open(entry);
    put_sample_entry_start(b);
    b.zeros(16); // pre_defined, reserved, pre_defined[3]
    b.u16(info.width);
    b.u16(info.height);
    b.u32(0x00480000); // 72 dpi
    b.u32(0x00480000);
    b.u32(0);
    b.u16(1);    // frame count
    b.zeros(32); // compressor name: none
    b.u16(0x0018);
    b.u16(0xFFFF);
    const size_t record = b.open(config);
    b.append(info.config);
    b.close(record);
    put_colr(b, info.colour);
    b.close(box);
}

// A descriptor tag and its size in the compact one-to-four-byte form.
void put_descriptor_header(BoxBuffer& b, uint8_t tag, size_t size) {
    // The size goes out as 7-bit groups, most significant first, with the top bit set on all but
    // the last. Example: 300 gives groups 44 and 2, written 0x82 0x2C. Sizes above 28 bits keep
    // only their low four groups.
    b.u8(tag);
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(size & 0x7F);
        size >>= 7;
    } while (size > 0 && n < 4);
    for (int i = n - 1; i >= 0; --i)
        b.u8(groups[i] | (i > 0 ? 0x80 : 0));
}

void put_esds(BoxBuffer& b, const ContainerTrackInfo& info) {
    const size_t asc = info.config.size();
    // Descriptor sizes exclude their own tag and size bytes, and each nested header counts as 2.
    // Example: a 2-byte config gives specific 4, decoder 17 and es 3 + 19 + 3 = 25.
    const size_t specific = 2 + asc; // tag 5 (sizes below 128 take one byte)
    const size_t decoder = 13 + specific;
    const size_t es = 3 + (2 + decoder) + 3;
    const size_t box = b.open_full("esds", 0, 0);
    put_descriptor_header(b, 0x03, es);
    b.u16(0); // ES_ID
    b.u8(0);
    put_descriptor_header(b, 0x04, decoder);
    b.u8(0x40); // MPEG-4 audio
    b.u8(0x15); // audio stream
    b.u24(0);   // buffer size
    b.u32(info.avg_bitrate);
    b.u32(info.avg_bitrate);
    put_descriptor_header(b, 0x05, asc);
    b.append(info.config);
    put_descriptor_header(b, 0x06, 1);
    b.u8(0x02);
    b.close(box);
}

// The 16.16 sample rate field; a rate above 65535 gives its largest exact divisor that fits.
uint32_t rate_field(uint32_t rate) {
    // Tries divisors upward until the quotient fits. Example: 96000 stops at d 2 with 48000. A
    // rate up to 65535 is shifted unchanged.
    uint32_t r = rate;
    for (uint32_t d = 2; r > 65535 && d <= rate; ++d)
        if (rate % d == 0 && rate / d <= 65535) r = rate / d;
    return r > 65535 ? 0 : r << 16;
}

void put_audio(BoxBuffer& b, const ContainerTrackInfo& info) {
    const bool flac = info.codec == ContainerCodec::flac;
    const size_t box = b.open(flac ? "fLaC" : "mp4a");
    put_sample_entry_start(b);
    b.zeros(8);
    b.u16(info.channels);
    // The sample size field carries FLAC's bit depth; for AAC it is always 16.
    b.u16(flac ? info.bits_per_sample : 16);
    b.u16(0);
    b.u16(0);
    b.u32(rate_field(info.sample_rate));
    if (flac) {
        const size_t dfla = b.open_full("dfLa", 0, 0);
        b.append(info.config);
        b.close(dfla);
    } else {
        put_esds(b, info);
    }
    b.close(box);
}

} // namespace

Bytes build_stsd(const ContainerTrackInfo& info) {
    BoxBuffer b;
    const size_t stsd = b.open_full("stsd", 0, 0);
    b.u32(1);
    if (container_codec_is_video(info.codec))
        put_visual(b, info);
    else
        put_audio(b, info);
    b.close(stsd);
    return std::move(b.bytes);
}

// H.264 and AV1 have their own brand; every other codec, H.265 and audio included, gets "iso2".
const char* codec_brand(ContainerCodec codec) {
    switch (codec) {
    case ContainerCodec::h264: return "avc1";
    case ContainerCodec::av1: return "av01";
    default: return "iso2";
    }
}
