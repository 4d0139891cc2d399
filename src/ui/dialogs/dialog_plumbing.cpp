#include "ui/dialogs/dialog_plumbing.h"

#include <cwchar>
#include <utility>

void set_dialog_record(HWND dialog, const void* record) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
}

TemplateBlock::TemplateBlock(size_t capacity) noexcept
    // The process heap hands out 16-byte aligned blocks, as DLGTEMPLATE needs DWORD alignment.
    : memory_(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, capacity)) {
    if (memory_) buffer_ = TemplateBuffer{static_cast<uint8_t*>(memory_.get()), capacity, false};
}

TemplateBlock::TemplateBlock(TemplateBlock&& other) noexcept
    : memory_(std::move(other.memory_)), buffer_(std::exchange(other.buffer_, {})) {}

TemplateBlock& TemplateBlock::operator=(TemplateBlock&& other) noexcept {
    memory_ = std::move(other.memory_);
    buffer_ = std::exchange(other.buffer_, {});
    return *this;
}

bool quit_pending() {
    MSG quit;
    return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void bring_window_to_front(HWND window) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

UINT get_window_dpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once; only the user-interface thread calls this.
    static const GetDpiForWindowFn get_dpi = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiForWindowFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    const UINT dpi = get_dpi ? get_dpi(window) : 0;
    return dpi ? dpi : 96;
}

HFONT create_link_font(HWND dialog) {
    const HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!base) base = stock;
    LOGFONTW description{};
    if (!base || GetObjectW(base, sizeof description, &description) != sizeof description) return stock;
    description.lfUnderline = TRUE;
    description.lfWeight = FW_NORMAL;
    const HFONT font = CreateFontIndirectW(&description);
    return font ? font : stock;
}

void delete_link_font(HFONT& font) {
    if (font && font != static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) DeleteObject(font);
    font = nullptr;
}

INT_PTR paint_link(HDC dc) {
    SetTextColor(dc, 0xCC6600);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

bool set_link_cursor(HWND over, const uint16_t* link_ids, size_t count) {
    const int id = GetDlgCtrlID(over);
    for (size_t i = 0; i < count; ++i) {
        if (id == link_ids[i]) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return true;
        }
    }
    return false;
}
