#pragma once
// The pending-manifest marker: a small file "<recording>.manifest-pending" written beside a recording
// before its manifest's hash starts and removed when the save has ended. A marker still there at the
// next start means the program was ended during the save (shutdown, sign-out, a crash); start-up then
// writes that manifest. The marker carries the manifest document with a placeholder hash and ties it
// to the recording by the file's size and last-write time, so no manifest is ever written for a file
// that changed or that the program did not record. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/manifest.h"

inline constexpr wchar_t pending_marker_suffix[] = L".manifest-pending";
inline constexpr wchar_t pending_marker_pattern[] = L"*.manifest-pending";
// A marker is header, two number lines and a document of at most 8191 bytes: anything longer is not ours.
inline constexpr size_t pending_marker_limit = 9000;

// The recording a marker found in the output folder stands for: its file name without the suffix.
// False for a name that is not a marker's, names no ".mp4" recording, or could leave the folder
// (separators, a drive colon, wildcards, control characters), and for a name Windows would read as
// another file or a device (is_plain_file_name: trailing dots or spaces, "COM1.mp4.manifest-pending").
bool pending_marker_recording_name(const std::wstring& marker_name, std::wstring& recording_name);

// The marker's text for `info` (size_bytes is the recording's size) and the recording's last-write
// time (FILETIME units); false when the document does not fit.
bool build_pending_marker(const ManifestInfo& info, uint64_t last_write, std::string& out);

struct PendingMarker {
    uint64_t size_bytes;
    uint64_t last_write;
    std::string document; // the manifest with the placeholder hash
};

// Reads a marker's text; false for anything but a whole marker (a cut or foreign file).
bool parse_pending_marker(const char* data, size_t length, PendingMarker& out);

// True when the marker was written for the recording now at `recording_path`: the document names that
// path and size, and the file still has the size and last-write time it had when the save began.
bool pending_marker_matches(const PendingMarker& marker, const std::wstring& recording_path,
                            uint64_t size_bytes, uint64_t last_write);

// The manifest document with the recording's real hash (64 lowercase hexadecimal digits) in place of
// the placeholder; false when `sha256_hex` is not such a hash.
bool complete_pending_document(const PendingMarker& marker, const char* sha256_hex, std::string& document);
