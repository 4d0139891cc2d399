// Fuzzes the video sample count of a file found on disk (the self-test's check of what it recorded):
// any bytes. Every read it asks for lies inside the file; deep or looping box trees end (the sanitizers
// catch a stack that overflows) and each box is read once; and what it reports is backed by the boxes
// it names: no video track without "trak", "hdlr" and "vide" in the file, no samples without "stsz",
// "stz2" or "trun".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/mp4_boxes.h"

namespace {

struct File {
    const std::vector<uint8_t>& bytes;
    uint32_t reads;
};

bool read_checked(void* context, uint64_t offset, uint8_t* out, size_t length) {
    File& file = *static_cast<File*>(context);
    if (offset > file.bytes.size() || length > file.bytes.size() - offset) std::abort(); // outside the file
    std::memcpy(out, file.bytes.data() + offset, length);
    ++file.reads;
    return true;
}

bool contains(const std::vector<uint8_t>& bytes, const char* type) {
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, type, 4) == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size); // exact size: a read past the end is caught
    File file{bytes, 0};
    const Mp4SampleCount count = mp4_count_video_samples(bytes.size(), read_checked, &file);
    const Mp4SampleCount in_memory = mp4_count_video_samples_bytes(bytes.data(), bytes.size());
    if (count.read_ok != in_memory.read_ok || count.video_track != in_memory.video_track ||
        count.samples != in_memory.samples)
        std::abort();
    if (count.video_track && !(contains(bytes, "moov") && contains(bytes, "trak") &&
                               contains(bytes, "hdlr") && contains(bytes, "vide")))
        std::abort();
    if (count.samples > 0 && !(contains(bytes, "stsz") || contains(bytes, "stz2") || contains(bytes, "trun")))
        std::abort();
    // Each box (at least 8 bytes) is read once for its header and at most twice for a field, on at most
    // 12 levels (the file, "moov" or "moof", "trak" or "traf", and 9 levels of a track): a walk that
    // reads a box again or never moves on breaks this bound.
    if (file.reads > 3 * 12 * (bytes.size() / 8 + 1)) std::abort();
    return 0;
}
