// The main dialog's six recording lists, their tabs, opened and dropped files, deletion.
#include <vector>

#include "app/DeviceData.h"
#include "app/RecordingLists.h"
#include "app/TessalyDlg.h"
#include "platform/shell.h"
#include "playback/FileAnalysis.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

// The analysis instance for the length of one list operation.
class AnalysisUse {
public:
    // Takes the shared analysis instance when constructed and releases it in the destructor, so
    // every return path of a list operation gives it back. Copying is deleted so that each
    // acquisition is paired with exactly one release.
    AnalysisUse() : m_analysis(CFileAnalysis::GetInstance()) {}
    ~AnalysisUse() { CFileAnalysis::ReleaseInstance(); }
    AnalysisUse(const AnalysisUse&) = delete;
    AnalysisUse& operator=(const AnalysisUse&) = delete;
    // Callers write (*analysis).Method() or pass *analysis on, so the pointer itself never leaves
    // the wrapper.
    CFileAnalysis& operator*() { return *m_analysis; }

private:
    CFileAnalysis* m_analysis;
};

// Looks the child up by id through raw Win32 and skips it when no such window exists. It may
// therefore be called for controls not yet created, or for ids the dialog lacks.
void EnableItem(CWnd* dialog, int id, BOOL enable)
{
    if (HWND item = ::GetDlgItem(dialog->GetSafeHwnd(), id))
        ::EnableWindow(item, enable);
}

// Does nothing while the button's window is not created.
void ShowButton(CRButton& button, BOOL show)
{
    if (button.GetSafeHwnd())
        button.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Does nothing while the button's window is not created.
void CheckButton(CRButton& button, BOOL check)
{
    if (button.GetSafeHwnd())
        button.SetCheck(check);
}

}  // namespace

// The parsing thread walks the lists without a lock: every change of them happens between
// these two, which stop a run that goes on and start it again afterwards.
class CTessalyDlg::ListChange {
public:
    // Records whether a run is going on before stopping it; m_bParseDone of 0 is read as "still
    // parsing". Only such a run is restarted by the destructor, so an already finished parse is
    // never started again.
    explicit ListChange(CTessalyDlg& dialog)
        : m_dialog(dialog), m_bWasParsing(dialog.m_bParseDone == 0)
    {
        m_dialog.StopFileParsing();
    }
    ~ListChange()
    {
        if (m_bWasParsing)
            m_dialog.StartFileParsing();
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    CTessalyDlg& m_dialog;
    bool m_bWasParsing;
};

// Returns FALSE and switches to the no-card state when asked to check and no card is found.
// Otherwise it rescans all six maps from the card root and shows the first category that holds
// anything. With no recordings at all, it clears the list.
BOOL CTessalyDlg::InitMovieList(BOOL checkCard)
{
    AnalysisUse analysis;
    if (checkCard && !g_bCardFound) {
        SetCardMode(FALSE, FALSE);
        return FALSE;
    }
    // Nothing may keep pointing into the lists that are rebuilt now.
    m_pShownMap = nullptr;
    // A generation counter: DeleteSelectedRecording compares it before and after its question box
    // to notice a rebuild that happened meanwhile.
    ++m_nListsBuilt;
    // Without a device record the scan gets an empty model.
    std::string model = g_pBlackBoxData ? FieldText(g_pBlackBoxData->szModel) : std::string();
    ScanCardFolders(*analysis, m_strRootPath, model, m_RecMaps);
    // -1 means every list is empty.
    int category = UpdateListTabs();
    if (category >= 0) {
        ShowMovieList(category);
        m_nShownCategory = category;
    } else {
        m_listPlay.DeleteAllItems();
    }
    // At start-up the card's mode follows what it holds (an AVI camera's card is no MP4 card);
    // an inserted card's caller sets it itself.
    if (checkCard)
        SetCardMode(TRUE, FALSE);
    return TRUE;
}

// Enables all eight tabs and unchecks the four top tabs, the first four of the array. It then
// disables each tab whose lists are empty and returns the first non-empty category in the order
// continuous, event, motion, parking, manual, area. For example, with only motion and area
// recordings, it returns motion and disables Normal, RecNormal, NorShock, Manual and ParkShock.
int CTessalyDlg::UpdateListTabs()
{
    CRButton* tabs[] = {&m_btnListNormal,     &m_btnListParking,   &m_btnListManual,
                        &m_btnListPosition,   &m_btnListRecNormal, &m_btnListNorShock,
                        &m_btnListParkMotion, &m_btnListParkShock};
    for (CRButton* tab : tabs)
        if (tab->GetSafeHwnd())
            tab->EnableWindow(TRUE);
    for (int i = 0; i < 4; ++i)
        CheckButton(*tabs[i], FALSE);

    int result = -1;
    auto empty = [this](int category) { return m_RecMaps[category].empty(); };
    auto disable = [](CRButton& button) {
        if (button.GetSafeHwnd())
            button.EnableWindow(FALSE);
    };
    // Keeps only the first non-empty category met, so the order of the checks below is the
    // priority.
    auto take = [&result](int category) {
        if (result < 0)
            result = category;
    };
    if (empty(CATEGORY_CONTINUOUS))
        disable(m_btnListRecNormal);
    else
        take(CATEGORY_CONTINUOUS);
    if (empty(CATEGORY_EVENT))
        disable(m_btnListNorShock);
    else
        take(CATEGORY_EVENT);
    // A top tab goes grey only when both of its sub-lists are empty.
    if (empty(CATEGORY_CONTINUOUS) && empty(CATEGORY_EVENT))
        disable(m_btnListNormal);
    if (empty(CATEGORY_MOTION))
        disable(m_btnListParkMotion);
    else
        take(CATEGORY_MOTION);
    if (empty(CATEGORY_PARKING))
        disable(m_btnListParkShock);
    else
        take(CATEGORY_PARKING);
    if (empty(CATEGORY_MOTION) && empty(CATEGORY_PARKING))
        disable(m_btnListParking);
    if (empty(CATEGORY_MANUAL))
        disable(m_btnListManual);
    else
        take(CATEGORY_MANUAL);
    if (empty(CATEGORY_AREA))
        disable(m_btnListPosition);
    else
        take(CATEGORY_AREA);
    // With -1 ArrangeListTabs returns at once, leaving all top tabs unchecked and the sub tabs as
    // they were.
    ArrangeListTabs(result);
    return result;
}

// Checks the top tab of the category's group and shows only that group's sub tabs:
// RecNormal/NorShock for continuous and event, ParkMotion/ParkShock for motion and parking. Manual
// and area instead show the FileSize/FileName buttons. Other top tabs are not unchecked here, and
// any other category changes nothing.
void CTessalyDlg::ArrangeListTabs(int category)
{
    BOOL normal = category == CATEGORY_CONTINUOUS || category == CATEGORY_EVENT;
    BOOL parking = category == CATEGORY_MOTION || category == CATEGORY_PARKING;
    BOOL columns = category == CATEGORY_MANUAL || category == CATEGORY_AREA;
    if (!normal && !parking && !columns)
        return;
    CheckButton(normal                        ? m_btnListNormal
                : parking                     ? m_btnListParking
                : category == CATEGORY_MANUAL ? m_btnListManual
                                              : m_btnListPosition,
                TRUE);
    ShowButton(m_btnListRecNormal, normal);
    ShowButton(m_btnListNorShock, normal);
    ShowButton(m_btnListParkMotion, parking);
    ShowButton(m_btnListParkShock, parking);
    ShowButton(m_btnListFileSize, columns);
    ShowButton(m_btnListFileName, columns);
}

// Out-of-range categories are ignored. m_pShownMap is left pointing into m_RecMaps, so anything
// that rebuilds the maps must reset it first, as InitMovieList does. Items are added in map order
// and the first one is selected.
void CTessalyDlg::ShowMovieList(int category)
{
    if (category < 0 || category >= CATEGORY_COUNT)
        return;
    m_listPlay.DeleteAllItems();
    m_pShownMap = &m_RecMaps[category];
    for (const auto& [key, info] : *m_pShownMap)
        m_listPlay.AddItem(key, 0, info.m_strPath, info.m_nSize, info.m_nChannel);
    m_listPlay.OnItemsChanged();
    m_listPlay.UpdateScroll();
    if (!m_pShownMap->empty())
        m_listPlay.SetSelectedItem(m_pShownMap->begin()->first);
}

// Top tabs mark themselves, arrange the sub tabs and open their group's first list. Sub tabs
// switch lists directly. The list is rebuilt only when the category really changes, so clicking
// the shown tab keeps its items and selection.
void CTessalyDlg::OnListTabClicked(UINT id)
{
    int shownBefore = m_nShownCategory;
    HidePopups();
    auto show = [this](int category) {
        if (m_nShownCategory != category)
            ShowMovieList(category);
        m_nShownCategory = category;
    };
    auto marks = [this](CRButton& marked) {
        for (CRButton* tab :
             {&m_btnListNormal, &m_btnListParking, &m_btnListManual, &m_btnListPosition})
            CheckButton(*tab, tab == &marked);
    };
    switch (id) {
        case ID_LIST_PLAY:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_MAIN");
            break;
        case ID_BTN_LIST_NORMAL:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_NORMAL");
            marks(m_btnListNormal);
            ArrangeListTabs(CATEGORY_CONTINUOUS);
            // Falls back to event only by emptiness of continuous. If both are empty, the empty
            // event list is shown.
            show(m_RecMaps[CATEGORY_CONTINUOUS].empty() ? CATEGORY_EVENT : CATEGORY_CONTINUOUS);
            break;
        case ID_BTN_LIST_PARKING:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_PARKING");
            marks(m_btnListParking);
            ArrangeListTabs(CATEGORY_MOTION);
            // As with Normal: motion first, parking when motion is empty.
            show(m_RecMaps[CATEGORY_MOTION].empty() ? CATEGORY_PARKING : CATEGORY_MOTION);
            break;
        case ID_BTN_LIST_MANUAL:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_MANUAL");
            marks(m_btnListManual);
            ArrangeListTabs(CATEGORY_MANUAL);
            show(CATEGORY_MANUAL);
            break;
        case ID_BTN_LIST_POSITION:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_POSITION");
            marks(m_btnListPosition);
            ArrangeListTabs(CATEGORY_AREA);
            show(CATEGORY_AREA);
            break;
        case ID_BTN_LIST_RECNORMAL:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_RECNORMAL");
            show(CATEGORY_CONTINUOUS);
            break;
        case ID_BTN_LIST_NORSHOCK:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_NORSHOCK");
            show(CATEGORY_EVENT);
            break;
        case ID_BTN_LIST_PARKMOTION:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_PARKMOTION");
            show(CATEGORY_MOTION);
            break;
        case ID_BTN_LIST_PARKSHOCK:
            LogWrite(L"BTN CLICK : ID_BTN_LIST_PARKSHOCK");
            show(CATEGORY_PARKING);
            break;
        default:
            break;
    }
    // Re-marks the playing recording, since ShowMovieList recreated every item.
    m_listPlay.SetPlayingItem(m_strPlayingTitle);
    // Switching to a different list while a recording plays pauses it; a click that leaves the
    // shown list unchanged does not.
    if (shownBefore != m_nShownCategory && m_VideoMgr.GetState() == STATE_PLAY)
        VideoPause();
}

// Non-recording paths return before parsing is stopped. Only the addition itself runs with parsing
// halted.
void CTessalyDlg::AddRecordingFile(const std::wstring& path)
{
    if (!IsRecordingPath(path))
        return;
    ListChange change(*this);
    AddRecording(path, IsMP4Path(path));
}

void CTessalyDlg::OnDropFiles(HDROP drop)
{
    // Index 0xFFFFFFFF makes DragQueryFileW return the number of dropped files.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    LogWrite(FormatText(L"number of files = %d", int(count)));
    {
        // Parsing is stopped once for the whole drop, and the scope ends it, restarting a previous
        // run, before DragFinish releases the handle.
        ListChange change(*this);
        for (UINT i = 0; i < count; ++i) {
            WCHAR path[260] = {};
            DragQueryFileW(drop, i, path, 260);
            if (IsRecordingPath(path))
                AddRecording(path, IsMP4Path(path));
        }
    }
    DragFinish(drop);
}

// Gathers every selected path before touching the lists, then adds them all under one parsing
// stop. The MP4 flag is shared by the batch: a selection of one .avi and one .mp4 adds both with
// TRUE.
void CTessalyDlg::OpenRecordingFiles()
{
    CFileDialog dialog(TRUE, nullptr, L"*.avi;*.mp4", OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                       L"All (*.avi, *.mp4)|*.avi;*.mp4|AVI (*.avi)|*.avi|MP4 (*.mp4)|*.mp4||",
                       this);
    // The dialog may have closed while the file dialog was up: nothing is added then.
    if (dialog.DoModal() != IDOK || IsClosed())
        return;
    std::vector<std::wstring> paths;
    BOOL isMP4 = FALSE;
    for (POSITION position = dialog.GetStartPosition(); position;) {
        paths.push_back(dialog.GetNextPathName(position));
        if (IsMP4Path(paths.back()))
            isMP4 = TRUE;
    }
    ListChange change(*this);
    for (const std::wstring& path : paths)
        AddRecording(path, isMP4);
}

void CTessalyDlg::SaveRecordingAs()
{
    // Nothing is playing, so there is nothing to save.
    if (m_strPlayingTitle.empty())
        return;
    // The recording's own entry: the one whose telemetry the player shows, else the one of that
    // title in the shown list, else in any list (the shown list may have changed since).
    const RecFileInfo* source = nullptr;
    for (const RecFileMap& map : m_RecMaps)
        for (const auto& [key, info] : map)
            if (m_pPlayingText && &info.m_TextData == m_pPlayingText && key == m_strPlayingTitle)
                source = &info;
    if (!source && m_pShownMap && m_pShownMap->count(m_strPlayingTitle))
        source = &m_pShownMap->at(m_strPlayingTitle);
    for (const RecFileMap& map : m_RecMaps)
        if (!source && map.count(m_strPlayingTitle))
            source = &map.at(m_strPlayingTitle);
    if (!source)
        return;
    // Only this copy of the path is used after the modal dialog, whose message loop lets the lists
    // change under source.
    std::wstring from = source->m_strPath;
    // The default extension and the filter follow the current MP4 mode, and the suggested name is
    // the playing title.
    CFileDialog dialog(FALSE, m_bMP4Mode ? L"mp4" : L"avi", m_strPlayingTitle.c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                       m_bMP4Mode ? L"mp4 (*.mp4)|*.mp4||" : L"avi (*.avi)|*.avi||", this);
    if (dialog.DoModal() != IDOK || IsClosed())
        return;
    std::wstring to = dialog.GetPathName();
    // Copying a file onto itself would lose it.
    if (platform::ToNativePath(to) == platform::ToNativePath(from))
        return;
    // FALSE lets the copy overwrite an existing target, which the save dialog has already asked
    // about. On failure the target path and the system error code are shown.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        std::wstring text =
            FormatText(L"%ls\n\n%ls (%lu)", to.c_str(), L"The recording could not be saved here.",
                       static_cast<unsigned long>(GetLastError()));
        MessageBoxW(m_hWnd, text.c_str(), GetLangText(L"IDS_STRING_K_008").c_str(),
                    MB_OK | MB_ICONWARNING);
    }
}

// Files the recording under the category of its folder and enables that category's tabs. It then
// analyses the file into the category's map and refreshes the list when that category is shown.
// When the list is locked, as in the no-card state, the first addition leaves that state: it shows
// the category, arranges its tabs and sets the card mode with the given MP4 flag.
void CTessalyDlg::AddRecording(const std::wstring& path, BOOL isMP4)
{
    AnalysisUse analysis;
    std::wstring folder, fileName;
    SplitRecordingPath(path, &folder, &fileName);
    int category = CategoryOfFolder(folder);
    // Area recordings enable no tab here.
    switch (category) {
        case CATEGORY_CONTINUOUS:
            EnableItem(this, ID_BTN_LIST_NORMAL, TRUE);
            // Only the cont_rec folder enables the RecNormal sub tab; other continuous folders
            // enable just the Normal tab.
            if (folder == L"cont_rec")
                EnableItem(this, ID_BTN_LIST_RECNORMAL, TRUE);
            break;
        case CATEGORY_EVENT:
            EnableItem(this, ID_BTN_LIST_NORMAL, TRUE);
            EnableItem(this, ID_BTN_LIST_NORSHOCK, TRUE);
            break;
        case CATEGORY_MANUAL:
            EnableItem(this, ID_BTN_LIST_MANUAL, TRUE);
            break;
        case CATEGORY_MOTION:
            EnableItem(this, ID_BTN_LIST_PARKING, TRUE);
            EnableItem(this, ID_BTN_LIST_PARKMOTION, TRUE);
            break;
        case CATEGORY_PARKING:
            EnableItem(this, ID_BTN_LIST_PARKING, TRUE);
            EnableItem(this, ID_BTN_LIST_PARKSHOCK, TRUE);
            break;
    }
    (*analysis).AnalysisFile(path, fileName, m_RecMaps[category], TRUE, 0);

    BOOL locked = m_listPlay.GetLock();
    if (category == m_nShownCategory || locked) {
        // The playing title is saved because ShowMovieList deletes all items before refilling
        // them.
        std::wstring playing = m_listPlay.GetPlayingTitle();
        ShowMovieList(category);
        if (!playing.empty())
            m_listPlay.SetPlayingItem(playing);
    }
    if (locked) {
        // In the locked case both sub tabs of the group are enabled, whichever of the two lists
        // received the file.
        if (category == CATEGORY_CONTINUOUS || category == CATEGORY_EVENT) {
            EnableItem(this, ID_BTN_LIST_RECNORMAL, TRUE);
            EnableItem(this, ID_BTN_LIST_NORSHOCK, TRUE);
        } else if (category == CATEGORY_MOTION || category == CATEGORY_PARKING) {
            EnableItem(this, ID_BTN_LIST_PARKMOTION, TRUE);
            EnableItem(this, ID_BTN_LIST_PARKSHOCK, TRUE);
        }
        ArrangeListTabs(category);
        // Later tab clicks compare against this, so it must name the list now on screen.
        m_nShownCategory = category;
        SetCardMode(TRUE, isMP4);
    }
}

// Without a card it leaves full screen, locks and empties the list, stops playback, resets and
// disables the list tabs and player buttons, and locks the play type. With a card it unlocks the
// list and player, and then chooses between MP4 and AVI mode.
void CTessalyDlg::SetCardMode(BOOL present, BOOL isMP4)
{
    CFullScrControlBox& bar = m_wndVideoMain.GetControlBox();
    const int playIds[] = {
        ID_BTN_PLAY,   ID_BTN_PAUSE,         ID_BTN_STOP,         ID_BTN_PRE,     ID_BTN_NEXT,
        ID_BTN_SEC,    ID_BTN_SEC2,          ID_BTN_SIZE,         ID_BTN_SETTING, ID_BTN_SAVE,
        ID_BTN_VOLUME, ID_BTN_VIDEO_CONNECT, ID_BTN_FOLUP,        ID_BTN_FOLDN,   ID_BTN_EXPAND,
        ID_BTN_CHANGE, ID_BTN_SPEED_UNIT,    ID_BTN_SETTING_MENU, ID_NUM_SPEED};
    if (!present) {
        if (m_nWindowMode == WINDOW_MODE_FULLSCREEN)
            ToggleFullScreen();
        m_wndVideoMain.DisableContextMenu(TRUE);
        m_listPlay.SetLock(TRUE);
        m_listPlay.DeleteAllItems();
        if (m_VideoMgr.GetState() != STATE_STOP)
            VideoSTOP();
        for (CRButton* tab :
             {&m_btnListNormal, &m_btnListParking, &m_btnListManual, &m_btnListPosition})
            CheckButton(*tab, FALSE);
        for (CRButton* tab :
             {&m_btnListRecNormal, &m_btnListNorShock, &m_btnListParkMotion, &m_btnListParkShock})
            ShowButton(*tab, FALSE);
        ShowButton(m_btnListFileSize, TRUE);
        ShowButton(m_btnListFileName, TRUE);
        // Relies on the list button ids running consecutively from ID_BTN_LIST_NORMAL to
        // ID_BTN_LIST_FILENAME.
        for (int id = ID_BTN_LIST_NORMAL; id <= ID_BTN_LIST_FILENAME; ++id)
            EnableItem(this, id, FALSE);
        for (int id : playIds)
            EnableItem(this, id, FALSE);
        if (m_lblParsing.GetSafeHwnd())
            m_lblParsing.ShowWindow(SW_HIDE);
        if (m_lblParsePercent.GetSafeHwnd())
            m_lblParsePercent.ShowWindow(SW_HIDE);
        m_boxSetting.SetItemDisable(ID_BOX_SETTING_PLAY, 1);
        m_bPlayTypeLocked = 1;
        // The checkbox shows the inverse of m_bSinglePlay; it stays disabled while the play type
        // is locked.
        m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, !m_bSinglePlay);
        LogWrite(L"Tessaly----->NO SDCARD,,");
        return;
    }

    m_wndVideoMain.DisableContextMenu(FALSE);
    m_listPlay.SetLock(FALSE);
    EnableItem(this, ID_BTN_LIST_FILESIZE, TRUE);
    EnableItem(this, ID_BTN_LIST_FILENAME, TRUE);
    for (int id : playIds)
        EnableItem(this, id, TRUE);
    // The connect button is checked again when automatic continuation is on.
    if (m_btnVideoConnect.GetSafeHwnd() && m_bAutoContinue)
        m_btnVideoConnect.SetCheck(TRUE);
    // Size and setting were enabled with the rest of playIds; they are turned off again here, both
    // in the dialog and on the full-screen control bar.
    EnableItem(this, ID_BTN_SIZE, FALSE);
    EnableItem(this, ID_BTN_SETTING, FALSE);
    bar.EnableSizeBtn(FALSE);
    bar.EnableSettingBtn(FALSE);
    // A card's recordings are MP4 front/rear recordings only when it holds any: an AVI camera's
    // card with a device record stays out of the MP4 mode.
    BOOL cardMP4 = FALSE;
    // Without a device record the lists are not scanned, and only isMP4 decides. For example, a
    // card with a device record and only .avi files stays in AVI mode unless the caller passes
    // TRUE.
    if (g_pBlackBoxData)
        for (const RecFileMap& map : m_RecMaps)
            for (const auto& entry : map)
                if (!cardMP4 && IsMP4Path(entry.second.m_strPath))
                    cardMP4 = TRUE;
    if (cardMP4 || isMP4) {
        // Entering the MP4 mode brings back the play type the user chose last time.
        if (!m_bMP4Mode)
            m_bSinglePlay = LoadPlayType();
        m_boxSetting.SetItemDisable(ID_BOX_SETTING_PLAY, 0);
        m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, !m_bSinglePlay);
        m_bMP4Mode = 1;
        m_bPlayTypeLocked = 0;
    } else {
        m_boxSetting.SetItemDisable(ID_BOX_SETTING_PLAY, 1);
        m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, 0);
        m_bMP4Mode = 0;
        m_bPlayTypeLocked = 1;
    }
    LogWrite(L"Tessaly----->SDCARD Insert");
}

// A title ending in R or r counts as rear. An empty title or a list window not yet created gives
// FALSE.
BOOL CTessalyDlg::IsPlayingRearFile()
{
    if (!m_listPlay.GetSafeHwnd())
        return FALSE;
    std::wstring title = m_listPlay.GetPlayingTitle();
    return !title.empty() && (title.back() == L'R' || title.back() == L'r');
}

// Exchanges the two title labels, except in MP4 single-play mode, where the second label is
// cleared instead of taking the first. The playing title then follows whatever the first label
// shows.
void CTessalyDlg::SwapTitleLabels()
{
    std::wstring first = m_lblTitle1.GetText();
    m_lblTitle1.SetText(m_lblTitle2.GetText());
    m_lblTitle2.SetText(m_bMP4Mode && m_bSinglePlay ? std::wstring() : first);
    m_strPlayingTitle = m_lblTitle1.GetText();
}

void CTessalyDlg::DeleteSelectedRecording()
{
    std::wstring title = m_listPlay.GetSelectedTitle();
    if (title.empty()) {
        LogWrite(L"strFocusItem.IsEmpty()\n");
        return;
    }
    // No list is shown, for example after a rebuild reset the pointer, so nothing is deleted.
    if (!m_pShownMap)
        return;
    auto entry = m_pShownMap->find(title);
    if (entry == m_pShownMap->end())
        return;
    // The map-area list only forgets the entry; elsewhere the file goes too, and the user is
    // asked first.
    BOOL deleteFile = m_nShownCategory != CATEGORY_AREA;
    if (deleteFile) {
        // Snapshot taken before the modal question: list generation, shown map and the entry's
        // path. These are compared afterwards so that a rebuild or another list can't receive the
        // deletion.
        const unsigned listsBefore = m_nListsBuilt;
        const RecFileMap* shownBefore = m_pShownMap;
        const std::wstring pathBefore = entry->second.m_strPath;
        std::wstring question = GetLangText(L"IDS_STRING_K_077") + L"\n\n" + title;
        if (MessageBoxW(m_hWnd, question.c_str(), L"Tessaly", MB_OKCANCEL | MB_ICONQUESTION) !=
            IDOK)
            return;
        // The dialog went on running under the question: it may have closed, or the card may
        // have been taken out, put back or swapped meanwhile. Only the recording the user was
        // asked about goes, only while the lists it was asked from still stand, and never
        // after the close.
        if (IsClosed() || m_nListsBuilt != listsBefore || m_pShownMap != shownBefore ||
            !m_pShownMap)
            return;
        // The iterator is looked up again because the map may have changed while the question was
        // open. A same-titled entry with another path is left alone.
        entry = m_pShownMap->find(title);
        if (entry == m_pShownMap->end() || entry->second.m_strPath != pathBefore)
            return;
    }
    // The player lets go of the recording first: the deleted one, or the other channel of the
    // pair it plays, or whatever telemetry it shows from this entry.
    std::wstring playing = m_listPlay.GetPlayingTitle();
    // The player counts as using the entry when it plays this title, or its partner channel while
    // something plays, or shows this entry's telemetry.
    BOOL inPlayer = title == playing ||
                    (!playing.empty() && title == m_listPlay.GetPartnerTitle()) ||
                    m_pPlayingText == &entry->second.m_TextData;
    if (inPlayer && m_VideoMgr.GetState() != STATE_STOP)
        VideoSTOP();
    // m_pPlayingText points into the entry that is about to be erased, so it is cleared first, and
    // the GPS view drops its data.
    if (m_pPlayingText == &entry->second.m_TextData) {
        // The parsing thread reads the pointer under the extraction lock.
        SetPlayingText(nullptr, std::wstring());
        if (m_GPSViewer.GetSafeHwnd())
            m_GPSViewer.ResetData();
    }

    // RemoveRecording fills this with the entry's path. The file is deleted only after the entry
    // is gone and parsing has been restarted.
    std::wstring path;
    {
        ListChange change(*this);
        RemoveRecording(*m_pShownMap, title, &path);
        // The list is rebuilt from the shown map and the playing mark restored, because the
        // removed item would otherwise stay on screen.
        ShowMovieList(m_nShownCategory);
        m_listPlay.SetPlayingItem(playing);
    }
    if (deleteFile)
        DeleteFileW(path.c_str());
}

int CTessalyDlg::GetVideoTrackCount()
{
    return m_VideoMgr.GetVideoTrackCount();
}

// Paused counts as open as well; a stopped player does not.
BOOL CTessalyDlg::IsMovieOpen()
{
    return m_VideoMgr.GetState() == STATE_PLAY || m_VideoMgr.GetState() == STATE_PAUSE;
}
