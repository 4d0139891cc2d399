/*
 * Pure decision and sizing rules for starting a capture: which route a request takes, what each
 * countdown tick does, the tooltip text and the overlay's font heights. Each function works only
 * from its arguments and keeps no state.
 */
#include "ui/overlays/countdown_rules.h"

#include <algorithm>

#include "core/text_format.h"

CaptureRouting route_capture_request(bool show_preflight, bool cli_mode, uint32_t start_delay_sec) {
    if (show_preflight && !cli_mode) return {CaptureRoute::preflight, 0};
    // The delay is capped at 5 seconds: a start delay of 12 gives a 5-second countdown.
    const uint32_t d = std::min<uint32_t>(start_delay_sec, 5);
    if (d == 0) return {CaptureRoute::direct, 0};
    return {CaptureRoute::countdown, d};
}

CountdownStep countdown_step(int32_t countdown_type, uint32_t seconds_left, bool recording_active) {
    if (countdown_type == 0 || recording_active) return {CountdownAction::cancel, 0};
    // A seconds_left of 0 does not wrap around; it steps to 0 and so starts, just as 1 does.
    const uint32_t next = seconds_left == 0 ? 0 : seconds_left - 1;
    if (next != 0) return {CountdownAction::wait, next};
    return {CountdownAction::start, 0};
}

const wchar_t* capture_type_word(int32_t type) {
    switch (type) {
    case 1: return L"window";
    case 2: return L"monitor";
    case 3: return L"region";
    default: return L"capture";
    }
}

void countdown_tooltip(int32_t type, uint32_t seconds, wchar_t* out, size_t capacity) {
    format_text(out, capacity, L"Starting %ls capture in %u...", capture_type_word(type), seconds);
}

CountdownFontSizes countdown_font_sizes(int32_t client_width, int32_t client_height) {
    const int32_t m = std::min(client_width, client_height);
    // For a 1920 by 1080 client, n = 360, title max(51, 28) = 51 and hint max(40, 22) = 40; a
    // 150-pixel client is raised to 72, 28 and 22.
    int32_t n = m / 3;
    int32_t s = 0;
    if (n < 72) {
        n = 72;
        s = 28;
    } else {
        s = std::max(n / 7, 28);
    }
    return {n, s, std::max(n / 9, 22)};
}
