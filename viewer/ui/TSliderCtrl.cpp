/*
 * Runs a layered pop-up slider holding a float position clamped to [m_fMin, m_fMax] and draws it
 * from cached layers: a track, a filled bar and a thumb. SetImages builds client-sized track and
 * bar surfaces and measures the thumb; Compose converts the rounded position into a pixel offset,
 * records the thumb rectangle and blends the layers. Mouse handlers use that thumb rectangle to
 * jump or drag the position, posting WM_SLIDER_CHANGED and sending WM_SLIDER_RELEASED to the
 * owner. ShowBalloon keeps the value balloon beside the thumb.
 */
#include "ui/TSliderCtrl.h"

#include <cmath>

#include "ui/ControlMessages.h"
#include "ui/ControlPaint.h"
#include "ui/DPIScale.h"
#include "ui/LayeredWindow.h"
#include "ui/NinePatch.h"
#include "ui/SkinImage.h"

CTSliderCtrl::CTSliderCtrl() : CDPIWnd(this) {}

CTSliderCtrl::~CTSliderCtrl()
{
    if (m_balloon.GetSafeHwnd())
        m_balloon.DestroyWindow();
    if (GetSafeHwnd())
        DestroyWindow();
}

int CTSliderCtrl::OnCreate(LPCREATESTRUCTW create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // The cached client rectangle is used by Length and Compose; OnSize and SetImages refresh it.
    GetClientRect(&m_rcClient);
    m_balloon.CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupWindowClass(), L"Balloon", WS_POPUP,
                       0, 0, 1, 1, m_hWnd, nullptr);
    m_balloon.SetNumberText(50);
    return 0;
}

float CTSliderCtrl::Clamp(float value) const
{
    // m_fMin is 0 and nothing shown changes it, so positions stay in [0, m_fMax].
    return value < m_fMin ? m_fMin : (value > m_fMax ? m_fMax : value);
}

void CTSliderCtrl::SetValue(float value)
{
    m_fPos = Clamp(value);
    Repaint();
}

void CTSliderCtrl::SetMax(float maximum)
{
    // A maximum not above the minimum becomes minimum + 1, so SetMax(0) gives 1 and later
    // divisions by m_fMax stay non-zero. Only the dirty flag is set; the new range shows at the
    // next paint.
    m_fMax = maximum > m_fMin ? maximum : m_fMin + 1.0f;
    m_fPos = Clamp(m_fPos);
    m_bDirty = 1;
}

int CTSliderCtrl::ReportedValue() const
{
    // Rounds half up: 30.5 gives 31. A vertical slider counts from the top, so with maximum 100 it
    // reports 69.
    int rounded = int(std::floor(m_fPos + 0.5f));
    return m_bHorizontal ? rounded : int(m_fMax - float(rounded));
}

int CTSliderCtrl::Length() const
{
    int along = m_bHorizontal ? m_rcClient.Width() : m_rcClient.Height();
    // With a width of 200 and a 15-pixel thumb (half 8), the thumb's left edge travels over 184
    // pixels.
    return along - 2 * m_nHalfThumb;
}

void CTSliderCtrl::SetImages(const std::wstring& bar9, const std::wstring& background9,
                             const std::wstring& thumbNormal, const std::wstring& thumbOver,
                             const std::wstring& thumbPressed, int barWidth, int barHeight)
{
    CDC* dc = GetDC();
    if (!dc)
        return;
    GetClientRect(&m_rcClient);
    const int w = m_rcClient.Width(), h = m_rcClient.Height();
    // A square client counts as vertical.
    m_bHorizontal = h < w;
    const std::wstring* thumbs[3] = {&thumbNormal, &thumbOver, &thumbPressed};
    // An empty thumb name leaves that surface as it was.
    for (int i = 0; i < 3; ++i)
        if (!thumbs[i]->empty())
            LoadSkinImage(dc, m_dcThumb[i], *thumbs[i]);
    m_dcBar.Create(dc, w, h);
    m_dcBack.Create(dc, w, h);
    // The bar's thickness is given in design units like every other size of the panels.
    const int across = m_bHorizontal ? h : w;
    const int thickness = g_DPIScale.Scale(m_bHorizontal ? barHeight : barWidth);
    // The strip is centred across the slider: across 20 with thickness 6 gives margin 7 and t 6. A
    // thickness larger than the slider gives margin 0, so the strip fills it.
    const int margin = std::max(0, (across - thickness) / 2);
    const int t = across - 2 * margin;
    for (auto [surface, name] : {std::pair{&m_dcBar, &bar9}, {&m_dcBack, &background9}}) {
        COffscreenDC strip;
        if (!strip.Create(dc, m_bHorizontal ? w : t, m_bHorizontal ? t : h))
            continue;
        GetNinePatch()->Draw(strip, *name);
        // The nine-patch is drawn at strip size and then copied into the client-sized surface at
        // the margin offset.
        surface->GetDC()->BitBlt(m_bHorizontal ? 0 : margin, m_bHorizontal ? margin : 0,
                                 strip.GetWidth(), strip.GetHeight(), strip.GetDC(), 0, 0, SRCCOPY);
    }
    const COffscreenDC& thumb = m_dcThumb[0];
    if (thumb.IsCreated()) {
        int length = m_bHorizontal ? thumb.GetWidth() : thumb.GetHeight();
        // Rounded up: a 15-pixel thumb gives 8.
        m_nHalfThumb = (length + 1) / 2;
        // The thumb sits centred across the slider, whatever the scale.
        m_nThumbOffset = m_bHorizontal && thumb.GetHeight() < h ? (h - thumb.GetHeight()) / 2 : 0;
    }
    ReleaseDC(dc);
    Repaint();
}

void CTSliderCtrl::Repaint()
{
    m_bDirty = 1;
    PaintNow(*this, [this](CDC* dc) { Compose(dc); });
}

void CTSliderCtrl::OnPaint()
{
    CPaintDC dc(this);
    Compose(&dc);
}

void CTSliderCtrl::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    GetClientRect(&m_rcClient);
    Repaint();
}

void CTSliderCtrl::Compose(CDC* target)
{
    const int w = m_rcClient.Width(), h = m_rcClient.Height();
    if (RenewFace(*this, target, m_dcComposite, m_bDirty)) {
        m_fPaintedPos = m_fPos;
        const COffscreenDC& normal = m_dcThumb[0];
        const int length = Length();
        // The thumb's leading edge in pixels: length 184, position 50 and maximum 100 give 92. At
        // the maximum it reaches length, so the thumb ends inside the client.
        const int f = length > 0 && m_fMax > 0.0f
                          ? int(float(length) * std::floor(m_fPos + 0.5f) / m_fMax)
                          : 0;
        // With a thumb of odd length, the track is drawn one pixel short at the far end.
        const int odd =
            normal.IsCreated() && (m_bHorizontal ? normal.GetWidth() : normal.GetHeight()) % 2 ? 1
                                                                                               : 0;
        // Every layer is blended over the one below, so that the thumb's transparent corners
        // show the track and the bar rather than cutting holes into them.
        if (m_bHorizontal) {
            BlendSurface(m_dcComposite, 0, 0, w - odd, h, m_dcBack);
            if (f > 0)
                BlendSurface(m_dcComposite, 0, 0, f, h, m_dcBar);
        } else {
            BlendSurface(m_dcComposite, 0, 0, w, h - odd, m_dcBack);
            // In a vertical slider the bar fills from the thumb down to the bottom, matching
            // values counted from the top.
            if (h - odd - f > 0)
                BlendSurface(m_dcComposite, 0, f, w, h - odd - f, m_dcBar);
        }
        if (normal.IsCreated()) {
            // The pressed picture is used while pressed, if it exists; otherwise the normal one is
            // used.
            const COffscreenDC& look = m_dcThumb[m_nLook == 2 && m_dcThumb[2].IsCreated() ? 2 : 0];
            POINT at = m_bHorizontal ? POINT{f, m_nThumbOffset} : POINT{0, f};
            // Hit-testing and balloon placement use this rectangle, so they follow the last
            // composed position.
            m_rcThumb = {at.x, at.y, at.x + look.GetWidth(), at.y + look.GetHeight()};
            BlendSurface(m_dcComposite, at.x, at.y, look.GetWidth(), look.GetHeight(), look);
        }
    }
    PushLayeredPicture(*this, m_dcComposite);
}

void CTSliderCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_nStyle == 0) {
        m_bDragging = TRUE;
        m_nLook = 2;
        const int c = Along(point);
        m_nLast = c;
        SetCapture();
        // A press on the thumb only starts a drag. A press elsewhere jumps so the thumb is centred
        // on the pointer: c 100, half 8, length 184 and maximum 100 give (100 - 8 + 1) * 100 /
        // 184, about 50.5.
        if (!PtInRect(&m_rcThumb, point) && Length() > 0) {
            m_fPos = Clamp(float(c - m_nHalfThumb + 1) * m_fMax / float(Length()));
            if (CWnd* owner = GetParent())
                ::PostMessageW(owner->GetSafeHwnd(), WM_SLIDER_CHANGED, WPARAM(m_nNotifyId),
                               LPARAM(ReportedValue()));
        }
        Repaint();
    }
    CWnd::OnLButtonDown(flags, point);
}

void CTSliderCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_nStyle == 0) {
        if (GetCapture() == this)
            ReleaseCapture();
        m_bDragging = FALSE;
        m_nLook = 0;
        if (CWnd* owner = GetParent())
            ::SendMessageW(owner->GetSafeHwnd(), WM_SLIDER_RELEASED, WPARAM(m_nNotifyId), 0);
        if (GetSafeHwnd())
            Repaint();
    }
    CWnd::OnLButtonUp(flags, point);
}

void CTSliderCtrl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_nStyle == 0) {
        m_ptLast = point;
        if (!m_bTracking) {
            TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
            m_bTracking = TrackMouseEvent(&track);
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
        }
        if (m_bDragging && Length() > 0) {
            const int c = Along(point);
            // Dragging is relative: 18 pixels over a length of 184 with maximum 100 adds about
            // 9.8. m_nLast moves even while the position is clamped at an end, so moving back
            // starts the thumb moving at once.
            m_fPos = Clamp(m_fPos + float(c - m_nLast) * m_fMax / float(Length()));
            if (CWnd* owner = GetParent())
                ::PostMessageW(owner->GetSafeHwnd(), WM_SLIDER_CHANGED, WPARAM(m_nNotifyId),
                               LPARAM(ReportedValue()));
            m_nLast = c;
            Repaint();
        }
        // While dragging, the balloon stays up even with the pointer off the thumb.
        ShowBalloon(point, m_bDragging);
    }
    CWnd::OnMouseMove(flags, point);
}

void CTSliderCtrl::OnMouseLeave()
{
    m_bTracking = FALSE;
    // A drag continues after this, since capture keeps delivering the mouse messages.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (m_balloon.GetSafeHwnd() && m_balloon.IsWindowVisible())
        m_balloon.ShowWindow(SW_HIDE);
    CWnd::OnMouseLeave();
}

int CTSliderCtrl::OnMouseActivate(CWnd*, UINT, UINT)
{
    return MA_NOACTIVATE;
}

BOOL CTSliderCtrl::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    if (std::optional<BOOL> answer = WheelToOwner(*this, flags, delta, point))
        return *answer;
    return CWnd::OnMouseWheel(flags, delta, point);
}

void CTSliderCtrl::UpdateBalloon()
{
    // The balloon belongs over the thumb only while the pointer is on it: a value that moved
    // the thumb away from where the pointer rests hides it, whether or not a drag is on.
    ShowBalloon(m_ptLast, false);
}

void CTSliderCtrl::ShowBalloon(POINT point, bool dragging)
{
    if (!m_balloon.GetSafeHwnd())
        return;
    // The balloon is hidden when the pointer is off the thumb outside a drag, before the mode is
    // checked.
    if (!PtInRect(&m_rcThumb, point) && !dragging) {
        if (m_balloon.IsWindowVisible())
            m_balloon.ShowWindow(SW_HIDE);
        return;
    }
    if (m_nBalloonMode == 0)
        return;
    const int value = ReportedValue();
    // The text changes only when the reported value changes; the initial INT_MIN makes the first
    // showing set it.
    if (value != m_nBalloonValue) {
        m_nBalloonValue = value;
        if (m_nBalloonMode == 1)
            m_balloon.SetNumberText(value);
        else
            m_balloon.SetSpeedText(value);
    }
    CRect balloon;
    m_balloon.GetClientRect(&balloon);
    POINT thumb = {m_rcThumb.left, m_rcThumb.top};
    ClientToScreen(&thumb);
    // Horizontal: above the thumb, shifted left by a third of the balloon's width (60 gives 20).
    // Vertical: to the left of the thumb, shifted up by a third of its height.
    POINT at = m_bHorizontal ? POINT{thumb.x + balloon.Width() / -3, thumb.y - balloon.Height()}
                             : POINT{thumb.x - balloon.Width(), thumb.y + balloon.Height() / -3};
    ::SetWindowPos(m_balloon.GetSafeHwnd(), HWND_TOPMOST, at.x, at.y, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}
