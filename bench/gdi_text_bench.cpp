// DrawTextW of one 40-character line with cached glyphs: the goal is at most 20 us a call.
// Measured for the paths the controls take: transparent text on a surface, opaque white on
// black for text bitmaps, and the DT_CALCRECT measurement that precedes it.
#include <cstdio>
#include <cwchar>

#include <benchmark/benchmark.h>

#include "SecondsReporter.h"
#include "platform/gdi.h"
#include "platform/testing.h"

namespace {

const wchar_t kLine[] = L"Tessaly 2026-05-14 08:30:00 front (x1.0)";  // 40 characters
// The array holds 41 wide characters because the literal's terminating null is counted, so Draw
// passes 40 to leave it out.
static_assert(sizeof(kLine) / sizeof(kLine[0]) == 41);

class Surface {
public:
    Surface()
    {
        platform::testing::PinFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        // 400 by 30 pixels matches the rectangle Draw builds, so the text always fits the 32-bit
        // surface.
        info.bmiHeader.biWidth = 400;
        info.bmiHeader.biHeight = 30;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        // The bitmap and font that were selected before are kept so the destructor can select them
        // back before deleting its own objects.
        m_oldBitmap = SelectObject(m_dc, m_bitmap);
        LOGFONTW lf = {};
        lf.lfHeight = 13;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = ANTIALIASED_QUALITY;
        lf.lfPitchAndFamily = VARIABLE_PITCH | FF_MODERN;
        wcscpy(lf.lfFaceName, L"Verdana");
        m_font = CreateFontIndirectW(&lf);
        m_oldFont = SelectObject(m_dc, m_font);
        SetTextColor(m_dc, RGB(182, 199, 215));
        Draw(DT_SINGLELINE | DT_VCENTER);  // renders and caches every glyph
    }
    ~Surface()
    {
        // The defaults are restored first because GDI objects should not be deleted while they are
        // still selected into a device context.
        SelectObject(m_dc, m_oldFont);
        SelectObject(m_dc, m_oldBitmap);
        DeleteObject(m_font);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    // A fresh rectangle is built on every call, so a DT_CALCRECT call that rewrites it cannot
    // shrink the area of later draws; the return value is DrawTextW's text height.
    int Draw(UINT format) const
    {
        RECT rect = {0, 0, 400, 30};
        return DrawTextW(m_dc, kLine, 40, &rect, format);
    }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HGDIOBJ m_oldFont = nullptr;
};

// The function-local static is built once, on first use, so the glyph-caching draw in the
// constructor runs before any timed loop, and all three benchmarks share one device context.
Surface& TheSurface()
{
    static Surface surface;
    return surface;
}

void BM_DrawTextTransparent(benchmark::State& state)
{
    Surface& surface = TheSurface();
    SetBkMode(surface.Dc(), TRANSPARENT);
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.Draw(DT_SINGLELINE | DT_VCENTER));
}
BENCHMARK(BM_DrawTextTransparent);

void BM_DrawTextOpaque(benchmark::State& state)
{
    Surface& surface = TheSurface();
    SetBkMode(surface.Dc(), OPAQUE);
    SetBkColor(surface.Dc(), RGB(0, 0, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.Draw(DT_NOCLIP));
    SetBkMode(surface.Dc(), TRANSPARENT);
}
BENCHMARK(BM_DrawTextOpaque);

void BM_DrawTextCalcRect(benchmark::State& state)
{
    Surface& surface = TheSurface();
    // DT_CALCRECT only measures the text and draws nothing.
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.Draw(DT_CALCRECT));
}
BENCHMARK(BM_DrawTextCalcRect);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Seconds looks results up by benchmark name, so these strings must match the registered
    // function names; 20e-6 is the 20 microsecond limit.
    reporter.Figure("DrawTextW, 40 characters, cached glyphs, a call",
                    reporter.Seconds("BM_DrawTextTransparent"), bench::kMicroseconds,
                    bench::AtMost(20e-6));
    reporter.Figure("DT_CALCRECT alone, a call", reporter.Seconds("BM_DrawTextCalcRect"),
                    bench::kMicroseconds);
    benchmark::Shutdown();
    return reporter.Finish();
}
