/*
 * Keeps a list of recording paths behind one mutex: noting adds a path unless a case-insensitive
 * match is already there, the check searches for such a match, and forgetting empties the list.
 */
#include "core/own_recordings.h"

#include <mutex>
#include <vector>

#include "base/windows_names.h"

namespace {

std::mutex own_lock;
std::vector<std::wstring> own_files; // under own_lock: the UI thread adds, start-up's worker reads

} // namespace

void note_own_recording_file(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(own_lock);
    // A linear scan keeps each name once whatever its letter case.
    for (const std::wstring& own : own_files)
        if (same_text_ignoring_case(own, path)) return;
    own_files.push_back(path);
}

bool is_own_recording_file(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(own_lock);
    for (const std::wstring& own : own_files)
        if (same_text_ignoring_case(own, path)) return true;
    return false;
}

void forget_own_recording_files() {
    const std::lock_guard<std::mutex> hold(own_lock);
    own_files.clear();
}
