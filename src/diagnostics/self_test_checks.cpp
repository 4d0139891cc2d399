#include "diagnostics/self_test_checks.h"

#include <cstdarg>
#include <cstdio>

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
