#include "ui/dialogs/dialog_scroll_panel.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/trace.h"

namespace {

constexpr wchar_t panel_class[] = L"VorlithScrollPanel";
constexpr wchar_t panel_property[] = L"VorlithScrollPanel"; // on the dialog: its panel

// Posted to the dialog after WM_NEXTDLGCTL: the dialog manager moves the focus only once the dialog
// procedure has returned, so the focused control is looked at afterwards.
UINT show_focus_message() {
    static const UINT message = RegisterWindowMessageW(L"VorlithScrollPanelShowFocus");
    return message;
}

RECT rect_in(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// One row of the layout in pixels, kept in the panel's user data.
int line_of(HWND panel) {
    return std::max(1, static_cast<int>(GetWindowLongPtrW(panel, GWLP_USERDATA)));
}

SCROLLINFO scroll_info(HWND panel) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(panel, SB_VERT, &info)) info = SCROLLINFO{sizeof info, 0, 0, 0, 0, 0, 0};
    return info;
}

// Scrolls the panel's content so that `wanted` pixels of it lie above the panel's top (clamped).
void scroll_panel_to(HWND panel, int wanted) {
    SCROLLINFO info = scroll_info(panel);
    const int limit = std::max(0, info.nMax - info.nMin + 1 - static_cast<int>(info.nPage));
    const int target = std::clamp(wanted, 0, limit);
    const int delta = info.nPos - target;
    if (delta == 0) return;
    info.fMask = SIF_POS;
    info.nPos = target;
    SetScrollInfo(panel, SB_VERT, &info, TRUE);
    for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = rect_in(panel, child);
        SetWindowPos(child, nullptr, r.left, r.top + delta, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    RedrawWindow(panel, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

int scroll_target(HWND panel, WORD code) {
    const SCROLLINFO info = scroll_info(panel);
    const int line = line_of(panel);
    const int page = std::max(line, static_cast<int>(info.nPage) - line); // a page keeps one row in view
    switch (code) {
    case SB_LINEUP: return info.nPos - line;
    case SB_LINEDOWN: return info.nPos + line;
    case SB_PAGEUP: return info.nPos - page;
    case SB_PAGEDOWN: return info.nPos + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return INT_MAX;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return info.nTrackPos;
    default: return info.nPos;
    }
}

// The panel passes what its controls send their parent on to the dialog, whose procedure handles them
// as if the controls were its own children (the result goes back to the control unchanged).
LRESULT CALLBACK panel_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_COMMAND: {
        const HWND dialog = GetParent(panel);
        // A control that took the focus by a click or a mnemonic shows itself whole.
        if (lparam && reinterpret_cast<HWND>(lparam) == GetFocus())
            scroll_control_into_view(dialog, reinterpret_cast<HWND>(lparam));
        return SendMessageW(dialog, message, wparam, lparam);
    }
    case WM_NOTIFY:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: return SendMessageW(GetParent(panel), message, wparam, lparam);
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A trackbar or up-down control names itself; the panel's own bar does not.
        if (lparam) return SendMessageW(GetParent(panel), message, wparam, lparam);
        if (message == WM_VSCROLL) scroll_panel_to(panel, scroll_target(panel, LOWORD(wparam)));
        return 0;
    case WM_MOUSEWHEEL: {
        // Three rows for each notch, as lists scroll; finer wheels move proportionally less.
        const int notches = GET_WHEEL_DELTA_WPARAM(wparam);
        scroll_panel_to(panel, scroll_info(panel).nPos - notches * 3 * line_of(panel) / WHEEL_DELTA);
        return 0;
    }
    default: return DefWindowProcW(panel, message, wparam, lparam);
    }
}

// The wheel goes to the control under the pointer; over one that does not have the focus it scrolls
// the panel instead (a list there would change its selection, an edit field would swallow it). The
// focused control keeps the wheel, as in any dialog.
LRESULT CALLBACK wheel_to_panel_proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR panel) noexcept {
    if (message == WM_MOUSEWHEEL) {
        const HWND focus = GetFocus();
        if (focus != control && !IsChild(control, focus))
            return SendMessageW(reinterpret_cast<HWND>(panel), message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(control, wheel_to_panel_proc, 0);
    return DefSubclassProc(control, message, wparam, lparam);
}

bool register_panel_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = panel_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)); // the dialog's
    wc.lpszClassName = panel_class;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    trace_eventf(L"dialog.fit_failed call=RegisterClassExW error=%lu", GetLastError());
    return false;
}

// The work area of the dialog's monitor. On the primary monitor the system's work-area setting is
// the same rectangle; where the two differ (a work area just changed and not yet passed on to the
// monitor record) the smaller one is taken.
bool work_area_of(HWND dialog, RECT& work) {
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    if (!GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) {
        trace_eventf(L"dialog.fit_failed call=GetMonitorInfoW error=%lu", GetLastError());
        return false;
    }
    work = monitor.rcWork;
    RECT system_work{};
    if ((monitor.dwFlags & MONITORINFOF_PRIMARY) &&
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &system_work, 0))
        IntersectRect(&work, &work, &system_work);
    return true;
}

} // namespace

bool fit_dialog_to_work_area(HWND dialog, const uint16_t* fixed, size_t fixed_count) {
    RECT work{}, window{}, client{};
    if (!work_area_of(dialog, work)) return false;
    if (!GetWindowRect(dialog, &window) || !GetClientRect(dialog, &client)) {
        trace_eventf(L"dialog.fit_failed call=GetWindowRect error=%lu", GetLastError());
        return false;
    }
    const int too_tall = (window.bottom - window.top) - (work.bottom - work.top);
    if (too_tall <= 0) return false; // it fits: the layout stays as it is

    RECT units{0, 0, 4, 14}; // the gap above the fixed row and one row, in dialog units
    MapDialogRect(dialog, &units);
    const int line = static_cast<int>(units.bottom);
    std::vector<HWND> row;
    int row_top = client.bottom;
    for (size_t i = 0; i < fixed_count; ++i)
        if (const HWND control = GetDlgItem(dialog, fixed[i])) {
            row.push_back(control);
            row_top = std::min(row_top, static_cast<int>(rect_in(dialog, control).top));
        }
    const int content_height = row_top - static_cast<int>(units.right);
    const int view_height = content_height - too_tall;
    if (view_height < 2 * line) {
        trace_event(L"dialog.fit_skipped reason=work_area_too_low");
        return false; // a work area this low leaves nothing to scroll in; the dialog stays as it is
    }
    std::vector<HWND> content; // in tab (z) order
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (std::find(row.begin(), row.end(), child) == row.end()) content.push_back(child);
    if (content.empty() || !register_panel_class()) return false;

    // WS_EX_CONTROLPARENT lets the dialog manager tab into the panel and find mnemonics there. The
    // panel does not clip its children (WS_CLIPCHILDREN would leave group boxes' insides unpainted);
    // its children are clipped to it in any case, and it is clipped from the fixed row's controls.
    const int bar_width = GetSystemMetrics(SM_CXVSCROLL);
    const HWND panel = CreateWindowExW(
        WS_EX_CONTROLPARENT, panel_class, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS, 0, 0,
        client.right + bar_width, view_height, dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!panel) {
        trace_eventf(L"dialog.fit_failed call=CreateWindowExW error=%lu", GetLastError());
        return false;
    }
    SetWindowLongPtrW(panel, GWLP_USERDATA, line);
    // The panel takes the first content control's place in the tab order, and the controls keep
    // theirs inside it; the panel's client area starts where the dialog's does, so they keep their
    // positions too.
    const HWND before = GetWindow(content.front(), GW_HWNDPREV);
    SetWindowPos(panel, before ? before : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (const HWND control : content) {
        SetParent(control, panel);
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!SetWindowSubclass(control, wheel_to_panel_proc, 0, reinterpret_cast<DWORD_PTR>(panel)))
            trace_event(L"dialog.fit_failed call=SetWindowSubclass"); // the wheel then stays with it
    }
    for (const HWND control : row) {
        const RECT r = rect_in(dialog, control);
        SetWindowPos(control, nullptr, r.left, r.top - too_tall, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    content_height - 1,
                    static_cast<UINT>(view_height),
                    0,
                    0};
    SetScrollInfo(panel, SB_VERT, &info, TRUE);
    SetPropW(dialog, panel_property, panel);

    // Wider by the scroll bar, lower by the overflow, and moved fully into the work area.
    const int width = window.right - window.left + bar_width;
    const int left = std::clamp(static_cast<int>(window.left), static_cast<int>(work.left),
                                std::max(static_cast<int>(work.left), static_cast<int>(work.right) - width));
    SetWindowPos(dialog, nullptr, left, work.top, width, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    trace_eventf(L"dialog.fit_scrolls view=%d content=%d", view_height, content_height);
    return true;
}

HWND dialog_scroll_panel(HWND dialog) {
    return dialog ? static_cast<HWND>(GetPropW(dialog, panel_property)) : nullptr;
}

HWND dialog_control(HWND dialog, int id) {
    if (const HWND own = GetDlgItem(dialog, id)) return own;
    const HWND panel = dialog_scroll_panel(dialog);
    return panel ? GetDlgItem(panel, id) : nullptr;
}

void scroll_control_into_view(HWND dialog, HWND focus) {
    const HWND panel = dialog_scroll_panel(dialog);
    if (!panel) return;
    HWND child = focus;
    while (child && GetParent(child) != panel)
        child = GetParent(child);
    if (!child) return;
    const RECT r = rect_in(panel, child);
    RECT view{};
    GetClientRect(panel, &view);
    // A row of room around it, so that a group's title or the next row shows as well.
    const int margin = line_of(panel);
    const int position = scroll_info(panel).nPos;
    if (r.top < margin)
        scroll_panel_to(panel, position + r.top - margin);
    else if (r.bottom > view.bottom - margin)
        scroll_panel_to(panel, position + r.bottom - view.bottom + margin);
}

bool dialog_scroll_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND panel = dialog_scroll_panel(dialog);
    if (!panel) return false;
    if (message == WM_MOUSEWHEEL) {
        // The wheel over the fixed row, or with the focus there, still scrolls the content.
        SendMessageW(panel, message, wparam, lparam);
        return true;
    }
    if (message == WM_NEXTDLGCTL) {
        PostMessageW(dialog, show_focus_message(), 0, 0);
        return false; // the dialog manager moves the focus
    }
    if (message == show_focus_message()) {
        scroll_control_into_view(dialog, GetFocus());
        return true;
    }
    return false;
}

void forget_dialog_scroll(HWND dialog) {
    RemovePropW(dialog, panel_property);
}
