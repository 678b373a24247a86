/*
 * Draws one line of anti-aliased text over a copy of the parent's background, optionally inside a
 * nine-patch frame, and forwards mouse messages to the parent. SetBackground builds the background
 * surface and text rectangle and takes the style record, while SetText and GetText share the
 * string under a mutex. Paint keeps a composed surface and rebuilds it only when Redraw has marked
 * it dirty. A text set from another thread posts kTextChanged, and the label's own thread then
 * repaints in WindowProc.
 */
#include "ui/RStaticText.h"

#include <cwchar>

#include "ui/ControlPaint.h"
#include "ui/DPIScale.h"
#include "ui/LayeredWindow.h"
#include "ui/NinePatch.h"
#include "ui/Settings.h"
#include "ui/TextBitmap.h"

namespace {

// Posted to the label's own window when its text was replaced on another thread.
constexpr UINT kTextChanged = 0x8000 + 0x123;

}  // namespace

CRStaticText::CRStaticText() : CDPIWnd(this) {}

// Only the font made here is deleted; the owner's font is left to the owner.
CRStaticText::~CRStaticText()
{
    if (GetSafeHwnd())
        DestroyWindow();
    if (m_hOwnFont)
        DeleteObject(m_hOwnFont);
}

void CRStaticText::SetBackground(const std::wstring& ninePatch, HFONT font, CDC* parentBackground,
                                 const CRButtonText* style)
{
    CDC* dc = GetDC();
    if (!dc)
        return;
    GetClientRect(&m_rcClient);
    CRect client = m_rcClient;
    CopyParentBackground(*this, dc, parentBackground, m_dcBackground);
    if (style) {
        {
            // Locked because SetText and GetText may run on other threads.
            std::lock_guard<std::mutex> lock(m_csText);
            m_strText = style->strText;
        }
        m_clrNormal = style->clrNormal;
        m_clrOver = style->clrOver;
        m_clrPress = style->clrPress;
        // The record's size is scaled for the display here; Font unscales it again when it builds
        // a font.
        m_nSize = g_DPIScale.Scale(style->nFontSize);
        m_nAlign = style->nAlign;
    }
    if (font)
        m_hFont = font;
    if (!ninePatch.empty()) {
        COffscreenDC frame(dc, client.Width(), client.Height());
        RECT content = m_rcClient;
        // Draw narrows content to the frame's inner area, which becomes the text rectangle.
        GetNinePatch()->Draw(frame, ninePatch, &content);
        m_rcText = content;
        BlendSurface(m_dcBackground, 0, 0, client.Width(), client.Height(), frame);
    } else {
        m_rcText = m_rcClient;
    }
    ReleaseDC(dc);
    Redraw();
}

void CRStaticText::SetText(const std::wstring& text)
{
    {
        std::lock_guard<std::mutex> lock(m_csText);
        m_strText = text;
    }
    HWND window = m_hWnd;
    // Without a window the text is only stored; the first paint draws it.
    if (!window)
        return;
    // If posting fails, the flag is cleared again so a later SetText can try once more.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        Redraw();
        return;
    }
    // Painting belongs to the label's thread; one posted repaint serves every text set before
    // it is handled.
    if (!m_bRepaintPosted.exchange(true))
        if (!::PostMessageW(window, kTextChanged, 0, 0))
            m_bRepaintPosted = false;
}

std::wstring CRStaticText::GetText() const
{
    std::lock_guard<std::mutex> lock(m_csText);
    return m_strText;
}

LRESULT CRStaticText::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kTextChanged) {
        // Cleared before repainting, so text set during the repaint posts a fresh message and is
        // not lost.
        m_bRepaintPosted = false;
        Redraw();
        return 0;
    }
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        if (CWnd* parent = GetParent()) {
            // The parent gets the point in its own client coordinates.
            POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            MapWindowPoints(m_hWnd, parent->GetSafeHwnd(), &point, 1);
            ::SendMessageW(parent->GetSafeHwnd(), message, wParam, MAKELPARAM(point.x, point.y));
        }
    }
    // Forwarded messages still get the label's default handling afterwards.
    return CWnd::WindowProc(message, wParam, lParam);
}

void CRStaticText::OnPaint()
{
    CPaintDC dc(this);
    Paint(&dc);
}

void CRStaticText::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    GetClientRect(&m_rcClient);
    Redraw();
}

void CRStaticText::Redraw()
{
    m_bDirty = 1;
    PaintNow(*this, [this](CDC* dc) { Paint(dc); });
}

HFONT CRStaticText::Font()
{
    // An owner font wins; otherwise the label's own font is made on first need and reused.
    if (m_hFont)
        return m_hFont;
    if (!m_hOwnFont) {
        LOGFONTW description = {};
        // Without a size, a height of 13 is used.
        description.lfHeight = m_nSize > 0 ? g_DPIScale.Unscale(m_nSize) : 13;
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = BYTE(GetFontValue(L"DEFAULT_UI_CHARSET"));
        description.lfQuality = ANTIALIASED_QUALITY;
        // Copies at most LF_FACESIZE-1 characters; the zeroed structure keeps the name terminated.
        std::wcsncpy(description.lfFaceName, GetUIFaceName().c_str(), LF_FACESIZE - 1);
        m_hOwnFont = DPICreateFontIndirect(&description);
    }
    return m_hOwnFont;
}

void CRStaticText::Paint(CDC* target)
{
    GetClientRect(&m_rcClient);
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    if (FitSurface(m_dcComposite, target, width, height))
        m_bDirty = 1;
    if (!m_dcComposite.IsCreated())
        return;
    if (m_bDirty) {
        m_bDirty = 0;
        CDC* out = m_dcComposite.GetDC();
        // Black first, so a label with no background surface is drawn on black.
        out->FillSolidRect(0, 0, width, height, RGB(0, 0, 0));
        if (m_dcBackground.IsCreated())
            out->BitBlt(0, 0, width, height, m_dcBackground.GetDC(), 0, 0, SRCCOPY);
        // GetText takes a locked copy, so another thread can replace the text during drawing.
        DrawLabelText(GetText());
    }
    target->BitBlt(0, 0, width, height, m_dcComposite.GetDC(), 0, 0, SRCCOPY);
}

void CRStaticText::DrawLabelText(const std::wstring& text)
{
    SIZE size = {0, 0};
    // Text is always drawn in the normal colour; the over and pressed colours are not used here.
    HBITMAP bitmap = CreateTextBitmap(text, Font(), m_clrNormal, &size);
    if (!bitmap)
        return;
    int x = m_rcText.left;
    // Alignment 1 centres: width 100 and text 41 leave a gap of 59, so x moves by 30. Wider text
    // stays left-aligned.
    if (m_nAlign == 1) {
        int gap = m_rcText.right - m_rcText.left - size.cx;
        if (gap > 0)
            x += (gap + 1) / 2;
    }
    // Centred vertically, then raised 2 pixels: height 24 and text 16 give top + 4 - 2 = top + 2.
    int y = m_rcText.top + (m_rcText.bottom - m_rcText.top - size.cy) / 2 - 2;
    BlendTextBitmap(m_dcComposite, bitmap, size, x, y);
    // The bitmap is made for each paint and freed once blended.
    DeleteObject(bitmap);
}
