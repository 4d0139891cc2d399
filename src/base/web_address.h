#pragma once
// Opening a web address in the default browser: the only way the program hands an address to the
// shell. Only https:// addresses (any letter case) are opened; anything else is ignored.
#include <windows.h>

// The opener is a process-wide function (ShellExecuteW "open" by default) so that tests can watch
// which address is opened instead of starting a browser. Set only on the user-interface thread.
using WebAddressOpener = void (*)(HWND owner, const wchar_t* address);
extern WebAddressOpener web_address_opener;

void open_web_address(HWND owner, const wchar_t* address);
// The same for a UTF-8 address (build-time texts); an address longer than 1023 units is not opened.
void open_web_address(HWND owner, const char* utf8_address);
