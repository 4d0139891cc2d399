/*
 * Checks two driver-matching helpers. driver_version_text splits a 64-bit packed driver version
 * into four 16-bit words, printed highest first. driver_key_rank scores a hardware id string
 * against one adapter's ids: more specific matches rank higher, and it gives 0 when any part names
 * something else.
 */
#include "diagnostics/report_driver_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies each wide unit into one char, which is only faithful for ASCII such as these ids; the
// result is used only in the failure message.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

TEST(ReportDriverRules, VersionTextIsTheFourWordsHighestFirst) {
    // 0x001F000F000D1234 splits into the words 0x001F, 0x000F, 0x000D and 0x1234, that is 31, 15,
    // 13 and 4660.
    EXPECT_EQ(driver_version_text(0x001F000F000D1234ull), L"31.15.13.4660");
    EXPECT_EQ(driver_version_text(0), L"0.0.0.0");
    EXPECT_EQ(driver_version_text(0xFFFFFFFFFFFFFFFFull), L"65535.65535.65535.65535");
}

// An adapter 10DE:1C82, subsystem 3A1F1462, revision A1, against the ids display-class keys hold.
TEST(ReportDriverRules, OnlyTheAdaptersOwnHardwareIdsMatchMostSpecificHighest) {
    const AdapterIds adapter{0x10DE, 0x1C82, 0x3A1F1462, 0xA1};
    const struct {
        const wchar_t* matching;
        int rank;
        const char* why;
    } cases[] = {
        {L"PCI\\VEN_10DE&DEV_1C82&SUBSYS_3A1F1462&REV_A1", 4, "subsystem and revision"},
        {L"pci\\ven_10de&dev_1c82&subsys_3a1f1462", 3, "subsystem, in lower case as keys often hold it"},
        {L"PCI\\VEN_10DE&DEV_1C82&REV_A1", 2, "revision"},
        {L"pci\\ven_10de&dev_1c82", 1, "vendor and device only: the usual form"},
        {L"PCI\\VEN_10DE&DEV_1C8", 0, "a device id that only begins like this one"},
        {L"PCI\\VEN_10DE&DEV_1C82&SUBSYS_00000000", 0, "another subsystem"},
        {L"PCI\\VEN_10DE&DEV_1C82&SUBSYS_3A1F1462&REV_A2", 0, "another revision"},
        {L"PCI\\VEN_10DE&DEV_1C820", 0, "a longer device id"},
        {L"PCI\\VEN_8086&DEV_1C82", 0, "another vendor (the second adapter)"},
        {L"", 0, "no id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(driver_key_rank(c.matching, adapter), c.rank) << c.why << ": " << narrow(c.matching);
}

} // namespace
