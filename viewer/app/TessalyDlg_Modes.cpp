// The main dialog's title-bar and tool buttons, window modes, full screen and map search.
#include "app/TessalyDlg.h"

#include "app/MapScript.h"
#include "platform/shell.h"
#include "playback/WebForm.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

// The maker's web site, opened by the brand button.
const WCHAR kMakerSite[] = L"https://www.kestrovan.com/";

}  // namespace

// Close stops a playing recording before sending WM_CLOSE, and minimise pauses first. Maximise
// flips between normal and maximised and records the new state in m_nWindowMode. The file and
// setting buttons each toggle their popup: a click while the popup is visible hides all popups,
// and any other click opens it.
void CTessalyDlg::OnTitleBtnClicked(UINT id)
{
    switch (id) {
        case ID_BTN_CLOSE:
            LogWrite(L"BTN CLICK : ID_BTN_CLOSE");
            // Only a playing recording is stopped here. SendMessage delivers WM_CLOSE
            // synchronously, so the engine is closed before the close is handled.
            if (m_VideoMgr.GetState() == STATE_PLAY)
                VideoSTOP();
            SendMessage(WM_CLOSE, 0, 0);
            break;
        case ID_BTN_MIN:
            LogWrite(L"BTN CLICK : ID_BTN_MIN");
            // VideoPause checks no state, so minimising while stopped or paused still resets the
            // play buttons and kills the progress timer.
            VideoPause();
            ShowWindow(SW_MINIMIZE);
            break;
        case ID_BTN_MAX:
            LogWrite(L"BTN CLICK : ID_BTN_MAX");
            // Any mode other than normal counts as maximised here and is restored. The button then
            // gets the other image set, which shows what the next click will do.
            if (m_nWindowMode == WINDOW_MODE_NORMAL) {
                m_btnMax.SetImages(L"btn_before_nor.png", L"btn_before_over.png",
                                   L"btn_before_press.png", m_dcBackground.GetDC());
                m_btnMax.Redraw();
                ShowWindow(SW_MAXIMIZE);
                m_nWindowMode = WINDOW_MODE_MAXIMISED;
            } else {
                m_btnMax.SetImages(L"btn_full_nor.png", L"btn_full_over.png", L"btn_full_press.png",
                                   m_dcBackground.GetDC());
                m_btnMax.Redraw();
                ShowWindow(SW_RESTORE);
                m_nWindowMode = WINDOW_MODE_NORMAL;
            }
            break;
        case ID_BTN_FILE:
            LogWrite(L"BTN CLICK : ID_BTN_FILE");
            // m_hWnd is tested first, so IsWindowVisible is never called on a box that has no
            // window yet; such a box is opened instead.
            if (m_boxFile.m_hWnd && m_boxFile.IsWindowVisible())
                HidePopups();
            else
                ShowPopupBox(ID_BOX_FILE);
            break;
        case ID_BTN_SETTING_MENU:
            LogWrite(L"BTN CLICK : ID_BTN_SETTING");
            if (m_boxSetting.m_hWnd && m_boxSetting.IsWindowVisible())
                HidePopups();
            else
                ShowPopupBox(ID_BOX_SETTING);
            break;
        default:  // 1005 and 1007
            break;
    }
}

// Every tool click first closes any open popup, whichever button it was.
void CTessalyDlg::OnToolBtnClicked(UINT id)
{
    HidePopups();
    switch (id) {
        case ID_BTN_FOLUP:
        case ID_BTN_FOLDN:
            if (id == ID_BTN_FOLUP)
                LogWrite(L"BTN CLICK : ID_BTN_FOLUP");
            LogWrite(L"BTN CLICK : ID_BTN_FOLDN");
            // Both fold buttons toggle the rear view, so either one shows it when hidden and hides
            // it when shown.
            ShowRearView(!m_bRearViewShown);
            break;
        case ID_BTN_EXPAND:
            // The context menu is hidden before ToggleFullScreen reparents the video window.
            m_wndVideoMain.HideContextMenu();
            ToggleFullScreen();
            // After the layout changes, the play time is repainted in the new layout unless
            // nothing is loaded, and the channel labels are updated.
            if (m_VideoMgr.GetState() != STATE_STOP)
                ShowPlayTime();
            UpdateChannelLabels();
            break;
        case ID_BTN_CHANGE:
            LogWrite(L"BTN CLICK : ID_BTN_CHANGE");
            // Swapping front and rear needs an open recording; a stopped engine ignores the click.
            if (m_VideoMgr.GetState() == STATE_STOP)
                break;
            SetReverseView(!m_VideoMgr.GetReverseMode());
            SwapTitleLabels();
            // In full screen the video window draws its own caption, so it is refreshed with
            // m_strPlayingTitle after the titles swap.
            if (m_wndVideoMain.IsFullScreen())
                m_wndVideoMain.SetCaptionTitle(m_strPlayingTitle);
            break;
        case ID_BTN_MAPSEARCH:
            SearchMapArea();
            break;
        case ID_BTN_FITAREA:
            LogWrite(L"BTN CLICK : ID_BTN_FITAREA");
            // Fitting resets the zoom to 1.0 and the view's own state, and only while a movie is
            // open.
            if (IsMovieOpen()) {
                m_VideoMgr.SetVideoViewSize(1.0f);
                m_wndVideoMain.ResetView();
            }
            break;
        case ID_BTN_BRAND:
            LogWrite(L"BTN CLICK : ID_BTN_BRAND");
            // The address opens in the user's web browser, whichever that is.
            ShellExecuteW(m_hWnd, L"open", kMakerSite, nullptr, nullptr, SW_SHOWNORMAL);
            break;
        default:
            break;
    }
}

void CTessalyDlg::SearchMapArea()
{
    const WCHAR* caption = L"IDS_STRING_K_062";
    // m_bParseDone is 0 while the parsing thread runs, so the telemetry is incomplete and the
    // search is refused with a message.
    if (m_bParseDone == 0) {
        MessageBoxW(m_hWnd, GetLangText(L"IDS_STRING_K_087").c_str(), GetLangText(caption).c_str(),
                    MB_OK);
        return;
    }
    LogWrite(L"BTN CLICK : ID_BTN_MAPSEARCH");
    if (m_VideoMgr.GetState() == STATE_PLAY)
        VideoPause();

    RecFileMap& area = m_RecMaps[CATEGORY_AREA];
    // With no track drawn there is nothing to search. Earlier results are emptied and the
    // list-position button is disabled.
    if (!m_bTrackDrawn) {
        EmptyAreaResults();
        MessageBoxW(m_hWnd, GetLangText(L"IDS_STRING_K_061").c_str(), GetLangText(caption).c_str(),
                    MB_OK);
        // The modal box runs its own message loop, so the dialog may have closed by the time it
        // returns.
        if (!IsClosed())
            m_btnListPosition.EnableWindow(FALSE);
        return;
    }
    const std::wstring answer =
        m_pWebForm ? m_pWebForm->RunScriptAndReadValue(kMapGetExtent) : std::wstring();
    // A missing web form or an empty script answer returns before EmptyAreaResults, which leaves
    // the previous results in place.
    if (answer.empty())
        return;
    MapExtent extent;
    // An answer that is not four numbers finds nothing, as an area without recordings would.
    const bool readable = ParseMapExtent(answer, extent);

    EmptyAreaResults();
    if (readable)
        for (int category = CATEGORY_CONTINUOUS; category <= CATEGORY_PARKING; ++category)
            FindRecordsInExtent(extent, m_RecMaps[category], area);

    if (area.empty()) {
        MessageBoxW(m_hWnd, GetLangText(L"IDS_STRING_K_061").c_str(), GetLangText(caption).c_str(),
                    MB_OK);
        if (IsClosed())
            return;
        m_btnListPosition.EnableWindow(FALSE);
        m_listPlay.DeleteAllItems();
        // The emptied playlist shows the (empty) location results, not the list it showed.
        m_nShownCategory = CATEGORY_AREA;
        m_pShownMap = &area;
        return;
    }
    // The localised text gets the number of matches through FormatText.
    MessageBoxW(m_hWnd,
                FormatText(GetLangText(L"IDS_STRING_K_079").c_str(), int(area.size())).c_str(),
                GetLangText(caption).c_str(), MB_OK);
    if (IsClosed())
        return;
    m_btnListPosition.EnableWindow(TRUE);
    // The list-position command is sent synchronously, so its handler runs before the list
    // switches to the area category.
    SendMessage(WM_COMMAND, ID_BTN_LIST_POSITION, 0);
    ShowMovieList(CATEGORY_AREA);
}

void CTessalyDlg::EmptyAreaResults()
{
    RecFileMap& area = m_RecMaps[CATEGORY_AREA];
    // The recording in the player may be one of the results: its telemetry goes with them,
    // so the player lets go of it first.
    if (m_pPlayingText) {
        // A match is found by address, when an entry's own m_TextData is the text the player
        // reads. Stopping and clearing happen before clear() destroys that entry.
        for (auto& entry : area) {
            if (&entry.second.m_TextData == m_pPlayingText) {
                VideoSTOP();
                SetPlayingText(nullptr, std::wstring());
                break;
            }
        }
    }
    area.clear();
}

void CTessalyDlg::ToggleFullScreen()
{
    if (m_nWindowMode != WINDOW_MODE_FULLSCREEN) {
        LogWrite(L"BTN CLICK : ID_BTN_EXPAND");
        // WS_CHILD is swapped for WS_POPUP before SetParent(nullptr), so the video window becomes
        // a top-level popup that can cover the monitor.
        m_wndVideoMain.ModifyStyle(WS_CHILD, WS_POPUP);
        m_wndVideoMain.SetParent(nullptr);
        FitFullScreenVideo();
        m_wndVideoMain.SetCaptionTitle(m_strPlayingTitle);
        ShowWindow(SW_HIDE);
        // The mode before full screen, normal or maximised, is saved so that leaving full screen
        // restores it.
        m_nSavedWindowMode = m_nWindowMode;
        m_nWindowMode = WINDOW_MODE_FULLSCREEN;
        ShowBarProgress();
    } else {
        m_wndVideoMain.HideOverlays();
        m_wndVideoMain.ModifyStyle(WS_POPUP, WS_CHILD);
        m_wndVideoMain.SetParent(this);
        m_wndVideoMain.MoveWindow(&m_rcVideo, TRUE);
        // Size mode 1 is used while the video sits in the dialog; FitFullScreenVideo uses 0.
        m_VideoMgr.ResetSize(1);
        ShowWindow(SW_SHOW);
        m_nWindowMode = m_nSavedWindowMode;
    }
}

void CTessalyDlg::FitFullScreenVideo()
{
    // The primary screen size is only the fallback. For example, a dialog on a second monitor at x
    // 1920 gets that monitor's rcMonitor {1920,0,3840,1080}, which gives a 1920x1080 window there.
    RECT target = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT window;
    GetWindowRect(&window);
    if (HMONITOR monitor = MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST)) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(monitor, &info))
            target = info.rcMonitor;
    }
    m_wndVideoMain.SetWindowPos(&CWnd::wndTop, target.left, target.top, target.right - target.left,
                                target.bottom - target.top, SWP_SHOWWINDOW);
    m_VideoMgr.ResetSize(0);
}

void CTessalyDlg::ReloadAllTexts()
{
    ReloadButtonTexts();
    ReloadMenuTexts();
    ReloadLabelTexts();
    // Child windows are reloaded only if they exist. The map rectangle is then invalidated so it
    // repaints with the new language.
    if (m_wndVideoMain.m_hWnd)
        m_wndVideoMain.ReloadTexts();
    if (m_listPlay.m_hWnd)
        m_listPlay.ReloadTexts();
    if (m_boxBriSpd.m_hWnd)
        m_boxBriSpd.ReloadTexts();
    InvalidateRect(&m_rcMap, TRUE);
}
