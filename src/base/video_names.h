#pragma once
// The one table of video codec and profile names: the name stored in the settings file, the name shown
// to people (the manifest's description), the manifest's JSON value and, for codecs, the settings
// dialog's list text. The row index is the VideoCodec / VideoProfile setting. Portable: no Windows
// header.
#include <cstddef>
#include <cstdint>

struct VideoCodecNames {
    const wchar_t* setting; // "H264"
    const wchar_t* display; // "H.264"
    const char* manifest;   // "h264"
    const wchar_t* choice;  // "H264 / AVC"
};
inline constexpr VideoCodecNames video_codec_table[] = {
    {L"H264", L"H.264", "h264", L"H264 / AVC"},
    {L"H265", L"H.265/HEVC", "hevc", L"H265 / HEVC"},
    {L"AV1", L"AV1", "av1", L"AV1"},
};

struct VideoProfileNames {
    const wchar_t* setting; // "Main10"
    const wchar_t* display; // "Main 10"
    const char* manifest;   // "main10"
};
inline constexpr VideoProfileNames video_profile_table[] = {
    {L"Base", L"Base", "base"},
    {L"Main", L"Main", "main"},
    {L"High", L"High", "high"},
    {L"Main10", L"Main 10", "main10"},
};

// The display names; "Unknown" for a value outside the table.
const wchar_t* video_codec_display_name(int32_t code);
const wchar_t* video_profile_display_name(int32_t code);
// The manifest's values; "unknown" for a value outside the table.
const char* video_codec_manifest_name(int32_t code);
const char* video_profile_manifest_name(int32_t code);

// The file a recording is written as, for the pre-flight estimate and the report: with
// FragmentedOutput on (every codec), "crash-safe MP4 (standard once stopped)", else "standard MP4 (not
// crash-safe)".
const wchar_t* container_display_name(uint32_t fragmented_output);

// One column of a table as an array of texts, for lists that need plain arrays (the settings file's
// enumeration names, the dialog's choices).
template <size_t N>
struct NameColumn {
    const wchar_t* names[N];
};
template <class Row, size_t N>
constexpr NameColumn<N> name_column(const Row (&table)[N], const wchar_t* Row::*column) {
    NameColumn<N> out{};
    for (size_t i = 0; i < N; ++i)
        out.names[i] = table[i].*column;
    return out;
}
