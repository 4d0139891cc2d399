/*
 * Fills the global ui_resources once, from system cursors, two fonts built from one description,
 * three icons in this module's resources and a registered window message. Code elsewhere reads the
 * fields after load_ui_resources has run.
 */
#include "core/ui_resources.h"

UiResources ui_resources;

namespace {

HFONT create_ui_font(int weight) {
    // A negative height asks for a character height of 16 pixels rather than a cell height; only
    // the weight differs between the two fonts.
    return CreateFontW(-16, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                       L"Segoe UI");
}

// The notification area shows small icons: take the small image of the resource (or one drawn at
// that size) instead of shrinking the large one.
HICON load_icon(HINSTANCE instance, int id) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                         LR_DEFAULTCOLOR));
}

} // namespace

void load_ui_resources(HINSTANCE instance) {
    UiResources& r = ui_resources;
    r.arrow_cursor = LoadCursorW(nullptr, IDC_ARROW);
    r.hand_cursor = LoadCursorW(nullptr, IDC_HAND);
    const LPCWSTR region[10] = {IDC_CROSS,   IDC_SIZENWSE, IDC_SIZENS,   IDC_SIZENESW, IDC_SIZEWE,
                                IDC_SIZEALL, IDC_SIZEWE,   IDC_SIZENESW, IDC_SIZENS,   IDC_SIZENWSE};
    for (int i = 0; i < 10; ++i)
        r.region_cursors[i] = LoadCursorW(nullptr, region[i]);
    r.normal_font = create_ui_font(FW_NORMAL);
    r.bold_font = create_ui_font(FW_BOLD);
    r.idle_icon = load_icon(instance, 1);
    r.recording_icon = load_icon(instance, 2);
    r.paused_icon = load_icon(instance, 3);
    // Windows broadcasts this registered message when the taskbar is recreated, so a window
    // comparing against it can add its notification icon again.
    r.taskbar_created_message = RegisterWindowMessageW(L"TaskbarCreated");
}
