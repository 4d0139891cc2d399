#pragma once
// Building MP4 boxes byte by byte, for the tests of the box walk and for the sink writer double that
// writes a real file. Portable.
#include <cstdint>
#include <string>

namespace mp4_build {

inline std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A box of `type` holding `payload` (32-bit size).
inline std::string box(const char* type, const std::string& payload = {}) {
    return be32(static_cast<uint32_t>(8 + payload.size())) + std::string(type, 4) + payload;
}

// A full box: version and 24 bits of flags before the payload.
inline std::string full_box(const char* type, uint8_t version, const std::string& payload) {
    return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + payload);
}

// "tkhd" of version 0 (32-bit times) or 1 (64-bit times), with the track id; the rest zeros.
inline std::string tkhd(uint32_t id, uint8_t version = 0) {
    const std::string times(version == 1 ? 16 : 8, '\0');
    return full_box("tkhd", version, times + be32(id) + std::string(version == 1 ? 72 : 68, '\0'));
}

// A track: its id, its handler ("vide", "soun") and the sample count of its "stsz".
inline std::string trak(uint32_t id, const char* handler, uint32_t samples, uint8_t tkhd_version = 0) {
    const std::string hdlr = full_box("hdlr", 0, be32(0) + std::string(handler, 4) + std::string(13, '\0'));
    const std::string stsz = full_box("stsz", 0, be32(0) + be32(samples));
    return box("trak", tkhd(id, tkhd_version) + box("mdia", hdlr + box("minf", box("stbl", stsz))));
}

// One fragment of `samples` samples of track `id`, and its "mdat" of `data` bytes.
inline std::string fragment(uint32_t sequence, uint32_t id, uint32_t samples, size_t data = 16) {
    const std::string traf =
        box("traf", full_box("tfhd", 0, be32(id)) +
                        full_box("trun", 0, be32(samples) + std::string(4 * samples, '\0')));
    return box("moof", full_box("mfhd", 0, be32(sequence)) + traf) + box("mdat", std::string(data, 'd'));
}

inline std::string ftyp() {
    return box("ftyp", "isom" + be32(0x200) + "isomiso2avc1mp41");
}

} // namespace mp4_build
