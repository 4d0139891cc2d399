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
    table[0x131] = 'I'; // dotless i: its upper case is one byte shorter in UTF-8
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

// The same folders as the system also writes them: extended-length and UNC forms, 8.3 short names
// (what %TEMP% often holds) and file URLs with percent-encoded bytes.
TEST(ReportRedaction, ExtendedShortAndUrlFormsAreHidden) {
    RedactionList list;
    build_redaction_list(
        {
            {L"\\\\?\\UNC\\nas\\Team Share\\Clips"},            // output folder in extended UNC form
            {L"\\\\?\\E:\\Tools\\vorlith.ini"},                 // settings file in extended form
            {L"C:\\Users\\John Smith", L"C:\\Users\\JOHNSM~1"}, // profile folder and its short form
            {L"D:\\Vid\u00e9os \u00e0 voir"},                   // program folder
            {L"\\\\fileserver\\rec"},                           // a UNC folder as written
            {L"%C3%BCser"},                                     // a name that starts with a literal '%'
            {L"E:\\100%AB"},                                    // a folder holding a literal '%'
            {L"John Smith", L"JOHNSM~1"},                       // user name and its short form
        },
        test_upcase(), list);
    struct Case {
        std::string planted, want;
        const char* why;
    };
    const Case cases[] = {
        {"\\\\?\\UNC\\nas\\Team Share\\Clips\\a.mp4", "[redacted]a.mp4", "extended UNC as written"},
        {"\\\\nas\\team share\\clips\\a.mp4", "\\\\[redacted]a.mp4", "the same share as a plain UNC path"},
        {"//nas/Team Share/Clips/a.mp4", "//[redacted]a.mp4", "the share with '/'"},
        {"{\"p\":\"\\\\\\\\nas\\\\Team Share\\\\Clips\"}", "{\"p\":\"\\\\\\\\[redacted]\"}",
         "the share with doubled backslashes"},
        {"file://nas/Team%20Share/Clips/a.mp4", "file://[redacted]a.mp4", "the share as a file URL"},
        {"cfg E:\\Tools\\vorlith.ini", "cfg [redacted]", "an extended-form candidate written plainly"},
        {"\\\\?\\UNC\\FILESERVER\\rec\\x", "\\\\?\\UNC\\[redacted]x",
         "a plain UNC candidate in extended form"},
        {"TEMP=C:\\Users\\JOHNSM~1\\AppData\\Local\\Temp", "TEMP=[redacted]AppData\\Local\\Temp",
         "the profile's short form"},
        {"c:/users/johnsm~1/x", "[redacted]x", "the short form with '/' in another case"},
        {"dir JOHNSM~1 ok", "dir [redacted] ok", "the user's short name alone"},
        {"file:///C:/Users/John%20Smith/Videos/a.mp4", "file:///[redacted]Videos/a.mp4", "a file URL"},
        {"file:///c:%2fusers%2FJOHN%20smith", "file:///[redacted]", "encoded separators, either hex case"},
        {"file:///D:/Vid%C3%A9os%20%c3%a0%20voir/x", "file:///[redacted]x", "encoded UTF-8 bytes"},
        {"file:///D:/VID%C3%89OS%20%C3%80%20VOIR/", "file:///[redacted]", "encoded letters in another case"},
        {"u=John%2", "u=John%2", "a percent sign cut by the end of the text"},
        {"E:\\100%AB\\x E:/100%25AB", "[redacted]x [redacted]", "a literal '%' as written and encoded"},
        {"%C3%BCser %25C3%25BCser", "[redacted] [redacted]", "a literal '%' first, as written and encoded"},
        {"John%ZZSmith John%C3Smith", "John%ZZSmith John%C3Smith",
         "what is not an encoded byte matches nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact(c.planted, list), c.want) << c.why;
}

// Characters above U+FFFF: one character each (two UTF-16 units on Windows, where the candidates come
// from), compared exactly, and never folded through the 16-bit table.
TEST(ReportRedaction, CharactersAboveFfffAreWholeCharacters) {
    const wchar_t smile[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0}; // U+1F600
    RedactionList list;
    build_redaction_list(
        {
            {std::wstring(L"An") + smile},                 // 3 characters in 4 units: stays visible
            {std::wstring(L"C:\\Users\\Ana") + smile},     // profile folder, as Windows writes it
            {std::wstring(L"Ana") + smile},                // user name
            {L"D:\\\u0417\u0430\u043f\u0438\u0441\u0438"}, // "D:\Записи"
            {L"\U0001F600\U0001F600\U0001F600\U0001F600"}, // four characters in 32-bit units
        },
        test_upcase(), list);
    struct Case {
        std::string planted, want;
        const char* why;
    };
    const Case cases[] = {
        {"An\xf0\x9f\x98\x80 x", "An\xf0\x9f\x98\x80 x", "3 characters, 4 UTF-16 units: too short to count"},
        {"user ANA\xf0\x9f\x98\x80.", "user [redacted].", "4 characters, one of them above U+FFFF"},
        {"c:/users/ana\xf0\x9f\x98\x80/x", "[redacted]x", "the path in another case with '/'"},
        {"C:\\\\Users\\\\Ana\xf0\x9f\x98\x80\\\\x", "[redacted]x", "the path with doubled backslashes"},
        {"file:///C:/Users/Ana%F0%9F%98%80/x", "file:///[redacted]x", "its four bytes percent-encoded"},
        {"Ana\xf0\x9f\x98", "Ana\xf0\x9f\x98", "the character cut by the end of the text"},
        {"Ana\xf0\x9f\x98\x81", "Ana\xf0\x9f\x98\x81", "the next character above U+FFFF"},
        {"D:\\\xd0\x97\xf0\x90\x90\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb8\\x",
         "D:\\\xd0\x97\xf0\x90\x90\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb8\\x",
         "U+10430 is not U+0430 (no 16-bit fold of its low half)"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80!", "[redacted]!",
         "a candidate of characters above U+FFFF only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact(c.planted, list), c.want) << c.why;
}

// At each position the longest entry wins, also when upper case changes a text's length in UTF-8.
TEST(ReportRedaction, LongestEntryWinsWhateverItsBytes) {
    RedactionList list;
    // User name and computer name: "KIVILCIMPC" is the longer match but 1 byte shorter in UTF-8.
    build_redaction_list({{L"K\u0131v\u0131lc\u0131m"}, {L"KIVILCIMPC"}}, test_upcase(), list);
    EXPECT_EQ(redact("host KIVILCIMPC.", list), "host [redacted].");
    EXPECT_EQ(redact("user kIvIlcIm.", list), "user [redacted].");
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
