#pragma once
// Small helpers for the tests that run under Wine: temporary folders, whole-file reads and writes,
// and starting vorlith.exe as a real process.
#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

// A new empty folder under %TEMP%, removed with its contents when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

std::string read_file(const std::wstring& path);
bool write_file(const std::wstring& path, const std::string& bytes);
bool file_exists(const std::wstring& path);
// The names in `folder` without "." and "..", sorted; empty when it cannot be listed.
std::vector<std::wstring> folder_entries(const std::wstring& folder);
std::wstring environment(const wchar_t* name);

// UTF-16 <-> UTF-8 for readable assertions.
std::string narrow(const std::wstring& text);
std::wstring widen(const std::string& text);

struct ProcessResult {
    bool started = false;
    bool finished = false; // false: still running after the timeout (it is then terminated)
    DWORD exit_code = 0;
    std::string output; // standard output and standard error together
};

// Runs `exe` with `arguments` in `directory`, capturing its standard output and error.
ProcessResult run_process(const std::wstring& exe, const std::wstring& arguments, DWORD timeout_ms = 30000);

// A process started without waiting; terminated (if still running) when the object goes.
class RunningProcess {
  public:
    RunningProcess(const std::wstring& exe, const std::wstring& arguments);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    // Waits for the process to end; false on timeout. `exit_code` receives its exit code.
    bool wait(DWORD timeout_ms, DWORD& exit_code);

  private:
    PROCESS_INFORMATION info_{};
};

// The first top-level window of `class_name` that belongs to process `pid`, waiting up to timeout_ms.
HWND wait_for_window(DWORD pid, const wchar_t* class_name, DWORD timeout_ms);

// A top-level dialog ("#32770") of this process with the given caption (only visible ones when
// asked), or null.
HWND find_dialog(const wchar_t* caption, bool visible_only = false);

// A hidden 1 x 1 pop-up window of a class registered on first use with `proc`: a stand-in main window
// whose messages a test watches.
HWND probe_window(const wchar_t* class_name, WNDPROC proc);

// The texts of all child windows of `window`, joined with '\n'.
std::wstring child_texts(HWND window);

// Copies vorlith.exe (from VORLITH_EXE) into `folder` under `name`; returns the new path.
std::wstring copy_vorlith_to(const std::wstring& folder, const wchar_t* name = L"vorlith.exe");

} // namespace test_support
