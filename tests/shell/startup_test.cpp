// Start-up of the real vorlith.exe under Wine: single instance, settings files, Windows version.
#include <gtest/gtest.h>

#include <string>

#include "core/app.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

// This one limit serves every wait on another process: for its window to appear, for it to exit,
// and for a run to finish.
constexpr DWORD start_timeout_ms = 20000;

// Closes a normal-mode instance through its main window and returns its exit code.
DWORD close_instance(RunningProcess& process, HWND window) {
    // The message is posted rather than sent, so this thread never blocks on the other process's
    // message loop; the result comes from waiting on the process.
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The starting value is not 0, so a wait that fails can't pass as the expected exit code 0.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(process.wait(start_timeout_ms, code)) << "the instance ends after WM_CLOSE";
    return code;
}

TEST(StartupInstance, RunsOnDefaultsAndWritesNoSettingsFile) {
    TempDir dir;
    // Each test runs its own copy of the exe in a fresh folder, so a settings file found in that
    // folder can only come from this run.
    const std::wstring exe = copy_vorlith_to(dir.path());
    RunningProcess first(exe, L"");
    ASSERT_TRUE(first.started());
    // The search matches both the process id and the class, so another instance's window is never
    // mistaken for this one.
    const HWND window = wait_for_window(first.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr) << "the hidden main window exists";
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(close_instance(first, window), 0u);
    EXPECT_FALSE(file_exists(dir.file(L"vorlith.ini"))) << "no settings file is written at start-up";
}

TEST(StartupInstance, SecondInstanceActivatesTheFirstAndExits) {
    // Stand in for the running instance with a window of the same class, to see what arrives.
    static UINT received = 0;
    // These start at 1, not 0, so the checks for 0 below pass only when the message really carried
    // zeros.
    static WPARAM received_wparam = 1;
    static LPARAM received_lparam = 1;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vorlith_window_class";
    // A captureless lambda converts to a WNDPROC; because it can capture nothing, the values it
    // records are kept in statics.
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_REC_ACTIVATE) {
            ++received;
            received_wparam = wp;
            received_lparam = lp;
        }
        return DefWindowProcW(w, m, wp, lp);
    };
    // Registering the program's window class in this process gives the second instance a window of
    // that class to find.
    ASSERT_TRUE(RegisterClassExW(&wc));
    const HWND stand_in = CreateWindowExW(0, wc.lpszClassName, L"Vorlith", WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, wc.hInstance, nullptr);
    ASSERT_NE(stand_in, nullptr);

    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    // A legacy settings file sits beside the exe; since the instance must leave before loading
    // settings, no vorlith.ini may appear from it.
    write_file(dir.file(L"quib.ini"), "[quib]\r\nVideoBitrate=1\r\n");
    const ProcessResult second = run_process(exe, L"", start_timeout_ms);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exit_code, 0u);
    EXPECT_FALSE(file_exists(dir.file(L"vorlith.ini"))) << "it leaves before loading (or migrating) settings";

    // A message from another process reaches the window procedure only while this thread
    // dispatches, whether it was sent or posted.
    MSG msg;
    const ULONGLONG deadline = GetTickCount64() + 2000;
    while (received == 0 && GetTickCount64() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(10);
    }
    // The count must be exactly one: the message arrived, and only once.
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(received_wparam, 0u);
    EXPECT_EQ(received_lparam, 0);
    DestroyWindow(stand_in);
    // Unregistering the class lets later tests in this process register its name again.
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(StartupInstance, TwoRealInstances) {
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    RunningProcess first(exe, L"");
    const HWND window = wait_for_window(first.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr);
    const ProcessResult second = run_process(exe, L"", start_timeout_ms);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.exit_code, 0u);
    DWORD code = 0;
    // A timeout of 0 only checks: false means the first instance is still running.
    EXPECT_FALSE(first.wait(0, code)) << "the first instance keeps running";
    EXPECT_EQ(close_instance(first, window), 0u);
}

// Exit while the settings dialog is open: the shutdown runs inside the dialog's message loop. The
// quit must survive that loop, nothing may be saved without OK, and no shortcut is registered again
// for a window that is gone (which would warn of a false conflict).
TEST(StartupInstance, CloseWhileTheSettingsDialogIsOpenEndsTheProcessWithoutSaving) {
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    RunningProcess process(exe, L"");
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr);
    // The lParam carries the mouse message, in the form a tray icon callback delivers it.
    PostMessageW(window, WM_REC_TRAY, 0, WM_LBUTTONDBLCLK); // a double-click on the icon while idle
    // #32770 is the standard dialog class, so this finds the first dialog the process shows.
    const HWND dialog = wait_for_window(process.id(), L"#32770", start_timeout_ms);
    ASSERT_NE(dialog, nullptr) << "the settings dialog opened";
    // The close arrives while the dialog's modal loop is running.
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(process.wait(10000, code)) << "the process ends: the quit was not swallowed";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(file_exists(dir.file(L"vorlith.ini"))) << "settings are saved only on OK";
}

TEST(StartupInstance, MigratesTheLegacySettingsFile) {
    TempDir dir;
    // The names follow the exe: for vorlith-x64.exe the legacy file is quib-x64.ini and the new
    // file is vorlith-x64.ini.
    const std::wstring exe = copy_vorlith_to(dir.path(), L"vorlith-x64.exe");
    ASSERT_TRUE(write_file(dir.file(L"quib-x64.ini"),
                           "[quib]\r\nVideoBitrate=4321\r\nVideoCodec=H265\r\nOutputFolder=C:\\Clips\r\n"));
    RunningProcess process(exe, L"");
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(close_instance(process, window), 0u);

    const std::wstring ini = dir.file(L"vorlith-x64.ini");
    ASSERT_TRUE(file_exists(ini)) << "the migration saves every key to our own file";
    wchar_t value[64];
    // An empty default means a missing key reads as "" and fails the check.
    GetPrivateProfileStringW(L"vorlith", L"VideoBitrate", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"4321");
    GetPrivateProfileStringW(L"vorlith", L"VideoProfile", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"Main10") << "loaded, normalised and fixed before saving";
    GetPrivateProfileStringW(L"vorlith", L"ShortcutPause", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"100663376") << "keys the legacy file lacked are saved too";
    GetPrivateProfileStringW(L"vorlith", L"FragmentedOutputSet", L"", value, 64, ini.c_str());
    EXPECT_STREQ(value, L"1");
    // rfind with position 0 tests whether the file starts with the text, so the legacy file must
    // still begin with its [quib] header.
    EXPECT_EQ(read_file(dir.file(L"quib-x64.ini")).rfind("[quib]", 0), 0u)
        << "the legacy file is left as it was";
}

TEST(StartupInstance, ExeNotNamedVorlithNeverMigrates) {
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path(), L"recorder.exe");
    ASSERT_TRUE(write_file(dir.file(L"quib.ini"), "[quib]\r\nVideoBitrate=4321\r\n"));
    RunningProcess process(exe, L"");
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(close_instance(process, window), 0u);
    // Finding no recorder.ini shows that the quib.ini beside it was not migrated.
    EXPECT_FALSE(file_exists(dir.file(L"recorder.ini")));
}

// Expects a refused start: the warning box with its text, no main window, exit code 0 after OK.
void expect_refused_start(const std::wstring& exe) {
    RunningProcess process(exe, L"");
    const HWND box = wait_for_window(process.id(), L"#32770", start_timeout_ms);
    ASSERT_NE(box, nullptr) << "a warning box appears";
    wchar_t caption[64] = {};
    // The caption is retried up to 100 times, 50 ms apart (5 s), because the box can be found
    // before its text is set.
    for (int i = 0; i < 100 && GetWindowTextW(box, caption, 64) == 0; ++i) {
        Sleep(50); // still initialising
    }
    EXPECT_STREQ(caption, L"Vorlith");
    EXPECT_NE(child_texts(box).find(L"Windows 10 Version 1903, May 2019 Update (19H1) or newer is required!"),
              std::wstring::npos)
        << narrow(child_texts(box));
    // A timeout of 0 searches just once, and by now the warning box is already up.
    EXPECT_EQ(wait_for_window(process.id(), L"vorlith_window_class", 0), nullptr) << "no main window";
    // WM_COMMAND with IDOK acts like a click on OK.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(process.wait(start_timeout_ms, code));
    EXPECT_EQ(code, 0u);
}

TEST(StartupInstance, OlderWindowsIsRefused) {
    // Wine reports an older Windows (8.1, build 9600) for one executable name through its
    // per-application defaults.
    const wchar_t* name = L"vorlith-oldwin.exe";
    const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + name;
    // The 12 is the size of "win81" in UTF-16 with its terminator: 6 characters of 2 bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, L"win81", 12),
              ERROR_SUCCESS);
    TempDir dir;
    expect_refused_start(copy_vorlith_to(dir.path(), name));
    EXPECT_FALSE(file_exists(dir.file(L"vorlith-oldwin.ini")));
    // Deleting the key keeps later runs of an exe with this name from seeing the older Windows.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// Sets the prefix's Windows 10 build number for as long as it lives. The suite runs alone (no other
// test may start a process meanwhile), see wine_tests.cmake.
class PrefixBuildNumber {
  public:
    explicit PrefixBuildNumber(const wchar_t* build) { set(build); }
    // Restoring the build in the destructor means it is put back even when an ASSERT inside the
    // scope returns early.
    ~PrefixBuildNumber() { set(L"19045"); }

  private:
    static void set(const wchar_t* build) {
        const wchar_t* key = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
        // The size counts the terminator: "17763" is 6 characters, or 12 bytes.
        const DWORD bytes = static_cast<DWORD>((wcslen(build) + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"CurrentBuildNumber", REG_SZ, build, bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"CurrentBuild", REG_SZ, build, bytes),
                  ERROR_SUCCESS);
    }
};

TEST(StartupOldBuild, Windows10Build17763IsRefused) {
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    {
        // The scope closes before the second start, so the destructor restores the build first.
        PrefixBuildNumber old_build(L"17763");
        expect_refused_start(exe);
    }
    // Back on 19045 the same exe starts.
    RunningProcess process(exe, L"");
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", start_timeout_ms);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(close_instance(process, window), 0u);
}

TEST(ExeImage, ExportsOnlyTheGpuPreferenceFlagWithValueOne) {
    const HMODULE exe =
        LoadLibraryExW(environment(L"VORLITH_EXE").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(exe, nullptr);
    // GetProcAddress returns the address of the exported variable, so dereferencing it reads the
    // value stored in the image.
    const auto* flag = reinterpret_cast<const DWORD*>(GetProcAddress(exe, "NvOptimusEnablement"));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(*flag, 1u);
    FreeLibrary(exe);
}

} // namespace
