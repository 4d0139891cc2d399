// The self-test's encoder group under Wine. Without stand-ins Wine has no encoder: every encoder line
// and the recording are missing, with the call and HRESULT, and nothing is left in the temporary
// folder. With the encoder's doubles (an encoder found, CPU stand-ins for the GPU stages, a stand-in
// H.264 encoder in the sink-writer double over our real MP4 writer) the real set-up, queues and worker
// record two seconds into a standard MP4, the box walks find the frames in the file, and --keep keeps
// it with its manifest. Where our writer cannot be set up (Wine's own sink writer lacks
// SetInputMediaType) the recording goes through the platform's sink (a double writing a real MP4) and
// the writer line says which call failed.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "diagnostics/mp4_sink_writer_double.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_encode.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/gpu_stages.h"
#include "encode/media_sink_test_streams.h"
#include "encode/media_sink_writer_double.h"
#include "support/win_test_support.h"

namespace {

const SelfTestLine* find(const SelfTest& run, const wchar_t* check) {
    for (const SelfTestLine& line : run.lines)
        if (line.check == check) return &line;
    return nullptr;
}

std::string text(const SelfTestLine* line) {
    static const char* const names[] = {"ok", "missing", "failed"};
    if (!line) return "(no line)";
    return std::string(names[static_cast<int>(line->status)]) + "  " + test_support::narrow(line->check) +
           "  " + test_support::narrow(line->detail);
}

std::string all(const SelfTest& run) {
    std::string lines;
    for (const SelfTestLine& line : run.lines)
        lines += text(&line) + "\n";
    return lines;
}

HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

// One hardware and one software H.264 encoder; nothing for the other codecs.
HRESULT list_h264_only(ID3D11Device*, bool hardware, const GUID& subtype, std::vector<std::wstring>& names) {
    names.clear();
    if (subtype == MFVideoFormat_H264)
        names.push_back(hardware ? L"Test H.264 Hardware Encoder" : L"Test H.264 Software Encoder");
    return S_OK;
}

// What a stale temporary file of this process would be called.
std::wstring temporary_recording() {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder) + L"vorlith-self-test-" + std::to_wstring(GetCurrentProcessId()) + L".mp4";
}

class SelfTestEncode : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        main_window =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    void SetUp() override {
        settings_fill_defaults(settings); // H.264 High, hardware encoder, fragmented output
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1, D3D11_SDK_VERSION, &device,
                                     nullptr, nullptr)))
            GTEST_SKIP() << "no Direct3D 11 device on this display";
    }
    void TearDown() override {
        encoder_platform = encoder_platform_product;
        self_test_encoder_search = self_test_encoder_search_product;
        gpu_stage_override = nullptr;
        mp4_sink_writer_finalize_failure = S_OK;
        media_sink_writer_options = {};
    }
    void use_doubles() {
        encoder_platform.find_video_encoder = encoder_found;
        encoder_platform.create_sink_writer = create_mp4_sink_writer_double;
        encoder_platform.create_sink_writer_from_media_sink = create_media_sink_writer_double;
        const std::vector<Bytes> units = h264_access_units(read_test_data(L"sink_video.h264"));
        ASSERT_EQ(units.size(), 30u) << "tests/data/sink_video.h264";
        media_sink_writer_options.encoders[0] = unit_replay_encoder(units, 10);
        gpu_stage_override = &cpu_gpu_stages;
        self_test_encoder_search.list_video_encoders = list_h264_only;
    }
    ComPtr<ID3D11Device> device;
};

TEST_F(SelfTestEncode, WithoutEncodersEveryLineIsMissingWithTheCall) {
    SelfTest run;
    self_test_encode(run, device.Get());
    const SelfTestLine* h264 = find(run, L"encode.h264.hardware");
    ASSERT_TRUE(h264) << all(run);
    if (h264->status == CheckStatus::ok) GTEST_SKIP() << "this machine has an H.264 encoder (Windows)";
    for (const wchar_t* check : {L"encode.h264.hardware", L"encode.h264.software", L"encode.h265.hardware",
                                 L"encode.h265.software", L"encode.av1.hardware", L"encode.av1.software"}) {
        const SelfTestLine* line = find(run, check);
        ASSERT_TRUE(line) << all(run);
        EXPECT_EQ(line->status, CheckStatus::missing) << text(line);
        EXPECT_NE(line->detail.find(L"MFTEnum2 hr=0x"), std::wstring::npos) << text(line);
        EXPECT_EQ(line->needed, std::wstring(check) == L"encode.h264.hardware") << text(line);
    }
    const SelfTestLine* recording = find(run, L"encode.recording");
    ASSERT_TRUE(recording) << all(run);
    EXPECT_EQ(recording->status, CheckStatus::missing) << text(recording);
    EXPECT_TRUE(recording->needed);
    EXPECT_NE(recording->detail.find(L"encoder_create (H.264 hardware) failed: "), std::wstring::npos)
        << text(recording);
    EXPECT_NE(recording->detail.find(L"Cannot find video encoder! (MFTEnum2 hr=0x"), std::wstring::npos)
        << text(recording);
    EXPECT_EQ(find(run, L"encode.file")->status, CheckStatus::missing);
    EXPECT_EQ(find(run, L"encode.file")->detail, L"not written: " + recording->detail)
        << "the cause, repeated";
    EXPECT_FALSE(find(run, L"encode.hash"));
    EXPECT_FALSE(test_support::file_exists(temporary_recording()));
    EXPECT_FALSE(cli_mode) << "the command-line mode is given back";
}

TEST_F(SelfTestEncode, WithTheDoublesTwoSecondsAreRecordedReadBackAndDeleted) {
    use_doubles();
    SelfTest run;
    self_test_encode(run, device.Get());
    const SelfTestLine* h264 = find(run, L"encode.h264.hardware");
    ASSERT_TRUE(h264) << all(run);
    EXPECT_EQ(h264->status, CheckStatus::ok);
    EXPECT_EQ(h264->detail, L"H.264 hardware: Test H.264 Hardware Encoder");
    EXPECT_EQ(find(run, L"encode.h264.software")->detail, L"H.264 software: Test H.264 Software Encoder");
    EXPECT_EQ(find(run, L"encode.h265.hardware")->status, CheckStatus::missing);
    EXPECT_EQ(find(run, L"encode.h265.hardware")->detail,
              L"no H.265 hardware encoder: MFTEnum2 hr=0x00000000, 0 found");
    const SelfTestLine* recording = find(run, L"encode.recording");
    ASSERT_TRUE(recording) << all(run);
    EXPECT_EQ(recording->status, CheckStatus::ok) << text(recording);
    EXPECT_NE(recording->detail.find(L"H.264 hardware, 640x360 at 30 fps, own MP4 writer: 60 of 60 frames "
                                     L"written (0 refused), finalize ok"),
              std::wstring::npos)
        << text(recording);
    const SelfTestLine* file = find(run, L"encode.file");
    ASSERT_TRUE(file) << all(run);
    EXPECT_EQ(file->status, CheckStatus::ok) << text(file);
    EXPECT_EQ(file->detail.rfind(L"standard MP4 (standard expected)", 0), 0u) << text(file);
    EXPECT_NE(file->detail.find(L", 60 video samples for 60 frames written"), std::wstring::npos)
        << text(file);
    const SelfTestLine* writer = find(run, L"encode.writer");
    ASSERT_TRUE(writer) << all(run);
    EXPECT_EQ(writer->status, CheckStatus::ok) << text(writer);
    EXPECT_TRUE(writer->needed) << "crash-safe output is on";
    EXPECT_EQ(writer->detail, L"own MP4 writer: crash-safe while recording, a standard MP4 after the stop");
    const SelfTestLine* hash = find(run, L"encode.hash");
    ASSERT_TRUE(hash) << all(run);
    EXPECT_EQ(hash->status, CheckStatus::ok);
    EXPECT_EQ(hash->detail.size(), std::wstring(L"SHA-256 ").size() + 64) << text(hash);
    EXPECT_FALSE(find(run, L"encode.keep")) << "no --keep";
    EXPECT_FALSE(test_support::file_exists(temporary_recording())) << "the recording is deleted";
}

// --keep, crash-safe output off, and settings asking for a codec this machine has no encoder for: the
// recording is made with H.264 through our writer all the same (the self-test checks it), the file and
// its manifest are kept, and the writer line is not needed by these settings.
TEST_F(SelfTestEncode, KeepFolderKeepsThePlainFileAndItsManifest) {
    use_doubles();
    settings.FragmentedOutput = 0;
    settings.VideoCodec = codec_av1;
    test_support::TempDir keep;
    SelfTest run;
    run.keep_folder = keep.path();
    self_test_encode(run, device.Get());
    const SelfTestLine* av1 = find(run, L"encode.av1.hardware");
    ASSERT_TRUE(av1) << all(run);
    EXPECT_EQ(av1->status, CheckStatus::missing);
    EXPECT_TRUE(av1->needed) << "the settings' codec";
    EXPECT_FALSE(find(run, L"encode.h264.hardware")->needed);
    const SelfTestLine* recording = find(run, L"encode.recording");
    EXPECT_EQ(recording->status, CheckStatus::ok) << all(run);
    EXPECT_EQ(recording->detail.rfind(L"H.264 hardware", 0), 0u) << text(recording);
    const SelfTestLine* file = find(run, L"encode.file");
    EXPECT_EQ(file->status, CheckStatus::ok) << text(file);
    EXPECT_EQ(file->detail.rfind(L"standard MP4 (standard expected)", 0), 0u) << text(file);
    const SelfTestLine* writer = find(run, L"encode.writer");
    ASSERT_TRUE(writer) << all(run);
    EXPECT_EQ(writer->status, CheckStatus::ok) << text(writer);
    EXPECT_FALSE(writer->needed);
    EXPECT_NE(writer->detail.find(L"(crash-safe output is off in the settings: recordings use the Media "
                                  L"Foundation sink)"),
              std::wstring::npos)
        << text(writer);
    EXPECT_NE(file->detail.find(L", 60 video samples for 60 frames written"), std::wstring::npos)
        << text(file);
    const SelfTestLine* kept = find(run, L"encode.keep");
    ASSERT_TRUE(kept) << all(run);
    EXPECT_EQ(kept->status, CheckStatus::ok) << text(kept);
    const std::wstring mp4 = keep.file(L"self-test.mp4");
    ASSERT_TRUE(test_support::file_exists(mp4));
    ASSERT_TRUE(test_support::file_exists(mp4 + L".json"));
    const std::string manifest = test_support::read_file(mp4 + L".json");
    const std::string sha = test_support::narrow(find(run, L"encode.hash")->detail.substr(8));
    EXPECT_NE(manifest.find("\"sha256\": \"" + sha + "\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"frames\": 60"), std::string::npos) << manifest;
    EXPECT_FALSE(test_support::file_exists(temporary_recording())) << "moved, not copied";
}

// A Finalize that fails (the disk full at the end): the recording's line fails and names the call and
// its code, and the temporary file is still removed. (Through the platform's sink: ours is made to fail.)
HRESULT no_media_sink(const wchar_t*, IMFMediaType*, const Mp4SinkAudioStream*, uint32_t, IMFMediaSink**) {
    return E_OUTOFMEMORY;
}

TEST_F(SelfTestEncode, AFailedFinalizeNamesItsCode) {
    use_doubles();
    encoder_platform.create_media_sink = no_media_sink;
    mp4_sink_writer_finalize_failure = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    SelfTest run;
    self_test_encode(run, device.Get());
    const SelfTestLine* recording = find(run, L"encode.recording");
    ASSERT_TRUE(recording) << all(run);
    EXPECT_EQ(recording->status, CheckStatus::failed) << text(recording);
    EXPECT_NE(recording->detail.find(L"Finalize hr=0x80070070"), std::wstring::npos) << text(recording);
    EXPECT_FALSE(test_support::file_exists(temporary_recording()));
}

// Wine's own sink writer cannot take the encoder's input (SetInputMediaType is not implemented): our
// writer cannot be set up, the recording goes through the platform's sink (fragmented, for H.264), and
// the writer line names the call and its code. (On Windows both work; see docs/windows-validation.md.)
TEST_F(SelfTestEncode, WhereOurWriterCannotBeSetUpTheMediaFoundationSinkRecords) {
    use_doubles();
    encoder_platform.create_sink_writer_from_media_sink =
        encoder_platform_product.create_sink_writer_from_media_sink;
    SelfTest run;
    self_test_encode(run, device.Get());
    const SelfTestLine* writer = find(run, L"encode.writer");
    ASSERT_TRUE(writer) << all(run);
    if (writer->status == CheckStatus::ok) GTEST_SKIP() << "this platform's sink writer runs our sink";
    EXPECT_TRUE(writer->needed);
    EXPECT_EQ(writer->detail.rfind(L"Media Foundation sink: our MP4 writer could not be set up here (", 0),
              0u)
        << text(writer);
    EXPECT_NE(writer->detail.find(L" hr=0x"), std::wstring::npos) << text(writer);
    EXPECT_NE(writer->detail.find(L"the test recording went through the Media Foundation sink, which works"),
              std::wstring::npos)
        << text(writer);
    const SelfTestLine* recording = find(run, L"encode.recording");
    EXPECT_EQ(recording->status, CheckStatus::ok) << text(recording);
    EXPECT_NE(recording->detail.find(L", Media Foundation sink: 60 of 60 frames written"), std::wstring::npos)
        << text(recording);
    const SelfTestLine* file = find(run, L"encode.file");
    EXPECT_EQ(file->status, CheckStatus::ok) << text(file);
    EXPECT_EQ(file->detail.rfind(L"fragmented MP4 (fragmented expected)", 0), 0u) << text(file);
    EXPECT_FALSE(test_support::file_exists(temporary_recording()));
}

} // namespace
