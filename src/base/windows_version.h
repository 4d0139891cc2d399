#pragma once
// The running Windows version and the rules the program applies to it. The header is portable (no
// Windows header); read_windows_version is built for Windows only.
#include <cstdint>

struct WindowsVersion {
    uint32_t major;
    uint32_t build;
    uint32_t minor;
};

// Reads the real version with RtlGetVersion (not affected by compatibility shims); false when it
// cannot be read. Windows only.
bool read_windows_version(WindowsVersion& version);

// Windows 10 build 18362 (version 1903) or newer, or any later major version; the minor version is
// not looked at.
inline bool windows_version_supported(uint32_t major, uint32_t build) {
    return major > 10 || (major == 10 && build >= 18362);
}

// Build 19041 (version 2004) or newer, or any later major version: per-application audio capture.
inline bool windows_build_19041_or_newer(uint32_t major, uint32_t build) {
    return major > 10 || (major == 10 && build > 19040);
}

// The running Windows is build 19041 or newer (false when the version cannot be read). Windows only.
bool is_windows_build_19041_or_newer();
