// The road of one recording in one process under Wine: the real start operations, start_recording,
// the frame path, the encoder's worker and stop_recording, with doubles only where Wine has nothing
// (the capture classes, the sink writer, the GPU stages, the audio endpoints). Command-line mode, so
// that messages are console lines, which the tests read from redirected standard handles.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "shell/main_window.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "shell/tray.h"
#include "capture/capture.h"
#include "capture/frame_path.h"
#include "capture/capture_doubles.h"
#include "encode/encoder.h"
#include "encode/encoder_doubles.h"
#include "encode/gpu_stages.h"
#include "audio/audio.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/recording_files.h"
#include "recording/recording_start_seams.h"
#include "support/win_test_support.h"
#include "ui/hud/hud.h"
#include "support/test_texture.h"

using namespace test_support;

namespace {

// Records only balloon texts, without titles, for the tray-mode refusal cases.
std::vector<std::wstring> balloons;
BOOL WINAPI record_balloon(DWORD message, NOTIFYICONDATAW* data) {
    if (message == NIM_MODIFY && (data->uFlags & NIF_INFO)) balloons.push_back(data->szInfo);
    return TRUE;
}

// Reports a 60 Hz composition rate, since Wine's window manager may give none.
HRESULT WINAPI composition_60(HWND, DWM_TIMING_INFO* info) {
    info->rateCompose.uiNumerator = 60;
    info->rateCompose.uiDenominator = 1;
    return S_OK;
}

// The free-space answer for the guard test; the failing variant sets ERROR_NOT_READY (21), which
// the refusal text must quote.
uint64_t free_bytes_answer = 0;
BOOL WINAPI free_space_answer(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER, PULARGE_INTEGER) {
    available->QuadPart = free_bytes_answer;
    return TRUE;
}
BOOL WINAPI free_space_fails(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
}

// No device enumerator at all, so every audio start fails.
HRESULT no_enumerator(IMMDeviceEnumerator** enumerator) {
    *enumerator = nullptr;
    return E_FAIL;
}

SinkWriterDouble* current_writer = nullptr;
// The real writer creates the file; this one writes "abc" into it, whose SHA-256 is well known.
HRESULT create_double_writer(const wchar_t* path, IMFAttributes*, IMFSinkWriter** writer) {
    // The file is created at the given path, so the temporary name exists on disk just as with the
    // real writer; if it cannot be written the open is reported as access denied.
    if (!write_file(path, "abc")) return E_ACCESSDENIED;
    // The double belongs to the fixture; the added reference matches the one the encoder releases,
    // so the fixture's `writer_` outlives the recording.
    current_writer->AddRef();
    *writer = current_writer;
    return S_OK;
}
// Reports that a video encoder exists, letting the start go on past the encoder check;
// `no_encoder` makes that check fail.
HRESULT encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}
HRESULT no_encoder(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = false;
    return S_OK;
}

int close_requests = 0;
// A command-line recording closes the main window when it ends; swallowing WM_CLOSE keeps the test
// window alive for later tests.
LRESULT CALLBACK test_main_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        ++close_requests; // the program would end here; the test window stays
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// Everything in one folder: the listing shows what the start or the stop left behind.
std::vector<std::wstring> files_in(const std::wstring& folder) {
    // Only plain files are listed; a folder that cannot be listed gives an empty list, which reads
    // as "nothing left".
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

class RecordingRoad : public ::testing::Test {
  protected:
    // Runs once for all tests: COM, Media Foundation, the counter frequency and the two locks are
    // process-wide and are never torn down, since later tests reuse them.
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
        InitializeCriticalSection(&video_lock);
        InitializeCriticalSection(&audio_lock);
        (void)encoder_process_init(encoder);
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = test_main_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"vorlith_recording_road_test";
        RegisterClassExW(&wc);
    }

    void SetUp() override {
        saved_main_window_ = main_window;
        // Each test gets a fresh main window so stop and close messages from one test cannot reach
        // the next.
        main_window = CreateWindowExW(0, L"vorlith_recording_road_test", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(main_window);
        settings_set_defaults(settings);
        copy_text(settings.OutputFolder, std::size(settings.OutputFolder), dir_.path().c_str());
        settings.CaptureAudio = 0;
        settings.CaptureMicrophone = 0;
        settings.ShowRecordingHUD = 0;
        settings.WriteDiagnostics = 0; // a refused start would leave its stop-trace sidecar
        settings.OpenFolder = 0;
        settings.EnableDiskGuard = 0;
        settings.HardwareEncoder = 0;
        settings.VideoCodec = 0;
        // The platform's sink writer (its double below): the road is the same whichever writer makes the
        // file, and our media sink has tests of its own.
        settings.FragmentedOutput = 0;
        command_line.output_path[0] = L'\0';
        // Command-line mode, so refusals become console lines that can be read back.
        cli_mode = true;
        app_exit_code = 0;
        close_requests = 0;
        balloons.clear();
        tray_notify_icon = record_balloon;
        reset_recording();
        // The capture doubles call `on_frame`, the real frame path, when a frame is delivered.
        capture_doubles::install(on_frame);
        recording_start_platform.composition_timing = composition_60;
        current_writer = &writer_;
        encoder_platform.find_video_encoder = encoder_found;
        encoder_platform.create_sink_writer = create_double_writer;
        gpu_stage_override = &cpu_gpu_stages;
        out_path_ = dir_.path() + L"\\stdout.txt";
        err_path_ = dir_.path() + L"\\stderr.txt";
        saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
        // The files are opened with read sharing so `read_file` can read them while they are still
        // the process's standard handles.
        out_ = CreateFileW(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
        err_ = CreateFileW(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        SetStdHandle(STD_ERROR_HANDLE, err_);
    }

    void TearDown() override {
        // A test that failed mid-recording is stopped first, while the seams and handles it uses
        // are still in place.
        if (recording.active) stop_recording();
        // The standard handles are switched back before the files are closed, so nothing writes to
        // a closed handle.
        SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
        SetStdHandle(STD_ERROR_HANDLE, saved_err_);
        CloseHandle(out_);
        CloseHandle(err_);
        free_space_function = GetDiskFreeSpaceExW;
        audio_platform = audio_platform_product;
        encoder_platform = encoder_platform_product;
        gpu_stage_override = nullptr;
        recording_start_platform.composition_timing = DwmGetCompositionTimingInfo;
        tray_notify_icon = Shell_NotifyIconW;
        command_line.output_path[0] = L'\0';
        cli_mode = false;
        app_exit_code = 0;
        set_stoptrace_path(nullptr);
        DestroyWindow(main_window);
        main_window = saved_main_window_;
        reset_recording();
    }

    std::string console_output() const { return read_file(out_path_); }
    std::string console_errors() const { return read_file(err_path_); }
    std::vector<std::wstring> recording_files() const {
        std::vector<std::wstring> names;
        for (const std::wstring& name : files_in(dir_.path()))
            if (name != L"stdout.txt" && name != L"stderr.txt") names.push_back(name);
        return names;
    }

    // Nothing of a refused start is left running or lying around.
    void expect_nothing_left() {
        EXPECT_FALSE(recording.active);
        EXPECT_EQ(capture.item, nullptr);
        EXPECT_EQ(capture.session, nullptr);
        EXPECT_EQ(encoder.worker, nullptr);
        EXPECT_FALSE(system_capture.client);
        EXPECT_FALSE(mic_capture.client);
        EXPECT_FALSE(fallback_capture.client);
        // No temporary path means no file was ever chosen, so there is nothing to check.
        if (!recording.temp_path.empty()) {
            EXPECT_FALSE(file_exists(recording.temp_path));
        }
        EXPECT_EQ(hud.display_window, nullptr);
        EXPECT_TRUE(recording_files().empty());
    }

    bool have_device() { return create_graphics_device() != nullptr; }

    // A started recording whose encoder has written at least one of `frames` frames.
    void start_and_record(int frames) {
        // The real start path: capture, encoder and the double writer, with diagnostics and audio
        // off by default.
        start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
        ASSERT_TRUE(recording.active) << console_output();
        ASSERT_TRUE(capture_doubles::pool_statics->last_pool);
        const Microsoft::WRL::ComPtr<ID3D11Texture2D> texture =
            test_support::make_texture(encoder.device.Get(), 640, 360);
        ASSERT_TRUE(texture);
        for (int i = 0; i < frames; ++i) {
            capture_doubles::pool_statics->last_pool->deliver(texture.Get(), performance_counter(),
                                                              {640, 360});
            // 40 ms apart, so each frame falls in a new frame time at 60 Hz.
            Sleep(40);
        }
        // The worker encodes on its own thread; waiting up to 2 s (200 × 10 ms) for the first
        // written frame lets the caller rely on a running encoder.
        for (int i = 0; i < 200 && encoder.frames_written.load() == 0; ++i)
            Sleep(10);
        ASSERT_GT(encoder.frames_written.load(), 0u);
    }

    TempDir dir_;
    SinkWriterDouble writer_;
    HWND saved_main_window_ = nullptr;
    std::wstring out_path_, err_path_;
    HANDLE saved_out_ = nullptr, saved_err_ = nullptr, out_ = nullptr, err_ = nullptr;
};

TEST_F(RecordingRoad, BalloonRefusalsLeaveNothingRunning) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    balloons.clear();
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const std::wstring existing = dir_.path() + L"\\taken.mp4";
    struct Case {
        const char* name;
        void (*arrange)(const std::wstring& existing);
        const wchar_t* balloon;
        const char* line; // the same text on the console in command-line mode
    };
    const Case cases[] = {
        {"no output folder", [](const std::wstring&) { settings.OutputFolder[0] = L'\0'; },
         L"Output folder does not exist and could not be created.",
         "Cannot Start Recording: Output folder does not exist and could not be created.\r\n"},
        {"--output names an existing file",
         [](const std::wstring& taken) {
             // Points --output at the file that each iteration recreates.
             copy_text(command_line.output_path, cli_output_path_capacity, taken.c_str());
         },
         L"Cannot prepare output file path. Check output folder/path.",
         "Cannot Start Recording: Cannot prepare output file path. Check output folder/path.\r\n"},
        {"no audio endpoint",
         [](const std::wstring&) {
             settings.CaptureAudio = 1;
             audio_platform.create_enumerator = no_enumerator;
         },
         L"Cannot capture audio!", "Cannot Start Recording: Cannot capture audio!\r\n"},
        {"no microphone and no system audio",
         [](const std::wstring&) {
             settings.CaptureMicrophone = 1;
             audio_platform.create_enumerator = no_enumerator;
         },
         L"Microphone capture failed.", "Warning: Microphone capture failed.\r\n"},
    };
    // A command-line run has no tray icon: each reason is one console line. With the tray, a balloon.
    for (const bool command_line_mode : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(command_line_mode ? "command line" : "tray");
            cli_mode = command_line_mode;
            // The taken file is recreated every round, because each round deletes it at the end
            // before checking the folder is empty.
            ASSERT_TRUE(write_file(existing, "x"));
            c.arrange(existing);
            balloons.clear();
            // Only text printed after this point belongs to the current case.
            const size_t printed = console_output().size();
            start_monitor_recording(primary);
            if (command_line_mode) {
                EXPECT_TRUE(balloons.empty());
                EXPECT_EQ(console_output().substr(printed), c.line);
            } else {
                ASSERT_EQ(balloons.size(), 1u);
                EXPECT_EQ(balloons[0], c.balloon);
            }
            ASSERT_TRUE(DeleteFileW(existing.c_str()));
            expect_nothing_left();
            // Restores the folder, audio seams and flags changed by `arrange`, so the next case
            // starts from the fixture's state.
            settings_set_defaults(settings);
            copy_text(settings.OutputFolder, std::size(settings.OutputFolder), dir_.path().c_str());
            settings.CaptureAudio = settings.CaptureMicrophone = 0;
            command_line.output_path[0] = L'\0';
            audio_platform = audio_platform_product;
        }
}

TEST_F(RecordingRoad, EmptyCaptureAreaIsRefused) {
    Microsoft::WRL::ComPtr<ID3D11Device> device = create_graphics_device();
    if (!device) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    ASSERT_TRUE(capture_create_for_monitor(device.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    // Left equals right, so the crop is zero units wide.
    capture.crop = RECT{10, 10, 10, 50}; // a window minimised to nothing
    // Ownership of the device passes to the start, which must release it on refusal too.
    start_recording(device.Detach(), nullptr);
    EXPECT_TRUE(balloons.empty()) << "a command-line run has no tray icon";
    EXPECT_EQ(console_output(), "Cannot Start Recording: The selected window has no capture area. It may be "
                                "minimized or off-screen.\r\n");
    expect_nothing_left();
}

TEST_F(RecordingRoad, DiskRefusalsTellWhyOnTheConsole) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    settings.EnableDiskGuard = 1;
    settings.MinFreeSpaceMB = 512;
    free_bytes_answer = 400ull * 1048576;
    free_space_function = free_space_answer;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    // Guard refusals go to standard error as warnings; 400 MB is below the 512 MB guard.
    const std::string guard = console_errors();
    EXPECT_NE(guard.find("Vorlith: warning: Not enough free disk space to start recording.\n\nFolder: "),
              std::string::npos)
        << guard;
    EXPECT_NE(
        guard.find("\nFree space: 400 MB\nRequired: 512 MB (disk guard)\n\nFree some space on this drive, "
                   "or choose another output folder in Settings.\r\n"),
        std::string::npos)
        << guard;
    expect_nothing_left();

    free_space_function = free_space_fails;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    // Only text after the first refusal belongs to the failed check.
    const std::string unknown = console_errors().substr(guard.size());
    EXPECT_EQ(unknown.find("Vorlith: warning: Vorlith could not check free disk space, so recording was not "
                           "started.\n\nFolder: "),
              0u)
        << unknown;
    // 21 is ERROR_NOT_READY, set by the failing free-space double.
    EXPECT_NE(unknown.find("\nError: 21 ("), std::string::npos) << unknown;
    EXPECT_TRUE(balloons.empty());
    expect_nothing_left();
}

TEST_F(RecordingRoad, EncoderFailureStopsTheCaptureAndDeletesNothingElse) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    encoder_platform.find_video_encoder = no_encoder;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    EXPECT_FALSE(console_output().empty()) << "the encoder's own message";
    // No encoder means the temporary name is never left set.
    EXPECT_EQ(recording.temp_path, L"");
    expect_nothing_left();
}

// The stop's message boxes pump messages; a start request handled meanwhile must not begin a recording
// inside the stop (which would then clear its paths and leave its file unfinished).
TEST_F(RecordingRoad, NoStartWhileAStopIsInProgress) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    // Simulates a start request arriving while a stop is in progress.
    recording.stopping = true;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    expect_nothing_left();
    // Also when the request reaches the start of the recording itself (the capture already made).
    Microsoft::WRL::ComPtr<ID3D11Device> device = create_graphics_device();
    ASSERT_TRUE(capture_create_for_monitor(device.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    start_recording(device.Detach(), nullptr);
    // Cleared before checking so that TearDown does not see a stop still underway.
    recording.stopping = false;
    expect_nothing_left();
}

// Makes the encoder's device check report a removed device.
HRESULT device_removed(ID3D11Device*) {
    return DXGI_ERROR_DEVICE_REMOVED;
}

// A driver reset ends the recording early: the file is kept, but it is no clean save.
TEST_F(RecordingRoad, LostGraphicsDeviceEndsTheRecordingEarlyWithExitCode3) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    start_and_record(2);
    encoder_platform.device_removed_reason = device_removed;
    // The frame after the seam change is the one that finds the device lost.
    capture_doubles::pool_statics->last_pool->deliver(
        test_support::make_texture(encoder.device.Get(), 640, 360).Get(), performance_counter(), {640, 360});
    EXPECT_EQ(encoder.device_lost.load(), 1);
    MSG msg;
    // The encoder asks for the stop through the main window's queue; the test then stops by hand,
    // since no message loop runs.
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_REC_STOP, WM_REC_STOP, PM_REMOVE))
        << "the stop is asked for";
    const size_t printed = console_output().size();
    stop_recording();
    EXPECT_EQ(app_exit_code, 3);
    ASSERT_FALSE(recording.final_path.empty());
    const std::string manifest = read_file(recording.final_path + L".json");
    EXPECT_NE(manifest.find("\"result\": \"stopped_early\""), std::string::npos) << manifest;
    const std::string told = console_output().substr(printed);
    EXPECT_NE(told.find("Recording Stopped Early: The graphics device was lost"), std::string::npos) << told;
    // A lost device must not be described as a disk problem.
    EXPECT_EQ(told.find("disk"), std::string::npos) << told;
}

// A frame callback that keeps the frame lock (stuck inside a driver) does not hold the stop forever:
// after 1 s the encoder is given up, as after its own time-outs.
TEST_F(RecordingRoad, StopWaitsForTheFrameLockAtMostASecond) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    // Diagnostics on, so the stop trace exists and records the lock time-out.
    settings.WriteDiagnostics = 1;
    start_and_record(1);
    const std::wstring trace_path = recording.final_path + L".stoptrace.txt";
    const HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Hold {
        HANDLE holding, release;
    } hold{holding, release};
    const HANDLE holder = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            // Holds the frame lock until released, or for at most 30 s, so a broken stop cannot
            // hang the test run for ever.
            const Hold& h = *static_cast<Hold*>(p);
            EnterCriticalSection(&video_lock);
            SetEvent(h.holding);
            WaitForSingleObject(h.release, 30000);
            LeaveCriticalSection(&video_lock);
            return 0;
        },
        &hold, 0, nullptr);
    ASSERT_TRUE(holder);
    // The stop must start only once the lock is really held.
    ASSERT_EQ(WaitForSingleObject(holding, 5000), WAIT_OBJECT_0);
    stop_recording(); // without the bound this never returns while the lock is held
    // Once the stop has returned, the holder may leave the lock and end.
    SetEvent(release);
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(holder);
    CloseHandle(holding);
    CloseHandle(release);
    EXPECT_FALSE(recording.active);
    EXPECT_NE(read_file(trace_path).find("stop.video_lock_timeout"), std::string::npos);
    EXPECT_EQ(encoder.worker_abandoned.load(), 1) << "the encoder is given up";
    EXPECT_EQ(app_exit_code, 3);
    // The test process goes on: end the worker that the program would leave behind when it closes.
    encoder_request_stop(encoder);
    EXPECT_TRUE(encoder_wait_worker(encoder, 5000));
    encoder.worker_abandoned = 0;
    encoder.stop_timed_out = 0;
    encoder_stop_timed_out = false;
}

TEST_F(RecordingRoad, SavedRecordingEndToEnd) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    settings.WriteDiagnostics = 1;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    ASSERT_TRUE(recording.active) << console_output();
    const std::wstring final_path = recording.final_path;
    const std::wstring temp_path = recording.temp_path;
    // ".tmp.mp4" is 8 units; the recording is written under its temporary name until the stop.
    ASSERT_EQ(temp_path.substr(temp_path.size() - 8), L".tmp.mp4");
    EXPECT_TRUE(file_exists(temp_path));
    ASSERT_TRUE(capture_doubles::pool_statics->last_pool);
    ASSERT_TRUE(capture_doubles::pool_statics->last_pool->last_session);
    EXPECT_TRUE(capture_doubles::pool_statics->last_pool->last_session->started);

    // Three frames, a frame time apart, through the real frame path into the encoder's worker.
    const Microsoft::WRL::ComPtr<ID3D11Texture2D> texture =
        test_support::make_texture(encoder.device.Get(), 640, 360);
    ASSERT_TRUE(texture);
    for (int i = 0; i < 3; ++i) {
        // Frame times here are system-relative, as the capture classes give them, rather than raw
        // counter values.
        capture_doubles::pool_statics->last_pool->deliver(
            texture.Get(), capture_doubles::system_relative_time(performance_counter(), qpc_frequency),
            {640, 360});
        Sleep(40);
    }
    for (int i = 0; i < 200 && encoder.frames_written.load() == 0; ++i)
        Sleep(10);
    ASSERT_GT(encoder.frames_written.load(), 0u);

    stop_recording();
    EXPECT_FALSE(recording.active);
    // The stop renames the temporary file to the final name and clears the temporary path, keeping
    // the final path for what follows.
    EXPECT_EQ(recording.temp_path, L"");
    EXPECT_EQ(recording.final_path, final_path);
    EXPECT_FALSE(file_exists(temp_path));
    EXPECT_EQ(read_file(final_path), "abc");
    EXPECT_EQ(writer_.finalize_calls, 1);
    EXPECT_EQ(capture.item, nullptr);
    EXPECT_EQ(encoder.worker, nullptr);
    EXPECT_EQ(app_exit_code, 0);
    MSG msg;
    // In command-line mode a finished recording posts WM_CLOSE, and the test window keeps it in
    // the queue.
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "command-line mode closes";

    const std::string manifest = read_file(final_path + L".json");
    // The manifest carries the hash of the "abc" the double writer wrote, showing it hashed the
    // final file.
    EXPECT_NE(manifest.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              std::string::npos)
        << manifest;

    const std::string diag = read_file(final_path + L".diag.txt");
    size_t lines = 0;
    // Counts CRLF line ends; the sidecar has exactly 31 lines.
    for (size_t at = diag.find("\r\n"); at != std::string::npos; at = diag.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 31u) << diag;
    EXPECT_NE(diag.find("\r\ncontainer_writer=platform\r\naudio_tracks=None\r\n"), std::string::npos) << diag;
    EXPECT_EQ(diag.find("config_capture_audio=0\r\nconfig_capture_microphone=0\r\n"), 0u) << diag;
    EXPECT_NE(diag.find("\r\nactive_system_audio=0\r\nactive_microphone=0\r\nframe_callback_count="),
              std::string::npos);

    const std::string trace = read_file(final_path + L".stoptrace.txt");
    const char* events[] = {"recording.started",    "stop.begin",
                            "stop.capture_stopped", "stop.video_encoder_wait_done",
                            "stop.diag_done",       "stop.encoder_stop_done",
                            "stop.rename_done"};
    // Each event is searched for from where the previous one was found, so they must appear in
    // this order; a missing event leaves the position unchanged so the rest are still checked.
    size_t at = 0;
    for (const char* event : events) {
        const size_t found = trace.find(event, at);
        EXPECT_NE(found, std::string::npos) << event << " in order in\n" << trace;
        if (found != std::string::npos) at = found;
    }
}

} // namespace
