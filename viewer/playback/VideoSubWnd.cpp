/*
 * The small video view's behaviour: it hands mouse moves and left-button presses and releases on
 * to its parent, prepares two off-screen pictures when it is created, and paints one of them
 * unless a two-stream recording is open, when the engine's second renderer draws here instead.
 * Which picture it paints depends on the host. For an MP4 recording in single view it paints the
 * texts, otherwise the rear placeholder. Every paint ends by sending WM_VIDEO_RELAYOUT with wParam
 * 0 to the parent.
 */
#include "playback/VideoSubWnd.h"

#include "playback/VideoWndHost.h"
#include "ui/NinePatch.h"
#include "ui/Settings.h"
#include "ui/SkinImage.h"

CVideoSubWnd::CVideoSubWnd() : CDPIWnd(this) {}

CVideoSubWnd::~CVideoSubWnd()
{
    // The window may already be gone by now; it is destroyed here only while its handle still
    // exists.
    if (GetSafeHwnd())
        DestroyWindow();
}

LRESULT CVideoSubWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // SendMessageW returns only once the parent has handled the message, so the parent sees it
    // before this window's default handling does.
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
        ::SendMessageW(::GetParent(m_hWnd), message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

int CVideoSubWnd::OnCreate(LPCREATESTRUCTW create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    CDC* dc = GetDC();
    // Without a device context creation still succeeds but makes no pictures, and OnPaint then
    // skips the placeholder because IsCreated is false.
    if (!dc)
        return 0;
    GetNinePatch();
    GetClientRect(&m_rcClient);
    // The placeholder keeps the size the client had at creation, and OnPaint stretches it to
    // whatever the client measures at paint time.
    if (m_dcPlaceholder.Create(dc, m_rcClient.Width(), m_rcClient.Height()))
        DrawSkinImage(m_dcPlaceholder, L"view_rear.png");
    if (m_dcText.Create(dc, m_rcClient.Width(), m_rcClient.Height()))
        GetNinePatch()->Draw(m_dcText, L"bg_list02.9.png");
    ReleaseDC(dc);
    return 0;
}

void CVideoSubWnd::OnPaint()
{
    CPaintDC dc(this);
    CVideoWndHost* host = VideoWndHostOf(::GetParent(m_hWnd));
    // While both views are open nothing is drawn here, and the CPaintDC still validates the
    // region.
    if (!IsTwoViewOpen(host)) {
        GetClientRect(&m_rcClient);
        const int width = m_rcClient.Width();
        const int height = m_rcClient.Height();
        if (host && host->IsPlayingMP4() && host->IsSingleView()) {
            // The texts are drawn on a fresh background at the current size every time, so
            // they neither pile up nor keep the size of an earlier layout.
            if (m_dcText.Create(&dc, width, height)) {
                GetNinePatch()->Draw(m_dcText, L"bg_list02.9.png");
                DrawSingleViewTexts(m_rcClient);
                dc.StretchBlt(0, 0, width, height, m_dcText.GetDC(), 0, 0, m_dcText.GetWidth(),
                              m_dcText.GetHeight(), SRCCOPY);
            }
        } else if (m_dcPlaceholder.IsCreated()) {
            dc.StretchBlt(0, 0, width, height, m_dcPlaceholder.GetDC(), 0, 0,
                          m_dcPlaceholder.GetWidth(), m_dcPlaceholder.GetHeight(), SRCCOPY);
        }
    }
    ::SendMessageW(::GetParent(m_hWnd), WM_VIDEO_RELAYOUT, 0, 0);
}

void CVideoSubWnd::DrawSingleViewTexts(const CRect& client)
{
    CDC* dc = m_dcText.GetDC();
    // The two texts take 160 pixels and are centred vertically: a client 400 high gives top 120,
    // so the rectangles are 120 to 160 and 200 to 260.
    const int top = (client.bottom - client.top - 160) / 2;
    LOGFONTW description = {};
    description.lfHeight = 13;
    description.lfWeight = FW_NORMAL;
    // Only the setting's low byte is used as the character set.
    description.lfCharSet = BYTE(GetFontValue(L"DEFAULT_UI_CHARSET") & 0xFF);
    description.lfClipPrecision = CLIP_CHARACTER_PRECIS;
    description.lfPitchAndFamily = FF_MODERN;
    // At most LF_FACESIZE - 1 characters are copied, and the zeroed structure supplies the
    // terminator.
    GetUIFaceName().copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&description);
    HGDIOBJ previous = dc->SelectObject(font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(182, 199, 215));
    const struct {
        const wchar_t* key;
        RECT rect;
    } texts[] = {
        {L"IDS_STRING_K_106", {client.left + 20, top, client.right - 35, top + 40}},
        {L"IDS_STRING_K_107", {client.left + 20, top + 80, client.right - 35, top + 140}},
    };
    // DT_VCENTER has no effect on word-wrapped text, so each block starts at its rectangle's
    // top.
    const UINT format = DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_EXPANDTABS;
    for (const auto& text : texts) {
        RECT rect = text.rect;
        dc->DrawText(GetLangText(text.key), &rect, format);
    }
    // The previous font goes back into the DC before this one is deleted, so the deleted font is
    // never left selected.
    dc->SelectObject(previous);
    DeleteObject(font);
}
