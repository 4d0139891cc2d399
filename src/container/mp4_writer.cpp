#include "container/mp4_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <numeric>
#include <new>
#include <queue>

#include "container/box_buffer.h"
#include "container/movie_index.h"
#include "container/mp4_finish.h"
#include "container/sample_entry.h"

namespace {

constexpr int max_tracks = 8;
constexpr uint32_t video_timescale = 90000;

// 90 kHz when one interval of num/den is a whole number of its ticks; else the smallest multiple of the
// rate's reduced numerator from 90 kHz up, in which the interval is whole (60000/1001: 120 kHz, 2002).
uint32_t video_timescale_for(uint32_t num, uint32_t den) {
    if (num == 0 || den == 0) return video_timescale;
    const uint64_t base = num / std::gcd(num, den);
    if (video_timescale % base == 0) return video_timescale;
    return static_cast<uint32_t>(base * ((video_timescale + base - 1) / base));
}
// Samples a H.264 or H.265 track holds back until their decoding time is known: deeper than the
// reordering of any B-frame structure an encoder uses.
constexpr size_t reorder_lookahead = 8;
// A fragment is cut before a key frame once it holds half a second, and in any case at one second.
constexpr double fragment_at_key_frame = 0.5;
constexpr double fragment_length = 1.0;

int64_t to_timescale(int64_t hns, uint32_t timescale) {
    if (hns <= 0) return 0;
    // Split so that 100-ns times of any length cannot overflow: (q * 10^7 + r) * ts / 10^7.
    const int64_t q = hns / 10000000, r = hns % 10000000;
    return q * timescale + (r * timescale + 5000000) / 10000000;
}

struct Received {
    Bytes data;
    int64_t pts, hint; // track timescale
    bool sync;
};

struct Decodable {
    Bytes data;
    int64_t pts, dts, hint;
    bool sync;
};

struct Ready {
    Bytes data;
    int64_t pts, dts;
    uint32_t duration;
    bool sync;
};

struct WriterTrack {
    ContainerTrackInfo info;
    TrackIndex index;
    size_t lookahead = 0;
    std::deque<Received> waiting; // decoding time not yet known
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> unused_times;
    std::deque<Decodable> decodable; // the last one's duration is not yet known
    std::vector<Ready> fragment;     // the current fragment's samples
    int64_t last_dts = -1;
    int64_t last_hint = 0;
    int64_t tick_end = -1;
    bool shift_known = false;
    int64_t shift = 0; // added to every composition offset so none is negative
    bool has_config = false;
};

double seconds(int64_t t, uint32_t timescale) {
    return static_cast<double>(t) / timescale;
}

} // namespace

struct Mp4Writer {
    ContainerFile file;
    WriterTrack tracks[max_tracks];
    int track_count = 0;
    int leading = -1; // the first video track
    bool failed = false;
    bool init_written = false;
    bool finished = false;
    uint64_t position = 0; // the end of the last whole box written
    uint64_t initial_moov = 0;
    uint32_t sequence = 0;
    std::vector<uint64_t> moofs;
    uint64_t clamped = 0;
};

namespace {

void destroy(Mp4Writer* writer) {
    delete writer;
}

bool write_initial_segment(Mp4Writer& w) {
    std::vector<TrackIndex> indexes;
    for (int i = 0; i < w.track_count; ++i) {
        WriterTrack& t = w.tracks[i];
        t.index.stsd = build_stsd(t.info);
        indexes.push_back(t.index);
    }
    const ContainerCodec first =
        w.track_count > 0 ? w.tracks[w.leading >= 0 ? w.leading : 0].info.codec : ContainerCodec::h264;
    Bytes head = build_ftyp(false, codec_brand(first));
    w.initial_moov = head.size();
    const Bytes moov = build_initial_moov(indexes);
    head.insert(head.end(), moov.begin(), moov.end());
    if (!w.file.write_at(w.file.context, 0, head.data(), head.size())) return false;
    w.position = head.size();
    w.init_written = true;
    return true;
}

// The span the current fragment covers, in seconds, over every track.
double fragment_span(const Mp4Writer& w) {
    double span = 0;
    for (int i = 0; i < w.track_count; ++i) {
        const WriterTrack& t = w.tracks[i];
        if (t.fragment.empty()) continue;
        const Ready& last = t.fragment.back();
        span = std::max(span, seconds(last.dts + last.duration - t.fragment.front().dts, t.index.timescale));
    }
    return span;
}

void build_moof(Mp4Writer& w, BoxBuffer& b, uint64_t data_start) {
    const size_t moof = b.open("moof");
    const size_t mfhd = b.open_full("mfhd", 0, 0);
    b.u32(w.sequence);
    b.close(mfhd);
    uint64_t data_offset = 0;
    for (int i = 0; i < w.track_count; ++i) {
        WriterTrack& t = w.tracks[i];
        if (t.fragment.empty()) continue;
        const bool offsets = t.lookahead > 0;
        const size_t traf = b.open("traf");
        const size_t tfhd = b.open_full("tfhd", 0, 0x000001); // base data offset: absolute
        b.u32(t.index.track_id);
        b.u64(data_start);
        b.close(tfhd);
        const size_t tfdt = b.open_full("tfdt", 1, 0);
        b.u64(static_cast<uint64_t>(t.fragment.front().dts));
        b.close(tfdt);
        const size_t trun =
            b.open_full("trun", 0, 0x000001 | 0x000100 | 0x000200 | 0x000400 | (offsets ? 0x000800 : 0));
        b.u32(static_cast<uint32_t>(t.fragment.size()));
        b.u32(static_cast<uint32_t>(data_offset));
        for (const Ready& r : t.fragment) {
            b.u32(r.duration);
            b.u32(static_cast<uint32_t>(r.data.size()));
            b.u32(r.sync ? sample_flags_sync : sample_flags_non_sync);
            if (offsets) b.u32(static_cast<uint32_t>(std::max<int64_t>(0, r.pts - r.dts + t.shift)));
            data_offset += r.data.size();
        }
        b.close(trun);
        b.close(traf);
    }
    b.close(moof);
}

bool cut_fragment(Mp4Writer& w) {
    if (w.failed) return false;
    bool any = false;
    for (int i = 0; i < w.track_count; ++i) {
        if (!w.tracks[i].fragment.empty()) any = true;
        // A track whose configuration is still unknown cannot be described yet: keep collecting.
        if (!w.tracks[i].has_config) return true;
    }
    if (!any) return true;
    if (!w.init_written && !write_initial_segment(w)) {
        w.failed = true;
        return false;
    }
    uint64_t payload = 0;
    for (int i = 0; i < w.track_count; ++i) {
        WriterTrack& t = w.tracks[i];
        for (const Ready& r : t.fragment)
            payload += r.data.size();
        if (!t.shift_known && !t.fragment.empty()) {
            // The first fragment shows how deep the stream reorders: later offsets are shifted alike.
            for (const Ready& r : t.fragment)
                t.shift = std::max(t.shift, r.dts - r.pts);
            t.shift_known = true;
        }
    }
    ++w.sequence;
    const bool large = payload + 8 > 0xFFFFFFFFull;
    const uint64_t mdat_header = large ? 16 : 8;
    BoxBuffer probe;
    build_moof(w, probe, 0);
    const uint64_t data_start = w.position + probe.size() + mdat_header;
    BoxBuffer b;
    b.bytes.reserve(probe.size() + mdat_header + payload);
    build_moof(w, b, data_start);
    // Typed "free" until the fragment is on the disk: a file cut before the retyping ignores it.
    memcpy(b.bytes.data() + 4, "free", 4);
    if (large) {
        b.u32(1);
        b.type("mdat");
        b.u64(payload + 16);
    } else {
        b.u32(static_cast<uint32_t>(payload + 8));
        b.type("mdat");
    }
    for (int i = 0; i < w.track_count; ++i)
        for (const Ready& r : w.tracks[i].fragment)
            b.append(r.data);
    const uint64_t moof_at = w.position;
    const uint8_t moof_type[4] = {'m', 'o', 'o', 'f'};
    if (!w.file.write_at(w.file.context, moof_at, b.bytes.data(), b.bytes.size()) ||
        !w.file.flush(w.file.context) || !w.file.write_at(w.file.context, moof_at + 4, moof_type, 4)) {
        w.failed = true;
        return false;
    }
    uint64_t offset = data_start;
    for (int i = 0; i < w.track_count; ++i) {
        WriterTrack& t = w.tracks[i];
        if (t.fragment.empty()) continue;
        t.index.add_chunk(offset, static_cast<uint32_t>(t.fragment.size()));
        for (const Ready& r : t.fragment) {
            int64_t composition = r.pts - r.dts + t.shift;
            if (composition < 0) {
                composition = 0;
                ++w.clamped;
            }
            t.index.add_sample(static_cast<uint32_t>(r.data.size()), r.duration,
                               t.lookahead > 0 ? static_cast<int32_t>(composition) : 0, r.sync);
            offset += r.data.size();
        }
        t.fragment.clear();
    }
    w.moofs.push_back(moof_at);
    w.position = moof_at + b.bytes.size();
    return true;
}

// A sample whose duration is known joins the current fragment; the leading track decides the cuts.
bool add_ready(Mp4Writer& w, int track, Decodable&& d, uint32_t duration) {
    WriterTrack& t = w.tracks[track];
    if (track == w.leading && d.sync && fragment_span(w) >= fragment_at_key_frame && !cut_fragment(w))
        return false;
    t.fragment.push_back(Ready{std::move(d.data), d.pts, d.dts, duration, d.sync});
    if (fragment_span(w) >= fragment_length) return cut_fragment(w);
    return !w.failed;
}

uint32_t clamp_duration(int64_t d) {
    return static_cast<uint32_t>(std::clamp<int64_t>(d, 0, 0xFFFFFFFFll));
}

// Moves samples from waiting to decodable once their decoding time is known, and on to the fragment
// once the next one's decoding time gives their duration. `drain`: the stream has ended.
bool advance(Mp4Writer& w, int track, bool drain) {
    WriterTrack& t = w.tracks[track];
    while (!t.waiting.empty() && (drain || t.waiting.size() > t.lookahead)) {
        Received r = std::move(t.waiting.front());
        t.waiting.pop_front();
        int64_t dts = t.unused_times.top();
        t.unused_times.pop();
        if (t.last_dts < 0) t.index.first_decode_time = static_cast<uint64_t>(dts);
        if (dts <= t.last_dts) dts = t.last_dts + 1; // equal time stamps: decoding times must still rise
        t.last_dts = dts;
        t.decodable.push_back(Decodable{std::move(r.data), r.pts, dts, r.hint, r.sync});
    }
    while (t.decodable.size() >= 2) {
        const int64_t next = t.decodable[1].dts;
        Decodable d = std::move(t.decodable.front());
        t.decodable.pop_front();
        const uint32_t duration = clamp_duration(next - d.dts);
        if (!add_ready(w, track, std::move(d), duration)) return false;
    }
    if (drain && !t.decodable.empty()) {
        Decodable d = std::move(t.decodable.front());
        t.decodable.pop_front();
        // Its own duration, else its predecessor's.
        int64_t duration = d.hint;
        if (duration <= 0)
            duration = !t.fragment.empty()          ? t.fragment.back().duration
                       : !t.index.durations.empty() ? t.index.durations.back()
                                                    : 1;
        // Stream ticks after the last sample: it stays on screen until then.
        if (t.tick_end > d.dts + duration) duration = t.tick_end - d.dts;
        if (!add_ready(w, track, std::move(d), clamp_duration(std::max<int64_t>(duration, 1)))) return false;
    }
    return !w.failed;
}

} // namespace

std::unique_ptr<Mp4Writer, void (*)(Mp4Writer*)> mp4_writer_create(const ContainerFile& file) {
    std::unique_ptr<Mp4Writer, void (*)(Mp4Writer*)> writer(new (std::nothrow) Mp4Writer, destroy);
    if (writer) writer->file = file;
    return writer;
}

int mp4_writer_add_track(Mp4Writer& w, const ContainerTrackInfo& info) {
    if (w.track_count >= max_tracks || w.init_written) return -1;
    const bool video = container_codec_is_video(info.codec);
    if (!video && info.sample_rate == 0) return -1;
    const int index = w.track_count++;
    WriterTrack& t = w.tracks[index];
    t.info = info;
    t.info.name = nullptr; // the index keeps its own copy
    t.index.track_id = static_cast<uint32_t>(index + 1);
    t.index.video = video;
    t.index.timescale =
        video ? video_timescale_for(info.frame_rate_num, info.frame_rate_den) : info.sample_rate;
    t.index.width = info.width;
    t.index.height = info.height;
    t.index.name = info.name ? info.name : (video ? "Video" : "Audio");
    t.lookahead =
        info.codec == ContainerCodec::h264 || info.codec == ContainerCodec::hevc ? reorder_lookahead : 0;
    t.has_config = !info.config.empty();
    if (video && w.leading < 0) w.leading = index;
    return index;
}

void mp4_writer_set_config(Mp4Writer& w, int track, const Bytes& config, uint32_t width, uint32_t height) {
    if (track < 0 || track >= w.track_count || w.init_written || config.empty()) return;
    WriterTrack& t = w.tracks[track];
    t.info.config = config;
    if (width && height) {
        t.info.width = t.index.width = width;
        t.info.height = t.index.height = height;
    }
    t.has_config = true;
}

bool mp4_writer_has_config(const Mp4Writer& w, int track) {
    return track >= 0 && track < w.track_count && w.tracks[track].has_config;
}

bool mp4_writer_write_sample(Mp4Writer& w, int track, const ContainerSample& s) {
    if (w.failed || w.finished || track < 0 || track >= w.track_count || (s.size > 0 && !s.data))
        return false;
    WriterTrack& t = w.tracks[track];
    const uint32_t ts = t.index.timescale;
    const int64_t pts = to_timescale(s.time, ts);
    // Converting absolute times and taking differences keeps rounding from adding up.
    const int64_t hint = s.duration > 0 ? to_timescale(s.time + s.duration, ts) - pts : 0;
    t.waiting.push_back(Received{Bytes(s.data, s.data + s.size), pts, hint, s.sync});
    t.unused_times.push(pts);
    if (hint > 0) t.last_hint = hint;
    return advance(w, track, false);
}

void mp4_writer_tick(Mp4Writer& w, int track, int64_t time) {
    if (track < 0 || track >= w.track_count) return;
    WriterTrack& t = w.tracks[track];
    t.tick_end = std::max(t.tick_end, to_timescale(time, t.index.timescale) + t.last_hint);
}

bool mp4_writer_flush_fragment(Mp4Writer& w) {
    return cut_fragment(w);
}

bool mp4_writer_skip(Mp4Writer& w, uint64_t bytes) {
    if (w.failed || bytes < 16) return false;
    if (!w.init_written && !write_initial_segment(w)) return false;
    BoxBuffer b;
    b.u32(1);
    b.type("free");
    b.u64(bytes);
    if (!w.file.write_at(w.file.context, w.position, b.bytes.data(), b.bytes.size())) return false;
    w.position += bytes;
    return true;
}

namespace {

// Every held sample into a last fragment; the writer takes no more samples afterwards.
bool write_last_fragment(Mp4Writer& w) {
    for (int i = 0; i < w.track_count && !w.failed; ++i)
        advance(w, i, true);
    const bool ok = !w.failed && cut_fragment(w);
    w.finished = true;
    return ok;
}

} // namespace

bool mp4_writer_close_fragmented(Mp4Writer& w) {
    return !w.finished && write_last_fragment(w);
}

bool mp4_writer_finish(Mp4Writer& w) {
    if (w.finished || !write_last_fragment(w)) return false;
    if (!w.init_written || w.moofs.empty()) return false; // nothing was recorded
    std::vector<TrackIndex> indexes;
    indexes.reserve(w.track_count);
    for (int i = 0; i < w.track_count; ++i)
        indexes.push_back(std::move(w.tracks[i].index));
    uint64_t end = w.position;
    const bool ok = finish_in_place(w.file, w.position, indexes, w.moofs, w.initial_moov, &end);
    w.position = end;
    for (int i = 0; i < w.track_count; ++i)
        w.tracks[i].index = std::move(indexes[i]);
    if (!ok) w.failed = true;
    return ok;
}

bool mp4_writer_failed(const Mp4Writer& w) {
    return w.failed;
}

Mp4WriterStats mp4_writer_stats(const Mp4Writer& w) {
    Mp4WriterStats stats{};
    stats.tracks = static_cast<uint32_t>(w.track_count);
    for (int i = 0; i < w.track_count; ++i)
        stats.samples[i] = w.tracks[i].index.sample_count();
    stats.fragments = w.moofs.size();
    stats.bytes = w.position;
    stats.clamped_composition = w.clamped;
    return stats;
}
