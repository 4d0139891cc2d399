// The notification-area icon's operations that the whole program uses: state icon, status tooltip,
// problem text, balloons and opening a recording's folder.
#include "core/notices.h"

#include <shlobj.h>

#include "core/app.h"
#include "core/recording.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/ui_resources.h"

// cbSize below is taken from sizeof, so this assert fixes the structure size the shell is told at
// the one checked here; a different layout from the SDK stops the build instead of sending another
// size.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notification structure of Windows Vista and later");

// Every icon operation in this file sends its NOTIFYICONDATAW through this pointer and discards
// the BOOL it returns.
NotifyIconFunction tray_notify_icon = Shell_NotifyIconW;
// An empty string means no problem is recorded; tray_report_problem writes only while it is empty,
// so the first problem stays until tray_clear_problem.
wchar_t tray_problem_text[tray_problem_capacity] = {};

namespace {

// The shell finds an icon by hWnd plus uID, so every later call has to name the window and id 0
// that tray_add used; the zeroed structure leaves every member outside `flags` unused.
NOTIFYICONDATAW icon_data(HWND window, UINT flags) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 0;
    data.uFlags = flags;
    return data;
}

} // namespace

void tray_clear_problem() {
    tray_problem_text[0] = L'\0';
}

// `paused` is consulted only while `active` is set, so a paused flag still set after a stop shows
// the idle icon.
HICON tray_state_icon() {
    if (!recording.active) return ui_resources.idle_icon;
    return recording.paused ? ui_resources.paused_icon : ui_resources.recording_icon;
}

// The problem pointer refers to the global buffer itself; compose_tray_status_text writes at most
// `capacity` units into `out`.
void tray_status_text(wchar_t* out, size_t capacity) {
    TrayStatus status{};
    status.problem = tray_problem_text;
    status.recording = recording.active;
    status.paused = recording.paused;
    status.elapsed_ms = recording_elapsed_ms();
    status.low_space = recording.low_space_warned;
    compose_tray_status_text(status, out, capacity);
}

// In command-line mode no icon is added, and tray_refresh_tooltip, tray_report_problem and
// tray_balloon skip the shell as well.
void tray_add(HWND window) {
    if (cli_mode) return;
    NOTIFYICONDATAW data = icon_data(window, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.uCallbackMessage = WM_REC_TRAY;
    data.hIcon = tray_state_icon();
    tray_status_text(data.szTip, tray_tooltip_capacity);
    (void)tray_notify_icon(NIM_ADD, &data); // no notification area (yet): TaskbarCreated adds it later
}

// Only hWnd and uID identify the icon to delete, so no flags are set.
void tray_remove(HWND window) {
    NOTIFYICONDATAW data = icon_data(window, 0);
    (void)tray_notify_icon(NIM_DELETE, &data);
}

void tray_set_icon(HICON icon) {
    NOTIFYICONDATAW data = icon_data(main_window, NIF_ICON);
    data.hIcon = icon;
    (void)tray_notify_icon(NIM_MODIFY, &data);
}

void tray_set_tooltip(const wchar_t* text) {
    NOTIFYICONDATAW data = icon_data(main_window, NIF_TIP);
    copy_text(data.szTip, tray_tooltip_capacity, text);
    (void)tray_notify_icon(NIM_MODIFY, &data);
}

// Builds the status text on the stack, then sends it as an NIM_MODIFY through tray_set_tooltip.
void tray_refresh_tooltip() {
    if (cli_mode) return;
    wchar_t text[tray_tooltip_capacity];
    tray_status_text(text, tray_tooltip_capacity);
    tray_set_tooltip(text);
}

// Example: "disk full" reported, then "encoder failed": the tooltip keeps "disk full", but it is
// rebuilt on each call so the other status parts stay current.
void tray_report_problem(const wchar_t* text) {
    if (cli_mode) return;
    if (tray_problem_text[0] == L'\0') copy_text(tray_problem_text, tray_problem_capacity, text);
    tray_refresh_tooltip();
}

void tray_balloon(const wchar_t* text, const wchar_t* title, DWORD icon_flag) {
    if (cli_mode) { // no tray icon: the caller reads the reason on the console
        (void)show_notice(text, title && title[0] ? title : app_caption, 0);
        return;
    }
    // NIF_TIP is sent too, so a balloon replaces the status tooltip with the bare caption until
    // the next tray_refresh_tooltip.
    NOTIFYICONDATAW data = icon_data(main_window, NIF_INFO | NIF_TIP);
    copy_text(data.szTip, tray_tooltip_capacity, app_caption);
    // 256 and 64 are the sizes of szInfo and szInfoTitle, so copy_text cuts longer text to fit
    // them.
    copy_text(data.szInfo, 256, text);
    copy_text(data.szInfoTitle, 64, title && title[0] ? title : app_caption);
    data.dwInfoFlags = icon_flag;
    data.uTimeout = 0;
    (void)tray_notify_icon(NIM_MODIFY, &data);
}

void open_folder_and_select(const wchar_t* path) {
    if (!path || path[0] == L'\0') return;
    PIDLIST_ABSOLUTE item = nullptr;
    // A null or failed parse leaves nothing to free, so returning here loses no memory.
    if (FAILED(SHParseDisplayName(path, nullptr, &item, 0, nullptr)) || !item) return;
    (void)SHOpenFolderAndSelectItems(item, 0, nullptr, 0); // failures are silent
    // SHParseDisplayName allocates the item list with the COM task allocator, so it is freed here
    // whether or not the open succeeded.
    CoTaskMemFree(item);
}
