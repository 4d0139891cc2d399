/*
 * Turns settings and facts the dialog gathers into display texts, meter levels, start checks and
 * pixel positions, with no Windows call. The text builders write into caller buffers through
 * format_text and copy_text, and add optional lines with the local append_text. The disk block
 * relies on duration_estimate_text, and the test result relies on the two per-source result lines.
 * The meters run in order: meter_sample turns a raw peak into a level, meter_tick folds it into a
 * PreflightMeter, and meter_status reads it. apply_test_limits must be paired with
 * restore_test_limits, and preflight_text_widths gives the widths whose measured text heights feed
 * layout_preflight_controls.
 */
#include "ui/preflight/preflight_rules.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "core/audio_tracks.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "base/video_names.h"
#include "encode/encoder_rules.h"
#include "ui/hud/hud_rules.h"

namespace {

// Appends formatted text; a text that no longer fits is cut and terminated.
void append_text(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
    // The existing text must already be terminated; its length marks where the new text starts.
    const size_t used = wcslen(out);
    // With no room beyond the terminator (for example 9 units used of 10), nothing is appended.
    if (used + 1 >= capacity) return;
    va_list args;
    va_start(args, format);
    format_text_v(out + used, capacity - used, format, args);
    va_end(args);
}

// dBFS of a level, at least -60; the level is not clamped (a microphone gain of 200 reads +6).
double level_dbfs(float level) {
    // A level of 1.0 gives 0 dBFS and 0.5 about -6. A level of 0 makes log10 return minus
    // infinity, which the max lifts to -60.
    return std::max(-60.0, 20.0 * std::log10(static_cast<double>(level)));
}

} // namespace

// Integer division truncates: 119 s reads "about 1 min", and 3725 s reads "about 1 h 2 min".
void duration_estimate_text(uint64_t s, wchar_t* out, size_t capacity) {
    // The value is widened to unsigned long long to match the %llu conversions.
    const unsigned long long v = s;
    if (v < 60)
        format_text(out, capacity, L"about %llu s", v);
    else if (v < 3600)
        format_text(out, capacity, L"about %llu min", v / 60);
    else
        format_text(out, capacity, L"about %llu h %llu min", v / 3600, (v % 3600) / 60);
}

void disk_time_text(const Settings& s, const DiskFacts& disk, ByteTextFunction bytes_text, wchar_t* out,
                    size_t capacity) {
    // With no room at all, even the terminator is not written.
    if (capacity == 0) return;
    // Starts empty so the later append_text calls always find a terminated string.
    out[0] = L'\0';
    wchar_t free_text[64] = L"unknown";
    if (disk.ok) bytes_text(disk.free_bytes, free_text);
    // The guard counts only when it is enabled and has a non-zero size.
    const bool guard_on = s.EnableDiskGuard != 0 && s.MinFreeSpaceMB != 0;
    // Megabytes become bytes in 64 bits, so 500 MB reserves 524288000 bytes.
    const uint64_t guard = guard_on ? static_cast<uint64_t>(s.MinFreeSpaceMB) * 1048576ull : 0;
    wchar_t guard_text[64] = L"off";
    if (guard_on) bytes_text(guard, guard_text);
    // Only the space above the guard is usable. It is 0 when free space is at or below the guard
    // or the query failed, so the unsigned subtraction cannot wrap.
    const uint64_t usable = disk.ok && disk.free_bytes > guard ? disk.free_bytes - guard : 0;
    // The audio bitrate adds to the rate only when some audio source is on and the codec is AAC,
    // because FLAC has no fixed rate.
    const bool audio_on = s.CaptureAudio != 0 || s.CaptureMicrophone != 0;
    const bool aac = s.AudioCodec == audio_aac;
    double rate = s.VideoBitrate;
    if (audio_on && aac) rate += s.AudioBitrate;
    wchar_t time_text[duration_text_capacity] = L"unknown";
    // With a zero bitrate the time stays "unknown" instead of dividing by zero.
    if (disk.ok && rate > 0) {
        // Bytes become bits and kbit/s becomes bit/s: 10737418240 free bytes at 8000 kbit/s give
        // about 10737 s.
        const double seconds = static_cast<double>(usable) * 8.0 / (rate * 1000.0);
        // The cast drops the fractional second, so 10737 s reads "about 2 h 58 min".
        duration_estimate_text(static_cast<uint64_t>(seconds), time_text, duration_text_capacity);
    }
    // A failed query shows the system's error text (empty when null) and no estimate.
    if (!disk.ok) {
        format_text(out, capacity,
                    L"Disk and time\nFolder: %ls\nFree space: could not be checked (%ls)\nGuard: %ls",
                    s.OutputFolder, disk.error_text ? disk.error_text : L"", guard_text);
    } else {
        format_text(out, capacity,
                    L"Disk and time\nFolder: %ls\nFree space: %ls\nDisk guard: %ls (reserved)\nEstimated "
                    L"recording time: %ls\nAssumes a constant %u kbit/s video bitrate%ls. Container "
                    L"overhead and any file-size limit are not included.",
                    s.OutputFolder, free_text, guard_text, time_text, s.VideoBitrate,
                    audio_on && aac ? L" and the configured AAC audio bitrate" : L"");
    }
    // The audio notes follow either branch, so they also appear when free space could not be
    // checked.
    if (!audio_on) append_text(out, capacity, L"\nAudio is off.");
    if (audio_on && !aac)
        append_text(out, capacity,
                    L"\nFLAC has no fixed bitrate, so the estimate uses video bitrate only and may "
                    L"overestimate.");
    // The limit note needs both the enable flag and a non-zero length.
    if (s.EnableLimitLength != 0 && s.LimitLength != 0) {
        wchar_t line[128];
        // The note is formatted into its own 128-unit buffer, then appended as a plain %ls
        // argument.
        format_text(line, 128, L"\nThe %u-second recording limit may stop earlier.", s.LimitLength);
        append_text(out, capacity, L"%ls", line);
    }
}

void encoder_summary_text(const Settings& s, const EncoderFacts& facts, wchar_t* out, size_t capacity) {
    // Width and height stay 0 when either is unknown, which later shows "unknown target size".
    uint32_t w = facts.width, h = facts.height;
    if (w != 0 && h != 0) {
        // Only a known size is passed through fit_output_size with the configured maximum width
        // and height.
        const OutputSize fitted = fit_output_size(w, h, s.VideoMaxWidth, s.VideoMaxHeight);
        w = fitted.width;
        h = fitted.height;
    }
    wchar_t rate[64];
    // A fixed maximum frame rate wins. Otherwise the display's rate is shown only when a monitor
    // answered with 2 Hz or more, since 0 and 1 mean the hardware default.
    if (s.VideoMaxFramerate != 0)
        format_text(rate, 64, L"%u fps (max)", s.VideoMaxFramerate);
    else if (facts.has_monitor && facts.display_hz >= 2)
        format_text(rate, 64, L"automatic (display, %u Hz)", facts.display_hz);
    else
        copy_text(rate, 64, L"automatic (display rate)");
    wchar_t size[64];
    if (w != 0 && h != 0)
        format_text(size, 64, L"%ux%u", w, h);
    else
        copy_text(size, 64, L"unknown target size");
    format_text(out, capacity, L"Encoder\n%ls (%ls), %ls\n%ls at %ls, %u kbit/s\nContainer: %ls",
                video_codec_display_name(static_cast<int32_t>(s.VideoCodec)),
                video_profile_display_name(static_cast<int32_t>(s.VideoProfile)),
                s.HardwareEncoder != 0 ? L"GPU encoder requested" : L"software encoder", size, rate,
                s.VideoBitrate, container_display_name(s.FragmentedOutput));
    // The three flags are system audio, application-local audio (only when system audio is on and
    // the facts allow it), and the microphone.
    const AudioTrackList tracks =
        audio_track_list(s.AudioTracks, {s.CaptureAudio != 0, s.CaptureAudio != 0 && facts.application_audio,
                                         s.CaptureMicrophone != 0});
    // With no tracks the block ends without an audio line.
    if (tracks.count == 0) return;
    // The track names are narrow characters, hence the 96-byte char buffer and the %hs conversion.
    char names[96];
    audio_track_names_text(tracks, names, sizeof names);
    append_text(out, capacity, L"\nAudio tracks: %hs", names);
}

float meter_sample(uint32_t peak, uint32_t gain_percent) {
    // The peak is capped at 1000000 (full scale) before it becomes a 0 to 1 level.
    const float level = static_cast<float>(std::min<uint32_t>(peak, 1000000)) / 1000000.0f;
    // The gain is capped at 200 percent, so a peak of 500000 at a gain of 150 gives 0.5 × 1.5 =
    // 0.75.
    return static_cast<float>(std::min<uint32_t>(gain_percent, 200)) / 100.0f * level;
}

void meter_tick(PreflightMeter& meter, float sample, int64_t now_ms) {
    // The loud time follows the raw sample, not the decayed level, so the decay tail never counts
    // as sound.
    if (sample > meter_loud_threshold) meter.last_loud_ms = now_ms;
    // The level rises at once to a louder sample and otherwise falls geometrically: 1.0 becomes
    // 0.72, then about 0.52, on silent ticks.
    meter.level = std::max(sample, meter.level * meter_decay);
}

void meter_status(bool on, bool unavailable, float level, int64_t ms_since_loud, bool microphone,
                  wchar_t* out, size_t capacity) {
    // The checks run in priority order. The quiet check comes before the level, so a decaying bar
    // still reads as no sound after 2000 ms.
    if (!on)
        copy_text(out, capacity, L"Off");
    else if (unavailable)
        copy_text(out, capacity, microphone ? L"Unavailable - choose another device" : L"Unavailable");
    else if (ms_since_loud >= meter_quiet_ms)
        copy_text(out, capacity,
                  microphone ? L"No sound detected - check the microphone" : L"No audio playing");
    else if (level > 0.00001f)
        format_text(out, capacity, L"%.0f dBFS", level_dbfs(level));
    else
        copy_text(out, capacity, L"Listening...");
}

// Mode 2 needs a monitor and mode 1 a usable window. Any other mode, 3 included, needs a chosen
// region with positive width and height.
const wchar_t* preflight_target_problem(const TargetFacts& t) {
    switch (t.mode) {
    case 2:
        if (!t.has_monitor) return L"Choose a monitor before starting.";
        return nullptr;
    case 1:
        if (!t.window_usable)
            return L"The selected window is no longer available. Choose Refresh and pick another window.";
        return nullptr;
    default:
        // A rectangle whose right edge equals its left (zero width) is refused just like an
        // unchosen one.
        if (!t.region_chosen || t.region_right <= t.region_left || t.region_bottom <= t.region_top)
            return L"Choose Select region, drag the area, then press Enter before starting.";
        return nullptr;
    }
}

SavedTestLimits apply_test_limits(Settings& s) {
    // The three values are taken before they are overwritten; the caller must hand this result
    // back to restore_test_limits.
    const SavedTestLimits saved{s.EnableLimitLength, s.LimitLength, s.EnableLimitSize};
    s.EnableLimitLength = 1;
    // The size limit goes off so only the 5-second length stops the test.
    s.EnableLimitSize = 0;
    s.LimitLength = 5;
    return saved;
}

void restore_test_limits(Settings& s, const SavedTestLimits& saved) {
    s.EnableLimitLength = saved.enable_limit_length;
    s.LimitLength = saved.limit_length;
    s.EnableLimitSize = saved.enable_limit_size;
}

// The microphone peak is judged against the meters' loud threshold. Off comes before not started,
// which comes before the signal check.
void microphone_result_line(const TestResultFacts& f, wchar_t* out, size_t capacity) {
    if (!f.capture_microphone)
        copy_text(out, capacity, L"Microphone: off");
    else if (!f.microphone_started)
        copy_text(out, capacity, L"Microphone: did not start");
    else if (f.mic_peak > meter_loud_threshold)
        format_text(out, capacity, L"Microphone: signal detected (%.0f dBFS)", level_dbfs(f.mic_peak));
    else
        copy_text(out, capacity, L"Microphone: no signal - check the device or mute");
}

// The local-audio hint appears only for a silent system source while window capture (mode 1) and
// application-local audio are both set.
void system_result_line(const TestResultFacts& f, wchar_t* out, size_t capacity) {
    if (!f.capture_audio)
        copy_text(out, capacity, L"System audio: off");
    else if (!f.system_started)
        copy_text(out, capacity, L"System audio: did not start");
    else if (f.system_peak > meter_loud_threshold)
        format_text(out, capacity, L"System audio: signal detected (%.0f dBFS)", level_dbfs(f.system_peak));
    else if (f.application_local_audio && f.capture_mode == 1)
        copy_text(out, capacity, L"System audio: silent (calls need Local Audio off)");
    else
        copy_text(out, capacity, L"System audio: no sound was playing");
}

void test_result_text(const TestResultFacts& f, wchar_t* out, size_t capacity) {
    // Both lines are built first into fixed buffers of result_line_capacity, then joined into out.
    wchar_t mic[result_line_capacity], system[result_line_capacity];
    microphone_result_line(f, mic, result_line_capacity);
    system_result_line(f, system, result_line_capacity);
    // A null or empty file name counts as no saved file. Then only the two result lines follow the
    // failure sentence.
    if (f.file_name && f.file_name[0] != L'\0')
        format_text(out, capacity, L"5-second test saved as %ls.\n%ls. %ls. %lsTest file kept.", f.file_name,
                    mic, system,
                    f.manifest_written ? L"Manifest written beside the test file. "
                                       : L"Manifest was not written. ");
    else
        format_text(out, capacity, L"The 5-second test did not save a file.\n%ls\n%ls", mic, system);
}

void monitor_label_text(int position, bool primary, wchar_t* out, size_t capacity) {
    format_text(out, capacity, L"Monitor %d%ls", position, primary ? L" (primary)" : L"");
}

void window_label_text(const wchar_t* title, const wchar_t* image_path, wchar_t* out, size_t capacity) {
    // The label never exceeds window_label_capacity, even in a larger buffer.
    const size_t limit = std::min(capacity, window_label_capacity);
    if (image_path && image_path[0] != L'\0') {
        const wchar_t* name = image_path;
        // The name starts after the last backslash or slash, so "C:\Apps\tool.exe" gives
        // "tool.exe".
        for (const wchar_t* p = image_path; *p; ++p)
            if (*p == L'\\' || *p == L'/') name = p + 1;
        format_text(out, limit, L"%ls  (%ls)", title, name);
    } else {
        copy_text(out, limit, title);
    }
}

void target_summary_text(const SummaryFacts& f, wchar_t* out, size_t capacity) {
    // In modes 1 and 2 without a target, the text falls through to "not selected".
    if (f.mode == 2 && f.has_target)
        format_text(out, capacity, L"Target: %ls\nWhole-monitor capture.",
                    f.label ? f.label : L"Unknown monitor");
    else if (f.mode == 1 && f.has_target)
        format_text(out, capacity, L"Target: %ls\nWindow capture.", f.label ? f.label : L"Unknown window");
    else if (f.mode == 3 && f.region_chosen)
        format_text(out, capacity, L"Target: region %ldx%ld on %ls.", static_cast<long>(f.region_width),
                    static_cast<long>(f.region_height), f.label ? f.label : L"Unknown monitor");
    else if (f.mode == 3)
        copy_text(out, capacity,
                  L"Target: no region selected yet.\nChoose Select region, drag the area, then press Enter.");
    else
        copy_text(out, capacity, L"Target: not selected.");
}

PreviewRect fit_preview(int32_t w, int32_t h, int32_t cw, int32_t ch) {
    // Any non-positive size yields an empty rectangle, which callers treat as nothing to draw.
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return {0, 0, 0, 0};
    // The picture first takes the box's full width. Products are 64-bit, so large pixel sizes
    // cannot overflow.
    int64_t dh = static_cast<int64_t>(h) * cw / w;
    int64_t dw = cw;
    // When too tall, the height is fitted instead. 1080×1920 into 240×135 gives a height of 135, a
    // width of 75 (truncated) and x = 82.
    if (ch < dh) {
        dh = ch;
        dw = static_cast<int64_t>(w) * ch / h;
    }
    // The leftover space is split evenly to centre the picture; an odd leftover puts the extra
    // pixel on the right or bottom.
    return {static_cast<int32_t>((cw - dw) / 2), static_cast<int32_t>((ch - dh) / 2),
            static_cast<int32_t>(dw), static_cast<int32_t>(dh)};
}

OutlineRect preview_outline(const PreviewRect& p, int32_t w, int32_t h, const OutlineRect& r) {
    // MulDiv rounds half away from zero; the picture's coordinates are never negative here.
    const auto scale = [](int32_t v, int32_t num, int32_t den) {
        // v × num uses 64 bits before the division.
        const int64_t product = static_cast<int64_t>(v) * num;
        // Half a denominator is added before dividing, so 7 × 240 / 1920 = 0.875 rounds to 1.
        const int64_t rounded = product >= 0 ? (product + den / 2) / den : -((-product + den / 2) / den);
        return static_cast<int32_t>(rounded);
    };
    // This guards the divisions by the picture size.
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    // The scaled edges are offset by the fitted picture's position inside the box.
    return {p.x + scale(r.left, p.w, w), p.y + scale(r.top, p.h, h), p.x + scale(r.right, p.w, w),
            p.y + scale(r.bottom, p.h, h)};
}

int preflight_control_index(uint16_t id) {
    // A linear search over the creation-order table.
    for (size_t i = 0; i < preflight_control_count; ++i)
        if (preflight_control_ids[i] == id) return static_cast<int>(i);
    return -1;
}

PreflightTextWidths preflight_text_widths(unsigned dpi) {
    // Every size passes through dpi_scale, so these widths match the columns
    // layout_preflight_controls builds from the same base numbers.
    const auto S = [dpi](int v) { return dpi_scale(v, dpi); };
    const int32_t LC = S(240), RC = S(420), g = S(6);
    // The status width spans both columns plus the gap, the same W the layout uses for the status
    // line.
    return {LC - 2, LC, RC, LC + g + RC};
}

PreflightLayout layout_preflight_controls(const LayoutInput& in) {
    const auto S = [&in](int v) { return dpi_scale(v, in.dpi); };
    const int32_t M = S(10), g = S(6), RH = S(20), LW = S(58), MH = S(14), LC = S(240), RC = S(420),
                  BH = S(28);
    // The result starts zeroed. place indexes it directly by preflight_control_index, so every id
    // placed must appear in preflight_control_ids.
    PreflightLayout out{};
    const auto place = [&out](uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
        out.controls[preflight_control_index(id)] = {x, y, w, h};
    };
    // Left column: the lists, the region and refresh buttons, the 16:9 preview, summary and encoder.
    place(id_mode_label, M, M, LW, RH);
    place(id_target_label, M, M + RH + g, LW, RH);
    place(id_mode_list, M + LW, M, LC - LW, RH);
    place(id_target_list, M + LW, M + RH + g, LC - LW, RH);
    // The first row below the two list rows and their gaps.
    const int32_t y1 = M + 2 * RH + 2 * g;
    place(id_select_region, M, y1, S(120), RH);
    place(id_refresh, M + S(128), y1, S(90), RH);
    // The preview box is 16:9 at the column width; a width of 240 gives 135.
    const int32_t PH = LC * 9 / 16;
    place(id_preview, M, y1 + RH + g, LC, PH);
    const int32_t PB = y1 + RH + g + PH;
    // The summary keeps at least one row's height even when its text is empty.
    const int32_t SH = std::max(RH, S(4) + in.summary_height);
    place(id_summary, M, PB + g, LC, SH);
    const int32_t EH = S(4) + in.encoder_height;
    place(id_encoder_text, M, PB + g + SH + g, LC, EH);
    // The bottom of the left column, used to align the button band.
    const int32_t LB = PB + 2 * g + SH + EH;
    // Right column: microphone, system audio, disk and time.
    const int32_t u = M + LC + g;
    place(id_microphone, u, M, RC, RH);
    place(id_microphone_list, u, M + RH, RC, RH);
    place(id_microphone_meter, u, M + 2 * RH + S(4), RC, MH);
    place(id_microphone_status, u, M + 2 * RH + S(8) + MH, RC, RH);
    // The system-audio block starts below the microphone checkbox, list, meter and status.
    const int32_t ys = M + 3 * RH + S(8) + MH;
    place(id_system_audio, u, ys, RC, RH);
    place(id_system_meter, u, ys + RH + S(4), RC, MH);
    place(id_system_status, u, ys + RH + S(8) + MH, RC, RH);
    const int32_t yd = ys + 2 * RH + S(8) + MH;
    const int32_t DH = S(4) + in.disk_height;
    place(id_disk_text, u, yd, RC, DH);
    const int32_t RB = yd + DH;
    // Bottom: the status line across both columns, then the buttons right-aligned.
    const int32_t W = LC + g + RC;
    // The bottom band starts below the taller column, with extra space under the right one.
    const int32_t Y = std::max(RB + S(6), LB);
    int32_t TH = in.status_height;
    int32_t B = Y + g;
    // An empty status text (height 0) takes no space, and the buttons move up to Y + g.
    if (TH > 0) {
        TH += S(4);
        place(id_status_text, M, Y + g, W, TH);
        B = Y + g + TH + g;
    } else {
        place(id_status_text, M, Y, W, TH);
    }
    // The buttons are laid out from the right edge leftward: Close, Settings, Test, then Start,
    // separated by gaps.
    int32_t x = M + W - S(80);
    place(id_close, x, B, S(80), BH);
    x -= g + S(100);
    place(id_settings, x, B, S(100), BH);
    x -= g + S(140);
    place(id_test, x, B, S(140), BH);
    x -= g + S(150);
    place(id_start, x, B, S(150), BH);
    // The window size adds the non-client frame to the client area.
    const int32_t width = W + 2 * M + in.frame_width, height = B + BH + M + in.frame_height;
    int32_t wx = 0, wy = 0;
    if (in.has_work_area) {
        // The window is centred on the work area. When it is larger, the max keeps it at the work
        // area's left or top edge. Without a work area it stays at 0, 0.
        wx = in.work_left + std::max(0, (in.work_right - in.work_left - width) / 2);
        wy = in.work_top + std::max(0, (in.work_bottom - in.work_top - height) / 2);
    }
    out.window = {wx, wy, width, height};
    return out;
}
