#pragma once
// Where a capture request goes, how the countdown steps, and the countdown overlay's text sizes.
// Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

enum class CaptureRoute { preflight, countdown, direct };

// The pre-flight dialog when ShowPreflight is set outside command-line mode; otherwise a countdown of
// min(StartDelaySec, 5) seconds, or a direct start when that is 0.
struct CaptureRouting {
    CaptureRoute route;
    uint32_t seconds;
};
CaptureRouting route_capture_request(bool show_preflight, bool cli_mode, uint32_t start_delay_sec);

// One tick of timer 3.
enum class CountdownAction { cancel, wait, start };
struct CountdownStep {
    CountdownAction action;
    uint32_t seconds_left; // the new number to show (wait)
};
CountdownStep countdown_step(int32_t countdown_type, uint32_t seconds_left, bool recording_active);

// "window", "monitor", "region"; "capture" for anything else.
const wchar_t* capture_type_word(int32_t type);
// "Starting %ls capture in %u..."
void countdown_tooltip(int32_t type, uint32_t seconds, wchar_t* out, size_t capacity);

// Font heights of the overlay for a client area: number N, title S, hint K.
struct CountdownFontSizes {
    int32_t number, title, hint;
};
CountdownFontSizes countdown_font_sizes(int32_t client_width, int32_t client_height);
