// Redaction of copied logs: every planted form of a folder, the user and the computer is hidden; what
// is too short to be meaningful, and what is not a candidate, stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/report_redaction.h"

namespace {

// An upper-case table for the test: ASCII, Latin-1 and basic Cyrillic, written out from the Unicode
// charts (the product takes the system's table).
const uint16_t* test_upcase() {
    static uint16_t table[65536];
    for (uint32_t c = 0; c < 65536; ++c)
        table[c] = static_cast<uint16_t>(c);
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<uint16_t>(c - 0x20);
    for (uint32_t c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) table[c] = static_cast<uint16_t>(c - 0x20);
    for (uint32_t c = 0x430; c <= 0x44F; ++c)
        table[c] = static_cast<uint16_t>(c - 0x20);
    return table;
}

std::string redact(const std::string& text, const RedactionList& list) {
    return redact_text(text.data(), text.size(), list);
}

RedactionList machine_list() {
    const std::vector<RedactionCandidate> candidates = {
        {L"C:\\Users\\J\u00fcrgen\\Vid\u00e9os\\"},    // output folder, written with a trailing separator
        {L"C:\\Tools\\vorlith.ini"},                   // settings file
        {L"{0.0.1.00000000}.{5e2c7c1f}"},              // microphone id
        {L"C:\\Users\\J\u00fcrgen"},                   // profile folder
        {L"D:\\\u0417\u0430\u043f\u0438\u0441\u0438"}, // program folder "D:\Записи"
        {L"WORKSTATION-7"},                            // computer name
        {L"J\u00fcrgen"},                              // user name
    };
    RedactionList list;
    build_redaction_list(candidates, test_upcase(), list);
    return list;
}

TEST(ReportRedaction, EveryPlantedFormIsHidden) {
    const RedactionList list = machine_list();
    struct Case {
        std::string planted, want;
        const char* why;
    };
    const Case cases[] = {
        {"saved C:\\Users\\J\xc3\xbcrgen\\Vid\xc3\xa9os\\a.mp4 ok", "saved [redacted]a.mp4 ok", "as written"},
        {"C:\\Users\\J\xc3\xbcrgen\\Vid\xc3\xa9os end", "[redacted] end", "without the trailing separator"},
        {"C:/Users/J\xc3\xbcrgen/Vid\xc3\xa9os/a.mp4", "[redacted]a.mp4", "forward slashes"},
        {"{\"path\":\"C:\\\\Users\\\\J\xc3\xbcrgen\\\\Vid\xc3\xa9os\\\\a.mp4\"}",
         "{\"path\":\"[redacted]a.mp4\"}", "doubled backslashes as JSON writes them"},
        {"c:\\USERS\\J\xc3\x9cRGEN\\VID\xc3\x89OS\\x", "[redacted]x", "non-ASCII letters in another case"},
        {"C:\\Users\\J\xc3\xbcrgen\\AppData\\x.txt", "[redacted]AppData\\x.txt", "the profile folder"},
        {"cfg=c:\\tools\\VORLITH.INI;", "cfg=[redacted];", "the settings file"},
        {"mic {0.0.1.00000000}.{5E2C7C1F} on", "mic [redacted] on", "the microphone id"},
        {"d:\\\xd0\x97\xd0\x90\xd0\x9f\xd0\x98\xd0\xa1\xd0\x98\\vorlith.exe", "[redacted]vorlith.exe",
         "Cyrillic folder in upper case"},
        {"D:/\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb8/", "[redacted]",
         "Cyrillic with '/' and a trailing one"},
        {"host workstation-7 up", "host [redacted] up", "the computer name"},
        {"user=J\xc3\x9cRGEN;", "user=[redacted];", "the user name outside any path"},
        {"\xff\xfe"
         "Juergen \xc3 C:\\Users\\J\xc3\xbcrgen",
         "\xff\xfe"
         "Juergen \xc3 [redacted]",
         "bytes that are not UTF-8 are kept and never start a match"},
        {"C:\\Users\\J\xc3\xbcrge", "C:\\Users\\J\xc3\xbcrge", "a candidate cut by the end of the text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact(c.planted, list), c.want) << c.why;
}

TEST(ReportRedaction, ShortCandidatesStayAndOnlyEightCount) {
    RedactionList list;
    build_redaction_list({{L"PC1"}, {L"Bob"}, {L""}, {L"LONGNAME"}}, test_upcase(), list);
    EXPECT_EQ(redact("PC1 Bob LONGNAME", list), "PC1 Bob [redacted]") << "3 characters or fewer stay";
    build_redaction_list({{L"D:\\\\"}, {L"////////"}}, test_upcase(), list);
    EXPECT_EQ(redact("D:\\x D:/y \\\\ //z D:\\\\w", list), "D:\\x D:/y \\\\ //z [redacted]w")
        << "a drive root or a run of separators gets no short forms; only what was written is hidden";

    std::vector<RedactionCandidate> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back({L"name" + std::to_wstring(i)});
    build_redaction_list(nine, test_upcase(), list);
    EXPECT_EQ(redact("name1 name8 name9", list), "[redacted] [redacted] name9");

    build_redaction_list({}, test_upcase(), list);
    EXPECT_EQ(redact("C:\\Users\\x", list), "C:\\Users\\x") << "full paths: nothing is hidden";
}

TEST(ReportRedaction, WithoutATableOnlyAsciiFolds) {
    RedactionList list;
    build_redaction_list({{L"Stra\u00dfe-\u00c4rger"}}, nullptr, list);
    EXPECT_EQ(redact("STRA\xc3\x9f"
                     "E-\xc3\x84RGER",
                     list),
              "[redacted]");
    EXPECT_EQ(redact("stra\xc3\x9f"
                     "e-\xc3\xa4rger",
                     list),
              "stra\xc3\x9f"
              "e-\xc3\xa4rger");
}

} // namespace
