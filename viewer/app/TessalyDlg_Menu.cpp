// The main dialog's popup-menu commands: the File and Setting menus with the language and
// speed-unit sub-menus, the view-size panels, the initialise button of the brightness and
// speed panel, the main video window's and the playlist's context menus and the keys that
// stand for them. User-interface thread only.
#include "app/TessalyDlg.h"

#include "app/Languages.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

void Trace(const wchar_t* line)
{
    LogWrite(line);
}

}  // namespace

// Every popup command first hides the open popups, then runs by id; an id with no case of its own
// is looked up as a language in the default branch.
void CTessalyDlg::OnPopupBoxClicked(UINT id)
{
    // Hiding comes first, so the popups close even when a command below is then ignored, such as a
    // context command while the playlist is locked.
    HidePopups();
    switch (id) {
        case ID_BTN_FILE_OPEN:
            Trace(L"BTN CLICK : ID_BTN_FILE_OPEN");
            OpenRecordingFiles();
            break;
        case ID_BTN_FILE_OTHER_SAVE:
            Trace(L"BTN CLICK : ID_BTN_FILE_OTHER_SAVE");
            SaveRecordingAs();
            break;
        case ID_BTN_FILE_CLOSE:
            Trace(L"BTN CLICK : ID_BTN_FILE_CLOSE");
            SendMessage(WM_CLOSE, 0, 0);
            break;
        case ID_BOX_SETTING_DASHCAM:
            RunSettingsProgram();
            break;
        case ID_BOX_SETTING_VIEW:
            Trace(L"BTN CLICK : ID_BOX_SETTING_VIEW");
            m_dlgBbInfo.DoModal();
            break;
        case ID_BOX_UNIT_KMH:
        case ID_BOX_UNIT_MPH:
            // Both unit items share one handler; the flag is true only for the mph item.
            SwitchSpeedUnit(id == ID_BOX_UNIT_MPH);
            break;
        case ID_BOX_SETTING_PLAY:
            Trace(L"BTN CLICK : ID_BOX_SETTING_PLAY");
            SwitchPlayType();
            break;
        case ID_BOX_SCRSIZE_ORIGINAL:
        case ID_BOX_SCRSIZE_05:
        case ID_BOX_SCRSIZE_10:
        case ID_BOX_SCRSIZE_15:
        case ID_BOX_SCRSIZE_20: {
            // Both tables are indexed by the id's distance from ID_BOX_SCRSIZE_ORIGINAL, so the
            // five ids must stay consecutive and in this order. For example, ID_BOX_SCRSIZE_15
            // gives index 3 and a factor of 1.5f.
            static const wchar_t* const names[] = {
                L"BTN CLICK : SCRSIZE_00", L"BTN CLICK : SCRSIZE_01", L"BTN CLICK : SCRSIZE_02",
                L"BTN CLICK : SCRSIZE_03", L"BTN CLICK : SCRSIZE_04"};
            // The original item and the item at index 2 both map to a factor of 1.0f.
            static const float factors[] = {1.0f, 0.5f, 1.0f, 1.5f, 2.0f};
            Trace(names[id - ID_BOX_SCRSIZE_ORIGINAL]);
            // When the player is stopped, the chosen size is dropped and not kept for later.
            if (m_VideoMgr.GetState() != STATE_STOP)
                m_VideoMgr.SetVideoViewSize(factors[id - ID_BOX_SCRSIZE_ORIGINAL]);
            break;
        }
        case ID_BOX_SCRSETTING_INIT:
            Trace(L"BTN CLICK : ID_BOX_SCRSETTING_INIT");
            if (m_VideoMgr.GetState() != STATE_STOP) {
                // This resets brightness to 50 and speed to 1.0, but only while the player is not
                // stopped.
                m_VideoMgr.SetBrightness(50);
                m_VideoMgr.SetVideoSpeed(1.0f);
            }
            break;
        case ID_BOX_CONTEXT_PLAY:
            // While the playlist is locked, the play, full-screen and window-size commands do
            // nothing.
            if (m_listPlay.GetLock())
                break;
            Trace(L"BTN CLICK : ID_BOX_CONTEXT_PLAY");
            m_wndVideoMain.HideContextMenu();
            // Only a paused video resumes; any other state is sent to VideoPause.
            if (m_VideoMgr.GetState() == STATE_PAUSE)
                VideoPlay(FALSE);
            else
                VideoPause();
            break;
        case ID_BOX_CONTEXT_FULLSCR:
            if (m_listPlay.GetLock())
                break;
            Trace(L"BTN CLICK : ID_BOX_CONTEXT_FULLSCR");
            m_wndVideoMain.HideContextMenu();
            ToggleFullScreen();
            // After the toggle, the play time and channel labels are shown again for the new
            // layout.
            ShowPlayTime();
            UpdateChannelLabels();
            break;
        case ID_BOX_CONTEXT_FULLWIN:
            if (m_listPlay.GetLock())
                break;
            Trace(L"BTN CLICK : ID_BOX_CONTEXT_FULLWIN");
            ToggleWindowSize();
            break;
        case ID_BOX_LIST_PLAY:
            m_listPlay.PlaySelectedItem();
            m_listPlay.SetFocus();
            break;
        case ID_BOX_LIST_DELETE:
            DeleteSelectedRecording();
            // Focus goes back to the list only if the dialog has not been closed by the delete.
            if (!IsClosed())
                m_listPlay.SetFocus();
            break;
        case ID_BOX_LIST_UP:
            m_listPlay.SelectPrev();
            break;
        case ID_BOX_LIST_DOWN:
            m_listPlay.SelectNext();
            break;
        default:
            // An id that is not in kLanguages falls through here and does nothing.
            for (const LanguageEntry& item : kLanguages)
                if (item.id == id)
                    SwitchLanguage(item.id, item.name);
            break;
    }
}

// Choosing the language already in use returns at once, with no reload and no save.
void CTessalyDlg::SwitchLanguage(UINT id, const std::wstring& name)
{
    const std::wstring previous = GetLanguageName();
    if (previous == name)
        return;
    if (!LoadLanguage(name)) {
        // A language that cannot be loaded is not kept: the texts go back to the language in
        // use, and neither the settings nor the registry name the failed one.
        if (!previous.empty())
            LoadLanguage(previous);
        return;
    }
    // The check marks change only after a load succeeds, and they leave exactly the chosen id
    // checked.
    for (const LanguageEntry& item : kLanguages)
        m_boxLang.SetItemCheck(item.id, item.id == id ? TRUE : FALSE);
    SetInstallValue(L"language", name.c_str());
    ReloadAllTexts();
    SaveSettingIni(m_strAppFolder);
    WriteRegistrySettings();
    // The background is marked dirty and the whole client area is invalidated without erasing,
    // because the reloaded texts are drawn on it.
    m_bBackgroundDirty = 1;
    InvalidateRect(nullptr, FALSE);
}

// The menu checks, the button images, the flag and the settings file all change together. Unlike a
// language switch, no registry write is made here.
void CTessalyDlg::SwitchSpeedUnit(BOOL mph)
{
    m_boxUnit.SetItemCheck(ID_BOX_UNIT_KMH, mph ? FALSE : TRUE);
    m_boxUnit.SetItemCheck(ID_BOX_UNIT_MPH, mph ? TRUE : FALSE);
    if (mph)
        m_btnSpeedUnit.SetImages(L"speed_mile.png", L"speed_mile.png", L"speed_mile.png",
                                 m_dcBackground.GetDC(), L"speed_mile_dis.png", 0);
    else
        m_btnSpeedUnit.SetImages(L"speed_km.png", L"speed_km.png", L"speed_km.png",
                                 m_dcBackground.GetDC(), L"speed_km_dis.png", 0);
    m_bSpeedMph = mph ? 1 : 0;
    m_btnSpeedUnit.Redraw();
    // The unit is stored as the text "mph" or "km/h".
    SetInstallValue(L"unit", mph ? L"mph" : L"km/h");
    SaveSettingIni(m_strAppFolder);
}

void CTessalyDlg::SwitchPlayType()
{
    // Outside MP4 mode, or while the play type is locked, the command changes nothing, not even
    // the check mark.
    if (!m_bMP4Mode || m_bPlayTypeLocked)
        return;
    // The check mark stands for dual play: going from single to dual sets it, and going back
    // clears it.
    if (m_bSinglePlay) {
        m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, TRUE);
        SetInstallValue(L"playtype", L"dual");
        SaveSettingIni(m_strAppFolder);
        m_bSinglePlay = 0;
    } else {
        m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, FALSE);
        SetInstallValue(L"playtype", L"single");
        SaveSettingIni(m_strAppFolder);
        m_bSinglePlay = 1;
    }
    // The registry keeps the play type across restarts; the settings file's copy is never read.
    SavePlayType();
    // With no recording open, only the sub-video window and the channel labels are refreshed.
    if (!IsMovieOpen()) {
        m_wndVideoSub.InvalidateRect(nullptr, TRUE);
        UpdateChannelLabels();
        return;
    }
    // The recording in the player is opened again in the new play type. VideoSTOP clears the
    // now-playing mark, which VideoPlay would otherwise replace by the selected row: the mark
    // goes back onto the recording that was playing.
    const std::wstring playing = m_listPlay.GetPlayingTitle();
    VideoSTOP();
    if (!playing.empty())
        m_listPlay.SetPlayingItem(playing);
    VideoPlay(FALSE);
}

void CTessalyDlg::ToggleWindowSize()
{
    // Mode 0 maximises, mode 1 restores, and mode 2 leaves full screen and then maximises. The
    // button's images are swapped to match the new mode. Any other value only hides the context
    // menu.
    switch (m_nWindowMode) {
        case 0:
            m_btnMax.SetImages(L"btn_before_nor.png", L"btn_before_over.png",
                               L"btn_before_press.png", m_dcBackground.GetDC(), L"", 0);
            m_btnMax.Redraw();
            ShowWindow(SW_MAXIMIZE);
            m_nWindowMode = 1;
            // After maximising, the sub-video window is repainted only when no recording is open.
            if (!IsMovieOpen())
                m_wndVideoSub.InvalidateRect(nullptr, TRUE);
            break;
        case 1:
            m_btnMax.SetImages(L"btn_full_nor.png", L"btn_full_over.png", L"btn_full_press.png",
                               m_dcBackground.GetDC(), L"", 0);
            m_btnMax.Redraw();
            ShowWindow(SW_RESTORE);
            m_nWindowMode = 0;
            break;
        case 2:
            m_btnMax.SetImages(L"btn_before_nor.png", L"btn_before_over.png",
                               L"btn_before_press.png", m_dcBackground.GetDC(), L"", 0);
            m_btnMax.Redraw();
            // Full screen is left first, so the window that is maximised is the dialog in its
            // normal layout.
            ToggleFullScreen();
            ShowWindow(SW_MAXIMIZE);
            m_nWindowMode = 1;
            break;
        default:
            break;
    }
    // The main video window's context menu is hidden in every mode, including unknown ones.
    m_wndVideoMain.HideContextMenu();
}
