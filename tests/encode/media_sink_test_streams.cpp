/*
 * Splits the small test files into the pieces an encoder would emit, wraps them in Media
 * Foundation samples and media types, and reads a finished file back in two independent ways.
 * nal_units finds start codes and h264_access_units groups them into access units, adts_frames
 * walks ADTS frame lengths, and flac_parts skips the FLAC metadata blocks and then scans for frame
 * headers whose CRC-8 matches. unit_replay_encoder turns those pieces back into output samples
 * through make_sample. examine_file pairs the product's mp4_examine_recording with
 * standard_tracks, which walks moov, trak, mdia, minf and stbl boxes on its own.
 */
#include "encode/media_sink_test_streams.h"

#include <mferror.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/win_test_support.h"

namespace {

// Positions of the NAL units of an Annex B buffer: {start of the start code, start of the NAL}.
struct Nal {
    // code is one byte before the 00 00 01 pattern when a zero precedes it, so a four-byte start
    // code is kept whole.
    size_t code, data;
};
std::vector<Nal> nal_units(const Bytes& b) {
    std::vector<Nal> nals;
    // Example: for 00 00 00 01 65, the pattern matches at i=1 and b[0] is 0, so code=0 and data=4.
    for (size_t i = 0; i + 3 <= b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        const size_t code = i > 0 && b[i - 1] == 0 ? i - 1 : i;
        nals.push_back({code, i + 3});
        // Together with the loop's ++i, this moves past the three matched bytes so they cannot
        // start a second match.
        i += 2;
    }
    return nals;
}

// Big-endian read of four bytes; the caller must make sure at+4 is inside b.
uint32_t be32(const std::string& b, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) | static_cast<uint8_t>(b[at + 3]);
}

// The child boxes of [begin, end): {type, body begin, body end}.
struct Box {
    std::string type;
    size_t begin, end;
};
// A size of 1 means a 64-bit largesize with a 16-byte header, and 0 means the box runs to end.
// Parsing stops at the first box that is smaller than its header or overruns end, and the boxes
// before it are kept.
std::vector<Box> boxes(const std::string& b, size_t begin, size_t end) {
    std::vector<Box> out;
    size_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = be32(b, at);
        size_t header = 8;
        // If size is 1 but fewer than 16 bytes remain, header stays 8, so the size<header check
        // below ends the walk.
        if (size == 1 && at + 16 <= end) {
            size = (static_cast<uint64_t>(be32(b, at + 8)) << 32) | be32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end) break;
        out.push_back({b.substr(at + 4, 4), at + header, static_cast<size_t>(at + size)});
        at += static_cast<size_t>(size);
    }
    return out;
}
// Returns the first box of that type, or null when there is none.
const Box* child(const std::vector<Box>& list, const char* type) {
    for (const Box& box : list)
        if (box.type == type) return &box;
    return nullptr;
}

std::vector<TrackCount> standard_tracks(const std::string& b) {
    std::vector<TrackCount> tracks;
    const std::vector<Box> top = boxes(b, 0, b.size());
    const Box* moov = child(top, "moov");
    if (!moov) return tracks;
    const std::vector<Box> in_moov = boxes(b, moov->begin, moov->end);
    if (child(in_moov, "mvex")) return tracks; // a fragmented file's initial movie box
    for (const Box& trak : in_moov) {
        if (trak.type != "trak") continue;
        const Box* mdia = child(boxes(b, trak.begin, trak.end), "mdia");
        if (!mdia) continue;
        const std::vector<Box> in_mdia = boxes(b, mdia->begin, mdia->end);
        const Box* hdlr = child(in_mdia, "hdlr");
        const Box* minf = child(in_mdia, "minf");
        const Box* stbl = minf ? child(boxes(b, minf->begin, minf->end), "stbl") : nullptr;
        const Box* stsz = stbl ? child(boxes(b, stbl->begin, stbl->end), "stsz") : nullptr;
        // Twelve body bytes guarantee that the reads at offsets 8 to 11 of hdlr and stsz stay in
        // bounds.
        if (!hdlr || !stsz || hdlr->end - hdlr->begin < 12 || stsz->end - stsz->begin < 12) continue;
        // hdlr: version/flags, pre_defined, handler_type; stsz: version/flags, sample_size, sample_count.
        // The name follows handler_type and three reserved words, up to its terminating zero.
        std::string name;
        // Offset 24 is 4 bytes of version/flags, 4 of pre_defined, 4 of handler_type and 12
        // reserved. A name without a zero is read up to the box end.
        for (size_t i = hdlr->begin + 24; i < hdlr->end && b[i] != 0; ++i)
            name += b[i];
        tracks.push_back({b.substr(hdlr->begin + 8, 4), be32(b, stsz->begin + 8), name});
    }
    return tracks;
}

// Returns null only when the type cannot be created; failures of the two SetGUID calls are
// ignored.
ComPtr<IMFMediaType> new_type(const GUID& major, const GUID& subtype) {
    ComPtr<IMFMediaType> type;
    if (FAILED(MFCreateMediaType(&type))) return nullptr;
    (void)type->SetGUID(MF_MT_MAJOR_TYPE, major);
    (void)type->SetGUID(MF_MT_SUBTYPE, subtype);
    return type;
}

void set_audio(IMFMediaType* type, uint32_t bits) {
    (void)type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    (void)type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
    (void)type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
}

} // namespace

// The path is the VORLITH_TEST_DATA directory, a backslash, then name.
Bytes read_test_data(const wchar_t* name) {
    const std::string bytes =
        test_support::read_file(test_support::environment(L"VORLITH_TEST_DATA") + L"\\" + name);
    return Bytes(bytes.begin(), bytes.end());
}

// A unit is closed only after a slice has been seen, so leading parameter sets stay with the first
// picture. Example: SPS PPS IDR SEI slice gives one unit ending before the SEI, and the next unit
// starts at the SEI.
std::vector<Bytes> h264_access_units(const Bytes& annexb) {
    std::vector<Bytes> units;
    const std::vector<Nal> nals = nal_units(annexb);
    size_t unit_start = 0;
    bool seen_slice = false;
    for (size_t n = 0; n < nals.size(); ++n) {
        const Nal& nal = nals[n];
        // A start code at the very end has no type byte to read, so the scan ends there.
        if (nal.data >= annexb.size()) break;
        // The low five bits are nal_unit_type: 1 is a non-IDR slice and 5 is an IDR slice.
        const uint8_t type = annexb[nal.data] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // first_mb_in_slice is ue(v): its first bit is 1 exactly when it is 0.
        const bool first_slice = slice && nal.data + 1 < annexb.size() && (annexb[nal.data + 1] & 0x80);
        const bool starts_unit =
            seen_slice && (first_slice || type == 6 || type == 7 || type == 8 || type == 9);
        if (starts_unit) {
            units.emplace_back(annexb.begin() + unit_start, annexb.begin() + nal.code);
            unit_start = nal.code;
            seen_slice = false;
        }
        seen_slice = seen_slice || slice;
    }
    // Bytes before the first start code belong to the first unit. Empty input gives no units.
    if (unit_start < annexb.size()) units.emplace_back(annexb.begin() + unit_start, annexb.end());
    return units;
}

// The walk stops at the first missing 12-bit 0xFFF sync or the first impossible length. Any
// trailing bytes are dropped.
std::vector<Bytes> adts_frames(const Bytes& adts) {
    std::vector<Bytes> frames;
    size_t at = 0;
    while (at + 7 <= adts.size() && adts[at] == 0xFF && (adts[at + 1] & 0xF0) == 0xF0) {
        // frame_length is 13 bits spread over bytes 3 to 5 and includes the header. Example:
        // byte3&3=0, byte4=0x20, byte5=0x00 gives 256.
        const size_t length = (static_cast<size_t>(adts[at + 3] & 0x03) << 11) |
                              (static_cast<size_t>(adts[at + 4]) << 3) | (adts[at + 5] >> 5);
        if (length < 7 || at + length > adts.size()) break;
        frames.emplace_back(adts.begin() + at, adts.begin() + at + length);
        at += length;
    }
    return frames;
}

namespace {

// CRC-8 (polynomial 0x07) of a FLAC frame header.
uint8_t crc8(const uint8_t* data, size_t size) {
    // MSB-first with initial value 0 and no final xor.
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Length of a FLAC frame header at `at` (its CRC-8 checks out), or 0. Only the forms the test file
// uses are read: a fixed block size code and a sample rate and depth from STREAMINFO.
size_t flac_header_length(const Bytes& b, size_t at) {
    // 0xFF 0xF8 is the sync code with the blocking-strategy bit 0 (fixed block size).
    if (at + 6 > b.size() || b[at] != 0xFF || b[at + 1] != 0xF8) return 0;
    // The frame number, UTF-8 coded: as many bytes as its first byte has leading ones (one for none).
    const uint8_t number = b[at + 4];
    size_t number_bytes = 1;
    // Example: 0xC2 has two leading ones, so the frame number takes two bytes.
    if (number & 0x80) {
        number_bytes = 0;
        for (uint8_t mask = 0x80; number & mask; mask >>= 1)
            ++number_bytes;
    }
    // The four fixed bytes are the sync, the block and rate codes, and the channel/depth byte.
    size_t length = 4 + number_bytes;
    const uint8_t block_code = b[at + 2] >> 4, rate_code = b[at + 2] & 0x0F;
    if (block_code == 6) length += 1;
    if (block_code == 7) length += 2;
    if (rate_code == 12) length += 1;
    if (rate_code == 13 || rate_code == 14) length += 2;
    if (at + length + 1 > b.size()) return 0;
    // Example: number byte 0x00 and no extra codes give length 5; the CRC of those 5 bytes is
    // compared with byte 5, and 6 is returned.
    return crc8(&b[at], length) == b[at + length] ? length + 1 : 0;
}

} // namespace

FlacParts flac_parts(const Bytes& flac) {
    FlacParts parts;
    if (flac.size() < 8 || std::memcmp(flac.data(), "fLaC", 4) != 0) return parts;
    size_t at = 4;
    // Each metadata block header has the last-block flag in bit 7 and a 24-bit body length.
    for (bool last = false; !last && at + 4 <= flac.size();) {
        last = (flac[at] & 0x80) != 0;
        at += 4 + ((static_cast<size_t>(flac[at + 1]) << 16) | (static_cast<size_t>(flac[at + 2]) << 8) |
                   flac[at + 3]);
    }
    // The min keeps the copy in bounds when a block length runs past the file.
    parts.header.assign(flac.begin(), flac.begin() + std::min(at, flac.size()));
    std::vector<size_t> starts;
    // Every later offset whose header checks out starts a frame, and each frame runs to the next
    // start or to the end of the file.
    for (size_t i = at; i + 1 < flac.size(); ++i)
        if (flac_header_length(flac, i)) starts.push_back(i);
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : flac.size();
        parts.frames.emplace_back(flac.begin() + starts[n], flac.begin() + end);
    }
    return parts;
}

MediaSinkEncoder unit_replay_encoder(std::vector<Bytes> units, size_t key_interval) {
    // The counter sits behind a shared pointer so the lambda's const call operator can advance it
    // and every copy of the encoder shares it.
    auto next = std::make_shared<size_t>(0);
    return
        [units = std::move(units), key_interval, next](IMFSample* in, std::vector<ComPtr<IMFSample>>& out) {
            // A null input is the drain call, and it adds nothing.
            if (!in || units.empty()) return S_OK; // nothing held back to drain
            LONGLONG time = 0, duration = 0;
            (void)in->GetSampleTime(&time);
            (void)in->GetSampleDuration(&duration);
            // Key frames follow the unit index, not the call count. Example: 3 units and
            // key_interval 2 give n = 0,1,2,0 with clean points at n 0 and 2. A key_interval of 0
            // marks none.
            const size_t n = (*next)++ % units.size();
            ComPtr<IMFSample> sample =
                make_sample(units[n], time, duration, key_interval && n % key_interval == 0);
            if (!sample) return E_OUTOFMEMORY;
            out.push_back(sample);
            return S_OK;
        };
}

// Returns null if creating the sample or buffer fails, or if the lock fails.
ComPtr<IMFSample> make_sample(const Bytes& bytes, LONGLONG time, LONGLONG duration, bool clean_point) {
    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    if (FAILED(MFCreateSample(&sample)) ||
        FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer)) ||
        FAILED(buffer->Lock(&data, nullptr, nullptr)))
        return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    (void)buffer->Unlock();
    (void)buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    (void)sample->AddBuffer(buffer.Get());
    (void)sample->SetSampleTime(time);
    (void)sample->SetSampleDuration(duration);
    if (clean_point) (void)sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    return sample;
}

ComPtr<IMFMediaType> h264_type(uint32_t width, uint32_t height) {
    ComPtr<IMFMediaType> type = new_type(MFMediaType_Video, MFVideoFormat_H264);
    if (!type) return nullptr;
    (void)MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    (void)MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30, 1);
    (void)type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    (void)type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
    (void)type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
    (void)type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
    (void)type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
    (void)type->SetUINT32(MF_MT_AVG_BITRATE, 60000);
    return type;
}

ComPtr<IMFMediaType> aac_type(uint32_t payload_type) {
    ComPtr<IMFMediaType> type = new_type(MFMediaType_Audio, MFAudioFormat_AAC);
    if (!type) return nullptr;
    set_audio(type.Get(), 16);
    (void)type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 8000);
    (void)type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, payload_type);
    return type;
}

ComPtr<IMFMediaType> flac_type() {
    ComPtr<IMFMediaType> type = new_type(MFMediaType_Audio, MFAudioFormat_FLAC);
    if (type) set_audio(type.Get(), 16);
    return type;
}

ComPtr<IMFMediaType> nv12_type(uint32_t width, uint32_t height) {
    ComPtr<IMFMediaType> type = new_type(MFMediaType_Video, MFVideoFormat_NV12);
    if (!type) return nullptr;
    (void)MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    (void)MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30, 1);
    (void)type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    return type;
}

ComPtr<IMFMediaType> pcm_type() {
    ComPtr<IMFMediaType> type = new_type(MFMediaType_Audio, MFAudioFormat_PCM);
    if (type) set_audio(type.Get(), 16);
    return type;
}

// read is false when the bytes come back empty. The copy into MemoryContainerFile lets
// mp4_examine_recording read from memory, while standard_tracks parses the same bytes
// independently.
ExaminedFile examine_file(const std::wstring& path) {
    ExaminedFile out{};
    const std::string bytes = test_support::read_file(path);
    out.read = !bytes.empty();
    out.size = bytes.size();
    MemoryContainerFile memory;
    memory.bytes.assign(bytes.begin(), bytes.end());
    out.exam = mp4_examine_recording(memory.file(), memory.bytes.size());
    out.tracks = standard_tracks(bytes);
    return out;
}
