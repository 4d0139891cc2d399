#pragma once
// The notification icon's and the main window's decisions, kept free of Windows calls so that they can
// be checked natively: the status tooltip, the tray menu's items and states, the drawn paused icon's
// geometry, the answer to a suspend query, the shortcut dispatch and the length-limit test.
// Portable: no Windows header.
#include <cstddef>
#include <cstdint>

inline constexpr size_t tray_tooltip_capacity = 128; // NOTIFYICONDATAW::szTip
inline constexpr size_t tray_problem_capacity = 97;  // at most 96 characters

struct TrayStatus {
    const wchar_t* problem; // the sticky problem text; null or empty when none
    bool recording;
    bool paused;
    uint64_t elapsed_ms; // recording_elapsed_ms()
    bool low_space;      // the disk guard's warning is standing (low_space_warned)
};

// "Problem - <text>", else "Recording|Paused hh:mm:ss[ - low disk space]", else "Vorlith - Ready".
void compose_tray_status_text(const TrayStatus& status, wchar_t* out, size_t capacity);

// Tray menu command ids.
enum TrayCommand : uint32_t {
    tray_command_website = 1,
    tray_command_exit = 2,
    tray_command_settings = 3,
    tray_command_donate = 4,
    tray_command_preflight = 5,
    tray_command_report = 6,
};

struct TrayMenuItem {
    uint32_t id; // 0 for the separator
    const wchar_t* text;
    bool enabled;
};
inline constexpr size_t tray_menu_item_count = 7;

// The menu, top to bottom. While recording the pre-flight check, the diagnostic report and the
// settings are disabled.
void tray_menu_items(bool recording, TrayMenuItem (&items)[tray_menu_item_count]);

// The rule rechecked when a command arrives (a disabled item can still reach the window by other
// means, and the state can change while the menu is open).
bool tray_command_allowed(uint32_t id, bool recording, bool command_line, bool exiting);

// The pause sign drawn over the recording icon when the paused icon is missing. Rectangles are
// half-open: [left, right) x [top, bottom). Each bar is first outlined in black one pixel larger.
struct IconRect {
    int left, top, right, bottom;
};
struct PausedIconGeometry {
    IconRect bars[2];
};
PausedIconGeometry paused_icon_geometry(int width, int height);

// WM_POWERBROADCAST.
enum class SuspendAnswer { allow, deny, stop_then_allow };
inline constexpr uint32_t broadcast_query_deny = 0x424D5144;
SuspendAnswer suspend_answer(uint64_t event, int64_t flags, bool recording);

// WM_HOTKEY (wParam = shortcut id: 1 window, 2 monitor, 3 region, 4 pause).
struct HotkeyContext {
    bool recording;
    bool start_in_progress;
    bool countdown_running;
    bool region_overlay_open;
    bool stop_in_progress;     // the stop sequence runs (it may be showing a message box)
    bool settings_dialog_open; // a recording must not start behind it
};
enum class HotkeyAction {
    ignore,           // nothing at all
    toggle_pause,     // pause or resume the recording
    stop,             // post the stop request
    cancel_countdown, // close the pre-flight dialog, then cancel the countdown
    request_capture,  // close the pre-flight dialog, then request a capture of type = id
    close_preflight,  // close the pre-flight dialog only
};
HotkeyAction hotkey_action(uint64_t id, const HotkeyContext& context);

// Timer 2's length test: the time recorded since the first frame (or the start, before any frame),
// pauses excluded, has reached LimitLength.
struct LengthLimitInput {
    int64_t now;
    int64_t paused_ticks;
    int64_t first_frame_time;
    int64_t start_counter;
    bool enabled;           // EnableLimitLength
    uint32_t limit_seconds; // LimitLength
    int64_t frequency;
};
bool length_limit_reached(const LengthLimitInput& in);
