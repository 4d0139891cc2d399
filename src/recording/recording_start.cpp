// The start of a recording: names and folder, the disk check, the frame rate, the audio clients, the
// encoder, the capture, the timers and the state, in that order. Every failure ends the start with its
// message and leaves nothing running: no HUD, no capture, no audio client, no encoder, `active` 0.
#include <windows.h>
#include <dwmapi.h>
#include <d3d11.h>

#include <iterator>

#include "core/app.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/notices.h"
// The encoder's media headers must come before the audio headers (both define TIMECODE_SAMPLE, and
// only the encoder's side checks whether it exists).
#include "encode/encoder.h"
#include "audio/audio.h"
#include "base/long_path.h"
#include "base/windows_version.h"
#include "capture/capture.h"
#include "capture/constant_rate.h"
#include "ui/dialogs/saved_dialog.h"
#include "recording/disk_guard_rules.h"
#include "recording/frame_rate.h"
#include "recording/output_names.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/recording_files.h"
#include "recording/recording_start_seams.h"
#include "ui/hud/hud.h"
#include "recording/capture_request.h"

static_assert(sizeof(DWM_TIMING_INFO) == 292, "the size DwmGetCompositionTimingInfo expects");

RecordingStartPlatform recording_start_platform{DwmGetCompositionTimingInfo};

namespace {

// The start owns the device reference it is given and releases it on every way out.
struct DeviceReference {
    ID3D11Device* device;
    ~DeviceReference() {
        if (device) device->Release();
    }
};

// Every failure ends the same way; the audio clients are stopped only by the encoder's failure,
// the only one reached with clients running.
void fail_start() {
    hide_recording_hud();
    capture_stop();
}

void balloon_refusal(const wchar_t* text) {
    tray_balloon(text, L"Cannot Start Recording", 2);
    trace_eventf(L"recording.start_failed reason=%ls", text);
}

// A folder that cannot be made or written: a console warning in command-line mode, else the problem
// text and a message box.
void tell_disk_refusal(const wchar_t* text) {
    if (cli_mode) {
        console_warning(text);
    } else {
        tray_report_problem(L"recording did not start");
        show_notice(text, L"Cannot Start Recording", MB_ICONWARNING);
    }
}

void stop_started_audio() {
    for (AudioCapture* c : {&fallback_capture, &mic_capture, &system_capture}) {
        if (!c->open) continue;
        stop_capture_streams(*c);
        stop_audio_capture(*c);
    }
}

// The audio clients; false ends the start (no audio endpoint, or no source at all). `format_out` is the format the encoder
// receives, or null without audio.
bool start_audio_clients(HWND app_window, const WAVEFORMATEX*& format_out) {
    format_out = nullptr;
    mixer.use_fallback = false;
    mixer.last_loud_tick = GetTickCount();
    if (!settings.CaptureAudio && !settings.CaptureMicrophone) return true;
    bool system_started = false;
    if (settings.CaptureAudio) {
        const HWND application =
            settings.ApplicationLocalAudio && is_windows_build_19041_or_newer() ? app_window : nullptr;
        if (!start_system_audio(system_capture, application)) {
            balloon_refusal(L"Cannot capture audio!");
            return false;
        }
        system_started = true;
        format_out = system_capture.format;
        // The whole-system fallback is optional: failing to open it only means there is none.
        if (application && settings.ApplicationLocalAudioFallback &&
            open_loopback(fallback_capture, system_capture.format))
            (void)start_capture_thread(fallback_capture);
    }
    if (settings.CaptureMicrophone) {
        const wchar_t* id = settings.MicrophoneDeviceId[0] ? settings.MicrophoneDeviceId : nullptr;
        if (!start_microphone(mic_capture, id, system_started ? system_capture.format : nullptr)) {
            tray_balloon(L"Microphone capture failed.", L"Warning", 2);
            trace_event(L"recording.microphone_failed");
            if (!system_started) return false; // no source at all: the balloon above is the only message
        } else if (!system_started) {
            format_out = mic_capture.format;
        }
    }
    return true;
}

// Every per-recording value the threads read starts from zero or from this start's facts.
void reset_for_new_recording(const FrameRateChoice& rate, const GovernorStart& governor) {
    Recording& r = recording;
    r.stalled_stop.exchange(false);
    r.encoder_write_failed.exchange(false);
    r.frames_in_flight.exchange(0);
    r.pending_frame_work.exchange(0);
    r.pending_update_work.exchange(0);
    r.dropped_frames.exchange(0);
    r.applied_rate = 0;
    r.next_frame_due = 0;
    r.window_start = 0;
    r.window_callbacks = r.window_encoded = r.window_gated = r.window_failed = 0;
    r.last_callback_time = 0;
    r.callback_count = 0;
    r.callback_max_gap = 0;
    r.previous_callback_time = 0;
    r.timing_samples = r.work_total = r.interval_total = 0;
    r.previous_callback_start = 0;
    r.fps_cap = rate.fps_cap;
    r.governor_min_fps = governor.min_fps;
    r.governor_full_fps = governor.full_fps;
    r.governor_fps = governor.fps;
    constant_rate_begin(settings.ConstantFrameRate != 0, rate.numerator, rate.denominator, qpc_frequency);

    r.capture_mode = requested_capture_type != 0 ? requested_capture_type : capture_monitor;
    r.video_codec = settings.VideoCodec;
    r.video_profile = settings.VideoProfile;
    r.hardware_encoder = settings.HardwareEncoder;
    // Crash-safe on the disk while recording: our writer (every codec), or the platform's fragmented
    // H.264 when ours could not be set up.
    r.fragmented = encoder.container_path == ContainerPath::own ||
                   (settings.FragmentedOutput != 0 && settings.VideoCodec == 0);
    r.system_audio = system_capture.open;
    r.microphone = mic_capture.open;
    r.audio_codec = settings.AudioCodec;
    r.audio_channels = settings.AudioChannels;
    r.audio_sample_rate = settings.AudioSamplerate;

    r.start_time_valid = false;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    r.start_time = {now.dwLowDateTime, now.dwHighDateTime};
    r.start_time_valid = true;
    r.stopped = false;
    r.system_capture_drops = r.mic_capture_drops = 0;
    r.system_peak_level = 0.0f;
    r.mic_peak_level = 0.0f;
    r.start_counter = performance_counter();
    r.next_heartbeat = r.start_counter + qpc_frequency;
    r.first_frame_time = 0;
    r.paused = false;
    r.pause_started = 0;
    r.paused_ticks = 0;
    // The audio thread acts only while `active` is set, which comes later; the lock keeps the stop's
    // final mix of an earlier recording (if it timed out) from seeing half a reset.
    EnterCriticalSection(&audio_lock);
    r.audio_clock = r.audio_clock_remainder = 0;
    r.clock_jump_count = r.clock_jump_total_ms = 0;
    reset_mixer_for_recording(mixer);
    LeaveCriticalSection(&audio_lock);
}

} // namespace

HudMeterSamples take_audio_meter_samples() {
    // Each take resets the client's peak, so every sample is the peak since the previous one.
    const auto take = [](AudioCapture& c) {
        const uint32_t raw = c.peak_level.exchange(0);
        return static_cast<float>(raw > 1000000u ? 1000000u : raw) / 1000000.0f;
    };
    const auto raise = [](std::atomic<float>& peak, float value) {
        if (value > peak.load()) peak.store(value); // only this thread (and the stop) raises it
    };
    HudMeterSamples s{meter_off_sample, meter_off_sample};
    if (recording.microphone && mic_capture.open) {
        s.mic = take(mic_capture);
        raise(recording.mic_peak_level, s.mic);
    }
    if (recording.system_audio) {
        if (system_capture.open) s.system = take(system_capture);
        if (fallback_capture.open) {
            const float fallback = take(fallback_capture);
            if (fallback > s.system) s.system = fallback;
        }
        if (s.system >= 0.0f) raise(recording.system_peak_level, s.system);
    }
    return s;
}

void start_recording(ID3D11Device* device, HWND app_window) {
    DeviceReference owned{device};
    // A start requested while the last recording is still being stopped (from a message box of its
    // stop) would have its paths cleared and its file left unfinished by that stop.
    if (recording.stopping) {
        trace_event(L"start.refused_while_stopping");
        return fail_start();
    }
    hud_take_meter_samples = take_audio_meter_samples;

    // A countdown or an older saved window has no place beside a new recording.
    if (countdown_running()) cancel_countdown();
    close_saved_dialog();
    if (!hud.display_window) show_recording_hud();

    // Output names.
    if (command_line.output_path[0] == L'\0') {
        if (!ensure_directory(settings.OutputFolder)) {
            balloon_refusal(L"Output folder does not exist and could not be created.");
            return fail_start();
        }
        SYSTEMTIME local{};
        GetLocalTime(&local);
        if (!make_timestamped_paths(local)) {
            balloon_refusal(L"Cannot prepare output file path. Check output folder/path.");
            return fail_start();
        }
    } else if (!resolve_output_option()) {
        balloon_refusal(L"Cannot prepare output file path. Check output folder/path.");
        return fail_start();
    }

    // From here every trace event also goes to this recording's stop-trace sidecar.
    set_stoptrace_path(recording.final_path.c_str());

    // The folder must exist and take a new file.
    const std::wstring folder_path = parent_folder(recording.final_path);
    const wchar_t* folder = folder_path.c_str();
    if (folder_path.empty()) {
        balloon_refusal(L"Cannot prepare output folder. Check output folder/path.");
        return fail_start();
    }
    DWORD error = 0;
    if (!probe_folder_writable(folder, error)) {
        tray_report_problem(L"recording did not start");
        wchar_t reason[320];
        system_error_text(error, reason, std::size(reason));
        wchar_t text[1024];
        format_text(
            text, std::size(text),
            L"Output folder is not writable.\n\nFolder: %ls\nError: %ls\n\nIf this is a OneDrive or "
            L"protected folder, choose a local folder (for example C:\\Users\\<you>\\Videos\\Vorlith) "
            L"or allow Vorlith through Windows Controlled Folder Access.",
            folder, reason);
        show_notice(text, L"Cannot Start Recording", MB_ICONWARNING);
        trace_eventf(L"recording.start_failed reason=folder_not_writable error=%lu", error);
        return fail_start();
    }

    // The disk guard's check at the start.
    const bool guard_on = settings.EnableDiskGuard != 0 && settings.MinFreeSpaceMB > 0;
    bool disk_checked = false;
    uint64_t free_bytes = 0;
    if (guard_on) {
        if (!query_free_space(folder, free_bytes, error)) {
            wchar_t reason[320];
            system_error_text(error, reason, std::size(reason));
            wchar_t text[1024];
            format_text(
                text, std::size(text),
                L"Vorlith could not check free disk space, so recording was not started.\n\nFolder: "
                L"%ls\nError: %ls\n\nCheck that the folder exists and is available, or choose another "
                L"output folder in Settings.",
                folder, reason);
            tell_disk_refusal(text);
            trace_eventf(L"recording.start_failed reason=free_space_unknown error=%lu", error);
            return fail_start();
        }
        const uint64_t guard = disk_guard_bytes(settings.MinFreeSpaceMB);
        if (free_bytes < guard) {
            wchar_t free_text[free_space_text_capacity], guard_text[free_space_text_capacity];
            format_free_space(free_bytes, free_text);
            format_free_space(guard, guard_text);
            wchar_t text[1024];
            format_text(text, std::size(text),
                        L"Not enough free disk space to start recording.\n\nFolder: %ls\nFree space: "
                        L"%ls\nRequired: %ls (disk guard)\n\nFree some space on this drive, or choose "
                        L"another output folder in Settings.",
                        folder, free_text, guard_text);
            tell_disk_refusal(text);
            trace_eventf(L"recording.start_failed reason=disk_guard free_bytes=%llu", free_bytes);
            return fail_start();
        }
        disk_checked = true;
    }

    // The frame rate from the compositor and the governor's start values.
    DWM_TIMING_INFO timing{};
    timing.cbSize = sizeof timing; // 292
    const bool queried = SUCCEEDED(recording_start_platform.composition_timing(nullptr, &timing));
    const uint32_t compose_num = queried ? timing.rateCompose.uiNumerator : 0;
    const uint32_t compose_den = queried ? timing.rateCompose.uiDenominator : 0;
    const FrameRateChoice rate =
        choose_frame_rate(queried, compose_num, compose_den, settings.VideoMaxFramerate);
    wchar_t compositor[128];
    compositor_trace_text(queried, compose_num, compose_den, rate, compositor, std::size(compositor));
    trace_event(compositor);
    const GovernorStart governor =
        governor_start(settings.EnableAdaptiveGovernor != 0, rate.full_fps, settings.VideoBitrate,
                       settings.MinAdaptiveBitrateKbps, settings.MinAdaptiveFps);

    // The size of the recording is the capture's crop.
    const LONG width = capture.crop.right - capture.crop.left;
    const LONG height = capture.crop.bottom - capture.crop.top;
    if (width <= 0 || height <= 0) {
        balloon_refusal(L"The selected window has no capture area. It may be minimized or off-screen.");
        return fail_start();
    }

    // Audio clients (a failed start leaves none running).
    const WAVEFORMATEX* audio_format = nullptr;
    if (!start_audio_clients(app_window, audio_format)) {
        stop_started_audio(); // nothing runs after a failed audio start; this is only a safety net
        return fail_start();
    }

    // The encoder (its failures show their own messages and delete the file).
    EncoderConfig config{};
    config.width = static_cast<uint32_t>(width);
    config.height = static_cast<uint32_t>(height);
    config.framerate_num = rate.numerator;
    config.framerate_den = rate.denominator;
    config.audio_format = audio_format;
    // The system client is application-local exactly when start_audio_clients gave it the window.
    const bool application_local =
        settings.ApplicationLocalAudio && is_windows_build_19041_or_newer() && app_window != nullptr;
    config.audio_tracks =
        audio_track_list(settings.AudioTracks, {system_capture.client != nullptr, application_local,
                                                mic_capture.client != nullptr});
    config.settings = &settings;
    // The sink writer opens the file itself: a long path goes to it in extended-length form.
    if (!encoder_create(encoder, device, file_api_path(recording.temp_path).c_str(), config)) {
        recording.temp_path.clear();
        trace_event(L"recording.start_failed reason=encoder");
        stop_started_audio();
        return fail_start();
    }

    // A clean record, then the capture.
    reset_for_new_recording(rate, governor);
    if (!capture_start(settings.MouseCursor != 0, settings.ShowRecordingBorder != 0))
        trace_event(L"recording.capture_start_failed");

    // Timers: the audio tick with a client, the video tick always.
    if (system_capture.open || mic_capture.open || fallback_capture.open)
        SetTimer(main_window, main_timer_audio, 50, nullptr);
    const UINT_PTR video_timer = SetTimer(main_window, main_timer_video, 100, nullptr);
    trace_eventf(L"timer.video_set ret=%llu", static_cast<unsigned long long>(video_timer));

    // Running; the first problem of this recording is the one the tray shows.
    recording.active = true;
    if (!cli_mode) tray_clear_problem();

    // The disk guard's timer, and what the start-time check found.
    reset_disk_guard();
    if (!folder_path.empty() && (guard_on || (settings.ShowRecordingHUD && !cli_mode && !app_exiting))) {
        recording.disk_folder = folder_path;
        if (!SetTimer(main_window, main_timer_disk, 2000, nullptr)) {
            recording.disk_folder.clear();
            trace_event(L"disk.timer_failed");
        }
    }
    if (disk_checked) {
        recording.free_bytes = free_bytes;
        recording.free_known = true;
        recording.hud_low_space = free_bytes <= disk_warning_bytes(disk_guard_bytes(settings.MinFreeSpaceMB));
    }

    // The HUD, the tray and its status timer.
    hud_recording_running();
    tray_set_icon(tray_state_icon());
    tray_refresh_tooltip();
    if (!cli_mode && !app_exiting && recording.active && !recording.paused)
        SetTimer(main_window, main_timer_status, 1000, nullptr);

    // The display stays on while recording.
    recording.saved_execution_state = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    trace_event(L"recording.started");
}
