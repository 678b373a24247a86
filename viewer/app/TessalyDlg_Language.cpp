// The main dialog's live language switch: captions, menus, labels and their fonts.
#include "app/TessalyDlg.h"

#include "app/Languages.h"
#include "ui/DPIScale.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

// Packs a caption record for the nine-patch button images, looking up the font size by its
// settings key so that each language can carry its own size.
CRButtonText Caption(const std::wstring& text, COLORREF normal, COLORREF disabled, COLORREF over,
                     COLORREF pressed, LPCWSTR sizeKey, int align)
{
    return {text, normal, disabled, over, pressed, GetFontValue(sizeKey), align};
}

}  // namespace

// Refits the File and Setting buttons to their translated captions, renews the tooltips and
// rebuilds the skinned images of the menu buttons and list tabs. ReloadMenuTexts places its boxes
// from m_rcFileBtn and m_rcSettingBtn, so it only sees the new sizes when this runs first.
void CTessalyDlg::ReloadButtonTexts()
{
    const std::wstring file = GetLangText(L"IDS_STRING_K_001");
    const std::wstring setting = GetLangText(L"IDS_STRING_K_003");
    const int size = GetFontValue(L"TEXTSIZE_TESSALY_BTN");

    // GetTextWidth measures in pixels, and Unscale turns that back into design units before 35
    // units of padding are added. For example, a caption 60 units wide gives a button 95 units
    // wide.
    m_rcFileBtn.width = g_DPIScale.Unscale(GetTextWidth(file, GetUIFaceName(), size, 400)) + 35;
    m_rcFileBtn.x = GetMenuValue(L"PO_BTN_FILE_X");
    m_rcFileBtn.y = GetMenuValue(L"PO_BTN_FILE_Y");
    m_rcFileBtn.height = GetMenuValue(L"SIZE_BTN_FILE_HEIGHT");
    m_btnFile.DPIMoveWindow(m_rcFileBtn.x, m_rcFileBtn.y, m_rcFileBtn.width, m_rcFileBtn.height);

    m_rcSettingBtn.width =
        g_DPIScale.Unscale(GetTextWidth(setting, GetUIFaceName(), size, 400)) + 35;
    // Setting starts at File's right edge plus the configured gap, so a longer File caption moves
    // Setting to the right.
    m_rcSettingBtn.x = m_rcFileBtn.x + m_rcFileBtn.width + GetMenuValue(L"PO_BTN_SETTING_X");
    m_rcSettingBtn.y = GetMenuValue(L"PO_BTN_SETTING_Y");
    m_rcSettingBtn.height = GetMenuValue(L"SIZE_BTN_SETTING_HEIGHT");
    m_btnSetting.DPIMoveWindow(m_rcSettingBtn.x, m_rcSettingBtn.y, m_rcSettingBtn.width,
                               m_rcSettingBtn.height);

    // Only the two folder buttons have tooltips that depend on state: whether the right column
    // shows the rear view or the map, and whether the engine is in reverse mode.
    const BOOL reverse = m_VideoMgr.GetReverseMode();
    if (m_bRearViewShown) {
        m_btnFolDn.SetTooltip(GetLangText(L"IDS_STRING_K_064"));
        m_btnFolUp.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_083" : L"IDS_STRING_K_058"));
    } else {
        m_btnFolDn.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_084" : L"IDS_STRING_K_063"));
        m_btnFolUp.SetTooltip(GetLangText(L"IDS_STRING_K_059"));
    }
    m_btnMapSearch.SetTooltip(GetLangText(L"IDS_STRING_K_060"));
    m_btnChange.SetTooltip(GetLangText(L"IDS_STRING_K_052"));
    m_btnExpand.SetTooltip(GetLangText(L"IDS_STRING_K_051"));
    m_btnSize.SetTooltip(GetLangText(L"IDS_STRING_K_053"));
    m_btnScrSetting.SetTooltip(GetLangText(L"IDS_STRING_K_054"));
    m_btnSave.SetTooltip(GetLangText(L"IDS_STRING_K_055"));
    m_btnVolume.SetTooltip(GetLangText(L"IDS_STRING_K_057"));
    m_btnVideoConnect.SetTooltip(GetLangText(L"IDS_STRING_K_081"));

    // The caption is set, and the images are rebuilt with the same text drawn in. Redraw then
    // shows the result without waiting for a repaint.
    m_btnFile.SetCaption(file);
    SetButtonImages9(
        m_btnFile, L"btn_menu",
        Caption(file, 0xBCA98C, 0x474440, 0xFFFFFF, 0xFFFFFF, L"TEXTSIZE_TESSALY_BTN", 1));
    m_btnFile.Redraw();
    m_btnSetting.SetCaption(setting);
    SetButtonImages9(
        m_btnSetting, L"btn_menu",
        Caption(setting, 0xBCA98C, 0x474440, 0xFFFFFF, 0xFFFFFF, L"TEXTSIZE_TESSALY_BTN", 1));
    m_btnSetting.Redraw();

    // sub picks the sub-tab colours, which differ only in the pressed colour. When caption is
    // false, the window caption is left unchanged, but the images still get the translated text.
    struct Tab {
        CRButton* button;
        const WCHAR* base;
        const WCHAR* key;
        bool sub;
        bool caption;
    };
    const Tab tabs[] = {
        {&m_btnListNormal, L"list_menu01", L"IDS_STRING_K_038", false, true},
        {&m_btnListParking, L"list_menu02", L"IDS_STRING_K_039", false, true},
        {&m_btnListManual, L"list_menu02", L"IDS_STRING_K_040", false, true},
        {&m_btnListPosition, L"list_menu01", L"IDS_STRING_K_041", false, true},
        {&m_btnListRecNormal, L"list_sub_menu01", L"IDS_STRING_K_042", true, true},
        {&m_btnListNorShock, L"list_sub_menu02", L"IDS_STRING_K_043", true, true},
        {&m_btnListParkMotion, L"list_sub_menu01", L"IDS_STRING_K_044", true, true},
        {&m_btnListParkShock, L"list_sub_menu02", L"IDS_STRING_K_045", true, true},
        {&m_btnListFileSize, L"list_sub_menu02", L"IDS_STRING_K_103", true, false},
        {&m_btnListFileName, L"list_sub_menu01", L"IDS_STRING_K_102", true, false},
    };
    for (const Tab& tab : tabs) {
        const std::wstring text = GetLangText(tab.key);
        const CRButtonText record = tab.sub ? Caption(text, 0xB19477, 0x474440, 0xDAB692, 0xCBB7A3,
                                                      L"TEXTSIZE_TESSALY_LIST_BTN", 1)
                                            : Caption(text, 0xB19477, 0x474440, 0xDAB692, 0xFFFFFF,
                                                      L"TEXTSIZE_TESSALY_LIST_BTN", 1);
        SetButtonImages9(*tab.button, tab.base, record);
        if (tab.caption)
            tab.button->SetCaption(text);
        tab.button->Redraw();
    }
}

// Puts the File and Setting boxes 4 units left of their buttons and 4 units below them, renews the
// size of the language and unit boxes, and gives each item its text. For example, a File button at
// x 10, y 5 and height 24 opens its box at x 6, y 33.
void CTessalyDlg::ReloadMenuTexts()
{
    m_rcFileBox = {m_rcFileBtn.x - 4, m_rcFileBtn.y + m_rcFileBtn.height + 4,
                   GetMenuValue(L"SIZE_BOX_FILE_WIDTH"), GetMenuValue(L"SIZE_BOX_FILE_HEIGHT")};
    m_boxFile.DPISetWindowPos(nullptr, m_rcFileBox.x, m_rcFileBox.y, m_rcFileBox.width,
                              m_rcFileBox.height, SWP_NOZORDER | SWP_NOACTIVATE);
    m_boxFile.ResetHover();

    m_rcSettingBox = {m_rcSettingBtn.x - 4, m_rcSettingBtn.y + m_rcSettingBtn.height + 4,
                      GetMenuValue(L"SIZE_BOX_SETTING_WIDTH"),
                      GetMenuValue(L"SIZE_BOX_SETTING_HEIGHT")};
    // The new width is given before CalcHeight, so the item height is worked out for the width the
    // box will have.
    m_boxSetting.SetWidth(m_rcSettingBox.width);
    m_boxSetting.CalcHeight();
    m_boxSetting.DPISetWindowPos(nullptr, m_rcSettingBox.x, m_rcSettingBox.y, m_rcSettingBox.width,
                                 m_rcSettingBox.height, SWP_NOZORDER | SWP_NOACTIVATE);
    m_boxSetting.ResetHover();

    m_szLangBox = {GetMenuValue(L"SIZE_BOX_SETTING_LANG_WIDTH"),
                   GetMenuValue(L"SIZE_BOX_SETTING_LANG_HEIGHT")};
    m_szUnitBox = {GetMenuValue(L"SIZE_BOX_SETTING_UNIT_WIDTH"),
                   GetMenuValue(L"SIZE_BOX_SETTING_UNIT_HEIGHT")};
    // SWP_NOMOVE keeps the present place of these two boxes; only their size follows the language.
    m_boxLang.DPISetWindowPos(nullptr, 0, 0, m_szLangBox.width, m_szLangBox.height,
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_boxUnit.DPISetWindowPos(nullptr, 0, 0, m_szUnitBox.width, m_szUnitBox.height,
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Each File item takes a second text as well. The language, unit and setting items pass an
    // empty second text.
    m_boxFile.SetItemText(ID_BTN_FILE_OPEN, GetLangText(L"IDS_STRING_K_004"),
                          GetLangText(L"IDS_STRING_K_005"));
    m_boxFile.SetItemText(ID_BTN_FILE_OTHER_SAVE, GetLangText(L"IDS_STRING_K_008"),
                          GetLangText(L"IDS_STRING_K_009"));
    m_boxFile.SetItemText(ID_BTN_FILE_CLOSE, GetLangText(L"IDS_STRING_K_010"),
                          GetLangText(L"IDS_STRING_K_011"));
    // ResetFont comes after the texts, so each box takes up the font of the new language.
    m_boxFile.ResetFont();

    // Every language in kLanguages gets its item text from its own key.
    for (const LanguageEntry& language : kLanguages)
        m_boxLang.SetItemText(language.id, GetLangText(language.textKey), L"");
    m_boxLang.ResetFont();

    m_boxUnit.SetItemText(ID_BOX_UNIT_KMH, GetLangText(L"IDS_STRING_K_096"), L"");
    m_boxUnit.SetItemText(ID_BOX_UNIT_MPH, GetLangText(L"IDS_STRING_K_097"), L"");
    m_boxUnit.ResetFont();

    m_boxSetting.SetItemText(ID_BOX_SETTING_DASHCAM, GetLangText(L"IDS_STRING_K_015"), L"");
    m_boxSetting.SetItemText(ID_BOX_SETTING_VIEW, GetLangText(L"IDS_STRING_K_016"), L"");
    m_boxSetting.SetItemText(ID_BOX_SETTING_LANG, GetLangText(L"IDS_STRING_K_017"), L"");
    m_boxSetting.SetItemText(ID_BOX_SETTING_UNIT, GetLangText(L"IDS_STRING_K_095"), L"");
    m_boxSetting.SetItemText(ID_BOX_SETTING_PLAY, GetLangText(L"IDS_STRING_K_104"), L"");
    m_boxSetting.ResetFont();

    // Uses the reload key rather than the key the item was made with, since the two differ in
    // wording in some languages.
    m_boxScrSize02.SetItemText(ID_BOX_SCRSIZE_ORIGINAL, GetLangText(kOriginalSizeReloadKey), L"");
    m_boxScrSize02.ResetFont();
}

// Makes four new label fonts, moves every label that used the old ones onto them, re-skins the
// G-sensor, model, parsing and title labels, and only then deletes the old fonts. Deleting them
// earlier would leave controls holding freed font handles.
void CTessalyDlg::ReloadLabelTexts()
{
    HFONT oldFont1 = m_hFont1;
    HFONT oldFont2 = m_hFont2;
    HFONT oldFont3 = m_hFont3;
    HFONT oldFont4 = m_hFont4;
    // The design height keeps the percent label 16 units above the bottom edge.
    const int H = DesignHeight();

    m_hFont1 = MakeFont1();
    m_hFont3 = MakeFont3();
    m_hFont2 = MakeFont2();
    m_hFont4 = MakeFont4();

    // Runs after the new fonts exist, so the channel labels are redone in the current language.
    UpdateChannelLabels();
    m_lblMap.SetWindowText(GetLangText(L"IDS_STRING_K_020").c_str());
    m_lblMap.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont1), TRUE);
    m_lblPlaylist.SetWindowText(GetLangText(L"IDS_STRING_K_021").c_str());
    m_lblPlaylist.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont1), TRUE);

    // Every label that drew with a previous font gets the new one, so that the previous fonts
    // can go.
    for (CRStatic* label : {&m_lblPlayTime, &m_lblTotalTime, &m_lblVersion})
        label->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont2), TRUE);
    // Comes after the font switch because it measures the play time in the label's new font.
    PlaceTimeLabels();
    const struct {
        CRStaticText* label;
        COLORREF colour;
    } values[] = {{&m_lblGX, 0x3DED6B}, {&m_lblGY, 0x2E37F3}, {&m_lblGZ, 0xFDBB53}};
    // Each axis keeps its own colour and its current text; the size is fixed at 13 rather than
    // read from the settings.
    for (const auto& value : values) {
        const CRButtonText record = {
            value.label->GetText(), value.colour, value.colour, 0xFFFFFF, 0xFFFFFF, 13, 0};
        value.label->SetBackground(L"", m_hFont2, m_dcBackground.GetDC(), &record);
    }

    const CRButtonText model = {
        m_lblModel.GetText(), 0xD7C7B6, 0xD7C7B6, 0xFFFFFF, 0xFFFFFF, 13, 0};
    m_lblModel.SetBackground(L"", m_hFont3, m_dcBackground.GetDC(), &model);

    // The loading text is measured in the new font so that the percent label can sit 10 units
    // after it.
    const std::wstring loading = GetLangText(L"IDS_STRING_K_088");
    const CRButtonText parsing = {loading, 0xD7C7B6, 0xD7C7B6, 0xFFFFFF, 0xFFFFFF, 12, 0};
    m_lblParsing.SetBackground(L"", m_hFont3, m_dcBackground.GetDC(), &parsing);
    const int w = g_DPIScale.Unscale(GetTextWidthWithFont(loading, m_hFont3)) + 10;
    // Reads the atomic percent, since the parsing thread may be writing it at the same time.
    const CRButtonText percent = {
        FormatText(L"%d%%", int(m_nParsePercent)), 0x00BAFF, 0x00BAFF, 0xFFFFFF, 0xFFFFFF, 12, 0};
    m_lblParsePercent.SetBackground(L"", m_hFont3, m_dcBackground.GetDC(), &percent);
    RECT parsingPlace;
    m_lblParsing.GetWindowRect(&parsingPlace);
    ScreenToClient(&parsingPlace);
    // The percent label goes at the parsing label's left edge plus that width. For example, a left
    // edge of 200 units and a text 64 units wide put it at x 274, and with a height of 711, at y
    // 695, in a 30 by 18 box.
    m_lblParsePercent.DPIMoveWindow(g_DPIScale.Unscale(parsingPlace.left) + w, H - 16, 30, 18);

    // The title labels take the new title font and keep their texts.
    const int state = m_VideoMgr.GetState();
    // While a recording is playing or paused, the titles keep their text. Otherwise they go back
    // to the translated placeholder.
    const bool open = state == STATE_PLAY || state == STATE_PAUSE;
    for (CRStaticText* title : {&m_lblTitle1, &m_lblTitle2}) {
        const std::wstring text = open ? title->GetText() : GetLangText(L"IDS_STRING_K_105");
        const CRButtonText record = {
            text, 0xEBA83F, 0xEBA83F, 0xFFFFFF, 0xFFFFFF, GetFontValue(L"TEXTSIZE_TESSALY_4"), 0};
        title->SetBackground(L"bg_text.9.png", m_hFont4, m_dcBackground.GetDC(), &record);
    }

    // On the first run the old handles are null and are skipped.
    for (HFONT font : {oldFont1, oldFont2, oldFont3, oldFont4})
        if (font)
            DeleteObject(font);
}
