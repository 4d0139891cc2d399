/*
 * Runs the dialog steps on a helper thread started by the constructor. results() and the
 * destructor join it, so reading results blocks until each step is answered or one times out.
 */
#include "update/dialog_answerer.h"

#include "support/win_test_support.h"

namespace test_support {

namespace {

// Compares the class case-insensitively and skips empty texts, so the separator only falls between
// real texts.
BOOL CALLBACK collect_statics(HWND child, LPARAM param) {
    wchar_t class_name[16] = {};
    GetClassNameW(child, class_name, 16);
    if (_wcsicmp(class_name, L"Static") == 0) {
        const std::wstring text = window_text(child);
        auto* joined = reinterpret_cast<std::wstring*>(param);
        if (!text.empty()) *joined += (joined->empty() ? L"" : L"|") + text;
    }
    return TRUE;
}

} // namespace

std::wstring window_text(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// steps_ and results_ are declared before thread_, so both are built before the thread starts
// reading them.
DialogAnswerer::DialogAnswerer(std::vector<DialogStep> steps, DWORD timeout_ms)
    : steps_(std::move(steps)), results_(steps_.size()), thread_(&DialogAnswerer::run, this, timeout_ms) {}

DialogAnswerer::~DialogAnswerer() {
    if (thread_.joinable()) thread_.join();
}

const std::vector<AnsweredDialog>& DialogAnswerer::results() {
    if (thread_.joinable()) thread_.join();
    return results_;
}

void DialogAnswerer::run(DWORD timeout_ms) {
    for (size_t i = 0; i < steps_.size(); ++i) {
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        HWND dialog = find_dialog(steps_[i].caption.c_str(), true);
        while (dialog == nullptr && GetTickCount64() < deadline) {
            Sleep(20);
            dialog = find_dialog(steps_[i].caption.c_str(), true);
        }
        // A step not seen in time ends the run; it and every later step keep found false.
        if (dialog == nullptr) return;
        results_[i].found = true;
        Sleep(150); // let WM_INITDIALOG's texts land and the first paint happen
        EnumChildWindows(dialog, collect_statics, reinterpret_cast<LPARAM>(&results_[i].text));
        if (steps_[i].inspect) steps_[i].inspect(dialog);
        const int id = steps_[i].button_id;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        // Waiting for the window to close keeps the next step, which may have the same caption,
        // from finding this one again.
        while (IsWindow(dialog) && GetTickCount64() < deadline)
            Sleep(10);
    }
}

} // namespace test_support
