// AV1 files: low-overhead OBU streams and IVF.
#include <cstring>

#include "container/av1_obu.h"
#include "mux/mux_inputs.h"

namespace {

// Reads a little-endian value of `bytes` bytes, starting from the most significant byte at the
// end. For example, {0x20, 0x00} gives 32.
uint64_t le(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

bool read_obu_stream(const Bytes& file, FrameRate rate, MuxStream& stream, std::string& fault) {
    stream.codec = ContainerCodec::av1;
    std::vector<Bytes> units;
    for (size_t offset = 0; offset < file.size();) {
        Av1Obu obu;
        if (!av1_read_obu(file.data(), file.size(), offset, obu)) {
            fault = "malformed OBU at byte " + std::to_string(offset);
            return false;
        }
        // A temporal delimiter starts a new unit. The first OBU also starts one when it is not a
        // delimiter, so leading OBUs are kept. OBUs are copied whole, headers included, up to
        // obu.end.
        if (obu.type == av1_obu_temporal_delimiter || units.empty()) units.emplace_back();
        units.back().insert(units.back().end(), file.begin() + static_cast<ptrdiff_t>(offset),
                            file.begin() + static_cast<ptrdiff_t>(obu.end));
        offset = obu.end;
    }
    if (units.empty()) {
        fault = "no temporal unit found";
        return false;
    }
    for (size_t i = 0; i < units.size(); ++i) {
        // Unit i gets frame_time(i), and its duration is the gap to frame_time(i+1), so rounding
        // does not drift across units.
        const int64_t time = frame_time(static_cast<int64_t>(i), rate);
        stream.samples.push_back(
            {std::move(units[i]), time, frame_time(static_cast<int64_t>(i) + 1, rate) - time});
    }
    return true;
}

bool read_ivf_stream(const Bytes& file, MuxStream& stream, std::string& fault) {
    stream.codec = ContainerCodec::av1;
    // The 32-byte IVF file header holds the "DKIF" signature and, at offset 8, the codec fourcc.
    if (file.size() < 32 || memcmp(file.data(), "DKIF", 4) != 0 || memcmp(file.data() + 8, "AV01", 4) != 0) {
        fault = "not an AV1 IVF file";
        return false;
    }
    // The header length is a 16-bit value at offset 6. Frames start right after it.
    const uint64_t header = le(&file[6], 2);
    // A frame at `pts` starts at pts * numerator / denominator seconds.
    const uint64_t denominator = le(&file[16], 4), numerator = le(&file[20], 4); // time base num/den s
    if (header < 32 || header > file.size() || denominator == 0 || numerator == 0) {
        fault = "IVF header with no time base";
        return false;
    }
    std::vector<int64_t> times;
    for (size_t offset = header; offset < file.size();) {
        if (file.size() - offset < 12) {
            fault = "IVF frame header cut at byte " + std::to_string(offset);
            return false;
        }
        // Each frame has a 12-byte header: a 32-bit size and a 64-bit pts.
        const uint64_t size = le(&file[offset], 4);
        const uint64_t pts = le(&file[offset + 4], 8);
        offset += 12;
        // Capping pts at 2^40 keeps pts * numerator * 10^7 below 2^96, so the 128-bit product
        // cannot overflow.
        if (size > file.size() - offset || pts > (uint64_t{1} << 40)) {
            fault = "IVF frame beyond the end at byte " + std::to_string(offset);
            return false;
        }
        const auto ticks = static_cast<unsigned __int128>(pts) * numerator * 10000000;
        // Converts to 100-ns units, rounded. For example, denominator 30, numerator 1 and pts 3
        // gives 30000000 / 30 = 1000000.
        const int64_t time = static_cast<int64_t>((ticks + denominator / 2) / denominator);
        stream.samples.push_back({Bytes(file.begin() + static_cast<ptrdiff_t>(offset),
                                        file.begin() + static_cast<ptrdiff_t>(offset + size)),
                                  time, 0});
        offset += size;
    }
    if (stream.samples.empty()) {
        fault = "no frame found";
        return false;
    }
    // Each frame lasts until the next; the last as long as the one before it.
    for (size_t i = 0; i + 1 < stream.samples.size(); ++i)
        stream.samples[i].duration = stream.samples[i + 1].time - stream.samples[i].time;
    stream.samples.back().duration =
        stream.samples.size() > 1 ? stream.samples[stream.samples.size() - 2].duration : 10000000 / 30;
    return true;
}
