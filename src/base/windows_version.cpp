/*
 * Reads the real version from ntdll's RtlGetVersion, looked up at run time, and applies the 19041
 * rule to it.
 */
#include "base/windows_version.h"

#include <windows.h>

bool read_windows_version(WindowsVersion& version) {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                   : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info; // 276
    // A missing export or a nonzero status returns false and leaves version untouched.
    if (!get_version || get_version(&info) != 0) return false;
    version.major = info.dwMajorVersion;
    version.build = info.dwBuildNumber;
    version.minor = info.dwMinorVersion;
    return true;
}

bool is_windows_build_19041_or_newer() {
    WindowsVersion version{};
    // A version that cannot be read counts as older.
    return read_windows_version(version) && windows_build_19041_or_newer(version.major, version.build);
}
