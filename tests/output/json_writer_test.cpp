#include <gtest/gtest.h>

#include <string>

#include "output/json_writer.h"

namespace {

// Renders one string into a 4096-byte buffer and returns exactly the w.length bytes written, so a
// result is compared without relying on where the terminator sits; a failed writer also fails the
// enclosing test through EXPECT_TRUE.
std::string string_json(const wchar_t* text) {
    char buffer[4096];
    JsonWriter w = json_writer(buffer, sizeof buffer);
    json_append_string(w, text);
    EXPECT_TRUE(w.ok);
    return std::string(buffer, w.length);
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        const wchar_t* text;
        const char* want;
        const char* why;
    };
    // Only code units below 0x20, the quotation mark and the backslash are escaped; DEL, slash and
    // all non-ASCII text pass through as UTF-8 bytes.
    const Case cases[] = {
        {L"C:\\Videos\\clip.mp4", "\"C:\\\\Videos\\\\clip.mp4\"", "backslashes doubled"},
        {L"say \"hi\"", "\"say \\\"hi\\\"\"", "quotation marks"},
        {L"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"", "the five short escapes"},
        {L"a\x01z\x1f\x0b", "\"a\\u0001z\\u001f\\u000b\"", "other control bytes as lowercase \\u escapes"},
        {L"\x7f/", "\"\x7f/\"", "DEL and slash unchanged"},
        {L"D:\\Aufnahmen\\\x00fc\x00df.mp4", "\"D:\\\\Aufnahmen\\\\\xc3\xbc\xc3\x9f.mp4\"",
         "two-byte UTF-8 raw"},
        {L"\x65e5\x672c", "\"\xe6\x97\xa5\xe6\x9c\xac\"", "three-byte UTF-8 raw, never \\u"},
        {L"\xd83c\xdfac.mp4", "\"\xf0\x9f\x8e\xac.mp4\"", "a surrogate pair is one four-byte sequence"},
        {L"x\xd800y", "\"x\xef\xbf\xbdy\"", "an unpaired surrogate becomes U+FFFD"},
        {L"", "\"\"", "empty text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_json(c.text), c.want) << c.why;
}

TEST(JsonString, NullPointerAndOverlongText) {
    // A null pointer renders as the JSON literal null, without quotation marks.
    EXPECT_EQ(string_json(nullptr), "null");
    // Long text is converted whole (a recording path past 260 units must never become ""); text the
    // document cannot hold fails the writer.
    const std::wstring long_text(1300, L'\x20ac');
    // Each of the 1300 units becomes three UTF-8 bytes and the two quotation marks are added: 3900
    // + 2 = 3902 bytes, which still fits the 4096-byte buffer.
    EXPECT_EQ(string_json(long_text.c_str()).size(), 1300u * 3 + 2);
    char small[64];
    JsonWriter w = json_writer(small, sizeof small);
    // 40 units make 120 bytes plus 2 quotation marks, 122 in all, well past the 63 bytes of text a
    // 64-byte buffer can hold.
    json_append_string(w, std::wstring(40, L'\x20ac').c_str());
    EXPECT_FALSE(w.ok);
}

TEST(JsonWriter, ManifestCapacityHoldsAtMost8191Bytes) {
    // Static so the 8 KiB buffer does not sit on the test's stack; the size matches the manifest
    // document capacity this test is named for.
    static char buffer[8192];
    const std::string exact(8191, 'x');
    JsonWriter w = json_writer(buffer, sizeof buffer);
    json_append(w, exact.c_str());
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.length, 8191u);
    EXPECT_EQ(buffer[8191], '\0');

    w = json_writer(buffer, sizeof buffer);
    json_append(w, exact.substr(0, 8190).c_str());
    // 8190 bytes plus the one digit reach 8191, the last length that leaves room for the
    // terminator; the digit 8 would need an 8193-byte buffer.
    json_appendf(w, "%d", 7);
    EXPECT_TRUE(w.ok) << "a formatted append may end exactly at 8191 bytes";
    json_appendf(w, "%d", 8);
    EXPECT_FALSE(w.ok) << "one byte more fails";
    EXPECT_EQ(w.length, 8191u);
    json_append(w, "");
    json_append_string(w, L"");
    EXPECT_FALSE(w.ok) << "a failed writer stays failed";
    EXPECT_EQ(w.length, 8191u) << "and appends nothing more";
}

TEST(JsonWriter, FailedAppendLeavesEarlierTextTerminated) {
    char buffer[16];
    JsonWriter w = json_writer(buffer, sizeof buffer);
    json_append(w, "{\n");
    json_appendf(w, "%s", "0123456789abcdefg");
    EXPECT_FALSE(w.ok);
    // The oversized formatted append wrote nothing visible: the buffer still reads as the two
    // bytes appended before it.
    EXPECT_STREQ(buffer, "{\n");
    w = json_writer(buffer, sizeof buffer);
    json_append(w, "0123456789");
    json_append(w, "abcdef"); // 10 + 6 + 1 > 16
    EXPECT_FALSE(w.ok);
    EXPECT_STREQ(buffer, "0123456789");
}

} // namespace
