// The pre-flight preview of a window under Wine, with PrintWindow replaced: a target that never paints
// (the replacement blocks) holds the dialog only for the time limit, no second worker is started while
// one waits, and the picture has the size of the window's rectangle, which PrintWindow draws whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "core/app.h"
#include "support/win_test_support.h"
#include "ui/preflight/preflight_internal.h"

namespace {

HANDLE release = nullptr;
std::atomic<int> calls{0}, returned{0};
std::atomic<LONG> dc_width{0}, dc_height{0};

void note_call(HDC dc) {
    ++calls;
    BITMAP bm{};
    if (GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm)) {
        dc_width = bm.bmWidth;
        dc_height = bm.bmHeight;
    }
}

// A target that never answers until released.
BOOL WINAPI hung_print(HWND, HDC dc, UINT) {
    note_call(dc);
    WaitForSingleObject(release, 30000);
    ++returned;
    return TRUE;
}

BOOL WINAPI painting_print(HWND, HDC dc, UINT) {
    note_call(dc);
    ++returned;
    return PatBlt(dc, 0, 0, dc_width.load(), dc_height.load(), WHITENESS);
}

// The worker may reach the replaced call only after the dialog went on (a loaded machine): waits for
// `n` calls, at most 10 s.
bool calls_reach(int n) {
    const ULONGLONG end = GetTickCount64() + 10000;
    while (calls.load() < n && GetTickCount64() < end)
        Sleep(10);
    return calls.load() >= n;
}

class PreflightPreviewPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        calls = 0;
        returned = 0;
        saved_ = preview_print_window;
        host_ =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        target_ = CreateWindowExW(0, L"STATIC", L"Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 210,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(target_, nullptr);
        preflight.mode = capture_window;
        preflight.window = target_;
    }
    void TearDown() override {
        SetEvent(release);
        const ULONGLONG end = GetTickCount64() + 10000;
        while (returned.load() < calls.load() && GetTickCount64() < end)
            Sleep(10);
        Sleep(50); // the worker frees what it made after it returned
        clear_preview();
        preview_print_window = saved_;
        DestroyWindow(target_);
        DestroyWindow(host_);
        preflight.window = nullptr;
        CloseHandle(release);
    }
    SIZE window_size() const {
        RECT r{};
        GetWindowRect(target_, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    PrintWindowFunction saved_ = nullptr;
    HWND host_ = nullptr, target_ = nullptr;
};

TEST_F(PreflightPreviewPrint, AHungTargetHoldsTheDialogOnlyForTheLimit) {
    preview_print_window = hung_print;
    snapshot_preview(host_);
    EXPECT_EQ(returned.load(), 0) << "the dialog went on while the target did not paint";
    ASSERT_TRUE(calls_reach(1)) << "the picture was asked for on the worker";
    const SIZE size = preview_picture_size();
    EXPECT_EQ(size.cx, window_size().cx) << "the screen's picture instead";
    EXPECT_EQ(size.cy, window_size().cy);

    snapshot_preview(host_); // a refresh while the first worker still waits
    EXPECT_EQ(calls.load(), 1) << "no second worker is left waiting beside the first";

    SetEvent(release);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (returned.load() < 1 && GetTickCount64() < end)
        Sleep(10);
    Sleep(100); // the worker's own clean-up after the target answered
    preview_print_window = painting_print;
    snapshot_preview(host_);
    EXPECT_TRUE(calls_reach(2)) << "once the target answered, pictures are printed again";
}

TEST_F(PreflightPreviewPrint, ThePictureHasTheWindowRectangleThatPrintWindowDraws) {
    preview_print_window = painting_print;
    snapshot_preview(host_);
    ASSERT_TRUE(calls_reach(1));
    EXPECT_EQ(dc_width.load(), window_size().cx);
    EXPECT_EQ(dc_height.load(), window_size().cy);
    const SIZE size = preview_picture_size();
    EXPECT_EQ(size.cx, window_size().cx);
    EXPECT_EQ(size.cy, window_size().cy);
}

} // namespace
