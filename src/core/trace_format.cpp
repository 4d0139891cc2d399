/*
 * Builds the run-trace line text, turns recording counters into elapsed milliseconds with pauses
 * taken out, and formats milliseconds as hh:mm:ss. All three write through format_text, so an
 * overlong result is cut and terminated.
 */
#include "core/trace_format.h"

#include "core/text_format.h"
#include "base/mul_div.h"

size_t compose_trace_line(uint64_t counter, const wchar_t* text, wchar_t (&line)[trace_line_capacity]) {
    format_text(line, trace_line_capacity, L"%llu %ls\r\n", static_cast<unsigned long long>(counter), text);
    size_t n = 0;
    while (line[n] != L'\0')
        ++n;
    return n;
}

uint64_t elapsed_recording_ms(const ElapsedInput& in) {
    if (!in.active || in.start_counter == 0 || in.frequency <= 0) return 0;
    int64_t t = in.paused ? in.pause_started : in.now;
    // Example: now 5000, paused_ticks 1000 and start_counter 2000 leave 2000 ticks, which at a
    // frequency of 1000 is 2000 ms.
    t = in.paused_ticks > t ? 0 : t - in.paused_ticks;
    t = in.start_counter > t ? 0 : t - in.start_counter;
    return static_cast<uint64_t>(mul_div_i64(t, 1000, in.frequency)); // t is not negative here
}

void format_hms(uint64_t ms, wchar_t* out, size_t capacity) {
    const auto hours = static_cast<unsigned long long>(ms / 3600000);
    const auto minutes = static_cast<unsigned long long>(ms / 60000 % 60);
    const auto seconds = static_cast<unsigned long long>(ms / 1000 % 60);
    format_text(out, capacity, L"%02llu:%02llu:%02llu", hours, minutes, seconds);
}
