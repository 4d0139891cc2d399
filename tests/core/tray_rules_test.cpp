// The tray's and the main window's decisions: tooltip, menu states, paused-icon geometry, suspend
// answers, shortcut dispatch and the length limit.
#include <gtest/gtest.h>

#include <string>

#include "core/tray_rules.h"

namespace {

// Narrows each wide character by plain truncation to char, which keeps ASCII intact; every
// expected text here is ASCII. text() reads up to the terminator, so these checks also depend on
// the composer terminating its output.
std::string text(const wchar_t* w) {
    std::string s;
    for (; *w; ++w)
        s.push_back(static_cast<char>(*w));
    return s;
}

// The cases read as an order. A non-empty problem text wins, then a recording, paused or not, with
// its elapsed time and an optional low-disk suffix, and otherwise the ready text. A null and an
// empty problem text both count as none. The last case shows that the paused and low-disk flags
// are ignored unless recording is set.
TEST(TrayStatusText, FirstMatchWins) {
    const std::wstring long_problem(200, L'p');
    struct Case {
        TrayStatus status;
        std::string want;
    };
    // 1 h 2 min 3 s plus 999 ms shows as 01:02:03, so milliseconds are dropped, not rounded up.
    // The 100-hour case shows that hours are not wrapped at 99 or 24.
    const uint64_t t = (1 * 3600 + 2 * 60 + 3) * 1000ull + 999;
    const Case cases[] = {
        {{nullptr, false, false, 0, false}, "Vorlith - Ready"},
        {{L"", false, false, 0, false}, "Vorlith - Ready"},
        {{L"recording did not start", false, false, 0, false}, "Problem - recording did not start"},
        {{L"low disk space", true, false, t, true}, "Problem - low disk space"},
        {{nullptr, true, false, t, false}, "Recording 01:02:03"},
        {{nullptr, true, false, t, true}, "Recording 01:02:03 - low disk space"},
        {{nullptr, true, true, t, false}, "Paused 01:02:03"},
        {{nullptr, true, true, 100ull * 3600 * 1000, true}, "Paused 100:00:00 - low disk space"},
        {{nullptr, false, true, t, true}, "Vorlith - Ready"},
    };
    for (const Case& c : cases) {
        wchar_t out[tray_tooltip_capacity];
        compose_tray_status_text(c.status, out, tray_tooltip_capacity);
        EXPECT_EQ(text(out), c.want);
    }
    wchar_t out[tray_tooltip_capacity];
    // A 200-character problem plus its prefix is longer than the buffer. The text must be cut to
    // capacity minus one characters, which leaves room for the terminator, instead of overrunning
    // the buffer or being dropped.
    TrayStatus cut{long_problem.c_str(), false, false, 0, false};
    compose_tray_status_text(cut, out, tray_tooltip_capacity);
    EXPECT_EQ(text(out).size(), tray_tooltip_capacity - 1) << "cut to the tooltip's 127 characters";
}

// The same builder is called with recording off and then on. The ids, texts and order must stay
// the same in both calls, and only the enabled flags may differ.
TEST(TrayMenu, OrderTextsAndStatesWhileIdleAndRecording) {
    struct Want {
        uint32_t id;
        const char* text;
        bool idle, recording;
    };
    // Id 0 with a null text is the separator, whose text is not compared. While recording, the
    // pre-flight check, the diagnostic report and settings turn off, while the title, donate and
    // exit items stay on.
    const Want want[tray_menu_item_count] = {
        {1, "Vorlith", true, true},
        {0, nullptr, true, true},
        {5, "Pre-flight check...", true, false},
        {6, "Create diagnostic report...", true, false},
        {3, "Settings", true, false},
        {4, "Donate", true, true},
        {2, "Exit", true, true},
    };
    TrayMenuItem idle[tray_menu_item_count], busy[tray_menu_item_count];
    tray_menu_items(false, idle);
    tray_menu_items(true, busy);
    for (size_t i = 0; i < tray_menu_item_count; ++i) {
        EXPECT_EQ(idle[i].id, want[i].id) << i;
        if (want[i].text) {
            EXPECT_EQ(text(idle[i].text), want[i].text);
        }
        EXPECT_EQ(idle[i].enabled, want[i].idle) << i;
        EXPECT_EQ(busy[i].enabled, want[i].recording) << i;
    }
}

// Each command is checked again by tray_command_allowed when it arrives. Only the report also
// depends on the command-line and exiting flags. Exit stays allowed while exiting, donate and
// website stay allowed while recording, and an id outside the known commands, such as 99, is
// refused.
TEST(TrayMenu, CommandsRecheckTheirRule) {
    struct Case {
        uint32_t id;
        bool recording, command_line, exiting, want;
    };
    const Case cases[] = {
        {tray_command_preflight, false, false, false, true},
        {tray_command_preflight, true, false, false, false},
        {tray_command_report, false, false, false, true},
        {tray_command_report, true, false, false, false},
        {tray_command_report, false, true, false, false},
        {tray_command_report, false, false, true, false},
        {tray_command_settings, true, false, false, false},
        {tray_command_settings, false, false, false, true},
        {tray_command_donate, true, false, false, true},
        {tray_command_exit, true, false, true, true},
        {tray_command_website, true, false, false, true},
        {99, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tray_command_allowed(c.id, c.recording, c.command_line, c.exiting), c.want)
            << "id " << c.id << " recording " << c.recording;
}

TEST(PausedIcon, BarGeometry) {
    struct Case {
        int w, h;
        IconRect left, right;
    };
    // H = max(h/3,3), top = (h-H)/2, G = max(w/12,1), B = max(w/5,2), x = (w-2B-G)/2;
    // bars [x-G, x-G+B) and [x+B, x+2B).
    const Case cases[] = {
        {16, 16, {3, 5, 6, 10}, {7, 5, 10, 10}},     // H 5, G 1, B 3, x 4
        {32, 32, {7, 11, 13, 21}, {15, 11, 21, 21}}, // H 10, G 2, B 6, x 9
        {48, 48, {9, 16, 18, 32}, {22, 16, 31, 32}}, // H 16, G 4, B 9, x 13
        {8, 6, {0, 1, 2, 4}, {3, 1, 5, 4}},          // H floor 3, G floor 1, B floor 2, x 1
        {20, 24, {4, 8, 8, 16}, {9, 8, 13, 16}},     // H 8, G 1, B 4, x 5
    };
    // Rectangles are half-open: right and bottom are one past the last pixel. In the 16x16 case
    // the bars cover columns 3 to 5 and 7 to 9, with column 6 as the one-pixel gap, over rows 5 to
    // 9.
    for (const Case& c : cases) {
        const PausedIconGeometry g = paused_icon_geometry(c.w, c.h);
        const IconRect* got[2] = {&g.bars[0], &g.bars[1]};
        const IconRect* want[2] = {&c.left, &c.right};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(got[i]->left, want[i]->left) << c.w << "x" << c.h << " bar " << i;
            EXPECT_EQ(got[i]->top, want[i]->top) << c.w << "x" << c.h << " bar " << i;
            EXPECT_EQ(got[i]->right, want[i]->right) << c.w << "x" << c.h << " bar " << i;
            EXPECT_EQ(got[i]->bottom, want[i]->bottom) << c.w << "x" << c.h << " bar " << i;
        }
    }
}

// The cases read as follows. Only the query event (0) during a recording looks at the flags. With
// the low bit set the suspend is denied; otherwise the recording is stopped and then the suspend
// is allowed. Flags 3 deny and flags 2 do not, so only that bit counts. Without a recording, and
// for the resume and suspend events, the answer is allow.
TEST(SuspendQuery, RefusedOnlyWhenTheUserMayBeAskedDuringARecording) {
    struct Case {
        uint64_t event;
        int64_t flags;
        bool recording;
        SuspendAnswer want;
    };
    const Case cases[] = {
        {0, 1, true, SuspendAnswer::deny},
        {0, 3, true, SuspendAnswer::deny},
        {0, 0, true, SuspendAnswer::stop_then_allow},
        {0, 2, true, SuspendAnswer::stop_then_allow},
        {0, 1, false, SuspendAnswer::allow},
        {0x12, 1, true, SuspendAnswer::allow}, // PBT_APMRESUMEAUTOMATIC
        {4, 0, true, SuspendAnswer::allow},    // PBT_APMSUSPEND
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(suspend_answer(c.event, c.flags, c.recording)), static_cast<int>(c.want))
            << "event " << c.event << " flags " << c.flags << " recording " << c.recording;
}

// The cases read as a priority. A recording wins over every other flag: 4 pauses and 1 or 2 stop.
// A start or stop in progress makes every key ignored, even with a countdown showing. A countdown
// alone is cancelled by 2 or 4. A settings dialog alone makes 1 and 2 ignored. When idle, 1 and 3
// request a capture, and 2 with the region overlay, 4, and the unknown 9 all give close_preflight.
TEST(HotkeyDispatch, ActionsByStateAndId) {
    using A = HotkeyAction;
    struct Case {
        uint64_t id;
        // recording, start in progress, countdown, region overlay, stop in progress, settings dialog
        HotkeyContext context;
        A want;
    };
    const Case cases[] = {
        {4, {true, false, false, false, false, false}, A::toggle_pause},
        {2, {true, false, false, false, false, false}, A::stop},
        {1, {true, true, true, true, false, false}, A::stop},
        {3, {false, true, false, false, false, false}, A::ignore},
        {4, {false, true, true, false, false, false}, A::ignore},
        {2, {false, false, true, false, false, false}, A::cancel_countdown},
        {4, {false, false, true, false, false, false}, A::cancel_countdown},
        {1, {false, false, false, false, false, false}, A::request_capture},
        {3, {false, false, false, false, false, false}, A::request_capture},
        {2, {false, false, false, true, false, false}, A::close_preflight},
        {4, {false, false, false, false, false, false}, A::close_preflight},
        {9, {false, false, false, false, false, false}, A::close_preflight},
        // The stop clears `recording` early and may show a message box: no key starts anything then.
        {1, {false, false, false, false, true, false}, A::ignore},
        {3, {false, false, false, false, true, false}, A::ignore},
        {4, {false, false, false, false, true, false}, A::ignore},
        {2, {false, false, true, false, true, false}, A::ignore},
        // Behind the settings dialog no recording starts.
        {1, {false, false, false, false, false, true}, A::ignore},
        {2, {false, false, false, false, false, true}, A::ignore},
        {4, {true, false, false, false, false, true}, A::toggle_pause},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(hotkey_action(c.id, c.context)), static_cast<int>(c.want))
            << "id " << c.id;
}

// The cases read as now, paused ticks, first-frame time, start time, enabled, limit in seconds and
// tick frequency. The reference is the first frame when it is nonzero and the start otherwise. The
// limit is reached once now minus paused minus the reference reaches limit times frequency: 17000
// - 2000 - 10000 = 5000 = 5 * 1000. A disabled or zero limit, a zero reference, or paused ticks
// above now never trigger it.
TEST(LengthLimit, CountsFromTheFirstFrameWithoutPauses) {
    const int64_t f = 1000; // ticks per second
    struct Case {
        LengthLimitInput in;
        bool want;
        const char* why;
    };
    const Case cases[] = {
        {{15000, 0, 0, 10000, true, 5, f}, true, "5 s after the start, no frame yet"},
        {{14999, 0, 0, 10000, true, 5, f}, false, "one tick short"},
        {{15500, 0, 10500, 10000, true, 5, f}, true, "5 s after the first frame"},
        {{15400, 0, 10500, 10000, true, 5, f}, false, "the first frame is the reference"},
        {{17000, 2000, 10000, 9000, true, 5, f}, true, "2 s paused: 5 s recorded"},
        {{16999, 2000, 10000, 9000, true, 5, f}, false, "pauses are excluded"},
        {{99999, 0, 0, 10000, false, 5, f}, false, "limit disabled"},
        {{99999, 0, 0, 10000, true, 0, f}, false, "LimitLength 0"},
        {{99999, 0, 0, 0, true, 5, f}, false, "no reference yet"},
        {{100, 500, 0, 50, true, 5, f}, false, "paused ticks larger than now"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(length_limit_reached(c.in), c.want) << c.why;
}

} // namespace
