// The self-test's watchdog under Wine: a recording held inside the encoder (its stand-in never returns)
// runs past the watchdog's limit. The process must end with the watchdog's exit code through
// TerminateProcess, say where it stopped, and leave no temporary recording, although the sink still
// had the file open when the process ended. The held run is a child process (this test binary, running
// the disabled test below), since the watchdog ends the process it runs in.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_encode.h"
#include "diagnostics/self_test_watchdog.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/gpu_stages.h"
#include "encode/media_sink_writer_double.h"
#include "support/win_test_support.h"

namespace {

constexpr DWORD held_limit_ms = 3000;

HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

HRESULT list_h264_only(ID3D11Device*, bool hardware, const GUID& subtype, std::vector<std::wstring>& names) {
    names.clear();
    if (subtype == MFVideoFormat_H264) names.push_back(hardware ? L"Test Hardware" : L"Test Software");
    return S_OK;
}

// The child: the self-test's recording through our writer, with an encoder that takes the first frame
// and never returns; the watchdog ends the process.
TEST(SelfTestWatchdog, DISABLED_HeldRecordingChild) {
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    main_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    settings_fill_defaults(settings);
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                &level, 1, D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    encoder_platform.find_video_encoder = encoder_found;
    encoder_platform.create_sink_writer_from_media_sink = create_media_sink_writer_double;
    gpu_stage_override = &cpu_gpu_stages;
    self_test_encoder_search.list_video_encoders = list_h264_only;
    media_sink_writer_options.encoders[0] = [](IMFSample*, std::vector<ComPtr<IMFSample>>&) -> HRESULT {
        std::printf("recording held\n");
        std::fflush(stdout);
        Sleep(INFINITE);
        return E_FAIL;
    };
    std::printf("process %lu\n", GetCurrentProcessId());
    std::fflush(stdout);
    SelfTestWatchdog watchdog;
    ASSERT_TRUE(self_test_watchdog_start(watchdog, held_limit_ms));
    SelfTest run;
    self_test_encode(run, device.Get());
    ADD_FAILURE() << "the watchdog did not end the process";
}

TEST(SelfTestWatchdog, AHeldRecordingEndsWithTheWatchdogsCodeAndNoFileLeft) {
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    const test_support::ProcessResult child = test_support::run_process(
        exe, L"--gtest_also_run_disabled_tests --gtest_filter=SelfTestWatchdog.DISABLED_HeldRecordingChild",
        60000);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.finished) << child.output;
    if (child.output.find("no Direct3D 11 device") != std::string::npos) GTEST_SKIP() << child.output;
    EXPECT_EQ(child.exit_code, self_test_watchdog_exit_code) << child.output;
    EXPECT_NE(child.output.find("recording held"), std::string::npos)
        << "the file was made: " << child.output;
    EXPECT_NE(child.output.find("self-test: stopped after 3 s in "), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("the watchdog did not end the process"), std::string::npos) << child.output;

    const size_t at = child.output.find("process ");
    ASSERT_NE(at, std::string::npos) << child.output;
    const unsigned long pid = std::stoul(child.output.substr(at + 8));
    wchar_t folder[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
    const std::wstring temporary =
        std::wstring(folder) + L"vorlith-self-test-" + std::to_wstring(pid) + L".mp4";
    EXPECT_FALSE(test_support::file_exists(temporary)) << test_support::narrow(temporary);
    DeleteFileW(temporary.c_str()); // not left for the next run should the check fail
}

} // namespace
