// The four text files of a diagnostic report, word for word, for one set of settings and machine facts
// (with and without full paths, with and without diagnostics).
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "diagnostics/report_text.h"

namespace {

// Each value maps to a known line of the expected texts. VideoCodec 0 with VideoProfile 2 reads
// H.264 High. VideoMaxFramerate 0 reads automatic. LastPreset 2 reads Quality, AudioCodec 0 reads
// AAC, and AudioTracks 1 turns separate tracks on.
Settings sample_settings() {
    Settings s{};
    s.MouseCursor = 1;
    s.OnlyClientArea = 0;
    s.ShowRecordingBorder = 1;
    s.KeepRoundedWindowCorners = 0;
    s.HardwareEncoder = 1;
    // 0 here is what the system text shows as high performance preferred.
    s.HardwarePreferIntegrated = 0;
    // The folder holds the user name, so hiding it also hides Anna from the redacted settings
    // text.
    std::wcscpy(s.OutputFolder, L"C:\\Users\\Anna\\Videos");
    s.OpenFolder = 1;
    s.FragmentedOutput = 1;
    s.EnableLimitLength = 0;
    // LimitLength is still printed while EnableLimitLength is 0, as off (3600 seconds).
    s.LimitLength = 3600;
    s.EnableLimitSize = 1;
    s.LimitSize = 4096;
    s.EnableDiskGuard = 1;
    s.MinFreeSpaceMB = 500;
    s.WriteDiagnostics = 1;
    s.GammaCorrectResize = 1;
    s.ImprovedColorConversion = 0;
    s.VideoCodec = 0;
    s.VideoProfile = 2;
    s.VideoMaxWidth = 1920;
    s.VideoMaxHeight = 1080;
    s.VideoMaxFramerate = 0;
    s.VideoBitrate = 8000;
    s.EnableAdaptiveGovernor = 1;
    s.MinAdaptiveFps = 15;
    s.MinAdaptiveBitrateKbps = 2000;
    s.ConstantFrameRate = 1;
    s.StartDelaySec = 3;
    s.ShowStartCountdownOverlay = 1;
    s.ShowPreflight = 0;
    s.ShowRecordingHUD = 1;
    s.LastPreset = 2;
    s.CaptureAudio = 1;
    s.ApplicationLocalAudio = 0;
    s.AudioCodec = 0;
    s.AudioChannels = 2;
    s.AudioSamplerate = 48000;
    s.AudioBitrate = 192;
    s.CaptureMicrophone = 1;
    // This device id is one of the texts replaced by [redacted] when full paths are left out.
    std::wcscpy(s.MicrophoneDeviceId, L"{0.0.1.00000000}.{aa}");
    s.MicrophoneVolume = 100;
    s.AudioTracks = 1;
    return s;
}

// Two adapters, a hardware one selected for encoding and a software one, plus filled diagnostics;
// full_paths decides whether paths and identity appear as written or redacted.
ReportRecord sample_record(bool full_paths) {
    ReportRecord r{};
    r.created_local = L"2026-12-14 01:02:03";
    r.created_utc = L"2026-12-14 00:02:03";
    r.include_full_paths = full_paths;
    r.adapter_count = 2;
    ReportAdapter& a = r.adapters[0];
    std::wcscpy(a.description, L"Example Graphics 620");
    a.vendor_id = 0x8086;
    a.device_id = 0x5917;
    a.subsys_id = 0x0123ABCD;
    // 128 << 20 bytes is printed as 128 MB.
    a.dedicated_video_memory = 128ull << 20;
    std::wcscpy(a.driver_version, L"31.0.101.2111");
    a.selected = true;
    ReportAdapter& b = r.adapters[1];
    std::wcscpy(b.description, L"Microsoft Basic Render Driver");
    b.vendor_id = 0x1414;
    // 0x8c is printed as 0x008C, and the unset subsystem id as 0x00000000.
    b.device_id = 0x8c;
    std::wcscpy(b.driver_version, L"unknown");
    b.software = true;
    // In the order the report line uses them: on, 3 files, 1 truncated, 1 skipped, 3250586 bytes
    // shown as 3.1 MB, and the total size cap reached.
    r.diagnostics = {true, 3, 1, 1, 3 * 1048576 + 104858, true};
    return r;
}

ReportMachine sample_machine() {
    ReportMachine m{};
    m.windows = L"Windows 10 22H2 (10.0.19045)";
    m.display = L"1920x1080 @ 60 Hz; system DPI 144 (150%)";
    // 9 is printed as x64 in the architecture line.
    m.native_architecture = 9;
    m.computer_name = L"ANNA-PC";
    m.user_name = L"Anna";
    m.settings_path = L"C:\\Tools\\vorlith.ini";
    m.program_path = L"C:\\Tools\\vorlith.exe";
    m.free_space = L"12.5 GB (12800 MB)";
    m.version = L"3.4.0-beta2";
    m.build_label = L"Vorlith 3.4.0-beta2 (test)";
    return m;
}

// Copies exactly length units, so nothing past the length the compose functions set is compared.
std::wstring text_of(const ReportText& t) {
    return std::wstring(t.text, t.length);
}

TEST(ReportText, SettingsFileWithAndWithoutPaths) {
    const Settings s = sample_settings();
    // Reused across calls; the exact comparisons after later calls show each compose call replaces
    // the whole text instead of appending.
    static ReportText out;
    // The record supplies include_full_paths and the machine supplies the settings file path; the
    // rest comes from the settings.
    compose_settings_text(s, sample_record(true), sample_machine(), out);
    const std::wstring with_paths =
        L"Vorlith settings at the time of the report\n"
        L"==========================================\n\n"
        L"Full folder paths: included as written\n"
        L"Settings file: C:\\Tools\\vorlith.ini\n\n"
        L"Capture\n-------\n"
        L"Mouse cursor: on\n"
        L"Client area only: off\n"
        L"Recording border: on\n"
        L"Keep rounded corners: off\n"
        L"GPU encoder requested: on\n"
        L"Prefer integrated GPU: off\n"
        L"Start delay (seconds): 3\n"
        L"Start countdown overlay: on\n"
        L"Show pre-flight before recording: off\n"
        L"Show recording HUD: on\n\n"
        L"Output\n------\n"
        L"Output folder: C:\\Users\\Anna\\Videos\n"
        L"Open folder when finished: on\n"
        L"Crash-safe output: on\n"
        L"Length limit: off (3600 seconds)\n"
        L"Size limit: on (4096 MB)\n"
        L"Disk guard: on\n"
        L"Minimum free space (MB): 500\n\n"
        L"Video\n-----\n"
        L"Codec: H.264\n"
        L"Profile: High\n"
        L"Maximum width: 1920\n"
        L"Maximum height: 1080\n"
        L"Maximum frame rate: automatic (display rate)\n"
        L"Bitrate (kbit/s): 8000\n"
        L"Adaptive governor: on\n"
        L"Minimum adaptive frame rate: 15\n"
        L"Minimum adaptive bitrate (kbit/s): 2000\n"
        L"Constant frame rate: on (one frame per interval, a still picture repeated)\n"
        L"Gamma-correct resize: on\n"
        L"Improved colour conversion: off\n"
        L"Quality preset: Quality\n\n"
        L"Audio\n-----\n"
        L"System audio: on\n"
        L"Application-local audio: off\n"
        L"Codec: AAC\n"
        L"Channels: 2\n"
        L"Sample rate: 48000\n"
        L"Bitrate (kbit/s): 192\n"
        L"Microphone: on\n"
        L"Microphone device: {0.0.1.00000000}.{aa}\n"
        L"Microphone volume: 100\n"
        L"Separate audio tracks: on (the mix, then each source on a track of its own)\n\n"
        L"Diagnostics\n-----------\n"
        L"Write diagnostic logs: on\n";
    EXPECT_EQ(text_of(out), with_paths);

    // Without full paths, four things change: the header line, the settings file, the output
    // folder and the microphone id. The user name inside the output folder disappears with the
    // folder.
    compose_settings_text(s, sample_record(false), sample_machine(), out);
    std::wstring redacted = with_paths;
    for (auto [from, to] : {std::pair{L"included as written", L"not included (redacted)"},
                            std::pair{L"C:\\Tools\\vorlith.ini", L"[redacted]"},
                            std::pair{L"C:\\Users\\Anna\\Videos", L"[redacted]"},
                            std::pair{L"{0.0.1.00000000}.{aa}", L"[redacted]"}})
        redacted.replace(redacted.find(from), std::wcslen(from), to);
    EXPECT_EQ(text_of(out), redacted);
    EXPECT_EQ(text_of(out).find(L"Anna"), std::wstring::npos);

    // An empty device id reads [default]. A nonzero frame rate is printed as the number.
    // AudioCodec 1 reads FLAC, and a LastPreset of 7 reads Balanced.
    Settings other = s;
    other.MicrophoneDeviceId[0] = 0;
    other.VideoMaxFramerate = 60;
    other.LastPreset = 7;
    other.AudioCodec = 1;
    compose_settings_text(other, sample_record(false), sample_machine(), out);
    for (const wchar_t* line : {L"Microphone device: [default]\n", L"Maximum frame rate: 60\n",
                                L"Quality preset: Balanced\n", L"Codec: FLAC\n"})
        EXPECT_NE(text_of(out).find(line), std::wstring::npos) << line;
    // Presets 0 and 1 read Performance and Balanced; of the values tried, only 2 reads Quality.
    for (const auto& [preset, line] :
         {std::pair{0u, L"Quality preset: Performance\n"}, std::pair{1u, L"Quality preset: Balanced\n"}}) {
        other.LastPreset = preset;
        compose_settings_text(other, sample_record(false), sample_machine(), out);
        EXPECT_NE(text_of(out).find(line), std::wstring::npos) << line;
    }
}

// Compared whole with full paths; the identity block lists computer name, user name, settings file
// and program path as written.
TEST(ReportText, SystemFileListsAdaptersAndHidesIdentity) {
    const Settings s = sample_settings();
    static ReportText out;
    compose_system_text(s, sample_record(true), sample_machine(), out);
    const std::wstring head = L"Vorlith system information\n"
                              L"============================\n\n"
                              L"Windows: Windows 10 22H2 (10.0.19045)\n"
                              L"Architecture: x64 (Vorlith: x64)\n"
                              L"Display: 1920x1080 @ 60 Hz; system DPI 144 (150%)\n\n"
                              L"GPU\n---\n"
                              L"Adapter 1: Example Graphics 620 (selected for GPU encoding)\n"
                              L"  Vendor: Intel (0x8086)\n"
                              L"  Device ID: 0x5917\n"
                              L"  Subsystem ID: 0x0123ABCD\n"
                              L"  Driver version: 31.0.101.2111\n"
                              L"  Dedicated video memory: 128 MB\n"
                              L"Adapter 2: Microsoft Basic Render Driver (software adapter)\n"
                              L"  Vendor: Microsoft (0x1414)\n"
                              L"  Device ID: 0x008C\n"
                              L"  Subsystem ID: 0x00000000\n"
                              L"  Driver version: unknown\n"
                              L"  Dedicated video memory: 0 MB\n"
                              L"\nEncoder setting: GPU requested, high performance preferred\n"
                              L"Codec: H.264 High, 8000 kbit/s\n"
                              L"Container: crash-safe MP4 (standard once stopped)\n\n"
                              L"Identity\n--------\n";
    EXPECT_EQ(text_of(out),
              head + L"Computer name: ANNA-PC\nUser name: Anna\nSettings file: C:\\Tools\\vorlith.ini\n"
                     L"Program: C:\\Tools\\vorlith.exe\n");

    // No adapters, software encoding, H.265 Main and crash-safe output off; the record has full
    // paths off, so the same text is also checked for a redacted identity block.
    ReportRecord none = sample_record(false);
    none.adapter_count = 0;
    Settings software = s;
    software.HardwareEncoder = 0;
    software.VideoCodec = 1;
    software.VideoProfile = 1;
    software.FragmentedOutput = 0;
    compose_system_text(software, none, sample_machine(), out);
    const std::wstring text = text_of(out);
    EXPECT_NE(
        text.find(
            L"GPU\n---\nAdapter: unknown (DXGI returned no adapters)\n\nEncoder setting: software "
            L"encoding\nCodec: H.265/HEVC Main, 8000 kbit/s\nContainer: standard MP4 (not crash-safe)\n\n"),
        std::wstring::npos)
        << "crash-safe output off";
    // Crash-safe output is reported the same way for H.265 as for H.264.
    software.FragmentedOutput = 1;
    compose_system_text(software, none, sample_machine(), out);
    EXPECT_NE(
        text_of(out).find(L"Codec: H.265/HEVC Main, 8000 kbit/s\nContainer: crash-safe MP4 (standard once "
                          L"stopped)\n\n"),
        std::wstring::npos)
        << "crash-safe output covers every codec";
    // Without full paths the program line gives way to a note, and the other three identity values
    // read [redacted].
    EXPECT_NE(
        text.find(L"Identity\n--------\nComputer name: [redacted]\nUser name: [redacted]\nSettings file: "
                  L"[redacted]\nFull folder paths were not included in this report.\n"),
        std::wstring::npos);
    // Neither the computer name nor the folder of the settings file and program may appear
    // anywhere.
    EXPECT_EQ(text.find(L"ANNA"), std::wstring::npos);
    EXPECT_EQ(text.find(L"Tools"), std::wstring::npos);
}

// The readme holds no machine facts; the test varies only diagnostics.enabled and
// include_full_paths, and it shows the local creation time but not UTC.
TEST(ReportText, ReadmeFollowsDiagnosticsAndPaths) {
    static ReportText out;
    ReportRecord r = sample_record(false);
    compose_readme_text(r, out);
    EXPECT_EQ(text_of(out),
              L"Vorlith diagnostic report\n"
              L"===========================\n\n"
              L"Created: 2026-12-14 01:02:03 (local time)\n\n"
              L"This folder was created by the Vorlith tray action \"Create diagnostic report...\".\n"
              L"It is a local snapshot to help diagnose a problem. Nothing was uploaded, and\n"
              L"Vorlith made no network connection to create it.\n\n"
              L"What is included\n----------------\n"
              L"- report.txt: plain-language summary and the report size.\n"
              L"- settings.txt: the Vorlith settings that were active, sanitized.\n"
              L"- system.txt: Windows build, architecture, display, GPU and driver.\n"
              L"- diagnostics\\: the newest few megabytes of the opt-in Vorlith\n"
              L"  diagnostic logs (run trace and per-recording stop/diagnostic sidecars).\n"
              L"  Large logs are cut to their last part and say so at the top of the file.\n\n"
              L"What is deliberately excluded\n------------------------------\n"
              L"Video, audio, transcripts, recording manifests, screenshots and recovered\n"
              L"recording lists are never included. The report contains no .mp4, .wav or\n"
              L".json file and no other recording artifact. The settings file is a selected\n"
              L"summary, not a copy of the whole INI.\n\n"
              L"Full folder paths\n-----------------\n"
              L"Full folder paths were not included. Output folders, user names, device\n"
              L"ids and other machine-specific paths are redacted as [redacted].\n\n"
              L"Privacy\n-------\n"
              L"Nothing in this folder was uploaded. You can delete this folder at any\n"
              L"time. Vorlith does not read it again or change any setting because of it.\n");

    r.diagnostics.enabled = false;
    r.include_full_paths = true;
    compose_readme_text(r, out);
    const std::wstring text = text_of(out);
    EXPECT_NE(text.find(L"system.txt: Windows build, architecture, display, GPU and driver.\n"
                        L"- No diagnostic logs: diagnostic logging was off when this report was made.\n"
                        L"  The rest of the report is still useful.\n\nWhat is deliberately"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"Full folder paths\n-----------------\nYou chose to include full folder paths. User "
                        L"names, folder locations,\ndevice ids and the computer name may therefore appear as "
                        L"written.\n\nPrivacy"),
              std::wstring::npos);
}

// The report text states both creation times, the version and build label, and one summary line
// per area; the total at its end is right-aligned in a fixed-width field.
TEST(ReportText, ReportFileAndItsFixedWidthTotal) {
    const Settings s = sample_settings();
    static ReportText out;
    compose_report_text(s, sample_record(false), sample_machine(), 123456, out);
    EXPECT_EQ(
        text_of(out),
        L"Vorlith diagnostic report\n"
        L"===========================\n\n"
        L"Created: 2026-12-14 01:02:03 (local time)\n"
        L"Created: 2026-12-14 00:02:03 (UTC)\n"
        L"Version: 3.4.0-beta2\n"
        L"Build label: Vorlith 3.4.0-beta2 (test)\n\n"
        L"Windows: Windows 10 22H2 (10.0.19045)\n"
        L"Display: 1920x1080 @ 60 Hz; system DPI 144 (150%)\n"
        L"GPU: Example Graphics 620 (driver 31.0.101.2111)\n"
        L"GPU adapters: 2 (details in system.txt)\n"
        L"Encoder: H.264 High, GPU encoder requested, 1920x1080 max, automatic frame rate, 8000 kbit/s, "
        L"crash-safe MP4 (standard once stopped)\n"
        L"Audio: AAC 192 kbit/s, 48000 Hz, 2 channel(s); microphone on; system audio on; "
        L"application-local audio off; separate tracks on\n"
        L"Capture defaults: target chosen at start; cursor on; client area only off; border on; start "
        L"delay 3 s; countdown overlay on\n"
        L"Disk guard: on (500 MB)\n"
        L"Free space in the output folder: 12.5 GB (12800 MB)\n"
        L"Full folder paths: not included (redacted)\n"
        L"Diagnostics: on; 3 file(s), 3.1 MB included; 1 truncated; 1 skipped; total size cap reached\n"
        L"\nWhat is included\n----------------\n"
        L"README.txt, report.txt, settings.txt, system.txt, diagnostics\\.\n"
        L"\nWhat is deliberately excluded\n------------------------------\n"
        L"Video, audio, transcripts, recording manifests, screenshots and recovered\n"
        L"recording lists. No .mp4, .wav or .json file is copied into this folder.\n"
        L"\nNothing was uploaded. This report was made locally and stays on this PC.\n"
        L"Total size (bytes):       123456\n");
    // Totals 0 and 123456 give the same length, so the field width, not the number of digits, sets
    // where the text ends.
    const size_t length = out.length;
    compose_report_text(s, sample_record(false), sample_machine(), 0, out);
    EXPECT_EQ(out.length, length) << "the total's width does not change the text's length";

    // No selected adapter: the last hardware one; diagnostics off; no disk guard; a frame-rate cap.
    ReportRecord r = sample_record(true);
    // Adapter 1 is software, so the last hardware adapter is adapter 0 itself and the GPU line
    // stays the same; this record has full paths on.
    r.adapters[0].selected = false;
    r.diagnostics = {};
    Settings other = s;
    other.MinFreeSpaceMB = 0;
    other.VideoMaxFramerate = 30;
    ReportMachine m = sample_machine();
    m.free_space.clear();
    compose_report_text(other, r, m, 1, out);
    const std::wstring text = text_of(out);
    for (const wchar_t* line :
         {L"GPU: Example Graphics 620 (driver 31.0.101.2111)\n", L"1920x1080 max, 30 fps max, 8000 kbit/s",
          L"Disk guard: off\n", L"Free space in the output folder: unknown\n",
          L"Full folder paths: included as written\n",
          L"Diagnostics: off; no diagnostic logs were included. The rest of this report is still useful.\n",
          L"README.txt, report.txt, settings.txt, system.txt.\n"})
        EXPECT_NE(text.find(line), std::wstring::npos) << line;

    // Adapter 1 is already software, so this makes every adapter software.
    r.adapters[0].software = true; // every adapter software: the first
    compose_report_text(other, r, m, 1, out);
    EXPECT_NE(text_of(out).find(L"GPU: Example Graphics 620 (driver"), std::wstring::npos);
    // Of several hardware adapters, none selected, the last one is named.
    r.adapters[0].software = false;
    // Slot 2 takes a copy of adapter 0 under a new description, and adapter_count 3 brings it into
    // view; with adapter 0 hardware again, two hardware adapters are unselected.
    r.adapters[2] = r.adapters[0];
    std::wcscpy(r.adapters[2].description, L"Example Graphics 7900");
    r.adapter_count = 3;
    compose_report_text(other, r, m, 1, out);
    EXPECT_NE(text_of(out).find(L"GPU: Example Graphics 7900 (driver"), std::wstring::npos);
    // With no adapters both the name and the driver read unknown and the count is 0.
    r.adapter_count = 0;
    compose_report_text(other, r, m, 1, out);
    EXPECT_NE(text_of(out).find(L"GPU: unknown (driver unknown)\nGPU adapters: 0 (details"),
              std::wstring::npos);

    // A guard size with the guard switched off; diagnostics with nothing cut, skipped or left out.
    other.EnableDiskGuard = 0;
    other.MinFreeSpaceMB = 500;
    // 1024 bytes read 1.0 KB, and the line ends right after the included size.
    r.diagnostics = {true, 2, 0, 0, 1024, false};
    compose_report_text(other, r, m, 1, out);
    EXPECT_NE(text_of(out).find(L"Disk guard: off\n"), std::wstring::npos);
    EXPECT_NE(text_of(out).find(L"Diagnostics: on; 2 file(s), 1.0 KB included\n"), std::wstring::npos);
}

TEST(ReportText, WindowsDisplayAndCutTexts) {
    // Major 10 is named Windows 11 from build 22000 on and Windows 10 below it. An empty release
    // label is left out. Major 6 is named just Windows with its numbers.
    EXPECT_EQ(report_windows_text(10, 0, 19045, L"22H2"), L"Windows 10 22H2 (10.0.19045)");
    EXPECT_EQ(report_windows_text(10, 0, 22631, L"23H2"), L"Windows 11 23H2 (10.0.22631)");
    EXPECT_EQ(report_windows_text(10, 0, 22000, L"21H2"), L"Windows 11 21H2 (10.0.22000)") << "the first 11";
    EXPECT_EQ(report_windows_text(10, 0, 21999, L""), L"Windows 10 (10.0.21999)");
    EXPECT_EQ(report_windows_text(10, 0, 18362, L""), L"Windows 10 (10.0.18362)");
    EXPECT_EQ(report_windows_text(6, 3, 9600, L""), L"Windows (6.3.9600)");
    // The percentage is the DPI against 96: 120 gives 125%, 144 gives 150%, 96 gives 100%; without
    // a mode the size and rate read unknown.
    EXPECT_EQ(report_display_text(true, 2560, 1440, 144, 120), L"2560x1440 @ 144 Hz; system DPI 120 (125%)");
    EXPECT_EQ(report_display_text(false, 0, 0, 0, 96), L"unknown; system DPI 96 (100%)");

    static ReportText out;
    // Empties the buffer before the overflow check.
    report_clear(out);
    const std::wstring long_text(report_text_capacity + 100, L'x');
    // A text 100 units longer than the capacity is cut to capacity - 1 units plus the terminator;
    // the later append adds nothing because the buffer is already full.
    report_append(out, L"%ls", long_text.c_str());
    report_append(out, L"more");
    EXPECT_EQ(out.length, report_text_capacity - 1);
    EXPECT_EQ(out.text[report_text_capacity - 1], L'\0') << "cut and terminated, never overrun";
}

} // namespace
