// The manifest of a finished recording written on a worker while this thread keeps handling
// messages: the file's true SHA-256 in it, messages handled meanwhile, Exit deferred until the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/app.h"
#include "shell/tray.h"
#include "recording/manifest_saving.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

bool saving_seen_by_handler = false;

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        saving_seen_by_handler = manifest_saving();
        EXPECT_FALSE(write_manifest_while_pumping(*reinterpret_cast<ManifestInfo*>(lparam)))
            << "a nested save is refused";
        close_after_saving(); // Exit pressed while saving
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

BOOL WINAPI quiet_notify(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

TEST(ManifestSaving, HashesOnAWorkerWhileMessagesAreHandled) {
    TempDir dir;
    const std::wstring recording = dir.file(L"clip.mp4");
    ASSERT_TRUE(write_file(recording, std::string(48u << 20, '\0')));
    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vorlith_saving_probe";
    RegisterClassW(&wc);
    main_window =
        CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(main_window, nullptr);
    tray_notify_icon = quiet_notify;

    ManifestInfo info{};
    info.recording_path = recording;
    info.size_bytes = 48u << 20;
    info.result = manifest_result_ok;
    ManifestInfo other{};
    other.recording_path = recording;
    saving_seen_by_handler = false;
    PostMessageW(main_window, WM_APP, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_FALSE(manifest_saving());
    EXPECT_TRUE(write_manifest_while_pumping(info));
    EXPECT_FALSE(manifest_saving());
    EXPECT_TRUE(saving_seen_by_handler) << "the message was handled while the worker hashed";

    const std::string manifest = read_file(recording + L".json");
    EXPECT_NE(manifest.find("152ba99dbaf6c7dde5955a8484835194ed4fc0f20a0ea774667f148a25cb03c4"),
              std::string::npos)
        << manifest;
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "Exit follows the save";

    DestroyWindow(main_window);
    main_window = nullptr;
    tray_notify_icon = Shell_NotifyIconW;
}

TEST(ManifestSaving, TooltipPercentage) {
    struct Case {
        uint64_t done, total;
        const wchar_t* want;
    };
    const Case cases[] = {{0, 0, L"Saving recording... 0 %"},
                          {50, 200, L"Saving recording... 25 %"},
                          {199, 200, L"Saving recording... 99 %"},
                          {300, 200, L"Saving recording... 100 %"},
                          {6000000000ull, 8000000000ull, L"Saving recording... 75 %"}};
    for (const Case& c : cases) {
        wchar_t tip[128];
        saving_tooltip(c.done, c.total, tip, 128);
        EXPECT_EQ(std::wstring(tip), c.want);
    }
}

} // namespace
