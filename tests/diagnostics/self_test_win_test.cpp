// The whole self-test in this process, with the doubles of what Wine lacks standing in for the platform:
// the capture classes (tests/capture), the audio endpoints and process-loopback activation (tests/audio),
// the GPU stages computed on the CPU (tests/diagnostics, tests/encode) and an encoder with a sink writer
// that writes a real MP4 file (tests/encode, tests/diagnostics), or a stand-in encoder before our own
// MP4 writer (tests/encode). Where a double is there and works, its
// checks read ok; where it refuses, the line says which call answered which code, and whether a
// recording with these settings needs it.
// The Media Foundation headers go first: after the audio ones they redefine DirectShow's types.
#include "diagnostics/mp4_sink_writer_double.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/media_sink_test_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_client_doubles.h"
#include "capture/capture_doubles.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "diagnostics/reference_gpu_stages.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_encode.h"
#include "encode/gpu_stages.h"
#include "support/test_texture.h"
#include "support/win_test_support.h"

using Microsoft::WRL::ComPtr;

namespace {

// This is a linear search for the first line with this check name. The pointer stays valid only
// while run.lines is not changed.
const SelfTestLine* line_named(const SelfTest& run, const wchar_t* check) {
    for (const SelfTestLine& line : run.lines)
        if (line.check == check) return &line;
    return nullptr;
}

// An absent check yields lines.size(), so the index comparisons in the tests fail instead of
// indexing out of range.
size_t index_of(const SelfTest& run, const wchar_t* check) {
    for (size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].check == check) return i;
    return run.lines.size();
}

// Every line is rendered through self_test_line_text and each wide character is cast to char. This
// is only used for failure messages, where the checks are ASCII.
std::string all_lines(const SelfTest& run) {
    std::string text;
    for (const SelfTestLine& line : run.lines) {
        const std::wstring wide = self_test_line_text(line);
        text += std::string(wide.begin(), wide.end()) + "\n";
    }
    return text;
}

// This is global so that a plain function can serve as the group callback. SetUp clears it before
// every test.
std::vector<size_t> group_ends; // the number of lines at each group_done call
void note_group(const SelfTest& run) {
    group_ends.push_back(run.lines.size());
}

// The GPU group compares the stages with the CPU reference; the encoder's recording then runs on the
// encoder tests' CPU stages, which write the planes its texture doubles expect. The swap happens between
// the two groups (after the third).
void swap_stages_after_gpu_group(const SelfTest& run) {
    // The group is noted first, so the size after the third group's callback is 3.
    note_group(run);
    // From the capture group on, the CPU stages stay in place until TearDown resets the override
    // to nullptr.
    if (group_ends.size() == 3) gpu_stage_override = &cpu_gpu_stages;
}

// This reports every encoder lookup as found, whatever device, hardware flag or types are asked
// for.
HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

// Only H.264 yields a name; every other subtype gets an empty list. The hardware flag picks the
// name that the encode.h264.hardware detail is expected to contain.
HRESULT list_h264_only(ID3D11Device*, bool hardware, const GUID& subtype, std::vector<std::wstring>& names) {
    names.clear();
    if (subtype == MFVideoFormat_H264)
        names.push_back(hardware ? L"Test H.264 Hardware Encoder" : L"Test H.264 Software Encoder");
    return S_OK;
}

// SetUp replaces the program's global platform tables, settings and capture and audio hooks with
// doubles. TearDown puts back the product tables and the saved settings, so each test starts from
// the same state.
class SelfTestRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // The settings are global, so they are copied here and restored last in TearDown.
        saved_settings_ = settings;
        settings_set_defaults(settings);
        capture_doubles::install(nullptr);
        capture_doubles::session_statics->supported = 1;
        capture_doubles::item_interop->fail = S_OK;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        // A hardware Direct3D 11 device at feature level 11_0 must exist, or the test stops here.
        ASSERT_TRUE(SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                                D3D11_SDK_VERSION, &device_, nullptr, nullptr)));
        // The 640x360 frame is what the capture.item and capture.first_frame details report.
        frame_ = test_support::make_texture(device_.Get(), 640, 360);
        ASSERT_TRUE(frame_);
        // The capture double delivers this texture as soon as a session starts. Tests that clear
        // it see no frame.
        capture_doubles::pool_statics->frame_on_start = frame_;

        // One device with three audio clients: the fixture keeps its own references, so the tests
        // can read starts, stops and reference counts afterwards.
        enumerator_ = make_double<FakeEnumerator>();
        enumerator_->device = make_double<FakeDevice>();
        player_ = make_double<FakeAudioClient>(true);
        stream_ = make_double<FakeAudioClient>(false);
        mic_ = make_double<FakeAudioClient>(false);
        const std::vector<float> silence(480 * 2, 0.0f);
        // The stream client has one packet queued: 480 frames of two channels, all zero and
        // flagged silent.
        stream_->capture->packets.push_back({480, AUDCLNT_BUFFERFLAGS_SILENT, 0, 0, silence});
        enumerator_->device->clients = {player_, stream_, mic_};
        // This is a raw pointer; enumerator_ keeps the object alive until TearDown clears the
        // pointer.
        enumerator_double = enumerator_.Get();
        activation_script = ActivationScript{};
        // The activation operation hands back a fresh client, used by the process-loopback check.
        activation_script.operation = make_double<FakeActivation>();
        activation_script.operation->activated = make_double<FakeAudioClient>(false);
        // The audio platform now creates its enumerator and starts activations through the fakes
        // until TearDown restores audio_platform_product.
        audio_platform = {&fake_create_enumerator, &fake_activate_async, 2000, true, nullptr};
        group_ends.clear();
    }
    void TearDown() override {
        gpu_stage_override = nullptr;
        encoder_platform = encoder_platform_product;
        media_sink_writer_options = {};
        self_test_encoder_search = self_test_encoder_search_product;
        // The capture is stopped before the pool and item references are dropped, so a running
        // session is not left using released doubles.
        capture_stop();
        capture_doubles::pool_statics->frame_on_start.Reset();
        capture_doubles::pool_statics->last_pool.Reset();
        capture_doubles::item_interop->last_item.Reset();
        audio_platform = audio_platform_product;
        enumerator_double = nullptr;
        activation_script = ActivationScript{};
        settings = saved_settings_;
        // This pairs with the CoInitializeEx in SetUp and runs after every COM double has been
        // released.
        CoUninitialize();
    }
    Settings saved_settings_{};
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11Texture2D> frame_;
    ComPtr<FakeEnumerator> enumerator_;
    ComPtr<FakeAudioClient> player_, stream_, mic_;
};

} // namespace

// Every option is on, so that each group writes lines. The reference GPU stages serve the GPU
// group, and the callback swaps in the CPU stages before capture.
TEST_F(SelfTestRun, WithEveryDoubleEachStageIsOk) {
    settings.CaptureAudio = 1;
    settings.ApplicationLocalAudio = 1;
    settings.CaptureMicrophone = 1;
    gpu_stage_override = &reference_gpu_stages;
    encoder_platform.find_video_encoder = encoder_found;
    encoder_platform.create_sink_writer = create_mp4_sink_writer_double;
    encoder_platform.create_sink_writer_from_media_sink = create_media_sink_writer_double;
    // The encoder replays the H.264 access units read from the test data file, so the writer
    // receives real coded frames.
    media_sink_writer_options.encoders[0] =
        unit_replay_encoder(h264_access_units(read_test_data(L"sink_video.h264")), 10);
    self_test_encoder_search.list_video_encoders = list_h264_only;
    // With keep_folder set, the run also saves its recording as self-test.mp4 there. That is
    // checked below and gives the encode.keep line.
    test_support::TempDir keep;
    SelfTest run;
    run.keep_folder = keep.path();
    // The callback runs after each group; it records where each group ends and swaps the stages.
    self_test_run(run, swap_stages_after_gpu_group);
    const std::string text = all_lines(run);

    struct Want {
        const wchar_t* check;
        const wchar_t* detail_part;
        bool needed;
    };
    const Want wants[] = {
        {L"windows.version", L"Windows 10.0 build 19045", true},
        {L"media_foundation", L"MFStartup ok", true},
        {L"d3d11.device", L"feature level 11_", true},
        {L"gpu.compile.resize_horizontal", L"", true},
        {L"gpu.compile.convert_luma", L"", true},
        {L"gpu.convert.nv12", L"worst error 0", true},
        {L"gpu.convert.nv12.improved", L"worst error 0", false},
        {L"capture.supported", L"IsSupported: true", true},
        {L"capture.item", L"primary monitor, 640x360", true},
        {L"capture.first_frame", L", 640x360", true},
        {L"capture.frame_time", L"the frame time is in 100-ns units", true},
        {L"encode.h264.hardware", L"Test H.264 Hardware Encoder", true},
        {L"encode.recording", L"60 of 60 frames written", true},
        {L"encode.file", L"60 video samples for 60 frames written", true},
        {L"encode.writer", L"own MP4 writer", true},
        {L"encode.hash", L"SHA-256 ", true},
        {L"encode.keep", L"self-test.mp4", false},
        {L"audio.loopback", L"default playback device, 48000 Hz, 2 channels, packets after", true},
        {L"audio.microphone", L"the default microphone opens", true},
        {L"audio.process_loopback", L"activated for this process", true},
        {L"audio.mmcss", L"Pro Audio", false},
    };
    // Each wanted check must exist, be ok, contain its detail part and carry the expected needed
    // flag. The full listing goes into every failure message.
    for (const Want& want : wants) {
        const SelfTestLine* line = line_named(run, want.check);
        ASSERT_NE(line, nullptr) << test_support::narrow(want.check) << "\n" << text;
        EXPECT_EQ(line->status, CheckStatus::ok) << test_support::narrow(want.check) << "\n" << text;
        EXPECT_NE(line->detail.find(want.detail_part), std::wstring::npos) << text;
        EXPECT_EQ(line->needed, want.needed) << test_support::narrow(want.check) << "\n" << text;
    }
    // What no double stands in for: the formats of Wine's own Direct3D device. Every other line a
    // recording needs is ok.
    for (const SelfTestLine& line : run.lines) {
        const bool blocks_recording = line.needed && line.status != CheckStatus::ok;
        // rfind with position 0 is a prefix test, so only lines starting with "d3d11.format." may
        // block a recording.
        EXPECT_TRUE(!blocks_recording || line.check.rfind(L"d3d11.format.", 0) == 0) << text;
    }
    EXPECT_TRUE(test_support::file_exists(keep.file(L"self-test.mp4")));

    // The frame went through the program's own capture, which was stopped again.
    ASSERT_TRUE(capture_doubles::pool_statics->last_pool);
    // The capture pool saw one removal and its session was started, so the frame came through a
    // started capture that was stopped again.
    EXPECT_EQ(capture_doubles::pool_statics->last_pool->removed, 1);
    ASSERT_NE(capture_doubles::pool_statics->last_pool->last_session, nullptr);
    EXPECT_TRUE(capture_doubles::pool_statics->last_pool->last_session->started);
    // The loopback was stopped and released; the microphone was opened and released.
    EXPECT_EQ(player_->starts, 1);
    EXPECT_EQ(player_->stops, 1);
    EXPECT_EQ(stream_->stops, 1);
    // One reference is left, the fixture's own, so the run released everything it took.
    EXPECT_EQ(stream_->refs(), 1u);
    EXPECT_TRUE(mic_->initialized);
    EXPECT_EQ(mic_->refs(), 1u);
    // The process-loopback activation was asked for this virtual device path.
    EXPECT_EQ(activation_script.path, L"VAD\\Process_Loopback");

    // Groups in order, each followed by the callback: system, device, GPU, capture, encoder, audio.
    ASSERT_EQ(group_ends.size(), 6u);
    EXPECT_EQ(group_ends.back(), run.lines.size());
    EXPECT_EQ(run.lines.front().check, L"windows.version");
    EXPECT_EQ(index_of(run, L"media_foundation"), 1u);
    EXPECT_EQ(index_of(run, L"d3d11.device"), group_ends[0]);
    EXPECT_EQ(index_of(run, L"capture.supported"), group_ends[2]);
    EXPECT_EQ(index_of(run, L"audio.loopback"), group_ends[4]);
    // The format lines come before the end of the device group.
    EXPECT_LT(index_of(run, L"d3d11.format.nv12"), group_ends[1]);
}

// The capture check is unsupported and the capture item creation is denied. There is no audio
// device and the activation is refused. Every dependent line repeats the first refusal, and the
// needed flag follows the audio settings.
TEST_F(SelfTestRun, RefusalsSayWhichCallAnsweredWhatAndWhetherARecordingNeedsIt) {
    settings.CaptureAudio = 1;
    settings.ApplicationLocalAudio = 0; // process loopback is then not needed
    settings.CaptureMicrophone = 1;     // a missing microphone is
    capture_doubles::session_statics->supported = 0;
    capture_doubles::item_interop->fail = E_ACCESSDENIED;
    // Without the device, both the default endpoint and the microphone lookups fail with
    // ERROR_NOT_FOUND.
    enumerator_->device.Reset(); // no playback device and no microphone
    activation_script.completion = ActivationScript::Completion::refuse;
    SelfTest run;
    self_test_run(run, nullptr);
    const std::string text = all_lines(run);

    struct Want {
        const wchar_t* check;
        CheckStatus status;
        const wchar_t* detail;
        bool needed;
    };
    // The frame and frame-time checks carry the item's failure behind "no capture item: " instead
    // of a code of their own.
    const Want wants[] = {
        {L"capture.supported", CheckStatus::missing, L"GraphicsCaptureSession.IsSupported: false", true},
        {L"capture.item", CheckStatus::failed, L"CreateForMonitor failed: 0x80070005 E_ACCESSDENIED", true},
        {L"capture.first_frame", CheckStatus::failed,
         L"no capture item: CreateForMonitor failed: 0x80070005 E_ACCESSDENIED", true},
        {L"capture.frame_time", CheckStatus::failed,
         L"no capture item: CreateForMonitor failed: 0x80070005 E_ACCESSDENIED", true},
        {L"audio.loopback", CheckStatus::missing,
         L"GetDefaultAudioEndpoint failed: 0x80070490 ERROR_NOT_FOUND", true},
        {L"audio.microphone", CheckStatus::missing,
         L"no microphone: GetDevice failed: 0x80070490 ERROR_NOT_FOUND", true},
        {L"audio.process_loopback", CheckStatus::failed,
         L"ActivateAudioInterfaceAsync failed: 0x80070005 E_ACCESSDENIED", false},
    };
    for (const Want& want : wants) {
        const SelfTestLine* line = line_named(run, want.check);
        ASSERT_NE(line, nullptr) << text;
        EXPECT_EQ(line->status, want.status) << text;
        EXPECT_EQ(line->detail, want.detail) << text;
        EXPECT_EQ(line->needed, want.needed) << text;
    }
    // Needed lines are missing or failed here, so the exit code is 2.
    EXPECT_EQ(self_test_exit_code(run.lines), 2);
    EXPECT_EQ(player_->refs(), 1u) << "nothing was activated";
}

// Only the capture group runs here, on the fixture's device and with an empty device-failure text.
TEST_F(SelfTestRun, NoFrameWithinTwoSecondsFailsTheFrameChecks) {
    // Without a frame, the wait ends with WAIT_TIMEOUT. The frame-time check then has nothing to
    // compare and reports the same code.
    capture_doubles::pool_statics->frame_on_start.Reset(); // the system never delivers a frame
    SelfTest run;
    self_test_capture(run, device_.Get(), L"");
    const std::string text = all_lines(run);
    const SelfTestLine* item = line_named(run, L"capture.item");
    const SelfTestLine* frame = line_named(run, L"capture.first_frame");
    const SelfTestLine* time = line_named(run, L"capture.frame_time");
    ASSERT_TRUE(item && frame && time) << text;
    EXPECT_EQ(item->status, CheckStatus::ok);
    EXPECT_EQ(frame->status, CheckStatus::failed);
    EXPECT_EQ(frame->detail, L"no frame within 2 s: FrameArrived failed: 0x80070102 WAIT_TIMEOUT");
    EXPECT_EQ(time->status, CheckStatus::failed);
    EXPECT_NE(time->detail.find(L"no frame to compare: FrameArrived failed: 0x80070102"), std::wstring::npos);
    // The capture is stopped even though no frame came.
    EXPECT_EQ(capture_doubles::pool_statics->last_pool->removed, 1) << "the capture was stopped";
}

// Without a device, the capture.supported line still comes first. The three lines that need a
// device read missing and carry the device failure behind "no Direct3D 11 device: ".
TEST_F(SelfTestRun, WithoutADeviceTheCaptureChecksAreMissing) {
    SelfTest run;
    self_test_capture(run, nullptr, L"D3D11CreateDevice failed: 0x887A0004 DXGI_ERROR_UNSUPPORTED");
    ASSERT_EQ(run.lines.size(), 4u) << all_lines(run);
    EXPECT_EQ(run.lines[0].check, L"capture.supported");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(run.lines[i].status, CheckStatus::missing);
        EXPECT_EQ(run.lines[i].detail,
                  L"no Direct3D 11 device: D3D11CreateDevice failed: 0x887A0004 DXGI_ERROR_UNSUPPORTED");
    }
}
