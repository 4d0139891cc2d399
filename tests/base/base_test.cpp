/*
 * Table-driven tests for the base helpers: UTF-8 and wide-text conversion, a 64-bit
 * multiply-divide, the https prefix check, the codec and profile name tables, and the long-path
 * forms. The tests share no state: each one feeds fixed inputs straight to a function and compares
 * what comes back. The conversion tests fix one rule for both directions: a text either fits whole
 * with its terminator or gives 0 and an empty buffer. The path tests fix where the prefix starts,
 * at 260 units by default and at 248 for directories, and that paths over the 32767-unit limit
 * with the prefix are refused.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/https_address.h"
#include "base/long_path.h"
#include "base/mul_div.h"
#include "base/utf8.h"
#include "base/video_names.h"

namespace {

// The count includes the terminator. "abc" needs 4 bytes and fits; "abcd" needs 5, so it gives 0
// and an empty buffer. U+00E9 takes 2 bytes, so "a" plus it needs 4, while U+20AC takes 3 and
// needs 5.
TEST(Utf8Text, WideToUtf8ReportsTextThatDoesNotFit) {
    char out[4];
    EXPECT_EQ(wide_to_utf8(L"abc", out, sizeof out), 4u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(wide_to_utf8(L"abcd", out, sizeof out), 0u);
    EXPECT_STREQ(out, "") << "nothing half-written";
    EXPECT_EQ(wide_to_utf8(L"a\x00e9", out, sizeof out), 4u);
    EXPECT_EQ(wide_to_utf8(L"a\x20ac", out, sizeof out), 0u) << "a sequence is never split";
}

TEST(Utf8Text, Utf8ToWideTable) {
    struct Case {
        const char* why;
        const char* text;
        std::wstring want;
        bool both_ways; // well-formed: wide_to_utf8 gives back exactly `text`
    };
    // Each malformed byte becomes one U+FFFD. The stray continuation gives one, the overlong
    // two-byte form of '/' gives two, and a three-byte sequence cut after two bytes gives two.
    // These cannot come back unchanged, so both_ways is false.
    const Case cases[] = {
        {"null is empty", nullptr, L"", false},
        {"ASCII", "https://a.example", L"https://a.example", true},
        {"two-byte", "\xC3\xA9t\xC3\xA9", L"\x00E9t\x00E9", true},
        {"four-byte becomes a surrogate pair", "\xF0\x9F\x98\x80",
         std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, true},
        {"stray continuation byte", "a\x80z", L"a\xFFFDz", false},
        {"overlong slash", "\xC0\xAF", L"\xFFFD\xFFFD", false},
        {"cut sequence at the end", "ab\xE2\x82", L"ab\xFFFD\xFFFD", false},
        // The length boundaries: the last code point of each length and the first of the next.
        {"U+007F, the last single byte", "\x7F", std::wstring{wchar_t(0x7F)}, true},
        {"U+0080, the first two-byte", "\xC2\x80", std::wstring{wchar_t(0x80)}, true},
        {"U+07FF, the last two-byte", "\xDF\xBF", std::wstring{wchar_t(0x7FF)}, true},
        {"U+0800, the first three-byte", "\xE0\xA0\x80", std::wstring{wchar_t(0x800)}, true},
        {"U+FFFF, the last three-byte and single unit", "\xEF\xBF\xBF", std::wstring{wchar_t(0xFFFF)}, true},
        {"U+10000, the first four-byte and surrogate pair", "\xF0\x90\x80\x80",
         std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}, true},
    };
    for (const Case& c : cases) {
        wchar_t out[32];
        // utf8_to_wide returns the units written without the terminator, so n matches want.size().
        // wide_to_utf8 in the round trip counts its terminator, hence strlen + 1.
        const size_t n = utf8_to_wide(c.text, out, 32);
        EXPECT_EQ(std::wstring(out), c.want) << c.why;
        EXPECT_EQ(n, c.want.size()) << c.why;
        if (!c.both_ways) continue;
        char back[64];
        EXPECT_EQ(wide_to_utf8(c.want.c_str(), back, sizeof back), strlen(c.text) + 1) << c.why;
        EXPECT_EQ(std::string(back), c.text) << c.why;
    }
}

// With room for 4 units, "abc" plus its terminator fits and gives 3. "abcd" needs 5 and gives 0.
// "ab" plus a two-unit surrogate pair also needs 5, so the pair is not half-written.
TEST(Utf8Text, Utf8ToWideDoesNotFit) {
    wchar_t out[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(utf8_to_wide("abc", out, 4), 3u) << "three units and the terminator fit";
    EXPECT_EQ(utf8_to_wide("abcd", out, 4), 0u);
    EXPECT_STREQ(out, L"") << "a text that does not fit is not cut";
    EXPECT_EQ(utf8_to_wide("ab\xF0\x9F\x98\x80", out, 4), 0u) << "a surrogate pair is never split";
}

// mul_div_i64 gives a * b / c, truncated toward zero, from a product wider than 64 bits. INT64_MAX
// * 1000 / 10000000 is 922337203685477.58 and gives 922337203685477, and 1001 * 10000000 / 30000
// gives 333666. Results past 64 bits are held at INT64_MAX or INT64_MIN, and c = 0 gives 0.
TEST(MulDiv, Table) {
    struct Case {
        int64_t a, b, c, want;
    };
    const Case cases[] = {
        {0, 1000, 10000000, 0},
        {9999999, 1000, 10000000, 999},               // rounded toward zero
        {-9999999, 1000, 10000000, -999},             // toward zero, not down
        {INT64_MAX, 1000, 10000000, 922337203685477}, // the product needs 128 bits
        {INT64_MAX, 10000000, 1, INT64_MAX},          // held to the 64-bit range
        {INT64_MIN, 2, 1, INT64_MIN},
        {5, 7, 0, 0}, // no divide by zero
        {1001, 10000000, 30000, 333666},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mul_div_i64(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}

TEST(HttpsAddress, OnlyHttpsInAnyCase) {
    EXPECT_TRUE(starts_with_https(L"https://a.example/x"));
    EXPECT_TRUE(starts_with_https(L"HTTPS://a.example"));
    EXPECT_TRUE(starts_with_https(L"hTtPs://"));
    EXPECT_FALSE(starts_with_https(L"http://a.example"));
    EXPECT_FALSE(starts_with_https(L"https:/a.example"));
    EXPECT_FALSE(starts_with_https(L"file:///C:/Windows/notepad.exe"));
    EXPECT_FALSE(starts_with_https(L" https://a.example")) << "no leading space";
    EXPECT_FALSE(starts_with_https(L"https"));
    EXPECT_FALSE(starts_with_https(L""));
    EXPECT_FALSE(starts_with_https(nullptr));
}

// Codec names cover codes 0 to 2 and profile names cover 0 to 3, so code 3 is an unknown codec
// with a known profile. Codes 4 and -1 fall outside both, so every name is Unknown.
TEST(VideoNames, DisplayAndManifestNames) {
    struct Case {
        int32_t code;
        const wchar_t* codec;
        const char* codec_value;
        const wchar_t* profile;
        const char* profile_value;
    };
    const Case cases[] = {
        {0, L"H.264", "h264", L"Base", "base"},
        {1, L"H.265/HEVC", "hevc", L"Main", "main"},
        {2, L"AV1", "av1", L"High", "high"},
        {3, L"Unknown", "unknown", L"Main 10", "main10"},
        {4, L"Unknown", "unknown", L"Unknown", "unknown"},
        {-1, L"Unknown", "unknown", L"Unknown", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(video_codec_display_name(c.code), c.codec) << c.code;
        EXPECT_STREQ(video_codec_manifest_name(c.code), c.codec_value) << c.code;
        EXPECT_STREQ(video_profile_display_name(c.code), c.profile) << c.code;
        EXPECT_STREQ(video_profile_manifest_name(c.code), c.profile_value) << c.code;
    }
}

TEST(VideoNames, ColumnsForSettingsAndDialog) {
    // constexpr makes name_column build each column at compile time. It picks one member of every
    // VideoCodecNames row through the member pointer.
    constexpr auto settings_names = name_column(video_codec_table, &VideoCodecNames::setting);
    constexpr auto choices = name_column(video_codec_table, &VideoCodecNames::choice);
    const wchar_t* want_settings[] = {L"H264", L"H265", L"AV1"};
    const wchar_t* want_choices[] = {L"H264 / AVC", L"H265 / HEVC", L"AV1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(settings_names.names[i], want_settings[i]);
        EXPECT_STREQ(choices.names[i], want_choices[i]);
    }
}

// The form the file functions get. Short paths must come back exactly as they were (so nothing
// changes for them); long absolute ones get the extended-length prefix with a clean body, since the
// prefix turns off the system's own clean-up.
TEST(LongPath, ExtendedLengthFormTable) {
    // With the three units of "C:\", f256 makes 259 units and stays short, and one more unit
    // reaches 260 and gets the prefix. The UNC case is 12 + 248 = 260 units, and its two leading
    // separators become \\?\UNC\.
    const std::wstring f256(256, L'f');
    const std::wstring d300(300, L'd');
    struct Case {
        const char* why;
        std::wstring path;
        std::wstring want;
    };
    const Case cases[] = {
        {"short: unchanged", L"C:\\Videos\\a.mp4", L"C:\\Videos\\a.mp4"},
        {"short with '/' and '..': unchanged", L"C:/V/../a.mp4", L"C:/V/../a.mp4"},
        {"259 units: unchanged", L"C:\\" + f256, L"C:\\" + f256},
        {"260 units: prefixed", L"C:\\" + f256 + L"x", L"\\\\?\\C:\\" + f256 + L"x"},
        {"UNC of 260 units", L"\\\\srv\\share\\" + std::wstring(248, L'u'),
         L"\\\\?\\UNC\\srv\\share\\" + std::wstring(248, L'u')},
        {"long UNC with '/'", L"//srv/share/" + d300 + L"/a.mp4",
         L"\\\\?\\UNC\\srv\\share\\" + d300 + L"\\a.mp4"},
        {"'/', '.', '..' and doubled separators cleaned", L"C:/" + d300 + L"/./x/..//a.mp4",
         L"\\\\?\\C:\\" + d300 + L"\\a.mp4"},
        {"'..' stops at the drive", L"C:\\..\\..\\" + d300, L"\\\\?\\C:\\" + d300},
        {"'..' stops at the share", L"\\\\srv\\share\\..\\" + d300, L"\\\\?\\UNC\\srv\\share\\" + d300},
        {"a trailing separator stays", L"D:\\" + d300 + L"\\", L"\\\\?\\D:\\" + d300 + L"\\"},
        {"relative: unchanged", L"videos\\" + d300, L"videos\\" + d300},
        {"drive-relative: unchanged", L"C:" + d300, L"C:" + d300},
        {"rooted without a drive: unchanged", L"\\" + d300, L"\\" + d300},
        {"already extended: unchanged", L"\\\\?\\C:\\" + d300, L"\\\\?\\C:\\" + d300},
        {"device form: unchanged", L"\\\\.\\C:\\" + d300, L"\\\\.\\C:\\" + d300},
        {"empty", L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extended_length_path(c.path), c.want) << c.why;
    // CreateDirectoryW's lower limit: 248 units need the prefix there.
    EXPECT_EQ(extended_length_path(L"C:\\" + std::wstring(245, L'g'), short_directory_limit),
              L"\\\\?\\C:\\" + std::wstring(245, L'g'));
    // short_directory_limit moves the boundary down. "C:\" plus 245 units is 248 and gets the
    // prefix, while plus 244 is 247 and stays as it is.
    EXPECT_EQ(extended_length_path(L"C:\\" + std::wstring(244, L'g'), short_directory_limit),
              L"C:\\" + std::wstring(244, L'g'));
}

TEST(LongPath, SystemLimitIs32767UnitsWithThePrefix) {
    struct Case {
        const char* why;
        std::wstring path;
        bool fits;
    };
    const Case cases[] = {
        {"short", L"C:\\a.mp4", true},
        {"empty", L"", false},
        {"32763 units: 32767 with \\\\?\\", L"C:\\" + std::wstring(32760, L'x'), true},
        {"32764 units", L"C:\\" + std::wstring(32761, L'x'), false},
        {"UNC: \\\\?\\UNC adds 6", L"\\\\s\\h\\" + std::wstring(32755, L'x'), true},
        {"UNC one more", L"\\\\s\\h\\" + std::wstring(32756, L'x'), false},
        {"relative: as it is", std::wstring(32767, L'x'), true},
        {"relative: one more", std::wstring(32768, L'x'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_fits_windows(c.path), c.fits) << c.why;
}

// join_path adds a separator only when the folder does not already end in '\' or '/'. An empty
// folder gives the name alone, and a 400-unit folder is kept whole.
TEST(LongPath, JoinAndSplit) {
    EXPECT_EQ(join_path(L"C:\\V", L"a.mp4"), L"C:\\V\\a.mp4");
    EXPECT_EQ(join_path(L"C:\\", L"a.mp4"), L"C:\\a.mp4");
    EXPECT_EQ(join_path(L"C:/V/", L"a.mp4"), L"C:/V/a.mp4");
    EXPECT_EQ(join_path(L"", L"a.mp4"), L"a.mp4");
    const std::wstring deep = L"C:\\" + std::wstring(400, L'd');
    EXPECT_EQ(join_path(deep, L"a.mp4"), deep + L"\\a.mp4") << "never cut";

    struct Case {
        std::wstring path, parent, name;
    };
    const Case cases[] = {
        {L"C:\\V\\a.mp4", L"C:\\V", L"a.mp4"},
        {L"C:\\a.mp4", L"C:\\", L"a.mp4"},
        {L"\\\\srv\\share\\a.mp4", L"\\\\srv\\share", L"a.mp4"},
        {L"C:/V/a.mp4", L"C:/V", L"a.mp4"},
        {L"a.mp4", L"", L"a.mp4"},
        {deep + L"\\a.mp4", deep, L"a.mp4"},
    };
    // parent_folder keeps the separator only for a drive root (C:\), drops it after a share, and
    // gives an empty parent for a bare name. file_name_part gives what follows the final separator
    // of either kind.
    for (const Case& c : cases) {
        EXPECT_EQ(parent_folder(c.path), c.parent);
        EXPECT_EQ(std::wstring(file_name_part(c.path.c_str())), c.name);
    }
}

} // namespace
