// The pre-flight dialog's mode and target lists, the target summary and the still preview.
#include <dwmapi.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "base/dib_section.h"
#include "base/unique_handle.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/preflight/preflight_internal.h"

// The latest enumeration of monitors and windows. List item data and the selection code index into
// it.
TargetSnapshot target_snapshot{};
// Called by the print worker instead of PrintWindow directly, so it can be replaced.
PrintWindowFunction preview_print_window = PrintWindow;

namespace {

// The last picture: a 32-bit top-down DIB section, or null.
struct PreviewPicture {
    // Owned here; freed only by clear_preview.
    HBITMAP bitmap;
    int32_t width, height;
    // Set only for a region-mode monitor picture; the rectangle is then outlined over the picture.
    bool highlight;
    RECT highlight_rect; // the region, in picture pixels
};
// keep_preview and take_window_picture overwrite the bitmap without freeing it, so clear_preview
// must run before a new capture.
PreviewPicture preview{};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    TargetSnapshot& s = target_snapshot;
    // Returning FALSE ends the enumeration once 16 monitors are listed.
    if (s.monitor_count >= 16) return FALSE;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor whose info cannot be read is skipped while enumeration continues.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    MonitorEntry& e = s.monitors[s.monitor_count];
    e.monitor = monitor;
    e.rect = info.rcMonitor;
    e.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    // The count + 1 makes labels 1-based among listed monitors, not among all monitors.
    monitor_label_text(s.monitor_count + 1, e.primary, e.label, monitor_label_capacity);
    ++s.monitor_count;
    return TRUE;
}

BOOL CALLBACK add_window(HWND window, LPARAM) {
    TargetSnapshot& s = target_snapshot;
    // At 128 listed windows the enumeration stops.
    if (s.window_count >= 128) return FALSE;
    // Hidden, minimized and untitled windows are skipped.
    if (!IsWindowVisible(window) || IsIconic(window) || GetWindowTextLengthW(window) <= 0) return TRUE;
    if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // This process's own windows, the dialog included, never become targets.
    if (pid == 0 || pid == GetCurrentProcessId()) return TRUE;
    DWORD affinity = 0;
    if (GetWindowDisplayAffinity(window, &affinity) && affinity != 0) return TRUE; // not captured
    DWORD cloaked = 0;
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0)
        return TRUE; // e.g. on another virtual desktop
    RECT r{};
    if (!GetWindowRect(window, &r) || r.left >= r.right || r.top >= r.bottom) return TRUE;
    wchar_t title[200];
    // Titles longer than 199 characters are cut by the buffer.
    if (GetWindowTextW(window, title, 200) <= 0) return TRUE;
    wchar_t image[MAX_PATH] = L"";
    // When the process cannot be opened or queried, the image stays empty and the label is the
    // title alone.
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        // On input, the size is the buffer's length in characters.
        DWORD size = MAX_PATH;
        if (!QueryFullProcessImageNameW(process, 0, image, &size)) image[0] = L'\0';
        CloseHandle(process);
    }
    WindowEntry& e = s.windows[s.window_count];
    e.window = window;
    window_label_text(title, image, e.label, window_label_capacity);
    ++s.window_count;
    return TRUE;
}

int listed_monitor(HMONITOR monitor) {
    // A null handle never matches, so a cleared selection reads as not listed.
    for (int i = 0; i < target_snapshot.monitor_count; ++i)
        if (monitor && target_snapshot.monitors[i].monitor == monitor) return i;
    return -1;
}

int listed_window(HWND window) {
    for (int i = 0; i < target_snapshot.window_count; ++i)
        if (window && target_snapshot.windows[i].window == window) return i;
    return -1;
}

void fill_target_list(HWND dialog) {
    // Item data holds the snapshot index, which read_target_selection maps back to a handle.
    const HWND list = GetDlgItem(dialog, id_target_list);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const auto add = [list](const wchar_t* text, LPARAM data) {
        const LRESULT i = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (i >= 0) SendMessageW(list, CB_SETITEMDATA, i, data);
    };
    int selection = 0;
    if (preflight.mode == 2) {
        for (int i = 0; i < target_snapshot.monitor_count; ++i)
            add(target_snapshot.monitors[i].label, i);
        // A selection that is no longer listed falls back to the first entry.
        selection = std::max(0, listed_monitor(preflight.monitor));
    } else if (preflight.mode == 1) {
        for (int i = 0; i < target_snapshot.window_count; ++i)
            add(target_snapshot.windows[i].label, i);
        selection = std::max(0, listed_window(preflight.window));
    } else {
        // In region mode the list holds one informational entry and is disabled below.
        add(preflight.region_chosen ? L"Region selected (see preview)" : L"No region selected", 0);
    }
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) <= 0) {
        // The placeholder carries CB_ERR as data, so reading it selects nothing.
        add(L"No targets found", CB_ERR);
        selection = 0;
    }
    SendMessageW(list, CB_SETCURSEL, selection, 0);
    EnableWindow(list, preflight.mode != 3);
    // Select region stays enabled in every mode.
    EnableWindow(GetDlgItem(dialog, id_select_region), TRUE);
}

// A 32-bit top-down DIB section of w × h selected into a new memory DC.
bool create_dib_dc(int32_t w, int32_t h, HBITMAP& bitmap, HDC& dc) {
    // The DC is cleared first so a failure leaves both outputs null. On success the caller owns
    // both and must free them.
    dc = nullptr;
    bitmap = create_dib_section(nullptr, w, h);
    if (!bitmap) return false;
    dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(bitmap);
        bitmap = nullptr;
        return false;
    }
    SelectObject(dc, bitmap);
    return true;
}

// Ends a capture into create_dib_dc's pair: the DC goes; the picture becomes the preview when it was
// drawn, else it goes too.
bool keep_preview(HBITMAP bitmap, HDC memory, bool drawn, int32_t w, int32_t h) {
    // The DC goes first, so the bitmap is no longer selected into it when it is freed or kept.
    DeleteDC(memory);
    if (!drawn) {
        DeleteObject(bitmap);
        return false;
    }
    preview.bitmap = bitmap;
    preview.width = w;
    preview.height = h;
    return true;
}

bool take_monitor_picture(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return false;
    const int32_t w = info.rcMonitor.right - info.rcMonitor.left,
                  h = info.rcMonitor.bottom - info.rcMonitor.top;
    HBITMAP bitmap;
    HDC memory;
    if (!create_dib_dc(w, h, bitmap, memory)) return false;
    bool ok = false;
    // A DC for that display alone, so copying from 0, 0 takes that monitor's own origin.
    if (HDC screen = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr)) {
        ok = BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY) != FALSE;
        DeleteDC(screen);
    }
    return keep_preview(bitmap, memory, ok, w, h);
}

// One PrintWindow call on the worker: the worker makes the picture; whichever of the two sides comes
// last (the worker ending, or the user-interface thread giving up on it) frees what is left.
struct PrintJob {
    HWND window;
    int32_t w, h;
    // Written only by the worker and read by whichever side frees the job.
    HBITMAP bitmap; // the worker's picture, once it has ended (null when it failed)
    // 0 running, 1 the worker has ended, 2 the user-interface thread gave up waiting.
    std::atomic<int> state{0};
};
// Workers the user-interface thread gave up on that have not ended yet (a hung target).
std::atomic<int> stuck_print_workers{0};

DWORD WINAPI print_worker(void* parameter) noexcept {
    auto* job = static_cast<PrintJob*>(parameter);
    HBITMAP bitmap;
    HDC memory;
    if (create_dib_dc(job->w, job->h, bitmap, memory)) {
        const bool drawn = preview_print_window(job->window, memory, PW_RENDERFULLCONTENT) != FALSE;
        // The bitmap survives because only the DC is deleted.
        DeleteDC(memory); // the bitmap is selected out with it
        if (drawn)
            job->bitmap = bitmap;
        else
            DeleteObject(bitmap);
    }
    // The atomic exchange lets exactly one side see the other's mark. If the UI thread has already
    // given up, the worker frees the job and picture and lowers the stuck count.
    if (job->state.exchange(1) == 2) { // nobody waits for it any more
        if (job->bitmap) DeleteObject(job->bitmap);
        delete job;
        --stuck_print_workers;
    }
    return 0;
}

// Waits for the worker within the limit, answering messages sent to this thread meanwhile (the target
// may send to our windows while it paints).
void wait_for_worker(HANDLE thread) {
    // One absolute deadline, so answering sent messages does not extend the wait.
    const ULONGLONG end = GetTickCount64() + preview_print_limit_ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        const DWORD waited =
            MsgWaitForMultipleObjects(1, &thread, FALSE, static_cast<DWORD>(end - now), QS_SENDMESSAGE);
        // The loop returns on the thread's end, on timeout or on failure. Only pending sent
        // messages continue it.
        if (waited != WAIT_OBJECT_0 + 1) return;
        MSG msg;
        // PeekMessage dispatches the pending sent messages; PM_NOREMOVE leaves posted messages
        // queued.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// PrintWindow's picture within the time limit; null when it failed, took too long or a worker for an
// earlier picture still waits.
HBITMAP print_window_picture(HWND window, int32_t w, int32_t h) {
    // While a worker is stuck on a hung target, no new one starts, so at most one such thread
    // exists.
    if (stuck_print_workers.load() > 0) return nullptr;
    // An allocation failure yields null instead of throwing.
    auto* job = new (std::nothrow) PrintJob{window, w, h, nullptr};
    if (!job) return nullptr;
    const UniqueThread thread(CreateThread(nullptr, 0, print_worker, job, 0, nullptr));
    if (!thread) {
        trace_call_failed(L"preflight.preview_thread_failed", L"CreateThread", GetLastError());
        delete job;
        return nullptr;
    }
    wait_for_worker(thread.get());
    // The counter rises before the exchange, so a worker that sees state 2 can never lower it
    // before it was raised.
    ++stuck_print_workers; // undone below when the worker has ended after all
    // State 0 means the worker is still running and now owns the job. State 1 means it ended, and
    // this thread takes the bitmap.
    if (job->state.exchange(2) == 0) {
        trace_event(L"preflight.preview_timeout");
        return nullptr; // the worker frees the job when the target answers
    }
    --stuck_print_workers;
    const HBITMAP bitmap = job->bitmap;
    delete job;
    return bitmap;
}

// The picture has the size of the window's rectangle, which PrintWindow draws whole (frame and shadow
// area included): the extended frame bounds would cut its right and bottom off.
bool take_window_picture(HWND window) {
    // Hung windows are not asked to paint at all and get no preview.
    if (!IsWindow(window) || IsHungAppWindow(window)) return false;
    RECT bounds{};
    if (!GetWindowRect(window, &bounds)) return false;
    const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0) return false;
    // PrintWindow is tried first; it draws the window even when it is covered.
    if (const HBITMAP printed = print_window_picture(window, w, h)) {
        preview.bitmap = printed;
        preview.width = w;
        preview.height = h;
        return true;
    }
    // What the screen shows there instead (a hung or unpaintable window as it last looked).
    HBITMAP bitmap;
    HDC memory;
    if (!create_dib_dc(w, h, bitmap, memory)) return false;
    bool ok = false;
    if (HDC screen = GetDC(nullptr)) {
        // The fallback copies the whole screen at the window's screen position, including anything
        // covering it.
        ok = BitBlt(memory, 0, 0, w, h, screen, bounds.left, bounds.top, SRCCOPY) != FALSE;
        ReleaseDC(nullptr, screen);
    }
    return keep_preview(bitmap, memory, ok, w, h);
}

} // namespace

void fill_mode_list(HWND dialog) {
    const HWND list = GetDlgItem(dialog, id_mode_list);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Item data is the mode number, in the order Monitor, Window, Region.
    const std::pair<const wchar_t*, int> modes[] = {{L"Monitor", 2}, {L"Window", 1}, {L"Region", 3}};
    for (const auto& [text, mode] : modes) {
        const LRESULT i = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (i >= 0) SendMessageW(list, CB_SETITEMDATA, i, mode);
    }
    // Any mode other than 1 or 3 selects Monitor.
    SendMessageW(list, CB_SETCURSEL, preflight.mode == 1 ? 1 : preflight.mode == 3 ? 2 : 0, 0);
}

void enumerate_targets() {
    // The counts are reset first. Handles held in preflight may no longer be listed afterward;
    // ensure_target deals with that.
    target_snapshot.monitor_count = 0;
    target_snapshot.window_count = 0;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, 0);
    EnumWindows(add_window, 0);
}

// Handles missing from the new snapshot are replaced. Monitor mode tries the monitor under the
// cursor, then the first listed. Window mode tries the foreground window, then the first listed,
// then null.
void ensure_target(HWND dialog) {
    const TargetSnapshot& s = target_snapshot;
    if (preflight.mode == 2) {
        if (listed_monitor(preflight.monitor) < 0) {
            POINT cursor{};
            HMONITOR under =
                GetCursorPos(&cursor) ? MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY) : nullptr;
            if (listed_monitor(under) < 0) under = s.monitor_count > 0 ? s.monitors[0].monitor : under;
            preflight.monitor = under;
        }
    } else if (preflight.mode == 1) {
        if (listed_window(preflight.window) < 0) {
            const HWND foreground = GetForegroundWindow();
            preflight.window = listed_window(foreground) >= 0 ? foreground
                               : s.window_count > 0           ? s.windows[0].window
                                                              : nullptr;
        }
    } else if (preflight.region_chosen && listed_monitor(preflight.monitor) < 0) {
        // The region is dropped when its monitor is gone.
        preflight.region_chosen = false; // its monitor is gone
    }
    fill_target_list(dialog);
}

void read_target_selection(HWND dialog) {
    const HWND list = GetDlgItem(dialog, id_target_list);
    const LRESULT i = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // Without a selection, the current handles stay.
    if (i < 0) return;
    const LRESULT d = SendMessageW(list, CB_GETITEMDATA, i, 0);
    // The placeholder's CB_ERR data and negative values are ignored, and the index is checked
    // against the current counts.
    if (d == CB_ERR || d < 0) return;
    if (preflight.mode == 2 && d < target_snapshot.monitor_count)
        preflight.monitor = target_snapshot.monitors[d].monitor;
    else if (preflight.mode == 1 && d < target_snapshot.window_count)
        preflight.window = target_snapshot.windows[d].window;
}

void refresh_targets(HWND dialog) {
    // The selection must be read before enumeration, because the item data indexes the old
    // snapshot.
    read_target_selection(dialog);
    const HMONITOR monitor = preflight.monitor;
    const HWND window = preflight.window;
    enumerate_targets();
    preflight.monitor = monitor;
    preflight.window = window;
    ensure_target(dialog);
    // Refilling the list comes first, then the rest of the dialog refreshes with the kept or
    // replaced target.
    refresh_preflight(dialog);
}

const wchar_t* listed_monitor_label() {
    const int i = listed_monitor(preflight.monitor);
    // Null when the chosen monitor is not in the current snapshot.
    return i >= 0 ? target_snapshot.monitors[i].label : nullptr;
}

void preflight_summary_text(wchar_t* out, size_t capacity) {
    SummaryFacts f{};
    f.mode = preflight.mode;
    f.region_chosen = preflight.region_chosen;
    // The region size is filled in every mode but is used only for region mode.
    f.region_width = preflight.region.right - preflight.region.left;
    f.region_height = preflight.region.bottom - preflight.region.top;
    // Every mode except window mode takes its target and label from the monitor.
    if (preflight.mode == 1) {
        f.has_target = preflight.window != nullptr;
        const int i = listed_window(preflight.window);
        f.label = i >= 0 ? target_snapshot.windows[i].label : nullptr;
    } else {
        f.has_target = preflight.monitor != nullptr;
        f.label = listed_monitor_label();
    }
    target_summary_text(f, out, capacity);
}

SIZE preview_picture_size() {
    // Reports 0 × 0 when there is no picture.
    return preview.bitmap ? SIZE{preview.width, preview.height} : SIZE{0, 0};
}

void clear_preview() {
    if (preview.bitmap) DeleteObject(preview.bitmap);
    // The reset also clears the highlight, so it cannot outlive its picture.
    preview = {};
}

void snapshot_preview(HWND dialog) {
    const bool visible = IsWindowVisible(dialog) != FALSE;
    // Focus is saved before hiding, which can move it elsewhere.
    const HWND focus = GetFocus();
    clear_preview();
    const bool screen_picture = preflight.mode == 2 || preflight.mode == 3;
    bool hidden = false;
    if (screen_picture && visible) {
        // DwmFlush waits for composition, so the screen copy no longer shows the dialog.
        ShowWindow(dialog, SW_HIDE); // keep the dialog out of its own picture
        DwmFlush();
        hidden = true;
    }
    // Monitor and region modes both copy the chosen monitor. Window mode does not hide the dialog.
    if (screen_picture && preflight.monitor) {
        // The highlight is set only when the monitor picture succeeded and a region is chosen.
        if (take_monitor_picture(preflight.monitor) && preflight.mode == 3 && preflight.region_chosen) {
            preview.highlight = true;
            preview.highlight_rect = preflight.region;
        }
    } else if (preflight.mode == 1 && preflight.window) {
        take_window_picture(preflight.window);
    }
    if (hidden) {
        // SW_SHOWNA shows the dialog again without activating it, and the saved focus is then
        // restored.
        ShowWindow(dialog, SW_SHOWNA);
        if (focus) SetFocus(focus);
    }
    // The owner-drawn preview repaints through paint_preview.
    InvalidateRect(GetDlgItem(dialog, id_preview), nullptr, FALSE);
}

void paint_preview(HWND dialog, const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    RECT r{};
    GetClientRect(item.hwndItem, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    // With no picture, the zero size gives an empty fit and nothing is drawn.
    const PreviewRect fit = fit_preview(preview.width, preview.height, r.right - r.left, r.bottom - r.top);
    bool drawn = false;
    if (preview.bitmap && fit.w > 0 && fit.h > 0) {
        if (HDC memory = CreateCompatibleDC(dc)) {
            const HGDIOBJ old = SelectObject(memory, preview.bitmap);
            // HALFTONE gives a smoother reduction; the brush origin must be reset after setting
            // it.
            SetStretchBltMode(dc, HALFTONE);
            SetBrushOrgEx(dc, 0, 0, nullptr);
            drawn = StretchBlt(dc, r.left + fit.x, r.top + fit.y, fit.w, fit.h, memory, 0, 0, preview.width,
                               preview.height, SRCCOPY) != FALSE;
            SelectObject(memory, old);
            DeleteDC(memory);
        }
    }
    if (drawn && preview.highlight) {
        const RECT& h = preview.highlight_rect;
        const OutlineRect o =
            preview_outline(fit, preview.width, preview.height, {h.left, h.top, h.right, h.bottom});
        // The 2-pixel pen scales with the dialog's DPI from 96, so 144 DPI gives 3, with at least
        // 1.
        const int width = std::max(1, MulDiv(2, static_cast<int>(get_window_dpi(dialog)), 96));
        if (HPEN pen = CreatePen(PS_SOLID, width, RGB(220, 40, 40))) {
            const HGDIOBJ old_pen = SelectObject(dc, pen);
            // The null brush makes Rectangle draw only the outline, whose right and bottom are
            // exclusive like OutlineRect's.
            const HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, r.left + o.left, r.top + o.top, r.left + o.right, r.top + o.bottom);
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
            DeleteObject(pen);
        }
    }
    // A failed or missing picture leaves a centred grey notice instead.
    if (!drawn) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        RECT text = r;
        DrawTextW(dc, L"Preview unavailable", -1, &text,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The frame is drawn last so it lies over the picture's edge.
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
}
