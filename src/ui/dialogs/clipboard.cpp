/*
 * Copies a wide string, terminator included, into a movable global block and hands that block to
 * the clipboard as Unicode text.
 */
#include "ui/dialogs/clipboard.h"

#include <cstring>
#include <cwchar>

bool copy_text_to_clipboard(HWND owner, const wchar_t* text) {
    if (!text || !OpenClipboard(owner)) return false;
    // The old contents are gone from here on, even if a later step fails.
    EmptyClipboard();
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) {
        CloseClipboard();
        return false;
    }
    void* memory = GlobalLock(block);
    if (memory) {
        memcpy(memory, text, bytes);
        GlobalUnlock(block);
        if (SetClipboardData(CF_UNICODETEXT, block)) {
            CloseClipboard(); // the clipboard owns the block now
            return true;
        }
    }
    GlobalFree(block);
    CloseClipboard();
    return false;
}
