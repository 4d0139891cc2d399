#pragma once
// Helpers for driving the program's dialogs under Wine: running code inside a modal loop, answering
// message boxes from another thread, and saving a window's picture.
#include <windows.h>

#include "support/win_test_support.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace dialog_test {

using test_support::find_dialog;

// Runs `step` once on this thread from inside the next modal loop (a thread timer), e.g. while
// DialogBoxIndirectParamW runs.
void run_in_modal_loop(std::function<void()> step);

// Runs `step` with the dialog captioned `caption` once it exists, from inside the modal loop that
// shows it, once it is visible (a thread timer polling every 30 ms). When no such dialog appears within 6 s the test
// fails and the dialogs of this thread are closed, so that the modal loop ends.
void run_with_dialog(const wchar_t* caption, std::function<void(HWND)> step);

// Watches, on its own thread, for message boxes with `caption`; records the text of each and answers
// it with `button` (IDOK, IDYES, IDNO). Stops when destroyed.
class MessageBoxWatcher {
  public:
    MessageBoxWatcher(const wchar_t* caption, int button);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    // The texts seen so far, joined by "|".
    std::wstring texts();
    int count() const { return count_.load(); }

  private:
    void watch();
    std::wstring caption_;
    int button_;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    CRITICAL_SECTION lock_;
    std::wstring texts_;
    std::thread thread_;
};

// Lets queued and sent messages run on this thread for about `ms` milliseconds.
void pump_messages(DWORD ms);

// Saves the window's screen area as a 24-bit BMP in <VORLITH_BUILD_DIR>\screenshots\<name>.bmp
// (nothing when VORLITH_BUILD_DIR is not set). Returns the path or an empty string.
std::wstring save_screenshot(HWND window, const wchar_t* name);

// The layout every dialog must have, checked on its real controls: each visible control lies inside the
// dialog's client area, no two overlap (a group box only frames the controls inside it, so it is
// checked only for lying inside), and no static text, button or check box text is clipped (measured
// with the control's own font, word-wrapped to its width; skipped when `check_texts` is false).
// A control in a scrolling panel counts with the part the panel shows. Failures name the control by
// its text.
void expect_dialog_layout(HWND dialog, bool check_texts = true);

// The clipboard's Unicode text, or "<none>".
std::wstring clipboard_text();

} // namespace dialog_test
