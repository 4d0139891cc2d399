/*
 * Builds the in-memory templates of the settings, About and donate dialogs. Each builder writes
 * the header with dialog_begin_template and appends controls through a Writer that advances the
 * write position and counts the items. It then writes that count into the header. If the buffer
 * overflows, the builder returns 0 instead of a size. The settings layout is data: groups of rows,
 * where each row's flags decide which label, check box, edit, list or button add_row places, with
 * the ids taken from the tables.
 */
#include "ui/dialogs/dialog_layouts.h"

#include <iterator>

#include "base/product_name.h"
#include "ui/dialogs/product_info.h"

namespace {

namespace ds = dialog_style;

// Each row gives its text, its first control id, its flags, and a label width in dialog units for
// rows that also have a field (0 when the check box spans the row).
const SettingsRow capture_rows[] = {
    {"&Mouse Cursor", 20, row_check_box, 0},
    {"Only &Client Area", 30, row_check_box, 0},
    {"Show Recording &Border", 40, row_check_box, 0},
    {"Keep &Rounded Window Corners", 50, row_check_box, 0},
    {"GPU &Encoder", 60, row_check_box | row_list, 56},
    {"Start Delay (sec)", 70, row_number, 76},
    {"Show Countdo&wn Overlay", 80, row_check_box, 0},
};

// The folder row has no label: its edit and browse button fill the row, and the button takes id
// 101.
const SettingsRow output_rows[] = {
    {"", 100, row_folder, 0},
    {"O&pen When Finished", 110, row_check_box, 0},
    {"Crash-safe MP&4 output", 120, row_check_box, 0},
    {"Show Pre-&flight Before Recording", 90, row_check_box, 0},
    {"Show Recording &HUD", 91, row_check_box, 0},
    {"Limit &Length (seconds)", 130, row_check_box | row_number, 92},
    {"Limit &Size (MB)", 140, row_check_box | row_number, 92},
};

const SettingsRow video_rows[] = {
    {"Preset", 205, row_list, 64},
    {"&Gamma Correct Resize", 200, row_check_box, 0},
    {"&Improved Color Conversion", 210, row_check_box, 0},
    {"Codec", 220, row_list, 64},
    {"Profile", 230, row_list, 64},
    {"Max &Width", 240, row_number, 64},
    {"Max &Height", 250, row_number, 64},
    {"Max &Framerate", 260, row_number, 64},
    {"Bitrate (kbit/s)", 270, row_number, 64},
};

const SettingsRow audio_rows[] = {
    {"Capture Au&dio", 300, row_check_box, 0},
    {"&Local Audio (no calls)", 310, row_check_box, 0},
    {"System audio fallback", 311, row_check_box, 0},
    {"Codec", 320, row_list, 60},
    {"Channels", 330, row_list, 60},
    {"Samplerate", 340, row_list, 60},
    {"Bitrate (kbit/s)", 350, row_list, 60},
    {"Capture &Microphone", 360, row_check_box, 0},
    {"Mic Device", 370, row_list, 60},
    {"Mic Volume (%)", 380, row_number, 60},
};

const SettingsRow shortcut_rows[] = {
    {"Capture Monitor", 400, row_blank_button, 64},
    {"Capture Window", 410, row_blank_button, 64},
    {"Capture Region", 420, row_blank_button, 64},
    {"Pause / Resume", 430, row_blank_button, 64},
};

// Full width: the texts say what a video editor gets from each choice.
const SettingsRow editing_rows[] = {
    {"Separate audio trac&ks (mix, system, microphone)", 390, row_check_box, 0},
    {"Co&nstant frame rate (for video editors)", 280, row_check_box, 0},
};

const SettingsRow diagnostics_rows[] = {
    {"Write &diagnostic logs (troubleshooting)", 160, row_check_box, 0},
    {"Delete diagnostic logs", 161, row_button, 110},
};

// The Capture group and the label widths of "GPU Encoder" and the limits leave each text room in a
// font wider than the dialog's own (Wine's stand-in for it), so no label is cut with either.
const SettingsGroup settings_groups[] = {
    {"Capture", 0, 0, 128, 112, capture_rows, std::size(capture_rows)},
    {"&Output", 132, 0, 146, 112, output_rows, std::size(output_rows)},
    {"&Video", 0, 112, 144, 166, video_rows, std::size(video_rows)},
    {"&Audio", 148, 112, 130, 166, audio_rows, std::size(audio_rows)},
    {"Shor&tcuts", 0, 278, 278, 70, shortcut_rows, std::size(shortcut_rows)},
    {"&Diagnostics", 0, 348, 278, 46, diagnostics_rows, std::size(diagnostics_rows)},
    {"For video editors", 0, 394, 278, 46, editing_rows, std::size(editing_rows)},
};

// Appends controls one after another. position is the byte offset where the next item goes, and
// count is the number of items added, which is written into the header at the end.
struct Writer {
    TemplateBuffer& buffer;
    size_t position;
    uint16_t count;

    void add(const char* text, uint16_t id, uint16_t atom, uint32_t style, int x, int y, int cx, int cy) {
        position =
            dialog_add_item(buffer, position, text, id, atom, style, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), static_cast<int16_t>(cx), static_cast<int16_t>(cy));
        ++count;
    }
};

// Lays out one row 14 units high from `left`, spending the label width plus a 4-unit gap before
// the field. For example, Limit Length in Output has left 140 and inner width 138, so its check
// box is 92 wide at x 140 with id 130, and the number edit gets id 131 at x 236 with the 42 units
// left.
void add_row(Writer& w, const SettingsRow& row, int left, int inner_width, int y) {
    constexpr int h = 14;
    int x = left;
    int room = inner_width;
    uint16_t id = row.id;
    // These are the flags besides the check box; when there are any, the check box shrinks to the
    // label width and serves as the label.
    const uint8_t others = row.flags & static_cast<uint8_t>(~row_check_box);
    const auto move_past_label = [&] {
        x += row.label_width + 4;
        room -= row.label_width + 4;
    };
    if (row.flags & row_check_box) {
        w.add(row.text, id, class_button, ds::auto_check_box | ds::tab_stop, x, y,
              others ? row.label_width : inner_width, h);
        // The field after a check box takes the next id, so a row with both uses two ids.
        id = static_cast<uint16_t>(id + 1);
        if (others) move_past_label();
    } else if (row.flags & (row_number | row_list | row_blank_button)) {
        // A field without a check box gets a static label with no id, and the field keeps the
        // row's id. Start Delay's edit, for example, is id 70 at x 88 and 40 wide (left 8, inner
        // width 120).
        w.add(row.text, no_control_id, class_static, 0, x, y, row.label_width, h);
        move_past_label();
    }
    if (row.flags & row_number)
        w.add("", id, class_edit, ds::border | ds::edit_number | ds::edit_right | ds::tab_stop, x, y, room,
              h);
    if (row.flags & row_blank_button)
        w.add("", id, class_button, ds::push_button | ds::tab_stop, x, y, room, h);
    if (row.flags & row_list)
        w.add("", id, class_combo_box, ds::combo_drop_down_list | ds::combo_has_strings | ds::tab_stop, x, y,
              room, h);
    if (row.flags & row_button)
        w.add(row.text, id, class_button, ds::push_button | ds::tab_stop, x, y,
              row.label_width ? row.label_width : room, h);
    // The edit stops 20 units short of the row's end, leaving a 4-unit gap before the 14-unit
    // browse button with the next id. In Output that gives an edit 118 wide and the button at x
    // 262.
    if (row.flags & row_folder) {
        // Scrolls horizontally so that a path longer than the field can be typed.
        w.add("", id, class_edit, ds::border | ds::tab_stop | ds::edit_auto_hscroll, left, y,
              inner_width - 20, h);
        w.add("...", static_cast<uint16_t>(id + 1), class_button, ds::push_button | ds::tab_stop,
              left + inner_width - 16, y + 1, 14, 11);
    }
}

} // namespace

const SettingsDescriptor settings_descriptor = {build_label, settings_groups, std::size(settings_groups)};

size_t build_settings_template(const SettingsDescriptor& descriptor, TemplateBuffer& buffer) {
    const size_t header =
        dialog_begin_template(buffer, ds::modal, 286, 490, descriptor.caption, 9, "Segoe UI");
    // A header that does not fit ends the build before any control is written.
    if (buffer.overflow) return 0;
    Writer w{buffer, header, 0};

    struct BottomButton {
        const char* text;
        uint16_t id;
        uint32_t style;
        int x;
    };
    // The dialog is 286 by 490 in 9-point Segoe UI; these five buttons sit on one line at y 468,
    // 50 wide and 54 apart.
    const BottomButton buttons[] = {
        {"OK", settings_id::ok, ds::default_push_button, 10},
        {"Cancel", settings_id::cancel, ds::push_button, 64},
        {"Defaults", settings_id::defaults, ds::push_button, 118},
        {"About", settings_id::about, ds::push_button, 172},
        {"Donate", settings_id::donate, ds::push_button, 226},
    };
    for (const BottomButton& b : buttons)
        w.add(b.text, b.id, class_button, b.style | ds::tab_stop, b.x, 468, 50, 14);

    // Each group box sits 4 units inside its group's origin, and row r starts 8 units in at
    // group.y + 14 + 14r. The seven Capture rows therefore run from y 14 to 112.
    for (size_t g = 0; g < descriptor.group_count; ++g) {
        const SettingsGroup& group = descriptor.groups[g];
        w.add(group.title, no_control_id, class_button, ds::group_box, group.x + 4, group.y + 4, group.width,
              group.height);
        for (size_t r = 0; r < group.row_count; ++r)
            add_row(w, group.rows[r], group.x + 8, group.width - 8, group.y + 14 + 14 * static_cast<int>(r));
    }

    w.add("Check For Updates", settings_id::check_updates, class_static, ds::static_notify | ds::static_right,
          150, 448, 126, 14);
    // Overflow is checked once after all the items, so a template that did not fit is dropped
    // whole rather than shown cut.
    if (buffer.overflow) return 0;
    dialog_set_control_count(buffer, w.count);
    return w.position;
}

// A fixed-size About dialog, 300 by 264, whose two link statics notify on clicks so that
// about_dialog_proc can open them.
size_t build_about_template(TemplateBuffer& buffer) {
    const size_t header = dialog_begin_template(buffer, ds::modal_fixed_sys, 300, 264,
                                                "About " VORLITH_PRODUCT_NAME, 9, "Segoe UI");
    if (buffer.overflow) return 0;
    char version_line[96] = "Version: ";
    {
        // 9 is the length of "Version: ". The copy stops one slot before the end of the 96-byte
        // array, so the terminator always fits and a longer version text is cut.
        size_t n = 9;
        for (const char* p = product_version_text; *p && n + 1 < sizeof version_line; ++p)
            version_line[n++] = *p;
        version_line[n] = 0;
    }
    const uint32_t center = ds::static_center;
    const uint32_t link = ds::static_notify | ds::static_center;
    Writer w{buffer, header, 0};
    w.add(product_name, no_control_id, class_static, center | ds::static_no_prefix, 8, 10, 284, 14);
    w.add(version_line, no_control_id, class_static, center, 8, 24, 284, 12);
    w.add("Based on:", no_control_id, class_static, center, 8, 40, 284, 12);
    w.add(about_first_link, about_link_first_id, class_static, link | ds::static_no_prefix, 8, 52, 284, 12);
    w.add(about_first_credits, no_control_id, class_static, center | ds::static_no_prefix, 8, 64, 284, 12);
    w.add(about_licence_text, no_control_id, class_static, ds::static_no_prefix, 8, 82, 284, 104);
    w.add("Some additional features added by", no_control_id, class_static, center, 8, 192, 284, 12);
    w.add(about_second_credits, no_control_id, class_static, center | ds::static_no_prefix, 8, 204, 284, 12);
    w.add(about_second_link, about_link_second_id, class_static, link | ds::static_no_prefix, 8, 216, 284,
          12);
    // Id 1 is IDOK, on which the About procedure ends the dialog.
    w.add("Close", 1, class_button, ds::default_push_button | ds::tab_stop, 110, 234, 80, 16);
    if (buffer.overflow) return 0;
    dialog_set_control_count(buffer, w.count);
    return w.position;
}

// The donate dialog holds a notifying list box, a Copy button and Close, whose id 1 is IDOK.
size_t build_donate_template(TemplateBuffer& buffer) {
    const size_t header =
        dialog_begin_template(buffer, ds::modal, 244, 182, "Donate to " VORLITH_PRODUCT_NAME, 9, "Segoe UI");
    if (buffer.overflow) return 0;
    Writer w{buffer, header, 0};
    w.add("If Vorlith is useful to you, a donation helps to keep it going.\nThank you for your support!",
          no_control_id, class_static, 0, 8, 10, 228, 30);
    w.add("Select a coin and click Copy to copy only the address.", no_control_id, class_static, 0, 8, 46,
          228, 14);
    w.add("", donate_list_id, class_list_box,
          ds::border | ds::vertical_scroll | ds::tab_stop | ds::list_notify, 8, 68, 228, 88);
    w.add("Copy", donate_copy_id, class_button, ds::push_button | ds::tab_stop, 120, 160, 56, 14);
    w.add("Close", 1, class_button, ds::default_push_button | ds::tab_stop, 180, 160, 56, 14);
    if (buffer.overflow) return 0;
    dialog_set_control_count(buffer, w.count);
    return w.position;
}
