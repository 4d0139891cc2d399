#pragma once
// The run-trace line format and the time texts shown to people. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

inline constexpr size_t trace_line_capacity = 256;       // counter, space, text and CR LF together
inline constexpr size_t trace_utf8_capacity = 512;       // a line whose UTF-8 form is longer is dropped
inline constexpr uint64_t trace_rotate_bytes = 0x400000; // 4 MiB; only a larger file is rotated

// Composes "%llu %ls\r\n"; a longer line is cut to 255 units and so loses its CR LF (the next event
// then continues on the same line). Returns the number of units in `line`.
size_t compose_trace_line(uint64_t counter, const wchar_t* text, wchar_t (&line)[trace_line_capacity]);

inline bool trace_needs_rotation(uint64_t file_size) {
    return file_size > trace_rotate_bytes;
}

// Milliseconds recorded so far, pauses excluded: the reference time is pause_started while paused and
// `now` otherwise; paused_ticks (0 if larger) and then start_counter (0 if larger) are subtracted.
struct ElapsedInput {
    bool active;
    bool paused;
    int64_t now;
    int64_t start_counter;
    int64_t pause_started;
    int64_t paused_ticks;
    int64_t frequency;
};
uint64_t elapsed_recording_ms(const ElapsedInput& in);

// "%02llu:%02llu:%02llu": hours (not limited to two digits), minutes, seconds.
void format_hms(uint64_t ms, wchar_t* out, size_t capacity);
