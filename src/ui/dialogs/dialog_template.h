#pragma once
// Dialog templates written in memory: the classic DLGTEMPLATE header and DLGITEMTEMPLATE control
// records that DialogBoxIndirectParamW and CreateDialogIndirectParamW take. Texts are UTF-8 here and
// written as UTF-16. Portable: no Windows header, so the byte layout is tested natively too.
#include <cstddef>
#include <cstdint>

// Window and control styles used by the templates (the values of the Windows headers).
namespace dialog_style {
inline constexpr uint32_t child_visible = 0x50000000;   // WS_CHILD | WS_VISIBLE, added to every control
inline constexpr uint32_t tab_stop = 0x00010000;        // WS_TABSTOP
inline constexpr uint32_t border = 0x00800000;          // WS_BORDER
inline constexpr uint32_t vertical_scroll = 0x00200000; // WS_VSCROLL
inline constexpr uint32_t modal =
    0x80C808C0; // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT
inline constexpr uint32_t modal_fixed_sys = 0x80C808C8; // the same plus DS_FIXEDSYS
inline constexpr uint32_t push_button = 0x0;            // BS_PUSHBUTTON
inline constexpr uint32_t default_push_button = 0x1;    // BS_DEFPUSHBUTTON
inline constexpr uint32_t auto_check_box = 0x3;         // BS_AUTOCHECKBOX
inline constexpr uint32_t group_box = 0x7;              // BS_GROUPBOX
inline constexpr uint32_t static_center = 0x1;          // SS_CENTER
inline constexpr uint32_t static_right = 0x2;           // SS_RIGHT
inline constexpr uint32_t static_no_prefix = 0x80;      // SS_NOPREFIX
inline constexpr uint32_t static_notify = 0x100;        // SS_NOTIFY
inline constexpr uint32_t edit_right = 0x2;             // ES_RIGHT
inline constexpr uint32_t edit_auto_hscroll = 0x80;     // ES_AUTOHSCROLL
inline constexpr uint32_t edit_number = 0x2000;         // ES_NUMBER
inline constexpr uint32_t combo_drop_down_list = 0x3;   // CBS_DROPDOWNLIST
inline constexpr uint32_t combo_has_strings = 0x200;    // CBS_HASSTRINGS
inline constexpr uint32_t list_notify = 0x1;            // LBS_NOTIFY
} // namespace dialog_style

// Predefined control classes, written as 0xFFFF followed by the atom.
enum DialogClassAtom : uint16_t {
    class_button = 0x0080,
    class_edit = 0x0081,
    class_static = 0x0082,
    class_list_box = 0x0083,
    class_combo_box = 0x0085,
};

inline constexpr uint16_t no_control_id = 0xFFFF; // controls that need no id

// A caller-provided template buffer. `data` starts on a 4-byte boundary (DLGTEMPLATE needs DWORD
// alignment); positions are byte offsets into it. Writing never goes past `capacity`: a record that
// would not fit is not written and sets `overflow`, which the builder then reports.
struct TemplateBuffer {
    uint8_t* data;
    size_t capacity;
    bool overflow;
};

// Writes the dialog header at offset 0 and returns the position after it. The control count is
// written as 0; dialog_set_control_count fills it in once the controls are known.
size_t dialog_begin_template(TemplateBuffer& buffer, uint32_t style, int16_t cx, int16_t cy,
                             const char* title, uint16_t point_size, const char* font_face);
void dialog_set_control_count(TemplateBuffer& buffer, uint16_t count);

// Aligns `position` up to a multiple of 4, writes one control record there and returns the position
// just after it. WS_CHILD | WS_VISIBLE is added to `style`. So that labels and fields line up on
// 14-unit rows, a static control is moved down by 2 and made 2 units shorter, and an edit control is
// made 2 units shorter. A text that is empty, null or not valid UTF-8 becomes an empty title. When the
// record does not fit, nothing is written, `overflow` is set and `position` is returned unchanged.
size_t dialog_add_item(TemplateBuffer& buffer, size_t position, const char* text, uint16_t id,
                       uint16_t class_atom, uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy);

// UTF-8 to UTF-16 for template texts. Returns the number of units written without the terminator,
// or -1 (with an empty, terminated output) when the text is not valid UTF-8 or does not fit in
// `capacity` units including the terminator.
long utf8_to_utf16_units(const char* text, uint16_t* out, size_t capacity);
