// The settings dialog's window-free rules: enable rules by Windows build, the end of a shortcut
// capture, the per-codec profile lists.
#include <gtest/gtest.h>

#include "ui/dialogs/settings_dialog_rules.h"

namespace {

// Mouse cursor and local audio need build 19041, and the border options need 22000. A major
// version above 10 enables all of them whatever the build. Local audio also needs audio to be
// captured, and its fallback needs both to be on.
TEST(SettingsEnableRules, FollowTheWindowsBuildAndTheCheckStates) {
    struct Case {
        uint32_t major, build;
        bool capture_audio, local_audio;
        bool mouse, border, local, fallback;
        const char* why;
    };
    const Case cases[] = {
        {10, 18362, true, true, false, false, false, false, "1903: no cursor choice, no process loopback"},
        {10, 19040, true, true, false, false, false, false, "one below the per-application audio build"},
        {10, 19041, true, true, true, false, true, true, "2004: cursor and local audio, no border options"},
        {10, 21999, true, true, true, false, true, true, "one below Windows 11"},
        {10, 22000, true, true, true, true, true, true, "Windows 11: everything"},
        {11, 0, true, true, true, true, true, true, "a later major version"},
        {10, 22000, false, true, true, true, false, false, "no audio: local audio and its fallback off"},
        {10, 22000, true, false, true, true, true, false, "no local audio: fallback off"},
    };
    for (const Case& c : cases) {
        const SettingsEnableState s = settings_enable_state(
            {c.major, c.build, false, false, false, c.capture_audio, c.local_audio, false});
        EXPECT_EQ(s.mouse_cursor, c.mouse) << c.why;
        EXPECT_EQ(s.recording_border, c.border) << c.why;
        EXPECT_EQ(s.rounded_corners, c.border) << c.why;
        EXPECT_EQ(s.local_audio, c.local) << c.why;
        EXPECT_EQ(s.local_audio_fallback, c.fallback) << c.why;
    }
    // Fields 3 to 5 drive the GPU preference and the length and size fields. The last field, true
    // here, disables the update check.
    const auto on = settings_enable_state({10, 19041, true, true, false, false, false, true});
    EXPECT_TRUE(on.gpu_preference);
    EXPECT_TRUE(on.limit_length_value);
    EXPECT_FALSE(on.limit_size_value);
    EXPECT_FALSE(on.check_updates) << "the link is disabled while a check runs";
    const auto off = settings_enable_state({10, 19041, false, false, true, false, false, false});
    EXPECT_FALSE(off.gpu_preference);
    EXPECT_FALSE(off.limit_length_value);
    EXPECT_TRUE(off.limit_size_value);
    EXPECT_TRUE(off.check_updates);
}

TEST(ShortcutCapture, KeyReleasesDecideTheCode) {
    // The code keeps the modifiers in its top byte and the key below it: modifier 2 with key 0x2C.
    const uint32_t current = 0x0200002C;
    struct Case {
        uint32_t vk, modifiers;
        bool finished;
        uint32_t code;
        const char* why;
    };
    // A key release finishes the capture unless it is a modifier key (0x10 to 0x12, 0x5B, 0x5C or
    // 0xA0 to 0xA5). Backspace gives 0, and Esc keeps the current code. Any other key gives its
    // value with the held modifiers shifted into the top byte: 2 | 4 with 0x78 gives 0x06000078.
    const Case cases[] = {
        {0x78, 2 | 4, true, 0x06000078, "Ctrl + Shift + F9"},
        {0x41, 0, true, 0x00000041, "a key without modifiers"},
        {0x2C, 1 | 8, true, 0x0900002C, "Alt + Win + PrtScr"},
        {0x08, 2, true, 0, "Backspace disables, whatever is held"},
        {0x1B, 4, true, current, "Esc keeps the current code"},
        {0x11, 2, false, current, "a lone Ctrl does not end the capture"},
        {0x10, 0, false, current, "Shift"},
        {0x12, 0, false, current, "Alt"},
        {0x5B, 0, false, current, "left Windows key"},
        {0x5C, 0, false, current, "right Windows key"},
        {0xA0, 0, false, current, "left Shift"},
        {0xA5, 0, false, current, "right Alt"},
        {0xA6, 0, true, 0xA6, "the key after the modifier range is a normal key"},
        {0x5D, 0, true, 0x5D, "the Applications key is a normal key"},
    };
    for (const Case& c : cases) {
        const ShortcutCaptureStep step = shortcut_capture_key_up(c.vk, c.modifiers, current);
        EXPECT_EQ(step.finished, c.finished) << c.why;
        EXPECT_EQ(step.code, c.code) << c.why;
    }
}

TEST(ProfileLists, EntriesPerCodecWithTheirStoredValues) {
    struct Case {
        uint32_t codec;
        size_t count;
        uint32_t last_value;
        const wchar_t* last_text;
    };
    // Values are stored codes, not list positions: codec 1's last entry, at index 1, holds value
    // 3. Unknown codec 7 gets codec 0's three-entry list.
    const Case cases[] = {
        {0, 3, 2, L"High"}, {1, 2, 3, L"Main10 (10-bit)"}, {2, 2, 3, L"Main (10-bit)"}, {7, 3, 2, L"High"}};
    for (const Case& c : cases) {
        size_t count = 0;
        const ProfileEntry* entries = profile_entries_for_codec(c.codec, count);
        ASSERT_EQ(count, c.count) << c.codec;
        EXPECT_EQ(entries[count - 1].value, c.last_value) << c.codec;
        EXPECT_STREQ(entries[count - 1].text, c.last_text) << c.codec;
    }
}

} // namespace
