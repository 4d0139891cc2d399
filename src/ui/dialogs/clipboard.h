#pragma once
// Putting text on the clipboard.
#include <windows.h>

// Puts `text` (with its terminator) on the clipboard as CF_UNICODETEXT, opened for `owner`. False
// when any step fails; the memory block is freed unless the clipboard took it.
bool copy_text_to_clipboard(HWND owner, const wchar_t* text);
