// vorlith_mux: writes elementary streams into an MP4 file through the product's writer as a
// recording would, optionally losing power at a byte and running start-up recovery afterwards.
//   vorlith_mux OUT.mp4 --video IN [--fps N/D] [--audio IN] [--cut-after BYTES] [--recover]
// Prints one line saying what was written and exits 0, or names the fault and exits 1 (2 for usage).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "container/codec_config.h"
#include "container/mp4_recover.h"
#include "container/mp4_writer.h"
#include "mux/mux_file.h"
#include "mux/mux_inputs.h"

namespace {

struct Options {
    std::string out, video, audio;
    FrameRate rate;
    // Empty means no power cut. When it is set, it holds the byte limit for PowerCutFile.
    std::optional<uint64_t> cut_after;
    bool recover = false;
};

int usage() {
    fprintf(
        stderr,
        "usage: vorlith_mux OUT.mp4 --video IN [--fps N/D] [--audio IN] [--cut-after BYTES] [--recover]\n"
        "  video: .h264 .hevc (Annex B), .obu (AV1 low overhead), .ivf (AV1); audio: .aac (ADTS), .flac\n");
    return 2;
}

int fail(const std::string& fault) {
    fprintf(stderr, "vorlith_mux: %s\n", fault.c_str());
    return 1;
}

bool parse_number(const char* text, uint64_t& value) {
    char* end = nullptr;
    value = strtoull(text, &end, 10);
    // strtoull alone would accept "", " 5" and "-1". Requiring a leading digit and full
    // consumption of the text rejects them.
    return *text >= '0' && *text <= '9' && end && *end == 0;
}

bool parse_options(int argc, char** argv, Options& o) {
    // The output path must come first and must not look like an option.
    if (argc < 2 || argv[1][0] == '-') return false;
    o.out = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value-taking option given as the last argument falls through to the final else and
        // fails.
        const bool has_value = i + 1 < argc;
        if (arg == "--video" && has_value) {
            o.video = argv[++i];
        } else if (arg == "--audio" && has_value) {
            o.audio = argv[++i];
        } else if (arg == "--fps" && has_value) {
            const std::string text = argv[++i];
            // "25" has no slash, so substr takes the whole text and den stays 1. "30000/1001"
            // gives 30000 over 1001. Both parts must lie between 1 and 10^6.
            const size_t slash = text.find('/');
            uint64_t num = 0, den = 1;
            if (!parse_number(text.substr(0, slash).c_str(), num) ||
                (slash != std::string::npos && !parse_number(text.substr(slash + 1).c_str(), den)) ||
                num == 0 || den == 0 || num > 1000000 || den > 1000000)
                return false;
            o.rate = {static_cast<int64_t>(num), static_cast<int64_t>(den)};
        } else if (arg == "--cut-after" && has_value) {
            uint64_t bytes = 0;
            if (!parse_number(argv[++i], bytes)) return false;
            o.cut_after = bytes;
        } else if (arg == "--recover") {
            o.recover = true;
        } else {
            return false;
        }
    }
    return !o.video.empty();
}

bool read_file(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reads the whole file. bad(), unlike fail(), tells a read error apart from the normal end of
    // file.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    // Takes the text after the last dot, lowercased, so "clip.H264" gives "h264". A name with no
    // dot gives "", which read_stream reports as an unknown file type.
    std::string e = dot == std::string::npos ? "" : path.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return e;
}

const char* codec_name(ContainerCodec codec) {
    switch (codec) {
    case ContainerCodec::h264: return "h264";
    case ContainerCodec::hevc: return "hevc";
    case ContainerCodec::av1: return "av1";
    case ContainerCodec::aac: return "aac";
    case ContainerCodec::flac: return "flac";
    }
    return "?";
}

const char* state_name(Mp4RecordingState state) {
    switch (state) {
    case Mp4RecordingState::unusable: return "unusable";
    case Mp4RecordingState::fragmented: return "fragmented";
    case Mp4RecordingState::finishing: return "finishing";
    case Mp4RecordingState::standard: return "standard";
    }
    return "?";
}

bool read_stream(const std::string& path, bool video, FrameRate rate, MuxStream& stream, std::string& fault) {
    Bytes file;
    if (!read_file(path, file)) {
        fault = "cannot read " + path;
        return false;
    }
    const std::string e = extension(path);
    bool ok = false;
    // Video and audio have separate sets of extensions, so an .aac given as --video is refused as
    // an unknown video file type.
    if (video && (e == "h264" || e == "264" || e == "avc"))
        ok = read_annexb_stream(ContainerCodec::h264, file, rate, stream, fault);
    else if (video && (e == "hevc" || e == "h265" || e == "265"))
        ok = read_annexb_stream(ContainerCodec::hevc, file, rate, stream, fault);
    else if (video && e == "obu")
        ok = read_obu_stream(file, rate, stream, fault);
    else if (video && e == "ivf")
        ok = read_ivf_stream(file, stream, fault);
    else if (!video && e == "aac")
        ok = read_adts_stream(file, stream, fault);
    else if (!video && e == "flac")
        ok = read_flac_stream(file, stream, fault);
    else
        fault = "unknown " + std::string(video ? "video" : "audio") + " file type: ." + e;
    if (!ok) fault = path + ": " + fault;
    return ok;
}

// The video track's configuration record and picture size, once the first picture shows them.
bool configure_video(Mp4Writer& writer, int track, ContainerCodec codec, const ParameterSets& sets,
                     const Bytes& sequence_header, std::string& fault) {
    Bytes record;
    // H.264 and H.265 build the record from the parameter sets gathered while converting samples,
    // and AV1 builds it from the sequence header.
    const bool made = codec == ContainerCodec::h264   ? avc_configuration(sets, record)
                      : codec == ContainerCodec::hevc ? hevc_configuration(sets, record)
                                                      : av1_configuration(sequence_header, record);
    uint32_t width = 0, height = 0;
    if (!made || !video_dimensions(codec, sets, sequence_header, width, height)) {
        fault = "no readable parameter sets (or sequence header) before the first picture";
        return false;
    }
    mp4_writer_set_config(writer, track, record, width, height);
    return true;
}

struct Written {
    uint64_t video_pictures = 0, audio_frames = 0;
};

// Hands the samples to the writer interleaved by time, as the encoders would deliver them. Stops
// when the power is cut (the program is gone) or the writer fails.
bool write_samples(Mp4Writer& writer, MuxStream& video, MuxStream* audio, const PowerCutFile* cut,
                   Written& written, std::string& fault) {
    // These indices match the order in which main adds the tracks, and main checks that the writer
    // returned exactly 0 and 1.
    const int video_track = 0, audio_track = 1;
    // Decoding times of the video: its presentation times in rising order.
    std::vector<int64_t> decode_times;
    // The presentation times sorted into rising order serve as decoding times for the samples in
    // decoding order. For example, presentation order 0,3,1,2 (in frame periods) yields decoding
    // times 0,1,2,3.
    for (const MuxSample& s : video.samples)
        decode_times.push_back(s.time);
    std::sort(decode_times.begin(), decode_times.end());
    ParameterSets sets;
    Bytes sequence_header;
    size_t v = 0, a = 0;
    const size_t audio_count = audio ? audio->samples.size() : 0;
    // After a cut the program is treated as gone: no more samples are handed over, and the
    // function returns true.
    while ((v < video.samples.size() || a < audio_count) && !(cut && cut->cut)) {
        // Video goes first on a tie. Audio is compared by its presentation time. For example,
        // video at 333333 against audio at 232200 takes the audio first.
        const bool take_video =
            v < video.samples.size() && (a >= audio_count || decode_times[v] <= audio->samples[a].time);
        bool ok = true;
        if (take_video) {
            const MuxSample& s = video.samples[v++];
            ConvertedSample converted;
            // `sets` and `sequence_header` persist across samples, so parameters seen in earlier
            // samples serve later pictures.
            const bool converted_ok =
                video.codec == ContainerCodec::av1
                    ? av1_to_mp4_sample(s.data.data(), s.data.size(), sequence_header, converted)
                    : annexb_to_mp4_sample(video.codec, s.data.data(), s.data.size(), sets, converted);
            if (!converted_ok) {
                fault = "video sample " + std::to_string(v - 1) + " cannot be read";
                return false;
            }
            // A sample with no picture, such as one holding only parameters, is consumed but
            // neither written nor counted.
            if (!converted.has_picture) continue;
            // The track is configured once, at the first picture, because only then are its
            // parameters known.
            if (!mp4_writer_has_config(writer, video_track) &&
                !configure_video(writer, video_track, video.codec, sets, sequence_header, fault))
                return false;
            ok = mp4_writer_write_sample(
                writer, video_track,
                {converted.bytes.data(), converted.bytes.size(), s.time, s.duration, converted.sync});
            ++written.video_pictures;
        } else {
            const MuxSample& s = audio->samples[a++];
            ok = mp4_writer_write_sample(writer, audio_track,
                                         {s.data.data(), s.data.size(), s.time, s.duration, true});
            ++written.audio_frames;
        }
        if (!ok) {
            fault = "the writer failed";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) return usage();
    std::string fault;
    MuxStream video, audio;
    if (!read_stream(o.video, true, o.rate, video, fault)) return fail(fault);
    if (!o.audio.empty() && !read_stream(o.audio, false, o.rate, audio, fault)) return fail(fault);

    PosixFile out;
    if (!out.open(o.out, true)) return fail("cannot create " + o.out);
    // Always built, with limit 0 when no cut is asked for. In that case its callbacks are never
    // used, so `cut.cut` stays false and the later checks on it stay valid.
    PowerCutFile cut{out.file(), o.cut_after.value_or(0)};
    const ContainerFile file = o.cut_after ? cut.file() : out.file();
    auto writer = mp4_writer_create(file);
    if (!writer) return fail("out of memory");
    ContainerTrackInfo video_info{};
    video_info.codec = video.codec;
    video_info.name = "Video";
    // The writer must give the video track index 0, which write_samples relies on.
    if (mp4_writer_add_track(*writer, video_info) != 0) return fail("the writer refused the video track");
    if (!o.audio.empty()) {
        ContainerTrackInfo audio_info{};
        audio_info.codec = audio.codec;
        audio_info.sample_rate = audio.sample_rate;
        audio_info.channels = audio.channels;
        audio_info.bits_per_sample = audio.bits_per_sample;
        audio_info.config = audio.config;
        audio_info.name = "Audio";
        if (mp4_writer_add_track(*writer, audio_info) != 1) return fail("the writer refused the audio track");
    }

    Written written;
    if (!write_samples(*writer, video, o.audio.empty() ? nullptr : &audio, o.cut_after ? &cut : nullptr,
                       written, fault))
        return fail(fault);
    // Remembers whether the power went while samples were being handed over. A later cut can only
    // happen inside finish.
    const bool cut_while_recording = cut.cut;
    // If the power goes during finish, the finish failure is expected, so the second check excuses
    // it and the report says "finishing".
    if (!cut.cut && !mp4_writer_finish(*writer) && !cut.cut) return fail("finishing the file failed");

    char line[512];
    int n = 0;
    if (cut.cut) {
        // What the disk holds, as start-up would find it.
        const Mp4Examination exam = mp4_examine_recording(out.file(), out.size());
        n = snprintf(
            line, sizeof line,
            "%s: power cut at %llu bytes while %s (%llu pictures, %llu audio frames handed over); on disk: "
            "%s, %llu whole fragments, %llu video samples",
            o.out.c_str(), static_cast<unsigned long long>(cut.limit),
            cut_while_recording ? "recording" : "finishing",
            static_cast<unsigned long long>(written.video_pictures),
            static_cast<unsigned long long>(written.audio_frames), state_name(exam.state),
            static_cast<unsigned long long>(exam.fragments),
            static_cast<unsigned long long>(exam.video_samples));
    } else {
        const Mp4WriterStats stats = mp4_writer_stats(*writer);
        n = snprintf(line, sizeof line, "%s: %s %llu samples", o.out.c_str(), codec_name(video.codec),
                     static_cast<unsigned long long>(stats.samples[0]));
        if (!o.audio.empty())
            n += snprintf(line + n, sizeof line - n, ", %s %llu samples", codec_name(audio.codec),
                          static_cast<unsigned long long>(stats.samples[1]));
        n += snprintf(line + n, sizeof line - n, ", %llu fragments, finished, %llu bytes",
                      static_cast<unsigned long long>(stats.fragments),
                      static_cast<unsigned long long>(out.size()));
    }

    if (o.recover) {
        // Runs on the real file in both cases, whether finished normally or cut. On failure, the
        // line built so far is still printed along with the state found.
        const Mp4RecoverResult r = mp4_recover_recording(out.file(), out.size());
        if (!r.ok) {
            fprintf(stderr, "vorlith_mux: %s; recovery failed (found %s)\n", line, state_name(r.found));
            return 1;
        }
        n += snprintf(line + n, sizeof line - n, "; recovered from %s: %llu fragments, %llu bytes, samples",
                      state_name(r.found), static_cast<unsigned long long>(r.fragments),
                      static_cast<unsigned long long>(r.size));
        // Reports at most 8 tracks' sample counts.
        for (uint32_t t = 0; t < r.tracks && t < 8; ++t)
            n += snprintf(line + n, sizeof line - n, " %llu", static_cast<unsigned long long>(r.samples[t]));
    }
    printf("%s\n", line);
    return 0;
}
