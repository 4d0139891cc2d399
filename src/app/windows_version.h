#pragma once
// The Windows version rule. Portable: no Windows header.
#include <cstdint>

// Windows 10 build 18362 (version 1903) or newer, or any later major version; the minor version is
// not looked at.
inline bool windows_version_supported(uint32_t major, uint32_t build) {
    return major > 10 || (major == 10 && build >= 18362);
}

// Build 19041 (version 2004) or newer, or any later major version: per-application audio capture.
inline bool windows_build_19041_or_newer(uint32_t major, uint32_t build) {
    return major > 10 || (major == 10 && build > 19040);
}
