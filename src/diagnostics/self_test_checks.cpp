#include "diagnostics/self_test_checks.h"

#include <cstdarg>
#include <cstdio>

CheckStatus self_test_status_of(HRESULT hr) {
    if (SUCCEEDED(hr)) return CheckStatus::ok;
    switch (static_cast<unsigned long>(hr)) {
    case 0x8007007Eul: // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
    case 0x8007007Ful: // HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)
    case 0x80004001ul: // E_NOTIMPL
    case 0x80004002ul: // E_NOINTERFACE
    case 0x80040154ul: // REGDB_E_CLASSNOTREG
    case 0x887A0004ul: // DXGI_ERROR_UNSUPPORTED
    case 0xC00D36D5ul: // MF_E_NOT_FOUND
    case 0xC00D5212ul: // MF_E_TOPO_CODEC_NOT_FOUND
        return CheckStatus::missing;
    default: return CheckStatus::failed;
    }
}

void self_test_add(SelfTest& run, CheckStatus status, const wchar_t* check, bool needed,
                   const wchar_t* format, ...) {
    wchar_t detail[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = vswprintf(detail, 1024, format, arguments);
    va_end(arguments);
    if (written < 0) detail[1023] = L'\0'; // cut: vswprintf leaves the buffer's contents unspecified
    run.lines.push_back({status, check, detail, needed});
}
