/*
 * Checks pure text and time helpers against exact expected outputs. The helpers cover bounded
 * formatting and copying into fixed wide buffers, composing run-trace lines under their 255-unit
 * cap, and the 4 MiB rotation threshold. They also cover hours:minutes:seconds text and elapsed
 * recording milliseconds from performance-counter values. No test touches files or shared state.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "core/text_format.h"
#include "core/trace_format.h"

namespace {

TEST(TextFormat, CutsAndTerminatesWhatDoesNotFit) {
    wchar_t buffer[8];
    // "abc-12" is 6 units; with its terminator it needs 7 of the 8 slots, so the written count
    // comes back.
    EXPECT_EQ(format_text(buffer, 8, L"%ls-%u", L"abc", 12u), 6);
    EXPECT_STREQ(buffer, L"abc-12");
    // "abcdef-12345" needs 12 units plus a terminator; only 7 fit in 8, so -1 comes back and the
    // buffer keeps the cut head.
    EXPECT_EQ(format_text(buffer, 8, L"%ls-%u", L"abcdef", 12345u), -1);
    EXPECT_STREQ(buffer, L"abcdef-") << "the head of the text is kept";
    EXPECT_EQ(format_text(buffer, 7, L"%ls", L"abcdef"), 6) << "exactly fits with its terminator";
    EXPECT_EQ(format_text(buffer, 8, L"%ls", L""), 0) << "an empty text fits";
    // Four units need five slots; with four, the first three are kept, terminated, and false is
    // returned.
    EXPECT_FALSE(copy_text(buffer, 4, L"abcd"));
    EXPECT_STREQ(buffer, L"abc");
    EXPECT_TRUE(copy_text(buffer, 5, L"abcd"));
    EXPECT_FALSE(copy_text(buffer, 0, L"a")) << "no room at all cuts the text";
}

TEST(TraceLine, FormatAndLengthLimit) {
    wchar_t line[trace_line_capacity];
    // 9 counter digits, a space, 10 units of text and CR LF make 22 units.
    EXPECT_EQ(compose_trace_line(123456789, L"stop.begin", line), 22u);
    EXPECT_STREQ(line, L"123456789 stop.begin\r\n");

    const std::wstring text(300, L'x');
    // "42 " plus 300 units plus CR LF would be 305, so the line stops at 255 units and ends in
    // text.
    EXPECT_EQ(compose_trace_line(42, text.c_str(), line), 255u) << "cut to 255 units";
    EXPECT_EQ(std::wstring(line).substr(0, 3), L"42 ");
    EXPECT_EQ(line[254], L'x') << "a cut line loses its CR LF";

    const std::wstring fits(251, L'y'); // "1 " + 251 units + CR LF fills 255 units
    EXPECT_EQ(compose_trace_line(1, fits.c_str(), line), 255u);
    // Index 253 holds the CR and 254 the LF, the last two of the 255 units.
    EXPECT_EQ(line[253], L'\r');
}

TEST(TraceLine, RotatesOnlyAbove4MiB) {
    // 0x400000 is 4194304 bytes, exactly 4 MiB, which is not yet rotated.
    EXPECT_FALSE(trace_needs_rotation(0x400000));
    EXPECT_TRUE(trace_needs_rotation(0x400001));
    // 0x100000000 is 4 GiB, whose low 32 bits are all zero; reading only those would see an empty
    // file.
    EXPECT_TRUE(trace_needs_rotation(0x100000000ull)) << "the high 32 bits of the size count";
}

TEST(TimeText, FormatHmsTable) {
    struct Case {
        uint64_t ms;
        const wchar_t* want;
    };
    // 999 ms truncates to 00:00:00. 3723000 ms is 3600 + 120 + 3 seconds, so it reads 01:02:03.
    // 360000000 ms is 100 hours, so the hours grow past two digits.
    const Case cases[] = {
        {0, L"00:00:00"},       {999, L"00:00:00"},     {1000, L"00:00:01"},
        {3723000, L"01:02:03"}, {3599999, L"00:59:59"}, {360000000, L"100:00:00"},
    };
    for (const Case& c : cases) {
        wchar_t text[32];
        format_hms(c.ms, text, 32);
        EXPECT_STREQ(text, c.want) << c.ms;
    }
}

TEST(TimeText, ElapsedRecordingTable) {
    struct Case {
        const char* why;
        ElapsedInput in;
        uint64_t want;
    };
    const int64_t f = 10000000; // 10 MHz, as on most Windows machines
    // With f ticks per second, 5f − f = 4f ticks give 4000 ms; 10f − f − 3f = 6f give 6000 ms;
    // while paused, 7f − f − 2f = 4f give 4000 ms. A negative span gives 0.
    const Case cases[] = {
        {"not active", {false, false, 5 * f, f, 0, 0, f}, 0},
        {"no start counter", {true, false, 5 * f, 0, 0, 0, f}, 0},
        {"no frequency", {true, false, 5 * f, f, 0, 0, 0}, 0},
        {"running 4 s", {true, false, 5 * f, f, 0, 0, f}, 4000},
        {"paused time excluded", {true, false, 10 * f, f, 0, 3 * f, f}, 6000},
        {"while paused the pause start is the reference", {true, true, 10 * f, f, 7 * f, 2 * f, f}, 4000},
        {"paused ticks larger than the time", {true, false, 2 * f, f, 0, 5 * f, f}, 0},
        {"start later than the reference", {true, false, f, 2 * f, 0, 0, f}, 0},
        {"truncates toward zero", {true, false, f + 9999, f, 0, 0, f}, 0},
        {"no overflow on long runs", {true, false, INT64_MAX, 1, 0, 0, f}, 922337203685477ull},
    };
    // INT64_MAX − 1 ticks at 10 MHz is about 922337203685.48 s, so the result is 922337203685477
    // ms; ticks times 1000 would not fit in 64 bits.
    for (const Case& c : cases)
        EXPECT_EQ(elapsed_recording_ms(c.in), c.want) << c.why;
}

} // namespace
