#include "ui/dialogs/delete_logs.h"

#include <shlwapi.h>

#include <iterator>

#include "app/text_format.h"
#include "app/trace.h"
#include "base/unique_handle.h"
#include "ui/dialogs/dialog_plumbing.h"

namespace {

constexpr wchar_t caption[] = L"Delete Diagnostic Logs";
constexpr const wchar_t* sidecar_patterns[] = {L"*.mp4.diag.txt", L"*.mp4.stoptrace.txt"};

// The run-trace log and its rotated predecessor; false when there are none to consider.
bool runtrace_paths(const wchar_t* runtrace_path, wchar_t (&log)[MAX_PATH], wchar_t (&old)[MAX_PATH]) {
    if (runtrace_path == nullptr || runtrace_path[0] == 0) return false;
    if (!copy_text(log, std::size(log), runtrace_path)) return false;
    return format_text(old, std::size(old), L"%ls.old", log) >= 0;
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
        wchar_t search[MAX_PATH];
        if (!copy_text(search, std::size(search), folder) || !PathAppendW(search, pattern)) continue;
        WIN32_FIND_DATAW entry{};
        UniqueFind find(FindFirstFileW(search, &entry));
        if (!find) continue;
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            if (!ends_with_suffix(entry.cFileName, pattern)) continue;
            if (!delete_files) {
                ++count;
                continue;
            }
            wchar_t file[MAX_PATH];
            if (copy_text(file, std::size(file), folder) && PathAppendW(file, entry.cFileName) &&
                DeleteFileW(file)) {
                ++count;
            }
        } while (FindNextFileW(find.get(), &entry));
    }
    return count;
}

void delete_diagnostic_logs_at(HWND dialog, const wchar_t* output_folder, const wchar_t* runtrace_path) {
    wchar_t log[MAX_PATH];
    wchar_t old[MAX_PATH];
    const bool have_logs = runtrace_paths(runtrace_path, log, old);
    uint32_t found = 0;
    if (have_logs) found = (PathFileExistsW(log) ? 1u : 0u) + (PathFileExistsW(old) ? 1u : 0u);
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
        for (const wchar_t* path : {static_cast<const wchar_t*>(log), static_cast<const wchar_t*>(old)}) {
            if (PathFileExistsW(path) && DeleteFileW(path)) ++deleted;
        }
    }
    deleted += count_sidecars(output_folder, true);

    wchar_t done[128];
    format_text(done, std::size(done), L"Deleted %u diagnostic log file(s).", deleted);
    MessageBoxW(dialog, done, caption, MB_ICONINFORMATION);
}

void delete_diagnostic_logs(HWND dialog, const Settings& settings) {
    wchar_t log[MAX_PATH];
    const bool have_log = trace_log_path(log);
    delete_diagnostic_logs_at(dialog, settings.OutputFolder, have_log ? log : nullptr);
}
