/*
 * Draws an owner-drawn button out of pictures made from the skin for each state. SetImages,
 * SetImages9 and the check setters record each state's source and make its picture on a surface of
 * the button's size in design units. Paint keeps a composed face, which Compose builds from a
 * black fill, the copied parent background, the current state's picture stretched to the client
 * size and an optional level icon; the caption is drawn on the target after each copy. Mouse,
 * enable and check handlers move m_nState and call Redraw, which marks the face dirty and paints
 * at once, and a release posts the click to the parent.
 */
#include "ui/RButton.h"

#include <cwchar>

#include "ui/ControlPaint.h"
#include "ui/DPIScale.h"
#include "ui/LayeredWindow.h"
#include "ui/NinePatch.h"
#include "ui/Settings.h"
#include "ui/SkinImage.h"

namespace {

// A surface of the client size in design units, compatible with dc.
bool CreateDesignSized(COffscreenDC& surface, CDC* dc, const CRect& client)
{
    // Releasing first keeps Create away from the case where the new surface is made from the old
    // surface's own device context. Worked example: at a scale of 1.5 a 60 x 30 pixel client gives
    // a 40 x 20 surface, which Compose stretches back to 60 x 30.
    surface.Release();
    return surface.Create(dc, g_DPIScale.Unscale(client.Width()),
                          g_DPIScale.Unscale(client.Height())) != 0;
}

}  // namespace

// CDPIWnd is given this window so the DPI helpers can act on it.
CRButton::CRButton() : CDPIWnd(this) {}

CRButton::~CRButton()
{
    // The balloon is a pop-up owned by this button, so it goes before the button's own window; the
    // caption font is deleted last, after no window can paint with it.
    if (m_balloon.GetSafeHwnd())
        m_balloon.DestroyWindow();
    if (GetSafeHwnd())
        DestroyWindow();
    if (m_hCaptionFont)
        DeleteObject(m_hCaptionFont);
}

void CRButton::CopyBackground(CDC* dc, CDC* parentDC, bool fromCorner)
{
    const POINT corner = {1, 0};
    // The background is marked present only when the copy succeeds, so a failed copy leaves any
    // earlier background flag as it was.
    if (CopyParentBackground(*this, dc, parentDC, m_dcBackground, fromCorner ? &corner : nullptr))
        m_bHasBackground = TRUE;
}

void CRButton::SetImages(const std::wstring& normal, const std::wstring& over,
                         const std::wstring& pressed, CDC* parentDC, const std::wstring& disabled,
                         int backgroundMode)
{
    CDC* dc = GetDC();
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    // The background is copied before any picture is made; Compose lays the pictures over it.
    CopyBackground(dc, parentDC, backgroundMode == 1);
    const std::pair<State, const std::wstring*> pictures[] = {
        {kNormal, &normal}, {kOver, &over}, {kPressed, &pressed}, {kDisabled, &disabled}};
    for (auto [state, name] : pictures) {
        // An empty disabled name keeps the disabled source that was there before, so the button
        // can stay without a disabled picture, which also stops OnEnable from moving to the
        // disabled state.
        if (state == kDisabled && name->empty())
            continue;
        m_source[state] = {*name, kPlain};
        MakePicture(state, dc, client);
    }
    // Recording the size the pictures were made for stops Paint from making them again at once.
    m_szPictures = client.Size();
    ReleaseDC(dc);
    Redraw();
}

void CRButton::SetImages9(const std::wstring& normal9, const std::wstring& over9,
                          const std::wstring& pressed9, CDC* parentDC, const CRButtonText* caption,
                          const std::wstring& disabled9)
{
    // The face is released so the next Paint makes it anew for the new pictures.
    m_dcFace.Release();
    CDC* dc = GetDC();
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    CopyBackground(dc, parentDC, false);
    if (caption) {
        m_strCaption = caption->strText;
        // Caption colours are stored in the order normal, disabled, over, pressed, which is the
        // order DrawCaption reads them in.
        m_clrCaption[0] = caption->clrNormal;
        m_clrCaption[1] = caption->clrDisabled;
        m_clrCaption[2] = caption->clrOver;
        m_clrCaption[3] = caption->clrPress;
        m_nFontSize = caption->nFontSize;
        m_nAlign = caption->nAlign;
        LOGFONTW description = {};
        description.lfHeight = g_DPIScale.Scale(m_nFontSize);
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = BYTE(GetFontValue(L"DEFAULT_UI_CHARSET"));
        // The face name is copied to at most LF_FACESIZE - 1 characters; the zero-filled struct
        // leaves the final character as the terminator.
        std::wcsncpy(description.lfFaceName, GetUIFaceName().c_str(), LF_FACESIZE - 1);
        // A font that cannot be created leaves the previous caption font in use instead of none.
        if (HFONT font = CreateFontIndirectW(&description)) {
            if (m_hCaptionFont)
                DeleteObject(m_hCaptionFont);
            m_hCaptionFont = font;
        }
        m_bHasCaption = TRUE;
    }
    const std::pair<State, const std::wstring*> pictures[] = {
        {kNormal, &normal9}, {kOver, &over9}, {kPressed, &pressed9}, {kDisabled, &disabled9}};
    for (auto [state, name] : pictures) {
        if (state == kDisabled && name->empty())
            continue;
        m_source[state] = {*name, kNinePatch};
        // Each state's picture is made right away, and the normal one also sets the caption
        // rectangle that DrawCaption needs.
        MakePicture(state, dc, client);
    }
    m_szPictures = client.Size();
    ReleaseDC(dc);
    Redraw();
}

void CRButton::MakePicture(int state, CDC* dc, const CRect& client)
{
    // The state index is not checked here; callers pass kNormal to kChecked or kDisabled.
    const Source& source = m_source[state];
    COffscreenDC& surface = m_dcState[state];
    switch (source.kind) {
        case kNone:
            return;
        case kPlain:
            if (CreateDesignSized(surface, dc, client))
                DrawSkinImage(surface, source.name);
            return;
        case kNinePatch:
            if (!CreateDesignSized(surface, dc, client))
                return;
            // Only the normal picture places the caption, so every state draws its caption in the
            // same rectangle.
            if (state == kNormal && m_bHasCaption) {
                // The content area is found in design units and placed in pixels.
                RECT content = {0, 0, surface.GetWidth(), surface.GetHeight()};
                GetNinePatch()->Draw(surface, source.name, &content);
                g_DPIScale.ScaleRect(&content);
                // m_rcCaption ends up in client pixels, where DrawCaption draws directly on the
                // target.
                m_rcCaption = content;
            } else {
                GetNinePatch()->Draw(surface, source.name);
            }
            return;
        case kNinePatchPixels:
            // Create is called without a Release because Create itself releases the old surface;
            // this kind is drawn at pixel size, so it is not stretched.
            if (surface.Create(dc, client.Width(), client.Height()))
                GetNinePatch()->Draw(surface, source.name);
            return;
    }
}

void CRButton::RemakePictures(CDC* dc, const CRect& client)
{
    // A state with no source returns at once, so only states that were given pictures are made
    // again.
    for (int state = kNormal; state <= kDisabled; ++state)
        MakePicture(state, dc, client);
    m_szPictures = client.Size();
}

void CRButton::SetLevelImages(const std::wstring& level0, const std::wstring& level1,
                              const std::wstring& level2, const std::wstring& level3,
                              const std::wstring& level4, const std::wstring& level5,
                              const std::wstring& disabled, int x, int y)
{
    CDC* dc = GetDC();
    if (!dc)
        return;
    const std::wstring* names[] = {&level0, &level1, &level2, &level3, &level4, &level5, &disabled};
    // Seven surfaces: the six levels and the disabled icon at index 6, each at the size
    // LoadSkinImage gives it.
    for (int i = 0; i < 7; ++i)
        LoadSkinImage(dc, m_dcLevel[i], *names[i]);
    ReleaseDC(dc);
    m_ptLevel = {x, y};
    // Level 0 takes effect at once, so the first icon shows as soon as the images are set.
    m_nLevel = 0;
    Redraw();
}

void CRButton::SetLevel(int level)
{
    // Out-of-range values are kept; Compose draws nothing for them.
    m_nLevel = level;
    Redraw();
}

void CRButton::SetCheckImage(const std::wstring& name)
{
    SetCheckPicture({name, kPlain});
}

void CRButton::SetCheckImage9(const std::wstring& name9)
{
    SetCheckPicture({name9, kNinePatchPixels});
}

void CRButton::SetCheckPicture(const Source& source)
{
    CDC* dc = GetDC();
    if (!dc)
        return;
    CRect client;
    GetClientRect(&client);
    m_source[kChecked] = source;
    // Only the checked picture is made, and no Redraw follows, so the new picture shows at the
    // next repaint.
    MakePicture(kChecked, dc, client);
    ReleaseDC(dc);
}

void CRButton::SetCheck(BOOL check)
{
    // A disabled button keeps its disabled look, and its checked flag stays unchanged too.
    if (m_nState == kDisabled)
        return;
    m_nState = check ? kChecked : kNormal;
    m_bChecked = check ? TRUE : FALSE;
    Redraw();
}

void CRButton::SetTooltip(const std::wstring& text)
{
    // The balloon can be made only once the button has a window to own it; until then the text is
    // only stored, and a later call creates it.
    if (!m_bBalloonCreated && GetSafeHwnd())
        m_bBalloonCreated = m_balloon.CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, PopupWindowClass(),
                                               L"Balloon", WS_POPUP, 0, 0, 1, 1, m_hWnd, nullptr);
    if (m_bBalloonCreated)
        m_balloon.SetText(text);
    m_strTooltip = text;
}

void CRButton::SetTooltipOffset(int dy, int dx)
{
    m_nTooltipDy = dy;
    m_nTooltipDx = dx;
}

void CRButton::SetState(int state)
{
    m_nState = state;
    Redraw();
}

void CRButton::Redraw()
{
    // Marking dirty makes Paint compose the face again instead of copying the kept one.
    m_bDirty = 1;
    PaintNow(*this, [this](CDC* dc) { Paint(dc); });
}

void CRButton::OnPaint()
{
    CPaintDC dc(this);
    Paint(&dc);
}

void CRButton::Paint(CDC* target)
{
    CRect client;
    GetClientRect(&client);
    // When FitSurface reports that the face was changed, its pixels are stale and must be composed
    // again.
    if (FitSurface(m_dcFace, target, client.Width(), client.Height()))
        m_bDirty = 1;
    if (!m_dcFace.IsCreated())
        return;
    // A button moved to another size (the map's placeholder takes the whole map area) draws its
    // pictures anew from the skin at that size rather than stretching those of the old size.
    if (m_szPictures.cx >= 0 &&
        (client.Width() != m_szPictures.cx || client.Height() != m_szPictures.cy)) {
        RemakePictures(target, client);
        m_bDirty = 1;
    }
    if (m_bDirty) {
        m_bDirty = 0;
        Compose(target, client.Width(), client.Height());
    }
    // The whole face is copied in one step, then the caption is drawn over the target, so the
    // caption is never cached in the face.
    target->BitBlt(0, 0, client.Width(), client.Height(), m_dcFace.GetDC(), 0, 0, SRCCOPY);
    if (m_bHasCaption)
        DrawCaption(target);
}

void CRButton::Compose(CDC*, int width, int height)
{
    CDC* face = m_dcFace.GetDC();
    // The black fill is what shows wherever no background was copied.
    face->FillSolidRect(0, 0, width, height, RGB(0, 0, 0));
    if (m_dcBackground.IsCreated())
        face->BitBlt(0, 0, width, height, m_dcBackground.GetDC(), 0, 0, SRCCOPY);
    // A state without a picture (or one out of range) shows the background alone.
    if (m_nState >= kNormal && m_nState <= kDisabled)
        BlendSurface(m_dcFace, 0, 0, width, height, m_dcState[m_nState]);
    // The level must be 0 to 6 even when the button is disabled; with the default level of -1 no
    // icon is drawn at all.
    if (m_nLevel >= 0 && m_nLevel <= 6) {
        // A disabled button shows the disabled icon at index 6 whatever its level is.
        const COffscreenDC& icon = m_dcLevel[m_nState == kDisabled ? 6 : m_nLevel];
        BlendSurface(m_dcFace, m_ptLevel.x, m_ptLevel.y, icon.GetWidth(), icon.GetHeight(), icon);
    }
}

void CRButton::DrawCaption(CDC* target)
{
    // Pressed and checked share the last colour; normal and any other state use the first.
    COLORREF color = m_clrCaption[0];
    if (m_nState == kOver)
        color = m_clrCaption[2];
    else if (m_nState == kDisabled)
        color = m_clrCaption[1];
    else if (m_nState == kPressed || m_nState == kChecked)
        color = m_clrCaption[3];
    target->SetTextColor(color);
    target->SetBkMode(TRANSPARENT);
    HGDIOBJ old = target->SelectObject(HGDIOBJ(m_hCaptionFont));
    CRect area = m_rcCaption;
    if (m_nAlign == 1) {
        // Worked example: for a 40-pixel-high area and a 14-pixel font, the text top moves down
        // (40 - 14) / 2 = 13 pixels.
        area.top += (area.Height() - g_DPIScale.Scale(m_nFontSize)) / 2;
        target->DrawText(m_strCaption, &area, DT_CENTER | DT_SINGLELINE);
    } else {
        target->DrawText(m_strCaption, &area, DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    // The previous font is put back only when the selection returned one.
    if (old)
        target->SelectObject(old);
}

void CRButton::OnLButtonDown(UINT, CPoint)
{
    // A locked button ignores the press for its look; the release still posts the click.
    if (m_bLock)
        return;
    m_nState = kPressed;
    // A press without a move before it still gets the button back to normal when the pointer
    // goes.
    TrackLeave();
    Redraw();
}

void CRButton::OnLButtonUp(UINT, CPoint)
{
    // Posted, so the parent handles the click after the button has repainted.
    if (CWnd* parent = GetParent())
        ::PostMessageW(parent->GetSafeHwnd(), WM_COMMAND, WPARAM(UINT(GetDlgCtrlID()) & 0xFFFF), 0);
    if (m_bLock)
        return;
    // A checked button with a checked picture stays checked (its owner unchecks it); it shows
    // the checked picture again rather than staying pressed.
    m_nState = m_dcState[kChecked].IsCreated() && m_bChecked ? kChecked : kOver;
    Redraw();
}

void CRButton::TrackLeave()
{
    // m_bTracking is cleared in OnMouseLeave, so each leave needs a new request.
    if (m_bTracking)
        return;
    // The last member is the hover time, which a leave-only request does not use.
    TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    if (TrackMouseEvent(&track))
        m_bTracking = TRUE;
}

void CRButton::ShowBalloon()
{
    CRect button;
    GetWindowRect(&button);
    CRect balloon;
    m_balloon.GetWindowRect(&balloon);
    // The balloon goes 8 pixels right of the button's left edge and 8 pixels below its bottom,
    // plus the offsets set through SetTooltipOffset.
    int x = button.left + m_nTooltipDx + 8;
    int y = button.bottom + m_nTooltipDy + 8;
    // The primary screen width is the fallback when the window is on no monitor or the monitor's
    // information cannot be read.
    int right = GetSystemMetrics(SM_CXSCREEN);
    if (HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONULL)) {
        MONITORINFO info = {};
        info.cbSize = sizeof(MONITORINFO);
        if (GetMonitorInfoW(monitor, &info))
            right = info.rcMonitor.right;
    }
    // Worked example: with a monitor right edge of 1920, x of 1880 and a 100-pixel balloon, x
    // moves back by 60 to 1820, so the balloon ends at the edge.
    if (x + balloon.Width() > right)
        x -= x + balloon.Width() - right;
    ::SetWindowPos(m_balloon.GetSafeHwnd(), HWND_TOPMOST, x, y, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CRButton::OnMouseMove(UINT, CPoint)
{
    // The balloon is shown again on every move, so it follows the button even after the button
    // moved.
    bool balloon = !m_strTooltip.empty() && m_bBalloonCreated;
    if (balloon)
        ShowBalloon();
    // Only a normal button turns to hover; pressed, checked and disabled keep their looks.
    if (!m_bLock && m_nState == kNormal) {
        m_nState = kOver;
        TrackLeave();
        Redraw();
    }
    // A shown balloon needs the leave to be hidden again, also on a locked button; so do the
    // hover and checked looks.
    if (balloon || (!m_bLock && (m_nState == kOver || m_nState == kChecked)))
        TrackLeave();
}

void CRButton::OnMouseLeave()
{
    m_bTracking = FALSE;
    // Checked and disabled buttons keep their state when the pointer leaves; the others go back to
    // normal.
    if (!m_bLock && !m_bChecked && m_nState != kDisabled) {
        m_nState = kNormal;
        Redraw();
    }
    if (!m_strTooltip.empty() && m_bBalloonCreated)
        m_balloon.ShowWindow(SW_HIDE);
}

void CRButton::OnEnable(BOOL enable)
{
    CWnd::OnEnable(enable);
    if (enable) {
        // Enabling changes only a button that was showing disabled, and returns it to checked or
        // normal according to m_bChecked.
        if (m_nState == kDisabled) {
            m_nState = m_bChecked ? kChecked : kNormal;
            Redraw();
        }
    } else if (m_dcState[kDisabled].IsCreated()) {
        m_nState = kDisabled;
        Redraw();
    }
}

int CRButton::OnMouseActivate(CWnd* topLevel, UINT hitTest, UINT message)
{
    // With mouse activation turned off, a click reaches the button without activating its
    // top-level window.
    if (m_bMouseActivate)
        return CWnd::OnMouseActivate(topLevel, hitTest, message);
    return MA_NOACTIVATE;
}
