// The pending-manifest marker's rules: which names stand for a recording in the folder, what a marker
// holds, and when it may be turned into a manifest.
#include <gtest/gtest.h>

#include <string>

#include "output/manifest.h"
#include "output/pending_manifest.h"

namespace {

// Any 64 lowercase hex digits serve as the hash here; the last test shows other forms are refused.
constexpr char hash_abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Serves both as the recording's ended_at and as the last-write time the marker records and later
// matching compares.
constexpr uint64_t written_at = 133828074020000000;

// The figures agree with each other: 301000 ms at 60/1 fps gives the 18060 frames. The 5 GiB size
// checks that the size survives as a 64-bit number in both the size line and the document.
ManifestInfo saved_recording() {
    ManifestInfo info{};
    info.recording_path = L"D:\\Videos\\Vorlith\\20250131_142501.mp4";
    info.result = manifest_result_ok;
    info.size_bytes = 5368709120; // 5 GiB: past 32 bits
    info.has_times = true;
    info.started_at = 133828071010000000;
    info.ended_at = written_at;
    info.duration_ms = 301000;
    info.capture_mode = 2;
    info.has_video_info = true;
    info.width = 1920;
    info.height = 1080;
    info.fps_numerator = 60;
    info.fps_denominator = 1;
    info.frames = 18060;
    return info;
}

// EXPECT_TRUE rather than ASSERT: a failed build is reported, and the test goes on with whatever
// text was produced.
std::string marker_of(const ManifestInfo& info) {
    std::string marker;
    EXPECT_TRUE(build_pending_marker(info, written_at, marker));
    return marker;
}

TEST(PendingManifest, MarkerNamesThatStandForARecordingInTheFolder) {
    struct Case {
        const wchar_t* marker;
        const wchar_t* recording; // nullptr: refused
    };
    // Accepted names drop only the suffix, matched without regard to case, and what remains must
    // end in .mp4. Refused names could reach outside the folder, a stream or a device, or the file
    // system would read them as another name. COM10 passes because it names no device.
    const Case cases[] = {
        {L"20250131_142501.mp4.manifest-pending", L"20250131_142501.mp4"},
        {L"Clip.MP4.Manifest-Pending", L"Clip.MP4"},
        {L"20250131_142501.tmp.mp4.manifest-pending", L"20250131_142501.tmp.mp4"},
        {L"my clip (2).mp4.manifest-pending", L"my clip (2).mp4"},
        {L"20250131_142501.mp4", nullptr},                  // a recording, not a marker
        {L".mp4.manifest-pending", nullptr},                // no name left
        {L"notes.txt.manifest-pending", nullptr},           // not a recording of ours
        {L"clip.mp4.manifest-pending.txt", nullptr},        // suffix not at the end
        {L"..\\secret.mp4.manifest-pending", nullptr},      // leaves the folder
        {L"sub/clip.mp4.manifest-pending", nullptr},        // another folder
        {L"C:clip.mp4.manifest-pending", nullptr},          // another drive
        {L"clip.mp4:stream.mp4.manifest-pending", nullptr}, // an alternate data stream
        {L"*.mp4.manifest-pending", nullptr},               // a pattern
        {L"cl\x0001ip.mp4.manifest-pending", nullptr},      // a control character
        {L"cl\x001Fip.mp4.manifest-pending", nullptr},      // the last control character
        {L"\"clip\".mp4.manifest-pending", nullptr},
        {L"COM1.mp4.manifest-pending", nullptr},       // a serial port
        {L"nul.mp4.manifest-pending", nullptr},        // the null device
        {L"clip.mp4.manifest-pending.", nullptr},      // Windows reads another name
        {L"clip.mp4.manifest-pending ", nullptr},      // the same with a space
        {L"COM10.mp4.manifest-pending", L"COM10.mp4"}, // no device
    };
    for (const Case& c : cases) {
        // Preset so that a refusal is seen to clear the name to empty rather than leave it.
        std::wstring name = L"left over";
        const bool ok = pending_marker_recording_name(c.marker, name);
        EXPECT_EQ(ok, c.recording != nullptr) << testing::PrintToString(std::wstring(c.marker));
        EXPECT_EQ(name, c.recording ? c.recording : L"") << testing::PrintToString(std::wstring(c.marker));
    }
}

TEST(PendingManifest, MarkerBecomesTheManifestTheStopWouldHaveWritten) {
    const ManifestInfo info = saved_recording();
    const std::string marker = marker_of(info);
    // rfind from position 0 is a prefix test: the version line, the size and written lines, then
    // the JSON document.
    EXPECT_EQ(marker.rfind("vorlith manifest pending 1\nsize 5368709120\nwritten 133828074020000000\n{\n", 0),
              0u)
        << marker;
    PendingMarker parsed;
    ASSERT_TRUE(parse_pending_marker(marker.data(), marker.size(), parsed));
    EXPECT_EQ(parsed.size_bytes, 5368709120u);
    EXPECT_EQ(parsed.last_write, written_at);
    // Same path, the size from the info, and the written_at the marker was built with.
    EXPECT_TRUE(pending_marker_matches(parsed, info.recording_path, info.size_bytes, written_at));

    std::string document;
    // Completing the parsed marker with the hash must yield, byte for byte, the document
    // render_manifest_json writes straight from the info. A recovered manifest therefore equals
    // the one a finished save writes.
    ASSERT_TRUE(complete_pending_document(parsed, hash_abc, document));
    char direct[manifest_document_capacity];
    ASSERT_TRUE(render_manifest_json(info, hash_abc, direct));
    EXPECT_EQ(document, direct);
    // The hash sits on its own line with four spaces of indent and no trailing comma.
    EXPECT_NE(document.find(
                  "    \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"),
              std::string::npos);
}

TEST(PendingManifest, OnlyTheUnchangedRecordingAtTheSamePathMatches) {
    ManifestInfo info = saved_recording();
    info.recording_path = L"D:\\Videos\\\"odd\" \\ name.mp4"; // escaped in the document
    const std::string marker = marker_of(info);
    PendingMarker parsed;
    ASSERT_TRUE(parse_pending_marker(marker.data(), marker.size(), parsed));
    struct Case {
        const wchar_t* path;
        uint64_t size, last_write;
        bool matches;
        const char* why;
    };
    // Size and time off by one each fail. The path must agree whole: a shorter name, another
    // drive, or one that runs on with the quote, comma and space that end a JSON field all fail.
    const Case cases[] = {
        {L"D:\\Videos\\\"odd\" \\ name.mp4", 5368709120u, written_at, true, "the recording as saved"},
        {L"D:\\Videos\\\"odd\" \\ name.mp4", 5368709121u, written_at, false, "grown since"},
        {L"D:\\Videos\\\"odd\" \\ name.mp4", 5368709120u, written_at + 1, false, "written to since"},
        {L"E:\\Other\\\"odd\" \\ name.mp4", 5368709120u, written_at, false, "a marker copied elsewhere"},
        {L"D:\\Videos\\\"odd\" \\ name.mp", 5368709120u, written_at, false, "another file"},
        {L"D:\\Videos\\\"odd\" \\ name.mp4\", ", 5368709120u, written_at, false, "a longer name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pending_marker_matches(parsed, c.path, c.size, c.last_write), c.matches) << c.why;
}

TEST(PendingManifest, CutOrForeignMarkersAreRefused) {
    const std::string whole = marker_of(saved_recording());
    PendingMarker parsed;
    // Every proper prefix is refused, so a marker cut anywhere, even before its last character, is
    // never taken for whole.
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(parse_pending_marker(whole.data(), cut, parsed)) << "cut at " << cut;
    EXPECT_TRUE(parse_pending_marker(whole.data(), whole.size(), parsed));

    // Replaces the first occurrence; a missing pattern fails the test and returns the text
    // unchanged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The built marker carries 64 zeros where the hash belongs, as the cases below rely on:
    // filling it in, or adding a second such line, is refused.
    const std::string zeros(64, '0');
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {replaced("pending 1", "pending 2"), "another version"},
        {replaced("size 5368709120", "size 05368709120"), "a number with a leading zero"},
        {replaced("size 5368709120", "size +5368709120"), "a sign"},
        {replaced("size 5368709120", "size 99999999999999999999"), "beyond 64 bits"},
        {replaced("written 133828074020000000", "written 18446744073709551616"), "2^64, which wraps to 0"},
        {replaced("written 133828074020000000", "written 00"), "zero with a leading zero"},
        {replaced("size 5368709120", "size 5368709121"), "size line and document disagree"},
        {replaced("written 133828074020000000", "written"), "no time"},
        {replaced(zeros, hash_abc), "a hash already in place"},
        {replaced("\"frames\": 18060,", "\"frames\": 18060,\n    \"sha256\": \"" + zeros + "\"\n"),
         "two hash lines"},
        {whole + std::string(pending_marker_limit, ' '), "longer than any marker"},
        {replaced("{\n", std::string("{\0\n", 3)), "a NUL inside"},
    };
    // Each text differs from a marker that parses in one place only, so each refusal is owed to
    // that change.
    for (const auto& c : cases)
        EXPECT_FALSE(parse_pending_marker(c.text.data(), c.text.size(), parsed)) << c.why;
    // A null buffer is refused as well.
    EXPECT_FALSE(parse_pending_marker(nullptr, 0, parsed));
}

TEST(PendingManifest, NumberLinesHoldEvery64BitValue) {
    const std::string whole = marker_of(saved_recording());
    const std::string line = "written 133828074020000000";
    // Both ends of the range parse: a lone 0, which the leading-zero rule still admits, and
    // UINT64_MAX, one below the 2^64 refused above.
    const std::pair<const char*, uint64_t> cases[] = {{"0", 0}, {"18446744073709551615", UINT64_MAX}};
    for (const auto& [digits, value] : cases) {
        std::string text = whole;
        // Only the written line changes, so the size line and the document keep agreeing.
        text.replace(text.find(line), line.size(), std::string("written ") + digits);
        PendingMarker parsed;
        ASSERT_TRUE(parse_pending_marker(text.data(), text.size(), parsed)) << digits;
        EXPECT_EQ(parsed.last_write, value);
    }
}

TEST(PendingManifest, OnlyARealHashCompletesTheDocument) {
    const std::string marker = marker_of(saved_recording());
    PendingMarker parsed;
    ASSERT_TRUE(parse_pending_marker(marker.data(), marker.size(), parsed));
    // Preset so each refusal is seen to empty the output.
    std::string document = "left over";
    // Refused forms: empty, upper-case hex, 63 digits and 65 digits.
    for (const char* bad : {"", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
                            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a",
                            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015adx"}) {
        EXPECT_FALSE(complete_pending_document(parsed, bad, document)) << bad;
        EXPECT_TRUE(document.empty());
    }
    EXPECT_FALSE(complete_pending_document(parsed, nullptr, document));
}

} // namespace
