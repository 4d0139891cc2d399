// Our MP4 writer, natively: the finished file is a standard MP4 whose tables place every sample's
// bytes, times and key frames as they were given; a file cut at any byte keeps its whole fragments and
// recovers into the same standard form; B-frames, stream ticks and a full disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "container/mp4_recover.h"
#include "container/mp4_writer.h"
#include "container/mp4_read.h"

namespace {

using mp4_read::Box;

constexpr int64_t frame_hns = 333333; // 30 fps, as Media Foundation stamps it
constexpr uint32_t audio_rate = 48000;

// A sample whose bytes say which track and sample it is, of a size that varies.
Bytes sample_bytes(int track, uint32_t index) {
    Bytes b(24 + (index * 7 + track * 13) % 61, static_cast<uint8_t>(0xA0 + track));
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(index >> (24 - 8 * i));
    return b;
}

ContainerTrackInfo video_track() {
    ContainerTrackInfo v{};
    v.codec = ContainerCodec::h264;
    v.width = 320;
    v.height = 180;
    v.config = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00}; // opaque to the writer
    v.name = "Video";
    return v;
}

ContainerTrackInfo audio_track() {
    ContainerTrackInfo a{};
    a.codec = ContainerCodec::aac;
    a.sample_rate = audio_rate;
    a.channels = 2;
    a.bits_per_sample = 16;
    a.config = {0x11, 0x90};
    a.name = "Audio";
    return a;
}

struct Recording {
    uint32_t frames = 150;   // 5 s of video
    uint32_t key_every = 40; // frames
    bool audio = true;
};

// Writes a recording as the encoder would hand it over: video and audio interleaved by time.
bool record(Mp4Writer& w, const Recording& r) {
    const int video = mp4_writer_add_track(w, video_track());
    const int audio = r.audio ? mp4_writer_add_track(w, audio_track()) : -1;
    uint32_t a = 0;
    for (uint32_t f = 0; f < r.frames; ++f) {
        const int64_t t = f * frame_hns;
        while (audio >= 0 && static_cast<int64_t>(a) * 1024 * 10000000 / audio_rate <= t) {
            const Bytes b = sample_bytes(1, a);
            const int64_t at = static_cast<int64_t>(a) * 1024 * 10000000 / audio_rate;
            if (!mp4_writer_write_sample(w, audio, {b.data(), b.size(), at, 213333, true})) return false;
            ++a;
        }
        const Bytes b = sample_bytes(0, f);
        if (!mp4_writer_write_sample(w, video, {b.data(), b.size(), t, frame_hns, f % r.key_every == 0}))
            return false;
    }
    return mp4_writer_finish(w);
}

// A file that stops taking writes at `cut` bytes, as a power loss would: a write reaching past it is
// cut there, and nothing is written after it. With `after_writes`, the loss comes after that many writes.
struct CutFile {
    MemoryContainerFile memory;
    uint64_t cut = UINT64_MAX;
    uint64_t writes_left = UINT64_MAX;
    bool lost = false;

    static bool write(void* c, uint64_t offset, const uint8_t* data, size_t size) {
        CutFile& f = *static_cast<CutFile*>(c);
        ContainerFile inner = f.memory.file();
        if (f.lost) return true; // the program does not know yet
        if (f.writes_left-- == 0 || offset + size > f.cut) {
            f.lost = true;
            if (offset < f.cut)
                inner.write_at(inner.context, offset, data, static_cast<size_t>(f.cut - offset));
            return true;
        }
        return inner.write_at(inner.context, offset, data, size);
    }
    static bool read(void* c, uint64_t o, uint8_t* out, size_t n) {
        ContainerFile inner = static_cast<CutFile*>(c)->memory.file();
        return inner.read_at(inner.context, o, out, n);
    }
    static bool flush(void*) { return true; }
    static bool truncate(void* c, uint64_t n) {
        CutFile& f = *static_cast<CutFile*>(c);
        if (f.lost) return true;
        ContainerFile inner = f.memory.file();
        return inner.truncate(inner.context, n);
    }
    ContainerFile file() { return ContainerFile{this, write, read, flush, truncate}; }
};

Bytes finished_file(const Recording& r) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    EXPECT_TRUE(record(*w, r));
    return m.bytes;
}

// The offsets of the fragment headers (typed "moof" or already "free") and where each fragment ends,
// in a file as the writer leaves it before the finishing step: every "free" + "mdat" pair after the
// initial segment.
std::vector<std::pair<size_t, size_t>> fragments_of(const Bytes& finished) {
    std::vector<std::pair<size_t, size_t>> out;
    const auto boxes = mp4_read::top(finished);
    for (size_t i = 2; i + 1 < boxes.size(); ++i)
        if (boxes[i].type == "free" && boxes[i + 1].type == "mdat")
            out.push_back({boxes[i].offset, boxes[i + 1].offset + boxes[i + 1].size});
    return out;
}

// Every sample of the track has the bytes, in order, that sample_bytes gave it.
void expect_samples(const Bytes& file, const mp4_read::Track& t, int track, size_t count) {
    ASSERT_EQ(t.sizes.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const Bytes want = sample_bytes(track, static_cast<uint32_t>(i));
        ASSERT_EQ(t.sizes[i], want.size()) << "sample " << i;
        ASSERT_LE(t.offsets[i] + t.sizes[i], file.size());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), file.begin() + static_cast<long>(t.offsets[i])))
            << "track " << track << " sample " << i;
    }
}

TEST(Mp4Writer, FinishedFileIsAStandardMp4WithEverySampleInPlace) {
    const Recording r;
    const Bytes file = finished_file(r);
    const auto boxes = mp4_read::top(file);
    ASSERT_GE(boxes.size(), 5u);
    EXPECT_EQ(boxes.front().type, "ftyp");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[8]), 4), "isom");
    EXPECT_EQ(boxes[1].type, "free") << "the initial moov is retyped";
    EXPECT_EQ(boxes.back().type, "moov");
    EXPECT_EQ(boxes.back().offset + boxes.back().size, file.size());
    for (const Box& b : boxes)
        EXPECT_NE(b.type, "moof") << "at " << b.offset;
    EXPECT_EQ(mp4_read::find(file, boxes.back(), {"mvex"}).size, 0u);

    const auto video = mp4_read::track(file, mp4_read::find(file, boxes.back(), {"trak"}, 0));
    const auto audio = mp4_read::track(file, mp4_read::find(file, boxes.back(), {"trak"}, 1));
    EXPECT_EQ(video.handler, "vide");
    EXPECT_EQ(audio.handler, "soun");
    expect_samples(file, video, 0, r.frames);
    // Every audio block that starts by the last frame's time (4.9667 s): 233 of 1024 samples at 48 kHz.
    const size_t audio_samples = 233;
    expect_samples(file, audio, 1, audio_samples);
    EXPECT_EQ(video.timescale, 90000u);
    for (uint32_t d : video.durations)
        ASSERT_EQ(d, 3000u); // 333333 x 100 ns at 90 kHz, without rounding adding up
    for (uint32_t d : audio.durations)
        ASSERT_EQ(d, 1024u);
    EXPECT_EQ(video.sync, (std::vector<uint32_t>{1, 41, 81, 121}));
    EXPECT_FALSE(audio.has_stss) << "every audio sample is a sync sample";
    EXPECT_TRUE(video.edits.empty());
    EXPECT_FALSE(video.co64);
}

// A constant frame rate: frames at the slot times of num/den (100 ns, rounded as the encoder stamps
// them) keep one duration each, also where an interval is no whole number of 90 kHz ticks.
TEST(Mp4Writer, TheVideoClockMakesEveryIntervalOfTheNominalRateWhole) {
    struct Case {
        uint32_t num, den;
        uint32_t timescale, duration;
    };
    const Case cases[] = {
        {60, 1, 90000, 1500},        {30, 1, 90000, 3000},       {0, 0, 90000, 0}, // unknown: 90 kHz
        {60000, 1001, 120000, 2002}, {30000, 1001, 90000, 3003}, {165, 1, 90090, 546},
        {59951, 1000, 119902, 2000}, {144, 1, 90000, 625},
    };
    for (const Case& c : cases) {
        MemoryContainerFile m;
        auto w = mp4_writer_create(m.file());
        ContainerTrackInfo info = video_track();
        info.frame_rate_num = c.num;
        info.frame_rate_den = c.den;
        const int track = mp4_writer_add_track(*w, info);
        const uint32_t num = c.num ? c.num : 30, den = c.num ? c.den : 1;
        for (int64_t k = 0; k < 100; ++k) {
            const Bytes b = sample_bytes(0, static_cast<uint32_t>(k));
            const int64_t time = (2 * k * den * 10000000 + num) / (2 * num);
            const int64_t next = (2 * (k + 1) * den * 10000000 + num) / (2 * num);
            ASSERT_TRUE(
                mp4_writer_write_sample(*w, track, {b.data(), b.size(), time, next - time, k % 30 == 0}));
        }
        ASSERT_TRUE(mp4_writer_finish(*w));
        const auto boxes = mp4_read::top(m.bytes);
        const auto video = mp4_read::track(m.bytes, mp4_read::find(m.bytes, boxes.back(), {"trak"}, 0));
        EXPECT_EQ(video.timescale, c.timescale) << c.num << "/" << c.den;
        ASSERT_EQ(video.durations.size(), 100u);
        const uint32_t want = c.duration ? c.duration : 3000;
        for (uint32_t d : video.durations)
            ASSERT_EQ(d, want) << c.num << "/" << c.den;
    }
}

// Fragments are about one second and start at a key frame that comes at least half a second in.
TEST(Mp4Writer, FragmentsLastAboutASecondAndStartAtKeyFrames) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    ASSERT_TRUE(record(*w, Recording{150, 40, false}));
    // Fragment lengths in frames: 30 (one second), then a cut before the key frame at 40 is too early
    // (10 frames in), so 30 more; the key frame at 80 starts one (20 frames in); the one at 120 comes 10
    // frames into a fragment, too early again; the last holds the 10 frames left.
    std::vector<uint32_t> lengths;
    for (const auto& [start, end] : fragments_of(m.bytes)) {
        const Box moof{"free", start, mp4_read::be(&m.bytes[start], 4), 8};
        const Box trun = mp4_read::find(m.bytes, moof, {"traf", "trun"});
        lengths.push_back(static_cast<uint32_t>(mp4_read::be(&m.bytes[trun.offset + 12], 4)));
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{30, 30, 20, 30, 30, 10}));
}

TEST(Mp4Writer, CutAtAnyByteKeepsWholeFragmentsAndRecoversIntoTheStandardForm) {
    const Recording r;
    const Bytes clean = finished_file(r);
    const auto fragments = fragments_of(clean);
    ASSERT_GE(fragments.size(), 5u);
    std::vector<uint64_t> cuts;
    for (const auto& [start, end] : fragments)
        for (uint64_t c : {start, start + 4, start + 8, start + 40, end - 1, end, end + 1})
            cuts.push_back(c);
    for (uint64_t c = 0; c < clean.size(); c += 97)
        cuts.push_back(c);
    for (uint64_t c = fragments.back().second; c <= clean.size(); c += 53) // inside the complete moov
        cuts.push_back(c);
    for (uint64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        CutFile f;
        f.cut = cut;
        auto w = mp4_writer_create(f.file());
        record(*w, r);
        Bytes& bytes = f.memory.bytes;
        size_t whole = 0;
        for (const auto& frag : fragments)
            if (frag.second <= cut) ++whole;
        const Mp4Examination exam = mp4_examine_recording(f.memory.file(), bytes.size());
        if (whole == 0) {
            EXPECT_EQ(exam.state, Mp4RecordingState::unusable);
            continue;
        }
        if (cut < clean.size()) {
            ASSERT_EQ(exam.state, Mp4RecordingState::fragmented);
            EXPECT_EQ(exam.fragments, whole);
        }
        const Mp4RecoverResult got = mp4_recover_recording(f.memory.file(), bytes.size());
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(mp4_examine_recording(f.memory.file(), bytes.size()).state, Mp4RecordingState::standard);
        if (whole == fragments.size()) {
            EXPECT_EQ(bytes, clean)
                << "a recording cut after its last fragment recovers into the stop's file";
            continue;
        }
        const Box moov = mp4_read::top(bytes).back();
        ASSERT_EQ(moov.type, "moov");
        const auto video = mp4_read::track(bytes, mp4_read::find(bytes, moov, {"trak"}, 0));
        const auto audio = mp4_read::track(bytes, mp4_read::find(bytes, moov, {"trak"}, 1));
        ASSERT_GT(video.sizes.size(), 0u);
        expect_samples(bytes, video, 0, video.sizes.size());
        expect_samples(bytes, audio, 1, audio.sizes.size());
    }
}

// A stop whose finishing step was cut at any of its writes (the complete moov, the retyping, the
// brands) recovers into exactly the file a whole stop writes.
TEST(Mp4Writer, FinishingCutAtAnyWriteIsRedoneByRecovery) {
    const Recording r;
    const Bytes clean = finished_file(r);
    const size_t fragment_writes =
        2 * fragments_of(clean).size() + 1; // each fragment, its retyping; the head
    const size_t finishing_writes = 1 + fragments_of(clean).size() + 1 + 1;
    for (size_t n = fragment_writes; n <= fragment_writes + finishing_writes; ++n) {
        SCOPED_TRACE("lost after write " + std::to_string(n));
        CutFile f;
        f.writes_left = n;
        auto w = mp4_writer_create(f.file());
        record(*w, r);
        const Mp4RecoverResult got = mp4_recover_recording(f.memory.file(), f.memory.bytes.size());
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(f.memory.bytes, clean);
    }
}

// Separate audio tracks: each keeps its name, and together they are one alternate group (a player plays
// one of them, an editor takes each); video and a lone audio track are in no group. tkhd v0:
// alternate_group after version/flags, two times, the track id, a reserved word, the duration, eight
// reserved bytes and the layer.
TEST(Mp4Writer, SeveralAudioTracksAreNamedAlternativesOfOneGroup) {
    const auto group = [](const Bytes& f, const mp4_read::Box& trak) {
        const mp4_read::Box tkhd = mp4_read::find(f, trak, {"tkhd"});
        return mp4_read::be(&f[tkhd.offset + tkhd.header + 4 + 20 + 8 + 2], 2);
    };
    const auto name = [](const Bytes& f, const mp4_read::Box& trak) {
        const mp4_read::Box hdlr = mp4_read::find(f, trak, {"mdia", "hdlr"});
        return std::string(reinterpret_cast<const char*>(&f[hdlr.offset + hdlr.header + 24]));
    };
    struct Case {
        std::vector<const char*> audio;
        uint64_t want_group;
    };
    const Case cases[] = {
        {{"Audio"}, 0}, {{"Mix", "System audio", "Microphone"}, 1}, {{"Mix", "Microphone"}, 1}};
    for (const Case& c : cases) {
        MemoryContainerFile m;
        auto w = mp4_writer_create(m.file());
        const int video = mp4_writer_add_track(*w, video_track());
        std::vector<int> audio;
        for (const char* n : c.audio) {
            ContainerTrackInfo a = audio_track();
            a.name = n;
            audio.push_back(mp4_writer_add_track(*w, a));
        }
        for (uint32_t f = 0; f < 40; ++f) {
            const Bytes v = sample_bytes(0, f);
            ASSERT_TRUE(
                mp4_writer_write_sample(*w, video, {v.data(), v.size(), f * frame_hns, frame_hns, f == 0}));
            for (const int a : audio) {
                const Bytes b = sample_bytes(a, f);
                ASSERT_TRUE(
                    mp4_writer_write_sample(*w, a, {b.data(), b.size(), f * frame_hns, frame_hns, true}));
            }
        }
        ASSERT_TRUE(mp4_writer_finish(*w));
        const Bytes& f = m.bytes;
        const mp4_read::Box moov = mp4_read::find(f, {"", 0, f.size(), 0}, {"moov"});
        ASSERT_NE(moov.size, 0u);
        const mp4_read::Box first = mp4_read::find(f, moov, {"trak"}, 0);
        EXPECT_EQ(name(f, first), "Video");
        EXPECT_EQ(group(f, first), 0u) << "video";
        for (size_t i = 0; i < c.audio.size(); ++i) {
            const mp4_read::Box trak = mp4_read::find(f, moov, {"trak"}, i + 1);
            EXPECT_EQ(name(f, trak), c.audio[i]);
            EXPECT_EQ(group(f, trak), c.want_group) << c.audio[i] << " of " << c.audio.size();
            EXPECT_EQ(mp4_read::track(f, trak).sizes.size(), 40u);
        }
    }
}

TEST(Mp4Writer, BFramesGetCompositionOffsetsAndAnEditListFromTheirTimes) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    const int video = mp4_writer_add_track(*w, video_track());
    // Decoding order I0 P3 B1 B2 P6 B4 B5 ..., presentation times in frames.
    const int pts[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
    for (uint32_t i = 0; i < 10; ++i) {
        const Bytes b = sample_bytes(0, i);
        ASSERT_TRUE(
            mp4_writer_write_sample(*w, video, {b.data(), b.size(), pts[i] * frame_hns, frame_hns, i == 0}));
    }
    ASSERT_TRUE(mp4_writer_finish(*w));
    const Box moov = mp4_read::top(m.bytes).back();
    const auto t = mp4_read::track(m.bytes, mp4_read::find(m.bytes, moov, {"trak"}));
    // Decoding times are the presentation times in order (0, 1, 2, ... frames); every sample is shown
    // one frame later than its time so that none is shown before it is decoded.
    EXPECT_EQ(t.compositions, (std::vector<int32_t>{3000, 9000, 0, 0, 9000, 0, 0, 9000, 0, 0}));
    EXPECT_EQ(t.durations, std::vector<uint32_t>(10, 3000));
    ASSERT_EQ(t.edits.size(), 1u);
    EXPECT_EQ(t.edits[0].second, 3000) << "the edit starts at the first shown frame";
    EXPECT_EQ(t.edits[0].first, 333) << "ten frames in milliseconds";
}

// An end without a stop keeps every sample, also the B-frames held back for their decoding times, in
// a crash-safe file that recovery finishes.
TEST(Mp4Writer, ClosingWithoutAStopKeepsHeldBackSamples) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    const int video = mp4_writer_add_track(*w, video_track());
    const int pts[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};
    for (uint32_t i = 0; i < std::size(pts); ++i) {
        const Bytes b = sample_bytes(0, i);
        ASSERT_TRUE(
            mp4_writer_write_sample(*w, video, {b.data(), b.size(), pts[i] * frame_hns, frame_hns, i == 0}));
    }
    ASSERT_TRUE(mp4_writer_close_fragmented(*w));
    const Bytes b = sample_bytes(0, 99);
    EXPECT_FALSE(mp4_writer_write_sample(*w, video, {b.data(), b.size(), 13 * frame_hns, frame_hns, false}));
    const Mp4Examination exam = mp4_examine_recording(m.file(), m.bytes.size());
    EXPECT_EQ(exam.state, Mp4RecordingState::fragmented);
    EXPECT_EQ(exam.video_samples, std::size(pts));
    ASSERT_TRUE(mp4_recover_recording(m.file(), m.bytes.size()).ok);
    const auto t = mp4_read::track(m.bytes, mp4_read::find(m.bytes, mp4_read::top(m.bytes).back(), {"trak"}));
    expect_samples(m.bytes, t, 0, std::size(pts));
}

TEST(Mp4Writer, StreamTicksAndStillPicturesLengthenThePreviousSample) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    const int video = mp4_writer_add_track(*w, video_track());
    auto write = [&](uint32_t i, int64_t t) {
        const Bytes b = sample_bytes(0, i);
        ASSERT_TRUE(mp4_writer_write_sample(*w, video, {b.data(), b.size(), t, frame_hns, i == 0}));
    };
    write(0, 0);
    write(1, frame_hns);
    write(2, 30000000); // the picture stood still until 3 s
    for (int64_t t = 30000000 + frame_hns; t <= 50000000; t += frame_hns)
        mp4_writer_tick(*w, video, t); // and again until 5 s, when the recording stops
    ASSERT_TRUE(mp4_writer_finish(*w));
    const Box moov = mp4_read::top(m.bytes).back();
    const auto t = mp4_read::track(m.bytes, mp4_read::find(m.bytes, moov, {"trak"}));
    ASSERT_EQ(t.durations.size(), 3u);
    EXPECT_EQ(t.durations[0], 3000u);
    EXPECT_EQ(t.durations[1], 270000u - 3000u);
    // The last tick is 60 frames after 3 s (4.99999 s: 450000 at 90 kHz); the picture lasts one frame
    // past it.
    EXPECT_EQ(t.durations[2], 450000u + 3000u - 270000u);
}

// A disk that fills: the writer says so, refuses what follows, and the file keeps its whole fragments.
TEST(Mp4Writer, FullDiskFailsTheWriteAndLeavesACrashSafeFile) {
    struct FullDisk {
        MemoryContainerFile memory;
        uint64_t capacity;
        static bool write(void* c, uint64_t o, const uint8_t* d, size_t n) {
            FullDisk& f = *static_cast<FullDisk*>(c);
            if (o + n > f.capacity) return false;
            ContainerFile inner = f.memory.file();
            return inner.write_at(inner.context, o, d, n);
        }
        static bool read(void* c, uint64_t o, uint8_t* out, size_t n) {
            ContainerFile inner = static_cast<FullDisk*>(c)->memory.file();
            return inner.read_at(inner.context, o, out, n);
        }
        static bool flush(void*) { return true; }
        static bool truncate(void* c, uint64_t n) {
            ContainerFile inner = static_cast<FullDisk*>(c)->memory.file();
            return inner.truncate(inner.context, n);
        }
    };
    const Bytes clean = finished_file(Recording{});
    const auto fragments = fragments_of(clean);
    for (uint64_t capacity : {fragments[2].second + 10, fragments.back().second + 100}) {
        SCOPED_TRACE(capacity);
        FullDisk f{{}, capacity};
        auto w = mp4_writer_create(
            ContainerFile{&f, FullDisk::write, FullDisk::read, FullDisk::flush, FullDisk::truncate});
        EXPECT_FALSE(record(*w, Recording{}));
        EXPECT_TRUE(mp4_writer_failed(*w));
        const Bytes b = sample_bytes(0, 999);
        EXPECT_FALSE(mp4_writer_write_sample(*w, 0, {b.data(), b.size(), 999 * frame_hns, 0, false}));
        const Mp4Examination exam = mp4_examine_recording(f.memory.file(), f.memory.bytes.size());
        EXPECT_EQ(exam.state, Mp4RecordingState::fragmented);
        EXPECT_EQ(f.memory.bytes.size(), exam.keep_bytes) << "nothing after the last whole fragment";
    }
}

// Offsets past 4 GiB (a sparse file on the disk): the index switches to 64-bit chunk offsets that
// still find every sample.
TEST(Mp4Writer, OffsetsPast4GiBUseCo64) {
    const std::string path = testing::TempDir() + "vorlith_large_writer_test.mp4";
    FILE* stream = fopen(path.c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    struct Disk {
        static bool seek(FILE* f, uint64_t o) {
#ifdef _WIN32
            return _fseeki64(f, static_cast<__int64>(o), SEEK_SET) == 0;
#else
            return fseeko(f, static_cast<off_t>(o), SEEK_SET) == 0;
#endif
        }
        static bool write(void* c, uint64_t o, const uint8_t* d, size_t n) {
            FILE* f = static_cast<FILE*>(c);
            return seek(f, o) && fwrite(d, 1, n, f) == n;
        }
        static bool read(void* c, uint64_t o, uint8_t* out, size_t n) {
            FILE* f = static_cast<FILE*>(c);
            return seek(f, o) && fread(out, 1, n, f) == n;
        }
        static bool flush(void* c) {
            return fflush(static_cast<FILE*>(c)) == 0;
        }
        static bool truncate(void*, uint64_t) {
            return false;
        }
    };
    const ContainerFile file{stream, Disk::write, Disk::read, Disk::flush, Disk::truncate};
    auto w = mp4_writer_create(file);
    const int video = mp4_writer_add_track(*w, video_track());
    for (uint32_t f = 0; f < 90; ++f) {
        if (f == 45) ASSERT_TRUE(mp4_writer_skip(*w, 4300000000ull)); // a hole past 4 GiB
        const Bytes b = sample_bytes(0, f);
        ASSERT_TRUE(
            mp4_writer_write_sample(*w, video, {b.data(), b.size(), f * frame_hns, frame_hns, f % 30 == 0}));
    }
    ASSERT_TRUE(mp4_writer_finish(*w));
    // Read the head and the tail (the index) back: the hole in between is never read.
    ASSERT_TRUE(Disk::seek(stream, 0));
#ifdef _WIN32
    const uint64_t size = static_cast<uint64_t>(_ftelli64((fseek(stream, 0, SEEK_END), stream)));
#else
    const uint64_t size = static_cast<uint64_t>((fseeko(stream, 0, SEEK_END), ftello(stream)));
#endif
    EXPECT_GT(size, 4300000000ull);
    const Mp4Examination exam = mp4_examine_recording(file, size);
    EXPECT_EQ(exam.state, Mp4RecordingState::standard);
    EXPECT_EQ(exam.video_samples, 90u);
    // The complete moov is the last top-level box: walk the headers to it and read it alone.
    uint64_t at = 0;
    Bytes moov;
    while (at + 16 <= size) {
        uint8_t h[16];
        ASSERT_TRUE(Disk::read(stream, at, h, 16));
        uint64_t box = mp4_read::be(h, 4);
        if (box == 1) box = mp4_read::be(h + 8, 8);
        ASSERT_GE(box, 8u);
        if (at + box == size) {
            ASSERT_EQ(std::string(reinterpret_cast<char*>(h + 4), 4), "moov");
            moov.resize(box);
            ASSERT_TRUE(Disk::read(stream, at, moov.data(), moov.size()));
            break;
        }
        at += box;
    }
    ASSERT_FALSE(moov.empty());
    const auto t = mp4_read::track(moov, mp4_read::find(moov, mp4_read::top(moov).front(), {"trak"}));
    EXPECT_TRUE(t.co64);
    ASSERT_EQ(t.offsets.size(), 90u);
    EXPECT_GT(t.offsets[89], 4300000000ull);
    for (uint32_t f = 0; f < 90; ++f) {
        const Bytes want = sample_bytes(0, f);
        Bytes got(t.sizes[f]);
        ASSERT_TRUE(Disk::read(stream, t.offsets[f], got.data(), got.size()));
        ASSERT_EQ(got, want) << "sample " << f;
    }
    fclose(stream);
    remove(path.c_str());
}

} // namespace
