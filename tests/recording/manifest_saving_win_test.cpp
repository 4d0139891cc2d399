// The manifest of a finished recording written on a worker while this thread keeps handling
// messages: the file's true SHA-256 in it, messages handled meanwhile, Exit deferred until the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/app.h"
#include "shell/tray.h"
#include "recording/manifest_saving.h"
#include "support/win_test_support.h"
#include "update/dialog_answerer.h"

using namespace test_support;

namespace {

// Set by the WM_APP handler, so that after the save returns the test can tell the message was
// handled while the save was in progress.
bool saving_seen_by_handler = false;

// Runs inside the message loop of write_manifest_while_pumping. It records manifest_saving(),
// checks that a second save started from here returns false, and asks for Exit. The test later
// finds that Exit as a queued WM_CLOSE.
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
    // 48 << 20 is 50331648 bytes of zeros, large enough that hashing is still under way when the
    // posted message is dispatched.
    ASSERT_TRUE(write_file(recording, std::string(48u << 20, '\0')));
    main_window = probe_window(L"vorlith_saving_probe", probe_proc);
    ASSERT_NE(main_window, nullptr);
    tray_notify_icon = quiet_notify;

    ManifestInfo info{};
    info.recording_path = recording;
    info.size_bytes = 48u << 20;
    info.result = manifest_result_ok;
    // Used for the nested attempt through lparam. The pointer stays valid because the handler runs
    // before this test returns.
    ManifestInfo other{};
    other.recording_path = recording;
    saving_seen_by_handler = false;
    // Posted before the save, so the message is already queued when the save's loop starts
    // pumping.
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
    // The WM_CLOSE from close_after_saving is queued only once the save is over. The range
    // WM_CLOSE..WM_CLOSE removes just that message.
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "Exit follows the save";

    DestroyWindow(main_window);
    main_window = nullptr;
    tray_notify_icon = Shell_NotifyIconW;
}

// A dialog opened from the tray while the manifest is saved runs its own modal loop inside the save's:
// the end of the save must not wait for that dialog to close.
struct ModalProbe {
    // The fields start at the opposite of the expected results, so a handler that never runs fails
    // the test.
    std::wstring manifest;
    bool saving_when_closed = true;
    int after_calls = 0;
    bool after_written = false, after_exit_pending = false;
    bool saving_seen_by_after = true;
    std::wstring tooltip_when_closed;
    int close_requests = 0;
} modal;
std::wstring last_tip;

BOOL WINAPI tip_notify(DWORD, NOTIFYICONDATAW* data) {
    if (data->uFlags & NIF_TIP) last_tip = data->szTip;
    return TRUE;
}

LRESULT CALLBACK modal_probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        close_after_saving(); // Exit chosen from the tray menu first
        // Closed by the answerer only once the manifest is on disk, as a user reading a dialog would.
        MessageBoxW(nullptr, L"A dialog opened from the tray", L"Probe modal", MB_OK);
        modal.saving_when_closed = manifest_saving();
        modal.tooltip_when_closed = last_tip;
        return 0;
    }
    // Counted rather than acted on, so the window lives to the end of the test; exactly one close
    // request is expected.
    if (message == WM_CLOSE) { // the deferred Exit, perhaps handled by the dialog's loop
        ++modal.close_requests;
        return 0;
    }
    // Ending the save here must clear the saving state even while the MessageBox's own loop is the
    // one dispatching.
    if (message == WM_REC_MANIFEST_SAVED) { // as the main window does
        manifest_save_ended();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Passed to write_manifest_while_pumping; it records how often it ran, its arguments, and whether
// a save was still reported when it ran.
void after_save(bool written, bool exit_pending) {
    ++modal.after_calls;
    modal.after_written = written;
    modal.after_exit_pending = exit_pending;
    modal.saving_seen_by_after = manifest_saving();
}

TEST(ManifestSaving, ADialogOpenedDuringTheSaveDoesNotHoldItsEnd) {
    TempDir dir;
    const std::wstring recording = dir.file(L"clip.mp4");
    ASSERT_TRUE(write_file(recording, std::string(48u << 20, '\0')));
    main_window = probe_window(L"vorlith_modal_probe", modal_probe_proc);
    ASSERT_NE(main_window, nullptr);
    tray_notify_icon = tip_notify;
    modal = ModalProbe{};
    modal.manifest = recording + L".json";

    // OK is pressed only once the manifest exists, waiting up to 500 × 20 ms = 10 s, and then
    // after another 400 ms.
    DialogAnswerer answerer({{L"Probe modal", IDOK, [&](HWND) {
                                  for (int i = 0; i < 500 && !file_exists(modal.manifest); ++i)
                                      Sleep(20);
                                  Sleep(400); // time for the worker's notice to be handled
                              }}});
    ManifestInfo info{};
    info.recording_path = recording;
    info.size_bytes = 48u << 20;
    info.result = manifest_result_ok;
    // lparam 0 is enough, since this handler never reads it.
    PostMessageW(main_window, WM_APP, 0, 0);
    EXPECT_TRUE(write_manifest_while_pumping(info, after_save));
    ASSERT_TRUE(answerer.results()[0].found);

    EXPECT_FALSE(modal.saving_when_closed) << "the save ended while the dialog was open";
    EXPECT_EQ(modal.tooltip_when_closed.find(L"Saving recording"), std::wstring::npos)
        << "tooltip left at: " << narrow(modal.tooltip_when_closed);
    EXPECT_EQ(modal.after_calls, 1) << "what follows the save runs once";
    EXPECT_TRUE(modal.after_written);
    EXPECT_TRUE(modal.after_exit_pending) << "Exit was chosen during the save";
    EXPECT_FALSE(modal.saving_seen_by_after) << "the program is idle when the save's end runs";
    MSG msg;
    // Draining the queue delivers the deferred WM_CLOSE to modal_probe_proc so that it is counted.
    while (PeekMessageW(&msg, main_window, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(modal.close_requests, 1) << "Exit follows the save";
    EXPECT_FALSE(file_exists(recording + L".manifest-pending")) << "the marker is gone";

    DestroyWindow(main_window);
    main_window = nullptr;
    tray_notify_icon = Shell_NotifyIconW;
}

TEST(ManifestSaving, TooltipPercentage) {
    struct Case {
        uint64_t done, total;
        const wchar_t* want;
    };
    // The percentage is done × 100 / total, rounded down: 199/200 gives 99, a total of 0 gives 0,
    // and done past total stays at 100. The 6000000000 case needs 64-bit arithmetic, since done ×
    // 100 is 6 × 10^11.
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
