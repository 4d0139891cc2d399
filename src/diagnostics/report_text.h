#pragma once
// The report record and the four text files of a diagnostic report (README.txt, report.txt,
// settings.txt, system.txt), composed from the record, the settings and what the Win32 side found out
// about the machine. Portable: no Windows header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"

inline constexpr size_t report_text_capacity = 16384;
inline constexpr size_t report_adapter_limit = 8;

struct ReportAdapter {
    wchar_t description[129]; // at most 128 characters
    uint32_t vendor_id;
    uint32_t device_id;
    uint32_t subsys_id;
    uint64_t dedicated_video_memory; // bytes
    wchar_t driver_version[65];      // at most 64 characters; "unknown" when none was found
    bool software;
    bool selected; // the adapter the GPU encoder would use
};

struct DiagnosticsStatistics {
    bool enabled;
    uint32_t copied;
    uint32_t truncated;
    uint32_t skipped;
    uint64_t total_bytes;
    bool cap_reached; // the budget ran out before every sidecar was copied
};

// Filled before any file is written (the statistics while the logs are copied).
struct ReportRecord {
    std::wstring created_local; // "YYYY-MM-DD HH:MM:SS"
    std::wstring created_utc;
    bool include_full_paths;
    ReportAdapter adapters[report_adapter_limit];
    uint32_t adapter_count;
    DiagnosticsStatistics diagnostics;
};

// What the Win32 side found out about the machine and this program.
struct ReportMachine {
    std::wstring windows;         // "Windows 10 22H2 (10.0.19045)" or "unknown"
    std::wstring display;         // "1920x1080 @ 60 Hz; system DPI 96 (100%)"
    uint32_t native_architecture; // wProcessorArchitecture of GetNativeSystemInfo
    std::wstring computer_name;   // "unknown" when it could not be read
    std::wstring user_name;       // "unknown" when it could not be read
    std::wstring settings_path;   // the INI file
    std::wstring program_path;    // the executable
    std::wstring free_space;      // free space of the output folder; empty when unknown
    std::wstring version;         // "3.4.0-beta2"
    std::wstring build_label;
};

// One composed text. Appending stops silently at the end: the text is cut, never overrun.
struct ReportText {
    wchar_t text[report_text_capacity];
    size_t length;
};
void report_clear(ReportText& out);
void report_append(ReportText& out, const wchar_t* format, ...);

// "%ls%ls%ls (%lu.%lu.%lu)": the product by major version and build, a space and the display
// version when there is one, then the version numbers.
std::wstring report_windows_text(uint32_t major, uint32_t minor, uint32_t build,
                                 const std::wstring& display_version);
// "<w>x<h> @ <hz> Hz; system DPI <dpi> (<scale>%)", or "unknown; system DPI ..." without a mode.
std::wstring report_display_text(bool have_mode, uint32_t width, uint32_t height, uint32_t refresh_hz,
                                 uint32_t dpi);

void compose_settings_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                           ReportText& out);
void compose_system_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                         ReportText& out);
void compose_readme_text(const ReportRecord& record, ReportText& out);
// `total` is printed in 12 columns, so the text's length does not depend on it (below 10^12 bytes).
void compose_report_text(const Settings& s, const ReportRecord& record, const ReportMachine& machine,
                         uint64_t total, ReportText& out);

// "included as written" or "not included (redacted)".
const wchar_t* full_paths_text(bool included);
