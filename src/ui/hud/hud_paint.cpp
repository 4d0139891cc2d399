// Painting the HUD's display window: background and frame, badge, elapsed time, the two meters and
// the free space. Colours come from the system, so high-contrast themes are followed.
#include <cwchar>

#include "core/app.h"
#include "core/recording.h"
#include "ui/hud/hud.h"

namespace {

// Converts the portable layout rectangle into a Win32 RECT field by field, since both hold left,
// top, right and bottom in that order.
RECT to_rect(const HudRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

void draw_text(HDC dc, const wchar_t* text, const HudRect& where, UINT flags) {
    RECT r = to_rect(where);
    // DT_SINGLELINE is required for DT_VCENTER to take effect, and DT_NOPREFIX stops an '&' in the
    // text from being drawn as an underline under the next character.
    DrawTextW(dc, text, -1, &r, flags | DT_SINGLELINE | DT_NOPREFIX);
}

void draw_meter(HDC dc, const HudRect& where, const MeterState& meter) {
    RECT r = to_rect(where);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    if (!meter.off) {
        // The bar width follows the linear level, while meter.percent (square-rooted) only decides
        // when a repaint happens; for example, a 150-pixel meter at level 0.5 fills 74 pixels.
        const int fill = meter_fill_width(where.width(), meter.level);
        if (fill > 0) {
            // The bar starts one pixel inside the frame on every side, matching the two pixels
            // that meter_fill_width subtracts from the width.
            const RECT bar{r.left + 1, r.top + 1, r.left + 1 + fill, r.bottom - 1};
            FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
    }
    // The frame is drawn last so it stays on top of the background and the bar's edges.
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
}

} // namespace

void paint_hud_display(HDC dc, const RECT& client) {
    HIGHCONTRASTW contrast{sizeof contrast, 0, nullptr};
    // If the query fails, the panel is painted with the normal button-face colours.
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON);
    const COLORREF text = GetSysColor(high ? COLOR_WINDOWTEXT : COLOR_BTNTEXT);
    const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF accent_text = GetSysColor(COLOR_HIGHLIGHTTEXT);

    FillRect(dc, &client, GetSysColorBrush(high ? COLOR_WINDOW : COLOR_BTNFACE));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    // High contrast gets a second frame one pixel inside the first, so the border is two pixels
    // thick.
    if (high) {
        const RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        FrameRect(dc, &inner, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    SetBkMode(dc, TRANSPARENT);
    const HudLayout& l = hud.layout;
    // The original font is kept and selected back at the end, so the DC goes back to the caller
    // with its own font.
    const HGDIOBJ old_font = SelectObject(dc, hud.bold_font);

    RECT badge = to_rect(l.badge);
    FillRect(dc, &badge, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, accent_text);
    // The badge reads the recording state at paint time rather than from a cached copy in hud.
    draw_text(dc, hud_badge_text(recording.active, recording.paused), l.badge, DT_CENTER | DT_VCENTER);

    SetTextColor(dc, text);
    draw_text(dc, hud.elapsed_text, l.time, DT_RIGHT | DT_VCENTER | DT_END_ELLIPSIS);

    SelectObject(dc, hud.normal_font);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    SetTextColor(dc, hud.mic.off ? grey : text);
    draw_text(dc, hud.mic.off ? L"Mic off" : L"Mic", l.mic_label, DT_VCENTER | DT_END_ELLIPSIS);
    draw_meter(dc, l.mic_meter, hud.mic);
    SetTextColor(dc, hud.system.off ? grey : text);
    draw_text(dc, hud.system.off ? L"System off" : L"System", l.system_label, DT_VCENTER | DT_END_ELLIPSIS);
    draw_meter(dc, l.system_meter, hud.system);
    SetTextColor(dc, hud.free_low ? accent : text);
    draw_text(dc, hud.free_text, l.free, DT_VCENTER | DT_END_ELLIPSIS);
    SelectObject(dc, old_font);
}
