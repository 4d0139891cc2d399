// The HTTPS fetch end to end against local servers: a server whose certificate comes from a test CA
// trusted only inside this Wine prefix, one with an untrusted self-signed certificate, and a plain
// HTTP one that must never be asked.
#include <gtest/gtest.h>

#include <string>

#include "support/win_test_support.h"
#include "ui/dialogs/update_check.h"
#include "update/update_test_server.h"

using namespace test_support;

namespace {

class UpdateFetch : public ::testing::Test {
  protected:
    // Adding the test CA runs once for the suite; each test's SetUp then reports a failed trust on
    // its own.
    static void SetUpTestSuite() { ca_trusted_ = trust_test_ca(); }
    void SetUp() override {
        ASSERT_TRUE(update_test_server().ready) << "the update_server fixture did not run";
        ASSERT_TRUE(ca_trusted_) << "the test CA could not be added to the prefix's Root store";
    }
    static bool ca_trusted_;
};
bool UpdateFetch::ca_trusted_ = false;

struct Fetched {
    bool ok;
    std::wstring text;
    std::wstring error;
};

Fetched fetch(const std::wstring& url) {
    static wchar_t text[update_text_capacity];
    wchar_t error[update_error_capacity];
    // Filling with '#' first makes any text the fetch did not write show up as '#' characters, and
    // the empty text expected on failure proves a terminator was written.
    std::fill(std::begin(text), std::end(text), L'#');
    std::fill(std::begin(error), std::end(error), L'#');
    const bool ok = fetch_update_text(url.c_str(), text, error);
    // The error is kept only for a failed fetch; a successful one yields an empty error.
    return {ok, text, ok ? L"" : error};
}

TEST_F(UpdateFetch, ResponsesOfTheTrustedServer) {
    const unsigned port = update_test_server().trusted;
    struct Case {
        const wchar_t* path;
        bool ok;
        const wchar_t* error;
        size_t length; // of the decoded text when ok (0: not checked)
    };
    // The 8192-byte body is 44 ASCII bytes, then euro signs of 3 UTF-8 bytes each, so it decodes
    // to 44 + 8148 / 3 = 2760 characters; one byte more is refused as too large.
    const Case cases[] = {
        {L"/latest.txt", true, L"", 92},
        {L"/missing.txt", false, L"Update server returned HTTP 404.", 0},
        {L"/8192.txt", true, L"", 44 + (8192 - 44) / 3}, // ASCII lines, then euro signs
        {L"/8193.txt", false, L"Update response is too large.", 0},
        {L"/empty.txt", false, L"Update response was empty.", 0},
    };
    for (const Case& c : cases) {
        const Fetched f = fetch(server_url(L"https", port, c.path));
        EXPECT_EQ(f.ok, c.ok) << narrow(c.path) << ": " << narrow(f.error);
        EXPECT_EQ(f.error, c.error) << narrow(c.path);
        if (c.ok && c.length != 0) {
            EXPECT_EQ(f.text.size(), c.length) << narrow(c.path);
        }
        // A failed fetch must leave the text empty rather than a partial body.
        if (!c.ok) {
            EXPECT_EQ(f.text, L"") << narrow(c.path);
        }
    }
    const Fetched latest = fetch(server_url(L"https", port, L"/latest.txt"));
    EXPECT_EQ(latest.text.substr(0, 14), L"version=3.5.0\n");
    const Fetched full = fetch(server_url(L"https", port, L"/8192.txt"));
    // The last euro sign ends exactly at the 8192-byte limit and must come through whole.
    EXPECT_EQ(full.text.back(), L'\u20AC');
}

// A query no other request (of this or a parallel suite) carries, so the shared request log shows
// exactly this test's requests.
std::wstring request_tag(const wchar_t* name) {
    // The process id and tick count make the tag unique across runs and parallel processes.
    return std::wstring(L"?tag=") + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
}

TEST_F(UpdateFetch, UntrustedCertificateFails) {
    const std::wstring tag = request_tag(L"untrusted");
    const Fetched f =
        fetch(server_url(L"https", update_test_server().untrusted, (L"/latest.txt" + tag).c_str()));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, L"Failed to fetch update information.");
    // server_requests is the shared log of every request the test servers received.
    EXPECT_EQ(server_requests().find(narrow(tag)), std::string::npos)
        << "no request may be sent over a connection that was not verified";

    // The same request to the trusted server is logged with its tag (the check above can fail).
    const std::wstring trusted_tag = request_tag(L"trusted");
    EXPECT_TRUE(
        fetch(server_url(L"https", update_test_server().trusted, (L"/latest.txt" + trusted_tag).c_str())).ok);
    // Log lines begin with the server's name, here trusted, before the path and query.
    EXPECT_NE(server_requests().find("trusted /latest.txt" + narrow(trusted_tag)), std::string::npos);
}

TEST_F(UpdateFetch, PlainHttpIsRefusedBeforeAnyConnection) {
    const Fetched f = fetch(server_url(L"http", update_test_server().plain, L"/plain-refused.txt"));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, L"Update URL must use HTTPS.");
    // The plain server's log must not hold the path at all, so the refusal happens before
    // connecting.
    EXPECT_EQ(server_requests().find("/plain-refused.txt"), std::string::npos);

    // Without a scheme the address is rejected by the parser, not by the HTTPS rule.
    const Fetched not_url = fetch(L"127.0.0.1/latest.txt");
    EXPECT_EQ(not_url.error, L"Failed to parse update URL.");
}

TEST_F(UpdateFetch, RedirectToPlainHttpIsNotFollowed) {
    const std::wstring tag = request_tag(L"redirect");
    const Fetched f =
        fetch(server_url(L"https", update_test_server().trusted, (L"/redirect-to-http" + tag).c_str()));
    // Windows hands the redirect itself back ("Update server returned HTTP 302."); Wine 8 fails the
    // request. Either way it is a failure, and the plain server is never asked.
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(f.error == L"Update server returned HTTP 302." ||
                f.error == L"Failed to fetch update information.")
        << narrow(f.error);
    // The redirecting request itself reached the trusted server, while the plain server got no
    // request with this tag.
    EXPECT_NE(server_requests().find("trusted /redirect-to-http" + narrow(tag)), std::string::npos);
    EXPECT_EQ(server_requests().find("plain /latest.txt" + narrow(tag)), std::string::npos);
}

TEST_F(UpdateFetch, LegacyCodePageBody) {
    const Fetched f = fetch(server_url(L"https", update_test_server().trusted, L"/legacy.txt"));
    ASSERT_TRUE(f.ok) << narrow(f.error);
    // The expected accented characters come out only when the ANSI code page is 1252, so other
    // systems skip.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the body is Windows-1252; this system's ANSI code page is " << GetACP();
    EXPECT_NE(f.text.find(L"description=Caf\u00E9 cr\u00E8me\n"), std::wstring::npos);
}

TEST_F(UpdateFetch, CheckForUpdateReadsAndCompares) {
    const unsigned port = update_test_server().trusted;
    struct Case {
        const wchar_t* path;
        // ok and newer are compared as the unsigned fields of UpdateResult.
        uint32_t ok;
        uint32_t newer;
        const wchar_t* version;
        const wchar_t* url;
        const wchar_t* error;
    };
    // The 8192-byte body still parses, with its own download url; a body naming an http url is
    // rejected by the reader, not by the fetch.
    const Case cases[] = {
        {L"/latest.txt", 1, 1, L"3.5.0", L"https://example.test/download", L""},
        {L"/uptodate.txt", 1, 0, L"3.4.0", L"https://example.test/download", L""},
        {L"/plain-lines.txt", 1, 1, L"3.5.0", L"https://example.test/download", L""},
        {L"/8192.txt", 1, 1, L"3.5.0", L"https://example.test/dl", L""},
        {L"/http-url.txt", 0, 0, nullptr, nullptr, L"Update URL must start with https://"},
        {L"/missing.txt", 0, 0, nullptr, nullptr, L"Update server returned HTTP 404."},
        {L"/8193.txt", 0, 0, nullptr, nullptr, L"Update response is too large."},
    };
    // update_endpoint is pointed at each case's url string in turn and restored after the loop, so
    // later tests do not keep a pointer into the last url.
    const wchar_t* saved = update_endpoint;
    for (const Case& c : cases) {
        const std::wstring url = server_url(L"https", port, c.path);
        update_endpoint = url.c_str();
        UpdateResult result;
        // Filling the record with 0x5A bytes makes any field check_for_update leaves unset show as
        // garbage, so the checks prove it writes ok, newer and, on success, an empty error.
        memset(&result, 0x5A, sizeof result);
        check_for_update(&result);
        EXPECT_EQ(result.ok, c.ok) << narrow(c.path);
        EXPECT_EQ(result.newer, c.newer) << narrow(c.path);
        if (c.ok) {
            EXPECT_EQ(std::wstring(result.version), c.version) << narrow(c.path);
            EXPECT_EQ(std::wstring(result.url), c.url) << narrow(c.path);
            EXPECT_EQ(result.error[0], L'\0') << narrow(c.path);
        } else {
            EXPECT_EQ(std::wstring(result.error), c.error) << narrow(c.path);
        }
    }
    update_endpoint = saved;
}

} // namespace
