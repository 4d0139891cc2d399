// The settings dialog under Wine, driven by messages: filling from a record, writing back on OK,
// Cancel, presets, codec-dependent lists, limits, enable rules by Windows build, shortcut capture
// with the global shortcuts it suspends, the microphone list and the modal entry point.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "audio/microphones.h"
#include "ui/dialog_test_support.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/dialog_scroll_panel.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/update_check.h"
#include "core/hotkeys.h"

namespace {

namespace id = settings_id;

struct Flag {
    int control;
    uint32_t Settings::*field;
};
const Flag flags[] = {
    {20, &Settings::MouseCursor},
    {30, &Settings::OnlyClientArea},
    {40, &Settings::ShowRecordingBorder},
    {50, &Settings::KeepRoundedWindowCorners},
    {60, &Settings::HardwareEncoder},
    {80, &Settings::ShowStartCountdownOverlay},
    {90, &Settings::ShowPreflight},
    {91, &Settings::ShowRecordingHUD},
    {110, &Settings::OpenFolder},
    {120, &Settings::FragmentedOutput},
    {130, &Settings::EnableLimitLength},
    {140, &Settings::EnableLimitSize},
    {160, &Settings::WriteDiagnostics},
    {200, &Settings::GammaCorrectResize},
    {210, &Settings::ImprovedColorConversion},
    {300, &Settings::CaptureAudio},
    {310, &Settings::ApplicationLocalAudio},
    {311, &Settings::ApplicationLocalAudioFallback},
    {360, &Settings::CaptureMicrophone},
    {390, &Settings::AudioTracks},
    {280, &Settings::ConstantFrameRate},
};

struct Number {
    int control;
    uint32_t Settings::*field;
};
const Number numbers[] = {
    {70, &Settings::StartDelaySec},  {131, &Settings::LimitLength},      {141, &Settings::LimitSize},
    {240, &Settings::VideoMaxWidth}, {250, &Settings::VideoMaxHeight},   {260, &Settings::VideoMaxFramerate},
    {270, &Settings::VideoBitrate},  {380, &Settings::MicrophoneVolume},
};

uint32_t Settings::*const shortcut_fields[] = {&Settings::ShortcutMonitor, &Settings::ShortcutWindow,
                                               &Settings::ShortcutRect, &Settings::ShortcutPause};
const int shortcut_buttons[] = {400, 410, 420, 430};

// Unusual combinations, so that nothing else on the display holds them.
constexpr uint32_t test_shortcuts[] = {0x0700007A, 0x0700007B, 0x07000079,
                                       0x07000078}; // Ctrl+Alt+Shift+F11..F9

Settings record_a() {
    Settings s;
    settings_fill_defaults(s);
    for (size_t i = 0; i < std::size(flags); ++i)
        s.*flags[i].field = i % 2;
    s.EnableLimitLength = 1;
    s.EnableLimitSize = 1;
    s.HardwareEncoder = 1;
    s.StartDelaySec = 3;
    s.LimitLength = 90;
    s.LimitSize = 50;
    s.VideoMaxWidth = 1280;
    s.VideoMaxHeight = 720;
    s.VideoMaxFramerate = 30;
    s.VideoBitrate = 4000;
    s.MicrophoneVolume = 150;
    s.HardwarePreferIntegrated = 1;
    s.LastPreset = 0;
    s.VideoCodec = codec_h265;
    s.VideoProfile = profile_main;
    s.AudioCodec = audio_aac;
    s.AudioBitrate = 128;
    s.AudioChannels = 1;
    s.AudioSamplerate = 44100;
    wcscpy(s.OutputFolder, L"C:\\Recordings \u00E9t\u00E9");
    s.MicrophoneDeviceId[0] = 0;
    for (size_t i = 0; i < 4; ++i)
        s.*shortcut_fields[i] = 0x02000041 + static_cast<uint32_t>(i); // Ctrl + A..D
    return s;
}

// Every control found as the dialog code finds it: on the low test screen most of them live in the
// dialog's scrolling panel, which GetDlgItem on the dialog does not reach.
HWND item(HWND dialog, int control) {
    return dialog_control(dialog, control);
}
// The window holding the control, for the *DlgItem* calls.
HWND holder(HWND dialog, int control) {
    return GetParent(item(dialog, control));
}

uint32_t shortcut_code(HWND dialog, int control) {
    return static_cast<uint32_t>(GetWindowLongPtrW(item(dialog, control), GWLP_USERDATA));
}

std::wstring text_of(HWND dialog, int control) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(holder(dialog, control), control, text, 512);
    return text;
}

LRESULT selected(HWND dialog, int control) {
    return SendDlgItemMessageW(holder(dialog, control), control, CB_GETCURSEL, 0, 0);
}

std::vector<std::wstring> list_texts(HWND dialog, int control) {
    std::vector<std::wstring> texts;
    const LRESULT count = SendDlgItemMessageW(holder(dialog, control), control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        SendDlgItemMessageW(holder(dialog, control), control, CB_GETLBTEXT, i,
                            reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

void choose(HWND dialog, int control, LRESULT index) {
    SendDlgItemMessageW(holder(dialog, control), control, CB_SETCURSEL, index, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(dialog, control)));
}

void click(HWND dialog, int control) {
    SendMessageW(item(dialog, control), BM_CLICK, 0, 0);
}

bool enabled(HWND dialog, int control) {
    return IsWindowEnabled(item(dialog, control)) != FALSE;
}

// True when `code` is registered as a global shortcut by anyone (a second registration then fails).
bool shortcut_registered(HWND probe, uint32_t code) {
    if (RegisterHotKey(probe, 0xB000, code >> 24, code & 0xFFFFFF)) {
        UnregisterHotKey(probe, 0xB000);
        return false;
    }
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}

// A key pressed and released at the capturing button with `held` keys down.
void press_key(HWND button, UINT key, const std::vector<BYTE>& held) {
    BYTE state[256] = {};
    for (const BYTE k : held)
        state[k] = 0x80;
    SetKeyboardState(state);
    SendMessageW(button, WM_KEYDOWN, key, 1);
    SendMessageW(button, WM_KEYUP, key, 0xC0000001);
    BYTE none[256] = {};
    SetKeyboardState(none);
}

class SettingsDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        set_settings_dialog_windows_version(10, 22000);
        hotkey_target =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        saved_main_window = main_window;
        main_window = hotkey_target;
        saved_settings = settings;
        for (size_t i = 0; i < 4; ++i)
            settings.*shortcut_fields[i] = test_shortcuts[i];
        register_hotkeys();
    }
    void TearDown() override {
        close();
        unregister_hotkeys();
        settings = saved_settings;
        main_window = saved_main_window;
        DestroyWindow(probe);
        DestroyWindow(hotkey_target);
    }
    // The dialog as a modeless window on this thread, from the same template and procedure.
    HWND open(Settings& s) {
        block = make_settings_dialog_template();
        dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr,
                                            settings_dialog_proc, reinterpret_cast<LPARAM>(&s));
        if (dialog) ShowWindow(dialog, SW_SHOW);
        return dialog;
    }
    void close() {
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        dialog = nullptr;
    }
    // OK (or Cancel) as the user presses it; the modeless test dialog is then destroyed.
    void press(int control) {
        click(dialog, control);
        close();
    }
    bool all_test_shortcuts_registered() {
        for (const uint32_t code : test_shortcuts)
            if (!shortcut_registered(probe, code)) return false;
        return true;
    }
    bool no_test_shortcut_registered() {
        for (const uint32_t code : test_shortcuts)
            if (shortcut_registered(probe, code)) return false;
        return true;
    }

    TemplateBlock block{0};
    HWND dialog = nullptr;
    HWND hotkey_target = nullptr, probe = nullptr, saved_main_window = nullptr;
    Settings saved_settings{};
};

TEST_F(SettingsDialog, FillsEveryControlFromTheRecord) {
    Settings a = record_a();
    ASSERT_TRUE(open(a));
    EXPECT_EQ(settings_dialog_window(), dialog);
    for (const Flag& f : flags)
        EXPECT_EQ(IsDlgButtonChecked(holder(dialog, f.control), f.control) == BST_CHECKED, a.*f.field != 0)
            << "check box " << f.control;
    for (const Number& n : numbers)
        EXPECT_EQ(GetDlgItemInt(holder(dialog, n.control), n.control, nullptr, FALSE), a.*n.field)
            << "field " << n.control;
    EXPECT_EQ(text_of(dialog, 100), a.OutputFolder);
    EXPECT_EQ(selected(dialog, 61), 0) << "Prefer iGPU";
    EXPECT_EQ(selected(dialog, 205), 0);
    EXPECT_EQ(selected(dialog, 220), 1);
    EXPECT_EQ(list_texts(dialog, 230), (std::vector<std::wstring>{L"Main (8-bit)", L"Main10 (10-bit)"}));
    EXPECT_EQ(selected(dialog, 230), 0) << "the entry whose value is the record's profile";
    EXPECT_EQ(selected(dialog, 320), 0);
    EXPECT_EQ(selected(dialog, 330), 0);
    EXPECT_EQ(selected(dialog, 340), 0);
    EXPECT_EQ(list_texts(dialog, 350), (std::vector<std::wstring>{L"96", L"128", L"160", L"192"}));
    EXPECT_EQ(selected(dialog, 350), 1);
    EXPECT_EQ(list_texts(dialog, 370).at(0), L"[default]");
    EXPECT_EQ(selected(dialog, 370), 0);
    EXPECT_EQ(list_texts(dialog, 61), (std::vector<std::wstring>{L"Prefer iGPU", L"Prefer dGPU"}));
    EXPECT_EQ(list_texts(dialog, 205), (std::vector<std::wstring>{L"Performance", L"Balanced", L"Quality"}));
    EXPECT_EQ(list_texts(dialog, 220), (std::vector<std::wstring>{L"H264 / AVC", L"H265 / HEVC", L"AV1"}));
    const wchar_t* const a_texts[] = {L"Ctrl + A", L"Ctrl + B", L"Ctrl + C", L"Ctrl + D"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shortcut_code(dialog, shortcut_buttons[i]), a.*shortcut_fields[i]);
        EXPECT_EQ(text_of(dialog, shortcut_buttons[i]), a_texts[i]);
    }
    EXPECT_EQ(text_of(dialog, 400).rfind(L"Ctrl + ", 0), 0u);
    EXPECT_EQ(text_of(dialog, 1056), L"Check For Updates");
    EXPECT_TRUE(enabled(dialog, 1056));
    dialog_test::save_screenshot(dialog, L"settings-dialog"); // for looking at, under build/screenshots
    // Every label fits whole. Wine draws the dialog with a stand-in for Segoe UI that is wider
    // (DejaVu Sans, 7 px per 4 dialog units as Segoe UI 9 has), so a text that fits here fits on
    // Windows. The 1280x800 test screen is lower than the dialog, which then scrolls: its layout is
    // checked at the top and scrolled to the end.
    dialog_test::expect_dialog_layout(dialog);
    SendMessageW(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120 * 20)), 0);
    dialog_test::expect_dialog_layout(dialog);
}

TEST_F(SettingsDialog, OkWritesEveryControlIntoTheRecord) {
    Settings a = record_a();
    Settings record = a;
    ASSERT_TRUE(open(record));
    // Every control to a value other than the record's.
    for (const Flag& f : flags)
        CheckDlgButton(holder(dialog, f.control), f.control, a.*f.field ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(holder(dialog, 130), 130, BST_CHECKED);
    CheckDlgButton(holder(dialog, 140), 140, BST_CHECKED);
    const uint32_t new_numbers[] = {4, 120, 700, 2560, 1440, 144, 15000, 80};
    for (size_t i = 0; i < std::size(numbers); ++i)
        SetDlgItemInt(holder(dialog, numbers[i].control), numbers[i].control, new_numbers[i], FALSE);
    SetDlgItemTextW(holder(dialog, 100), 100, L"D:\\Other \u00FCber");
    choose(dialog, 61, 1);
    choose(dialog, 205, 2);
    SetDlgItemInt(holder(dialog, 240), 240, 2560,
                  FALSE); // the preset wrote its own numbers; keep the table's
    SetDlgItemInt(holder(dialog, 250), 250, 1440, FALSE);
    SetDlgItemInt(holder(dialog, 260), 260, 144, FALSE);
    SetDlgItemInt(holder(dialog, 270), 270, 15000, FALSE);
    choose(dialog, 220, 2); // AV1
    choose(dialog, 230, 0); // "Main (8-bit)"
    choose(dialog, 330, 1);
    choose(dialog, 340, 1);
    choose(dialog, 350, 3);
    press(id::ok);

    for (const Flag& f : flags) {
        const uint32_t want = (f.control == 130 || f.control == 140) ? 1 : (a.*f.field ? 0 : 1);
        EXPECT_EQ(record.*f.field, want) << "check box " << f.control;
    }
    for (size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(record.*numbers[i].field, new_numbers[i]) << "field " << numbers[i].control;
    EXPECT_STREQ(record.OutputFolder, L"D:\\Other \u00FCber");
    EXPECT_EQ(record.HardwarePreferIntegrated, 0u);
    EXPECT_EQ(record.LastPreset, 2u);
    EXPECT_EQ(record.VideoCodec, codec_av1);
    EXPECT_EQ(record.VideoProfile, profile_main);
    EXPECT_EQ(record.AudioCodec, audio_aac);
    EXPECT_EQ(record.AudioChannels, 2u);
    EXPECT_EQ(record.AudioSamplerate, 48000u);
    EXPECT_EQ(record.AudioBitrate, 192u);
    EXPECT_STREQ(record.MicrophoneDeviceId, L"");
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(record.*shortcut_fields[i], a.*shortcut_fields[i]);
    // Fields the dialog does not show are kept.
    EXPECT_EQ(record.MinFreeSpaceMB, a.MinFreeSpaceMB);
    EXPECT_EQ(record.EnableAdaptiveGovernor, a.EnableAdaptiveGovernor);
}

TEST_F(SettingsDialog, CancelAndTheCloseBoxLeaveTheRecordUntouched) {
    for (const int way : {0, 1}) {
        Settings record = record_a();
        const Settings before = record;
        ASSERT_TRUE(open(record));
        for (const Flag& f : flags)
            click(dialog, f.control);
        SetDlgItemInt(holder(dialog, 240), 240, 777, FALSE);
        SetDlgItemTextW(holder(dialog, 100), 100, L"E:\\elsewhere");
        choose(dialog, 205, 2);
        choose(dialog, 220, 0);
        choose(dialog, 320, 1);
        if (way == 0) {
            press(id::cancel);
        } else {
            SendMessageW(dialog, WM_CLOSE, 0, 0); // the dialog manager turns it into IDCANCEL
            close();
        }
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << (way ? "close box" : "Cancel");
    }
}

TEST_F(SettingsDialog, PresetsFillTheFourNumberFieldsOnly) {
    struct Case {
        LRESULT preset;
        uint32_t width, height, fps, bitrate;
    };
    const Case cases[] = {{0, 1280, 720, 30, 4000}, {1, 1920, 1080, 60, 8000}, {2, 2560, 1440, 60, 12000}};
    Settings record = record_a();
    const Settings before = record;
    ASSERT_TRUE(open(record));
    for (const Case& c : cases) {
        choose(dialog, 205, c.preset);
        EXPECT_EQ(GetDlgItemInt(holder(dialog, 240), 240, nullptr, FALSE), c.width) << c.preset;
        EXPECT_EQ(GetDlgItemInt(holder(dialog, 250), 250, nullptr, FALSE), c.height) << c.preset;
        EXPECT_EQ(GetDlgItemInt(holder(dialog, 260), 260, nullptr, FALSE), c.fps) << c.preset;
        EXPECT_EQ(GetDlgItemInt(holder(dialog, 270), 270, nullptr, FALSE), c.bitrate) << c.preset;
        EXPECT_EQ(selected(dialog, 220), 1) << "the codec is not a preset's business";
    }
    press(id::cancel);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "nothing is stored before OK";

    ASSERT_TRUE(open(record));
    choose(dialog, 205, 2);
    press(id::ok);
    EXPECT_EQ(record.VideoMaxWidth, 2560u);
    EXPECT_EQ(record.VideoMaxHeight, 1440u);
    EXPECT_EQ(record.VideoMaxFramerate, 60u);
    EXPECT_EQ(record.VideoBitrate, 12000u);
    EXPECT_EQ(record.LastPreset, 2u);
}

TEST_F(SettingsDialog, CodecRefillsTheProfileListAndFlacShowsAuto) {
    struct Case {
        LRESULT codec;
        std::vector<std::wstring> profiles;
        uint32_t stored_profile;
    };
    const Case cases[] = {
        {1, {L"Main (8-bit)", L"Main10 (10-bit)"}, profile_main10},
        {2, {L"Main (8-bit)", L"Main (10-bit)"}, profile_main10},
        {0, {L"Base", L"Main", L"High"}, profile_high},
    };
    for (const Case& c : cases) {
        Settings record = record_a();
        record.AudioBitrate = 160;
        ASSERT_TRUE(open(record));
        choose(dialog, 220, c.codec);
        EXPECT_EQ(list_texts(dialog, 230), c.profiles) << c.codec;
        EXPECT_EQ(selected(dialog, 230), static_cast<LRESULT>(c.profiles.size()) - 1) << "the last entry";
        choose(dialog, 320, 1); // FLAC
        EXPECT_EQ(list_texts(dialog, 350), std::vector<std::wstring>{L"auto"});
        EXPECT_EQ(selected(dialog, 350), 0);
        press(id::ok);
        EXPECT_EQ(record.VideoCodec, static_cast<uint32_t>(c.codec));
        EXPECT_EQ(record.VideoProfile, c.stored_profile) << c.codec;
        EXPECT_EQ(record.AudioCodec, audio_flac);
        EXPECT_EQ(record.AudioBitrate, 160u) << "FLAC keeps the previous AAC bitrate";
    }
    // Back to AAC: the bitrate list comes back with the record's bitrate selected.
    Settings record = record_a();
    record.AudioCodec = audio_flac;
    record.AudioBitrate = 192;
    ASSERT_TRUE(open(record));
    EXPECT_EQ(list_texts(dialog, 350), std::vector<std::wstring>{L"auto"});
    choose(dialog, 320, 0);
    EXPECT_EQ(selected(dialog, 350), 3);
    press(id::ok);
    EXPECT_EQ(record.AudioCodec, audio_aac);
    EXPECT_EQ(record.AudioBitrate, 192u);
}

TEST_F(SettingsDialog, StartDelayAndMicrophoneVolumeAreLimited) {
    Settings record = record_a();
    record.StartDelaySec = 9; // beyond what the file allows: shown as 5
    record.MicrophoneVolume = 300;
    ASSERT_TRUE(open(record));
    EXPECT_EQ(GetDlgItemInt(holder(dialog, 70), 70, nullptr, FALSE), 5u);
    EXPECT_EQ(GetDlgItemInt(holder(dialog, 380), 380, nullptr, FALSE), 200u);
    SetDlgItemInt(holder(dialog, 70), 70, 12, FALSE);
    SetDlgItemInt(holder(dialog, 380), 380, 250, FALSE);
    press(id::ok);
    EXPECT_EQ(record.StartDelaySec, 5u);
    EXPECT_EQ(record.MicrophoneVolume, 200u);

    ASSERT_TRUE(open(record));
    SetDlgItemTextW(holder(dialog, 70), 70, L"");
    SetDlgItemTextW(holder(dialog, 380), 380, L"");
    press(id::ok);
    EXPECT_EQ(record.StartDelaySec, 0u) << "an empty field reads as 0";
    EXPECT_EQ(record.MicrophoneVolume, 0u);
}

TEST_F(SettingsDialog, EnableRulesFollowTheWindowsBuild) {
    struct Case {
        uint32_t build;
        bool mouse, border, local, fallback;
    };
    const Case cases[] = {
        {18362, false, false, false, false},
        {19041, true, false, true, true},
        {22000, true, true, true, true},
    };
    for (const Case& c : cases) {
        set_settings_dialog_windows_version(10, c.build);
        Settings record = record_a();
        record.CaptureAudio = 1;
        record.ApplicationLocalAudio = 1;
        ASSERT_TRUE(open(record));
        EXPECT_EQ(enabled(dialog, 20), c.mouse) << c.build;
        EXPECT_EQ(enabled(dialog, 40), c.border) << c.build;
        EXPECT_EQ(enabled(dialog, 50), c.border) << c.build;
        EXPECT_EQ(enabled(dialog, 310), c.local) << c.build;
        EXPECT_EQ(enabled(dialog, 311), c.fallback) << c.build;
        EXPECT_TRUE(enabled(dialog, 30)) << "other options do not depend on the build";
        close();
    }
    // Clicks re-evaluate the dependent controls.
    set_settings_dialog_windows_version(10, 19041);
    Settings record = record_a();
    record.CaptureAudio = 1;
    record.ApplicationLocalAudio = 1;
    ASSERT_TRUE(open(record));
    EXPECT_TRUE(enabled(dialog, 61));
    click(dialog, 60);
    EXPECT_FALSE(enabled(dialog, 61)) << "the GPU preference follows GPU Encoder";
    EXPECT_TRUE(enabled(dialog, 131));
    click(dialog, 130);
    EXPECT_FALSE(enabled(dialog, 131));
    click(dialog, 140);
    EXPECT_FALSE(enabled(dialog, 141));
    click(dialog, 310);
    EXPECT_TRUE(enabled(dialog, 310));
    EXPECT_FALSE(enabled(dialog, 311)) << "the fallback needs local audio";
    click(dialog, 310);
    click(dialog, 300);
    EXPECT_FALSE(enabled(dialog, 310)) << "local audio needs audio";
    EXPECT_FALSE(enabled(dialog, 311));
    click(dialog, 300);
    EXPECT_TRUE(enabled(dialog, 310));
    EXPECT_TRUE(enabled(dialog, 311));
}

TEST_F(SettingsDialog, ShortcutCaptureTakesTheCombinationOnTheKeyRelease) {
    const uint32_t old_code = 0x02000043; // record_a's region shortcut, Ctrl + C
    struct Case {
        std::vector<std::pair<UINT, std::vector<BYTE>>> keys;
        uint32_t want;
        const wchar_t* text;
        const char* why;
    };
    const Case cases[] = {
        {{{VK_F9, {VK_CONTROL, VK_LCONTROL, VK_SHIFT, VK_LSHIFT}}},
         0x06000078,
         L"Ctrl + Shift + F9",
         "Ctrl Shift F9"},
        {{{VK_BACK, {}}}, 0, L"[none]", "Backspace disables"},
        {{{VK_ESCAPE, {}}}, old_code, L"Ctrl + C", "Esc keeps the old code"},
        {{{VK_CONTROL, {VK_CONTROL}}, {VK_F9, {}}},
         0x00000078,
         L"F9",
         "a lone Ctrl does not end the capture"},
        {{{VK_F5, {VK_MENU, VK_LWIN}}}, 0x09000074, L"Win + Alt + F5", "Alt and Win"},
    };
    for (const Case& c : cases) {
        Settings record = record_a();
        ASSERT_TRUE(open(record));
        const HWND button = item(dialog, 420);
        ASSERT_TRUE(all_test_shortcuts_registered());
        click(dialog, 420);
        EXPECT_EQ(text_of(dialog, 420), L"Press new shortcut, [ESC] to cancel, [BACKSPACE] to disable");
        EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
        EXPECT_TRUE(no_test_shortcut_registered()) << "shortcuts are suspended while capturing: " << c.why;
        click(dialog, 410);
        EXPECT_EQ(shortcut_code(dialog, 410), 0x02000042u)
            << "a second button does not start while one captures";
        for (size_t k = 0; k < c.keys.size(); ++k) {
            if (k + 1 < c.keys.size()) {
                press_key(button, c.keys[k].first, c.keys[k].second);
                EXPECT_EQ(text_of(dialog, 420),
                          L"Press new shortcut, [ESC] to cancel, [BACKSPACE] to disable")
                    << c.why;
                EXPECT_TRUE(no_test_shortcut_registered()) << c.why;
            } else {
                press_key(button, c.keys[k].first, c.keys[k].second);
            }
        }
        EXPECT_EQ(shortcut_code(dialog, 420), c.want) << c.why;
        EXPECT_EQ(text_of(dialog, 420), c.text) << c.why;
        EXPECT_TRUE(all_test_shortcuts_registered()) << "the shortcuts of the settings come back: " << c.why;
        // The button has its own procedure again: more keys change nothing.
        press_key(button, VK_F2, {});
        EXPECT_EQ(shortcut_code(dialog, 420), c.want) << c.why;
        press(id::ok);
        EXPECT_EQ(record.ShortcutRect, c.want) << c.why;
    }
}

TEST_F(SettingsDialog, DefaultsDuringACaptureEndItAndShowTheDefaults) {
    Settings record = record_a();
    const Settings before = record;
    ASSERT_TRUE(open(record));
    const HWND button = item(dialog, 400);
    click(dialog, 400);
    ASSERT_TRUE(no_test_shortcut_registered());
    click(dialog, id::defaults);
    Settings defaults;
    settings_set_defaults(defaults);
    const wchar_t* const default_texts[] = {L"Ctrl + PrtScr", L"Ctrl + Win + PrtScr",
                                            L"Ctrl + Shift + PrtScr", L"Ctrl + Shift + P"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shortcut_code(dialog, shortcut_buttons[i]), defaults.*shortcut_fields[i]);
        EXPECT_EQ(text_of(dialog, shortcut_buttons[i]), default_texts[i]);
    }
    EXPECT_EQ(GetDlgItemInt(holder(dialog, 240), 240, nullptr, FALSE), defaults.VideoMaxWidth);
    EXPECT_EQ(selected(dialog, 220), 0);
    EXPECT_TRUE(all_test_shortcuts_registered()) << "ending the capture registers the shortcuts again";
    press_key(button, VK_F9, {VK_CONTROL});
    EXPECT_EQ(shortcut_code(dialog, 400), defaults.ShortcutMonitor) << "the capture has ended";
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "Defaults changes the record only on OK";
    click(dialog, 400); // a new capture can start
    EXPECT_TRUE(no_test_shortcut_registered());
    press(id::ok);
    EXPECT_EQ(record.ShortcutMonitor, defaults.ShortcutMonitor);
    EXPECT_EQ(record.VideoMaxWidth, defaults.VideoMaxWidth);
    EXPECT_TRUE(all_test_shortcuts_registered()) << "OK during a capture";
}

TEST_F(SettingsDialog, ClosingDuringACaptureRegistersTheShortcutsAgain) {
    for (const int way : {0, 1}) {
        Settings record = record_a();
        const Settings before = record;
        ASSERT_TRUE(open(record));
        click(dialog, 430);
        ASSERT_TRUE(no_test_shortcut_registered());
        if (way == 0) {
            press(id::cancel);
        } else {
            SendMessageW(dialog, WM_CLOSE, 0, 0);
            close();
        }
        EXPECT_TRUE(all_test_shortcuts_registered()) << (way ? "close box" : "Cancel");
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
}

TEST_F(SettingsDialog, MicrophoneListOffersDefaultAndTheCaptureEndpoints) {
    wchar_t* names[32] = {};
    wchar_t* ids[32] = {};
    const uint32_t count = list_microphones(names, ids, 32);
    std::vector<std::wstring> device_names, device_ids;
    for (uint32_t i = 0; i < count; ++i) {
        device_names.push_back(names[i]);
        device_ids.push_back(ids[i]);
        CoTaskMemFree(names[i]);
        CoTaskMemFree(ids[i]);
    }
    Settings record = record_a();
    ASSERT_TRUE(open(record));
    std::vector<std::wstring> want{L"[default]"};
    want.insert(want.end(), device_names.begin(), device_names.end());
    EXPECT_EQ(list_texts(dialog, 370), want);
    EXPECT_EQ(selected(dialog, 370), 0);
    press(id::ok);
    EXPECT_STREQ(record.MicrophoneDeviceId, L"");
    if (device_ids.empty()) GTEST_SKIP() << "no capture endpoint in this environment";

    const std::wstring last = device_ids.back();
    wcscpy(record.MicrophoneDeviceId, last.c_str());
    ASSERT_TRUE(open(record));
    EXPECT_EQ(selected(dialog, 370), static_cast<LRESULT>(device_ids.size()))
        << "the entry with that exact id";
    press(id::ok);
    EXPECT_EQ(std::wstring(record.MicrophoneDeviceId), last);

    wcscpy(record.MicrophoneDeviceId, L"{0.0.1.00000000}.{not-a-device}");
    ASSERT_TRUE(open(record));
    EXPECT_EQ(selected(dialog, 370), 0) << "an unknown device shows the default";
    press(id::ok);
    EXPECT_STREQ(record.MicrophoneDeviceId, L"");
}

TEST_F(SettingsDialog, AForgedUpdateCompletionEndsNothingAndOnlyTheWorkerEndsTheCheck) {
    update_check_running = 1; // a check under way when the dialog opens
    Settings record = record_a();
    ASSERT_TRUE(open(record));
    EXPECT_FALSE(enabled(dialog, 1056)) << "the link is disabled while a check runs";
    {
        dialog_test::MessageBoxWatcher boxes(L"Vorlith", IDOK);
        // Not from this dialog's worker (any process can post it): nothing is shown or ended.
        SendMessageW(dialog, WM_APP + 41, 0, 0);
        EXPECT_EQ(boxes.count(), 0);
    }
    EXPECT_FALSE(enabled(dialog, 1056));

    close();
    EXPECT_EQ(update_check_running.load(), 1u) << "closing the dialog does not end a running worker's check";
    update_check_running = 0; // what that worker's end does
}

// The primary monitor's work area cut to `height` pixels for the test's time, restored afterwards.
class LowWorkArea {
  public:
    explicit LowWorkArea(LONG height) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &saved_, 0);
        RECT low = saved_;
        low.bottom = std::min<LONG>(low.bottom, low.top + height);
        changed_ = SystemParametersInfoW(SPI_SETWORKAREA, 0, &low, 0) != FALSE;
        RECT now{};
        limited_ = changed_ && SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0) && EqualRect(&now, &low);
    }
    ~LowWorkArea() {
        if (changed_) SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved_, 0);
    }
    LowWorkArea(const LowWorkArea&) = delete;
    LowWorkArea& operator=(const LowWorkArea&) = delete;
    bool limited() const { return limited_; }
    RECT area() const {
        RECT now{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0);
        return now;
    }

  private:
    RECT saved_{};
    bool changed_ = false, limited_ = false;
};

RECT screen_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// True when the centre of `control` is where a click lands on it (nothing covers or clips it there).
bool clickable(HWND control) {
    const RECT r = screen_rect(control);
    return WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}) == control;
}

// The pixels the dialog shows in `area` (screen coordinates) once everything is painted, read from
// the window's own DC (Wine keeps each top-level window's pixels there).
std::vector<uint32_t> shown_pixels(HWND dialog, const RECT& area) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    dialog_test::pump_messages(60);
    const RECT frame = screen_rect(dialog);
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    HDC window_dc = GetWindowDC(dialog);
    HDC memory = CreateCompatibleDC(window_dc);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, window_dc, area.left - frame.left, area.top - frame.top, SRCCOPY);
    GdiFlush();
    if (bits) std::memcpy(pixels.data(), bits, pixels.size() * sizeof pixels[0]);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(dialog, window_dc);
    return pixels;
}

// The dialog's height in pixels as laid out, before any fitting.
LONG designed_height(HWND dialog) {
    RECT design{0, 0, 286, 490}; // the client area in dialog units
    MapDialogRect(dialog, &design);
    AdjustWindowRectEx(&design, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    return design.bottom - design.top;
}

void scroll(HWND panel, WORD code) {
    SendMessageW(panel, WM_VSCROLL, MAKEWPARAM(code, 0), 0);
}

const int fixed_row[] = {id::ok, id::cancel, id::defaults, id::about, id::donate, id::check_updates};

TEST_F(SettingsDialog, TallerThanTheWorkAreaItsControlsScrollInAPanelAboveTheFixedButtonRow) {
    Settings record = record_a();
    ASSERT_TRUE(open(record));
    const LONG height = designed_height(dialog);
    close();
    // A 768-pixel screen; Wine's font makes the dialog lower than on Windows (about 800 px against
    // 900), so the work area is cut further until the last rows lie well under the button row.
    const LowWorkArea low(std::min<LONG>(768, height - 240));
    if (!low.limited()) GTEST_SKIP() << "the work area cannot be limited here";
    ASSERT_TRUE(open(record));
    // Other suites share the test display: kept above their windows, so that what covers a control
    // here is this dialog's own doing.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    dialog_test::pump_messages(50);
    const HWND panel = dialog_scroll_panel(dialog);
    ASSERT_NE(panel, nullptr) << "the dialog scrolls";
    EXPECT_EQ(item(dialog, 160), GetDlgItem(panel, 160)) << "controls are found in the panel";
    EXPECT_EQ(item(dialog, id::ok), GetDlgItem(dialog, id::ok)) << "the button row stays on the dialog";

    // The dialog and its button row lie in the work area; the panel ends above the row.
    const RECT work = low.area();
    EXPECT_TRUE(inside(screen_rect(dialog), work));
    RECT row{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (const int control : fixed_row) {
        const HWND c = item(dialog, control);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(GetParent(c), dialog);
        EXPECT_TRUE(inside(screen_rect(c), work)) << "control " << control << " inside the work area";
        EXPECT_TRUE(clickable(c)) << "control " << control << " can be clicked";
        const RECT r = screen_rect(c);
        UnionRect(&row, &row, &r);
    }
    EXPECT_LE(screen_rect(panel).bottom, row.top);

    // At the top, at the end and back at the top the button row shows the same pixels: no scrolled
    // control is ever drawn over it. The content does move (the last row shows only at the end).
    const HWND last = item(dialog, id::delete_logs);
    RECT view{};
    GetClientRect(panel, &view);
    MapWindowPoints(panel, nullptr, reinterpret_cast<POINT*>(&view), 2);
    EXPECT_FALSE(inside(screen_rect(last), view)) << "at the top the last row is out of view";
    // The focus goes to a check box in the panel, so that no focus mark or change of the default
    // button alters the row whatever happens to the activation meanwhile.
    SetFocus(item(dialog, 20));
    const std::vector<uint32_t> at_top = shown_pixels(dialog, row);
    dialog_test::expect_dialog_layout(dialog);
    scroll(panel, SB_BOTTOM);
    EXPECT_TRUE(inside(screen_rect(last), view)) << "at the end the last row is in view";
    EXPECT_TRUE(clickable(last));
    EXPECT_TRUE(shown_pixels(dialog, row) == at_top) << "the button row looks the same at the end";
    dialog_test::expect_dialog_layout(dialog);
    dialog_test::save_screenshot(dialog, L"settings-dialog-scrolled");
    scroll(panel, SB_TOP);
    EXPECT_TRUE(shown_pixels(dialog, row) == at_top) << "and back at the top";
    for (const int control : fixed_row)
        EXPECT_TRUE(clickable(item(dialog, control))) << "control " << control << " after scrolling";

    // Line by line, every control comes fully into view.
    std::vector<HWND> unseen;
    for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        unseen.push_back(c);
    const size_t controls = unseen.size();
    for (int step = 0; step < 400 && !unseen.empty(); ++step) {
        std::erase_if(unseen, [&](HWND c) { return inside(screen_rect(c), view); });
        const int before = GetScrollPos(panel, SB_VERT);
        scroll(panel, SB_LINEDOWN);
        if (GetScrollPos(panel, SB_VERT) == before) {
            std::erase_if(unseen, [&](HWND c) { return inside(screen_rect(c), view); });
            break;
        }
    }
    EXPECT_EQ(controls, 70u) << "every control but the six of the fixed row";
    EXPECT_TRUE(unseen.empty()) << unseen.size() << " controls never fully in view";

    // The wheel scrolls the panel, also with the pointer or the focus on the button row.
    const HWND first_group = FindWindowExW(panel, nullptr, L"Button", L"Capture");
    ASSERT_NE(first_group, nullptr);
    scroll(panel, SB_TOP);
    const LONG group_top = screen_rect(first_group).top, ok_top = screen_rect(item(dialog, id::ok)).top;
    SendMessageW(dialog, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_LT(screen_rect(first_group).top, group_top);
    SendMessageW(item(dialog, 20), WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 10), 0); // from a control inside
    EXPECT_EQ(screen_rect(first_group).top, group_top) << "back at the top";
    EXPECT_EQ(screen_rect(item(dialog, id::ok)).top, ok_top) << "the button row never moves";
    // A real wheel turn goes to the control under the pointer: over a list that does not have the
    // focus it scrolls the panel and leaves the list's choice alone.
    // (Another suite may move the pointer in between: the turn is then tried again.)
    const HWND preset = item(dialog, id::preset);
    const LRESULT preset_choice = selected(dialog, id::preset);
    const RECT list = screen_rect(preset);
    bool wheel_scrolled = false;
    for (int attempt = 0; attempt < 3 && !wheel_scrolled; ++attempt) {
        scroll(panel, SB_TOP);
        SetForegroundWindow(dialog);
        SetFocus(item(dialog, id::ok));
        SetCursorPos((list.left + list.right) / 2, (list.top + list.bottom) / 2);
        INPUT wheel{};
        wheel.type = INPUT_MOUSE;
        wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
        wheel.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
        ASSERT_EQ(SendInput(1, &wheel, sizeof wheel), 1u);
        dialog_test::pump_messages(100);
        wheel_scrolled = screen_rect(preset).top < list.top;
    }
    EXPECT_TRUE(wheel_scrolled) << "the wheel over the list scrolled the panel";
    EXPECT_EQ(selected(dialog, id::preset), preset_choice);

    // Tab reaches the controls in their order and scrolls the one it reaches into view: from the
    // check box before it to the last row, and from Donate into the panel's first control.
    // A window of another suite can take the activation, and with it this thread's focus, at any
    // moment; a Tab that ends with no focus at all is then tried again.
    const auto tab = [&](int from, bool back = false) {
        HWND reached = nullptr;
        for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
            SetForegroundWindow(dialog);
            SetFocus(item(dialog, from));
            BYTE keys[256] = {};
            if (back) keys[VK_SHIFT] = 0x80;
            SetKeyboardState(keys);
            MSG key{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
            IsDialogMessageW(dialog, &key);
            BYTE none[256] = {};
            SetKeyboardState(none);
            dialog_test::pump_messages(50);
            reached = GetFocus();
        }
        return reached;
    };
    EXPECT_EQ(tab(id::write_diagnostics), last);
    EXPECT_TRUE(inside(screen_rect(last), view)) << "Tab scrolled the last row into view";
    EXPECT_EQ(tab(id::donate), item(dialog, 20)) << "Tab from Donate enters the panel";
    EXPECT_TRUE(inside(screen_rect(item(dialog, 20)), view));
    EXPECT_EQ(screen_rect(first_group).top, group_top) << "with its group's title in view";
    // The last row is the "For video editors" group's last check box, below the diagnostics.
    const HWND final_row = item(dialog, id::constant_frame_rate);
    EXPECT_EQ(tab(id::ok, true), final_row) << "Shift+Tab from OK reaches the last row";
    EXPECT_TRUE(inside(screen_rect(final_row), view));

    // Notifications from controls in the panel still reach the dialog: a check box enables its
    // number field, a new codec refills the profile list, the shortcut capture starts.
    scroll(panel, SB_TOP);
    const bool limit_on = enabled(dialog, 131);
    click(dialog, 130);
    EXPECT_NE(enabled(dialog, 131), limit_on) << "Limit Length enables its field";
    SendDlgItemMessageW(panel, 220, CB_SETCURSEL, 0, 0);
    SendMessageW(panel, WM_COMMAND, MAKEWPARAM(220, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(dialog, 220)));
    EXPECT_EQ(list_texts(dialog, 230), (std::vector<std::wstring>{L"Base", L"Main", L"High"}));
    click(dialog, 430);
    EXPECT_EQ(text_of(dialog, 430), L"Press new shortcut, [ESC] to cancel, [BACKSPACE] to disable");
    press_key(item(dialog, 430), VK_F9, {VK_CONTROL, VK_SHIFT});
    EXPECT_EQ(shortcut_code(dialog, 430), 0x06000078u) << "captured from inside the panel";

    // OK still saves what the panel's controls hold; Cancel still saves nothing.
    SetDlgItemInt(panel, 240, 2222, FALSE);
    press(id::ok);
    EXPECT_EQ(record.VideoMaxWidth, 2222u);
    EXPECT_EQ(record.VideoCodec, codec_h264);
    EXPECT_EQ(record.ShortcutPause, 0x06000078u);
    EXPECT_EQ(record.EnableLimitLength, limit_on ? 0u : 1u);
    const Settings before = record;
    ASSERT_TRUE(open(record));
    ASSERT_NE(dialog_scroll_panel(dialog), nullptr);
    SetDlgItemInt(dialog_scroll_panel(dialog), 240, 3333, FALSE);
    click(dialog, 130);
    press(id::cancel);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

INT_PTR CALLBACK plain_dialog_proc(HWND, UINT message, WPARAM, LPARAM) noexcept {
    return message == WM_INITDIALOG;
}

// A dialog that fits its work area, or one too low to leave two rows for scrolling, stays exactly as
// laid out: same place and size, every control still the dialog's own child.
TEST(DialogFit, ADialogThatFitsOrHasNoRoomToScrollStaysAsItIs) {
    struct Case {
        LONG work_height; // 0: the screen's work area as it is
        const char* what;
    };
    const Case cases[] = {{0, "fits"}, {60, "work area lower than two rows"}};
    for (const Case& c : cases) {
        std::optional<LowWorkArea> low;
        if (c.work_height) {
            low.emplace(c.work_height);
            if (!low->limited()) GTEST_SKIP() << "the work area cannot be limited here";
        }
        TemplateBlock block(donate_template_capacity);
        ASSERT_GT(build_donate_template(block.buffer()), 0u);
        const HWND small =
            CreateDialogIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr, plain_dialog_proc, 0);
        ASSERT_NE(small, nullptr);
        const RECT before = screen_rect(small);
        const uint16_t row[] = {donate_copy_id, IDOK};
        EXPECT_FALSE(fit_dialog_to_work_area(small, row, std::size(row))) << c.what;
        EXPECT_EQ(dialog_scroll_panel(small), nullptr) << c.what;
        const RECT after = screen_rect(small);
        EXPECT_TRUE(EqualRect(&before, &after)) << c.what;
        EXPECT_EQ(GetParent(GetDlgItem(small, donate_list_id)), small) << c.what;
        EXPECT_EQ(dialog_control(small, donate_list_id), GetDlgItem(small, donate_list_id)) << c.what;
        DestroyWindow(small);
    }
}

TEST_F(SettingsDialog, ModalEntryPointReturnsOneForOkAndBringsAnOpenDialogForward) {
    Settings record = record_a();
    int second = -1;
    Settings other = record_a();
    const Settings other_before = other;
    dialog_test::run_in_modal_loop([&] {
        const HWND open_dialog = settings_dialog_window();
        ASSERT_NE(open_dialog, nullptr);
        second = open_settings_dialog(other); // already open: brought forward, counts as cancelled
        SetDlgItemInt(holder(open_dialog, 240), 240, 3000, FALSE);
        SendMessageW(open_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(open_settings_dialog(record), 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(record.VideoMaxWidth, 3000u);
    EXPECT_EQ(std::memcmp(&other, &other_before, sizeof other), 0);
    EXPECT_EQ(settings_dialog_window(), nullptr) << "forgotten when closed";

    dialog_test::run_in_modal_loop([&] {
        const HWND open_dialog = settings_dialog_window();
        ASSERT_NE(open_dialog, nullptr);
        SetDlgItemInt(holder(open_dialog, 240), 240, 1000, FALSE);
        SendMessageW(open_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(open_settings_dialog(record), 0);
    EXPECT_EQ(record.VideoMaxWidth, 3000u);
}

} // namespace
