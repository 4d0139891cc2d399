/*
 * Gathers the end-of-recording diagnostics into a DiagFacts record and writes them as UTF-8 text
 * beside the final recording. The values come from the settings, the Recording record, the
 * encoder's atomics and the three audio captures. A capture that is not open adds nothing, so its
 * fields keep the zero they got from the value initialisation. format_diag_sidecar turns the facts
 * into wide text, which is converted to UTF-8 and written through a newly created file. Any
 * failure along the way ends the function quietly, so the stop that calls it never depends on the
 * sidecar.
 */
#include "recording/diag_sidecar.h"

#include <windows.h>

#include <iterator>

#include "core/app.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
// The encoder's media headers must come before the audio headers (both define TIMECODE_SAMPLE, and
// only the encoder's side checks whether it exists).
#include "encode/encoder.h"
#include "audio/audio.h"
#include "core/recording.h"
#include "recording/stop_rules.h"

void write_diag_sidecar() {
    if (!settings.WriteDiagnostics || recording.final_path.empty()) return;
    const std::wstring path = recording.final_path + L".diag.txt";
    if (!path_fits_windows(path)) return; // longer than Windows takes: no sidecar rather than a cut name

    const Recording& r = recording;
    const Encoder& e = encoder;
    DiagFacts f{};
    f.config_capture_audio = settings.CaptureAudio != 0;
    f.config_capture_microphone = settings.CaptureMicrophone != 0;
    f.config_application_local_audio = settings.ApplicationLocalAudio != 0;
    f.active_system_audio = system_capture.open;
    f.active_microphone = mic_capture.open;
    f.callback_count = r.callback_count;
    f.callback_max_gap_ticks = static_cast<uint64_t>(r.callback_max_gap);
    f.work_total_ticks = r.work_total;
    f.interval_total_ticks = r.interval_total;
    f.frequency = static_cast<uint64_t>(qpc_frequency);
    f.video_duplicate_frames = e.video_duplicate_frames.load();
    f.video_stream_ticks = e.video_stream_ticks.load();
    f.video_sample_wait_failures = e.video_sample_wait_failures.load();
    f.audio_backpressure_events = e.audio_backpressure_events.load();
    f.encoder_audio_dropped = e.encoder_audio_dropped.load();
    f.audio_clock_jump_count = r.clock_jump_count;
    f.audio_clock_jump_total_ms = r.clock_jump_total_ms;
    if (system_capture.open) {
        f.audio_overflow_count = system_capture.overflow_count.load();
        f.audio_near_overflow_count = system_capture.near_overflow_count.load();
        f.audio_max_buffered_bytes = system_capture.max_buffered.load();
    }
    if (mic_capture.open) {
        f.mic_overflow_count = mic_capture.overflow_count.load();
        f.mic_near_overflow_count = mic_capture.near_overflow_count.load();
        f.mic_max_buffered_bytes = mic_capture.max_buffered.load();
    }
    // Whole-system audio and its fallback beside application-local audio are one system side here.
    const auto gap_ms = [](const AudioCapture& c) {
        // Converts the device gap from frames to milliseconds at the capture's own rate: 96000
        // frames at 48000 Hz give 2000 ms. A zero rate gives 0 instead of dividing by zero.
        const uint32_t rate = c.sample_format.samples_per_sec;
        return rate ? c.device_gap_frames.load() * 1000 / rate : 0;
    };
    // The system side sums over both captures, so the counts of the whole-system capture and its
    // fallback add up. The microphone's stream faults join the same total below.
    for (const AudioCapture* c : {&system_capture, &fallback_capture}) {
        if (!c->open) continue;
        f.audio_device_lost_count += c->device_lost_count.load();
        f.audio_device_gap_ms += gap_ms(*c);
        f.audio_stream_fault_count += c->stream_fault_count.load();
    }
    if (mic_capture.open) {
        f.mic_device_lost_count = mic_capture.device_lost_count.load();
        f.mic_device_gap_ms = gap_ms(mic_capture);
        f.audio_stream_fault_count += mic_capture.stream_fault_count.load();
    }
    wchar_t writer[32];
    utf8_to_wide(container_path_name(e.container_path), writer, 32);
    f.container_writer = writer;
    char tracks_utf8[96];
    audio_track_names_text(e.audio_tracks, tracks_utf8, sizeof tracks_utf8);
    wchar_t tracks[96];
    utf8_to_wide(tracks_utf8, tracks, 96);
    f.audio_tracks = tracks;
    wchar_t text[diag_text_capacity];
    format_diag_sidecar(f, text);

    char utf8[4096];
    // With a length of -1 the returned count includes the terminating zero. 0 means the conversion
    // failed, for instance when the text needs more than the 4096-byte buffer. 1 means only the
    // zero came back, so in both cases there is nothing to write.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 1) return;
    // Created new: an older sidecar is replaced, a link planted at the name is never written through.
    UniqueFile file = create_new_plain_file(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (!file) {
        trace_call_failed(L"recording.diag_sidecar_failed", L"CreateFileW", GetLastError());
        return;
    }
    DWORD written = 0;
    WriteFile(file.get(), utf8, static_cast<DWORD>(bytes - 1), &written, nullptr); // without the zero
}
