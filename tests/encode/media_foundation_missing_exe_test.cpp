// The real vorlith.exe under Wine with Media Foundation disabled (Wine's DLL overrides), as on a Windows
// "N" edition without the Media Feature Pack: it starts, runs its tray program, and a recording
// attempt says what is missing (a console line and exit code 2 in command-line mode).
#include <gtest/gtest.h>

#include <string>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr DWORD timeout_ms = 20000;
constexpr char missing_text[] = "Vorlith: Recording needs Windows Media Foundation, which this edition of "
                                "Windows does not include. Install the Media Feature Pack";

// The exe runs under another name, for which Wine's per-program DLL overrides disable the three
// DLLs (as WINEDLLOVERRIDES="mfplat,mfreadwrite,evr=d" would; that variable set here would not reach a
// child process). Other tests running vorlith.exe meanwhile are not touched.
constexpr wchar_t exe_name[] = L"vorlith-nomf.exe";
constexpr wchar_t overrides_key[] = L"Software\\Wine\\AppDefaults\\vorlith-nomf.exe\\DllOverrides";

class WithoutMediaFoundation {
  public:
    WithoutMediaFoundation() {
        HKEY key = nullptr;
        ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, overrides_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr) == ERROR_SUCCESS;
        for (const wchar_t* dll : {L"mfplat", L"mfreadwrite", L"evr"})
            ok_ = ok_ && RegSetValueExW(key, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                                        sizeof(wchar_t)) == ERROR_SUCCESS; // empty: disabled
        if (key) RegCloseKey(key);
    }
    ~WithoutMediaFoundation() {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\vorlith-nomf.exe");
    }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(MediaFoundationMissingExe, CommandLineRecordingSaysWhatIsMissingAndEndsWithCodeTwo) {
    if (!under_wine()) GTEST_SKIP() << "the DLLs are disabled through Wine's overrides";
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path(), exe_name);
    ProcessResult run;
    {
        WithoutMediaFoundation disabled;
        ASSERT_TRUE(disabled.ok());
        run = run_process(exe, L"--mode monitor --duration 1 --output \"" + dir.file(L"out.mp4") + L"\"");
    }
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exit_code, 2u) << run.output;
    EXPECT_NE(run.output.find(missing_text), std::string::npos) << run.output;
    EXPECT_FALSE(file_exists(dir.file(L"out.mp4")));

    // With Media Foundation present the same run gets past this check (whatever else Wine lacks).
    const ProcessResult present =
        run_process(exe, L"--mode monitor --duration 1 --output \"" + dir.file(L"other.mp4") + L"\"");
    ASSERT_TRUE(present.finished) << present.output;
    EXPECT_EQ(present.output.find(missing_text), std::string::npos) << present.output;
}

TEST(MediaFoundationMissingExe, TrayProgramStartsAndARecordingAttemptIsRefused) {
    if (!under_wine()) GTEST_SKIP() << "the DLLs are disabled through Wine's overrides";
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path(), exe_name);
    ASSERT_TRUE(write_file(dir.file(L"vorlith-nomf.ini"),
                           "[vorlith]\r\nWriteDiagnostics=1\r\nShowPreflight=0\r\nStartDelaySec=0\r\n"));
    WithoutMediaFoundation disabled;
    ASSERT_TRUE(disabled.ok());
    RunningProcess process(exe, L"");
    ASSERT_TRUE(process.started());
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", timeout_ms);
    ASSERT_NE(window, nullptr) << "the program starts without Media Foundation";
    PostMessageW(window, WM_HOTKEY, 2, 0); // the monitor shortcut
    const std::wstring trace_path = dir.file(L"vorlith-runtrace.txt");
    std::string trace;
    for (int i = 0; i < 100 && trace.find("capture.media_foundation_missing") == std::string::npos; ++i) {
        Sleep(100);
        trace = read_file(trace_path);
    }
    EXPECT_NE(trace.find("startup.media_foundation_missing name=mfplat.dll"), std::string::npos) << trace;
    EXPECT_NE(trace.find("capture.media_foundation_missing"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("recording.started"), std::string::npos) << trace;
    DWORD code = 0xDEAD;
    EXPECT_FALSE(process.wait(0, code)) << "the program keeps running";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(process.wait(timeout_ms, code));
    EXPECT_EQ(code, 0u);
}

} // namespace
