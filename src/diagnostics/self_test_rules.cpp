/*
 * Maps failed calls' HRESULTs to check statuses through one table of known codes. It also formats
 * the self-test's result lines, summary and exit code, and judges the checks that need no platform
 * call: the frame-time unit, a format's support bits, the output texture and its views, and the
 * edition name. call_failed_text, status_for_hresult and the verdict functions all share the same
 * lookup (known) and hex formatting. This lets the codes' names and their missing-or-failed choice
 * stay consistent in every detail text.
 */
#include "diagnostics/self_test_rules.h"

#include <algorithm>

#include "base/mul_div.h"
#include "core/text_format.h"

namespace {

// One row of the lookup table: the code as unsigned bits, its printed name, and the status it
// gives a check. Codes absent from the table count as failed.
struct KnownCode {
    uint32_t code;
    const wchar_t* name;
    CheckStatus status;
};

// The codes that say the platform lacks something, and a few common failures worth naming.
constexpr KnownCode known_codes[] = {
    {0x80040154u, L"REGDB_E_CLASSNOTREG", CheckStatus::missing},
    {0x80040111u, L"CLASS_E_CLASSNOTAVAILABLE", CheckStatus::missing},
    {0x80004002u, L"E_NOINTERFACE", CheckStatus::missing},
    {0x80004001u, L"E_NOTIMPL", CheckStatus::missing},
    {0x8007007Eu, L"ERROR_MOD_NOT_FOUND", CheckStatus::missing},
    {0x8007007Fu, L"ERROR_PROC_NOT_FOUND", CheckStatus::missing},
    {0x80070490u, L"ERROR_NOT_FOUND", CheckStatus::missing},
    {0x887A0004u, L"DXGI_ERROR_UNSUPPORTED", CheckStatus::missing},
    {0x80004005u, L"E_FAIL", CheckStatus::failed},
    {0x80070057u, L"E_INVALIDARG", CheckStatus::failed},
    {0x8007000Eu, L"E_OUTOFMEMORY", CheckStatus::failed},
    {0x80070005u, L"E_ACCESSDENIED", CheckStatus::failed},
    {0x80070102u, L"WAIT_TIMEOUT", CheckStatus::failed},
    {0x887A0005u, L"DXGI_ERROR_DEVICE_REMOVED", CheckStatus::failed},
    {0x88890004u, L"AUDCLNT_E_DEVICE_INVALIDATED", CheckStatus::failed},
    // A render endpoint that refuses the loopback flag: this audio stack has no loopback.
    {0x88890003u, L"AUDCLNT_E_WRONG_ENDPOINT_TYPE", CheckStatus::missing},
    {0x80070002u, L"ERROR_FILE_NOT_FOUND", CheckStatus::failed},
    {0x88890008u, L"AUDCLNT_E_UNSUPPORTED_FORMAT", CheckStatus::failed},
    {0x8889000Au, L"AUDCLNT_E_DEVICE_IN_USE", CheckStatus::failed},
};

// A linear search over the table. HRESULTs are negative as int32_t, so the comparison is done on
// the unsigned bit pattern.
const KnownCode* known(int32_t hr) {
    for (const KnownCode& k : known_codes)
        if (k.code == static_cast<uint32_t>(hr)) return &k;
    return nullptr;
}

// Eight upper-case hex digits, zero-padded: 5 prints as 0x00000005.
std::wstring hex(uint32_t value) {
    wchar_t text[16];
    format_text(text, 16, L"0x%08X", value);
    return text;
}

} // namespace

// Every value other than ok and missing, including one outside the enum, falls through to
// "failed".
const wchar_t* check_status_name(CheckStatus status) {
    switch (status) {
    case CheckStatus::ok: return L"ok";
    case CheckStatus::missing: return L"missing";
    case CheckStatus::failed: break;
    }
    return L"failed";
}

// Any non-negative code is a success, including positive ones such as S_FALSE.
CheckStatus status_for_hresult(int32_t hr) {
    if (hr >= 0) return CheckStatus::ok;
    const KnownCode* k = known(hr);
    return k ? k->status : CheckStatus::failed;
}

// For example, "CoCreateInstance failed: 0x80040154 REGDB_E_CLASSNOTREG". A code missing from the
// table gets only its hex value.
std::wstring call_failed_text(const wchar_t* call, int32_t hr) {
    std::wstring text = std::wstring(call) + L" failed: " + hex(static_cast<uint32_t>(hr));
    if (const KnownCode* k = known(hr)) text += std::wstring(L" ") + k->name;
    return text;
}

// The low 16 bits go under the Win32 facility with the failure bit set. Error 5 becomes 0x80070005
// (E_ACCESSDENIED), and 0 stays success.
int32_t hresult_from_win32(uint32_t error) {
    return error == 0 ? 0 : static_cast<int32_t>((error & 0xFFFFu) | 0x80070000u);
}

std::wstring self_test_line_text(const SelfTestLine& line) {
    std::wstring text = std::wstring(check_status_name(line.status)) + L"  " + line.check;
    if (!line.detail.empty()) text += L"  " + line.detail;
    return text;
}

std::wstring self_test_summary(const std::vector<SelfTestLine>& lines) {
    // Counts are indexed by the enum's order: ok 0, missing 1, failed 2.
    size_t counts[3] = {0, 0, 0};
    for (const SelfTestLine& line : lines)
        ++counts[static_cast<int>(line.status)];
    return L"self-test: " + std::to_wstring(counts[0]) + L" ok, " + std::to_wstring(counts[1]) +
           L" missing, " + std::to_wstring(counts[2]) + L" failed";
}

// Lines that are not needed never affect the result, and an empty list gives 0.
int self_test_exit_code(const std::vector<SelfTestLine>& lines) {
    for (const SelfTestLine& line : lines)
        if (line.needed && line.status != CheckStatus::ok) return 2;
    return 0;
}

// Tries 100-ns units first, so at 10 MHz, where both units agree, hundred_ns wins. At 3 MHz with a
// counter of 3,000,000,000 (1000 s), arrival is 10,000,000,000 in 100-ns units. A frame_time of
// 9,999,900,000 lies within 5,000,000 of it, so the unit is hundred_ns. A frame_time of
// 2,999,970,000 lies within the tick tolerance of 1,500,000 instead, so the unit is counter_ticks.
FrameTimeUnit frame_time_unit(int64_t frame_time, int64_t counter_at_arrival, int64_t frequency) {
    // A zero or negative frequency cannot be scaled from, so the unit stays unknown.
    if (frequency <= 0) return FrameTimeUnit::unknown;
    const auto within = [](int64_t a, int64_t b, int64_t tolerance) {
        const int64_t d = a > b ? a - b : b - a;
        return d <= tolerance;
    };
    const int64_t arrival_100ns = mul_div_i64(counter_at_arrival, 10000000, frequency);
    if (within(frame_time, arrival_100ns, frame_time_tolerance_ms * 10000)) return FrameTimeUnit::hundred_ns;
    if (within(frame_time, counter_at_arrival, mul_div_i64(frame_time_tolerance_ms, frequency, 1000)))
        return FrameTimeUnit::counter_ticks;
    return FrameTimeUnit::unknown;
}

Verdict frame_time_verdict(int64_t frame_time, int64_t counter_at_arrival, int64_t frequency) {
    const FrameTimeUnit unit = frame_time_unit(frame_time, counter_at_arrival, frequency);
    wchar_t text[256];
    if (unit == FrameTimeUnit::hundred_ns) {
        // Both sides are in microseconds: the arrival counter scaled to us, minus frame_time / 10.
        // In the 3 MHz example above that is 1,000,000,000 - 999,990,000 = 10,000 us.
        const int64_t before_us =
            mul_div_i64(counter_at_arrival, 1000000, frequency) - frame_time / 10; // may be slightly < 0
        format_text(text, 256,
                    L"counter %lld Hz; the frame time is in 100-ns units, stamped %lld us before its arrival",
                    static_cast<long long>(frequency), static_cast<long long>(before_us));
        return {CheckStatus::ok, text};
    }
    format_text(text, 256,
                L"counter %lld Hz; the frame time %lld is %ls (counter %lld at arrival), not 100-ns units",
                static_cast<long long>(frequency), static_cast<long long>(frame_time),
                unit == FrameTimeUnit::counter_ticks ? L"in counter ticks" : L"in no known unit",
                static_cast<long long>(counter_at_arrival));
    return {CheckStatus::failed, text};
}

Verdict format_support_verdict(const wchar_t* call, const wchar_t* format, int32_t hr, uint32_t support,
                               uint32_t needs) {
    if (hr < 0) {
        const std::wstring named = std::wstring(call) + L"(" + format + L")";
        // E_FAIL (0x80004005) counts as missing here, not failed. Every other failing code follows
        // status_for_hresult.
        return {hr == static_cast<int32_t>(0x80004005u) ? CheckStatus::missing : status_for_hresult(hr),
                call_failed_text(named.c_str(), hr)};
    }
    const std::wstring named = std::wstring(call) + L"(" + format + L") answered " + hex(support);
    // All bits of needs must be present, so needs 0 always passes. Support 0x5 with needs 0x7 is
    // missing, lacking 0x00000002.
    if ((support & needs) != needs)
        return {CheckStatus::missing, named + L", lacking " + hex(needs & ~support)};
    return {CheckStatus::ok, named};
}

Verdict output_views_verdict(const OutputViewSteps& s) {
    const std::wstring texture =
        std::to_wstring(s.width) + L"x" + std::to_wstring(s.height) + L" " + s.format + L" texture";
    const std::wstring views[] = {std::wstring(s.chroma_view) + L" shader-resource view of the chroma plane",
                                  std::wstring(s.chroma_view) + L" unordered-access view of the chroma plane",
                                  std::wstring(s.luma_view) + L" unordered-access view of the luma plane"};
    if (s.failed_step < 0)
        return {CheckStatus::ok, texture + L" with its " + views[0] + L", " + views[1] + L" and " + views[2]};
    const wchar_t* const calls[] = {L"CreateTexture2D", L"CreateShaderResourceView",
                                    L"CreateUnorderedAccessView", L"CreateUnorderedAccessView"};
    // Any index above 3 is clamped to 3, the last call. Step 0 names the texture, and step k names
    // views[k - 1].
    const int step = std::min(s.failed_step, 3);
    const std::wstring call =
        std::wstring(calls[step]) + L"(" + (step == 0 ? texture : views[step - 1]) + L")";
    const auto code = static_cast<uint32_t>(s.hr);
    // These three codes mean that the device refuses to write the format that way, so the check is
    // missing rather than failed.
    const bool refused = code == 0x80070057u /* E_INVALIDARG */ || code == 0x80004001u /* E_NOTIMPL */ ||
                         code == 0x887A0004u /* DXGI_ERROR_UNSUPPORTED */;
    const CheckStatus status = refused ? CheckStatus::missing : status_for_hresult(s.hr);
    // A failed step whose code is a success code must still not read as ok, so it becomes failed.
    return {status == CheckStatus::ok ? CheckStatus::failed : status, call_failed_text(call.c_str(), s.hr)};
}

// "CoreN" is true. "Enterprise" and a lone "N" are false.
bool edition_is_n(const std::wstring& edition) {
    return edition.size() > 1 && edition.back() == L'N';
}
