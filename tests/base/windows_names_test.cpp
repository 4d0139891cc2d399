/*
 * Checks, row by row, three readings of a single file name: the name with trailing dots and spaces
 * dropped, whether Windows takes it as a DOS device, and whether it is a plain name, which in this
 * table holds only when the name is non-empty, no device and unchanged by normalising.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/windows_names.h"

namespace {

TEST(WindowsNames, DeviceNamesAndNormalisationAsWindowsReadsThem) {
    struct Case {
        const wchar_t* name;
        const wchar_t* normalised;
        bool device;
        bool plain;
    };
    // A device here is a reserved stem (CON, PRN, AUX, NUL, CONIN$, CONOUT$, or COM or LPT with a
    // digit or a superscript 1 to 3) in any case, followed by nothing, a dot, a space or a colon.
    const Case cases[] = {
        {L"clip.mp4", L"clip.mp4", false, true},
        {L"clip.tmp.mp4.", L"clip.tmp.mp4", false, false},
        {L"clip.tmp.mp4 ", L"clip.tmp.mp4", false, false},
        {L"clip.tmp.mp4. . ", L"clip.tmp.mp4", false, false},
        {L"...", L"", false, false},
        {L"", L"", false, false},
        {L"COM1.tmp.mp4", L"COM1.tmp.mp4", true, false},
        {L"com1.mp4.manifest-pending", L"com1.mp4.manifest-pending", true, false},
        {L"COM0", L"COM0", true, false},
        {L"LPT9.txt", L"LPT9.txt", true, false},
        {L"COM\u00B9.mp4", L"COM\u00B9.mp4", true, false},
        {L"lpt\u00B3", L"lpt\u00B3", true, false},
        {L"COM\u2074.mp4", L"COM\u2074.mp4", false, true}, // only the superscripts 1 to 3 are devices
        {L"CON", L"CON", true, false},
        {L"con.", L"con", true, false},
        {L"Prn.txt", L"Prn.txt", true, false},
        {L"AUX.tar.gz", L"AUX.tar.gz", true, false},
        {L"NUL .txt", L"NUL .txt", true, false},
        {L"nul:", L"nul:", true, false},
        {L"CONIN$", L"CONIN$", true, false},
        {L"conout$.log", L"conout$.log", true, false},
        {L"COM10.mp4", L"COM10.mp4", false, true},
        {L"COM.mp4", L"COM.mp4", false, true},
        {L"CONSOLE.mp4", L"CONSOLE.mp4", false, true},
        {L"NULL.mp4", L"NULL.mp4", false, true},
        {L"my COM1.mp4", L"my COM1.mp4", false, true},
        {L" CON.mp4", L" CON.mp4", false, true}, // leading spaces stay part of the name
    };
    for (const Case& c : cases) {
        // Wide names are printed through gtest so that a failing row names itself.
        const std::string what = testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(normalised_file_name(c.name), c.normalised) << what;
        EXPECT_EQ(is_dos_device_name(c.name), c.device) << what;
        EXPECT_EQ(is_plain_file_name(c.name), c.plain) << what;
    }
}

} // namespace
