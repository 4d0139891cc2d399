#include "output/pending_manifest_file.h"

#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "core/trace.h"
#include "output/atomic_write.h"
#include "output/file_hash.h"
#include "output/manifest_file.h"
#include "output/pending_manifest.h"
#include "output/recovery.h"

namespace {

uint64_t to_u64(const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// The size and last-write time of a file (not a directory).
bool file_facts(const std::wstring& path, uint64_t& size, uint64_t& last_write) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file_api_path(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    last_write = to_u64(data.ftLastWriteTime);
    return true;
}

// Writes the marker and keeps it open (shared for reading only) until the save has ended.
UniqueFile open_marker(const ManifestInfo& info, const std::wstring& marker_path) {
    uint64_t size = 0, last_write = 0;
    std::string text;
    if (!file_facts(info.recording_path, size, last_write) || size != info.size_bytes ||
        !build_pending_marker(info, last_write, text)) {
        trace_event(L"manifest.pending_marker_skipped");
        return UniqueFile();
    }
    // Created new: a link planted at the marker's name is never written through.
    UniqueFile file = create_new_plain_file(marker_path, GENERIC_WRITE, FILE_SHARE_READ);
    if (!file) {
        trace_call_failed(L"manifest.pending_marker_failed", L"CreateFileW", GetLastError());
        return file;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file.get())) {
        // A cut marker is refused at start-up; remove it now all the same.
        trace_call_failed(L"manifest.pending_marker_failed", L"WriteFile", GetLastError());
        file.reset();
        DeleteFileW(file_api_path(marker_path).c_str());
    }
    return file;
}

// Reads a marker while no save holds it; false with `in_use` when another save still writes or holds it.
bool read_marker(const std::wstring& path, std::string& text, bool& in_use) {
    in_use = false;
    // A marker that is a link or has several names is none of ours: refused here, then left alone.
    OpenFileFacts facts;
    UniqueFile file = open_plain_file(path, GENERIC_READ, FILE_SHARE_READ, 0, &facts);
    if (!file) {
        in_use = GetLastError() == ERROR_SHARING_VIOLATION;
        return false;
    }
    if (facts.size > pending_marker_limit) return false;
    text.resize(static_cast<size_t>(facts.size));
    DWORD got = 0;
    return text.empty() ||
           (ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr) &&
            got == text.size());
}

// One marker found in `folder`: a marker of ours is dealt with and removed; anything else is left alone.
void finish_one(const wchar_t* folder, const WIN32_FIND_DATAW& found, PendingManifestsRun& run) {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    std::wstring recording_name;
    if (!pending_marker_recording_name(found.cFileName, recording_name)) return; // not ours
    const std::wstring marker_path = join_path(folder, found.cFileName);
    std::string text;
    bool in_use = false;
    PendingMarker marker;
    if (!read_marker(marker_path, text, in_use)) {
        if (in_use) ++run.in_use;
        return;
    }
    if (!parse_pending_marker(text.data(), text.size(), marker)) return; // not a whole marker of ours
    const std::wstring recording_path = join_path(folder, recording_name);
    const std::wstring manifest_path = recording_path + L".json";
    // The recording is judged and hashed through one handle, opened as a plain file: a link or a
    // device planted under its name is never read.
    OpenFileFacts facts;
    const UniqueFile recording =
        open_plain_file(recording_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, &facts);
    const bool matches =
        recording && pending_marker_matches(marker, recording_path, facts.size, facts.last_write);
    if (!matches) {
        ++run.refused;
        trace_event(L"manifest.pending_refused");
    } else if (path_exists(manifest_path)) {
        // Written whole (the write is atomic) just before the program was ended: nothing is missing.
        trace_event(L"manifest.pending_already_written");
    } else {
        // Exactly the size the marker names (the match above made it the handle's size), and the file
        // unchanged on the same handle afterwards.
        char hex[sha256_hex_capacity];
        std::string document;
        OpenFileFacts after;
        const bool ok = path_fits_windows(manifest_path + L".tmp") &&
                        hash_open_file_sha256(recording.get(), marker.size_bytes, hex) &&
                        open_file_facts_reader(recording.get(), after) && after.size == facts.size &&
                        after.last_write == facts.last_write &&
                        complete_pending_document(marker, hex, document) &&
                        write_file_atomic(manifest_path.c_str(), document.data(), document.size());
        ++(ok ? run.written : run.failed);
        trace_event(ok ? L"manifest.pending_written" : L"manifest.pending_failed");
        const std::wstring entry = (ok ? L"manifest written  " : L"manifest not written  ") + recording_path;
        append_recovery_log(folder, entry.c_str());
    }
    if (!DeleteFileW(file_api_path(marker_path).c_str()))
        trace_call_failed(L"manifest.pending_remove_failed", L"DeleteFileW", GetLastError());
}

} // namespace

bool write_manifest_marked(ManifestInfo& info, std::atomic<uint64_t>* hashed_bytes) {
    const std::wstring marker_path = info.recording_path + pending_marker_suffix;
    UniqueFile marker = info.recording_path.empty() || !path_fits_windows(marker_path)
                            ? UniqueFile()
                            : open_marker(info, marker_path);
    const bool written = write_manifest(info, hashed_bytes);
    if (marker) {
        marker.reset();
        if (!DeleteFileW(file_api_path(marker_path).c_str()))
            trace_call_failed(L"manifest.pending_remove_failed", L"DeleteFileW", GetLastError());
    }
    return written;
}

bool write_pending_marker(const ManifestInfo& info) {
    const std::wstring marker_path = info.recording_path + pending_marker_suffix;
    if (info.recording_path.empty() || !path_fits_windows(marker_path)) return false;
    return static_cast<bool>(open_marker(info, marker_path)); // closed here, and left for the next start
}

PendingManifestsRun finish_pending_manifests(const wchar_t* folder) {
    PendingManifestsRun run{};
    if (!folder || folder[0] == L'\0' || !directory_exists(folder)) return run;
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW(file_api_path(join_path(folder, pending_marker_pattern)).c_str(), &found));
    if (!find) return run;
    do {
        finish_one(folder, found, run);
    } while (FindNextFileW(find.get(), &found));
    return run;
}
