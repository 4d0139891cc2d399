#pragma once
// The self-test's rules: what a failed call's code makes of a check, the line and summary texts, the
// exit code, and the verdicts that need no platform (the frame-time unit, a format's support bits, the
// "N" edition). Portable: no Windows header.
#include <cstdint>
#include <string>
#include <vector>

// `ok`: it works. `missing`: this machine's platform lacks it. `failed`: it is there but did not work.
enum class CheckStatus { ok, missing, failed };

struct SelfTestLine {
    CheckStatus status;
    std::wstring check; // a short name without spaces, for example "gpu.convert.nv12"
    std::wstring
        detail; // what was found; for every line that is not ok, the call and its HRESULT or error code
    // True when a recording with the current settings needs this check to be ok (a missing microphone
    // matters only when the settings record one).
    bool needed;
};

// "ok", "missing" or "failed".
const wchar_t* check_status_name(CheckStatus status);

// A failed call's code: missing for the codes that say the platform lacks the thing (class not
// registered, no such interface, DLL or entry point, not implemented, unsupported, no such device),
// failed for every other failure, ok for a success code.
CheckStatus status_for_hresult(int32_t hr);

// "CALL failed: 0x80040154 REGDB_E_CLASSNOTREG" (the name only for codes the table knows).
std::wstring call_failed_text(const wchar_t* call, int32_t hr);

// HRESULT_FROM_WIN32 of a system error code (0 stays 0).
int32_t hresult_from_win32(uint32_t error);

// The line as printed: "STATUS  CHECK  DETAIL" (two spaces between the parts; no trailing spaces when
// the detail is empty).
std::wstring self_test_line_text(const SelfTestLine& line);

// The last line: "self-test: N ok, N missing, N failed".
std::wstring self_test_summary(const std::vector<SelfTestLine>& lines);

// 0 when every needed line is ok (a recording can work here with the current settings), 2 otherwise.
int self_test_exit_code(const std::vector<SelfTestLine>& lines);

// What a frame's SystemRelativeTime turned out to count, compared with the performance counter read
// when the frame arrived: 100-ns units (what the program converts from), raw counter ticks, or neither.
// A unit matches when the frame time lies within frame_time_tolerance_ms of the arrival in that unit
// (a frame is stamped shortly before it arrives). At 10 MHz both units are the same: 100-ns units.
enum class FrameTimeUnit { hundred_ns, counter_ticks, unknown };
inline constexpr int64_t frame_time_tolerance_ms = 500;
FrameTimeUnit frame_time_unit(int64_t frame_time, int64_t counter_at_arrival, int64_t frequency);

struct Verdict {
    CheckStatus status;
    std::wstring detail;
};

// The frame-time check: ok for 100-ns units, failed otherwise; the detail gives the counter's frequency,
// the unit found and how long before its arrival the frame was stamped.
Verdict frame_time_verdict(int64_t frame_time, int64_t counter_at_arrival, int64_t frequency);

// A format the stages use, from `call`'s answer (CheckFormatSupport, or CheckFeatureSupport for the
// second set of bits): missing when the call fails (E_FAIL is CheckFormatSupport's documented answer for
// a format the device does not know) or when a needed support bit is absent; the detail names the call
// and what it answered.
Verdict format_support_verdict(const wchar_t* call, const wchar_t* format, int32_t hr, uint32_t support,
                               uint32_t needs);

// The output texture as the conversion writes it, made on a small texture of `format` (NV12 or P010)
// in the stages' order: the texture (bound for shader resources and unordered access), the chroma
// plane's shader-resource view, its unordered-access view, the luma plane's unordered-access view.
// `failed_step` is the index of the first call that failed (its name and code in `call`, `hr`), or -1
// when all four were made. A step the device refuses with E_INVALIDARG, E_NOTIMPL or
// DXGI_ERROR_UNSUPPORTED is missing (this device cannot write the format that way); another code
// follows status_for_hresult. The detail names the texture, each view made and the step that failed.
struct OutputViewSteps {
    const wchar_t* format;      // L"NV12" or L"P010"
    const wchar_t* luma_view;   // L"R8_UNORM" / L"R16_UNORM"
    const wchar_t* chroma_view; // L"R8G8_UNORM" / L"R16G16_UNORM"
    uint32_t width, height;
    int failed_step;
    int32_t hr;
};
Verdict output_views_verdict(const OutputViewSteps& steps);

// An edition name as the registry's EditionID gives it ("Professional", "CoreN", "EnterpriseSN"): the
// "N" editions, which ship without Media Foundation, end in an upper-case N.
bool edition_is_n(const std::wstring& edition);
