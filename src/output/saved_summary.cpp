/*
 * Builds the "Recording Saved" window's content and layout without touching any window: the
 * summary text is assembled from a ManifestInfo plus SavedSummaryExtras, and fit_saved_window
 * turns measured text and button sizes into window, text and button positions. Sizes are scaled
 * from 96-DPI pixels by one rounding helper, so saved_text_width_limit and the fit share the same
 * scaling. The delete question is built separately as a std::wstring so that a long path is never
 * cut off.
 */
#include "output/saved_summary.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/text_format.h"
#include "base/long_path.h"
#include "base/video_names.h"

namespace {

// Worked example: scale(700, 144) gives (100800 + 48) / 96 = 1050, and scale(8, 120) gives 1008 /
// 96 = 10. A 64-bit product keeps large values times dpi from overflowing int.
int scale(int value, unsigned dpi) {
    // MulDiv(value, dpi, 96) for the non-negative sizes used here: rounded to the nearest pixel.
    return static_cast<int>((static_cast<int64_t>(value) * dpi + 48) / 96);
}

const wchar_t* audio_sources_text(const ManifestInfo& info) {
    // A stream with neither source flag set also falls through to "None" at the end.
    if (!info.has_audio_stream) return L"None";
    if (info.microphone && info.system_audio) return L"Microphone + system audio";
    if (info.microphone) return L"Microphone";
    if (info.system_audio) return L"System audio";
    return L"None";
}

} // namespace

// Returns a pointer into `path` itself, not a copy. ':' counts as a separator, so "C:clip.mp4"
// yields "clip.mp4"; a path ending in a separator yields an empty name.
const wchar_t* path_file_name(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
    return name;
}

void build_saved_summary_text(const ManifestInfo& info, const SavedSummaryExtras& extras,
                              wchar_t (&out)[saved_summary_capacity]) {
    wchar_t duration[48] = L"unknown";
    if (info.has_times) {
        const unsigned long long ms = info.duration_ms;
        // 3723000 ms becomes "01:02:03". Hours are not wrapped, so 100 hours prints as "100".
        format_text(duration, std::size(duration), L"%02llu:%02llu:%02llu", ms / 3600000ull,
                    (ms / 60000ull) % 60ull, (ms / 1000ull) % 60ull);
    }

    wchar_t frame_rate[48] = L"unknown";
    // A zero denominator keeps "unknown" and avoids dividing by zero. 60/1 prints "60 fps", while
    // 30000/1001 prints "29.97 fps".
    if (info.fps_denominator != 0) {
        if (info.fps_numerator % info.fps_denominator == 0)
            format_text(frame_rate, std::size(frame_rate), L"%u fps",
                        info.fps_numerator / info.fps_denominator);
        else
            format_text(frame_rate, std::size(frame_rate), L"%.2f fps",
                        static_cast<double>(info.fps_numerator) / info.fps_denominator);
    }

    wchar_t profile[48] = L"";
    if (info.has_video_info)
        format_text(profile, std::size(profile), L" (%ls)", video_profile_display_name(info.video_profile));

    wchar_t audio_details[64] = L"";
    // audio_codec 1 is shown as FLAC and any other value as AAC; a channel count of 1 is mono and
    // anything else stereo. 48000 Hz prints as "48.0 kHz".
    if (info.has_audio_stream)
        format_text(audio_details, std::size(audio_details), L" (%ls, %.1f kHz, %ls)",
                    info.audio_codec == 1 ? L"FLAC" : L"AAC", info.audio_sample_rate / 1000.0,
                    info.audio_channels == 1 ? L"mono" : L"stereo");

    // A window recording with per-application audio that stayed silent: calls usually play through a
    // process outside the window's tree, which per-application capture cannot hear.
    const bool no_app_audio = info.has_audio_stream && info.system_audio && extras.application_local_audio &&
                              info.capture_mode == 1 && extras.system_peak_level <= 0.004f;

    wchar_t size[48] = L"unknown";
    if (info.size_bytes != 0)
        format_text(size, std::size(size), L"%.1f MB", static_cast<double>(info.size_bytes) / 1048576.0);

    wchar_t manifest[short_path_limit + 16]; // "Manifest: " and one file name (at most 255 units)
    if (extras.manifest_written)
        format_text(manifest, std::size(manifest), L"Manifest: %ls",
                    path_file_name(info.manifest_path.c_str()));
    else
        copy_text(manifest, std::size(manifest), L"Manifest: not written (see warning)");

    // Every piece is filled before this call, including the empty profile, details and warning
    // strings, so each %ls always has a string.
    format_text(out, saved_summary_capacity,
                L"%ls\n\nDuration: %ls\nResolution: %ux%u\nFrame rate: %ls\nCodec: %ls%ls\nAudio: %ls%ls%ls\n"
                L"Dropped frames: %llu\nDropped audio: %llu\nSize: %ls\n\n%ls",
                path_file_name(info.recording_path.c_str()), duration, info.width, info.height, frame_rate,
                video_codec_display_name(info.video_codec), profile, audio_sources_text(info), audio_details,
                no_app_audio ? L"\nNo app audio - for calls, turn Local Audio off." : L"",
                static_cast<unsigned long long>(info.dropped_frames),
                static_cast<unsigned long long>(info.dropped_audio), size, manifest);
}

int saved_text_width_limit(unsigned dpi) {
    return scale(700, dpi);
}

bool fit_saved_window(const SavedFitInput& in, SavedFit& out) {
    if (in.text_width <= 0 || in.text_height <= 0) return false;
    // Margin m surrounds the content and the gap g sits below the text. At 96 DPI with text
    // 400x100, a 200-wide button row and 23-high buttons, the client area is 416x149 and the
    // buttons sit at y 118.
    const int m = scale(8, in.dpi), g = scale(2, in.dpi);
    const int row_width = in.row_right - in.row_left;
    // The content is as wide as the wider of the text and the button row, and the buttons are
    // centred within it by button_shift.
    const int content_width = std::max(in.text_width, row_width);
    out.client_width = 2 * m + content_width;
    out.client_height = in.text_height + g + 3 * m + in.button_height;
    out.window_width = out.client_width + in.frame_width;
    out.window_height = out.client_height + in.frame_height;
    out.x = out.y = 0;
    if (in.have_work) {
        // A window larger than the work area sits at its top-left corner.
        out.x = in.work_left + std::max(0, (in.work_right - in.work_left - out.window_width) / 2);
        out.y = in.work_top + std::max(0, (in.work_bottom - in.work_top - out.window_height) / 2);
    }
    out.text_x = m;
    out.text_y = m;
    out.text_width = content_width;
    // The text box includes the gap g, so the drawn text keeps g below it before the margin above
    // the buttons.
    out.text_height = in.text_height + g;
    out.button_shift = m + std::max(0, (content_width - row_width) / 2);
    out.button_y = out.client_height - in.button_height - m;
    return true;
}

std::wstring saved_delete_question(const wchar_t* path) {
    // Built whole: a path of thousands of characters must not cut off the question's last sentence.
    return std::wstring(L"Delete this recording?\n\n") + (path ? path : L"") + L"\n\nThis cannot be undone.";
}
