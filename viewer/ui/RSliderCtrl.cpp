/*
 * Draws a skinned slider and turns left-button presses and drags into a position between m_fMin
 * and m_fMax, reported to the parent window. SetImages9 or SetImages stores the picture names, and
 * Build renders them into client-sized bar, background and thumb surfaces. SetPos and the mouse
 * handlers change m_fPos, clamp it and call Redraw. Redraw marks the cached composite dirty, and
 * Paint recomposes it in Compose before copying it to the screen. A size change runs Build again
 * from the stored names, so pictures must be given before the slider shows anything.
 */
#include "ui/RSliderCtrl.h"

#include <algorithm>
#include <cmath>

#include "ui/ControlMessages.h"
#include "ui/ControlPaint.h"
#include "ui/LayeredWindow.h"
#include "ui/NinePatch.h"
#include "ui/SkinImage.h"

CRSliderCtrl::CRSliderCtrl() : CDPIWnd(this) {}

// A window that still exists is destroyed here, so the handle never outlives the object.
CRSliderCtrl::~CRSliderCtrl()
{
    if (GetSafeHwnd())
        DestroyWindow();
}

void CRSliderCtrl::SetImages9(const std::wstring& bar9, const std::wstring& background9,
                              const std::wstring& thumbNormal, const std::wstring& thumbOver,
                              const std::wstring& thumbPressed, int barWidth, int barHeight)
{
    // Stored as given and nine-patch; Build then draws both bars as strips across the middle, with
    // no parent copy.
    m_pictures = {true,     true,     bar9, background9, {thumbNormal, thumbOver, thumbPressed},
                  barWidth, barHeight};
    Build(nullptr);
    Redraw();
}

void CRSliderCtrl::SetImages(const std::wstring& full, const std::wstring& empty,
                             const std::wstring& thumbNormal, const std::wstring& thumbOver,
                             const std::wstring& thumbPressed, CDC* parentBackground, int barWidth,
                             int barHeight)
{
    m_pictures = {true,     false,    full, empty, {thumbNormal, thumbOver, thumbPressed},
                  barWidth, barHeight};
    // Drops any earlier parent copy so that only the one Build takes from parentBackground is
    // used.
    m_dcParent.Release();
    Build(parentBackground);
    Redraw();
}

void CRSliderCtrl::Build(CDC* parentBackground)
{
    // Before any pictures are set there is nothing to build; sizes and thumbs keep their old
    // values.
    if (!m_pictures.given)
        return;
    CDC* dc = GetDC();
    if (!dc)
        return;
    GetClientRect(&m_rcClient);
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    // Orientation follows the shape: wider than tall is horizontal, so a square slider is
    // vertical.
    m_bHorizontal = ch < cw ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        // An empty thumb name leaves that state with no surface, and Compose then skips it.
        if (m_pictures.thumb[i].empty())
            m_dcThumb[i].Release();
        else
            LoadSkinImage(dc, m_dcThumb[i], m_pictures.thumb[i]);
    }
    m_dcBar.Create(dc, cw, ch);
    m_dcBackground.Create(dc, cw, ch);
    if (m_pictures.nine) {
        // The bars are drawn at their thickness across the slider's middle.
        const int margin =
            m_bHorizontal ? (ch - m_pictures.barHeight) / 2 : (cw - m_pictures.barWidth) / 2;
        // Example: a horizontal slider 20 high with barHeight 6 gives margin (20-6)/2 = 7 and a
        // strip 6 thick copied at y = 7.
        const int thickness = (m_bHorizontal ? ch : cw) - 2 * margin;
        for (auto [surface, name] :
             {std::pair{&m_dcBar, &m_pictures.bar}, {&m_dcBackground, &m_pictures.background}}) {
            COffscreenDC strip(dc, m_bHorizontal ? cw : thickness, m_bHorizontal ? thickness : ch);
            GetNinePatch()->Draw(strip, *name);
            if (strip.IsCreated() && surface->IsCreated())
                surface->GetDC()->BitBlt(m_bHorizontal ? 0 : margin, m_bHorizontal ? margin : 0,
                                         strip.GetWidth(), strip.GetHeight(), strip.GetDC(), 0, 0,
                                         SRCCOPY);
        }
    } else {
        DrawSkinImage(m_dcBar, m_pictures.bar);
        DrawSkinImage(m_dcBackground, m_pictures.background);
        CopyParentBackground(*this, dc, parentBackground, m_dcParent);
    }
    // The thumb is centred across the slider.
    const COffscreenDC& thumb = m_dcThumb[0];
    m_nHalfThumb = 0;
    m_nThumbOffset = 0;
    if (thumb.IsCreated()) {
        const int along = m_bHorizontal ? thumb.GetWidth() : thumb.GetHeight();
        const int across = m_bHorizontal ? thumb.GetHeight() : thumb.GetWidth();
        const int room = m_bHorizontal ? ch : cw;
        // Half the thumb rounded up: an 11-pixel thumb gives 6, which Travel subtracts at each
        // end.
        m_nHalfThumb = (along + 1) / 2;
        if (across < room)
            m_nThumbOffset = (room - across) / 2;
    }
    ReleaseDC(dc);
    // Releasing the composite makes the next Paint create it again at the new client size.
    m_dcComposite.Release();
    m_bDirty = 1;
}

// Example: 200 pixels long with an 11-pixel thumb gives 200 - 2*6 = 188.
int CRSliderCtrl::Travel() const
{
    const int length =
        m_bHorizontal ? m_rcClient.right - m_rcClient.left : m_rcClient.bottom - m_rcClient.top;
    return length - 2 * m_nHalfThumb;
}

void CRSliderCtrl::Clamp()
{
    // The negated comparison also catches NaN, which fails every comparison, and sets it to the
    // minimum.
    if (!(m_fPos >= m_fMin))  // also a position that is not a number
        m_fPos = m_fMin;
    if (m_fPos > m_fMax)
        m_fPos = m_fMax;
}

LPARAM CRSliderCtrl::Value() const
{
    // Rounded half up: 30.5 gives 31. A vertical slider reports m_fMax less that, 69.
    const float rounded = std::floor(m_fPos + 0.5f);
    return m_bHorizontal ? LPARAM(rounded) : LPARAM(m_fMax - rounded);
}

void CRSliderCtrl::SetPos(float value)
{
    m_fPos = value;
    Clamp();
    Redraw();
}

// Paints at once instead of waiting for WM_PAINT; the dirty flag makes Paint recompose first.
void CRSliderCtrl::Redraw()
{
    m_bDirty = 1;
    PaintNow(*this, [this](CDC* dc) { Paint(dc); });
}

void CRSliderCtrl::OnPaint()
{
    CPaintDC dc(this);
    Paint(&dc);
}

void CRSliderCtrl::Paint(CDC* target)
{
    GetClientRect(&m_rcClient);
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    // A true result from FitSurface forces a recompose even when nothing else changed.
    if (FitSurface(m_dcComposite, target, cw, ch))
        m_bDirty = 1;
    if (!m_dcComposite.IsCreated())
        return;
    // Clean composites are only copied, so repeated WM_PAINT does not redraw the layers.
    if (m_bDirty) {
        m_bDirty = 0;
        Compose(target);
    }
    target->BitBlt(0, 0, cw, ch, m_dcComposite.GetDC(), 0, 0, SRCCOPY);
}

void CRSliderCtrl::Compose(CDC*)
{
    const int cw = m_rcClient.right - m_rcClient.left;
    const int ch = m_rcClient.bottom - m_rcClient.top;
    const int travel = Travel();
    // A slider no longer than its thumb has no track to fill.
    const int f = travel > 0 ? int(float(travel) * std::floor(m_fPos + 0.5f) / m_fMax) : 0;
    m_fPaintedPos = m_fPos;
    const COffscreenDC& normal = m_dcThumb[0];
    // An odd thumb length along the slider shortens the background and vertical bar by one pixel.
    const int odd =
        normal.IsCreated() && (m_bHorizontal ? normal.GetWidth() : normal.GetHeight()) % 2 == 1 ? 1
                                                                                                : 0;
    CDC* out = m_dcComposite.GetDC();
    // Black first, so areas no layer covers are black rather than stale pixels.
    out->FillSolidRect(0, 0, cw, ch, RGB(0, 0, 0));
    const bool parent = m_dcParent.IsCreated();
    // With a parent background every layer is blended over it, else copied.
    auto layer = [&](const COffscreenDC& source, int x, int y, int w, int h, int sw, int sh) {
        if (!source.IsCreated() || w <= 0 || h <= 0)
            return;
        if (parent) {
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            out->AlphaBlend(x, y, w, h, source.GetDC(), 0, 0, sw, sh, blend);
        } else {
            out->StretchBlt(x, y, w, h, source.GetDC(), 0, 0, sw, sh, SRCCOPY);
        }
    };
    if (parent)
        out->StretchBlt(0, 0, cw, ch, m_dcParent.GetDC(), 0, 0, m_dcParent.GetWidth(),
                        m_dcParent.GetHeight(), SRCCOPY);
    const int bw = m_dcBar.GetWidth(), bh = m_dcBar.GetHeight();
    if (m_bHorizontal) {
        layer(m_dcBackground, 0, 0, cw - odd, ch, m_dcBackground.GetWidth(),
              m_dcBackground.GetHeight());
        // Over a parent background the bar is cropped to its first f columns; otherwise the whole
        // bar is squeezed into f columns.
        if (parent)
            layer(m_dcBar, 0, 0, f, ch, f, bh);
        else
            layer(m_dcBar, 0, 0, f, ch, bw, bh);
    } else {
        layer(m_dcBackground, 0, 0, cw, ch - odd, m_dcBackground.GetWidth(),
              m_dcBackground.GetHeight());
        // Vertically the filled part runs from the thumb down to the bottom, which matches Value
        // reporting m_fMax less the position.
        layer(m_dcBar, 0, f, cw, ch - odd - f, bw, bh);
    }
    // With no thumb or style 2 the thumb rectangle is emptied, so a press can never hit it.
    if (!normal.IsCreated() || m_nStyle == 2) {
        SetRectEmpty(&m_rcThumb);
        return;
    }
    // The pressed picture is used only while pressed and if loaded; the rectangle always takes the
    // normal thumb's size.
    const COffscreenDC& look = m_nLook == 2 && m_dcThumb[2].IsCreated() ? m_dcThumb[2] : normal;
    if (m_bHorizontal)
        SetRect(&m_rcThumb, f, m_nThumbOffset, f + normal.GetWidth(),
                m_nThumbOffset + normal.GetHeight());
    else
        SetRect(&m_rcThumb, m_nThumbOffset, f, m_nThumbOffset + normal.GetWidth(),
                f + normal.GetHeight());
    // Blended, so that the thumb's transparent edges show the bar.
    BlendSurface(m_dcComposite, m_rcThumb.left, m_rcThumb.top, look.GetWidth(), look.GetHeight(),
                 look);
}

void CRSliderCtrl::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    GetClientRect(&m_rcClient);
    // The bars follow the new size; the parent's pixels are stretched until given again.
    Build(nullptr);
    Redraw();
}

void CRSliderCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    // Non-interactive styles pass the mouse to default handling.
    if (m_nStyle != 0) {
        CWnd::OnLButtonDown(flags, point);
        return;
    }
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    m_bDragging = TRUE;
    m_nLook = 2;
    const int c = Along(point);
    // Capture keeps moves and the release coming while the pointer leaves the slider.
    SetCapture();
    // A press on the thumb only starts a drag; the position stays and nothing is reported.
    if (PtInRect(&m_rcThumb, point)) {
        m_nLastCoordinate = c;
        Redraw();
        return;
    }
    const int travel = Travel();
    if (travel > 0) {
        // Elsewhere the thumb jumps under the pointer: c = 100, half thumb 6 and travel 188 give
        // 95*100/188, about 50.5.
        m_fPos = float(c - m_nHalfThumb + 1) * m_fMax / float(travel);
        Clamp();
    }
    if (CWnd* parent = GetParent())
        ::SendMessageW(parent->GetSafeHwnd(), WM_SLIDER_CHANGED, WPARAM(m_nNotifyId), Value());
    m_nLastCoordinate = c;
    Redraw();
}

void CRSliderCtrl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_nStyle != 0) {
        CWnd::OnMouseMove(flags, point);
        return;
    }
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // Leave tracking is requested once and re-armed after OnMouseLeave clears the flag.
    if (!m_bTracking) {
        TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        m_bTracking = TrackMouseEvent(&track);
    }
    if (!m_bDragging)
        return;
    const int c = Along(point);
    const int travel = Travel();
    if (travel > 0) {
        // Drags move by the pointer's change, not its place: 47 pixels over travel 188 adds 25.
        // After clamping at an end, moving back moves at once.
        m_fPos += float(c - m_nLastCoordinate) * m_fMax / float(travel);
        Clamp();
    }
    m_nLastCoordinate = c;
    if (CWnd* parent = GetParent())
        ::PostMessageW(parent->GetSafeHwnd(), WM_SLIDER_CHANGED, WPARAM(m_nNotifyId), Value());
    Redraw();
}

void CRSliderCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_nStyle != 0) {
        CWnd::OnLButtonUp(flags, point);
        return;
    }
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // Capture is released only if this window holds it.
    if (::GetCapture() == m_hWnd)
        ReleaseCapture();
    m_bDragging = FALSE;
    m_nLook = 0;
    // Every release is reported, also one whose press began elsewhere: the parent decides
    // whether a seek of its own ended (the dialog resumes only what a seek paused).
    if (CWnd* parent = GetParent())
        ::SendMessageW(parent->GetSafeHwnd(), WM_SLIDER_RELEASED, WPARAM(m_nNotifyId), 0);
    Redraw();
}

void CRSliderCtrl::OnMouseLeave()
{
    m_bTracking = FALSE;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

int CRSliderCtrl::OnMouseActivate(CWnd*, UINT, UINT)
{
    // Clicks reach the slider without activating its window.
    return MA_NOACTIVATE;
}
