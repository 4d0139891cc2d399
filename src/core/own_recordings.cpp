#include "core/own_recordings.h"

#include <cwctype>
#include <mutex>
#include <vector>

namespace {

std::mutex own_lock;
std::vector<std::wstring> own_files; // under own_lock: the UI thread adds, start-up's worker reads

bool same_name(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

} // namespace

void note_own_recording_file(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(own_lock);
    for (const std::wstring& own : own_files)
        if (same_name(own, path)) return;
    own_files.push_back(path);
}

bool is_own_recording_file(const std::wstring& path) {
    const std::lock_guard<std::mutex> hold(own_lock);
    for (const std::wstring& own : own_files)
        if (same_name(own, path)) return true;
    return false;
}

void forget_own_recording_files() {
    const std::lock_guard<std::mutex> hold(own_lock);
    own_files.clear();
}
