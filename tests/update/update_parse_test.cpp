// The update response's decoding, parsing and version comparison: everything the check decides from
// the bytes a server sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/https_address.h"
#include "ui/dialogs/update_parse.h"

namespace {

// Exercises the update check's decoding and parsing layer: decode_utf8_body turns raw response
// bytes into bounded wide text, parse_update_text fills an UpdateResult from key lines or plain
// lines, match_key and trim_spaces handle single lines, and parse_version with is_newer_version
// compare versions. The parse and decoded helpers wrap the calls so every case starts from a
// known, non-empty buffer. Most tests are tables whose why or input text is streamed into each
// failure message. The largest-body test chains decoding into parsing on a body of exactly
// update_body_limit bytes.
struct Parsed {
    bool ok;
    UpdateResult result;
};

Parsed parse(const wchar_t* text) {
    Parsed p{};
    std::memset(&p.result, 0x55, sizeof p.result); // parse must not rely on a zeroed record
    // Only the error is reset, so on success every checked field must have been written by the
    // parser itself and not left over from the 0x55 fill.
    p.result.error[0] = 0;
    p.ok = parse_update_text(text, &p.result);
    return p;
}

// Concatenates count copies of piece; a count of 0 gives an empty string, and repeat(L"a", 600)
// gives 600 characters.
std::wstring repeat(const wchar_t* piece, size_t count) {
    std::wstring s;
    for (size_t i = 0; i < count; ++i)
        s += piece;
    return s;
}

// A null version or description in a case skips that comparison; the long-version case uses this
// because only its acceptance and URL matter here.
TEST(UpdateParse, ResponsesFromTheServer) {
    struct Case {
        std::wstring text;
        bool ok;
        const wchar_t* version;
        const wchar_t* description;
        const wchar_t* url;
        const wchar_t* error;
        const char* why;
    };
    // Its length is 21 + 600 = 621 characters, which the parser refuses both after url= and as a
    // plain third line.
    const std::wstring long_url = L"https://example.test/" + repeat(L"a", 600);
    const Case cases[] = {
        {L"3.5.0\nFaster start-up\nhttps://example.test/dl", true, L"3.5.0", L"Faster start-up",
         L"https://example.test/dl", L"", "three plain lines"},
        {L"url= https://example.test/x \ndescription: Fixes\nversion=3.5.0", true, L"3.5.0", L"Fixes",
         L"https://example.test/x", L"", "key lines in any order, values trimmed"},
        {L"VERSION:3.5.0\r\nURL: https://example.test/u\r\n", true, L"3.5.0",
         L"A newer version is available.", L"https://example.test/u", L"",
         "keys in any case, CRLF lines, default description"},
        {L"version=3.5.0\nLink=https://example.test/l", true, L"3.5.0", L"A newer version is available.",
         L"https://example.test/l", L"", "link is another name for url"},
        {L"# comment\n\n; note\n  3.6.0  \n\t\nhttps://example.test/a\nhttps://example.test/b", true,
         L"3.6.0", L"https://example.test/a", L"https://example.test/b", L"",
         "comments and blank lines skipped; plain lines fill version, description, url"},
        {L"version=1\nversion=2\nurl=https://example.test/1\nlink=https://example.test/2", true, L"2",
         L"A newer version is available.", L"https://example.test/2", L"", "a later key replaces the value"},
        {L"version=\n3.7.0\nurl=https://example.test/", true, L"3.7.0", L"A newer version is available.",
         L"https://example.test/", L"", "an emptied field is filled by the next plain line"},
        {L"Version=3.5.0\nDescription=New\nURL=HTTPS://EXAMPLE.TEST/", true, L"3.5.0", L"New",
         L"HTTPS://EXAMPLE.TEST/", L"", "the scheme compares without regard to case"},
        {L"3.5.0", false, nullptr, nullptr, nullptr, L"Update metadata missing URL.", "single line"},
        {L"3.5.0\nhttps://example.test/dl", false, nullptr, nullptr, nullptr, L"Update metadata missing URL.",
         "two plain lines: the address becomes the description"},
        {L"3.5.0\nNew\nhttp://example.test/dl", false, nullptr, nullptr, nullptr,
         L"Update URL must start with https://", "plain http address"},
        {L"version=3.5.0\nurl=file:///C:/Windows/calc.exe", false, nullptr, nullptr, nullptr,
         L"Update URL must start with https://", "a local file is never an update address"},
        {L"", false, nullptr, nullptr, nullptr, L"Update metadata missing version.", "empty text"},
        {L"# only\n; comments\n\n", false, nullptr, nullptr, nullptr, L"Update metadata missing version.",
         "only comments"},
        {L"url=https://example.test/", false, nullptr, nullptr, nullptr, L"Update metadata missing version.",
         "no version"},
        {L"versionx=3.5.0\nurl=https://example.test/", true, L"versionx=3.5.0",
         L"A newer version is available.", L"https://example.test/", L"",
         "the whole key must match: versionx is a plain line"},
        {L"version=3.5.0\nurl=https://example.test/a b", false, nullptr, nullptr, nullptr,
         L"Update URL contains invalid characters.", "a space would split the address"},
        {L"version=3.5.0\nurl=https://example.test/\"x", false, nullptr, nullptr, nullptr,
         L"Update URL contains invalid characters.", "a quotation mark could end the address"},
        {L"version=3.5.0\nurl=" + long_url, false, nullptr, nullptr, nullptr, L"Update URL is too long.",
         "a cut address would lead elsewhere"},
        {L"3.5.0\nd\n" + long_url, false, nullptr, nullptr, nullptr, L"Update URL is too long.",
         "a cut plain-line address too"},
        {L"version=" + repeat(L"9", 100) + L"\nurl=https://example.test/", true, nullptr, nullptr,
         L"https://example.test/", L"", "a long version is cut, not refused"},
    };
    // ASSERT stops at the first wrong outcome, since comparing fields of a refused parse, or the
    // error of an accepted one, would say nothing.
    for (const Case& c : cases) {
        const Parsed p = parse(c.text.c_str());
        ASSERT_EQ(p.ok, c.ok) << c.why;
        if (c.ok) {
            if (c.version) {
                EXPECT_EQ(std::wstring(p.result.version), c.version) << c.why;
            }
            if (c.description) {
                EXPECT_EQ(std::wstring(p.result.description), c.description) << c.why;
            }
            EXPECT_EQ(std::wstring(p.result.url), c.url) << c.why;
            // This also covers the upper-case HTTPS case, so starts_with_https must agree with the
            // parser's case-blind scheme check.
            EXPECT_TRUE(starts_with_https(p.result.url)) << c.why;
        } else {
            // On failure only the error text is compared; the other fields may still hold fill
            // bytes.
            EXPECT_EQ(std::wstring(p.result.error), c.error) << c.why;
        }
    }
}

// A 500-digit version and a 3000-character description overflow their arrays; each must be cut to
// exactly its array size minus one, leaving room for the terminator.
TEST(UpdateParse, FieldsStayTerminatedWithinTheirSize) {
    const std::wstring text = L"version=" + repeat(L"1", 500) + L"\ndescription=" + repeat(L"d", 3000) +
                              L"\nurl=https://example.test/";
    const Parsed p = parse(text.c_str());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(std::wcslen(p.result.version), std::size(p.result.version) - 1);
    EXPECT_EQ(std::wcslen(p.result.description), std::size(p.result.description) - 1);
}

// A key matches regardless of case only when it is followed directly by '=' or ':'; a space before
// the separator, a longer key or a missing separator fails, and the value is trimmed.
TEST(UpdateParse, MatchKeyAndTrim) {
    struct Case {
        const wchar_t* line;
        const wchar_t* key;
        bool match;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"URL: https://a", L"url", true, L"https://a"},
        {L"Link=x", L"link", true, L"x"},
        {L"url=", L"url", true, L""},
        {L"url =x", L"url", false, nullptr},
        {L"urlx=1", L"url", false, nullptr},
        {L"ur", L"url", false, nullptr},
        {L"url", L"url", false, nullptr},
        {L"description:\t a b \t", L"description", true, L"a b"},
    };
    for (const Case& c : cases) {
        // The initial text is checked only on a match, so a failed match may leave out untouched
        // or not.
        wchar_t out[32] = L"unchanged";
        EXPECT_EQ(match_key(c.line, c.key, out, std::size(out)), c.match) << c.line;
        if (c.match) {
            EXPECT_EQ(std::wstring(out), c.value) << c.line;
        }
    }
    wchar_t small[4];
    bool cut = false;
    // A four-element buffer holds three characters plus the terminator, so abcdef becomes abc, the
    // match still succeeds and the optional cut flag is set.
    ASSERT_TRUE(match_key(L"url=abcdef", L"url", small, std::size(small), &cut));
    EXPECT_TRUE(cut);
    EXPECT_EQ(std::wstring(small), L"abc");

    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } trims[] = {{L" \t a b \r\n", L"a b"}, {L"", L""}, {L" \r\n\t ", L""}, {L"x", L"x"}};
    // trim_spaces works in place, removing spaces, tabs, CR and LF from both ends; empty and
    // all-blank input both end up empty.
    for (const auto& t : trims) {
        wchar_t buffer[32];
        std::wcscpy(buffer, t.in);
        trim_spaces(buffer);
        EXPECT_EQ(std::wstring(buffer), t.out);
    }
}

// parse_version takes runs of digits as up to four parts: -beta2 supplies the fourth part 2, a
// leading v is skipped, a fifth part is dropped, missing parts are 0, and parts beyond the
// uint32_t range saturate at 4294967295 instead of wrapping.
TEST(UpdateVersion, NumbersAndComparison) {
    const struct {
        const wchar_t* text;
        uint32_t n[4];
    } numbers[] = {
        {L"3.4.0-beta2", {3, 4, 0, 2}},
        {L"3.4.0", {3, 4, 0, 0}},
        {L"", {0, 0, 0, 0}},
        {L"v10.20", {10, 20, 0, 0}},
        {L"1.2.3.4.5", {1, 2, 3, 4}},
        {L"beta", {0, 0, 0, 0}},
        {L"99999999999.1", {4294967295u, 1, 0, 0}},
        {L"4294967295.4294967296", {4294967295u, 4294967295u, 0, 0}},
    };
    for (const auto& c : numbers) {
        // Prefilling with 7 proves that missing parts are written as 0 rather than left alone.
        uint32_t got[4] = {7, 7, 7, 7};
        parse_version(c.text, got);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.n[i]) << "version " << i;
    }

    const struct {
        const wchar_t* latest;
        bool newer;
        const char* why;
    } compare[] = {
        {L"3.4.0", false, "3.4.0.0 is lower than 3.4.0.2: up to date"},
        {L"3.4.1", true, "a patch release"},
        {L"3.4.0-beta2", false, "the same version"},
        {L"3.4.0-beta3", true, "a later pre-release"},
        {L"3.3.99", false, "an older minor version"},
        {L"3.10.0", true, "numbers compare as numbers, not as text"},
        {L"4", true, "a major version alone"},
        {L"garbage", false, "no digits reads as 0.0.0.0"},
    };
    for (const auto& c : compare)
        EXPECT_EQ(is_newer_version(c.latest, L"3.4.0-beta2"), c.newer) << c.why;
}

// Filling capacity characters with '#' makes any unterminated or overlong write visible; the
// result is cut at the first null, so a refused body that leaves only a terminator yields an empty
// string.
std::wstring decoded(const std::string& bytes, BodyDecode expected, size_t capacity = update_text_capacity) {
    std::wstring text(capacity, L'#');
    EXPECT_EQ(decode_utf8_body(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               text.data(), capacity),
              expected);
    return std::wstring(text.c_str());
}

// The four bytes F0 9F 98 80 encode U+1F600, which must come out as the pair D83D DE00; every
// invalid sequence must return not_utf8 and leave the buffer empty.
TEST(UpdateBody, StrictUtf8) {
    EXPECT_EQ(decoded("version=3.5.0\n", BodyDecode::ok), L"version=3.5.0\n");
    EXPECT_EQ(decoded("Caf\xC3\xA9", BodyDecode::ok), L"Caf\u00E9");
    EXPECT_EQ(decoded("\xEF\xBB\xBFversion=1", BodyDecode::ok), L"version=1") << "byte-order mark skipped";
    const std::wstring emoji = decoded("\xF0\x9F\x98\x80", BodyDecode::ok);
    ASSERT_EQ(emoji.size(), 2u) << "one code point above the BMP is a surrogate pair";
    EXPECT_EQ(static_cast<uint32_t>(emoji[0]), 0xD83Du);
    EXPECT_EQ(static_cast<uint32_t>(emoji[1]), 0xDE00u);

    const struct {
        std::string bytes;
        const char* why;
    } invalid[] = {
        {"Caf\xE9", "a Latin-1 byte"},
        {"\xC0\xAF", "overlong slash"},
        {"\xE0\x80\xAF", "overlong three-byte form"},
        {"\xED\xA0\x80", "an encoded surrogate"},
        {"\xF4\x90\x80\x80", "above U+10FFFF"},
        {"\xF5\x80\x80\x80", "invalid lead byte"},
        {"ok\xE2\x82", "a sequence cut at the end"},
        {"\xE2\x28\xA1", "a bad continuation byte"},
        {"\x80", "a lone continuation byte"},
    };
    for (const auto& c : invalid)
        EXPECT_EQ(decoded(c.bytes, BodyDecode::not_utf8), L"") << c.why;
}

TEST(UpdateBody, LengthLimits) {
    // With the default capacity, 4095 characters plus the terminator fill the buffer exactly, so
    // one more is too_long while the 4095 already written stay terminated.
    EXPECT_EQ(decoded(std::string(4095, 'a'), BodyDecode::ok).size(), 4095u) << "4095 characters fit";
    EXPECT_EQ(decoded(std::string(4096, 'a'), BodyDecode::too_long).size(), 4095u)
        << "4096 characters are refused, the buffer stays terminated";
    // 2047 letters plus one surrogate pair make 2049 units; with 4094 letters the pair would need
    // units 4095 and 4096, so it is dropped whole rather than split.
    EXPECT_EQ(decoded(std::string(2047, 'a') + "\xF0\x9F\x98\x80", BodyDecode::ok).size(), 2049u);
    EXPECT_EQ(decoded(std::string(4094, 'a') + "\xF0\x9F\x98\x80", BodyDecode::too_long).size(), 4094u)
        << "a surrogate pair that would need the terminator's place";
}

// The largest accepted body: 8192 bytes whose text is short enough because most of it is three-byte
// characters in a comment line.
std::string full_size_body(size_t bytes) {
    // The header is 14 + 28 + 2 = 44 bytes; for 8192 bytes, (8192 - 44) / 3 = 2716 euro signs fill
    // the rest exactly, so no x is added and the text is only 2760 characters.
    std::string body = "version=3.5.0\nurl=https://example.test/dl\n# ";
    while (body.size() + 3 <= bytes)
        body += "\xE2\x82\xAC"; // the euro sign
    while (body.size() < bytes)
        body += "x";
    return body;
}

TEST(UpdateBody, LargestBodyDecodesAndParses) {
    // The assertion below pins update_body_limit at 8192 bytes.
    const std::string body = full_size_body(update_body_limit);
    ASSERT_EQ(body.size(), 8192u);
    const std::wstring text = decoded(body, BodyDecode::ok);
    const Parsed p = parse(text.c_str());
    // The wide error is narrowed character by character only to make the failure message readable.
    ASSERT_TRUE(p.ok) << std::string(p.result.error, p.result.error + std::wcslen(p.result.error));
    EXPECT_EQ(std::wstring(p.result.version), L"3.5.0");
}

} // namespace
