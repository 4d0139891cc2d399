/*
 * Pure computations behind the HUD: DPI scaling, meter decay, percent and bar width, the badge,
 * button and free-space texts, and the panel's geometry. The measured text sizes go into
 * layout_hud_panel, whose width and height then go to place_hud_panel for the screen position.
 * step_meter chains decay_meter_level and meter_percent and reports whether anything visible
 * changed.
 */
#include "ui/hud/hud_rules.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/windows_version.h"
#include "core/text_format.h"

int dpi_scale(int value, unsigned dpi) {
    const int64_t product = static_cast<int64_t>(value) * dpi;
    // Adding 48 (half of 96) rounds to nearest. For example, 12 at 144 DPI gives (1728+48)/96 =
    // 18, and 1 at 120 DPI gives 168/96 = 1; int64 keeps the product from overflowing.
    const int64_t rounded = product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96);
    return static_cast<int>(rounded);
}

bool hud_capture_exclusion_works(uint32_t major, uint32_t build) {
    return windows_build_19041_or_newer(major, build);
}

float decay_meter_level(float previous, float sample) {
    // A louder sample takes over at once; only falling is gradual.
    const float level = std::max(sample, previous * 0.7f);
    return level < 0.003f ? 0.0f : level;
}

int meter_percent(float level) {
    if (level <= 0.0f) return 0;
    // The square root makes quiet levels visible: level 0.25 gives 50, and 0.01 gives 10.
    return std::min(100, static_cast<int>(std::sqrt(level) * 100.0f + 0.5f));
}

bool step_meter(MeterState& meter, float sample) {
    // Any negative sample counts as off; it decays the level towards zero instead of dropping it.
    const bool off = sample < 0.0f;
    meter.level = decay_meter_level(meter.level, off ? 0.0f : sample);
    const int percent = meter_percent(meter.level);
    // A level change that leaves the percent and off flag unchanged reports no repaint.
    if (off == meter.off && percent == meter.percent) return false;
    meter.off = off;
    meter.percent = percent;
    return true;
}

int meter_fill_width(int meter_width, float level) {
    if (level <= 0.0f) return 0;
    const int inner = std::max(0, meter_width - 2);
    // For a width of 150 at level 1 the fill is 148, exactly the inner width; widths under 2 give
    // 0.
    return static_cast<int>(static_cast<float>(inner) * level + 0.5f);
}

const wchar_t* hud_badge_text(bool active, bool paused) {
    if (!active) return L"STARTING";
    return paused ? L"PAUSED" : L"REC";
}

const wchar_t* hud_pause_button_text(bool paused) {
    return paused ? L"Resume recording" : L"Pause recording";
}

void hud_free_space_text(bool known, uint64_t free_bytes, bool low, wchar_t (&out)[hud_free_capacity]) {
    if (!known) {
        // When not known, `low` is ignored.
        copy_text(out, hud_free_capacity, L"Free: unknown");
        return;
    }
    constexpr uint64_t tib = uint64_t{1} << 40, gib = uint64_t{1} << 30, mib = uint64_t{1} << 20;
    wchar_t amount[96]; // at most 95 characters
    // The thresholds are binary units: 1.5 × 2^30 bytes gives "Free: 1.5 GB"; below 2^30 the MB
    // count is truncated.
    if (free_bytes >= tib)
        format_text(amount, std::size(amount), L"Free: %.1f TB", static_cast<double>(free_bytes) / tib);
    else if (free_bytes >= gib)
        format_text(amount, std::size(amount), L"Free: %.1f GB", static_cast<double>(free_bytes) / gib);
    else
        format_text(amount, std::size(amount), L"Free: %llu MB",
                    static_cast<unsigned long long>(free_bytes / mib));
    format_text(out, hud_free_capacity, L"%ls%ls", amount, low ? L" (low)" : L"");
}

HudLayout layout_hud_panel(const HudTextMetrics& m, unsigned dpi) {
    const auto S = [dpi](int v) { return dpi_scale(v, dpi); };
    // 96-DPI sizes scaled once: outer margin, gap, meter width and height, button-strip height,
    // and the padding added to buttons, badge width and badge height.
    const int P = S(12), G = S(8), MW = S(150), MH = S(8), BH = S(28), BP = S(14), LP = S(10), VP = S(4);
    const int hN = m.normal_height > 0 ? m.normal_height : S(14);
    const int hB = m.bold_height > 0 ? m.bold_height : S(18);
    const int BW = std::max(m.bold_starting, m.bold_paused) + 2 * LP;
    const int TW = m.bold_reserved_time;
    const int LW = std::max(m.normal_mic_off, m.normal_system_off);
    const int FW = std::max({m.normal_free[0], m.normal_free[1], m.normal_free[2]});
    const int PBW = std::max(m.normal_pause, m.normal_resume) + 2 * BP;
    const int SBW = m.normal_stop + 2 * BP;

    const int BT = hB + 2 * VP;
    const int RH = std::max(hN, MH);
    const int CW = PBW + G + SBW;
    // Content width is the widest of the badge-plus-time row, the label-plus-meter rows, the free
    // line and the button strip.
    const int K = std::max(std::max(TW + BW, MW + LW) + G, std::max(FW, CW));

    HudLayout l{};
    l.badge = {P, P, P + BW, P + BT};
    l.time = {P + BW + G, P, P + K, P + BT};
    const int T2 = P + BT + G;
    // RH is at least MH, so the offset is never negative.
    const int meter_top_offset = (RH - MH) / 2;
    l.mic_label = {P, T2, P + LW, T2 + RH};
    l.mic_meter = {P + LW + G, T2 + meter_top_offset, P + LW + G + MW, T2 + meter_top_offset + MH};
    const int T3 = T2 + RH + G;
    l.system_label = {P, T3, P + LW, T3 + RH};
    l.system_meter = {P + LW + G, T3 + meter_top_offset, P + LW + G + MW, T3 + meter_top_offset + MH};
    const int T4 = T3 + RH + G;
    l.free = {P, T4, P + K, T4 + hN};
    const int T5 = T4 + hN + G;

    l.width = K + 2 * P;
    // At 96 DPI with font heights 14 and 18: 24+26+28+32+14+28 = 152, leaving margin P below the
    // strip that starts at T5 = 112.
    l.height = 2 * P + BT + 2 * RH + 4 * G + hN + BH;
    l.controls_x = P;
    l.controls_y = T5;
    l.controls_width = CW;
    l.controls_height = BH;
    l.pause_width = PBW;
    l.stop_x = PBW + G;
    l.stop_width = SBW;
    return l;
}

HudPoint place_hud_panel(const HudRect& work, int width, int height, unsigned dpi) {
    const int EM = dpi_scale(16, dpi);
    // For a 1920-wide work area, width 200 at 96 DPI: x = 1920−16−200 = 1704; the max stops a
    // panel that is too large from going left of or above the area.
    return {std::max(work.left, work.right - EM - width), std::max(work.top, work.bottom - EM - height)};
}
