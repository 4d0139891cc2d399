// The self-test's rules: what a failed call's code makes of a check and how it reads, the lines, the
// summary and the exit code, the frame-time unit, a format's support bits and the "N" edition.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "diagnostics/self_test_rules.h"

namespace {

// Each code is checked twice, by its status and by its text. The status splits failures into
// "missing", where the platform lacks a class, interface, module, entry point or feature, and
// "failed" for everything else. Both success codes read ok.
TEST(SelfTestRules, CodesSayWhetherThePlatformLacksSomethingOrFailed) {
    // One row per code: the expected status, and the text for a call named "Call".
    struct Case {
        uint32_t hr;
        CheckStatus status;
        const wchar_t* text; // for the call "Call"
    };
    const Case cases[] = {
        {0x80040154u, CheckStatus::missing, L"Call failed: 0x80040154 REGDB_E_CLASSNOTREG"},
        {0x80004002u, CheckStatus::missing, L"Call failed: 0x80004002 E_NOINTERFACE"},
        {0x8007007Eu, CheckStatus::missing, L"Call failed: 0x8007007E ERROR_MOD_NOT_FOUND"},
        {0x8007007Fu, CheckStatus::missing, L"Call failed: 0x8007007F ERROR_PROC_NOT_FOUND"},
        {0x887A0004u, CheckStatus::missing, L"Call failed: 0x887A0004 DXGI_ERROR_UNSUPPORTED"},
        {0x80004001u, CheckStatus::missing, L"Call failed: 0x80004001 E_NOTIMPL"},
        {0x80070490u, CheckStatus::missing, L"Call failed: 0x80070490 ERROR_NOT_FOUND"},
        {0x88890003u, CheckStatus::missing, L"Call failed: 0x88890003 AUDCLNT_E_WRONG_ENDPOINT_TYPE"},
        {0x80004005u, CheckStatus::failed, L"Call failed: 0x80004005 E_FAIL"},
        {0x887A0005u, CheckStatus::failed, L"Call failed: 0x887A0005 DXGI_ERROR_DEVICE_REMOVED"},
        {0x88890004u, CheckStatus::failed, L"Call failed: 0x88890004 AUDCLNT_E_DEVICE_INVALIDATED"},
        {0x80070102u, CheckStatus::failed, L"Call failed: 0x80070102 WAIT_TIMEOUT"},
        {0x80070002u, CheckStatus::failed, L"Call failed: 0x80070002 ERROR_FILE_NOT_FOUND"},
        {0xC00D36B4u, CheckStatus::failed, L"Call failed: 0xC00D36B4"}, // unknown to the table: no name
        {0x00000000u, CheckStatus::ok, L"Call failed: 0x00000000"},
        {0x00000001u, CheckStatus::ok, L"Call failed: 0x00000001"}, // S_FALSE is a success
    };
    // The table holds the codes as unsigned hex so they read as written; they are cast to the
    // signed type the functions take.
    for (const Case& c : cases) {
        const int32_t hr = static_cast<int32_t>(c.hr);
        // On a mismatch the code is printed in hex, so the failing row can be found.
        EXPECT_EQ(status_for_hresult(hr), c.status) << std::hex << c.hr;
        // The name comes after the hex only for codes the function knows, as the 0xC00D36B4 row
        // shows.
        EXPECT_EQ(call_failed_text(L"Call", hr), c.text) << std::hex << c.hr;
    }
    // Win32 codes are mapped as 0x80070000 ORed with the code: 126 is 0x7E, giving 0x8007007E, and
    // 1552 is 0x610, giving 0x80070610. Zero stays zero, so success is not turned into a failure.
    EXPECT_EQ(static_cast<uint32_t>(hresult_from_win32(126)), 0x8007007Eu);
    EXPECT_EQ(static_cast<uint32_t>(hresult_from_win32(1552)), 0x80070610u);
    EXPECT_EQ(hresult_from_win32(0), 0);
}

// A line reads as status, check and detail, each pair separated by two spaces. The summary counts
// each status, and the exit code depends only on lines a recording needs.
TEST(SelfTestRules, LinesSummaryAndExitCode) {
    const SelfTestLine ok{CheckStatus::ok, L"capture.item", L"primary monitor, 1920x1080", true};
    // With an empty detail, the line ends at the check name.
    const SelfTestLine bare{CheckStatus::ok, L"audio.mmcss", L"", false};
    const SelfTestLine missing_mic{CheckStatus::missing, L"audio.microphone",
                                   L"no microphone: GetDevice failed: 0x80070490 ERROR_NOT_FOUND", false};
    const SelfTestLine failed_needed{CheckStatus::failed, L"capture.first_frame",
                                     L"no frame within 2 s: FrameArrived failed: 0x80070102 WAIT_TIMEOUT",
                                     true};
    EXPECT_EQ(self_test_line_text(ok), L"ok  capture.item  primary monitor, 1920x1080");
    EXPECT_EQ(self_test_line_text(bare), L"ok  audio.mmcss") << "no trailing spaces without a detail";
    EXPECT_EQ(self_test_line_text(missing_mic),
              L"missing  audio.microphone  no microphone: GetDevice failed: 0x80070490 ERROR_NOT_FOUND");
    // Only the prefix is compared: "failed" (6) plus two spaces, "capture.first_frame" (19) and
    // two spaces make 29 characters.
    EXPECT_EQ(self_test_line_text(failed_needed).substr(0, 29), L"failed  capture.first_frame  ");

    struct Case {
        std::vector<SelfTestLine> lines;
        const wchar_t* summary;
        int exit_code;
    };
    // The exit code is 2 as soon as any needed line is not ok, whether it is missing or failed.
    // Lines that are not needed never raise it, and an empty list gives 0.
    const Case cases[] = {
        {{ok, bare}, L"self-test: 2 ok, 0 missing, 0 failed", 0},
        {{ok, missing_mic, bare}, L"self-test: 2 ok, 1 missing, 0 failed", 0}, // not needed: still 0
        {{ok, missing_mic, failed_needed}, L"self-test: 1 ok, 1 missing, 1 failed", 2},
        {{SelfTestLine{CheckStatus::missing, L"capture.supported", L"x", true}},
         L"self-test: 0 ok, 1 missing, 0 failed",
         2}, // a needed missing line is as bad as a failed one
        {{}, L"self-test: 0 ok, 0 missing, 0 failed", 0},
    };
    // The summary counts every line, needed or not, so the second row still reports its missing
    // microphone.
    for (const Case& c : cases) {
        EXPECT_EQ(self_test_summary(c.lines), c.summary);
        EXPECT_EQ(self_test_exit_code(c.lines), c.exit_code) << c.summary;
    }
}

// The frame time is accepted as 100-ns units if it lies near the counter's arrival value converted
// to 100-ns units. Otherwise it is accepted as raw counter ticks if it lies near the counter
// itself. Both windows reach 500 ms back, inclusive. Anything else, and any zero frequency, reads
// unknown.
TEST(SelfTestRules, FrameTimeUnitComparesWithTheCounterAtArrival) {
    struct Case {
        int64_t frame_time, counter, frequency;
        FrameTimeUnit unit;
        const char* why;
    };
    // Trace for 24 MHz: 120'000'000'000 ticks are 5000 s, which is 50'000'000'000 in 100-ns units.
    // 49'999'900'000 is 100'000 units, or 10 ms, earlier. The limit of 5'000'000 units puts
    // exactly 49'995'000'000 inside, and 10'000 units further out falls outside.
    const Case cases[] = {
        // 10 MHz: both units are the same, which is 100-ns units.
        {49'999'900'000, 50'000'000'000, 10'000'000, FrameTimeUnit::hundred_ns, "10 ms before, 10 MHz"},
        // 24 MHz, 5000 s of uptime: arrival is 50'000'000'000 in 100-ns units.
        {49'999'900'000, 120'000'000'000, 24'000'000, FrameTimeUnit::hundred_ns, "10 ms before, 24 MHz"},
        {49'995'010'000, 120'000'000'000, 24'000'000, FrameTimeUnit::hundred_ns, "499 ms before"},
        {49'994'990'000, 120'000'000'000, 24'000'000, FrameTimeUnit::unknown, "501 ms before"},
        {49'995'000'000, 120'000'000'000, 24'000'000, FrameTimeUnit::hundred_ns, "exactly 500 ms before"},
        {50'000'100'000, 120'000'000'000, 24'000'000, FrameTimeUnit::hundred_ns, "10 ms after: clock skew"},
        {119'999'760'000, 120'000'000'000, 24'000'000, FrameTimeUnit::counter_ticks,
         "raw ticks, 10 ms before"},
        // 500 ms are 12'000'000 ticks at 24 MHz (5'000'000 in 100-ns units).
        {119'988'024'000, 120'000'000'000, 24'000'000, FrameTimeUnit::counter_ticks,
         "raw ticks, 499 ms before"},
        {119'987'976'000, 120'000'000'000, 24'000'000, FrameTimeUnit::unknown, "raw ticks, 501 ms before"},
        {0, 120'000'000'000, 24'000'000, FrameTimeUnit::unknown, "no time at all"},
        // The ACPI timer's odd frequency: 1000 s of uptime.
        {9'999'000'000, 3'579'545'000, 3'579'545, FrameTimeUnit::hundred_ns, "100 ms before, 3.58 MHz"},
        // 1 GHz and 100 days: counter * 10^7 does not fit in 64 bits.
        {86'399'999'900'000, 8'640'000'000'000'000, 1'000'000'000, FrameTimeUnit::hundred_ns,
         "10 ms before, 1 GHz, 100 days"},
        {49'999'900'000, 50'000'000'000, 0, FrameTimeUnit::unknown, "no frequency"},
        {50'000'000'000, 50'000'000'000, 0, FrameTimeUnit::unknown, "no frequency, the counter's own number"},
    };
    // Raw ticks: 119'999'760'000 is 240'000 ticks, or 10 ms at 24 MHz, before the counter. The 1
    // GHz row needs a conversion that avoids counter * 10^7, since 8.64e15 * 1e7 overflows a
    // signed 64-bit value. Its result 86'400'000'000'000 sits 100'000 units after the frame time.
    for (const Case& c : cases)
        EXPECT_EQ(frame_time_unit(c.frame_time, c.counter, c.frequency), c.unit) << c.why;

    // In the verdict, hundred_ns reads ok and both other units read failed.
    const Verdict good = frame_time_verdict(49'999'900'000, 120'000'000'000, 24'000'000);
    EXPECT_EQ(good.status, CheckStatus::ok);
    // The gap of 100'000 units at 100 ns each is 10 ms, shown as 10000 us.
    EXPECT_EQ(good.detail,
              L"counter 24000000 Hz; the frame time is in 100-ns units, stamped 10000 us before its arrival");
    const Verdict ticks = frame_time_verdict(119'999'760'000, 120'000'000'000, 24'000'000);
    EXPECT_EQ(ticks.status, CheckStatus::failed);
    // For ticks, the detail quotes the raw frame time and the counter instead of a gap.
    EXPECT_EQ(ticks.detail, L"counter 24000000 Hz; the frame time 119999760000 is in counter ticks (counter "
                            L"120000000000 at arrival), not 100-ns units");
    // A zero frame time is unknown, which the verdict also reports as failed.
    EXPECT_EQ(frame_time_verdict(0, 120'000'000'000, 24'000'000).status, CheckStatus::failed);
}

// The format reads ok only if the answer contains every bit of needs. The detail then shows needs
// & ~support as the lacking bits: 0x02000120 & ~0x00000100 gives 0x02000020.
TEST(SelfTestRules, FormatSupportNeedsEveryBitAndACallThatAnswers) {
    struct Case {
        const wchar_t* call;
        int32_t hr;
        uint32_t support, needs;
        CheckStatus status;
        const wchar_t* detail;
    };
    // A failed query reads missing even for E_FAIL, which status_for_hresult calls failed. Device
    // removal still reads failed.
    const Case cases[] = {
        {L"CheckFormatSupport", 0, 0x02000020u, 0x00000020u, CheckStatus::ok,
         L"CheckFormatSupport(NV12) answered 0x02000020"},
        {L"CheckFormatSupport", 0, 0x02000000u, 0x00000020u, CheckStatus::missing,
         L"CheckFormatSupport(NV12) answered 0x02000000, lacking 0x00000020"},
        {L"CheckFormatSupport", 0, 0x00000100u, 0x02000120u, CheckStatus::missing,
         L"CheckFormatSupport(NV12) answered 0x00000100, lacking 0x02000020"},
        {L"CheckFormatSupport", static_cast<int32_t>(0x80004005u), 0, 0x20u, CheckStatus::missing,
         L"CheckFormatSupport(NV12) failed: 0x80004005 E_FAIL"},
        {L"CheckFeatureSupport", static_cast<int32_t>(0x80004001u), 0, 0x20u, CheckStatus::missing,
         L"CheckFeatureSupport(NV12) failed: 0x80004001 E_NOTIMPL"},
        {L"CheckFeatureSupport", static_cast<int32_t>(0x887A0005u), 0, 0x20u, CheckStatus::failed,
         L"CheckFeatureSupport(NV12) failed: 0x887A0005 DXGI_ERROR_DEVICE_REMOVED"},
    };
    for (const Case& c : cases) {
        // The format name only appears in the detail text; the same "NV12" goes to every row.
        const Verdict v = format_support_verdict(c.call, L"NV12", c.hr, c.support, c.needs);
        EXPECT_EQ(v.status, c.status) << c.detail;
        EXPECT_EQ(v.detail, c.detail);
    }
}

// The output texture's plane views, made on a small texture: the first refused step decides.
TEST(SelfTestRules, OutputViewsNameTheStepThatFailed) {
    // failed_step -1 means every creation step succeeded. Steps 0 to 3 are the texture, the chroma
    // shader-resource view, the chroma unordered-access view and the luma unordered-access view.
    struct Case {
        int failed_step;
        uint32_t hr;
        CheckStatus status;
        const wchar_t* detail;
    };
    // E_INVALIDARG, E_NOTIMPL and DXGI_ERROR_UNSUPPORTED read missing at any step. Out-of-memory
    // and device removal read failed.
    const Case cases[] = {
        {-1, 0, CheckStatus::ok,
         L"16x16 NV12 texture with its R8G8_UNORM shader-resource view of the chroma plane, R8G8_UNORM "
         L"unordered-access view of the chroma plane and R8_UNORM unordered-access view of the luma plane"},
        {0, 0x80070057u, CheckStatus::missing,
         L"CreateTexture2D(16x16 NV12 texture) failed: 0x80070057 E_INVALIDARG"},
        {1, 0x80004001u, CheckStatus::missing,
         L"CreateShaderResourceView(R8G8_UNORM shader-resource view of the chroma plane) failed: 0x80004001 "
         L"E_NOTIMPL"},
        {2, 0x887A0004u, CheckStatus::missing,
         L"CreateUnorderedAccessView(R8G8_UNORM unordered-access view of the chroma plane) failed: "
         L"0x887A0004 "
         L"DXGI_ERROR_UNSUPPORTED"},
        {3, 0x80070057u, CheckStatus::missing,
         L"CreateUnorderedAccessView(R8_UNORM unordered-access view of the luma plane) failed: 0x80070057 "
         L"E_INVALIDARG"},
        {3, 0x8007000Eu, CheckStatus::failed,
         L"CreateUnorderedAccessView(R8_UNORM unordered-access view of the luma plane) failed: 0x8007000E "
         L"E_OUTOFMEMORY"},
        {0, 0x887A0005u, CheckStatus::failed,
         L"CreateTexture2D(16x16 NV12 texture) failed: 0x887A0005 DXGI_ERROR_DEVICE_REMOVED"},
    };
    for (const Case& c : cases) {
        // The fields are the texture format, the luma view format, the chroma view format, width,
        // height, the failing step and its code. The success detail names all three views with
        // these formats.
        const Verdict v = output_views_verdict(
            {L"NV12", L"R8_UNORM", L"R8G8_UNORM", 16, 16, c.failed_step, static_cast<int32_t>(c.hr)});
        EXPECT_EQ(v.status, c.status) << c.failed_step << " " << std::hex << c.hr;
        EXPECT_EQ(v.detail, c.detail);
    }
}

TEST(SelfTestRules, NEditionsEndInAnUpperCaseN) {
    // The name must end in an upper-case N that follows at least one other character, so "N" alone
    // and the empty string are not N editions. "EnterpriseSN" is one, while "EnterpriseS" is not.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"Professional", false}, {L"ProfessionalN", true}, {L"CoreN", true}, {L"EnterpriseSN", true},
        {L"EnterpriseS", false},  {L"Core", false},         {L"N", false},    {L"", false},
        {L"Education", false}};
    // The wide name is narrowed character by character for the failure message; that is enough for
    // these ASCII names.
    for (const auto& [edition, n] : cases)
        EXPECT_EQ(edition_is_n(edition), n) << std::string(edition, edition + wcslen(edition));
}

} // namespace
