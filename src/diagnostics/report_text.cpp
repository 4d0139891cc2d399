/*
 * Composes the four text files of a diagnostic report into fixed ReportText buffers, and builds
 * the Windows and display lines that ReportMachine carries. Each compose_ function clears its
 * buffer and then fills it through report_append, which turns every later append into a no-op once
 * the buffer is full. The record's include_full_paths flag decides whether paths, names and the
 * microphone id are written as they are or as "[redacted]". The record's diagnostics statistics
 * decide which diagnostics lines appear. The anonymous-namespace helpers turn setting numbers and
 * ids into words.
 */
#include "diagnostics/report_text.h"

#include <cstdarg>
#include <iterator>

#include "core/text_format.h"
#include "base/video_names.h"
#include "diagnostics/report_rules.h"

namespace {

// Any nonzero value counts as on, so a flag stored as 2 still prints "on".
const wchar_t* on_off(uint32_t value) {
    return value ? L"on" : L"off";
}

// Maps a PCI vendor id to a name, covering only the four ids listed; system.txt prints the raw id
// next to it, so an unlisted vendor stays identifiable.
const wchar_t* vendor_name(uint32_t vendor) {
    switch (vendor) {
    case 0x8086: return L"Intel";
    case 0x10DE: return L"NVIDIA";
    case 0x1002: return L"AMD";
    case 0x1414: return L"Microsoft";
    default: return L"unknown";
    }
}

// The numbers are wProcessorArchitecture values as ReportMachine stores them; any value not listed
// prints "unknown".
const wchar_t* architecture_name(uint32_t architecture) {
    switch (architecture) {
    case 9: return L"x64";
    case 0: return L"x86";
    case 12: return L"arm64";
    default: return L"unknown";
    }
}

// Only AudioCodec 1 is FLAC; every other value, including out-of-range ones, prints as AAC.
const wchar_t* audio_codec_text(const Settings& s) {
    return s.AudioCodec == 1 ? L"FLAC" : L"AAC";
}

// Only presets 0 and 2 have names of their own; every other value, including an unknown one,
// prints as Balanced.
const wchar_t* preset_text(uint32_t preset) {
    if (preset == 0) return L"Performance";
    if (preset == 2) return L"Quality";
    return L"Balanced";
}

// The adapter report.txt names: the selected one; else the last hardware one; else the first.
const ReportAdapter* main_adapter(const ReportRecord& r) {
    // With no adapters there is nothing to name; compose_report_text then prints "unknown" for
    // both the GPU and its driver.
    if (r.adapter_count == 0) return nullptr;
    for (uint32_t i = 0; i < r.adapter_count; ++i)
        if (r.adapters[i].selected) return &r.adapters[i];
    // Scans backwards so that, among several hardware adapters, the one listed last wins.
    for (uint32_t i = r.adapter_count; i-- > 0;)
        if (!r.adapters[i].software) return &r.adapters[i];
    // Reached only when every adapter is a software one.
    return &r.adapters[0];
}

} // namespace

// Clearing writes the terminator as well as resetting the length, so a text composed with no
// appends is a valid empty string.
void report_clear(ReportText& out) {
    out.text[0] = L'\0';
    out.length = 0;
}

void report_append(ReportText& out, const wchar_t* format, ...) {
    // Once only the terminator's slot is left, nothing more can fit. For example, at length 16383
    // of 16384 every further call returns at once.
    if (out.length + 1 >= report_text_capacity) return;
    va_list args;
    va_start(args, format);
    // Formats straight into the free tail of the buffer, which is capacity minus length wide, so
    // the write cannot pass the end.
    const int n = format_text_v(out.text + out.length, report_text_capacity - out.length, format, args);
    va_end(args);
    // A negative count is treated as a full buffer: the length jumps to capacity minus one, and
    // the check above then blocks every later append, so a cut text never grows again.
    out.length = n >= 0 ? out.length + static_cast<size_t>(n) : report_text_capacity - 1;
}

const wchar_t* full_paths_text(bool included) {
    return included ? L"included as written" : L"not included (redacted)";
}

std::wstring report_windows_text(uint32_t major, uint32_t minor, uint32_t build,
                                 const std::wstring& display_version) {
    // Windows 11 still reports major version 10, so the build number tells the two apart. For
    // example, 10.0.19045 gives "Windows 10" and 10.0.22631 gives "Windows 11"; any major version
    // below 10 gives plain "Windows".
    const wchar_t* product = major < 10 ? L"Windows" : build < 22000 ? L"Windows 10" : L"Windows 11";
    wchar_t text[256];
    // The middle argument adds a space only when there is a display version. So (10, 0, 19045,
    // "22H2") gives "Windows 10 22H2 (10.0.19045)", and an empty version gives "Windows 10
    // (10.0.19045)" with no double space.
    format_text(text, std::size(text), L"%ls%ls%ls (%lu.%lu.%lu)", product,
                display_version.empty() ? L"" : L" ", display_version.c_str(),
                static_cast<unsigned long>(major), static_cast<unsigned long>(minor),
                static_cast<unsigned long>(build));
    return text;
}

std::wstring report_display_text(bool have_mode, uint32_t width, uint32_t height, uint32_t refresh_hz,
                                 uint32_t dpi) {
    // 96 DPI is 100%, and the integer division rounds down: 96 gives 100, 120 gives 125, 144 gives
    // 150, and 100 gives 104.
    const uint32_t scale = dpi * 100 / 96;
    wchar_t text[128];
    if (have_mode)
        format_text(text, std::size(text), L"%lux%lu @ %lu Hz; system DPI %u (%u%%)",
                    static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                    static_cast<unsigned long>(refresh_hz), dpi, scale);
    else
        format_text(text, std::size(text), L"unknown; system DPI %u (%u%%)", dpi, scale);
    return text;
}

void compose_settings_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                           ReportText& out) {
    // Read once here; every path, the microphone id and the settings file below depend on it.
    const bool full = record.include_full_paths;
    report_clear(out);
    report_append(out, L"Vorlith settings at the time of the report\n");
    report_append(out, L"==========================================\n\n");
    // Prints the same two texts as full_paths_text.
    report_append(out, L"Full folder paths: %ls\n",
                  full ? L"included as written" : L"not included (redacted)");
    report_append(out, L"Settings file: %ls\n\n", full ? machine.settings_path.c_str() : L"[redacted]");
    report_append(out, L"Capture\n-------\n");
    report_append(out, L"Mouse cursor: %ls\n", on_off(s.MouseCursor));
    report_append(out, L"Client area only: %ls\n", on_off(s.OnlyClientArea));
    report_append(out, L"Recording border: %ls\n", on_off(s.ShowRecordingBorder));
    report_append(out, L"Keep rounded corners: %ls\n", on_off(s.KeepRoundedWindowCorners));
    report_append(out, L"GPU encoder requested: %ls\n", on_off(s.HardwareEncoder));
    report_append(out, L"Prefer integrated GPU: %ls\n", on_off(s.HardwarePreferIntegrated));
    report_append(out, L"Start delay (seconds): %u\n", s.StartDelaySec);
    report_append(out, L"Start countdown overlay: %ls\n", on_off(s.ShowStartCountdownOverlay));
    report_append(out, L"Show pre-flight before recording: %ls\n", on_off(s.ShowPreflight));
    report_append(out, L"Show recording HUD: %ls\n\n", on_off(s.ShowRecordingHUD));
    report_append(out, L"Output\n------\n");
    report_append(out, L"Output folder: %ls\n", full ? s.OutputFolder : L"[redacted]");
    report_append(out, L"Open folder when finished: %ls\n", on_off(s.OpenFolder));
    report_append(out, L"Crash-safe output: %ls\n", on_off(s.FragmentedOutput));
    report_append(out, L"Length limit: %ls (%u seconds)\n", on_off(s.EnableLimitLength), s.LimitLength);
    report_append(out, L"Size limit: %ls (%u MB)\n", on_off(s.EnableLimitSize), s.LimitSize);
    report_append(out, L"Disk guard: %ls\n", on_off(s.EnableDiskGuard));
    report_append(out, L"Minimum free space (MB): %u\n\n", s.MinFreeSpaceMB);
    report_append(out, L"Video\n-----\n");
    report_append(out, L"Codec: %ls\n", video_codec_display_name(static_cast<int32_t>(s.VideoCodec)));
    report_append(out, L"Profile: %ls\n", video_profile_display_name(static_cast<int32_t>(s.VideoProfile)));
    report_append(out, L"Maximum width: %u\n", s.VideoMaxWidth);
    report_append(out, L"Maximum height: %u\n", s.VideoMaxHeight);
    // A frame-rate limit of 0 means the display rate is used, so it is written as words instead of
    // the number 0.
    if (s.VideoMaxFramerate == 0)
        report_append(out, L"Maximum frame rate: automatic (display rate)\n");
    else
        report_append(out, L"Maximum frame rate: %u\n", s.VideoMaxFramerate);
    report_append(out, L"Bitrate (kbit/s): %u\n", s.VideoBitrate);
    report_append(out, L"Adaptive governor: %ls\n", on_off(s.EnableAdaptiveGovernor));
    report_append(out, L"Minimum adaptive frame rate: %u\n", s.MinAdaptiveFps);
    report_append(out, L"Minimum adaptive bitrate (kbit/s): %u\n", s.MinAdaptiveBitrateKbps);
    report_append(out, L"Constant frame rate: %ls\n",
                  s.ConstantFrameRate ? L"on (one frame per interval, a still picture repeated)"
                                      : L"off (frames as the screen changes)");
    report_append(out, L"Gamma-correct resize: %ls\n", on_off(s.GammaCorrectResize));
    report_append(out, L"Improved colour conversion: %ls\n", on_off(s.ImprovedColorConversion));
    report_append(out, L"Quality preset: %ls\n\n", preset_text(s.LastPreset));
    report_append(out, L"Audio\n-----\n");
    report_append(out, L"System audio: %ls\n", on_off(s.CaptureAudio));
    report_append(out, L"Application-local audio: %ls\n", on_off(s.ApplicationLocalAudio));
    report_append(out, L"Codec: %ls\n", audio_codec_text(s));
    report_append(out, L"Channels: %u\n", s.AudioChannels);
    report_append(out, L"Sample rate: %u\n", s.AudioSamplerate);
    report_append(out, L"Bitrate (kbit/s): %u\n", s.AudioBitrate);
    report_append(out, L"Microphone: %ls\n", on_off(s.CaptureMicrophone));
    // An empty device id prints "[default]" even when paths are redacted, because it names no
    // device. Only a chosen id is subject to redaction.
    const wchar_t* microphone = s.MicrophoneDeviceId[0] == L'\0' ? L"[default]"
                                : full                           ? s.MicrophoneDeviceId
                                                                 : L"[redacted]";
    report_append(out, L"Microphone device: %ls\n", microphone);
    report_append(out, L"Microphone volume: %u\n", s.MicrophoneVolume);
    report_append(out, L"Separate audio tracks: %ls\n\n",
                  s.AudioTracks ? L"on (the mix, then each source on a track of its own)"
                                : L"off (one mixed track)");
    report_append(out, L"Diagnostics\n-----------\n");
    report_append(out, L"Write diagnostic logs: %ls\n", on_off(s.WriteDiagnostics));
}

void compose_system_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                         ReportText& out) {
    report_clear(out);
    report_append(out, L"Vorlith system information\n");
    report_append(out, L"============================\n\n");
    report_append(out, L"Windows: %ls\n", machine.windows.c_str());
    // The second field is fixed text. Only the machine's native architecture comes from
    // ReportMachine.
    report_append(out, L"Architecture: %ls (Vorlith: %ls)\n", architecture_name(machine.native_architecture),
                  L"x64");
    report_append(out, L"Display: %ls\n\n", machine.display.c_str());
    report_append(out, L"GPU\n---\n");
    // One block per adapter, numbered from 1; an adapter that is both software and selected gets
    // both notes.
    for (uint32_t i = 0; i < record.adapter_count; ++i) {
        const ReportAdapter& a = record.adapters[i];
        report_append(out, L"Adapter %u: %ls%ls%ls\n", i + 1, a.description,
                      a.software ? L" (software adapter)" : L"",
                      a.selected ? L" (selected for GPU encoding)" : L"");
        report_append(out, L"  Vendor: %ls (0x%04X)\n", vendor_name(a.vendor_id), a.vendor_id);
        report_append(out, L"  Device ID: 0x%04X\n", a.device_id);
        report_append(out, L"  Subsystem ID: 0x%08X\n", a.subsys_id);
        report_append(out, L"  Driver version: %ls\n", a.driver_version);
        // Shifting right by 20 turns bytes into whole MB, rounded down: 4294967296 bytes prints as
        // 4096 MB.
        report_append(out, L"  Dedicated video memory: %llu MB\n",
                      static_cast<unsigned long long>(a.dedicated_video_memory >> 20));
    }
    // Prints a single placeholder line so the GPU section is never empty.
    if (record.adapter_count == 0) report_append(out, L"Adapter: unknown (DXGI returned no adapters)\n");
    // With the GPU encoder off, the integrated-GPU preference is not mentioned at all.
    const wchar_t* encoder = !s.HardwareEncoder           ? L"software encoding"
                             : s.HardwarePreferIntegrated ? L"GPU requested, integrated preferred"
                                                          : L"GPU requested, high performance preferred";
    report_append(out, L"\nEncoder setting: %ls\n", encoder);
    report_append(out, L"Codec: %ls %ls, %u kbit/s\n",
                  video_codec_display_name(static_cast<int32_t>(s.VideoCodec)),
                  video_profile_display_name(static_cast<int32_t>(s.VideoProfile)), s.VideoBitrate);
    report_append(out, L"Container: %ls\n\n", container_display_name(s.FragmentedOutput));
    report_append(out, L"Identity\n--------\n");
    // With full paths, the program path is written as well. The redacted branch drops that line
    // entirely instead of writing "[redacted]", and adds a note in its place.
    if (record.include_full_paths) {
        report_append(out, L"Computer name: %ls\n", machine.computer_name.c_str());
        report_append(out, L"User name: %ls\n", machine.user_name.c_str());
        report_append(out, L"Settings file: %ls\n", machine.settings_path.c_str());
        report_append(out, L"Program: %ls\n", machine.program_path.c_str());
    } else {
        report_append(out, L"Computer name: [redacted]\n");
        report_append(out, L"User name: [redacted]\n");
        report_append(out, L"Settings file: [redacted]\n");
        report_append(out, L"Full folder paths were not included in this report.\n");
    }
}

void compose_readme_text(const ReportRecord& record, ReportText& out) {
    report_clear(out);
    report_append(out, L"Vorlith diagnostic report\n");
    report_append(out, L"===========================\n\n");
    report_append(out, L"Created: %ls (local time)\n\n", record.created_local.c_str());
    report_append(out,
                  L"This folder was created by the Vorlith tray action \"Create diagnostic report...\".\n"
                  L"It is a local snapshot to help diagnose a problem. Nothing was uploaded, and\n"
                  L"Vorlith made no network connection to create it.\n\n");
    report_append(out, L"What is included\n----------------\n");
    report_append(out, L"- report.txt: plain-language summary and the report size.\n");
    report_append(out, L"- settings.txt: the Vorlith settings that were active, sanitized.\n");
    report_append(out, L"- system.txt: Windows build, architecture, display, GPU and driver.\n");
    // README's list of contents follows record.diagnostics.enabled, so it matches whether a
    // diagnostics folder was written.
    if (record.diagnostics.enabled)
        report_append(out, L"- diagnostics\\: the newest few megabytes of the opt-in Vorlith\n"
                           L"  diagnostic logs (run trace and per-recording stop/diagnostic sidecars).\n"
                           L"  Large logs are cut to their last part and say so at the top of the file.\n\n");
    else
        report_append(out, L"- No diagnostic logs: diagnostic logging was off when this report was made.\n"
                           L"  The rest of the report is still useful.\n\n");
    report_append(out, L"What is deliberately excluded\n------------------------------\n");
    report_append(out, L"Video, audio, transcripts, recording manifests, screenshots and recovered\n"
                       L"recording lists are never included. The report contains no .mp4, .wav or\n"
                       L".json file and no other recording artifact. The settings file is a selected\n"
                       L"summary, not a copy of the whole INI.\n\n");
    report_append(out, L"Full folder paths\n-----------------\n");
    // The full-paths paragraph states what include_full_paths did to the other three files.
    if (record.include_full_paths)
        report_append(out, L"You chose to include full folder paths. User names, folder locations,\n"
                           L"device ids and the computer name may therefore appear as written.\n\n");
    else
        report_append(out, L"Full folder paths were not included. Output folders, user names, device\n"
                           L"ids and other machine-specific paths are redacted as [redacted].\n\n");
    report_append(out, L"Privacy\n-------\n");
    report_append(out, L"Nothing in this folder was uploaded. You can delete this folder at any\n"
                       L"time. Vorlith does not read it again or change any setting because of it.\n");
}

void compose_report_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                         uint64_t total, ReportText& out) {
    report_clear(out);
    report_append(out, L"Vorlith diagnostic report\n");
    report_append(out, L"===========================\n\n");
    report_append(out, L"Created: %ls (local time)\n", record.created_local.c_str());
    report_append(out, L"Created: %ls (UTC)\n", record.created_utc.c_str());
    report_append(out, L"Version: %ls\n", machine.version.c_str());
    report_append(out, L"Build label: %ls\n\n", machine.build_label.c_str());
    report_append(out, L"Windows: %ls\n", machine.windows.c_str());
    report_append(out, L"Display: %ls\n", machine.display.c_str());
    // Picks one adapter for the summary line; may be null, and both fields then print "unknown".
    const ReportAdapter* gpu = main_adapter(record);
    report_append(out, L"GPU: %ls (driver %ls)\n", gpu ? gpu->description : L"unknown",
                  gpu ? gpu->driver_version : L"unknown");
    report_append(out, L"GPU adapters: %u (details in system.txt)\n", record.adapter_count);
    // The encoder line is built from four appends with no line break until the last one, so the
    // frame-rate part can switch between "automatic" and a number.
    report_append(out, L"Encoder: %ls %ls, %ls, %ux%u max, ",
                  video_codec_display_name(static_cast<int32_t>(s.VideoCodec)),
                  video_profile_display_name(static_cast<int32_t>(s.VideoProfile)),
                  s.HardwareEncoder ? L"GPU encoder requested" : L"software encoder", s.VideoMaxWidth,
                  s.VideoMaxHeight);
    if (s.VideoMaxFramerate == 0)
        report_append(out, L"automatic frame rate, ");
    else
        report_append(out, L"%u fps max, ", s.VideoMaxFramerate);
    report_append(out, L"%u kbit/s, %ls\n", s.VideoBitrate, container_display_name(s.FragmentedOutput));
    report_append(out,
                  L"Audio: %ls %u kbit/s, %u Hz, %u channel(s); microphone %ls; system audio %ls; "
                  L"application-local audio %ls; separate tracks %ls\n",
                  audio_codec_text(s), s.AudioBitrate, s.AudioSamplerate, s.AudioChannels,
                  on_off(s.CaptureMicrophone), on_off(s.CaptureAudio), on_off(s.ApplicationLocalAudio),
                  on_off(s.AudioTracks));
    report_append(out,
                  L"Capture defaults: target chosen at start; cursor %ls; client area only %ls; border %ls; "
                  L"start delay %u s; countdown overlay %ls\n",
                  on_off(s.MouseCursor), on_off(s.OnlyClientArea), on_off(s.ShowRecordingBorder),
                  s.StartDelaySec, on_off(s.ShowStartCountdownOverlay));
    // The guard shows as on only when it is enabled and has a nonzero minimum. Enabled with 0 MB
    // prints "off", and the MB figure is printed only when on.
    const bool guard = s.EnableDiskGuard && s.MinFreeSpaceMB != 0;
    report_append(out, L"Disk guard: %ls", on_off(guard));
    if (guard) report_append(out, L" (%u MB)", s.MinFreeSpaceMB);
    report_append(out, L"\n");
    // ReportMachine leaves free_space empty when it is unknown, so the empty string is turned into
    // the word "unknown".
    if (machine.free_space.empty())
        report_append(out, L"Free space in the output folder: unknown\n");
    else
        report_append(out, L"Free space in the output folder: %ls\n", machine.free_space.c_str());
    report_append(out, L"Full folder paths: %ls\n", full_paths_text(record.include_full_paths));
    const DiagnosticsStatistics& d = record.diagnostics;
    if (d.enabled) {
        // report_size_text picks the unit. For example, 3 MiB of copied logs reads "3.0 MB".
        report_append(out, L"Diagnostics: on; %u file(s), %ls included", d.copied,
                      report_size_text(d.total_bytes).c_str());
        // Each of these counts and flags is printed only when nonzero, so a clean copy shows just
        // the file count and size.
        if (d.truncated) report_append(out, L"; %u truncated", d.truncated);
        if (d.skipped) report_append(out, L"; %u skipped", d.skipped);
        if (d.cap_reached) report_append(out, L"; total size cap reached");
        report_append(out, L"\n");
    } else {
        report_append(out, L"Diagnostics: off; no diagnostic logs were included. The rest of this report is "
                           L"still useful.\n");
    }
    report_append(out, L"\nWhat is included\n----------------\n");
    report_append(out, L"README.txt, report.txt, settings.txt, system.txt");
    // Lists the diagnostics folder only when logging was enabled, in the same way as README.txt.
    if (d.enabled) report_append(out, L", diagnostics\\");
    report_append(out, L".\n");
    report_append(out, L"\nWhat is deliberately excluded\n------------------------------\n");
    report_append(out, L"Video, audio, transcripts, recording manifests, screenshots and recovered\n"
                       L"recording lists. No .mp4, .wav or .json file is copied into this folder.\n");
    report_append(out, L"\nNothing was uploaded. This report was made locally and stays on this PC.\n");
    // %12llu pads to at least 12 columns, so 123456 prints with six leading spaces; beyond 12
    // digits the field grows.
    report_append(out, L"Total size (bytes): %12llu\n", static_cast<unsigned long long>(total));
}
