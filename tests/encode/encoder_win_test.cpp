// The encoder under Wine with its real threads, events, WaitOnAddress, locks, Media Foundation work
// queues and audio resampler. The sink writer and the GPU stages are doubles (Wine has neither an MP4
// writer nor compute shaders); the encoder search is the real MFTEnum2 where stated.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <codecapi.h>
#include <mferror.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_handle.h"
#include "core/app.h"
#include "core/settings.h"
#include "capture/constant_rate.h"
#include "capture/frame_path.h"
#include "capture/video_tick_thread.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/gpu_stages.h"
#include "core/recording.h"
#include "encode/mf_declarations.h"
#include "support/win_test_support.h"
#include "support/test_texture.h"

namespace {

SinkWriterDouble* current_writer = nullptr;
int writer_creations = 0;

HRESULT create_double_writer(const wchar_t* path, IMFAttributes*, IMFSinkWriter** writer) {
    ++writer_creations;
    // The real writer creates the file; so does this one, so that the clean-up's deletion shows.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    current_writer->AddRef();
    *writer = current_writer;
    return S_OK;
}

// The same double as a writer made over our media sink: no AddStream, the sink's streams as its own.
int sink_writer_creations = 0;
HRESULT create_double_writer_from_sink(IMFMediaSink* sink, IMFAttributes*, IMFSinkWriter** writer) {
    ++writer_creations;
    ++sink_writer_creations;
    if (const HRESULT hr = current_writer->take_streams_of(sink); FAILED(hr)) return hr;
    current_writer->AddRef();
    *writer = current_writer;
    return S_OK;
}

HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

int stop_requests() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, main_window, WM_REC_STOP, WM_REC_STOP, PM_REMOVE))
        ++count;
    return count;
}

class EncoderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
        InitializeCriticalSection(&video_lock);
        InitializeCriticalSection(&audio_lock);
        ASSERT_TRUE(encoder_process_init(encoder));
        main_window =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        cli_mode = true; // notices become console lines instead of message boxes
    }

    void SetUp() override {
        settings_fill_defaults(settings);
        settings.HardwareEncoder = 0;
        settings.VideoCodec = codec_h264;
        settings.VideoProfile = profile_high;
        settings.FragmentedOutput = 1;
        settings.VideoBitrate = 8000;
        settings.VideoMaxWidth = settings.VideoMaxHeight = 0;
        settings.AudioCodec = audio_aac;
        settings.AudioBitrate = 160;
        settings.AudioSamplerate = 48000;
        settings.AudioChannels = 2;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1, D3D11_SDK_VERSION, &device,
                                     nullptr, &context)))
            GTEST_SKIP() << "no Direct3D 11 device on this display";
        current_writer = &writer;
        writer_creations = sink_writer_creations = 0;
        encoder_platform.find_video_encoder = encoder_found;
        encoder_platform.create_sink_writer = create_double_writer;
        encoder_platform.create_sink_writer_from_media_sink = create_double_writer_from_sink;
        gpu_stage_override = &cpu_gpu_stages;
        path = dir.file(L"out.tmp.mp4");
        stop_requests();
    }

    void TearDown() override {
        writer.unblock();
        writer.release_held();
        if (encoder.worker) {
            encoder_request_stop(encoder);
            EXPECT_TRUE(encoder_wait_worker(encoder, 5000));
        }
        recording.active = false;
        recording.paused = false;
        audio_ring_levels = nullptr;
        watchdog_counter = performance_counter;
        encoder_platform = encoder_platform_product;
        gpu_stage_override = nullptr;
    }

    bool create(uint32_t width, uint32_t height, uint32_t num, uint32_t den,
                const WAVEFORMATEX* audio = nullptr) {
        const EncoderConfig config{width, height, num, den, audio, &settings, {}};
        return encoder_create(encoder, device.Get(), path.c_str(), config);
    }

    // create() with the standard output, where notices go in command-line mode, caught in a file; what
    // was printed comes back in `printed`.
    bool create_catching_output(uint32_t width, uint32_t height, uint32_t num, uint32_t den,
                                std::string& printed) {
        const std::wstring output_path = dir.file(L"stdout.txt");
        Unique<FileTraits> output(CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              CREATE_ALWAYS, 0, nullptr));
        if (!output) {
            ADD_FAILURE() << "cannot create " << test_support::narrow(output_path);
            return false;
        }
        const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, output.get());
        const bool created = create(width, height, num, den);
        SetStdHandle(STD_OUTPUT_HANDLE, previous);
        output.reset();
        printed = test_support::read_file(output_path);
        return created;
    }

    // A solid B8G8R8A8 picture of the given colour.
    ComPtr<ID3D11Texture2D> picture(uint32_t width, uint32_t height, uint32_t bgra) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, bgra);
        const D3D11_SUBRESOURCE_DATA data{pixels.data(), width * 4, 0};
        ComPtr<ID3D11Texture2D> texture = test_support::make_texture(
            device.Get(), width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, &data);
        EXPECT_TRUE(texture);
        return texture;
    }

    bool submit(ID3D11Texture2D* texture, int64_t time) {
        const RECT crop{0, 0, 64, 48};
        return encoder_submit_video(encoder, texture, crop, time, qpc_frequency);
    }

    // Waits until the double has `count` samples (at most 5 s).
    bool wait_samples(size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(writer.mutex);
                if (writer.samples.size() >= count) return true;
            }
            Sleep(10);
        }
        return false;
    }

    bool stop_and_wait() {
        encoder_request_stop(encoder);
        return encoder_wait_worker(encoder, 5000);
    }

    test_support::TempDir dir;
    std::wstring path;
    SinkWriterDouble writer;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

UINT32 attribute(IMFMediaType* type, const GUID& key) {
    UINT32 value = 0xFFFFFFFF;
    (void)type->GetUINT32(key, &value);
    return value;
}

GUID guid_attribute(IMFMediaType* type, const GUID& key) {
    GUID value = GUID_NULL;
    (void)type->GetGUID(key, &value);
    return value;
}

TEST_F(EncoderTest, RealEncoderSearchFindsNothingUnderWineAndLeavesNoFile) {
    encoder_platform.find_video_encoder = encoder_platform_product.find_video_encoder;
    std::string printed;
    EXPECT_FALSE(create_catching_output(1280, 720, 60, 1, printed));
    EXPECT_EQ(writer_creations, 0) << "no writer is created without an encoder";
    EXPECT_FALSE(test_support::file_exists(path));
    EXPECT_NE(printed.find("Cannot find video encoder!"), std::string::npos);
    EXPECT_EQ(encoder.worker, nullptr);
}

// Wine's Direct3D 11 has no P010 textures, like some feature-level 11.0 hardware: a Main10 recording
// is refused before anything is created, with a message that says why; an 8-bit one is not.
TEST_F(EncoderTest, TenBitOutputIsRefusedWhereTheDeviceHasNoP010) {
    UINT support = 0;
    if (SUCCEEDED(device->CheckFormatSupport(DXGI_FORMAT_P010, &support)) &&
        (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0)
        GTEST_SKIP() << "this device has P010 textures";
    settings.VideoCodec = codec_h265;
    settings.VideoProfile = profile_main10;
    std::string printed;
    EXPECT_FALSE(create_catching_output(1280, 720, 60, 1, printed));
    EXPECT_EQ(writer_creations, 0) << "refused before the writer";
    EXPECT_NE(printed.find("cannot convert video to 10 bits (P010)"), std::string::npos);

    settings.VideoProfile = profile_main;
    EXPECT_TRUE(create(1280, 720, 60, 1)) << "8-bit H.265 needs no P010";
}

TEST_F(EncoderTest, SetUpDescribesTheStreamsToTheWriter) {
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(1280, 720, 60, 1, &audio));
    EXPECT_EQ(encoder.running.load(), 1);
    EXPECT_TRUE(writer.began);
    std::lock_guard lock(writer.mutex);
    ASSERT_EQ(writer.output_types.size(), 2u);
    IMFMediaType* video = writer.output_types[0].Get();
    EXPECT_EQ(guid_attribute(video, MF_MT_SUBTYPE), MFVideoFormat_H264);
    struct Expect {
        const GUID& key;
        UINT32 value;
        const char* name;
    };
    const Expect video_values[] = {
        {MF_MT_MPEG2_PROFILE, 100, "High profile"}, {MF_MT_VIDEO_CHROMA_SITING, 5, "MPEG-2 siting"},
        {MF_MT_VIDEO_NOMINAL_RANGE, 2, "16-235"},   {MF_MT_VIDEO_PRIMARIES, 2, "BT.709 primaries"},
        {MF_MT_YUV_MATRIX, 1, "BT.709 matrix"},     {MF_MT_TRANSFER_FUNCTION, 5, "the BT.709 curve"},
        {MF_MT_INTERLACE_MODE, 2, "progressive"},   {MF_MT_AVG_BITRATE, 8000000, "bitrate"},
    };
    for (const Expect& e : video_values)
        EXPECT_EQ(attribute(video, e.key), e.value) << e.name;
    UINT32 num = 0, den = 0, w = 0, h = 0;
    EXPECT_TRUE(SUCCEEDED(MFGetAttributeRatio(video, MF_MT_FRAME_RATE, &num, &den)));
    EXPECT_TRUE(SUCCEEDED(MFGetAttributeSize(video, MF_MT_FRAME_SIZE, &w, &h)));
    EXPECT_EQ(num, 60u);
    EXPECT_EQ(den, 1u);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    ASSERT_EQ(writer.input_types.size(), 2u);
    EXPECT_EQ(guid_attribute(writer.input_types[0].Get(), MF_MT_SUBTYPE), MFVideoFormat_NV12);

    IMFMediaType* sound = writer.output_types[1].Get();
    EXPECT_EQ(guid_attribute(sound, MF_MT_SUBTYPE), MFAudioFormat_AAC);
    EXPECT_EQ(attribute(sound, MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 20000u);
    EXPECT_EQ(attribute(sound, MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(attribute(sound, MF_MT_AUDIO_NUM_CHANNELS), 2u);
    EXPECT_EQ(guid_attribute(writer.input_types[1].Get(), MF_MT_SUBTYPE), MFAudioFormat_PCM);
    EXPECT_EQ(attribute(writer.input_types[1].Get(), MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);

    // The encoder takes every property in its documented type before its types are set (a wrong type
    // or a property set afterwards is refused).
    EXPECT_EQ(writer.encoder.refusals_text(), "");
    const CodecValue properties[] = {{CODECAPI_AVEncCommonRateControlMode, VT_UI4, 2},
                                     {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, 8000000},
                                     {CODECAPI_AVEncMPVGOPSize, VT_UI4, 240},
                                     {CODECAPI_AVLowLatencyMode, VT_BOOL, 0},
                                     {CODECAPI_AVEncMPVDefaultBPictureCount, VT_UI4, 2}};
    ASSERT_EQ(writer.encoder.taken.size(), std::size(properties));
    for (size_t i = 0; i < std::size(properties); ++i) {
        EXPECT_EQ(writer.encoder.taken[i].property, properties[i].property) << "property " << i;
        EXPECT_EQ(writer.encoder.taken[i].vt, properties[i].vt) << "property " << i;
        EXPECT_EQ(writer.encoder.taken[i].value, properties[i].value) << "property " << i;
    }
}

TEST_F(EncoderTest, SmallH264OutputIsBt601AndFlacHasNoBitrate) {
    settings.AudioCodec = audio_flac;
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(854, 480, 30000, 1001, &audio));
    std::lock_guard lock(writer.mutex);
    EXPECT_EQ(attribute(writer.output_types[0].Get(), MF_MT_VIDEO_PRIMARIES), 5u);
    EXPECT_EQ(attribute(writer.output_types[0].Get(), MF_MT_YUV_MATRIX), 2u);
    EXPECT_EQ(attribute(writer.output_types[0].Get(), MF_MT_TRANSFER_FUNCTION), 5u);
    EXPECT_EQ(guid_attribute(writer.output_types[1].Get(), MF_MT_SUBTYPE), MFAudioFormat_FLAC);
    EXPECT_EQ(attribute(writer.output_types[1].Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 0xFFFFFFFFu);
    ASSERT_EQ(writer.encoder.taken.size(), 5u);
    EXPECT_EQ(writer.encoder.taken[2].value, 120u) << "GOP at 30000/1001";
}

TEST_F(EncoderTest, FramesAreConvertedStampedAndWritten) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    const int64_t base = 100 * qpc_frequency;
    auto white = picture(64, 48, 0xFFFFFFFF), black = picture(64, 48, 0xFF000000);
    ASSERT_TRUE(submit(white.Get(), base));
    ASSERT_TRUE(submit(black.Get(), base + qpc_frequency / 60));
    ASSERT_TRUE(submit(white.Get(), base + 3 * qpc_frequency)); // after a 3 s gap
    ASSERT_TRUE(wait_samples(3));
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(encoder.finalize_ok.load(), 1);
    EXPECT_EQ(encoder.stage.load(), stage_idle);
    EXPECT_EQ(encoder.frames_written.load(), 3u);
    std::lock_guard lock(writer.mutex);
    ASSERT_EQ(writer.samples.size(), 3u);
    EXPECT_EQ(writer.samples[0].time, 0);
    EXPECT_EQ(writer.samples[0].duration, 166666);
    EXPECT_EQ(writer.samples[0].luma, 235) << "white in limited range";
    EXPECT_EQ(writer.samples[1].time, 166666);
    EXPECT_EQ(writer.samples[1].luma, 16) << "black in limited range";
    // Four frame lengths after the previous one, not three seconds.
    EXPECT_NEAR(writer.samples[2].time, 166666 + 4 * 166667, 2);
    EXPECT_EQ(writer.finalize_calls, 1);
}

TEST_F(EncoderTest, CropPartlyOutsideASmallerTextureIsClippedAndTheRestBlack) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    auto small = picture(32, 24, 0xFFFFFFFF); // the monitor went to a lower resolution
    const RECT crop{16, 12, 80, 60};
    ASSERT_TRUE(encoder_submit_video(encoder, small.Get(), crop, qpc_frequency, qpc_frequency));
    ASSERT_TRUE(wait_samples(1));
    const RECT outside{40, 30, 104, 78};
    EXPECT_FALSE(encoder_submit_video(encoder, small.Get(), outside, 2 * qpc_frequency, qpc_frequency))
        << "nothing of the texture inside the crop: dropped";
    ASSERT_TRUE(stop_and_wait());
    std::lock_guard lock(writer.mutex);
    EXPECT_EQ(writer.samples[0].luma, 235) << "the copied part starts at the top-left";
}

TEST_F(EncoderTest, EmptyPoolDropsTheFrameAndMarksTheNextOne) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    writer.hold_samples = true; // the writer keeps all eight samples
    auto white = picture(64, 48, 0xFFFFFFFF);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(submit(white.Get(), qpc_frequency + i * 1000));
    ASSERT_TRUE(wait_samples(8));
    EXPECT_FALSE(submit(white.Get(), qpc_frequency + 9000)) << "no sample within 2 ms";
    EXPECT_EQ(encoder.video_sample_wait_failures.load(), 1u);
    writer.release_held(); // the release callbacks give the samples back
    bool submitted = false;
    for (int i = 0; i < 100 && !submitted; ++i) {
        submitted = submit(white.Get(), qpc_frequency + 20000 + i);
        if (!submitted) Sleep(10);
    }
    ASSERT_TRUE(submitted);
    ASSERT_TRUE(wait_samples(9));
    ASSERT_TRUE(stop_and_wait());
    std::lock_guard lock(writer.mutex);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(writer.samples[i].discontinuity) << i;
    EXPECT_TRUE(writer.samples[8].discontinuity);
    EXPECT_EQ(encoder.video_free_mask.load(), 0u) << "the finalisation released the pool";
}

TEST_F(EncoderTest, FullQueueRefusesThe129thAndTheWatchdogReportsTheStallOnce) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    writer.block_write = true;
    auto white = picture(64, 48, 0xFFFFFFFF);
    ASSERT_TRUE(submit(white.Get(), qpc_frequency));
    for (int i = 0; i < 200 && writer.writes_entered.load() == 0; ++i)
        Sleep(5);
    ASSERT_EQ(writer.writes_entered.load(), 1) << "the worker is inside WriteSample";
    const EncoderMessage tick{message_stream_tick, 0, 2 * qpc_frequency, qpc_frequency, nullptr, 0};
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(encoder_post(encoder, tick)) << i;
    EXPECT_FALSE(encoder_post(encoder, tick)) << "the 129th is refused";
    EXPECT_EQ(encoder_queued_count(encoder), 128);

    // Eight seconds without progress, from an injected clock.
    static int64_t fake_now = 0;
    fake_now = encoder.last_progress.load() + 8 * qpc_frequency;
    watchdog_counter = [] { return fake_now; };
    recording.active = false;
    recording.stalled_stop = false;
    video_tick();
    EXPECT_EQ(stop_requests(), 0) << "nothing is reported while no recording is active";
    recording.active = true;
    recording.paused = true; // the watchdog runs while paused too
    video_tick();
    EXPECT_EQ(recording.stalled_stop.load(), true);
    EXPECT_EQ(encoder.stage.load(), stage_video_write_sample);
    EXPECT_EQ(stop_requests(), 1);
    video_tick();
    EXPECT_EQ(stop_requests(), 0) << "reported once per recording";
    recording.active = false;
}

// Nothing reaches the worker while a recording is paused (or the machine sleeps), so its last progress
// is as old as the pause. The first message after it must not look like eight seconds of waiting work.
TEST_F(EncoderTest, AMessageAfterALongQuietSpellIsNoStall) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    writer.block_write = true; // the worker stays inside WriteSample and cannot stamp its progress
    auto white = picture(64, 48, 0xFFFFFFFF);
    ASSERT_TRUE(submit(white.Get(), qpc_frequency));
    for (int i = 0; i < 200 && writer.writes_entered.load() == 0; ++i)
        Sleep(5);
    ASSERT_EQ(writer.writes_entered.load(), 1) << "the worker is inside WriteSample";
    ASSERT_EQ(encoder_queued_count(encoder), 0);
    encoder.last_progress = performance_counter() - 9 * qpc_frequency; // a pause of 9 s
    recording.active = true;
    recording.paused = false;
    recording.stalled_stop = false;
    recording.last_callback_time = performance_counter(); // no filler tick from video_tick
    const int64_t before = performance_counter();
    const EncoderMessage tick{message_stream_tick, 0, 2 * qpc_frequency, qpc_frequency, nullptr, 0};
    ASSERT_TRUE(encoder_post(encoder, tick)); // the first message after the resume
    EXPECT_GE(encoder.last_progress.load(), before) << "work waits from this post on";
    video_tick();
    EXPECT_FALSE(recording.stalled_stop.load());
    EXPECT_EQ(stop_requests(), 0);
    // Eight seconds after that post with the message still waiting: a stall.
    static int64_t fake_now = 0;
    fake_now = encoder.last_progress.load() + 8 * qpc_frequency;
    watchdog_counter = [] { return fake_now; };
    video_tick();
    EXPECT_EQ(stop_requests(), 1);
    recording.active = false;
}

// The post signals the event only while the worker waits; a message posted while the worker is on its
// way into the wait must still wake it. Two threads post short bursts, each waiting until the worker took
// the queue (so it goes idle in between) and then posting after a varying pause.
TEST_F(EncoderTest, ShortBurstsFromTwoThreadsAreAllTakenWhileTheWorkerGoesIdleBetween) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    auto white = picture(64, 48, 0xFFFFFFFF);
    ASSERT_TRUE(submit(white.Get(), qpc_frequency));
    ASSERT_TRUE(wait_samples(1));
    // Far ahead of the written frame: every tick writes exactly one duplicate frame (and one gap tick).
    const EncoderMessage tick{message_stream_tick, 0, 1000000 * qpc_frequency, qpc_frequency, nullptr, 0};
    std::atomic<int> refused{0}, stuck_burst{-1};
    auto producer = [&](int seed) {
        for (int burst = 0; burst < 800 && stuck_burst.load() < 0; ++burst) {
            const int phase = (burst + seed) % 4;
            for (int i = 0; i <= phase; ++i) // 1 to 4 messages
                if (!encoder_post(encoder, tick)) refused.fetch_add(1);
            // A lost wake-up leaves the burst queued for good.
            const ULONGLONG deadline = GetTickCount64() + 2000;
            while (encoder_queued_count(encoder) != 0) {
                if (GetTickCount64() > deadline) {
                    stuck_burst = burst;
                    return;
                }
                SwitchToThread();
            }
            if (phase == 1) SwitchToThread();
            if (phase == 2) Sleep(0);
            if (phase == 3) Sleep(1);
        }
    };
    std::thread first(producer, 0), second(producer, 1);
    first.join();
    second.join();
    EXPECT_EQ(stuck_burst.load(), -1) << "a burst stayed queued: the worker missed a wake-up";
    EXPECT_EQ(refused.load(), 0);
    // 2 threads x 200 bursts of each size 1-4 = 4000 messages.
    for (int i = 0; i < 500 && encoder.video_duplicate_frames.load() < 4000; ++i)
        Sleep(10);
    EXPECT_EQ(encoder.video_duplicate_frames.load(), 4000u);
    ASSERT_TRUE(stop_and_wait());
    std::lock_guard lock(writer.mutex);
    EXPECT_EQ(writer.ticks.size(), 8000u) << "a duplicate frame and a gap tick per message";
}

// What was queued before the stop request is written while the stop's time budget for it lasts; only
// what is left when it has run out is dropped and counted.
TEST_F(EncoderTest, StopWritesQueuedVideoAndQueuedAudioWithinItsBudget) {
    struct Case {
        int64_t request_age_ms; // how long before the worker reaches the audio the stop was requested
        uint32_t allowance_ms;  // what the request allows for the queued audio
        uint64_t want_dropped;
        const char* why;
    };
    const Case cases[] = {
        {0, encoder_stop_audio_budget_ms, 0, "within the budget: the last audio is written"},
        {encoder_stop_audio_budget_ms + 500, encoder_stop_audio_budget_ms, 2,
         "past the budget: the rest is dropped and counted"},
        {0, 0, 2, "no allowance (the session ends): Finalize gets all the time"},
    };
    const WAVEFORMATEX audio = float_stereo();
    for (const Case& c : cases) {
        writer.reset_records();
        DeleteFileW(path.c_str()); // each recording starts on a new file
        ASSERT_TRUE(create(64, 48, 60, 1, &audio)) << c.why;
        writer.block_write = true;
        auto white = picture(64, 48, 0xFFFFFFFF);
        ASSERT_TRUE(submit(white.Get(), qpc_frequency));
        for (int i = 0; i < 200 && writer.writes_entered.load() == 0; ++i)
            Sleep(5);
        ASSERT_TRUE(submit(white.Get(), qpc_frequency + qpc_frequency / 60));
        ASSERT_TRUE(submit(white.Get(), qpc_frequency + 2 * qpc_frequency / 60));
        std::vector<float> tone(4800 * 2, 0.25f);
        recording.audio_clock = static_cast<uint64_t>(qpc_frequency);
        ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, qpc_frequency));
        recording.audio_clock += static_cast<uint64_t>(qpc_frequency / 10);
        ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, qpc_frequency));
        encoder_request_stop(encoder, c.allowance_ms);
        EXPECT_FALSE(encoder_submit_audio(tone.data(), 480, qpc_frequency))
            << "refused after the stop request";
        encoder.stop_requested_at =
            encoder.stop_requested_at.load() - c.request_age_ms * qpc_frequency / 1000;
        writer.block_write = false;
        writer.unblock();
        ASSERT_TRUE(encoder_wait_worker(encoder, 5000)) << c.why;
        EXPECT_EQ(encoder.frames_written.load(), 3u) << c.why << ": queued video is still written";
        EXPECT_EQ(encoder.audio_dropped_at_stop, c.want_dropped) << c.why;
        size_t audio_samples = 0;
        {
            std::lock_guard lock(writer.mutex);
            for (const WrittenSample& w : writer.samples)
                audio_samples += w.stream == static_cast<DWORD>(encoder.audio_stream) ? 1 : 0;
        }
        if (c.want_dropped == 0)
            EXPECT_GT(audio_samples, 0u) << c.why;
        else
            EXPECT_EQ(audio_samples, 0u) << c.why;
        EXPECT_EQ(encoder.stage.load(), stage_idle);
        EXPECT_EQ(encoder.worker_done.load(), 1);
        EXPECT_EQ(encoder.finalize_ok.load(), 1);
    }
}

TEST_F(EncoderTest, HangingFinalizeKeepsStageFinalize) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    writer.block_finalize = true;
    encoder_request_stop(encoder);
    EXPECT_FALSE(encoder_wait_worker(encoder, 300));
    EXPECT_EQ(encoder.stage.load(), stage_finalize);
    EXPECT_EQ(encoder_stage_name(encoder.stage.load()), std::wstring(L"finalize"));
    writer.unblock();
    EXPECT_TRUE(encoder_wait_worker(encoder, 5000));
    EXPECT_EQ(encoder.stage.load(), stage_idle);
}

TEST_F(EncoderTest, LostDeviceEndsTheRecordingAndWritesNothingMore) {
    ASSERT_TRUE(create(64, 48, 60, 1));
    writer.write_result = DXGI_ERROR_DEVICE_REMOVED;
    auto white = picture(64, 48, 0xFFFFFFFF);
    ASSERT_TRUE(submit(white.Get(), qpc_frequency));
    ASSERT_TRUE(wait_samples(1));
    for (int i = 0; i < 200 && encoder.device_lost.load() == 0; ++i)
        Sleep(5);
    EXPECT_EQ(encoder.device_lost.load(), 1);
    EXPECT_EQ(stop_requests(), 1) << "the ordinary stop request";
    EXPECT_FALSE(submit(white.Get(), 2 * qpc_frequency)) << "no further frames";
    writer.write_result = S_OK;
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(encoder.finalize_ok.load(), 1) << "the file is finalised and kept";
    std::lock_guard lock(writer.mutex);
    EXPECT_EQ(writer.samples.size(), 1u);
}

TEST_F(EncoderTest, AudioGoesThroughTheRealResamplerIntoTrackedSamples) {
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(64, 48, 60, 1, &audio));
    auto white = picture(64, 48, 0xFFFFFFFF);
    const int64_t base = 50 * qpc_frequency;
    ASSERT_TRUE(submit(white.Get(), base));
    ASSERT_TRUE(wait_samples(1));
    ASSERT_EQ(encoder.time_base.load(), base);
    // Three 100 ms blocks of a 1 kHz tone; the second claims to overlap the first.
    std::vector<float> tone(4800 * 2);
    for (size_t i = 0; i < 4800; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(6.2831853f * 1000 * i / 48000);
    recording.audio_clock = static_cast<uint64_t>(base);
    ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, qpc_frequency));
    recording.audio_clock = static_cast<uint64_t>(base + qpc_frequency / 20);
    ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, qpc_frequency));
    recording.audio_clock = static_cast<uint64_t>(base + qpc_frequency / 5);
    ASSERT_TRUE(encoder_submit_audio(tone.data(), 4800, qpc_frequency));
    for (int i = 0; i < 200 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(10);
    Sleep(50); // the last block is being resampled
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(encoder.encoder_audio_dropped.load(), 0u);
    std::lock_guard lock(writer.mutex);
    DWORD bytes = 0;
    LONGLONG previous_end = -1;
    size_t audio_samples = 0;
    for (const WrittenSample& s : writer.samples) {
        if (s.stream != 1) continue;
        ++audio_samples;
        bytes += s.bytes;
        if (previous_end >= 0) EXPECT_NEAR(s.time, previous_end, 1) << "back to back";
        previous_end = s.time + s.duration;
    }
    EXPECT_GT(audio_samples, 0u);
    // 14 400 frames of 16-bit stereo: 57 600 bytes, give or take the resampler's filter delay.
    EXPECT_NEAR(static_cast<double>(bytes), 57600.0, 1200.0);
    EXPECT_NEAR(static_cast<double>(previous_end), 3000000.0, 30000.0) << "0.3 s without gaps or overlaps";
    EXPECT_EQ(encoder.audio_free_mask.load(), 0u) << "all sixteen came back and were released";
}

// Three blocks of 480 frames, each a different constant, as the audio thread would submit them.
void submit_three_blocks(int64_t base) {
    for (int k = 0; k < 3; ++k) {
        const std::vector<float> block(480 * 2, 0.25f * static_cast<float>(k + 1));
        recording.audio_clock = static_cast<uint64_t>(base + k * qpc_frequency / 100);
        ASSERT_TRUE(encoder_submit_audio(block.data(), 480, qpc_frequency)) << k;
    }
}

// The 16-bit value of block k as the resampler double converts it.
int16_t block_value(int k) {
    return static_cast<int16_t>(std::lround(0.25 * (k + 1) * 32767.0));
}

// A resampler may keep a reference to its input and read it later: each block must reach the file
// with its own content and time, in order.
TEST_F(EncoderTest, TheResamplerMayReadItsInputLaterEachBlockKeepsItsOwnContent) {
    encoder_platform.create_resampler = create_resampler_double;
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(64, 48, 60, 1, &audio));
    auto white = picture(64, 48, 0xFFFFFFFF);
    const int64_t base = 50 * qpc_frequency;
    ASSERT_TRUE(submit(white.Get(), base));
    ASSERT_TRUE(wait_samples(1));
    submit_three_blocks(base);
    for (int i = 0; i < 200 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(10);
    Sleep(50); // the last block is being handed over
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(encoder.encoder_audio_dropped.load(), 0u);
    std::lock_guard lock(writer.mutex);
    std::vector<const WrittenSample*> written;
    for (const WrittenSample& s : writer.samples)
        if (s.stream == 1) written.push_back(&s);
    ASSERT_EQ(written.size(), 3u) << "the last block comes out with the drain at the stop";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(written[k]->time, k * 100000) << "block " << k;
        ASSERT_EQ(written[k]->pcm.size(), 960u) << "block " << k;
        EXPECT_EQ(written[k]->pcm.front(), block_value(k)) << "block " << k;
        EXPECT_EQ(written[k]->pcm.back(), block_value(k)) << "block " << k;
    }
}

// A tracked sample takes an owner only once per round trip: SetAllocator refuses while an owner is
// set, until the last reference went and the owner's callback ran. Wine's tracked samples keep this
// rule, so the encoder below is tested against the real objects.
class CountingCallback final : public IMFAsyncCallback {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFAsyncCallback)) {
            *object = static_cast<IMFAsyncCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
        IUnknown* object = nullptr;
        if (SUCCEEDED(result->GetObject(&object)) && object) returned = object; // keeps the reference
        calls.fetch_add(1);
        return S_OK;
    }
    std::atomic<int> calls{0};
    IUnknown* returned = nullptr;
};

TEST(TrackedSample, RefusesASecondOwnerUntilItsCallbackRan) {
    (void)MFStartup(MF_VERSION, MFSTARTUP_LITE); // kept for the process, as the encoder tests keep it
    ComPtr<IMFTrackedSample> tracked;
    ASSERT_TRUE(SUCCEEDED(MFCreateTrackedSample(&tracked)));
    CountingCallback callback;
    ASSERT_EQ(tracked->SetAllocator(&callback, nullptr), S_OK);
    EXPECT_EQ(tracked->SetAllocator(&callback, nullptr), MF_E_NOTACCEPTING) << "an owner is set";
    IMFTrackedSample* raw = tracked.Detach();
    raw->Release(); // the last reference of its user: the owner is called
    for (int i = 0; i < 200 && callback.calls.load() == 0; ++i)
        Sleep(5);
    ASSERT_EQ(callback.calls.load(), 1);
    ASSERT_TRUE(callback.returned);
    ASSERT_TRUE(SUCCEEDED(callback.returned->QueryInterface(IID_PPV_ARGS(&tracked))));
    callback.returned->Release();
    EXPECT_EQ(tracked->SetAllocator(&callback, nullptr), S_OK) << "after the callback: a new owner";
    tracked.Reset(); // calls the owner once more
    for (int i = 0; i < 200 && callback.calls.load() == 1; ++i)
        Sleep(5);
    if (callback.returned) callback.returned->Release();
}

// A failed audio write loses that output only: it is counted and reported like a failed video write,
// and its sample comes back through its owner's callback, so the same slot carries the next outputs.
TEST_F(EncoderTest, AFailedAudioWriteIsCountedReportedAndItsSampleServesAgain) {
    encoder_platform.create_resampler = create_resampler_double;
    const WAVEFORMATEX audio = float_stereo();
    ASSERT_TRUE(create(64, 48, 60, 1, &audio));
    auto white = picture(64, 48, 0xFFFFFFFF);
    const int64_t base = 50 * qpc_frequency;
    ASSERT_TRUE(submit(white.Get(), base));
    ASSERT_TRUE(wait_samples(1));
    writer.failing_stream = 1;
    writer.failing_result = E_FAIL;
    writer.failing_writes = 1;
    submit_three_blocks(base);
    for (int i = 0; i < 200 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(10);
    Sleep(50);
    EXPECT_EQ(encoder.write_failed.load(), 1) << "reported as a failed write";
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(encoder.encoder_audio_dropped.load(), 1u) << "the lost output is counted";
    std::lock_guard lock(writer.mutex);
    std::vector<const WrittenSample*> written;
    for (const WrittenSample& s : writer.samples)
        if (s.stream == 1) written.push_back(&s);
    ASSERT_EQ(written.size(), 3u) << "the outputs after the failed one are still written";
    EXPECT_EQ(written[1]->pcm.front(), block_value(1));
    EXPECT_EQ(written[2]->pcm.front(), block_value(2));
    for (IMFSample* sample : encoder.audio_samples)
        EXPECT_EQ(sample, nullptr) << "every sample came back and was released";
}

// The eighth output texture in a format a DXGI surface buffer cannot describe (no Direct3D 9
// equivalent), so the video pool fails at its last sample, after seven were made.
int output_textures_made = 0;
bool output_create_failing_last(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                                DXGI_FORMAT format) {
    if (++output_textures_made < static_cast<int>(encoder_video_pool_size))
        return cpu_gpu_stages.output_texture_create(record, device, width, height, format);
    record.texture =
        test_support::make_texture(device, width, height * 3 / 2, DXGI_FORMAT_R32G32B32A32_TYPELESS, 0);
    return record.texture != nullptr;
}

// A set-up that fails at the sample pools (or after them) gave none of its samples to the writer: every
// sample is released, and through their buffers the output textures and the device.
TEST_F(EncoderTest, AFailedSetUpReleasesEverySampleAndTheDevice) {
    const WAVEFORMATEX audio = float_stereo();
    device->AddRef();
    const ULONG device_refs = device->Release();
    auto expect_nothing_left = [&](const char* why) {
        for (IMFSample* sample : encoder.video_samples)
            EXPECT_EQ(sample, nullptr) << why;
        for (IMFSample* sample : encoder.audio_samples)
            EXPECT_EQ(sample, nullptr) << why;
        device->AddRef();
        EXPECT_EQ(device->Release(), device_refs) << why << ": no texture of the pools keeps the device";
        EXPECT_FALSE(test_support::file_exists(path)) << why;
    };

    GpuStageFunctions stages = cpu_gpu_stages;
    stages.output_texture_create = output_create_failing_last;
    gpu_stage_override = &stages;
    output_textures_made = 0;
    ASSERT_FALSE(create(64, 48, 60, 1, &audio));
    EXPECT_EQ(output_textures_made, 8);
    expect_nothing_left("the video pool failed at its last sample");
    gpu_stage_override = &cpu_gpu_stages;

    const HANDLE work_event = encoder.work_event;
    encoder.work_event = nullptr; // the last step, starting the worker, fails
    const bool created = create(64, 48, 60, 1, &audio);
    encoder.work_event = work_event;
    ASSERT_FALSE(created);
    expect_nothing_left("the worker did not start");
}

// --- The video tick thread ---------------------------------------------------------------------

size_t pressure_sixty(AudioRingLevel* out, size_t) {
    out[0] = {600, 1000};
    return 1;
}

TEST_F(EncoderTest, FillerTicksOverAStaticPictureAndTheHeartbeat) {
    ASSERT_TRUE(create(64, 48, 30, 1));
    auto white = picture(64, 48, 0xFFFFFFFF);
    const int64_t now = performance_counter();
    ASSERT_TRUE(submit(white.Get(), now - qpc_frequency / 2));
    ASSERT_TRUE(wait_samples(1));
    recording.active = true;
    recording.paused = false;
    recording.paused_ticks = 0;
    recording.governor_fps = 0;
    recording.stalled_stop = false;
    recording.next_heartbeat = 0;

    recording.last_callback_time = performance_counter() - qpc_frequency / 10; // a frame 100 ms ago
    video_tick();
    const int64_t heartbeat = recording.next_heartbeat;
    EXPECT_GT(heartbeat, now) << "the first heartbeat";
    recording.last_callback_time = performance_counter() - qpc_frequency / 4 - 1; // 250 ms ago
    video_tick();
    EXPECT_EQ(recording.next_heartbeat, heartbeat) << "one heartbeat per second";
    audio_ring_levels = pressure_sixty;
    video_tick();
    audio_ring_levels = nullptr;
    recording.paused = true;
    video_tick();
    recording.paused = false;
    EXPECT_EQ(recording.frames_in_flight.load(), 0);
    for (int i = 0; i < 200 && encoder_queued_count(encoder) != 0; ++i)
        Sleep(5);
    recording.active = false;
    ASSERT_TRUE(stop_and_wait());
    std::lock_guard lock(writer.mutex);
    // Only the tick 250 ms after the frame was posted: none before, none under audio pressure, none paused.
    // Each tick message sends one duplicate tick (and, when it came more than 1.5 s after the frame on a
    // slow machine, a gap tick as well): one duplicate means exactly one message was posted.
    EXPECT_EQ(encoder.video_duplicate_frames.load(), 1u);
    ASSERT_FALSE(writer.ticks.empty());
    EXPECT_GT(writer.ticks[0].time, 0) << "after the frame";
}

// A constant frame rate at 30 fps: a white frame, a black one 3.4 intervals later, a still screen until
// 6.5 intervals and the stop at 8.4: eight samples one interval apart, every slot with the picture of
// its time, repeats as copies of the held picture and no stream tick.
TEST_F(EncoderTest, ConstantFrameRateWritesEverySlotWithThePictureOfItsTime) {
    settings.ConstantFrameRate = 1;
    ASSERT_TRUE(create(64, 48, 30, 1));
    ASSERT_TRUE(encoder.held_picture.texture) << "the held picture's texture is made for it";
    constant_rate_begin(true, 30, 1, qpc_frequency);
    const auto interval = [](double n) {
        return static_cast<int64_t>(n * static_cast<double>(qpc_frequency) / 30);
    };
    const int64_t start = qpc_frequency;
    const RECT crop{0, 0, 64, 48};
    auto white = picture(64, 48, 0xFFFFFFFF), black = picture(64, 48, 0xFF000000);
    ASSERT_TRUE(constant_rate_frame(white.Get(), crop, start));
    ASSERT_TRUE(constant_rate_frame(black.Get(), crop, start + interval(3.4)));
    recording.active = true;
    recording.paused = false;
    recording.governor_fps = 0;
    recording.stalled_stop = false;
    recording.paused_ticks = performance_counter() - (start + interval(6.5)); // the recording clock at 6.5
    video_tick();
    constant_rate_stop(start + interval(8.4));
    recording.active = false;
    EXPECT_EQ(recording.frames_in_flight.load(), 0);
    ASSERT_TRUE(wait_samples(8));
    ASSERT_TRUE(stop_and_wait());
    EXPECT_EQ(constant_rate_repeated(), 6u) << "slots 1-2 repeat the white frame, 4-7 the black one";
    constant_rate_begin(false, 0, 0, qpc_frequency);
    std::lock_guard lock(writer.mutex);
    ASSERT_EQ(writer.samples.size(), 8u);
    EXPECT_TRUE(writer.ticks.empty()) << "a still screen repeats the picture instead of ticking";
    const uint8_t want[] = {235, 235, 235, 16, 16, 16, 16, 16};
    for (size_t k = 0; k < 8; ++k) {
        const WrittenSample& s = writer.samples[k];
        EXPECT_NEAR(s.time, static_cast<LONGLONG>(k) * 10000000 / 30, 1) << "slot " << k;
        EXPECT_EQ(s.duration, 333333) << "slot " << k;
        EXPECT_FALSE(s.discontinuity) << "slot " << k;
        EXPECT_EQ(s.luma, want[k]) << "slot " << k;
    }
}

} // namespace
