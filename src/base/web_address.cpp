/*
 * Opens only https addresses, through the replaceable opener, and converts UTF-8 input to UTF-16
 * first.
 */
#include "base/web_address.h"

#include <shellapi.h>

#include "base/https_address.h"
#include "base/utf8.h"

namespace {
void shell_open(HWND owner, const wchar_t* address) {
    ShellExecuteW(owner, L"open", address, nullptr, nullptr, SW_SHOWNORMAL); // failure ignored
}
} // namespace

WebAddressOpener web_address_opener = shell_open;

void open_web_address(HWND owner, const wchar_t* address) {
    if (starts_with_https(address)) web_address_opener(owner, address);
}

void open_web_address(HWND owner, const char* utf8_address) {
    wchar_t address[1024];
    // When the address does not fit, utf8_to_wide leaves the buffer empty rather than cut, so no
    // shortened address is passed on.
    utf8_to_wide(utf8_address, address, 1024);
    open_web_address(owner, address);
}
