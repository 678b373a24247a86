// The splash dialog: "splash.png" and a progress track that fills in 100 steps of 10 ms.
#include "app/SplashDlg.h"

#include <cmath>

#include "res/resource.h"
#include "ui/DPIScale.h"
#include "ui/DebugLog.h"
#include "ui/SkinImage.h"

namespace {

// Track background drawn by OnPaint, and the fill drawn by DrawProgress.
const COLORREF kTrackColour = RGB(34, 37, 39);
const COLORREF kFillColour = RGB(108, 180, 235);

}  // namespace

CSplashDlg::CSplashDlg(CWnd* parent) : CDialog(IDD_SPLASH, parent), CDPIWnd(this)
{
    g_DPIScale.ScaleRect(&m_rcTrack);
}

CSplashDlg::~CSplashDlg() = default;

void CSplashDlg::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
}

BOOL CSplashDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    DPISetWindowPos(HWND_TOPMOST, 0, 0, 480, 320, SWP_SHOWWINDOW);
    CenterWindow();
    SetWindowText(L"KESTROVAN DASHCAM TESSALY");
    GetClientRect(&m_rcClient);
    // Reset to design units before scaling, because the constructor already scaled the rectangle.
    m_rcTrack = {34, 182, 214, 185};
    g_DPIScale.ScaleRect(&m_rcTrack);
    CClientDC dc(this);
    m_dcSplash.Create(&dc, m_rcClient.right, m_rcClient.bottom);
    DrawSkinImage(m_dcSplash, L"splash.png");
    m_nStep = 0;
    m_bDirty = 1;
    SetTimer(IDT_SPLASH_STEP, 10);
    return TRUE;
}

BOOL CSplashDlg::PreTranslateMessage(MSG* msg)
{
    // Enter and Escape never end the splash.
    if (msg && (msg->wParam == 13 || msg->wParam == 27))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CSplashDlg::OnTimer(UINT_PTR id)
{
    if (id != IDT_SPLASH_STEP) {
        CDialog::OnTimer(id);
        return;
    }
    // Each 10 ms tick advances one step, and the step goes through WM_SPLASH_PROGRESS so drawing
    // and ending happen in WindowProc.
    int step = m_nStep + 1;
    if (step > 99) {
        LogWrite(L"Tessaly----->Splash Step over 100");
        step = 100;
    }
    SendMessage(WM_SPLASH_PROGRESS, step, 0);
}

LRESULT CSplashDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SPLASH_PROGRESS) {
        m_nStep = int(wParam);
        DrawProgress(m_nStep);
        // At step 100 the timer stops and IDOK ends the modal loop on the splash thread.
        if (m_nStep > 99) {
            KillTimer(IDT_SPLASH_STEP);
            SendMessage(WM_COMMAND, IDOK, 0);
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CSplashDlg::DrawProgress(int step)
{
    CClientDC dc(this);
    // 1.8 pixels per step in design units: step 100 reaches 214, the track's right edge. The fill
    // goes straight to the window, so a later OnPaint repaints the track over it until the next
    // step.
    const int right = 34 + int(std::floor(1.8 * step));
    RECT fill = {g_DPIScale.Scale(34), g_DPIScale.Scale(182), g_DPIScale.Scale(right),
                 g_DPIScale.Scale(185)};
    dc.FillSolidRect(&fill, kFillColour);
    if (step == 100)
        LogWrite(FormatText(L"Splash pos : <%d>", 100));
}

BOOL CSplashDlg::OnEraseBkgnd(CDC*)
{
    // Erasing is skipped because OnPaint covers the whole client area.
    return TRUE;
}

void CSplashDlg::OnPaint()
{
    CPaintDC paint(this);
    GetClientRect(&m_rcClient);
    const int width = m_rcClient.right;
    const int height = m_rcClient.bottom;
    // m_bDirty is passed in and then cleared, so it is set only for the first paint after
    // OnInitDialog.
    m_dcCompose.PaintCached(&paint, width, height, m_bDirty, [this, width, height](CDC* compose) {
        if (m_dcSplash.IsCreated())
            compose->BitBlt(0, 0, width, height, m_dcSplash.GetDC(), 0, 0, SRCCOPY);
        compose->FillSolidRect(&m_rcTrack, kTrackColour);
    });
    m_bDirty = 0;
}
