/*
 * Reads MP4 bytes held in memory so tests can check what the writer produced. children walks one
 * level of box headers, find descends through children one path element at a time, and track uses
 * find to reach a trak's sample tables and expand them into per-sample vectors. A Box records
 * where a box lies in the byte vector, so results of one call feed the next as the parent to
 * search.
 */
#pragma once
// A small MP4 reader of the tests' own, independent of the writer: the top-level boxes, boxes found
// by path, and every sample's bytes as a standard MP4's sample tables place them. Portable.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mp4_read {

// Big-endian: the first byte is most significant, so bytes 00 00 01 00 with n 4 give 256; n goes
// up to 8.
inline uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// offset is where the box starts in the file, size counts the whole box including its header, and
// header is 8 or 16 bytes; find returns size 0 for a box it did not find.
struct Box {
    std::string type;
    size_t offset, size, header;
};

// The boxes directly inside [start, end) of `file`; stops at anything that is not a whole box.
inline std::vector<Box> children(const std::vector<uint8_t>& file, size_t start, size_t end) {
    std::vector<Box> boxes;
    // Eight bytes are needed for the 32-bit size and the type.
    while (start + 8 <= end) {
        uint64_t size = be(&file[start], 4);
        size_t header = 8;
        // A size of 1 means a 64-bit size follows the type, making the header 16 bytes.
        if (size == 1) {
            size = be(&file[start + 8], 8);
            header = 16;
        }
        // A size below the header also stops the walk, so a size-0 box (one running to the end of
        // the file) is not listed.
        if (size < header || size > end - start) break;
        boxes.push_back({std::string(reinterpret_cast<const char*>(&file[start + 4]), 4), start,
                         static_cast<size_t>(size), header});
        start += static_cast<size_t>(size);
    }
    return boxes;
}

inline std::vector<Box> top(const std::vector<uint8_t>& file) {
    return children(file, 0, file.size());
}

// Joins the types with single spaces, for example "ftyp moov mdat".
inline std::string types(const std::vector<Box>& boxes) {
    std::string s;
    for (const Box& b : boxes)
        s += (s.empty() ? "" : " ") + b.type;
    return s;
}

// The first box along a path of types ("moov/trak/mdia") inside `in`; size 0 when absent. `nth`
// picks the nth match of the last element.
inline Box find(const std::vector<uint8_t>& file, const Box& in, const std::vector<std::string>& path,
                size_t nth = 0) {
    Box at = in;
    for (size_t i = 0; i < path.size(); ++i) {
        // Only the last path element honours nth; earlier elements take their first match.
        size_t skip = i + 1 == path.size() ? nth : 0;
        bool found = false;
        for (const Box& b : children(file, at.offset + at.header, at.offset + at.size))
            if (b.type == path[i] && skip-- == 0) {
                at = b;
                found = true;
                break;
            }
        if (!found) return Box{"", 0, 0, 0};
    }
    return at;
}

// The track tables of a standard MP4 track ("trak" box), read straight from its boxes.
struct Track {
    std::string handler;
    uint32_t timescale = 0;
    std::vector<uint64_t> offsets;     // per sample
    std::vector<uint32_t> sizes;       // per sample
    std::vector<uint32_t> durations;   // per sample (stts expanded)
    std::vector<int32_t> compositions; // per sample (ctts expanded; zeros when absent)
    std::vector<uint32_t> sync;        // stss entries; empty when absent
    bool has_stss = false, co64 = false;
    std::vector<std::pair<int64_t, int64_t>> edits; // elst: duration, media time
};

inline Track track(const std::vector<uint8_t>& f, const Box& trak) {
    Track t;
    const Box mdia = find(f, trak, {"mdia"});
    const Box hdlr = find(f, mdia, {"hdlr"});
    t.handler.assign(reinterpret_cast<const char*>(&f[hdlr.offset + 16]), 4);
    const Box mdhd = find(f, mdia, {"mdhd"});
    // mdhd's timescale follows 4 bytes of version and flags plus the creation and modification
    // times, which are 4 bytes each in version 0 (offset 20) or 8 each in version 1 (offset 28).
    t.timescale = static_cast<uint32_t>(be(&f[mdhd.offset + (f[mdhd.offset + 8] == 1 ? 28 : 20)], 4));
    const Box stbl = find(f, mdia, {"minf", "stbl"});
    const Box stsz = find(f, stbl, {"stsz"});
    // A nonzero fixed size applies to every sample, and no per-sample table is read.
    const uint32_t fixed = static_cast<uint32_t>(be(&f[stsz.offset + 12], 4));
    const uint32_t count = static_cast<uint32_t>(be(&f[stsz.offset + 16], 4));
    for (uint32_t i = 0; i < count; ++i)
        t.sizes.push_back(fixed ? fixed : static_cast<uint32_t>(be(&f[stsz.offset + 20 + 4 * i], 4)));
    const Box stts = find(f, stbl, {"stts"});
    for (uint32_t e = 0, n = static_cast<uint32_t>(be(&f[stts.offset + 12], 4)); e < n; ++e)
        for (uint32_t k = 0; k < be(&f[stts.offset + 16 + 8 * e], 4); ++k)
            t.durations.push_back(static_cast<uint32_t>(be(&f[stts.offset + 20 + 8 * e], 4)));
    const Box ctts = find(f, stbl, {"ctts"});
    // ctts offsets are read as signed, so negative offsets come back negative; without ctts every
    // sample gets 0.
    if (ctts.size)
        for (uint32_t e = 0, n = static_cast<uint32_t>(be(&f[ctts.offset + 12], 4)); e < n; ++e)
            for (uint32_t k = 0; k < be(&f[ctts.offset + 16 + 8 * e], 4); ++k)
                t.compositions.push_back(static_cast<int32_t>(be(&f[ctts.offset + 20 + 8 * e], 4)));
    else
        t.compositions.assign(count, 0);
    const Box stss = find(f, stbl, {"stss"});
    t.has_stss = stss.size != 0;
    if (stss.size)
        for (uint32_t e = 0, n = static_cast<uint32_t>(be(&f[stss.offset + 12], 4)); e < n; ++e)
            t.sync.push_back(static_cast<uint32_t>(be(&f[stss.offset + 16 + 4 * e], 4)));
    Box chunks = find(f, stbl, {"stco"});
    // co64 is set whenever there is no stco box.
    t.co64 = chunks.size == 0;
    if (t.co64) chunks = find(f, stbl, {"co64"});
    std::vector<uint64_t> chunk_offsets;
    for (uint32_t e = 0, n = static_cast<uint32_t>(be(&f[chunks.offset + 12], 4)); e < n; ++e)
        chunk_offsets.push_back(t.co64 ? be(&f[chunks.offset + 16 + 8 * e], 8)
                                       : be(&f[chunks.offset + 16 + 4 * e], 4));
    const Box stsc = find(f, stbl, {"stsc"});
    const uint32_t runs = static_cast<uint32_t>(be(&f[stsc.offset + 12], 4));
    size_t sample = 0;
    // Each stsc run applies from its first chunk up to the next run's first chunk; the last run
    // reaches past the final chunk. Example: runs {1,3} and {3,1} over 4 chunks give 3, 3, 1 and 1
    // samples.
    for (uint32_t r = 0; r < runs; ++r) {
        const uint32_t first = static_cast<uint32_t>(be(&f[stsc.offset + 16 + 12 * r], 4));
        const uint32_t per = static_cast<uint32_t>(be(&f[stsc.offset + 20 + 12 * r], 4));
        const uint32_t last = r + 1 < runs ? static_cast<uint32_t>(be(&f[stsc.offset + 28 + 12 * r], 4))
                                           : static_cast<uint32_t>(chunk_offsets.size() + 1);
        for (uint32_t c = first; c < last; ++c) {
            uint64_t at = chunk_offsets[c - 1];
            for (uint32_t k = 0; k < per && sample < t.sizes.size(); ++k) {
                // Samples in a chunk sit back to back, each one starting at the chunk offset plus
                // the sizes of the samples before it.
                t.offsets.push_back(at);
                at += t.sizes[sample++];
            }
        }
    }
    const Box elst = find(f, trak, {"edts", "elst"});
    if (elst.size) {
        // Version 1 entries are 20 bytes (64-bit duration and media time, then the rate); version
        // 0 entries are 12 bytes, and their media time goes through int32_t so that -1 stays -1.
        const bool v1 = f[elst.offset + 8] == 1;
        for (uint32_t e = 0, n = static_cast<uint32_t>(be(&f[elst.offset + 12], 4)); e < n; ++e) {
            const size_t at = elst.offset + 16 + e * (v1 ? 20 : 12);
            if (v1)
                t.edits.push_back(
                    {static_cast<int64_t>(be(&f[at], 8)), static_cast<int64_t>(be(&f[at + 8], 8))});
            else
                t.edits.push_back(
                    {static_cast<int64_t>(be(&f[at], 4)), static_cast<int32_t>(be(&f[at + 4], 4))});
        }
    }
    return t;
}

} // namespace mp4_read
