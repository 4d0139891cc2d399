#include "output/mp4_boxes.h"

#include <cstring>

namespace {

uint64_t read_be(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

bool printable_type(const uint8_t* type) {
    for (int i = 0; i < 4; ++i)
        if (type[i] < 0x20 || type[i] > 0x7E) return false;
    return true;
}

enum class HeaderRead { whole, cut, junk, failed };

struct BoxHeader {
    uint64_t size; // the whole box, header included (size 0 resolved to the end of `limit`)
    uint32_t header;
    char type[4];
};

// Reads the header of the box at `offset` of a region ending at `limit`.
HeaderRead read_header(Mp4Reader read, void* context, uint64_t offset, uint64_t limit, BoxHeader& box) {
    const uint64_t remaining = limit - offset;
    if (remaining < 8) return HeaderRead::cut;
    uint8_t bytes[16];
    const size_t want = remaining < 16 ? static_cast<size_t>(remaining) : 16;
    if (!read(context, offset, bytes, want)) return HeaderRead::failed;
    if (!printable_type(bytes + 4)) return HeaderRead::junk;
    memcpy(box.type, bytes + 4, 4);
    box.size = read_be(bytes, 4);
    box.header = 8;
    if (box.size == 1) {
        if (want < 16) return HeaderRead::cut; // the 64-bit size lies beyond the end
        box.size = read_be(bytes + 8, 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = remaining; // the box extends to the end
    }
    if (box.size < box.header) return HeaderRead::junk;
    return HeaderRead::whole;
}

bool is_type(const BoxHeader& box, const char* type) {
    return memcmp(box.type, type, 4) == 0;
}

// True when the "moov" box holds an "mvex" box among its children (movie extends: fragments follow).
bool moov_has_mvex(Mp4Reader read, void* context, uint64_t start, uint64_t end, uint32_t& boxes) {
    uint64_t offset = start;
    while (offset < end && ++boxes <= mp4_box_limit) {
        BoxHeader child;
        if (read_header(read, context, offset, end, child) != HeaderRead::whole) return false;
        if (is_type(child, "mvex")) return true;
        if (child.size > end - offset) return false;
        offset += child.size;
    }
    return false;
}

struct MemoryFile {
    const uint8_t* data;
    size_t length;
};

bool read_memory(void* context, uint64_t offset, uint8_t* out, size_t length) {
    const MemoryFile& file = *static_cast<const MemoryFile*>(context);
    if (offset > file.length || length > file.length - offset) return false;
    memcpy(out, file.data + offset, length);
    return true;
}

} // namespace

Mp4Verdict mp4_examine(uint64_t file_size, Mp4Reader read, void* context) {
    bool found_ftyp = false, found_init = false, found_fragment = false;
    bool after_whole_moof = false; // the previous box was a whole "moof"
    uint64_t offset = 0;
    uint32_t boxes = 0;
    while (offset < file_size) {
        if (++boxes > mp4_box_limit) return {false, file_size};
        BoxHeader box;
        const HeaderRead got = read_header(read, context, offset, file_size, box);
        if (got == HeaderRead::failed) return {false, file_size};
        if (got != HeaderRead::whole) break; // cut inside a header, or junk: keep what came before
        const uint64_t remaining = file_size - offset;
        const bool whole = box.size <= remaining;
        if (is_type(box, "mdat")) {
            const uint64_t present = whole ? box.size : remaining;
            if (after_whole_moof && found_ftyp && found_init && present > box.header) found_fragment = true;
            if (!whole) return {found_fragment, file_size}; // cut inside "mdat": plays up to the cut
        } else if (!whole) {
            break; // cut inside any other box
        } else if (is_type(box, "ftyp")) {
            found_ftyp = true;
        } else if (is_type(box, "moov")) {
            found_init =
                found_init || moov_has_mvex(read, context, offset + box.header, offset + box.size, boxes);
        }
        after_whole_moof = is_type(box, "moof");
        offset += box.size;
    }
    return {found_fragment, offset};
}

Mp4Verdict mp4_examine_bytes(const uint8_t* data, size_t length) {
    MemoryFile file{data, data ? length : 0};
    return mp4_examine(file.length, read_memory, &file);
}

namespace {

struct SampleWalk {
    Mp4Reader read;
    void* context;
    uint32_t boxes;
    bool failed;
};

// Calls visit(box, offset) for each whole child box in [start, end); stops at a cut or junk.
template <typename Visit>
void for_each_child(SampleWalk& w, uint64_t start, uint64_t end, Visit visit) {
    uint64_t offset = start;
    while (!w.failed && offset < end) {
        if (++w.boxes > mp4_box_limit) {
            w.failed = true;
            return;
        }
        BoxHeader box;
        const HeaderRead got = read_header(w.read, w.context, offset, end, box);
        if (got == HeaderRead::failed) w.failed = true;
        if (got != HeaderRead::whole || box.size > end - offset) return;
        visit(box, offset);
        offset += box.size;
    }
}

// The big-endian 32-bit value `at` bytes into the box at `offset`, when the box holds it.
uint32_t box_u32(SampleWalk& w, const BoxHeader& box, uint64_t offset, uint64_t at) {
    uint8_t bytes[4] = {};
    if (box.size < box.header + at + 4 || !w.read(w.context, offset + box.header + at, bytes, 4)) {
        if (box.size >= box.header + at + 4) w.failed = true;
        return 0;
    }
    return static_cast<uint32_t>(read_be(bytes, 4));
}

struct Track {
    uint32_t id;
    bool video;
    uint64_t samples; // stsz / stz2
};

// A track's boxes nest three deep (mdia, minf, stbl); a file nesting them deeper is no recording, and
// its walk must not run the stack out.
constexpr int track_depth_limit = 8;

void walk_track(SampleWalk& w, uint64_t start, uint64_t end, Track& track, int depth = 0) {
    if (depth > track_depth_limit) return;
    for_each_child(w, start, end, [&](const BoxHeader& box, uint64_t offset) {
        const uint64_t inner = offset + box.header, box_end = offset + box.size;
        if (is_type(box, "tkhd")) {
            // Full box: version 1 has 64-bit creation and modification times before the track id.
            const uint32_t version = box_u32(w, box, offset, 0) >> 24;
            track.id = box_u32(w, box, offset, version == 1 ? 20 : 12);
        } else if (is_type(box, "hdlr")) {
            track.video = box_u32(w, box, offset, 8) == 0x76696465; // "vide"
        } else if (is_type(box, "stsz") || is_type(box, "stz2")) {
            track.samples += box_u32(w, box, offset, 8);
        } else if (is_type(box, "mdia") || is_type(box, "minf") || is_type(box, "stbl")) {
            walk_track(w, inner, box_end, track, depth + 1);
        }
    });
}

} // namespace

Mp4SampleCount mp4_count_video_samples(uint64_t file_size, Mp4Reader read, void* context) {
    SampleWalk w{read, context, 0, false};
    Mp4SampleCount count{true, false, 0};
    uint32_t video_ids[16];
    size_t video_count = 0;
    for_each_child(w, 0, file_size, [&](const BoxHeader& box, uint64_t offset) {
        const uint64_t inner = offset + box.header, end = offset + box.size;
        if (is_type(box, "moov")) {
            for_each_child(w, inner, end, [&](const BoxHeader& child, uint64_t child_offset) {
                if (!is_type(child, "trak")) return;
                Track track{0, false, 0};
                walk_track(w, child_offset + child.header, child_offset + child.size, track);
                if (!track.video) return;
                count.video_track = true;
                count.samples += track.samples;
                if (video_count < 16) video_ids[video_count++] = track.id;
            });
        } else if (is_type(box, "moof")) {
            for_each_child(w, inner, end, [&](const BoxHeader& child, uint64_t child_offset) {
                if (!is_type(child, "traf")) return;
                uint32_t id = 0;
                uint64_t samples = 0;
                for_each_child(w, child_offset + child.header, child_offset + child.size,
                               [&](const BoxHeader& part, uint64_t part_offset) {
                                   if (is_type(part, "tfhd")) id = box_u32(w, part, part_offset, 4);
                                   if (is_type(part, "trun")) samples += box_u32(w, part, part_offset, 4);
                               });
                for (size_t i = 0; i < video_count; ++i)
                    if (video_ids[i] == id) count.samples += samples;
            });
        }
    });
    count.read_ok = !w.failed;
    return count;
}

Mp4SampleCount mp4_count_video_samples_bytes(const uint8_t* data, size_t length) {
    MemoryFile file{data, data ? length : 0};
    return mp4_count_video_samples(file.length, read_memory, &file);
}
