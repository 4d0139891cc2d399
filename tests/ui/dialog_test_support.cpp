/*
 * Lets a test drive a modal dialog from inside that dialog's own message loop. run_with_dialog and
 * run_in_modal_loop store a step in a global and arm a 30 ms thread timer, so the step fires after
 * the caller has entered the blocking show call. MessageBoxWatcher answers message boxes from a
 * second thread and gathers their texts under a critical section. The step uses save_screenshot
 * and clipboard_text to record what it sees, and expect_dialog_layout to check the visible
 * controls for clipped text, stray placement and overlaps. Only one pending step of each kind is
 * held; arming another before the first runs replaces it.
 */
#include "ui/dialog_test_support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

namespace dialog_test {

namespace {
// The step handed to run_in_modal_loop; empty once it has run.
std::function<void()> pending_step;

// A thread timer fires from whichever message loop dispatches on this thread, a modal dialog's
// included; the timer is killed and the step moved out before it runs, so a step that arms another
// keeps the new one.
void CALLBACK run_pending_step(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    auto step = std::move(pending_step);
    pending_step = nullptr;
    if (step) step();
}
} // namespace

// SetTimer with no window creates a new timer id on each call and fires only while this thread
// dispatches messages.
void run_in_modal_loop(std::function<void()> step) {
    pending_step = std::move(step);
    SetTimer(nullptr, 0, 30, run_pending_step);
}

namespace {
// Caption, step and poll count for run_with_dialog, all reset on each call.
std::wstring awaited_caption;
std::function<void(HWND)> awaited_step;
int awaited_attempts = 0;

// Posts WM_CLOSE to each dialog-class top-level window of this thread, so a show call whose dialog
// never matched the caption still returns.
BOOL CALLBACK close_thread_dialog(HWND window, LPARAM) {
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (wcscmp(name, L"#32770") == 0) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// Polls every 30 ms for a visible dialog with the awaited caption and gives up after 200 tries,
// about 6 seconds.
void CALLBACK poll_for_dialog(HWND, UINT, UINT_PTR timer, DWORD) {
    const HWND dialog = find_dialog(awaited_caption.c_str(), true); // shown by the modal loop
    // Attempts count only while nothing is found; the 200th miss falls through to the failure.
    if (!dialog && ++awaited_attempts < 200) return;
    KillTimer(nullptr, timer);
    auto step = std::move(awaited_step);
    awaited_step = nullptr;
    if (dialog) {
        step(dialog);
        return;
    }
    // Each UTF-16 unit of the caption is truncated to one char, which reads correctly for ASCII
    // captions.
    ADD_FAILURE() << "no dialog captioned " << std::string(awaited_caption.begin(), awaited_caption.end());
    // Closing the dialog lets the blocked show call return so the test can finish.
    EnumThreadWindows(GetCurrentThreadId(), close_thread_dialog, 0);
}
} // namespace

void run_with_dialog(const wchar_t* caption, std::function<void(HWND)> step) {
    awaited_caption = caption;
    awaited_step = std::move(step);
    awaited_attempts = 0;
    SetTimer(nullptr, 0, 30, poll_for_dialog);
}

// The watcher thread starts at once and keeps polling until the object is destroyed.
MessageBoxWatcher::MessageBoxWatcher(const wchar_t* caption, int button)
    : caption_(caption), button_(button) {
    InitializeCriticalSection(&lock_);
    thread_ = std::thread([this] { watch(); });
}

MessageBoxWatcher::~MessageBoxWatcher() {
    // The loop checks stop_ between passes, so join may wait for one pass, including up to about a
    // second spent waiting for a box to close.
    stop_ = true;
    thread_.join();
    DeleteCriticalSection(&lock_);
}

// Returns a copy taken under the lock, since the watcher thread may be appending at the same time.
std::wstring MessageBoxWatcher::texts() {
    EnterCriticalSection(&lock_);
    std::wstring copy = texts_;
    LeaveCriticalSection(&lock_);
    return copy;
}

// Each pass finds a visible box with the caption, records its text, posts the configured button,
// then waits up to 100 x 10 ms for the box to go before polling again.
void MessageBoxWatcher::watch() {
    while (!stop_) {
        const HWND box = find_dialog(caption_.c_str(), true);
        // A message box shows its text in the static control 0xFFFF (65535).
        const HWND text_control = box ? GetDlgItem(box, 0xFFFF) : nullptr;
        if (text_control) {
            wchar_t text[1024] = L"";
            GetWindowTextW(text_control, text, 1024);
            EnterCriticalSection(&lock_);
            // Texts are separated by '|', with nothing before the first.
            if (!texts_.empty()) texts_ += L"|";
            texts_ += text;
            LeaveCriticalSection(&lock_);
            ++count_;
            // Posted rather than sent, so the watcher never blocks on the box's thread.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), 0);
            for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i)
                Sleep(10);
        }
        Sleep(20);
    }
}

// Drains this thread's queue repeatedly for at least ms milliseconds, sleeping 10 ms between
// drains; the unsigned subtraction keeps working across a GetTickCount wrap.
void pump_messages(DWORD ms) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// Writes a 24-bit BMP of the whole window to VORLITH_BUILD_DIR\screenshots\name.bmp and returns
// its path, or an empty string when the variable is unset or too long, the window has no area, or
// the file cannot be created.
std::wstring save_screenshot(HWND window, const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VORLITH_BUILD_DIR", folder, MAX_PATH);
    // The 40 units of headroom leave room for the folder and file name appended below.
    if (n == 0 || n >= MAX_PATH - 40) return L"";
    std::wstring path = std::wstring(folder) + L"\\screenshots";
    // The result is ignored, an existing folder included; whether the path works shows when the
    // file is created.
    CreateDirectoryW(path.c_str(), nullptr);
    path += L"\\" + std::wstring(name) + L".bmp";

    // The window is repainted and messages pumped for 300 ms so the pixels are current before the
    // copy.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump_messages(300);
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return L"";
    // The window's own DC (Wine keeps each top-level window's pixels; its screen DC reads black).
    HDC screen = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    // A DIB section gives direct access to the copied pixels for writing them to the file.
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    // GdiFlush makes sure the BitBlt has finished before the bits are read.
    GdiFlush();
    // BMP rows are padded to 4 bytes: a 101-pixel row needs 303 bytes and is rounded up to 304.
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, since a 24-bit image has no colour table.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * h;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, &file, sizeof file, &written, nullptr);
        WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
        WriteFile(out, bits, stride * h, &written, nullptr);
        CloseHandle(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    // out still holds the handle value after closing, so it only tells whether the file was
    // created.
    return out != INVALID_HANDLE_VALUE ? path : L"";
}

std::wstring clipboard_text() {
    std::wstring text = L"<none>";
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

namespace {

// One visible control as the layout check sees it: the part of it actually shown, whether it is a
// group box, and whether its text fits.
struct LaidOutControl {
    std::wstring text;
    RECT rect; // screen coordinates
    bool group_box;
    bool text_fits;
};

std::string narrow_text(const std::wstring& text) {
    return test_support::narrow(text);
}

// EnumChildWindows visits every descendant, so controls inside panels are collected too; returning
// TRUE always continues the walk.
BOOL CALLBACK collect_laid_out_control(HWND child, LPARAM param) {
    if (!IsWindowVisible(child)) return TRUE;
    // A window that holds controls (a scrolling panel) is no control itself; its controls are.
    if (GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) return TRUE;
    auto* controls = reinterpret_cast<std::vector<LaidOutControl>*>(param);
    wchar_t class_name[32] = {};
    GetClassNameW(child, class_name, 32);
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    const bool is_button = _wcsicmp(class_name, L"Button") == 0;
    const bool is_static = _wcsicmp(class_name, L"Static") == 0;
    const LONG_PTR kind = style & BS_TYPEMASK;
    // text_fits starts true; only buttons and statics with text are measured below.
    LaidOutControl c{text, {}, is_button && kind == BS_GROUPBOX, true};
    GetWindowRect(child, &c.rect);
    // A control inside a panel shows only the part within the panel's client area (and a control
    // scrolled out of it shows nothing); that part is what must not overlap the others.
    RECT shown = c.rect;
    // Walks up through each ancestor that is itself a child window, stopping at the top-level
    // dialog, clipping to each one's client area in screen coordinates.
    for (HWND holder = GetParent(child); holder && (GetWindowLongPtrW(holder, GWL_STYLE) & WS_CHILD);
         holder = GetParent(holder)) {
        RECT area{};
        GetClientRect(holder, &area);
        MapWindowPoints(holder, nullptr, reinterpret_cast<POINT*>(&area), 2);
        IntersectRect(&shown, &shown, &area);
    }
    // A control scrolled wholly out of view is left out of every check.
    if (IsRectEmpty(&shown)) return TRUE;
    c.rect = shown;
    if ((is_button || is_static) && !c.group_box && text[0] != 0) {
        RECT client{};
        GetClientRect(child, &client);
        // A check box or radio button gives its box and gap (about 16 px) from the width; a push
        // button needs its frame (8 px).
        const bool check = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                           kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
        // Example: a 120-pixel check box leaves 104 pixels for its text, a push button of the same
        // width 112.
        const int width = client.right - (is_button ? (check ? 16 : 8) : 0);
        HDC dc = GetDC(child);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
        RECT need{0, 0, width, 0};
        const UINT prefix = (is_static && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
        // DT_CALCRECT with DT_WORDBREAK only measures: it wraps at the given width and returns the
        // needed height in need.bottom, widening need.right when a single word does not fit.
        DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | prefix);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
        // Fits when the wrapped text is no wider than the space and no taller than the client
        // height.
        c.text_fits = need.right <= width && need.bottom <= client.bottom;
    }
    controls->push_back(c);
    return TRUE;
}

} // namespace

// Each collected control must have fitting text (unless check_texts is false), lie wholly inside
// the dialog's client area and, group boxes aside, overlap no other control by more than one pixel
// in both directions.
void expect_dialog_layout(HWND dialog, bool check_texts) {
    std::vector<LaidOutControl> controls;
    EnumChildWindows(dialog, collect_laid_out_control, reinterpret_cast<LPARAM>(&controls));
    ASSERT_FALSE(controls.empty());
    RECT client{};
    GetClientRect(dialog, &client);
    // The client rectangle is mapped to screen coordinates to match the controls' rectangles.
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (size_t i = 0; i < controls.size(); ++i) {
        const LaidOutControl& c = controls[i];
        EXPECT_TRUE(c.text_fits || !check_texts)
            << "text clipped: " << narrow_text(c.text) << " in " << c.rect.right - c.rect.left << "x"
            << c.rect.bottom - c.rect.top << " px";
        RECT inside{};
        // The intersection equals the control's rectangle only when the control lies entirely
        // inside the client area.
        IntersectRect(&inside, &c.rect, &client);
        EXPECT_TRUE(EqualRect(&inside, &c.rect)) << "outside the dialog: " << narrow_text(c.text);
        // Group boxes surround other controls, so they are left out of the overlap check on both
        // sides.
        if (c.group_box) continue;
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT overlap{};
            if (controls[j].group_box) continue;
            // Dialog units become pixels with rounding: a shared edge may land one pixel deep.
            const bool meet = IntersectRect(&overlap, &c.rect, &controls[j].rect) != FALSE;
            EXPECT_FALSE(meet && overlap.right - overlap.left > 1 && overlap.bottom - overlap.top > 1)
                << narrow_text(c.text) << " overlaps " << narrow_text(controls[j].text) << " by "
                << overlap.right - overlap.left << "x" << overlap.bottom - overlap.top << " px";
        }
    }
}

} // namespace dialog_test
