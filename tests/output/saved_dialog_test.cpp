// The "Recording Saved" window under Wine on real files: its summary and layout, the five buttons
// (Open through a shell double, the real clipboard, Delete with its confirmation), its own copies of
// the paths, keyboard navigation through the main loop and its single instance.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/modeless_dialogs.h"
#include "core/settings.h"
#include "core/modeless_dialogs.h"
#include "output/manifest_file.h"
#include "ui/dialogs/saved_dialog.h"
#include "core/recording.h"
#include "support/win_test_support.h"
#include "ui/dialog_test_support.h"

using namespace test_support;
using dialog_test::MessageBoxWatcher;
using dialog_test::pump_messages;

namespace {

// Every path handed to the Open double, in order; SetUp clears it so each test sees only its own
// presses.
std::vector<std::wstring> opened;
// What the double returns; SetUp resets it to 42, and only the failing-Open case sets it to 2.
INT_PTR open_result = 42;
// Shell double installed as saved_recording_opener: it ignores the owner window, records the path
// and returns open_result, so no real application is launched.
INT_PTR record_open(HWND, const wchar_t* path) {
    opened.push_back(path);
    return open_result;
}

// Fixture that runs each test against real files in a temporary directory, with the opener
// replaced by record_open and the global settings, recording and manifest record put back
// afterwards; saved_opener_ is initialised when the fixture is constructed, before SetUp swaps in
// the double, so it holds the opener that TearDown restores.
class SavedDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept because tests change the global settings, which TearDown copies back.
        saved_settings_ = settings;
        // Local Audio off by default; the long-summary test turns it on to get the no-app-audio
        // line.
        settings.ApplicationLocalAudio = 0;
        recording_ = dir_.file(L"20240501_123456.mp4");
        manifest_ = recording_ + L".json";
        // 4096 bytes, matching size_bytes in fill; 4096 / 1048576 is about 0.004, which the
        // summary shows as "0.0 MB".
        ASSERT_TRUE(write_file(recording_, std::string(4096, 'v')));
        ASSERT_TRUE(write_file(manifest_, "{}"));
        fill(recording_, manifest_);
        opened.clear();
        open_result = 42;
        // Installed last, after the files exist, so Open in any test reaches the double.
        saved_recording_opener = record_open;
    }
    void TearDown() override {
        // The window is closed and its messages pumped before the opener, recording state and
        // settings are restored, so it never acts on restored globals while still alive.
        close_saved_dialog();
        pump_messages(50);
        saved_recording_opener = saved_opener_;
        reset_recording();
        settings = saved_settings_;
    }
    static void fill(const std::wstring& recording, const std::wstring& manifest) {
        // Starting from a default record resets fields such as dropped_frames that a previous fill
        // or test left set, which is why the short summary shows zero drops.
        manifest_info = ManifestInfo{};
        manifest_info.recording_path = recording;
        manifest_info.manifest_path = manifest;
        manifest_info.has_times = true;
        // 3723999 ms is 1 h 2 min 3.999 s, shown as 01:02:03, so seconds are cut, not rounded.
        manifest_info.duration_ms = 3723999;
        manifest_info.width = 1920;
        manifest_info.height = 1080;
        // 30000 / 1001 is 29.97003..., shown as "29.97 fps".
        manifest_info.fps_numerator = 30000;
        manifest_info.fps_denominator = 1001;
        manifest_info.has_video_info = true;
        // The summary test expects this profile to read "H.264 (High)".
        manifest_info.video_profile = 2;
        manifest_info.has_audio_stream = true;
        manifest_info.microphone = manifest_info.system_audio = true;
        // Shown as "48.0 kHz"; the two channels below show as "stereo".
        manifest_info.audio_sample_rate = 48000;
        manifest_info.audio_channels = 2;
        manifest_info.size_bytes = 4096;
        manifest_info.capture_mode = 2;
    }
    // Sets the system peak before showing the window, since the long test's no-app-audio line
    // appears with a zero peak; the 100 ms pump lets creation finish, and the result is null if no
    // window was made.
    HWND open_dialog(bool manifest_written = true, float system_peak = 0.5f) {
        recording.system_peak_level = system_peak;
        show_saved_dialog(manifest_written);
        pump_messages(100);
        return saved_dialog_window;
    }
    // Sends the click synchronously, so its effects are visible on return; the message reaches the
    // dialog whatever the button's state, so tests check enabled state separately.
    static void press(HWND dialog, int id) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    // Text longer than 2047 characters would be cut off.
    static std::wstring text_of(HWND dialog, int id) {
        wchar_t text[2048] = L"";
        GetDlgItemTextW(dialog, id, text, 2048);
        return text;
    }
    TempDir dir_;
    std::wstring recording_, manifest_;
    Settings saved_settings_{};
    RecordingOpener saved_opener_ = saved_recording_opener;
};

// Every control inside the client area, none overlapping another, each text fitting its control.
void expect_layout_fits(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    // Each child's screen rectangle is mapped into the dialog's client coordinates, the RECT's two
    // corners passed as two POINTs.
    std::vector<std::pair<HWND, RECT>> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        controls.push_back({child, r});
    }
    // Six children: the summary and the five buttons checked for enabled state in the summary
    // test.
    ASSERT_EQ(controls.size(), 6u);
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& [control, r] = controls[i];
        wchar_t text[2048] = L"";
        GetWindowTextW(control, text, 2048);
        RECT inside;
        // The intersection equals the control's rectangle only when the control lies wholly inside
        // the client area.
        IntersectRect(&inside, &r, &client);
        EXPECT_TRUE(EqualRect(&inside, &r)) << "outside the window: " << narrow(text);
        // Each pair is compared once, j starting after i.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT overlap;
            EXPECT_FALSE(IntersectRect(&overlap, &r, &controls[j].second)) << narrow(text) << " overlaps";
        }
        wchar_t class_name[16] = L"";
        GetClassNameW(control, class_name, 16);
        const bool button = _wcsicmp(class_name, L"Button") == 0;
        RECT area;
        GetClientRect(control, &area);
        HDC dc = GetDC(control);
        const HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        // Buttons lose 8 pixels for their frame; other controls get their full client width.
        const int room = area.right - (button ? 8 : 0);
        RECT need{0, 0, room, 0};
        // DT_CALCRECT with DT_WORDBREAK keeps the width and grows bottom to the wrapped height; a
        // single word wider than room pushes right past it, which the first check catches.
        DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        // The control's old font is selected back before the DC is released.
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        EXPECT_LE(need.right, room) << "too wide: " << narrow(text);
        EXPECT_LE(need.bottom, area.bottom) << "too tall: " << narrow(text);
    }
}

TEST_F(SavedDialog, ShowsTheSummaryCentredAndFitted) {
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find_dialog(L"Recording Saved", true), dialog);
    // Drops come from the default record, and 4096 bytes rounds to 0.0 MB.
    EXPECT_EQ(text_of(dialog, saved_summary_id),
              L"20240501_123456.mp4\n\nDuration: 01:02:03\nResolution: 1920x1080\n"
              L"Frame rate: 29.97 fps\nCodec: H.264 (High)\n"
              L"Audio: Microphone + system audio (AAC, 48.0 kHz, stereo)\n"
              L"Dropped frames: 0\nDropped audio: 0\nSize: 0.0 MB\n\n"
              L"Manifest: 20240501_123456.mp4.json");
    // WS_EX_APPWINDOW gives it its own taskbar button; with no owner it does not depend on another
    // window.
    const LONG_PTR ex = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_APPWINDOW);
    EXPECT_FALSE(ex & WS_EX_TOPMOST) << "in front once, not on top for good";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    for (int id : {saved_open_id, saved_show_id, saved_copy_id, saved_delete_id, IDCANCEL})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;

    MONITORINFO info{sizeof info, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info);
    RECT r;
    GetWindowRect(dialog, &r);
    const int work_w = info.rcWork.right - info.rcWork.left, work_h = info.rcWork.bottom - info.rcWork.top;
    // Centred in the work area with integer division: a 500-pixel window in 1920 pixels of work
    // area sits 710 pixels from its left edge.
    EXPECT_EQ(r.left - info.rcWork.left, (work_w - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top - info.rcWork.top, (work_h - (r.bottom - r.top)) / 2);
    expect_layout_fits(dialog);
    dialog_test::save_screenshot(dialog, L"saved-dialog-short");
}

TEST_F(SavedDialog, VeryLongSummaryWrapsAt700Pixels) {
    const std::wstring long_name = dir_.file(
        L"Quarterly planning meeting with the whole product team and guests from three partner companies - "
        L"part 2 of 3 - kept for everyone who could not attend.mp4");
    ASSERT_TRUE(write_file(long_name, "v"));
    fill(long_name, long_name + L".json");
    manifest_info.capture_mode = 1;
    // Hours do not wrap at 24, so 90000000 ms shows as 25:00:00.
    manifest_info.duration_ms = 90000000; // 25 hours
    manifest_info.size_bytes = 123456789012ull;
    manifest_info.dropped_frames = 123456;
    manifest_info.dropped_audio = 98765;
    settings.ApplicationLocalAudio = 1;
    // Manifest not written and a zero system peak with Local Audio on give the two extra lines
    // checked below.
    const HWND dialog = open_dialog(false, 0.0f);
    ASSERT_NE(dialog, nullptr);
    const std::wstring text = text_of(dialog, saved_summary_id);
    EXPECT_NE(text.find(L"\nDuration: 25:00:00\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"stereo)\nNo app audio - for calls, turn Local Audio off.\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\n\nManifest: not written (see warning)"), std::wstring::npos);

    RECT summary;
    GetWindowRect(GetDlgItem(dialog, saved_summary_id), &summary);
    // GetDpiForWindow gives 0 on failure, so 96 is the fallback; at 144 dpi the limit is
    // MulDiv(700, 144, 96) = 1050 pixels.
    const UINT dpi = GetDpiForWindow(dialog) ? GetDpiForWindow(dialog) : 96;
    const int limit = MulDiv(700, dpi, 96);
    EXPECT_LE(summary.right - summary.left, limit) << "wrapped at the limit, not wider";
    // Unwrapped, the file-name line alone would be wider than the limit.
    HDC dc = GetDC(dialog);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    // The first line is the bare file name.
    const std::wstring first_line = text.substr(0, text.find(L'\n'));
    SIZE unwrapped{};
    GetTextExtentPoint32W(dc, first_line.c_str(), static_cast<int>(first_line.size()), &unwrapped);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    EXPECT_GT(unwrapped.cx, limit);
    // At 96 dpi the wrapped control must be wider than 525 pixels.
    EXPECT_GT(summary.right - summary.left, limit * 3 / 4) << "the wrapped text still uses the width";
    expect_layout_fits(dialog);
    dialog_test::save_screenshot(dialog, L"saved-dialog-long");
    // With VORLITH_SHOT_HOLD_MS set the window stays that long, to be photographed in a virtual desktop.
    const std::wstring hold = environment(L"VORLITH_SHOT_HOLD_MS");
    // _wtoi gives 0 for text that is not a number, which holds the window for no time.
    if (!hold.empty()) pump_messages(static_cast<DWORD>(_wtoi(hold.c_str())));
}

TEST_F(SavedDialog, OpenAndCopyActOnTheirOwnCopyOfThePath) {
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    // A later recording refills the manifest record while this window is open.
    fill(dir_.file(L"later.mp4"), dir_.file(L"later.mp4.json"));

    // The record was refilled after the window opened, so a path read from the record now would
    // name later.mp4.
    press(dialog, saved_open_id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], recording_);

    press(dialog, saved_copy_id);
    // The real clipboard is read back, not a double.
    EXPECT_EQ(dialog_test::clipboard_text(), recording_);

    open_result = 2; // ERROR_FILE_NOT_FOUND from the shell
    // The watcher answers each box titled Vorlith with OK and collects its text.
    MessageBoxWatcher boxes(L"Vorlith", IDOK);
    press(dialog, saved_open_id);
    EXPECT_EQ(boxes.texts(), L"Could not open the recording.");
    // A failed open only reports; the window stays.
    EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(SavedDialog, DeleteAsksFirstThenRemovesBothFilesAndDisablesItsButtons) {
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    {
        // Answering No to the confirmation.
        MessageBoxWatcher no(L"Delete Recording", IDNO);
        press(dialog, saved_delete_id);
        EXPECT_EQ(no.texts(), L"Delete this recording?\n\n" + recording_ + L"\n\nThis cannot be undone.");
    }
    EXPECT_TRUE(file_exists(recording_)) << "No keeps the file";
    // After No the Delete button stays enabled.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, saved_delete_id)));

    {
        // Held open without delete sharing, as a player would: the delete fails and can be tried again.
        HANDLE player = CreateFileW(recording_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    0, nullptr);
        // Shared for reading only, so deletion fails with Windows error 32, the sharing violation.
        ASSERT_NE(player, INVALID_HANDLE_VALUE);
        MessageBoxWatcher yes(L"Delete Recording", IDYES);
        press(dialog, saved_delete_id);
        // Closed right after the press, so the next attempt can succeed.
        CloseHandle(player);
        // Two boxes, the confirmation then the error; texts() joins them with a '|', which the
        // search below relies on.
        EXPECT_EQ(yes.count(), 2);
        EXPECT_NE(
            yes.texts().find(L"|Could not delete the recording.\n\nIf it is open in a player, close it and "
                             L"try again.\n\nError 32."),
            std::wstring::npos)
            << narrow(yes.texts());
    }
    EXPECT_TRUE(file_exists(recording_));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, saved_delete_id)));

    {
        MessageBoxWatcher yes(L"Delete Recording", IDYES);
        press(dialog, saved_delete_id);
        // A successful delete shows only the confirmation.
        EXPECT_EQ(yes.count(), 1);
    }
    EXPECT_FALSE(file_exists(recording_));
    EXPECT_FALSE(file_exists(manifest_)) << "the manifest goes with it";
    EXPECT_EQ(text_of(dialog, saved_summary_id), L"Recording deleted.");
    for (int id : {saved_open_id, saved_show_id, saved_copy_id, saved_delete_id})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
    // Close stays usable after the other four are disabled.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_TRUE(IsWindow(dialog)) << "the window stays open";
}

// The window appears while the user works in another application: it must not take the foreground or
// the keyboard, or a Space or Enter typed there presses its Open button and the next window shortcut
// records it.
TEST_F(SavedDialog, AppearsWithoutTakingTheForegroundFromTheUsersApplication) {
    const HWND app = CreateWindowExW(0, L"EDIT", L"the user's work", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                     400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(app, nullptr);
    SetForegroundWindow(app);
    SetFocus(app);
    pump_messages(100);
    // Some desktops refuse the foreground to a test window; the check would then mean nothing.
    if (GetForegroundWindow() != app) GTEST_SKIP() << "this desktop gives a new window no foreground";
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetForegroundWindow(), app);
    EXPECT_EQ(GetFocus(), app) << "the keyboard stays with the user's application";
    // The Enter goes to whatever has focus, still the application, and runs through
    // process_message as the main loop would.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
    // 0xC0000000 sets the previous-state and transition bits a real key-up carries.
    PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 0xC0000000);
    MSG msg;
    // Ten rounds of draining the queue with 10 ms sleeps give the keystroke about 100 ms to act.
    for (int i = 0; i < 10; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            process_message(msg);
        Sleep(10);
    }
    EXPECT_TRUE(opened.empty()) << "Enter typed into the application opened the recording";
    DestroyWindow(app);
}

TEST_F(SavedDialog, EscapeThroughTheMainLoopClosesIt) {
    const HWND dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    SetForegroundWindow(dialog);
    pump_messages(100);
    HWND focus = GetFocus();
    // The Escape must land on the dialog or one of its controls, or the main loop would deliver it
    // elsewhere.
    ASSERT_TRUE(focus == dialog || IsChild(dialog, focus));
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG msg;
    // Stops as soon as the global window handle is cleared, waiting at most about 500 ms.
    for (int i = 0; i < 50 && saved_dialog_window; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            process_message(msg);
        Sleep(10);
    }
    EXPECT_EQ(saved_dialog_window, nullptr);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(SavedDialog, ANewWindowOrANewRecordingClosesTheOldOne) {
    const HWND first = open_dialog();
    ASSERT_NE(first, nullptr);
    // Opening again replaces the first window rather than adding a second.
    const HWND second = open_dialog();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(first));
    close_saved_dialog(); // what the start of a recording does
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(saved_dialog_window, nullptr);
    const HWND third = open_dialog();
    // Cancel destroys the window and clears the global handle, like closing before a recording.
    press(third, IDCANCEL);
    EXPECT_FALSE(IsWindow(third));
    EXPECT_EQ(saved_dialog_window, nullptr);
}

} // namespace
