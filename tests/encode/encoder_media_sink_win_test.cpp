// The encoder set-up's choice of writer and the worker's stop with our media sink, under Wine: the
// encoder search, the GPU stages and the encoders are doubles; the media sink is the real one, behind
// the sink-writer doubles (Wine's own sink writer cannot run it: see WineSinkWriter).
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/recording.h"
#include "core/settings.h"
#include "core/trace.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/gpu_stages.h"
#include "encode/media_sink_test_streams.h"
#include "encode/media_sink_writer_double.h"
#include "encode/mp4_media_sink.h"
#include "support/test_texture.h"
#include "support/win_test_support.h"

namespace {

// The URL writer: the recording double, noting the file type it was asked for.
SinkWriterDouble* url_writer = nullptr;
int url_creations = 0;
GUID url_container = GUID_NULL;
HRESULT create_url_writer(const wchar_t*, IMFAttributes* attributes, IMFSinkWriter** writer) {
    ++url_creations;
    url_container = GUID_NULL;
    if (attributes) (void)attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &url_container);
    url_writer->AddRef();
    *writer = url_writer;
    return S_OK;
}

// Our sink, kept to ask it afterwards; or a failure instead of it.
ComPtr<IMFMediaSink> made_sink;
HRESULT sink_failure = S_OK;
HRESULT create_sink(const wchar_t* path, IMFMediaType* video, const Mp4SinkAudioStream* audio, uint32_t count,
                    IMFMediaSink** sink) {
    if (FAILED(sink_failure)) return sink_failure;
    const HRESULT hr = mp4_media_sink_create(path, video, audio, count, sink);
    if (SUCCEEDED(hr)) made_sink = *sink;
    return hr;
}

// A writer over the sink that cannot be made.
HRESULT no_writer_from_sink(IMFMediaSink*, IMFAttributes*, IMFSinkWriter**) {
    return MF_E_UNSUPPORTED_REPRESENTATION;
}

HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

std::string hex(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

class EncoderMediaSink : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
        if (!encoder.work_event) {
            ASSERT_TRUE(encoder_process_init(encoder));
        }
        main_window =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        cli_mode = true; // notices become console lines
    }

    void SetUp() override {
        settings_fill_defaults(settings);
        settings.HardwareEncoder = 0;
        settings.VideoCodec = codec_h264;
        settings.VideoProfile = profile_high;
        settings.FragmentedOutput = 1;
        settings.AudioCodec = audio_aac;
        settings.AudioSamplerate = 48000;
        settings.AudioChannels = 2;
        settings.WriteDiagnostics = 1;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1, D3D11_SDK_VERSION, &device,
                                     nullptr, nullptr)))
            GTEST_SKIP() << "no Direct3D 11 device on this display";
        url_writer = &writer;
        url_creations = 0;
        made_sink.Reset();
        sink_failure = S_OK;
        encoder_platform.find_video_encoder = encoder_found;
        encoder_platform.create_sink_writer = create_url_writer;
        encoder_platform.create_media_sink = create_sink;
        encoder_platform.create_sink_writer_from_media_sink = create_media_sink_writer_double;
        media_sink_writer_options = {};
        media_sink_writer_last.reset();
        gpu_stage_override = &cpu_gpu_stages;
        path = dir.file(L"out.tmp.mp4");
        ASSERT_TRUE(trace_log_path(log_path));
    }

    void TearDown() override {
        if (encoder.worker) {
            encoder_request_stop(encoder);
            EXPECT_TRUE(encoder_wait_worker(encoder, 10000));
        }
        encoder_platform = encoder_platform_product;
        gpu_stage_override = nullptr;
        media_sink_writer_options = {};
        made_sink.Reset();
        settings.WriteDiagnostics = 0;
    }

    bool create(const WAVEFORMATEX* audio = nullptr, const AudioTrackList& tracks = {}) {
        const EncoderConfig config{64, 48, 30, 1, audio, &settings, tracks};
        return encoder_create(encoder, device.Get(), path.c_str(), config);
    }

    bool stop() {
        encoder_request_stop(encoder);
        return encoder_wait_worker(encoder, 10000);
    }

    size_t trace_size() { return test_support::read_file(log_path).size(); }
    std::string trace_since(size_t before) {
        const std::string log = test_support::read_file(log_path);
        return log.size() >= before ? log.substr(before) : log;
    }

    test_support::TempDir dir;
    std::wstring path, log_path;
    SinkWriterDouble writer;
    ComPtr<ID3D11Device> device;
};

// FragmentedOutput on: every codec through our sink, behind a sink writer made from it (no AddStream:
// its streams are the sink's). Off: the platform's MP4 sink from the URL, plain.
TEST_F(EncoderMediaSink, TheWriterFollowsFragmentedOutput) {
    // The writer double over our sink takes the uncompressed input only through an encoder.
    const MediaSinkEncoder pass = [](IMFSample*, std::vector<ComPtr<IMFSample>>&) { return S_OK; };
    struct Case {
        uint32_t fragmented, codec;
        ContainerPath path;
        const char* what;
    };
    const Case cases[] = {
        {1, codec_h264, ContainerPath::own, "H.264, crash-safe"},
        {1, codec_h265, ContainerPath::own, "H.265, crash-safe"},
        {1, codec_av1, ContainerPath::own, "AV1, crash-safe"},
        {0, codec_h264, ContainerPath::platform, "H.264, crash-safe output off"},
        {0, codec_av1, ContainerPath::platform, "AV1, crash-safe output off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.FragmentedOutput = c.fragmented;
        settings.VideoCodec = c.codec;
        settings.VideoProfile = c.codec == codec_h264 ? profile_high : profile_main;
        media_sink_writer_options.encoders[0] = media_sink_writer_options.encoders[1] = pass;
        media_sink_writer_last.reset();
        writer.reset_records();
        url_creations = 0;
        DeleteFileW(path.c_str());
        const WAVEFORMATEX audio = float_stereo();
        ASSERT_TRUE(create(&audio));
        EXPECT_EQ(encoder.container_path, c.path);
        if (c.path == ContainerPath::own) {
            EXPECT_TRUE(encoder.media_sink);
            EXPECT_EQ(url_creations, 0);
            ASSERT_TRUE(media_sink_writer_last);
            EXPECT_EQ(media_sink_writer_last->streams, 2u);
            EXPECT_EQ(encoder.video_stream, 0);
            EXPECT_EQ(encoder.audio_stream, 1);
        } else {
            EXPECT_FALSE(encoder.media_sink);
            EXPECT_EQ(url_creations, 1);
            EXPECT_FALSE(media_sink_writer_last) << "no writer over our sink";
            EXPECT_EQ(url_container, MFTranscodeContainerType_MPEG4);
            std::lock_guard lock(writer.mutex);
            EXPECT_EQ(writer.output_types.size(), 2u) << "streams added with AddStream";
        }
        ASSERT_TRUE(stop());
        EXPECT_FALSE(encoder.media_sink) << "released at the stop";
    }
}

// Crash-safe output off: the platform's sink gets a stream of its own for each audio track through
// AddStream; a track it refuses is left out (traced) and the file has the tracks before it.
TEST_F(EncoderMediaSink, ThePlatformsSinkGetsAStreamPerTrackOrLeavesOutOneItRefuses) {
    settings.FragmentedOutput = 0;
    const WAVEFORMATEX audio = float_stereo();
    const AudioTrackList tracks{3, {AudioTrackKind::mix, AudioTrackKind::system, AudioTrackKind::microphone}};
    struct Case {
        size_t max_streams;
        uint32_t want_tracks;
        const char* what;
    };
    const Case cases[] = {{SIZE_MAX, 3, "every track added"}, {3, 2, "the microphone's stream refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer.reset_records();
        writer.max_streams = c.max_streams;
        DeleteFileW(path.c_str());
        const size_t before = trace_size();
        ASSERT_TRUE(create(&audio, tracks));
        EXPECT_EQ(encoder.container_path, ContainerPath::platform);
        EXPECT_EQ(encoder.audio_tracks.count, c.want_tracks);
        EXPECT_EQ(encoder.audio_stream, 1);
        for (uint32_t k = 0; k < c.want_tracks; ++k)
            EXPECT_EQ(encoder.audio_track_streams[k], static_cast<int32_t>(1 + k)) << "track " << k;
        {
            std::lock_guard lock(writer.mutex);
            EXPECT_EQ(writer.output_types.size(), 1u + c.want_tracks);
            EXPECT_EQ(writer.input_types.size(), 1u + c.want_tracks)
                << "each added stream got its input type";
        }
        const std::string trace = trace_since(before);
        EXPECT_EQ(trace.find("encoder.audio_track_left_out track=Microphone call=AddStream hr=" +
                             hex(MF_E_STREAMSINKS_FIXED)) != std::string::npos,
                  c.want_tracks < 3)
            << trace;
        ASSERT_TRUE(stop());
    }
    writer.max_streams = SIZE_MAX;
}

// Our sink cannot be set up here: the recording starts all the same through the platform's sink, as
// without crash-safe output (H.264 still fragmented by it), with the failed call traced and kept; our
// sink is shut down and its file gone.
TEST_F(EncoderMediaSink, FallsBackToThePlatformsSinkWithTheFailedCallTraced) {
    struct Case {
        HRESULT sink_failure;
        bool writer_fails;
        const wchar_t* call;
        HRESULT hr;
        const char* what;
    };
    const Case cases[] = {
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), false, L"mp4_media_sink_create",
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "the sink cannot be made"},
        {S_OK, true, L"MFCreateSinkWriterFromMediaSink", MF_E_UNSUPPORTED_REPRESENTATION,
         "no sink writer over it"},
        // Without an encoder the writer over our sink takes no NV12: the input type is refused.
        {S_OK, false, L"SetInputMediaType(video)", MF_E_INVALIDMEDIATYPE, "the writer refuses the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink_failure = c.sink_failure;
        encoder_platform.create_sink_writer_from_media_sink =
            c.writer_fails ? no_writer_from_sink : create_media_sink_writer_double;
        writer.reset_records();
        url_creations = 0;
        made_sink.Reset();
        DeleteFileW(path.c_str());
        const size_t before = trace_size();
        ASSERT_TRUE(create());
        EXPECT_EQ(encoder.container_path, ContainerPath::platform_fallback);
        ASSERT_NE(encoder.media_sink_failed_call, nullptr);
        EXPECT_EQ(std::wstring(encoder.media_sink_failed_call), c.call);
        EXPECT_EQ(encoder.media_sink_failed_result, c.hr) << hex(encoder.media_sink_failed_result);
        const std::string trace = trace_since(before);
        EXPECT_NE(
            trace.find("encoder.media_sink_failed call=" + test_support::narrow(c.call) + " hr=" + hex(c.hr)),
            std::string::npos)
            << trace;
        EXPECT_NE(trace.find("encoder.container path=platform fallback"), std::string::npos) << trace;
        EXPECT_EQ(url_creations, 1);
        EXPECT_EQ(url_container, MFTranscodeContainerType_FMPEG4) << "H.264 as the platform's sink writes it";
        EXPECT_FALSE(encoder.media_sink);
        if (made_sink) {
            DWORD characteristics = 0;
            EXPECT_EQ(made_sink->GetCharacteristics(&characteristics), MF_E_SHUTDOWN)
                << "our sink was shut down";
        }
        ASSERT_TRUE(stop());
        EXPECT_TRUE(writer.began);
    }
}

// A whole recording through our sink: frames and audio, a still screen (filler ticks), a pause-like gap
// of three seconds, more frames, stop. The worker releases the writer before it shuts the sink down,
// the sink keeps the contract throughout, and the file is a standard MP4 with every frame written.
TEST_F(EncoderMediaSink, ARecordingIsAStandardMp4WithEveryFrame) {
    const std::vector<Bytes> units = h264_access_units(read_test_data(L"sink_video.h264"));
    const std::vector<Bytes> aac = adts_frames(read_test_data(L"sink_audio.aac"));
    ASSERT_EQ(units.size(), 30u);
    ASSERT_FALSE(aac.empty());
    // Stand-in encoders: each input becomes the next access unit of the H.264 file (a key frame every 10)
    // or the next raw AAC frame, with the input's time and duration.
    std::vector<Bytes> raw;
    for (const Bytes& frame : aac)
        raw.emplace_back(frame.begin() + 7, frame.end());
    media_sink_writer_options.encoders[0] = unit_replay_encoder(units, 10);
    media_sink_writer_options.encoders[1] = unit_replay_encoder(raw, 1);
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(&audio));
    ASSERT_EQ(encoder.container_path, ContainerPath::own);
    const std::shared_ptr<MediaSinkWriterRecord> record = media_sink_writer_last;
    ASSERT_TRUE(record);

    std::vector<uint32_t> pixels(64 * 48, 0xFF808080);
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), 64 * 4, 0};
    const ComPtr<ID3D11Texture2D> picture = test_support::make_texture(
        device.Get(), 64, 48, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &data);
    ASSERT_TRUE(picture);
    const RECT crop{0, 0, 64, 48};
    const int64_t f = qpc_frequency, frame = f / 30, base = 100 * f;
    auto submit = [&](int64_t time) {
        for (int i = 0; i < 200; ++i) {
            if (encoder_submit_video(encoder, picture.Get(), crop, time, f)) return true;
            Sleep(5); // the pool is empty while the writer holds its samples
        }
        return false;
    };
    auto tick = [&](int64_t time) {
        const EncoderMessage message{message_stream_tick, 0, time, f, nullptr, 0};
        return encoder_post(encoder, message);
    };
    std::vector<float> tone(4800 * 2, 0.1f);
    int64_t t = base;
    for (int n = 0; n < 20; ++n, t += frame) {
        ASSERT_TRUE(submit(t)) << n;
        if (n == 0) {
            for (int i = 0; i < 200 && encoder.time_base.load() == 0; ++i)
                Sleep(5);
            ASSERT_NE(encoder.time_base.load(), 0);
        }
        if (n % 3 == 0) {
            recording.audio_clock = static_cast<uint64_t>(t);
            ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, f));
        }
    }
    ASSERT_TRUE(tick(t + f / 10)); // a still screen: a filler tick
    ASSERT_TRUE(tick(t + 3 * f));  // nothing for three seconds: a gap tick too
    t += 3 * f + f / 2;
    for (int n = 0; n < 20; ++n, t += frame)
        ASSERT_TRUE(submit(t)) << n;
    for (int i = 0; i < 400 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(5);
    ASSERT_TRUE(stop());
    EXPECT_EQ(encoder.finalize_ok.load(), 1);
    EXPECT_EQ(encoder.write_failed.load(), 0);
    EXPECT_EQ(encoder.frames_written.load(), 40u);
    EXPECT_GE(encoder.video_stream_ticks.load(), 1u);
    EXPECT_FALSE(encoder.media_sink);

    EXPECT_TRUE(record->writer_released);
    verify_after_shutdown(*record);
    EXPECT_EQ(record->violations_text(), "");
    EXPECT_EQ(record->finalize_result, S_OK) << hex(record->finalize_result);
    EXPECT_GE(record->ticks_sent[0], 2u) << "the worker's stream ticks reached the sink as markers";
    const ExaminedFile file = examine_file(path);
    ASSERT_TRUE(file.read);
    EXPECT_EQ(file.exam.state, Mp4RecordingState::standard);
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.tracks[0].handler, "vide");
    EXPECT_EQ(file.tracks[0].samples, 40u) << "every frame written";
    EXPECT_EQ(file.tracks[1].handler, "soun");
    EXPECT_EQ(file.tracks[1].samples, record->samples_sent[1]) << "every audio sample the writer passed on";
    EXPECT_GT(file.tracks[1].samples, 0u);
    EXPECT_EQ(file.tracks[0].name, "Video");
    EXPECT_EQ(file.tracks[1].name, "Audio") << "one mixed track keeps its name";
}

// Separate audio tracks: a stream of its own for each, named in the file, each given its own frames of
// the blocks the audio thread hands over (every track's frames side by side), all with the same times.
TEST_F(EncoderMediaSink, SeparateAudioTracksAreNamedAndEachGetsItsOwnFrames) {
    const std::vector<Bytes> units = h264_access_units(read_test_data(L"sink_video.h264"));
    const std::vector<Bytes> aac = adts_frames(read_test_data(L"sink_audio.aac"));
    ASSERT_FALSE(units.empty());
    ASSERT_FALSE(aac.empty());
    std::vector<Bytes> raw;
    for (const Bytes& frame : aac)
        raw.emplace_back(frame.begin() + 7, frame.end());
    media_sink_writer_options.encoders[0] = unit_replay_encoder(units, 10);
    // What each audio stream's encoder is given: the time and first left sample of every input.
    struct Heard {
        std::mutex mutex;
        std::vector<LONGLONG> times;
        std::vector<int16_t> first;
    };
    const auto heard = std::make_shared<std::array<Heard, 3>>();
    for (DWORD k = 1; k <= 3; ++k) {
        const MediaSinkEncoder replay = unit_replay_encoder(raw, 1);
        media_sink_writer_options.encoders[k] = [replay, heard, k](IMFSample* in,
                                                                   std::vector<ComPtr<IMFSample>>& out) {
            ComPtr<IMFMediaBuffer> buffer;
            BYTE* data = nullptr;
            DWORD length = 0;
            LONGLONG time = 0;
            if (in && SUCCEEDED(in->GetSampleTime(&time)) &&
                SUCCEEDED(in->ConvertToContiguousBuffer(&buffer)) &&
                SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
                Heard& h = (*heard)[k - 1];
                std::lock_guard lock(h.mutex);
                h.times.push_back(time);
                h.first.push_back(length >= 2 ? *reinterpret_cast<const int16_t*>(data) : 0);
                (void)buffer->Unlock();
            }
            return replay(in, out);
        };
    }
    const WAVEFORMATEX audio = float_stereo();
    const AudioTrackList tracks{3, {AudioTrackKind::mix, AudioTrackKind::system, AudioTrackKind::microphone}};
    ASSERT_TRUE(create(&audio, tracks));
    ASSERT_EQ(encoder.container_path, ContainerPath::own);
    ASSERT_TRUE(media_sink_writer_last);
    EXPECT_EQ(media_sink_writer_last->streams, 4u);
    EXPECT_EQ(encoder.audio_tracks.count, 3u);
    EXPECT_EQ(encoder.audio_stream, 1);

    std::vector<uint32_t> pixels(64 * 48, 0xFF808080);
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), 64 * 4, 0};
    const ComPtr<ID3D11Texture2D> picture = test_support::make_texture(
        device.Get(), 64, 48, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &data);
    ASSERT_TRUE(picture);
    const RECT crop{0, 0, 64, 48};
    const int64_t f = qpc_frequency, frame = f / 30, base = 100 * f;
    ASSERT_TRUE(encoder_submit_video(encoder, picture.Get(), crop, base, f));
    for (int i = 0; i < 200 && encoder.time_base.load() == 0; ++i)
        Sleep(5);
    ASSERT_NE(encoder.time_base.load(), 0);
    // Three blocks of 100 ms: the mix at 0.5, the system side at 0.25, the microphone at -0.25.
    const float levels[3] = {0.5f, 0.25f, -0.25f};
    std::vector<float> block(4800 * 3 * 2);
    for (size_t i = 0; i < 4800; ++i)
        for (size_t k = 0; k < 3; ++k)
            block[(i * 3 + k) * 2] = block[(i * 3 + k) * 2 + 1] = levels[k];
    for (int n = 0; n < 3; ++n) {
        recording.audio_clock = static_cast<uint64_t>(base + n * f / 10);
        ASSERT_TRUE(encoder_submit_audio(block.data(), 4800, f)) << n;
    }
    for (int n = 1; n < 12; ++n) {
        for (int i = 0; i < 200 && !encoder_submit_video(encoder, picture.Get(), crop, base + n * frame, f);
             ++i)
            Sleep(5);
    }
    for (int i = 0; i < 400 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(5);
    ASSERT_TRUE(stop());
    EXPECT_EQ(encoder.finalize_ok.load(), 1);
    EXPECT_EQ(media_sink_writer_last->violations_text(), "");

    for (size_t k = 0; k < 3; ++k) {
        Heard& h = (*heard)[k];
        std::lock_guard lock(h.mutex);
        ASSERT_FALSE(h.first.empty()) << "track " << k;
        EXPECT_NEAR(h.first.front() / 32768.0, levels[k], 0.01) << "track " << k << " got its own frames";
        EXPECT_EQ(h.times, (*heard)[0].times) << "track " << k << " has the mix's times";
    }
    const ExaminedFile file = examine_file(path);
    ASSERT_TRUE(file.read);
    ASSERT_EQ(file.tracks.size(), 4u);
    const char* const names[4] = {"Video", "Mix", "System audio", "Microphone"};
    for (size_t t = 0; t < 4; ++t)
        EXPECT_EQ(file.tracks[t].name, names[t]) << "track " << t;
    for (size_t t = 2; t < 4; ++t) {
        EXPECT_EQ(file.tracks[t].handler, "soun");
        EXPECT_EQ(file.tracks[t].samples, file.tracks[1].samples) << "track " << t;
    }
}

} // namespace
