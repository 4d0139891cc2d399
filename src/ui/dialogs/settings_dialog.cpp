/*
 * Runs the modal settings dialog on a caller's Settings record. open_settings_dialog builds the
 * template and passes the record as the init parameter, and it returns 1 only when OK wrote the
 * controls back into it. on_init fills the lists, copies the record into the controls and fits the
 * dialog to its work area, which can move most controls into a scrolling panel; this is why every
 * control is reached through dialog_control. Check boxes, numbers and shortcuts are tied to
 * Settings fields by member-pointer tables that both fill_settings_controls and
 * write_settings_controls walk. A shortcut button is captured by replacing its window procedure,
 * with the global hotkeys unregistered until the capture ends.
 */
#include "ui/dialogs/settings_dialog.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "core/hotkeys.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "base/video_names.h"
#include "base/windows_version.h"
#include "audio/microphones.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/delete_logs.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/dialog_scroll_panel.h"
#include "ui/dialogs/donate_dialog.h"
#include "ui/dialogs/settings_dialog_rules.h"
#include "ui/dialogs/update_check.h"

using Microsoft::WRL::ComPtr;
namespace id = settings_id;

namespace {

// Process-wide dialog state; user-interface thread only.
HWND settings_dialog = nullptr;     // the open dialog, so that a second request brings it forward
// Created in on_init when none exists and handed to delete_link_font in on_destroy.
HFONT settings_link_font = nullptr; // the "Check For Updates" link's underlined font
// An id, not a handle: the handle is looked up through dialog_control each time, as the button may
// sit in the scrolling panel.
int capture_button = 0;             // the shortcut button capturing a combination (0 = none)
// Set only by the OK button: a dialog ended by anything else (among them a WM_QUIT that reached its
// modal loop, whose result is IDOK) saves nothing.
bool settings_accepted = false;
// Restored by end_shortcut_capture; shortcut_capture_proc forwards every message it does not
// handle through it.
WNDPROC capture_previous_proc = nullptr; // that button's own window procedure

// Filled on first use, or set directly by set_settings_dialog_windows_version; `known` stops a
// second read.
struct WindowsBuild {
    bool known;
    uint32_t major, build;
};
WindowsBuild windows_build{};

constexpr size_t max_listed_microphones = 32;
const uint16_t settings_link_ids[] = {id::check_updates};
// The bottom rows (the update link and the buttons), which stay in view when the rest scrolls.
const uint16_t fixed_row[] = {id::check_updates, id::ok, id::cancel, id::defaults, id::about, id::donate};
const uint16_t shortcut_buttons[] = {id::shortcut_monitor, id::shortcut_window, id::shortcut_region,
                                     id::shortcut_pause};

// The result, the fallback included, is kept for the process, so a failed read is not retried.
const WindowsBuild& current_windows_build() {
    if (!windows_build.known) {
        WindowsVersion version{};
        if (read_windows_version(version))
            windows_build = {true, version.major, version.build};
        else
            windows_build = {true, 10, 18362}; // the oldest supported build: optional features stay off
    }
    return windows_build;
}

// --- Small control helpers ------------------------------------------------------------------------
// Every control is found with dialog_control: on a low screen most of them live in a scrolling panel,
// where GetDlgItem on the dialog does not reach.

LRESULT send(HWND dialog, int control, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    // A control may be a child of the dialog or of its panel; resolving it first makes each helper
    // work in either case.
    return SendMessageW(dialog_control(dialog, control), message, wparam, lparam);
}
void set_check(HWND dialog, int control, uint32_t value) {
    send(dialog, control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED);
}
uint32_t checked(HWND dialog, int control) {
    // An indeterminate state reads as 0, the same as unchecked.
    return send(dialog, control, BM_GETCHECK) == BST_CHECKED ? 1 : 0;
}
// The number helpers go through the window that holds the control (the dialog or its panel).
uint32_t read_number(HWND dialog, int control) {
    // GetDlgItemInt searches only the given window's direct children, so it must be given the
    // control's own parent. The success flag is not asked for, so a field whose text is not a
    // number reads as 0.
    return GetDlgItemInt(GetParent(dialog_control(dialog, control)), control, nullptr, FALSE);
}
void set_number(HWND dialog, int control, uint32_t value) {
    SetDlgItemInt(GetParent(dialog_control(dialog, control)), control, value, FALSE);
}
void set_text(HWND dialog, int control, const wchar_t* text) {
    SetWindowTextW(dialog_control(dialog, control), text);
}
LRESULT add_string(HWND dialog, int control, const wchar_t* text) {
    return send(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
void fill_list(HWND dialog, int control, std::initializer_list<const wchar_t*> texts) {
    for (const wchar_t* text : texts)
        add_string(dialog, control, text);
}
LRESULT selection(HWND dialog, int control) {
    return send(dialog, control, CB_GETCURSEL);
}
void enable(HWND dialog, int control, bool on) {
    EnableWindow(dialog_control(dialog, control), on ? TRUE : FALSE);
}

// --- Lists that depend on a codec -------------------------------------------------------------------

// Refills the profile list for `codec`, selecting the entry whose value is `profile`, or the last entry
// when there is none (pass a value no entry has to select the last).
void refill_profiles(HWND dialog, uint32_t codec, uint32_t profile) {
    // The list is emptied first, so a codec change replaces entries instead of adding to them.
    send(dialog, id::video_profile, CB_RESETCONTENT);
    size_t count = 0;
    const ProfileEntry* entries = profile_entries_for_codec(codec, count);
    // With no entries, count - 1 is -1, and CB_SETCURSEL(-1) leaves nothing selected.
    LRESULT chosen = static_cast<LRESULT>(count) - 1;
    for (size_t i = 0; i < count; ++i) {
        const LRESULT index = add_string(dialog, id::video_profile, entries[i].text);
        // The item data carries the profile value, which write_settings_controls reads back
        // instead of the index.
        send(dialog, id::video_profile, CB_SETITEMDATA, index, entries[i].value);
        if (entries[i].value == profile) chosen = index;
    }
    send(dialog, id::video_profile, CB_SETCURSEL, chosen);
}

// Refills the bitrate list: AAC's bitrates with `bitrate` selected (prefix match), or FLAC's "auto".
void refill_bitrates(HWND dialog, uint32_t audio_codec, uint32_t bitrate) {
    send(dialog, id::audio_bitrate, CB_RESETCONTENT);
    // FLAC shows a single "auto" entry; write_settings_controls stores a bitrate only for AAC, so
    // AudioBitrate keeps its value meanwhile.
    if (audio_codec == audio_flac) {
        add_string(dialog, id::audio_bitrate, L"auto");
        send(dialog, id::audio_bitrate, CB_SETCURSEL, 0);
        return;
    }
    for (const uint32_t kbps : aac_bitrates) {
        wchar_t text[16];
        format_text(text, 16, L"%u", kbps);
        add_string(dialog, id::audio_bitrate, text);
    }
    wchar_t wanted[16];
    format_text(wanted, 16, L"%u", bitrate);
    // Starting from -1 searches the whole list for an entry that begins with `wanted`: 128 selects
    // "128". If no entry begins with it, nothing is selected, since the list was just emptied.
    send(dialog, id::audio_bitrate, CB_SELECTSTRING, static_cast<WPARAM>(-1),
         reinterpret_cast<LPARAM>(wanted));
}

void fill_microphones(HWND dialog) {
    // Index 0 never owns an id; free_microphone_ids and the search in fill_settings_controls start
    // at 1.
    add_string(dialog, id::microphone, L"[default]"); // item data 0: no id
    wchar_t* names[max_listed_microphones] = {};
    wchar_t* ids[max_listed_microphones] = {};
    // Both arrays come back CoTaskMem-allocated. Each name is freed here, and each id is owned by
    // its list item until free_microphone_ids.
    const uint32_t count = list_microphones(names, ids, max_listed_microphones);
    for (uint32_t i = 0; i < count; ++i) {
        const LRESULT index = add_string(dialog, id::microphone, names[i] ? names[i] : L"[unknown]");
        // add_string returns a negative code when the string could not be added.
        if (index >= 0)
            send(dialog, id::microphone, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(ids[i]));
        else
            CoTaskMemFree(ids[i]); // the list does not own it
        CoTaskMemFree(names[i]);
    }
}

void free_microphone_ids(HWND dialog) {
    const LRESULT count = send(dialog, id::microphone, CB_GETCOUNT);
    // Item data is zeroed after freeing, so a second call frees nothing twice.
    for (LRESULT i = 1; i < count; ++i) {
        CoTaskMemFree(reinterpret_cast<void*>(send(dialog, id::microphone, CB_GETITEMDATA, i)));
        send(dialog, id::microphone, CB_SETITEMDATA, i, 0);
    }
}

// --- Enable rules, filling and writing back -----------------------------------------------------------

void apply_enable_rules(HWND dialog) {
    // Reads the check boxes as they are now, not the record, so the rules follow unsaved clicks;
    // the decisions come from settings_enable_state.
    const WindowsBuild& w = current_windows_build();
    const SettingsEnableState s = settings_enable_state(
        {w.major, w.build, checked(dialog, id::hardware_encoder) != 0, checked(dialog, id::limit_length) != 0,
         checked(dialog, id::limit_size) != 0, checked(dialog, id::capture_audio) != 0,
         checked(dialog, id::local_audio) != 0, update_check_running.load() != 0});
    enable(dialog, id::gpu_preference, s.gpu_preference);
    enable(dialog, id::limit_length_value, s.limit_length_value);
    enable(dialog, id::limit_size_value, s.limit_size_value);
    enable(dialog, id::mouse_cursor, s.mouse_cursor);
    enable(dialog, id::recording_border, s.recording_border);
    enable(dialog, id::rounded_corners, s.rounded_corners);
    enable(dialog, id::local_audio, s.local_audio);
    enable(dialog, id::local_audio_fallback, s.local_audio_fallback);
    enable(dialog, id::check_updates, s.check_updates);
}

void show_shortcut(HWND dialog, int control, uint32_t code) {
    wchar_t text[64];
    shortcut_to_text(code, text, 64);
    set_text(dialog, control, text);
    // The code is kept on the button itself, so reading it back (shortcut_code) needs no parsing
    // of the displayed text.
    SetWindowLongPtrW(dialog_control(dialog, control), GWLP_USERDATA, static_cast<LONG_PTR>(code));
}
uint32_t shortcut_code(HWND dialog, int control) {
    return static_cast<uint32_t>(GetWindowLongPtrW(dialog_control(dialog, control), GWLP_USERDATA));
}

// Used for numbers and shortcuts too: a control id plus a pointer to a uint32_t member of
// Settings.
struct CheckBoxField {
    int control;
    uint32_t Settings::*field;
};
const CheckBoxField check_boxes[] = {
    {id::mouse_cursor, &Settings::MouseCursor},
    {id::only_client_area, &Settings::OnlyClientArea},
    {id::recording_border, &Settings::ShowRecordingBorder},
    {id::rounded_corners, &Settings::KeepRoundedWindowCorners},
    {id::hardware_encoder, &Settings::HardwareEncoder},
    {id::countdown_overlay, &Settings::ShowStartCountdownOverlay},
    {id::show_preflight, &Settings::ShowPreflight},
    {id::show_hud, &Settings::ShowRecordingHUD},
    {id::open_folder, &Settings::OpenFolder},
    {id::fragmented, &Settings::FragmentedOutput},
    {id::limit_length, &Settings::EnableLimitLength},
    {id::limit_size, &Settings::EnableLimitSize},
    {id::write_diagnostics, &Settings::WriteDiagnostics},
    {id::gamma_resize, &Settings::GammaCorrectResize},
    {id::improved_color, &Settings::ImprovedColorConversion},
    {id::capture_audio, &Settings::CaptureAudio},
    {id::local_audio, &Settings::ApplicationLocalAudio},
    {id::local_audio_fallback, &Settings::ApplicationLocalAudioFallback},
    {id::capture_microphone, &Settings::CaptureMicrophone},
    {id::audio_tracks, &Settings::AudioTracks},
    {id::constant_frame_rate, &Settings::ConstantFrameRate},
};
const CheckBoxField number_fields[] = {
    {id::limit_length_value, &Settings::LimitLength},  {id::limit_size_value, &Settings::LimitSize},
    {id::max_width, &Settings::VideoMaxWidth},         {id::max_height, &Settings::VideoMaxHeight},
    {id::max_framerate, &Settings::VideoMaxFramerate}, {id::video_bitrate, &Settings::VideoBitrate},
};
const CheckBoxField shortcut_fields[] = {
    {id::shortcut_monitor, &Settings::ShortcutMonitor},
    {id::shortcut_window, &Settings::ShortcutWindow},
    {id::shortcut_region, &Settings::ShortcutRect},
    {id::shortcut_pause, &Settings::ShortcutPause},
};

// Sets every control from `s` (also used by Defaults), then applies the enable rules.
void fill_settings_controls(HWND dialog, const Settings& s) {
    // The codec-dependent lists are rebuilt first, since their entries depend on the codecs in
    // `s`.
    refill_profiles(dialog, s.VideoCodec, s.VideoProfile);
    refill_bitrates(dialog, s.AudioCodec, s.AudioBitrate);
    for (const CheckBoxField& c : check_boxes)
        set_check(dialog, c.control, s.*c.field);
    for (const CheckBoxField& n : number_fields)
        set_number(dialog, n.control, s.*n.field);
    send(dialog, id::gpu_preference, CB_SETCURSEL, s.HardwarePreferIntegrated ? 0 : 1);
    // The delay is clamped to 5 on both fill and write.
    set_number(dialog, id::start_delay, std::min<uint32_t>(s.StartDelaySec, 5));
    set_text(dialog, id::output_folder, s.OutputFolder);
    send(dialog, id::preset, CB_SETCURSEL, std::min<uint32_t>(s.LastPreset, 2));
    send(dialog, id::video_codec, CB_SETCURSEL, s.VideoCodec); // out of range selects nothing
    send(dialog, id::audio_codec, CB_SETCURSEL, s.AudioCodec);
    // A channel count of 1 or 2 maps to index 0 or 1; 0 wraps to a huge index and selects nothing.
    send(dialog, id::audio_channels, CB_SETCURSEL, s.AudioChannels - 1);
    wchar_t rate[16];
    format_text(rate, 16, L"%u", s.AudioSamplerate);
    // Cleared first because CB_SELECTSTRING leaves the selection unchanged when nothing matches: a
    // rate with no entry then shows as empty rather than a stale rate.
    send(dialog, id::audio_samplerate, CB_SETCURSEL, static_cast<WPARAM>(-1));
    send(dialog, id::audio_samplerate, CB_SELECTSTRING, static_cast<WPARAM>(-1),
         reinterpret_cast<LPARAM>(rate));
    LRESULT microphone = 0;
    const LRESULT microphones = send(dialog, id::microphone, CB_GETCOUNT);
    // An empty stored id skips the search and keeps [default]; an id no listed device has also
    // falls back to index 0.
    for (LRESULT i = 1; i < microphones && s.MicrophoneDeviceId[0]; ++i) {
        const auto* device =
            reinterpret_cast<const wchar_t*>(send(dialog, id::microphone, CB_GETITEMDATA, i));
        if (device && wcscmp(device, s.MicrophoneDeviceId) == 0) {
            microphone = i;
            break;
        }
    }
    send(dialog, id::microphone, CB_SETCURSEL, microphone);
    set_number(dialog, id::microphone_volume, std::min<uint32_t>(s.MicrophoneVolume, 200));
    for (const CheckBoxField& k : shortcut_fields)
        show_shortcut(dialog, k.control, s.*k.field);
    // Last, so the rules see the check boxes just set.
    apply_enable_rules(dialog);
}

// OK: every control into `s`.
void write_settings_controls(HWND dialog, Settings& s) {
    for (const CheckBoxField& c : check_boxes)
        s.*c.field = checked(dialog, c.control);
    for (const CheckBoxField& n : number_fields)
        s.*n.field = read_number(dialog, n.control);
    const LRESULT gpu = selection(dialog, id::gpu_preference);
    // A negative selection means nothing is selected; the record's value is then kept, as for the
    // other lists below.
    if (gpu >= 0) s.HardwarePreferIntegrated = gpu == 0 ? 1 : 0;
    s.StartDelaySec = std::min<uint32_t>(read_number(dialog, id::start_delay), 5);
    GetWindowTextW(dialog_control(dialog, id::output_folder), s.OutputFolder, output_folder_capacity);
    const LRESULT preset = selection(dialog, id::preset);
    if (preset >= 0) s.LastPreset = preset > 2 ? 1 : static_cast<uint32_t>(preset);
    const LRESULT codec = selection(dialog, id::video_codec);
    if (codec >= 0) s.VideoCodec = static_cast<uint32_t>(codec);
    const LRESULT profile = selection(dialog, id::video_profile);
    // With nothing selected, the first entry's value is read.
    s.VideoProfile =
        static_cast<uint32_t>(send(dialog, id::video_profile, CB_GETITEMDATA, profile >= 0 ? profile : 0));
    const LRESULT audio_codec = selection(dialog, id::audio_codec);
    if (audio_codec >= 0) s.AudioCodec = static_cast<uint32_t>(audio_codec);
    const LRESULT channels = selection(dialog, id::audio_channels);
    if (channels >= 0) s.AudioChannels = static_cast<uint32_t>(channels) + 1;
    const LRESULT rate = selection(dialog, id::audio_samplerate);
    // Index 0 is "44100" and any other is "48000", the order on_init fills.
    if (rate >= 0) s.AudioSamplerate = rate == 0 ? 44100 : 48000;
    const LRESULT bitrate = selection(dialog, id::audio_bitrate);
    // The list was filled in aac_bitrates order, so a valid index maps straight to its value;
    // s.AudioCodec is the value just written above.
    if (s.AudioCodec == audio_aac && bitrate >= 0 && bitrate < static_cast<LRESULT>(std::size(aac_bitrates)))
        s.AudioBitrate = aac_bitrates[bitrate];
    const LRESULT microphone = selection(dialog, id::microphone);
    const auto* device =
        microphone > 0
            ? reinterpret_cast<const wchar_t*>(send(dialog, id::microphone, CB_GETITEMDATA, microphone))
            : nullptr;
    // An id that does not fit is not stored cut (it would name no device): the default is kept instead.
    if (!device || !copy_text(s.MicrophoneDeviceId, microphone_id_capacity, device))
        s.MicrophoneDeviceId[0] = 0;
    s.MicrophoneVolume = std::min<uint32_t>(read_number(dialog, id::microphone_volume), 200);
    for (const CheckBoxField& k : shortcut_fields)
        s.*k.field = shortcut_code(dialog, k.control);
}

// --- Shortcut capture ---------------------------------------------------------------------------------

uint32_t held_modifiers() {
    // GetKeyState is negative while a key is down, as of the message being handled, so modifiers
    // still held at the key-up count.
    uint32_t modifiers = 0;
    if (GetKeyState(VK_MENU) < 0) modifiers |= MOD_ALT;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= MOD_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= MOD_SHIFT;
    if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) modifiers |= MOD_WIN;
    return modifiers;
}

// Restores the capturing button's own procedure and registers the shortcuts of `settings` again.
void end_shortcut_capture(HWND dialog) {
    // With no capture running, nothing happens and the hotkeys are left alone, so Defaults and
    // on_destroy can call it freely.
    if (!capture_button) return;
    SetWindowLongPtrW(dialog_control(dialog, capture_button), GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(capture_previous_proc));
    capture_button = 0;
    capture_previous_proc = nullptr;
    (void)register_hotkeys(); // the shortcuts of `settings`; the result is not reported here
}

LRESULT CALLBACK shortcut_capture_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Copied at entry because end_shortcut_capture, reached inside the key-up branch, clears the
    // global.
    const WNDPROC previous = capture_previous_proc;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS; // Enter, Esc and Tab reach the button
    case WM_KEYDOWN:
    // Key-downs are swallowed so the button does not react to them; the combination is judged on
    // key-up, when the modifiers are still held.
    case WM_SYSKEYDOWN: return 1;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const HWND dialog = GetAncestor(button, GA_ROOT); // its parent may be the scrolling panel
        // The step decides from the released key, the held modifiers and the button's current
        // code; an unfinished step goes on to the button's own procedure.
        const ShortcutCaptureStep step = shortcut_capture_key_up(
            static_cast<uint32_t>(wparam), held_modifiers(), shortcut_code(dialog, GetDlgCtrlID(button)));
        if (!step.finished) return CallWindowProcW(previous, button, message, wparam, lparam);
        // The new code lives only on the button until OK writes it to the record; the hotkeys
        // registered again are those of `settings`.
        show_shortcut(dialog, GetDlgCtrlID(button), step.code);
        end_shortcut_capture(dialog);
        return 0;
    }
    default: return CallWindowProcW(previous, button, message, wparam, lparam);
    }
}

void begin_shortcut_capture(HWND dialog, int control) {
    const HWND button = dialog_control(dialog, control);
    SetWindowTextW(button, L"Press new shortcut, [ESC] to cancel, [BACKSPACE] to disable");
    capture_button = control;
    // SetWindowLongPtrW returns the procedure it replaced, which end_shortcut_capture puts back.
    capture_previous_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(shortcut_capture_proc)));
    unregister_hotkeys(); // so the new combination does not trigger an action
}

// --- Commands -------------------------------------------------------------------------------------------

void pick_folder(HWND dialog) {
    ComPtr<IFileDialog> picker;
    // On failure the Browse button silently does nothing.
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_PPV_ARGS(&picker))))
        return;
    wchar_t current[output_folder_capacity];
    GetWindowTextW(dialog_control(dialog, id::output_folder), current, output_folder_capacity);
    ComPtr<IShellItem> start;
    // An empty field leaves the picker at its default folder.
    if (current[0] && SUCCEEDED(SHCreateItemFromParsingName(current, nullptr, IID_PPV_ARGS(&start))))
        (void)picker->SetFolder(start.Get()); // a folder it cannot start in is not an error
    if (FAILED(picker->SetOptions(FOS_NOCHANGEDIR | FOS_PICKFOLDERS | FOS_PATHMUSTEXIST)) ||
        FAILED(picker->Show(dialog)))
        return; // cancelled or failed: the text stays
    ComPtr<IShellItem> chosen;
    wchar_t* path = nullptr;
    // GetDisplayName allocates the path with CoTaskMem; it is freed below on both outcomes.
    if (FAILED(picker->GetResult(&chosen)) || FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return;
    // A path that does not fit the setting is not taken: storing it cut would name another folder.
    const bool fits = wcslen(path) < output_folder_capacity;
    if (fits) set_text(dialog, id::output_folder, path);
    CoTaskMemFree(path);
    if (!fits)
        MessageBoxW(dialog,
                    L"The path of this folder is longer than 259 characters, more than the output folder "
                    L"setting holds. Choose a folder with a shorter path.",
                    L"Output Folder", MB_OK | MB_ICONWARNING);
}

void apply_preset(HWND dialog) {
    const LRESULT preset = selection(dialog, id::preset);
    // Guards against no selection and indexes past video_presets.
    if (preset < 0 || preset >= static_cast<LRESULT>(video_preset_count)) return;
    const VideoPreset& p = video_presets[preset];
    set_number(dialog, id::max_width, p.max_width);
    set_number(dialog, id::max_height, p.max_height);
    set_number(dialog, id::max_framerate, p.max_framerate);
    set_number(dialog, id::video_bitrate, p.bitrate_kbps);
}

bool is_shortcut_button(int control) {
    return std::find(std::begin(shortcut_buttons), std::end(shortcut_buttons), control) !=
           std::end(shortcut_buttons);
}

void on_command(HWND dialog, int control, int notification) {
    // The record stored by set_dialog_record in on_init.
    Settings* record = dialog_record<Settings>(dialog);
    switch (control) {
    case id::ok:
        // Order matters: the controls are written and validated before settings_accepted is set,
        // and that flag is set before EndDialog so open_settings_dialog sees it.
        write_settings_controls(dialog, *record);
        settings_validate(*record);
        settings_accepted = true;
        EndDialog(dialog, IDOK);
        return;
    // Cancel leaves the record as it was.
    case id::cancel: EndDialog(dialog, 0); return;
    case id::defaults: {
        static Settings defaults; // large; user-interface thread only
        // The defaults go into the controls only; the record changes only if OK follows.
        settings_set_defaults(defaults);
        fill_settings_controls(dialog, defaults);
        // A running capture is dropped; its button already shows the default from the fill.
        end_shortcut_capture(dialog);
        return;
    }
    case id::about: show_about_dialog(dialog); return;
    case id::donate: show_donate_dialog(dialog); return;
    case id::check_updates:
        // Only a click starts a check, not other notifications from the link.
        if (notification == STN_CLICKED) begin_update_check(dialog);
        return;
    case id::delete_logs: delete_diagnostic_logs(dialog, *record); return;
    case id::browse: pick_folder(dialog); return;
    case id::hardware_encoder:
    case id::limit_length:
    case id::limit_size:
    case id::capture_audio:
    case id::local_audio:
        // Only these check boxes take part in the enable rules.
        if (notification == BN_CLICKED) apply_enable_rules(dialog);
        return;
    case id::video_codec:
        if (notification == CBN_SELCHANGE)
            refill_profiles(dialog, static_cast<uint32_t>(selection(dialog, id::video_codec)), UINT32_MAX);
        return;
    case id::preset:
        if (notification == CBN_SELCHANGE) apply_preset(dialog);
        return;
    case id::audio_codec:
        if (notification == CBN_SELCHANGE)
            refill_bitrates(dialog, static_cast<uint32_t>(selection(dialog, id::audio_codec)),
                            record->AudioBitrate);
        return;
    default:
        // Clicks on another shortcut button during a capture are ignored.
        if (is_shortcut_button(control) && notification == BN_CLICKED && !capture_button)
            begin_shortcut_capture(dialog, control);
        return;
    }
}

void on_init(HWND dialog, Settings* record) {
    // Stored first; on_command reads it back through dialog_record.
    set_dialog_record(dialog, record);
    // Computed at compile time from the codec table.
    static constexpr auto codec_choices = name_column(video_codec_table, &VideoCodecNames::choice);
    for (const wchar_t* choice : codec_choices.names)
        add_string(dialog, id::video_codec, choice);
    fill_list(dialog, id::preset, {L"Performance", L"Balanced", L"Quality"});
    fill_list(dialog, id::audio_codec, {L"AAC", L"FLAC"});
    fill_list(dialog, id::audio_channels, {L"1", L"2"});
    fill_list(dialog, id::audio_samplerate, {L"44100", L"48000"});
    fill_microphones(dialog);
    fill_list(dialog, id::gpu_preference, {L"Prefer iGPU", L"Prefer dGPU"});
    // The folder field holds what the setting can store.
    send(dialog, id::output_folder, EM_LIMITTEXT, output_folder_capacity - 1);
    // The lists are filled first, so the selections made here find their entries.
    fill_settings_controls(dialog, *record);
    if (!settings_link_font) settings_link_font = create_link_font(dialog);
    send(dialog, id::check_updates, WM_SETFONT, reinterpret_cast<WPARAM>(settings_link_font), TRUE);
    // Run after all content and fonts are set, as it may move controls into a panel; the result is
    // not needed, since the dialog works either way.
    fit_dialog_to_work_area(dialog, fixed_row, std::size(fixed_row));
    bring_window_to_front(dialog);
    settings_dialog = dialog;
    // The capture state is reset for the new dialog.
    capture_button = 0;
    capture_previous_proc = nullptr;
}

void on_destroy(HWND dialog) {
    // Closing during a capture (Cancel, the close box) must not leave the shortcuts unregistered.
    end_shortcut_capture(dialog);
    // WM_DESTROY reaches the dialog before its children are destroyed, so the microphone list can
    // still be read here.
    free_microphone_ids(dialog);
    update_check_dialog_destroyed(dialog);
    delete_link_font(settings_link_font);
    forget_dialog_scroll(dialog);
    settings_dialog = nullptr;
}

} // namespace

INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Scroll handling comes first; DWLP_MSGRESULT carries 0 as the message result.
    if (dialog_scroll_message(dialog, message, wparam, lparam)) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    switch (message) {
    // lparam is the record passed by open_settings_dialog; TRUE lets the system set the first
    // focus.
    case WM_INITDIALOG: on_init(dialog, reinterpret_cast<Settings*>(lparam)); return TRUE;
    case WM_COMMAND: on_command(dialog, LOWORD(wparam), HIWORD(wparam)); return TRUE;
    case WM_UPDATE_CHECK_DONE: // carries nothing: any process can post it
        (void)finish_update_check(dialog);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // The control handle in lparam gives its id whether the link sits on the dialog or in the
        // panel.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == id::check_updates)
            return paint_link(reinterpret_cast<HDC>(wparam));
        return FALSE;
    case WM_SETCURSOR:
        if (set_link_cursor(reinterpret_cast<HWND>(wparam), settings_link_ids,
                            std::size(settings_link_ids))) {
            // TRUE in DWLP_MSGRESULT keeps the cursor set by set_link_cursor.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    // FALSE leaves the rest of WM_DESTROY to the default dialog handling.
    case WM_DESTROY: on_destroy(dialog); return FALSE;
    default: return FALSE;
    }
}

TemplateBlock make_settings_dialog_template() {
    TemplateBlock block(settings_template_capacity);
    // A failed build returns an empty block, as a failed allocation does; open_settings_dialog
    // then shows nothing.
    if (block && build_settings_template(settings_descriptor, block.buffer()) == 0) return TemplateBlock(0);
    return block;
}

HWND settings_dialog_window() {
    return settings_dialog;
}

// Marks the build as known, so current_windows_build never reads the system version.
void set_settings_dialog_windows_version(uint32_t major, uint32_t build) {
    windows_build = {true, major, build};
}

int open_settings_dialog(Settings& s) {
    // A second request only brings the open dialog forward and reports 0; the first call's record
    // receives any accepted changes.
    if (settings_dialog) {
        bring_window_to_front(settings_dialog);
        return 0;
    }
    const TemplateBlock block = make_settings_dialog_template();
    if (!block) return 0;
    // Reset before each run, so a flag left from an earlier dialog cannot count.
    settings_accepted = false;
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr,
                                                   settings_dialog_proc, reinterpret_cast<LPARAM>(&s));
    return result == IDOK && settings_accepted ? 1 : 0;
}
