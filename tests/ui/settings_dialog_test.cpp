// The settings dialog under Wine, driven by messages: filling from a record, writing back on OK,
// Cancel, presets, codec-dependent lists, limits, enable rules by Windows build, shortcut capture
// with the global shortcuts it suspends, the microphone list and the modal entry point.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "audio/microphones.h"
#include "ui/dialog_test_support.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/update_check.h"
#include "app/hotkeys.h"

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

uint32_t shortcut_code(HWND dialog, int control) {
    return static_cast<uint32_t>(GetWindowLongPtrW(GetDlgItem(dialog, control), GWLP_USERDATA));
}

std::wstring text_of(HWND dialog, int control) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(dialog, control, text, 512);
    return text;
}

LRESULT selected(HWND dialog, int control) {
    return SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
}

std::vector<std::wstring> list_texts(HWND dialog, int control) {
    std::vector<std::wstring> texts;
    const LRESULT count = SendDlgItemMessageW(dialog, control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        SendDlgItemMessageW(dialog, control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

void choose(HWND dialog, int control, LRESULT index) {
    SendDlgItemMessageW(dialog, control, CB_SETCURSEL, index, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}

void click(HWND dialog, int control) {
    SendMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

bool enabled(HWND dialog, int control) {
    return IsWindowEnabled(GetDlgItem(dialog, control)) != FALSE;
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
        EXPECT_EQ(IsDlgButtonChecked(dialog, f.control) == BST_CHECKED, a.*f.field != 0)
            << "check box " << f.control;
    for (const Number& n : numbers)
        EXPECT_EQ(GetDlgItemInt(dialog, n.control, nullptr, FALSE), a.*n.field) << "field " << n.control;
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
    // Checked within the dialog's own client area. The 1280x800 test screen is lower than the
    // dialog, whose fit on small screens is a separate fault (its scrolling is tested with it).
    // Texts are not checked here yet: under Wine four labels wrap in their fields ("Keep Rounded
    // Window Corners", "GPU Encoder", "Limit Length (seconds)" and the "..." button), which needs the
    // layout itself to change.
    dialog_test::expect_dialog_layout(dialog, false);
}

TEST_F(SettingsDialog, OkWritesEveryControlIntoTheRecord) {
    Settings a = record_a();
    Settings record = a;
    ASSERT_TRUE(open(record));
    // Every control to a value other than the record's.
    for (const Flag& f : flags)
        CheckDlgButton(dialog, f.control, a.*f.field ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(dialog, 130, BST_CHECKED);
    CheckDlgButton(dialog, 140, BST_CHECKED);
    const uint32_t new_numbers[] = {4, 120, 700, 2560, 1440, 144, 15000, 80};
    for (size_t i = 0; i < std::size(numbers); ++i)
        SetDlgItemInt(dialog, numbers[i].control, new_numbers[i], FALSE);
    SetDlgItemTextW(dialog, 100, L"D:\\Other \u00FCber");
    choose(dialog, 61, 1);
    choose(dialog, 205, 2);
    SetDlgItemInt(dialog, 240, 2560, FALSE); // the preset wrote its own numbers; keep the table's
    SetDlgItemInt(dialog, 250, 1440, FALSE);
    SetDlgItemInt(dialog, 260, 144, FALSE);
    SetDlgItemInt(dialog, 270, 15000, FALSE);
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
        SetDlgItemInt(dialog, 240, 777, FALSE);
        SetDlgItemTextW(dialog, 100, L"E:\\elsewhere");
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
        EXPECT_EQ(GetDlgItemInt(dialog, 240, nullptr, FALSE), c.width) << c.preset;
        EXPECT_EQ(GetDlgItemInt(dialog, 250, nullptr, FALSE), c.height) << c.preset;
        EXPECT_EQ(GetDlgItemInt(dialog, 260, nullptr, FALSE), c.fps) << c.preset;
        EXPECT_EQ(GetDlgItemInt(dialog, 270, nullptr, FALSE), c.bitrate) << c.preset;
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
    EXPECT_EQ(GetDlgItemInt(dialog, 70, nullptr, FALSE), 5u);
    EXPECT_EQ(GetDlgItemInt(dialog, 380, nullptr, FALSE), 200u);
    SetDlgItemInt(dialog, 70, 12, FALSE);
    SetDlgItemInt(dialog, 380, 250, FALSE);
    press(id::ok);
    EXPECT_EQ(record.StartDelaySec, 5u);
    EXPECT_EQ(record.MicrophoneVolume, 200u);

    ASSERT_TRUE(open(record));
    SetDlgItemTextW(dialog, 70, L"");
    SetDlgItemTextW(dialog, 380, L"");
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
        const HWND button = GetDlgItem(dialog, 420);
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
    const HWND button = GetDlgItem(dialog, 400);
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
    EXPECT_EQ(GetDlgItemInt(dialog, 240, nullptr, FALSE), defaults.VideoMaxWidth);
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

TEST_F(SettingsDialog, UpdateCheckCompletionRestoresTheLinkAndOnlyTheWorkerEndsTheCheck) {
    update_check_running = 1; // a check under way when the dialog opens
    Settings record = record_a();
    ASSERT_TRUE(open(record));
    EXPECT_FALSE(enabled(dialog, 1056)) << "the link is disabled while a check runs";
    {
        dialog_test::MessageBoxWatcher boxes(L"Vorlith", IDOK);
        // The worker could not allocate its result: the completion carries no record.
        SendMessageW(dialog, WM_APP + 41, 0, 0);
        EXPECT_EQ(boxes.texts(), L"Update check failed.");
    }
    EXPECT_TRUE(enabled(dialog, 1056));
    EXPECT_EQ(text_of(dialog, 1056), L"Check For Updates");

    close();
    EXPECT_EQ(update_check_running.load(), 1u) << "closing the dialog does not end a running worker's check";
    update_check_running = 0; // what that worker's end does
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
        SetDlgItemInt(open_dialog, 240, 3000, FALSE);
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
        SetDlgItemInt(open_dialog, 240, 1000, FALSE);
        SendMessageW(open_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(open_settings_dialog(record), 0);
    EXPECT_EQ(record.VideoMaxWidth, 3000u);
}

} // namespace
