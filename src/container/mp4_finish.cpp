#include "container/mp4_finish.h"

#include <cstring>

#include "container/box_buffer.h"

namespace {

const uint8_t free_type[4] = {'f', 'r', 'e', 'e'};

} // namespace

bool retype_fragment_boxes(const ContainerFile& file, const std::vector<uint64_t>& moofs,
                           const std::vector<uint64_t>& initial_moovs) {
    // Last to first: each state in between plays as a shorter fragmented file.
    for (auto it = moofs.rbegin(); it != moofs.rend(); ++it)
        if (!file.write_at(file.context, *it + 4, free_type, 4)) return false;
    if (!file.flush(file.context)) return false;
    for (uint64_t moov : initial_moovs)
        if (!file.write_at(file.context, moov + 4, free_type, 4)) return false;
    return file.flush(file.context);
}

bool finish_brands(const ContainerFile& file) {
    uint8_t ftyp[32];
    if (!file.read_at(file.context, 0, ftyp, sizeof ftyp))
        return true; // no recording's "ftyp": left as it is
    if (read_be(ftyp, 4) != 32 || memcmp(ftyp + 4, "ftyp", 4) != 0 || memcmp(ftyp + 8, "iso6", 4) != 0)
        return true;
    char brand[5] = {};
    memcpy(brand, ftyp + 28, 4);
    const Bytes finished = build_ftyp(true, brand);
    return file.write_at(file.context, 0, finished.data(), finished.size()) && file.flush(file.context);
}

bool finish_in_place(const ContainerFile& file, uint64_t end, const std::vector<TrackIndex>& tracks,
                     const std::vector<uint64_t>& moofs, uint64_t initial_moov, uint64_t* file_end) {
    const Bytes moov = build_complete_moov(tracks);
    if (!file.write_at(file.context, end, moov.data(), moov.size()) || !file.flush(file.context)) {
        // Whatever part of the index reached the disk lies after the last fragment: cut it off, so the
        // file stays the fragmented one it was.
        file.truncate(file.context, end);
        return false;
    }
    if (file_end) *file_end = end + moov.size();
    return retype_fragment_boxes(file, moofs, {initial_moov}) && finish_brands(file);
}
