/*
 * Gives the Windows-side tests their shared helpers: temporary folders that are deleted with their
 * contents, whole-file reading and writing, sorted folder listings, UTF-8 and UTF-16 conversion,
 * and window searches. It starts copies of the program found through VORLITH_EXE in two ways:
 * run_process waits for the child and captures its output, while RunningProcess keeps the child
 * running until the test waits on it or destroys it. A static object also sets up the two
 * process-wide locks before any test runs.
 */
#include "support/win_test_support.h"

#include <shellapi.h>

#include "base/unique_handle.h"
#include "core/app.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The program's start-up initialises the two process-wide locks before any recording can exist; so
// does the test process, because suites that pretend a recording reach the stop, which takes both.
struct ProcessLocks {
    // This runs during static initialisation, before main and so before any test body.
    ProcessLocks() {
        InitializeCriticalSection(&audio_lock);
        InitializeCriticalSection(&video_lock);
    }
} process_locks;

} // namespace

namespace test_support {

TempDir::TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    const LONG n = InterlockedIncrement(&counter);
    // The process id, the tick count and a counter together keep each name distinct, both for two
    // TempDirs made in the same tick and for two test processes running at once.
    path_ = std::wstring(base) + L"vorlith-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(n);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
    std::wstring from = path_;
    // With this added null and the one that c_str ends with, the list of paths ends in two nulls.
    from.push_back(L'\0'); // SHFileOperation takes a double-terminated list
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_NO_UI shows no confirmation, progress or error box, so a test can't hang on a prompt;
    // the whole folder is deleted, including its contents.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

std::string read_file(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file gives the same empty result as an empty file.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    // The loop ends at end of file, when got is 0, or on the first read error.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> folder_entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const Unique<FindTraits> find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find) return names;
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
            names.push_back(entry.cFileName);
    } while (FindNextFileW(find.get(), &entry));
    // Sorting makes the result independent of the order in which the file system lists entries.
    std::sort(names.begin(), names.end());
    return names;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS replaces any existing file, and share mode 0 keeps the file exclusive while it
    // is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure, not only a failed call.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

bool file_exists(const std::wstring& path) {
    // This also returns true for a folder.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring environment(const wchar_t* name) {
    wchar_t value[2048];
    const DWORD n = GetEnvironmentVariableW(name, value, 2048);
    // A return of 2048 or more is the size a larger buffer would need, so, like an unset variable
    // (0), it yields an empty string.
    return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

std::string narrow(const std::wstring& text) {
    // The first call only measures and the second fills; the explicit length leaves no terminator
    // in the result, and empty text measures 0 and gives "".
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

ProcessResult run_process(const std::wstring& exe, const std::wstring& arguments, DWORD timeout_ms) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
    // Only the write end goes to the child; if the read end were inherited too, the pipe would
    // never report end of file.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::wstring command = L"\"" + exe + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    std::wstring directory = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    result.started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    directory.c_str(), &si, &pi);
    // Closing this copy of the write end right after the start means the reader sees end of file
    // once the child's copies are closed.
    CloseHandle(write_end);
    if (!result.started) {
        CloseHandle(read_end);
        return result;
    }
    // The pipe is drained while this thread waits, so a child that writes a lot never blocks on a
    // full pipe before it can exit.
    std::thread reader([&] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
            result.output.append(chunk, got);
    });
    result.finished = WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0;
    // A child that runs past the timeout is killed with code 255, and finished stays false.
    if (!result.finished) TerminateProcess(pi.hProcess, 255);
    // This waits until the termination has taken effect, so the exit code read next is final.
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, &result.exit_code);
    reader.join();
    CloseHandle(read_end);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

RunningProcess::RunningProcess(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring command = L"\"" + exe + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    const std::wstring directory = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Nothing is inherited and no standard handles are redirected; the child just runs in the
    // exe's folder.
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &si, &info_)) {
        // On failure the info is zeroed, so wait returns false and the destructor does nothing.
        info_ = {};
    }
}

RunningProcess::~RunningProcess() {
    if (!info_.hProcess) return;
    // A child still running at the end of a test is killed, so no test leaves a process behind for
    // the next one.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 255);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool RunningProcess::wait(DWORD timeout_ms, DWORD& exit_code) {
    // With no process, or when the timeout passes, this returns false and leaves exit_code
    // untouched.
    if (!info_.hProcess || WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(info_.hProcess, &exit_code);
    return true;
}

namespace {
// This carries the search through EnumWindows' LPARAM to the callback and back.
struct WindowSearch {
    DWORD pid;
    const wchar_t* class_name;
    HWND found;
};
} // namespace

HWND wait_for_window(DWORD pid, const wchar_t* class_name, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // The do-while searches at least once, so a timeout of 0 means a single check; only top-level
    // windows are searched, and class names are compared without regard to case.
    do {
        WindowSearch search{pid, class_name, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<WindowSearch*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[128];
                if (owner == s->pid && GetClassNameW(window, name, 128) &&
                    lstrcmpiW(name, s->class_name) == 0) {
                    s->found = window;
                    // Returning FALSE stops the enumeration at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

HWND find_dialog(const wchar_t* caption, bool visible_only) {
    HWND found = nullptr;
    // With no parent, FindWindowExW walks the top-level dialogs that come after w; the last one in
    // this process that matches is the one returned.
    for (HWND w = FindWindowW(L"#32770", caption); w; w = FindWindowExW(nullptr, w, L"#32770", caption)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && (!visible_only || IsWindowVisible(w))) found = w;
    }
    return found;
}

std::wstring child_texts(HWND window) {
    std::wstring texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            // EnumChildWindows visits every descendant; each text is cut to 1023 characters and
            // followed by a newline.
            wchar_t text[1024];
            if (GetWindowTextW(child, text, 1024) > 0) {
                auto* all = reinterpret_cast<std::wstring*>(data);
                *all += text;
                *all += L'\n';
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

std::wstring copy_vorlith_to(const std::wstring& folder, const wchar_t* name) {
    const std::wstring target = folder + L"\\" + name;
    // Any existing file is overwritten, and a failed copy isn't reported: the target path is
    // returned either way.
    CopyFileW(environment(L"VORLITH_EXE").c_str(), target.c_str(), FALSE);
    return target;
}

HWND probe_window(const wchar_t* class_name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc); // fails harmlessly when a test before registered it
    // The window is a 1x1 popup that is never shown and exists only to receive messages.
    return CreateWindowW(class_name, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
}

} // namespace test_support
