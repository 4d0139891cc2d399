/*
 * Decision functions for the notification icon and main window. Each one takes plain values copied
 * from the application's state and returns text, menu entries, a geometry or an action, with no
 * Windows calls and no shared state. Callers apply the result.
 */
#include "core/tray_rules.h"

#include <algorithm>
#include <iterator>

#include "core/text_format.h"
#include "core/trace_format.h"
#include "base/product_name.h"

void compose_tray_status_text(const TrayStatus& status, wchar_t* out, size_t capacity) {
    if (status.problem && status.problem[0] != L'\0') {
        format_text(out, capacity, L"Problem - %ls", status.problem);
        return;
    }
    if (status.recording) {
        wchar_t time[32];
        format_hms(status.elapsed_ms, time, 32);
        const wchar_t* state = status.paused ? L"Paused" : L"Recording";
        format_text(out, capacity, status.low_space ? L"%ls %ls - low disk space" : L"%ls %ls", state, time);
        return;
    }
    copy_text(out, capacity, L"Vorlith - Ready");
}

void tray_menu_items(bool recording, TrayMenuItem (&items)[tray_menu_item_count]) {
    const TrayMenuItem menu[tray_menu_item_count] = {
        {tray_command_website, product_name_wide, true},
        {0, nullptr, true},
        {tray_command_preflight, L"Pre-flight check...", !recording},
        {tray_command_report, L"Create diagnostic report...", !recording},
        {tray_command_settings, L"Settings", !recording},
        {tray_command_donate, L"Donate", true},
        {tray_command_exit, L"Exit", true},
    };
    std::copy(std::begin(menu), std::end(menu), items);
}

bool tray_command_allowed(uint32_t id, bool recording, bool command_line, bool exiting) {
    switch (id) {
    case tray_command_preflight:
    case tray_command_settings: return !recording;
    // The report is also refused in command-line mode and while exiting, although the menu item
    // itself is disabled only while recording.
    case tray_command_report: return !recording && !command_line && !exiting;
    case tray_command_website:
    case tray_command_donate:
    case tray_command_exit: return true;
    default: return false;
    }
}

PausedIconGeometry paused_icon_geometry(int w, int h) {
    const int bar_height = std::max(h / 3, 3);
    const int top = (h - bar_height) / 2;
    const int bottom = top + bar_height;
    const int gap = std::max(w / 12, 1);
    const int bar_width = std::max(w / 5, 2);
    // For a 16 by 16 icon: bar height 5 from row 5 to 10, gap 1, bar width 3 and x 4, so the bars
    // cover columns 3 to 6 and 7 to 10.
    const int x = (w - 2 * bar_width - gap) / 2;
    PausedIconGeometry g{};
    g.bars[0] = {x - gap, top, x - gap + bar_width, bottom};
    g.bars[1] = {x + bar_width, top, x + 2 * bar_width, bottom};
    return g;
}

SuspendAnswer suspend_answer(uint64_t event, int64_t flags, bool recording) {
    constexpr uint64_t query_suspend = 0; // PBT_APMQUERYSUSPEND
    if (event != query_suspend || !recording) return SuspendAnswer::allow;
    // Bit 0: the system may ask the user, so refusing is allowed; otherwise the suspend will happen
    // anyway and the recording is finished first.
    return (flags & 1) ? SuspendAnswer::deny : SuspendAnswer::stop_then_allow;
}

HotkeyAction hotkey_action(uint64_t id, const HotkeyContext& c) {
    // The stop's message boxes pump messages: a key pressed then would start a recording inside it.
    if (c.stop_in_progress) return HotkeyAction::ignore;
    // While recording, shortcut 4 pauses or resumes and every other id stops, even if a start or
    // dialog flag is set, because those checks come later.
    if (c.recording) return id == 4 ? HotkeyAction::toggle_pause : HotkeyAction::stop;
    if (c.start_in_progress || c.settings_dialog_open) return HotkeyAction::ignore;
    if (c.countdown_running) return HotkeyAction::cancel_countdown;
    // Ids 1 to 3 start a capture only when the region overlay is closed. Any other id, or any id
    // while the overlay is open, only closes the pre-flight dialog.
    if (!c.region_overlay_open && id >= 1 && id <= 3) return HotkeyAction::request_capture;
    return HotkeyAction::close_preflight;
}

bool length_limit_reached(const LengthLimitInput& in) {
    const int64_t t = in.paused_ticks < in.now ? in.now - in.paused_ticks : 0;
    const int64_t base = in.first_frame_time != 0 ? in.first_frame_time : in.start_counter;
    // Example: frequency 1000, limit 10 s, base 2000, now 13500 and paused_ticks 1500 give t
    // 12000, which is 10000 ticks past base, so the limit is reached.
    if (!in.enabled || in.limit_seconds == 0 || base == 0 || t < base) return false;
    return t - base >= static_cast<int64_t>(in.limit_seconds) * in.frequency;
}
