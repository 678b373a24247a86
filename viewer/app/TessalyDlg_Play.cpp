// The main dialog's playback commands and play progress: opening, playing, pausing and stopping
// the recording chosen in the playlist, the control-box buttons, the sliders' notifications,
// the popup panels of the tool buttons, and the displays kept in step with the engine by timer
// 101. User-interface thread only.
#include "app/TessalyDlg.h"

#include "app/MapScript.h"
#include "app/PlayProgress.h"
#include "playback/FileAnalysis.h"
#include "ui/DPIScale.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

// Arguments are taken by value and forwarded to FormatText, and the formatted line goes to
// LogWrite.
template <class... Args>
void Trace(const wchar_t* format, Args... args)
{
    LogWrite(FormatText(format, args...));
}

// Restores the cursor and releases the recording-analysis object on every way out of
// VideoPlay.
class PlayScope {
public:
    // The previous cursor is saved before the wait cursor is set, so the destructor can restore
    // it. GetInstance here is matched by the one ReleaseInstance in the destructor, just as
    // ParseFiles pairs its own calls.
    PlayScope() : m_saved(GetCursor())
    {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        m_analysis = CFileAnalysis::GetInstance();
    }
    ~PlayScope()
    {
        CFileAnalysis::ReleaseInstance();
        SetCursor(m_saved);
    }
    PlayScope(const PlayScope&) = delete;
    PlayScope& operator=(const PlayScope&) = delete;
    CFileAnalysis* Analysis() const { return m_analysis; }

private:
    HCURSOR m_saved;
    CFileAnalysis* m_analysis = nullptr;
};

// Holds the extraction lock for as long as it lives.
class ExtractTextLock {
public:
    // g_csExtractText is the extraction lock that the parsing thread also holds per recording.
    // Copying is deleted so the lock is left exactly once.
    ExtractTextLock() { EnterCriticalSection(&g_csExtractText); }
    ~ExtractTextLock() { LeaveCriticalSection(&g_csExtractText); }
    ExtractTextLock(const ExtractTextLock&) = delete;
    ExtractTextLock& operator=(const ExtractTextLock&) = delete;
};

}  // namespace

// Repaints a label's area from the dialog's background surface, so that a shorter text leaves
// nothing of the longer one behind.
static void RepaintFromBackground(CWnd& dialog, CWnd& label, COffscreenDC& background)
{
    // A label without a window, or a background without a DC, gets no repaint.
    if (!label.m_hWnd || !background.GetDC())
        return;
    RECT r = {};
    label.GetWindowRect(&r);
    // The label's rectangle is mapped to dialog client coordinates to find the matching background
    // pixels. A label at client (100,40) that is 80x20 gets the background's 80x20 block from
    // (100,40), copied to its own (0,0).
    dialog.ScreenToClient(&r);
    CClientDC dc(&label);
    dc.BitBlt(0, 0, r.right - r.left, r.bottom - r.top, background.GetDC(), r.left, r.top, SRCCOPY);
}

BOOL CTessalyDlg::IsRepeatedClick(int id, DWORD interval)
{
    // The last click's id and tick live in m_ClickGuard; the interval is in GetTickCount
    // milliseconds (1000 or 400 in OnControlBoxBtnClicked).
    return IsRepeatedClickAt(m_ClickGuard.id, m_ClickGuard.tick, id, interval, GetTickCount());
}

void CTessalyDlg::SetPlayingText(CTextData* text, const std::wstring& key)
{
    // The pointer and key change together under the extraction lock, so the parsing thread, which
    // is given &m_pPlayingText, never sees one changed without the other.
    ExtractTextLock lock;
    m_pPlayingText = text;
    m_strTextKey = key;
}

const CTextData* CTessalyDlg::PlayingText()
{
    if (!m_pPlayingText)
        return nullptr;
    // The pointer still counts only if some map has an entry under m_strTextKey whose m_TextData
    // sits at that same address.
    for (RecFileMap& map : m_RecMaps) {
        auto it = map.find(m_strTextKey);
        if (it != map.end() && &it->second.m_TextData == m_pPlayingText)
            return m_pPlayingText;
    }
    // The entry is gone (its map was emptied or rebuilt): nothing of it is read any more.
    SetPlayingText(nullptr, std::wstring());
    return nullptr;
}

RecFileInfo* CTessalyDlg::FindShownEntry(const std::wstring& title)
{
    // A null result means either no map is shown or the title has no entry in it.
    if (!m_pShownMap)
        return nullptr;
    auto it = m_pShownMap->find(title);
    return it == m_pShownMap->end() ? nullptr : &it->second;
}

BOOL CTessalyDlg::VideoPlay(BOOL force)
{
    if (IsClosed())
        return FALSE;
    PlayScope scope;
    Trace(L"Tessaly---->VideoPlay START. CurrentState[%d]", m_VideoMgr.GetState());

    // A playing recording is closed before the state test below, so a play request while playing
    // does not take the resume path.
    if (m_VideoMgr.GetState() == STATE_PLAY) {
        m_sliderSpeed.SetPos(0);
        ResetMapPage();
        m_VideoMgr.Close();
    }
    // The resume path only restarts the engine and the 100 ms progress timer. ID_BTN_PLAY_FORCE
    // passes force, which skips resuming and reopens the title.
    if (m_VideoMgr.GetState() != STATE_STOP && !force) {
        Trace(L"VideoPlay::PAUSE->Play routine");
        m_btnPause.ShowWindow(SW_SHOW);
        m_btnPlay.ShowWindow(SW_HIDE);
        m_wndVideoMain.GetControlBox().SetPlayState(TRUE);
        SetTimer(IDT_PLAY_PROGRESS, 100, nullptr);
        ShowPlayTime();
        ShowTotalTime();
        m_VideoMgr.Play();
        Trace(L"Tessaly---->VideoPlay END");
        return TRUE;
    }
    // Reverse mode is cleared before opening, so a new recording starts with its front in the main
    // view.
    m_VideoMgr.SetReverseMode(FALSE);

    // The playing title comes first, then the selection; a selected title becomes the playing
    // item.
    std::wstring title = m_listPlay.GetPlayingTitle();
    if (title.empty()) {
        title = m_listPlay.GetSelectedTitle();
        if (title.empty()) {
            Trace(L"VideoPlay::None FocusedTitle");
            return FALSE;
        }
        m_listPlay.SetPlayingItem(title);
        m_listPlay.UpdateScroll();
        Trace(L"VideoPlay::Set NewSelectedTitle");
    }

    // The list and the shown map can be out of step (the card was pulled and its maps emptied):
    // a title without an entry opens nothing.
    RecFileInfo* entry = FindShownEntry(title);
    if (!entry) {
        Trace(L"VideoPlay::None FocusedTitle");
        VideoSTOP();
        return FALSE;
    }
    const std::wstring path = entry->m_strPath;
    // SetGSensor reads this text later through PlayingText, which checks that the entry still
    // exists.
    SetPlayingText(&entry->m_TextData, title);

    {
        // Whether the entry still needs its telemetry is decided under the lock, so that the
        // file-parsing thread and this thread never both extract it.
        Trace(L">>>");
        ExtractTextLock lock;
        // An exception from extraction is logged and swallowed, and play goes on with whatever
        // text the entry holds.
        if (!entry->m_bTextParsed) {
            try {
                scope.Analysis()->ExtractEntryText(*entry);
                Trace(L"ExtractText on video play[%ls]", path.c_str());
            } catch (...) {
                Trace(L"ExtractText Execption has occured on video play[%ls]", path.c_str());
            }
        }
        Trace(L"<<<");
    }

    const std::list<CGPSData>& fixes = m_pPlayingText->m_GPSList;
    // The flag is 1 only when the first GPS record is invalid, and SetGSensor clears it at the
    // first valid one. An empty list gives 0.
    m_bFirstGpsInvalid = (!fixes.empty() && !fixes.front().IsValidFix()) ? 1 : 0;
    UpdateMapArea(TRUE);
    // Once m_bMapCentred is 1, this script is not run again while the flag stays set.
    if (!m_bMapCentred) {
        RunMapScript(kMapMoveToOrigin);
        m_bMapCentred = 1;
    }

    Trace(L"VideoPlay::Get GPSData");
    // -1 is the value used throughout for no speed.
    m_numSpeed.SetNumber(-1);
    m_GPSViewer.DrawGPSData(m_pPlayingText);
    Trace(L"VideoPlay::Draw GPSData");
    ResetMapPage();
    DrawMapTrack(title);
    Trace(L"VideoPlay::Draw MapLine");

    m_VideoMgr.SetOwnerWnd(m_hWnd);
    m_VideoMgr.SetVideoWnd(m_wndVideoMain.m_hWnd, m_wndVideoSub.m_hWnd);
    Trace(L"VideoPlay::Set Video Handle");

    // The format gate. The MP4 flag follows every recording that passes, not only the first
    // test of each, so that an AVI played after an MP4 (or the reverse) gets its own layout.
    bool refused = false;
    CFileAnalysis* analysis = scope.Analysis();
    // The gate has four outcomes. An entry marked unsupported is refused, and an MP4 sets MP4
    // mode. A known-playable entry sets AVI mode. An untested one is checked for H.264, and the
    // result is stored in m_nCodecState, so an AVI that passes once takes the branch at the next
    // line on its next play without checking again.
    if (entry->m_nCodecState == CODEC_UNSUPPORTED) {
        refused = true;
    } else if (analysis->IsMP4Recording(path)) {
        m_bMP4Mode = 1;
        entry->m_nCodecState = CODEC_PLAYABLE;
    } else if (entry->m_nCodecState == CODEC_PLAYABLE) {
        m_bMP4Mode = 0;
    } else {
        Trace(L">>>");
        BOOL h264 = FALSE;
        {
            ExtractTextLock lock;
            try {
                // An exception counts as not H.264, so the entry is marked unsupported and every
                // later play of it is refused.
                h264 = CFileAnalysis::CheckH264(path);
            } catch (...) {
                h264 = FALSE;
                Trace(L"CheckH264 Execption has occured on video play[%ls]", path.c_str());
            }
        }
        Trace(L"<<<");
        if (h264) {
            m_bMP4Mode = 0;
            entry->m_nCodecState = CODEC_PLAYABLE;
        } else {
            entry->m_nCodecState = CODEC_UNSUPPORTED;
            refused = true;
        }
    }
    if (refused) {
        // The user is told whether or not a card is present: a refused recording opened from
        // a folder deserves the same answer as one on the card.
        MessageBoxW(m_hWnd, GetLangText(L"IDS_STRING_K_086").c_str(), L"", MB_OK);
        // The dialog may have closed under the box: its engine and lock are then done with.
        if (IsClosed())
            return FALSE;
        VideoSTOP();
        return FALSE;
    }

    Trace(L"VideoPlay::Pass H264 Checking");
    m_boxBriSpd.Initialize();
    // A failed open goes through VideoSTOP, which resets every display as after a stop.
    if (!m_VideoMgr.OnMovieOpen(path, m_bSinglePlay, FALSE)) {
        // A failed open may have told the user in a box, under which the dialog may have closed.
        if (IsClosed())
            return FALSE;
        VideoSTOP();
        Trace(L"VideoPlay::OnMovieOpen Fail");
        return FALSE;
    }
    // A new recording shows its first position at the first tick, even when it equals the last
    // one shown of the recording before.
    m_nShownPosition = -1;

    m_lblTitle1.SetText(title);
    const int streams = m_VideoMgr.GetVideoTrackCount();
    // Two streams make a pair. An MP4 also needs m_bSinglePlay 0, while any other format needs
    // only the two tracks. Otherwise the change button is disabled and the rear view cleared.
    if ((m_bMP4Mode == 1 && m_bSinglePlay == 0 && streams == 2) ||
        (m_bMP4Mode == 0 && streams == 2)) {
        m_lblTitle2.SetText(m_listPlay.GetPartnerTitle());
        m_btnChange.EnableWindow(TRUE);
        m_wndVideoMain.GetControlBox().EnableChangeBtn(TRUE);
    } else {
        m_btnChange.EnableWindow(FALSE);
        m_wndVideoMain.GetControlBox().EnableChangeBtn(FALSE);
        ClearRearView();
    }
    m_strPlayingTitle = title;
    m_wndVideoMain.SetCaptionTitle(m_strPlayingTitle);
    // A rear recording of a pair shows in the main view in place of its front; one whose front
    // did not open plays alone on the first chain, which the main view shows already.
    SetReverseView(m_bMP4Mode == 1 && m_bSinglePlay == 0 && streams == 2 &&
                   m_listPlay.IsPlayingRear());

    // m_nWindowMode 2 gets size mode 0, and any other mode gets 1.
    m_VideoMgr.ResetSize(m_nWindowMode == 2 ? 0 : 1);
    m_VideoMgr.Play();
    Trace(L"VideoPlay::Pass Video Play");
    ShowPlayTime();
    ShowTotalTime();
    Trace(L"VideoPlay::Set TimeUI");
    // This 100 ms timer drives UpdatePlayProgress through OnTimer.
    SetTimer(IDT_PLAY_PROGRESS, 100, nullptr);

    m_btnPause.ShowWindow(SW_SHOW);
    m_btnPlay.ShowWindow(SW_HIDE);
    m_wndVideoMain.GetControlBox().SetPlayState(TRUE);
    UpdateChannelLabels();
    m_sliderSeek.EnableWindow(TRUE);
    m_wndVideoMain.GetControlBox().GetProgress().EnableWindow(TRUE);
    Trace(L"VideoPlay::Set TitleUI");
    // The screen-setting button is enabled only for non-MP4 recordings.
    m_btnScrSetting.EnableWindow(m_bMP4Mode == 0);
    m_wndVideoMain.GetControlBox().EnableSettingBtn(m_bMP4Mode == 0);
    m_btnSize.EnableWindow(TRUE);
    m_wndVideoMain.GetControlBox().EnableSizeBtn(TRUE);
    Trace(L"Tessaly---->VideoPlay END");
    return TRUE;
}

// The state is not checked: minimising and seeking call this as well.
BOOL CTessalyDlg::VideoPause()
{
    Trace(L"Tessaly---->VideoPause START");
    m_btnPause.ShowWindow(SW_HIDE);
    m_btnPlay.ShowWindow(SW_SHOW);
    m_wndVideoMain.GetControlBox().SetPlayState(FALSE);
    KillTimer(IDT_PLAY_PROGRESS);
    m_VideoMgr.Pause();
    Trace(L"Tessaly---->VideoPause End");
    return TRUE;
}

BOOL CTessalyDlg::VideoSTOP()
{
    Trace(L"Tessaly---->VideoSTOP START");
    // Reverse view is undone before m_VideoMgr.Close, while the engine is still open.
    if (m_VideoMgr.GetReverseMode())
        SetReverseView(FALSE);
    m_btnPause.ShowWindow(SW_HIDE);
    m_btnPlay.ShowWindow(SW_SHOW);
    m_wndVideoMain.GetControlBox().SetPlayState(FALSE);

    SetPlayingText(nullptr, std::wstring());
    m_bFirstGpsInvalid = 1;
    UpdateMapArea(FALSE);

    KillTimer(IDT_PLAY_PROGRESS);
    m_VideoMgr.Close();
    ShowTotalTime();
    ShowPlayTime();
    m_sliderSeek.SetPos(0);
    m_nShownPosition = -1;

    // With the rear view shown, the whole dialog is invalidated; otherwise only the video
    // rectangle is.
    if (m_bRearViewShown)
        InvalidateRect(nullptr, TRUE);
    else
        InvalidateRect(&m_rcVideo, TRUE);

    m_strPlayingTitle.clear();
    m_wndVideoMain.ResetView();
    m_wndVideoMain.Invalidate(TRUE);
    // The rear view holds the last picture its renderer drew until it paints its placeholder.
    m_wndVideoSub.Invalidate(TRUE);
    m_wndVideoMain.SetCaptionTitle(L"");
    m_lblTitle1.SetText(GetLangText(L"IDS_STRING_K_105"));
    m_lblTitle2.SetText(GetLangText(L"IDS_STRING_K_105"));

    m_sliderSeek.EnableWindow(FALSE);
    m_wndVideoMain.GetControlBox().GetProgress().EnableWindow(FALSE);
    m_numSpeed.SetNumber(-1);
    m_GPSViewer.ResetData();
    m_lblGX.SetText(GSensorStoppedText(L'X'));
    m_lblGY.SetText(GSensorStoppedText(L'Y'));
    m_lblGZ.SetText(GSensorStoppedText(L'Z'));
    m_sliderSpeed.SetPos(0);

    // Clearing the playing item makes the next VideoPlay take the selected title.
    m_listPlay.SetPlayingItem(L"");
    ResetMapPage();

    m_btnScrSetting.EnableWindow(FALSE);
    m_btnSize.EnableWindow(FALSE);
    m_wndVideoMain.GetControlBox().EnableSettingBtn(FALSE);
    m_wndVideoMain.GetControlBox().EnableSizeBtn(FALSE);
    Trace(L"Tessaly---->VideoSTOP End");
    return TRUE;
}

void CTessalyDlg::OnControlBoxBtnClicked(UINT id)
{
    HidePopups();
    Trace(L"OnControlBoxBtnClicked ");
    // The state is read once, before any command below changes it; previous and next act on that
    // value.
    const int state = m_VideoMgr.GetState();
    switch (id) {
        case ID_BTN_PLAY:
            Trace(L"BTN CLICK : ID_BTN_PLAY ");
            VideoPlay(FALSE);
            break;
        case ID_BTN_PAUSE:
            Trace(L"BTN CLICK : ID_BTN_PAUSE ");
            VideoPause();
            break;
        case ID_BTN_STOP:
            Trace(L"BTN CLICK : ID_BTN_STOP ");
            VideoSTOP();
            break;
        case ID_BTN_PRE:
        case ID_BTN_NEXT:
            // Clicks on the same button within 1000 ms are ignored here, and within 400 ms for the
            // 10-second seeks.
            if (IsRepeatedClick(int(id), 1000))
                break;
            Trace(id == ID_BTN_PRE ? L"BTN CLICK : ID_BTN_PRE " : L"BTN CLICK : ID_BTN_NEXT ");
            if (state == STATE_STOP)
                break;
            // A paused recording is resumed through the resume path before the selection moves; a
            // stopped engine ignores the click.
            if (state == STATE_PAUSE)
                VideoPlay(FALSE);
            if (id == ID_BTN_PRE)
                m_listPlay.SelectPrevItem(m_bSinglePlay);
            else
                m_listPlay.SelectNextItem(m_bSinglePlay);
            break;
        case ID_BTN_SEC:
        case ID_BTN_SEC2:
            if (IsRepeatedClick(int(id), 400))
                break;
            Trace(id == ID_BTN_SEC ? L"BTN CLICK : ID_BTN_SEC(PRE10) "
                                   : L"BTN CLICK : ID_BTN_SEC2(NEXT10) ");
            if (id == ID_BTN_SEC)
                m_VideoMgr.SeekBackwards();
            else
                m_VideoMgr.SeekForwards();
            // While paused the progress timer is off, so the displays are updated by hand after a
            // seek.
            if (m_VideoMgr.GetState() == STATE_PAUSE)
                UpdatePlayProgress();
            break;
        case ID_BTN_SIZE:
            Trace(L"BTN CLICK : ID_BTN_SIZE ");
            // A zoom of exactly 1.0 opens the first size panel, and any other zoom opens the
            // second.
            ShowPopupBox(m_VideoMgr.GetVideoViewSize() == 1.0f ? ID_BOX_SCRSIZE : ID_BOX_SCRSIZE02);
            break;
        case ID_BTN_SETTING:
            Trace(L"BTN CLICK : ID_BTN_SETTING ");
            ShowPopupBox(ID_BOX_BRISPD);
            break;
        case ID_BTN_SAVE:
            Trace(L"BTN CLICK : ID_BTN_SAVE ");
            SaveRecordingAs();
            break;
        case ID_BTN_VOLUME:
            Trace(L"BTN CLICK : ID_BTN_VOLUME ");
            ShowPopupBox(ID_BOX_VOL);
            break;
        case ID_BTN_VIDEO_CONNECT:
            Trace(L"BTN CLICK : ID_BTN_VIDEO_CONNECT ");
            // The 0/1 flag is toggled and mirrored on the dialog button and the control box's
            // button.
            m_bAutoContinue = m_bAutoContinue ? 0 : 1;
            m_btnVideoConnect.SetCheck(m_bAutoContinue);
            m_wndVideoMain.GetControlBox().SetContinuePlay(m_bAutoContinue);
            break;
        case ID_BTN_PLAY_FORCE:
            Trace(L"BTN CLICK : ID_BTN_PLAY_FORCE ");
            VideoPlay(TRUE);
            break;
        default:
            break;
    }
}

LRESULT CTessalyDlg::OnSliderChanged(WPARAM id, LPARAM value)
{
    switch (id) {
        case ID_SLIDER_SEEK: {
            int state = m_VideoMgr.GetState();
            // Dragging while playing pauses and sets m_bResumeAfterSeek to 0, so OnSeekReleased
            // resumes play afterwards. A stopped engine only shows the time.
            if (state == STATE_PLAY) {
                m_bResumeAfterSeek = 0;
                VideoPause();
                state = STATE_PAUSE;
            }
            if (state == STATE_PAUSE) {
                m_VideoMgr.SetPosition(int(value));
                m_VideoMgr.ReDrawVideo();
            }
            ShowPlayTime();
            // With a GPS record shown, the map page position depends on the rear view's
            // visibility; otherwise it is moved out. Either way the empty-map button is shrunk to
            // zero size.
            if (SetGSensor()) {
                if (m_wndVideoSub.IsWindowVisible())
                    MoveMapPage(FALSE);
                else
                    MoveMapPage(TRUE);
                m_btnMapEmpty.MoveWindow(0, 0, 0, 0, TRUE);
            } else {
                MoveMapPage(FALSE);
                m_btnMapEmpty.MoveWindow(0, 0, 0, 0, TRUE);
            }
            break;
        }
        case ID_SLIDER_BRIGHTNESS:
            m_VideoMgr.SetBrightness(int(value));
            break;
        case ID_SLIDER_SPEED: {
            // The panel keeps the index within the table; anything else is no rate at all.
            const float rate = PlaySpeedForIndex(value);
            if (rate > 0)
                m_VideoMgr.SetVideoSpeed(rate);
            break;
        }
        case ID_SLIDER_VOLUME: {
            m_VideoMgr.SetVolume(int(value));
            const int level = VolumeLevel(int(value));
            // A negative level means no level; each button is set only when its level differs.
            if (level >= 0) {
                if (m_btnVolume.GetLevel() != level)
                    m_btnVolume.SetLevel(level);
                if (CTButton* button = m_wndVideoMain.GetControlBox().GetButton(ID_BTN_VOLUME))
                    if (button->GetLevel() != level)
                        button->SetLevel(level);
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

void CTessalyDlg::OnSeekReleased(UINT id)
{
    if (id != ID_SLIDER_SEEK && id != ID_SLIDER_FULLSCREEN_SEEK)
        return;
    // Play resumes only when the drag itself paused it. For example, playing, then a drag (flag
    // 0), then release resumes and sets the flag back to 1. A recording paused before the drag
    // keeps flag 1 and stays paused.
    if (m_bResumeAfterSeek == 0)
        VideoPlay(FALSE);
    m_bResumeAfterSeek = 1;
}

void CTessalyDlg::ShowPopupBox(int id)
{
    POINT pt = {};
    GetPopupPos(id, &pt);
    // GetPopupPos gives scaled pixels, and the DPI move functions take unscaled units, as the
    // fixed sizes 151x150 and 43x116 are.
    const POINT unit = {g_DPIScale.Unscale(pt.x), g_DPIScale.Unscale(pt.y)};
    CWnd* shown = nullptr;
    switch (id) {
        case ID_BOX_FILE:
        case ID_BOX_SETTING:
        case ID_BOX_SCRSIZE:
        case ID_BOX_SCRSIZE02: {
            CTDropBox& box = id == ID_BOX_FILE      ? m_boxFile
                             : id == ID_BOX_SETTING ? m_boxSetting
                             : id == ID_BOX_SCRSIZE ? m_boxScrSize
                                                    : m_boxScrSize02;
            box.ResetHover();
            box.DPISetWindowPos(HWND_TOPMOST, unit.x, unit.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
            shown = &box;
            break;
        }
        case ID_BOX_BRISPD:
            m_boxBriSpd.DPIMoveWindow(unit.x, unit.y, 151, 150);
            m_boxBriSpd.ReloadTexts();
            m_boxBriSpd.ShowWindow(SW_SHOW);
            shown = &m_boxBriSpd;
            break;
        case ID_BOX_VOL:
            m_boxVol.DPIMoveWindow(unit.x, unit.y, 43, 116);
            m_boxVol.ShowWindow(SW_SHOW);
            shown = &m_boxVol;
            break;
        default:
            break;
    }
    CWnd* panels[] = {&m_boxFile,      &m_boxSetting, &m_boxScrSize,
                      &m_boxScrSize02, &m_boxBriSpd,  &m_boxVol};
    // Every panel but the one just shown is hidden; an unknown id hides them all.
    for (CWnd* panel : panels)
        if (panel != shown && panel->m_hWnd)
            panel->ShowWindow(SW_HIDE);
    if (id == ID_BOX_FILE)
        m_boxFile.ShowWindow(SW_SHOW);
}

void CTessalyDlg::ShowPlayTime()
{
    const int pos = m_VideoMgr.GetPosition();
    RepaintFromBackground(*this, m_lblPlayTime, m_dcBackground);
    // The label is cleared from the background before the new text goes in. The control box gets
    // the same position, and its progress bar is enabled.
    m_lblPlayTime.SetWindowText(PlayTimeText(pos).c_str());
    m_wndVideoMain.GetControlBox().SetPlayTime(pos);
    m_wndVideoMain.GetControlBox().GetProgress().EnableWindow(TRUE);
}

void CTessalyDlg::ShowTotalTime()
{
    const int dur = m_VideoMgr.GetDuration();
    RepaintFromBackground(*this, m_lblTotalTime, m_dcBackground);
    m_lblTotalTime.SetWindowText(TotalTimeText(dur).c_str());
    m_wndVideoMain.GetControlBox().SetTotalTime(dur);
}

void CTessalyDlg::ShowBarProgress()
{
    ShowTotalTime();
    ShowPlayTime();
    const int duration = m_VideoMgr.GetDuration();
    m_wndVideoMain.GetControlBox().GetProgress().SetValue(
        duration ? float(m_VideoMgr.GetPosition()) / float(duration) * 100.0f : 0.0f);
}

void CTessalyDlg::UpdatePlayProgress()
{
    const int pos = m_VideoMgr.GetPosition();
    const int dur = m_VideoMgr.GetDuration();
    // m_nShownPosition is -1 after an open or stop, so the first tick always draws. An unchanged
    // position skips the work.
    if (pos == m_nShownPosition || dur == 0)
        return;
    const float percent = float(pos) / float(dur) * 100.0f;
    m_sliderSeek.SetPos(percent);
    ShowPlayTime();
    const BOOL shown = SetGSensor();
    // With the rear view hidden, the map area shows either the map page at a valid GPS record or
    // the empty-map button covering m_rcMap.
    if (!m_wndVideoSub.IsWindowVisible()) {
        if (shown) {
            MoveMapPage(TRUE);
            m_btnMapEmpty.MoveWindow(0, 0, 0, 0, TRUE);
        } else {
            MoveMapPage(FALSE);
            m_btnMapEmpty.MoveWindow(m_rcMap.left, m_rcMap.top, m_rcMap.right - m_rcMap.left,
                                     m_rcMap.bottom - m_rcMap.top, TRUE);
            m_btnMapEmpty.ShowWindow(SW_SHOW);
        }
    }
    m_nShownPosition = pos;
    m_wndVideoMain.GetControlBox().GetProgress().SetValue(percent);
}

BOOL CTessalyDlg::SetGSensor()
{
    const int pos = m_VideoMgr.GetPosition();
    const int dur = m_VideoMgr.GetDuration();
    // TRUE comes back only when a valid GPS record was shown and the map moved to it.
    const CTextData* text = PlayingText();
    if (!text || dur == 0)
        return FALSE;

    const size_t n = text->m_GSensorList.size();
    if (n == 0) {
        m_lblGX.SetText(GSensorEmptyText(L'X'));
        m_lblGY.SetText(GSensorEmptyText(L'Y'));
        m_lblGZ.SetText(GSensorEmptyText(L'Z'));
    } else {
        const size_t i = GSensorSampleIndex(n, pos, dur);
        auto it = text->m_GSensorList.begin();
        // The G-sensor data is a list, so reaching sample i takes i steps.
        std::advance(it, i);
        m_lblGX.SetText(GSensorLabelText(L'X', it->m_nX));
        m_lblGY.SetText(GSensorLabelText(L'Y', it->m_nY));
        m_lblGZ.SetText(GSensorLabelText(L'Z', it->m_nZ));
        Trace(L"SetGSensor [%d,%d,%d] at %d / %d", it->m_nX, it->m_nY, it->m_nZ, int(i), int(n));
        // This is an integer percentage: a position of 45000 in 180000 gives 25.
        const int p = pos * 100 / dur;
        Trace(L"SetCLine(%d) at Time %d Totla %d", p, pos, dur);
        m_GPSViewer.SetCLine(p, 0);
    }

    const std::list<CGPSData>& fixes = text->m_GPSList;
    if (fixes.empty()) {
        m_numSpeed.SetNumber(-1);
        m_sliderSpeed.SetPos(0);
        return FALSE;
    }
    const CGPSData* fix = PickGpsFix(fixes, pos, dur);
    if (!fix) {
        m_numSpeed.SetNumber(-1);
        m_sliderSpeed.SetPos(0);
        Trace(L"nTime: %d, nGPSDataSize: %d\r\n", pos, int(fixes.size()));
        return FALSE;
    }
    // A record without a position is no fix, whatever its valid flag says.
    if (!fix->IsValidFix()) {
        m_numSpeed.SetNumber(-1);
        return FALSE;
    }
    // The first valid GPS record after an invalid start updates the map area once.
    if (m_bFirstGpsInvalid == 1) {
        m_bFirstGpsInvalid = 0;
        UpdateMapArea(FALSE);
    }
    const double lon = ToDecimalDegrees(fix->m_dLongitude);
    const double lat = ToDecimalDegrees(fix->m_dLatitude);
    m_numSpeed.SetNumber(SpeedNumber(fix->m_dSpeed, m_bSpeedMph));
    m_sliderSpeed.SetPos(SpeedGauge(fix->m_dSpeed));
    RunMapScript(MapMoveToScript(lon, lat));
    return TRUE;
}

void CTessalyDlg::OnTimer(UINT_PTR id)
{
    if (id == IDT_PLAY_PROGRESS) {
        UpdatePlayProgress();
    } else if (id == IDT_PARSING_HIDE) {
        // The hide timer is one-shot: it kills itself and hides both parse labels. OnParsingUi
        // starts it for 3000 ms after a completed parse.
        KillTimer(IDT_PARSING_HIDE);
        if (m_lblParsePercent.m_hWnd)
            m_lblParsePercent.ShowWindow(SW_HIDE);
        if (m_lblParsing.m_hWnd)
            m_lblParsing.ShowWindow(SW_HIDE);
    }
    // The base class still gets every timer id, including the two handled here.
    CDialog::OnTimer(id);
}
