#include "ui/dialogs/delete_logs.h"

#include <shlwapi.h>

#include <iterator>
#include <string>

#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/unique_handle.h"
#include "ui/dialogs/dialog_plumbing.h"

namespace {

constexpr wchar_t caption[] = L"Delete Diagnostic Logs";
constexpr const wchar_t* sidecar_patterns[] = {L"*.mp4.diag.txt", L"*.mp4.stoptrace.txt"};

// The run-trace log and its rotated predecessor (any length); false when there are none to consider.
bool runtrace_paths(const wchar_t* runtrace_path, std::wstring& log, std::wstring& old) {
    if (runtrace_path == nullptr || runtrace_path[0] == 0) return false;
    log = runtrace_path;
    old = log + L".old";
    return path_fits_windows(old);
}

// The name really ends with the pattern's suffix: a wildcard search may also match through a file's
// short 8.3 name, which must never bring another file in.
bool ends_with_suffix(const wchar_t* name, const wchar_t* pattern) {
    const wchar_t* suffix = pattern + 1; // past the "*"
    const size_t name_length = wcslen(name);
    const size_t suffix_length = wcslen(suffix);
    return name_length > suffix_length && StrCmpIW(name + name_length - suffix_length, suffix) == 0;
}

} // namespace

uint32_t count_sidecars(const wchar_t* folder, bool delete_files) {
    if (folder == nullptr || folder[0] == 0) return 0;
    uint32_t count = 0;
    for (const wchar_t* pattern : sidecar_patterns) {
        WIN32_FIND_DATAW entry{};
        UniqueFind find(FindFirstFileW(file_api_path(join_path(folder, pattern)).c_str(), &entry));
        if (!find) continue;
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            if (!ends_with_suffix(entry.cFileName, pattern)) continue;
            if (!delete_files) {
                ++count;
                continue;
            }
            if (DeleteFileW(file_api_path(join_path(folder, entry.cFileName)).c_str())) ++count;
        } while (FindNextFileW(find.get(), &entry));
    }
    return count;
}

void delete_diagnostic_logs_at(HWND dialog, const wchar_t* output_folder, const wchar_t* runtrace_path) {
    std::wstring log;
    std::wstring old;
    const bool have_logs = runtrace_paths(runtrace_path, log, old);
    uint32_t found = 0;
    if (have_logs) found = (path_exists(log) ? 1u : 0u) + (path_exists(old) ? 1u : 0u);
    found += count_sidecars(output_folder, false);

    if (found == 0) {
        MessageBoxW(dialog, L"No diagnostic logs were found.", caption, MB_ICONINFORMATION);
        return;
    }
    wchar_t question[1024];
    format_text(
        question, std::size(question),
        L"Delete %u diagnostic log file(s)?\n\nThis removes vorlith-runtrace.txt next to Vorlith and the "
        L".diag.txt / .stoptrace.txt files in:\n\n%ls\n\nThis cannot be undone.",
        found, output_folder != nullptr ? output_folder : L"");
    // A message box whose loop ended on a WM_QUIT (the program is closing) is no answer.
    if (MessageBoxW(dialog, question, caption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES ||
        quit_pending())
        return;

    // A file that cannot be deleted (held open, for example) stays and is simply not counted.
    uint32_t deleted = 0;
    if (have_logs) {
        for (const std::wstring* path : {&log, &old}) {
            if (path_exists(*path) && DeleteFileW(file_api_path(*path).c_str())) ++deleted;
        }
    }
    deleted += count_sidecars(output_folder, true);

    wchar_t done[128];
    format_text(done, std::size(done), L"Deleted %u diagnostic log file(s).", deleted);
    MessageBoxW(dialog, done, caption, MB_ICONINFORMATION);
}

void delete_diagnostic_logs(HWND dialog, const Settings& settings) {
    std::wstring log;
    const bool have_log = trace_log_path(log);
    delete_diagnostic_logs_at(dialog, settings.OutputFolder, have_log ? log.c_str() : nullptr);
}
