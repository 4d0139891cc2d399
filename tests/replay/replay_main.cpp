// vorlith_replay.exe WORKDIR: one recording of a known input, in real time, through the program's own
// start sequence, frame path, gate, governor, tick thread, encoder worker, MP4 media sink and writer,
// audio thread and stop sequence, with doubles only where Wine has nothing: the capture classes
// (delivering the input's frames), the GPU stages (the same conversion on the CPU), the encoder search,
// the sink writer (the double of tests/encode that drives the program's media sink as the platform's
// does) with lossless stand-in encoders, and the compositor's timing. scripts/replay.sh prepares
// WORKDIR.
//
// WORKDIR holds (written by the script):
//   frames.txt    "WIDTH HEIGHT", then per frame "PTS DURATION" (microseconds; the first PTS is 0)
//   frames.bgra   the frames, WIDTH x HEIGHT B8G8R8A8 pixels each, in order
//   audio.txt     (optional) "RATE CHANNELS OFFSET": the sound starts OFFSET microseconds after frame 0
//   audio.f32     (optional) interleaved 32-bit float PCM
//   system_audio.txt, system_audio.f32 (optional, --system-audio) "48000 2 OFFSET" and its PCM: the
//                 sound the whole-system loopback double (replay_system_audio.h) hears, OFFSET
//                 microseconds after frame 0; the input's own sound still reaches the microphone
//   settings.ini  the settings of the run (section "vorlith")
//   actions.txt   (optional) per line "MICROSECONDS ACTION": at that time of the input's time line (from
//                 frame 0) what a user or Windows does: pause, resume, stop (the shortcuts), gpu-lost
//                 (from then on the GPU work reports the device removed), mic-lost (the microphone
//                 client reports its device invalidated once; the PulseAudio source stays, so the
//                 program's reopen finds it again), crash (the process ends at once) or end-session
//                 (a sign-out: WM_QUERYENDSESSION, then WM_ENDSESSION with TRUE and lParam 0; the
//                 process ends as soon as the WM_ENDSESSION handler returns, as Windows ends it)
// and receives out\replay.mp4 with the program's sidecars and summary.txt, the one-line summary that is
// also printed. With an OutputFolder other than out\ in settings.ini the program records there under
// its own name, as for a user, and the file and its sidecars are copied to out\replay.mp4(.*).
// A crash writes crash.txt instead ("at=SECONDS frames_delivered=N frames_written=N ticks=N
// audio_blocks=N", then the unfinished file's path) and ends the process at once (exit code 9).
//
// After end-session the summary line gains end_session_ms=N (how long the WM_ENDSESSION handler took)
// and out\replay.mp4 is the file as the disk holds it then (its final or its temporary name); its
// manifest may be left to the pending marker (copied as out\replay.mp4.manifest-pending).
//
// vorlith_replay.exe WORKDIR --recover: a later start of the program after a crash: its start-up
// recovery in the settings' OutputFolder.
//
// Exit code 0 when the recording was kept (saved, or stopped early with its file kept) and the
// sink-writer double found no break of the media sink's contract; the summary's exit_code is the one a
// command-line recording would end with.
#include <windows.h>
#include <mfapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "shell/background_threads.h"
#include "core/command_line.h"
#include "shell/main_window.h"
#include "shell/preflight_start.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "shell/tray.h"
#include "audio/audio.h"
#include "capture/capture.h"
#include "capture/capture_doubles.h"
#include "capture/frame_path.h"
#include "encode/encoder.h"
#include "output/pending_manifest_file.h"
#include "output/recovery.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/recording_start_seams.h"
#include "ui/preflight/preflight_dialog.h"
#include "replay/replay_gpu_stages.h"
#include "replay/replay_sink_writer.h"
#include "replay/replay_audio.h"
#include "replay/replay_system_audio.h"
#include "support/test_texture.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr double lead_seconds = 1.5; // from the start of the recording to frame 0, for the audio to set up

struct FrameTime {
    int64_t pts_us, duration_us;
};

struct Input {
    uint32_t width = 0, height = 0;
    std::vector<FrameTime> frames;
    const uint8_t* pixels = nullptr; // mapped frames.bgra
    uint32_t audio_rate = 0, audio_channels = 0;
    int64_t audio_offset_us = 0;
    std::vector<float> audio;
    // --system-audio: 48 kHz float stereo heard through the whole-system loopback double, starting
    // system_audio_offset_us after frame 0; empty without it.
    int64_t system_audio_offset_us = 0;
    std::vector<float> system_audio;
};

void fail(const char* what) {
    fprintf(stderr, "replay: %s\n", what);
}

bool read_frames(const std::wstring& dir, Input& in) {
    FILE* f = _wfopen((dir + L"\\frames.txt").c_str(), L"r");
    if (!f) return false;
    bool ok = fscanf(f, "%u %u", &in.width, &in.height) == 2 && in.width > 0 && in.height > 0;
    long long pts = 0, duration = 0;
    while (ok && fscanf(f, "%lld %lld", &pts, &duration) == 2)
        in.frames.push_back({pts, duration});
    fclose(f);
    return ok && !in.frames.empty();
}

// The frames stay in the file: a minute of 640 x 360 is 1.6 GB.
bool map_pixels(const std::wstring& dir, Input& in) {
    const HANDLE file = CreateFileW((dir + L"\\frames.bgra").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    const uint64_t needed = uint64_t{in.width} * in.height * 4 * in.frames.size();
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) >= needed)
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) return false;
    in.pixels = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping); // the view keeps the mapping alive until the process ends
    return in.pixels != nullptr;
}

// NAME.txt ("RATE CHANNELS OFFSET") and NAME.f32, when NAME.txt is there.
bool read_sound(const std::wstring& dir, const wchar_t* name, uint32_t& rate, uint32_t& channels,
                int64_t& offset_us, std::vector<float>& pcm) {
    FILE* f = _wfopen((dir + L"\\" + name + L".txt").c_str(), L"r");
    if (!f) return true; // no such sound
    long long offset = 0;
    const bool ok = fscanf(f, "%u %u %lld", &rate, &channels, &offset) == 3;
    fclose(f);
    if (!ok || rate == 0 || channels == 0) return false;
    offset_us = offset;
    f = _wfopen((dir + L"\\" + name + L".f32").c_str(), L"rb");
    if (!f) return false;
    float block[4096];
    size_t n = 0;
    while ((n = fread(block, sizeof(float), std::size(block), f)) > 0)
        pcm.insert(pcm.end(), block, block + n);
    fclose(f);
    return true;
}

bool read_audio(const std::wstring& dir, Input& in) {
    if (!read_sound(dir, L"audio", in.audio_rate, in.audio_channels, in.audio_offset_us, in.audio))
        return false;
    uint32_t rate = 0, channels = 0;
    if (!read_sound(dir, L"system_audio", rate, channels, in.system_audio_offset_us, in.system_audio))
        return false;
    // The loopback double's device is 48 kHz float stereo, as the script prepares the sound.
    return in.system_audio.empty() || (rate == 48000 && channels == 2);
}

int64_t qpc_from_us(int64_t us) {
    return us * qpc_frequency / 1000000;
}

struct TimedAction {
    int64_t at_us; // on the input's time line
    char name[24];
};

bool read_actions(const std::wstring& dir, std::vector<TimedAction>& actions) {
    FILE* f = _wfopen((dir + L"\\actions.txt").c_str(), L"r");
    if (!f) return true; // no actions
    TimedAction a{};
    long long at = 0;
    bool ok = true;
    while (ok && fscanf(f, "%lld %23s", &at, a.name) == 2) {
        a.at_us = at;
        const std::string name = a.name;
        ok = name == "pause" || name == "resume" || name == "stop" || name == "gpu-lost" ||
             name == "mic-lost" || name == "crash" || name == "end-session";
        actions.push_back(a);
    }
    fclose(f);
    return ok;
}

// From the gpu-lost action on, the GPU work of each frame reports the device removed, as
// GetDeviceRemovedReason does after a driver reset.
std::atomic<bool> gpu_lost{false};
HRESULT WINAPI device_removed_reason(ID3D11Device* device) {
    return gpu_lost ? DXGI_ERROR_DEVICE_REMOVED : device->GetDeviceRemovedReason();
}

// After the mic-lost action, the microphone's capture thread finds its client's device invalidated once,
// as GetBuffer answers when a USB microphone is unplugged.
std::atomic<bool> mic_lost{false};
HRESULT capture_fault(const AudioCapture& capture) {
    return &capture == &mic_capture && mic_lost.exchange(false) ? AUDCLNT_E_DEVICE_INVALIDATED : S_OK;
}

// The frame deliverer's counts, for the crash note (set before the deliverer starts).
struct Delivery;
const Delivery* active_delivery = nullptr;
std::wstring work_dir;
void crash_now(const TimedAction& a);
void end_session_now();

// The actions still to come, in time order, and the performance counter of frame 0 (0: not yet).
std::vector<TimedAction> pending_actions;
size_t next_action = 0;
int64_t actions_t0 = 0;

int64_t next_action_time() {
    if (actions_t0 == 0 || next_action >= pending_actions.size()) return INT64_MAX;
    return actions_t0 + qpc_from_us(pending_actions[next_action].at_us);
}

// What the user's key or the driver does, on the main window's thread as a shortcut would be.
void perform(const TimedAction& a) {
    const std::string name = a.name;
    fprintf(stderr, "replay: action %s at %.3f s\n", a.name, static_cast<double>(a.at_us) / 1e6);
    if (name == "crash") {
        crash_now(a);
    } else if (name == "end-session") {
        end_session_now();
    } else if (name == "gpu-lost") {
        gpu_lost = true;
    } else if (name == "mic-lost") {
        mic_lost = true;
    } else if (name == "stop") {
        SendMessageW(main_window, WM_HOTKEY, 1, 0); // a capture shortcut while recording stops it
    } else if ((name == "pause") != recording.paused.load()) {
        SendMessageW(main_window, WM_HOTKEY, 4, 0); // the pause shortcut
    } else {
        fprintf(stderr, "replay: %s ignored: the recording is %s already\n", a.name,
                recording.paused ? "paused" : "running");
    }
}

// Wine reports a fixed 60 Hz too; a fixed answer keeps the run independent of the display.
HRESULT WINAPI composition_60(HWND, DWM_TIMING_INFO* info) {
    info->rateCompose.uiNumerator = 60;
    info->rateCompose.uiDenominator = 1;
    return S_OK;
}

HRESULT WINAPI encoder_found(ID3D11Device*, bool, const GUID&, const GUID&, bool* found) {
    *found = true;
    return S_OK;
}

// The platform's MP4 sink (the program's fallback when its own writer cannot be set up) does not exist
// under Wine; a replay that reaches it says so.
HRESULT no_platform_sink_writer(const wchar_t*, IMFAttributes*, IMFSinkWriter** writer) {
    *writer = nullptr;
    fail("the program fell back to the platform's MP4 sink, which Wine does not have");
    return E_NOTIMPL;
}

BOOL WINAPI no_tray(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

// The program's main window procedure, except that the window has no tray icon and its close (what
// command-line mode asks for after the stop) ends the replay instead of the window.
std::atomic<bool> close_requested{false};
LRESULT CALLBACK replay_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CREATE: return 0;
    case WM_CLOSE: close_requested = true; return 0;
    case WM_DESTROY: return 0;
    default: return main_window_proc(window, message, w, l);
    }
}

// Pumps messages until `deadline` (performance counter), the close request, WM_QUIT, or `done`.
template <class Done = bool (*)()>
void pump_until(
    int64_t deadline, Done done = [] { return false; }) {
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const int64_t now = performance_counter();
        if (close_requested || now >= deadline || done()) return;
        if (now >= next_action_time()) {
            perform(pending_actions[next_action++]);
            continue;
        }
        const int64_t until = std::min(deadline, next_action_time());
        // At most 100 ms, so that `done` is looked at while no message comes.
        const auto ms = static_cast<DWORD>(std::min<int64_t>((until - now) * 1000 / qpc_frequency + 1, 100));
        MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// The frame deliverer: stands where the system's capture thread stands.
struct Delivery {
    const Input* input;
    int64_t t0; // performance counter of frame 0
    // The frame's texture: the frame path copies it on the GPU, but the GPU stages double takes the
    // picture from replay_set_delivered_picture, so its contents are never uploaded (that would cost a
    // transfer per frame for nothing).
    ComPtr<ID3D11Texture2D> texture;
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> delivered{0}, unchanged{0}, late{0};
    std::atomic<int64_t> worst_late_us{0}; // the largest delay of a delivery after its time
};

void wait_until(const Delivery& d, int64_t target) {
    for (;;) {
        const int64_t now = performance_counter();
        if (now >= target || d.quit) return;
        const int64_t ms = (target - now) * 1000 / qpc_frequency;
        Sleep(ms > 2 ? static_cast<DWORD>(ms - 1) : 0);
    }
}

DWORD WINAPI deliver_frames(void* parameter) {
    Delivery& d = *static_cast<Delivery*>(parameter);
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); // the system's capture threads are MTA
    const Input& in = *d.input;
    const size_t frame_bytes = size_t{in.width} * in.height * 4;
    const uint8_t* previous = nullptr;
    for (size_t k = 0; k < in.frames.size() && !d.quit && recording.active; ++k) {
        const int64_t target = d.t0 + qpc_from_us(in.frames[k].pts_us);
        wait_until(d, target);
        // Behind time (the previous delivery took too long): as the system's frame pool, only the
        // latest picture is delivered.
        if (k + 1 < in.frames.size() &&
            performance_counter() >= d.t0 + qpc_from_us(in.frames[k + 1].pts_us)) {
            ++d.late;
            continue;
        }
        const uint8_t* frame = in.pixels + k * frame_bytes;
        // As Windows does: nothing arrives while the picture does not change.
        if (previous && std::memcmp(previous, frame, frame_bytes) == 0) {
            ++d.unchanged;
            continue;
        }
        const int64_t now = performance_counter();
        const int64_t late_us = (now - target) * 1000000 / qpc_frequency;
        if (late_us > d.worst_late_us) d.worst_late_us = late_us;
        const ReplayPicture picture{frame, in.width, in.height};
        replay_set_delivered_picture(&picture);
        capture_doubles::pool_statics->last_pool->deliver(
            d.texture.Get(), capture_doubles::system_relative_time(now, qpc_frequency),
            {static_cast<int32_t>(in.width), static_cast<int32_t>(in.height)});
        replay_set_delivered_picture(nullptr);
        ++d.delivered;
        previous = frame;
    }
    CoUninitialize();
    return 0;
}

// The crash action: a note for the script (the time, the counts so far and the unfinished file's
// path), then the process ends at once, as a crash or a power loss ends it: no stop, no rename, no
// sidecar; the file is what the disk holds.
constexpr UINT crash_exit_code = 9;
void crash_now(const TimedAction& a) {
    if (FILE* f = _wfopen((work_dir + L"\\crash.txt").c_str(), L"wb")) {
        const ReplayWriteCounts& counts = replay_write_counts;
        fprintf(f, "at=%.3f frames_delivered=%llu frames_written=%llu ticks=%llu audio_blocks=%llu\n%ls\n",
                static_cast<double>(a.at_us) / 1e6,
                static_cast<unsigned long long>(active_delivery ? active_delivery->delivered.load() : 0),
                static_cast<unsigned long long>(counts.video_samples.load()),
                static_cast<unsigned long long>(counts.ticks.load()),
                static_cast<unsigned long long>(counts.audio_samples.load()), recording.temp_path.c_str());
        fclose(f);
    }
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), crash_exit_code);
}

bool file_exists(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The pre-flight dialog's 5-second test in place of a plain start: the dialog opens on the primary
// monitor, its "Test 5 seconds" is pressed, and the start runs from the message it posts to the main
// window; the length limit ends the recording and the stop reopens the dialog with its result.
bool start_preflight_test() {
    preflight = {};
    preflight.mode = capture_monitor;
    preflight.monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    open_preflight_dialog();
    if (!preflight_dialog_window) {
        fail("the pre-flight dialog did not open");
        return false;
    }
    SendMessageW(preflight_dialog_window, WM_COMMAND, MAKEWPARAM(id_test, BN_CLICKED), 0);
    pump_until(performance_counter() + 2 * qpc_frequency, [] { return recording.active.load(); });
    return true;
}

// The dialog's status line as it shows it, on one line.
void print_preflight_status() {
    wchar_t text[preflight_status_capacity] = L"";
    if (preflight_dialog_window)
        GetDlgItemTextW(preflight_dialog_window, id_status_text, text, preflight_status_capacity);
    else
        copy_text(text, preflight_status_capacity, preflight.status_text);
    std::wstring line = text;
    for (wchar_t& c : line)
        if (c == L'\n' || c == L'\r') c = L' ';
    printf("preflight: %ls\n", line.c_str());
}

bool ends_with(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// The recording's file (and its sidecars) as out\replay.mp4 when the program recorded elsewhere or it
// kept its temporary name. True when a file was kept.
std::wstring replay_output; // out\replay.mp4
bool copy_kept_recording() {
    const bool kept = !recording.final_path.empty() && file_exists(recording.final_path.c_str());
    if (kept && _wcsicmp(recording.final_path.c_str(), replay_output.c_str()) != 0) {
        for (const wchar_t* extension :
             {L"", L".json", L".diag.txt", L".stoptrace.txt", L".manifest-pending"})
            CopyFileW((recording.final_path + extension).c_str(), (replay_output + extension).c_str(), FALSE);
    }
    return kept;
}

// The run's one-line summary; `extra` is appended (empty or starting with a space).
std::string summary_line(const Delivery& d, bool saved, const char* extra) {
    char summary[512];
    snprintf(summary, sizeof summary,
             "replay: frames_delivered=%llu frames_written=%llu ticks=%llu dropped=%u audio_blocks=%llu "
             "clock_jumps=%llu clock_corrections=%llu saved=%d exit_code=%d%s",
             static_cast<unsigned long long>(d.delivered.load()),
             static_cast<unsigned long long>(replay_write_counts.video_samples.load()),
             static_cast<unsigned long long>(replay_write_counts.ticks.load()),
             recording.dropped_frames.load(),
             static_cast<unsigned long long>(replay_write_counts.audio_samples.load()),
             static_cast<unsigned long long>(mixer.clock_jump_count),
             static_cast<unsigned long long>(mixer.clock_correction_count), saved ? 1 : 0,
             static_cast<int>(app_exit_code), extra);
    return summary;
}

void write_summary(const std::string& summary) {
    if (FILE* f = _wfopen((work_dir + L"\\summary.txt").c_str(), L"wb")) {
        fprintf(f, "%s\n", summary.c_str());
        fclose(f);
    }
    printf("%s\n", summary.c_str());
    fflush(stdout);
    fflush(stderr);
}

// A sign-out: Windows asks (WM_QUERYENDSESSION), then ends the session (WM_ENDSESSION with TRUE,
// lParam 0) and ends the process as soon as that handler returns. The summary gains how long the
// handler took; out\replay.mp4 is the recording as the disk holds it then.
constexpr UINT end_session_exit_code = 0;
void end_session_now() {
    if (SendMessageW(main_window, WM_QUERYENDSESSION, 0, 0) == FALSE)
        fprintf(stderr, "replay: WM_QUERYENDSESSION was refused\n");
    const int64_t sent = performance_counter();
    SendMessageW(main_window, WM_ENDSESSION, TRUE, 0);
    const int64_t took_ms = (performance_counter() - sent) * 1000 / qpc_frequency;
    const bool kept = copy_kept_recording();
    char extra[64];
    snprintf(extra, sizeof extra, " end_session_ms=%lld", static_cast<long long>(took_ms));
    static const Delivery none{};
    write_summary(summary_line(active_delivery ? *active_delivery : none, kept && app_exit_code == 0, extra));
    TerminateProcess(GetCurrentProcess(), kept ? end_session_exit_code : 1);
}

// A later start of the program after a crash: its start-up recovery in the recording's folder (the
// settings file's OutputFolder), in command-line mode (no message box), in the start-up's order:
// unfinished recordings, then the manifests whose save a crash ended.
int recover_after_crash(const std::wstring& dir) {
    cli_mode = true;
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_set_defaults(settings);
    ini_path = dir + L"\\settings.ini";
    settings_load(settings, ini_path.c_str());
    recover_unfinished_recordings(settings.OutputFolder);
    const PendingManifestsRun manifests = finish_pending_manifests(settings.OutputFolder);
    printf("recover: start-up recovery ran in %ls (manifests from markers: %d written, %d failed)\n",
           settings.OutputFolder, manifests.written, manifests.failed);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const bool preflight_test = argc == 3 && wcscmp(argv[2], L"--preflight-test") == 0;
    const bool recover = argc == 3 && wcscmp(argv[2], L"--recover") == 0;
    if (argc != 2 && !preflight_test && !recover) {
        fail("usage: vorlith_replay.exe WORKDIR [--preflight-test | --recover]");
        return 2;
    }
    const std::wstring dir = argv[1];
    work_dir = dir;
    if (recover) return recover_after_crash(dir);
    Input in;
    if (!read_frames(dir, in) || !map_pixels(dir, in) || !read_audio(dir, in) ||
        !read_actions(dir, pending_actions)) {
        fail("cannot read the prepared input (frames.txt, frames.bgra, audio.txt, audio.f32, actions.txt)");
        return 2;
    }
    std::stable_sort(pending_actions.begin(), pending_actions.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.at_us < b.at_us; });
    const std::wstring out_dir = dir + L"\\out";
    CreateDirectoryW(out_dir.c_str(), nullptr);
    const std::wstring output = out_dir + L"\\replay.mp4";
    replay_output = output;

    // The program's start-up, in its order, as far as a recording needs it.
    // The test is the dialog's, outside command-line mode; a plain replay records like "--output".
    cli_mode = !preflight_test;
    app_exit_code = 0;
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    settings_set_defaults(settings);
    ini_path = dir + L"\\settings.ini"; // any save would land here; the script checks it is untouched
    settings_load(settings, ini_path.c_str());
    // The replay's own folder: its file is out\replay.mp4. Any other OutputFolder is used as a user's,
    // and so is the replay's own by the pre-flight test (its name ends with "-preflight-test").
    const bool own_folder = _wcsicmp(settings.OutputFolder, out_dir.c_str()) == 0;
    if (own_folder && !preflight_test)
        copy_text(command_line.output_path, cli_output_path_capacity, output.c_str());
    install_preflight_hooks();
    capture_doubles::install(on_frame);
    capture_doubles::item_interop->item_size = {static_cast<int32_t>(in.width),
                                                static_cast<int32_t>(in.height)};
    (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
    (void)encoder_process_init(encoder);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;
    InitializeCriticalSection(&audio_lock);
    InitializeCriticalSection(&video_lock);
    if (!start_background_threads()) {
        fail("the background threads did not start");
        return 2;
    }
    tray_notify_icon = no_tray;
    recording_start_platform.composition_timing = composition_60;
    encoder_platform.find_video_encoder = encoder_found;
    encoder_platform.create_sink_writer = no_platform_sink_writer;
    encoder_platform.create_sink_writer_from_media_sink = replay_create_sink_writer;
    encoder_platform.device_removed_reason = device_removed_reason;
    audio_platform.capture_fault = capture_fault;
    if (!in.system_audio.empty())
        replay_system_audio_install(in.system_audio.data(), in.system_audio.size() / 2);
    gpu_stage_override = &replay_gpu_stages;
    output_texture_copy_override = replay_copy_output;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = replay_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vorlith_replay_window";
    RegisterClassExW(&wc);
    main_window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (!main_window) {
        fail("no main window");
        return 2;
    }

    if (preflight_test)
        start_preflight_test();
    else
        start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    Delivery delivery;
    delivery.input = &in;
    active_delivery = &delivery;
    HANDLE deliverer = nullptr;
    bool audio_played = false;
    if (recording.active) {
        delivery.texture = test_support::make_texture(encoder.device.Get(), in.width, in.height);
        if (!capture_doubles::pool_statics->last_pool || !delivery.texture) {
            fail("no frame pool or no capture texture");
            stop_recording();
        }
    }
    if (recording.active) {
        delivery.t0 = performance_counter() + static_cast<int64_t>(lead_seconds * qpc_frequency);
        actions_t0 = delivery.t0;
        if (!in.system_audio.empty())
            replay_system_audio_set_start(delivery.t0 + qpc_from_us(in.system_audio_offset_us));
        if (!in.audio.empty()) {
            const size_t channels = in.audio_channels;
            size_t skip = 0; // sound before frame 0 is not played
            int64_t start = delivery.t0 + qpc_from_us(in.audio_offset_us);
            if (in.audio_offset_us < 0) {
                skip = static_cast<size_t>(-in.audio_offset_us * in.audio_rate / 1000000);
                start = delivery.t0 + qpc_from_us(in.audio_offset_us) +
                        static_cast<int64_t>(skip) * qpc_frequency / in.audio_rate;
            }
            const size_t frames = in.audio.size() / channels;
            if (skip < frames)
                audio_played = replay_audio_start(in.audio.data() + skip * channels, frames - skip,
                                                  in.audio_rate, in.audio_channels, start);
        }
        deliverer = CreateThread(nullptr, 0, deliver_frames, &delivery, 0, nullptr);
        if (!deliverer) fail("the frame deliverer did not start");
        const FrameTime& last = in.frames.back();
        // The test ends itself through its length limit.
        pump_until(delivery.t0 + qpc_from_us(last.pts_us + last.duration_us),
                   [] { return !recording.active.load(); });
        delivery.quit = true;
        if (deliverer) {
            WaitForSingleObject(deliverer, INFINITE);
            CloseHandle(deliverer);
        }
        if (recording.active) stop_recording();
        // Command-line mode closes the main window after the stop (the manifest is written by then).
        pump_until(performance_counter() + 30 * qpc_frequency);
    }
    if (audio_played) replay_audio_stop();
    if (!in.system_audio.empty()) {
        const ReplaySystemAudioCounts counts = replay_system_audio_counts();
        fprintf(stderr, "replay: system audio: %llu packets delivered, %llu with sound\n",
                static_cast<unsigned long long>(counts.packets),
                static_cast<unsigned long long>(counts.sounding));
        replay_system_audio_uninstall();
    }

    if (preflight_test) {
        pump_until(performance_counter() + qpc_frequency / 2); // the reopened dialog lays itself out
        print_preflight_status();
    }
    // Kept: saved under its name, or ended early with its file kept (exit code 3).
    const bool kept = copy_kept_recording();
    const bool saved = kept && app_exit_code == 0 &&
                       (!preflight_test || ends_with(recording.final_path, L"-preflight-test.mp4"));
    // What the double saw of the program's media sink.
    const ReplayWriterReport double_report = replay_writer_report();
    if (!double_report.violations.empty())
        fprintf(stderr, "replay: the media sink broke its contract: %s\n", double_report.violations.c_str());
    if (double_report.made)
        fprintf(stderr, "replay: sink writer %s (0x%08lX)\n",
                double_report.finalized ? "finalized" : "not finalized",
                static_cast<unsigned long>(double_report.finalize_result));
    const std::string summary = summary_line(delivery, saved, "");
    fprintf(
        stderr,
        "replay: frames not delivered: %llu unchanged, %llu behind time; latest delivery %lld us after its "
        "time%s\n",
        static_cast<unsigned long long>(delivery.unchanged.load()),
        static_cast<unsigned long long>(delivery.late.load()),
        static_cast<long long>(delivery.worst_late_us.load()), audio_played ? "" : ", sound not played");
    const ReplayConversionCost cost = replay_conversion_cost();
    fprintf(stderr, "replay: %llu conversions on the CPU, %.1f ms each\n",
            static_cast<unsigned long long>(cost.conversions),
            cost.conversions ? cost.microseconds / 1000.0 / cost.conversions : 0.0);
    if (audio_played) fprintf(stderr, "replay: sound play offset %.2f ms\n", replay_audio_offset_ms());
    write_summary(summary);
    close_preflight_dialog();
    stop_background_threads();
    DestroyWindow(main_window);
    return kept && double_report.violations.empty() ? 0 : 1;
}
