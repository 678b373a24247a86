// The main dialog's controls, background, painting, relayout and right-column switch.
#include "app/TessalyDlg.h"

#include <algorithm>
#include <cstring>

#include "app/Languages.h"
#include "app/PlayProgress.h"
#include "playback/WebForm.h"
#include "ui/DPIScale.h"
#include "ui/DebugLog.h"
#include "ui/NinePatch.h"
#include "ui/Settings.h"
#include "ui/SkinImage.h"

namespace {

// Caption colours (0x00BBGGRR): normal, disabled, over, pressed.
CRButtonText MenuButtonText(const std::wstring& caption)
{
    // Over and pressed captions share white. The size comes from the same font-table key that
    // CreateBtns passes to GetTextWidth, so each menu button's width fits the caption drawn in it.
    return {caption, 0xBCA98C, 0x474440, 0xFFFFFF, 0xFFFFFF, GetFontValue(L"TEXTSIZE_TESSALY_BTN"),
            1};
}

// The top list tabs keep their pressed caption white. ListSubTabText differs only in the pressed
// colour, so a pressed sub-tab reads dimmer than a pressed tab.
CRButtonText ListTabText(const std::wstring& caption)
{
    return {caption,  0xB19477, 0x474440,
            0xDAB692, 0xFFFFFF, GetFontValue(L"TEXTSIZE_TESSALY_LIST_BTN"),
            1};
}

CRButtonText ListSubTabText(const std::wstring& caption)
{
    return {caption,  0xB19477, 0x474440,
            0xDAB692, 0xCBB7A3, GetFontValue(L"TEXTSIZE_TESSALY_LIST_BTN"),
            1};
}

// Normal and disabled both take the caller's colour, so a label looks the same when disabled. The
// last field is 0 here, while the button helpers pass 1.
CRButtonText LabelText(const std::wstring& text, COLORREF colour, int size = 13)
{
    return {text, colour, colour, 0xFFFFFF, 0xFFFFFF, size, 0};
}

// Packs design-unit coordinates in left, top, right, bottom order. It does no scaling; the rect is
// in the same space as DesignWidth and DesignHeight, and the DPICreate calls receive it as it is.
RECT Design(int left, int top, int right, int bottom)
{
    return {left, top, right, bottom};
}

const DWORD kSkinnedStyle = 0x5000000B;  // WS_CHILD | WS_VISIBLE and the skinned bits
// Used for the two video windows and the play list, which are created without the skinned bits
// that kSkinnedStyle adds.
const DWORD kPlainChildStyle = 0x50000000;

// The popups' window class: redrawn on resizing, no cursor, the window colour, no icon.
LPCWSTR PopupClass()
{
    // Each popup calls this. The class gets CS_HREDRAW and CS_VREDRAW, no cursor and no icon, and
    // the brush argument picks the window colour named above.
    return AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr,
                               reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(6)), nullptr);
}

// Fills a zeroed LOGFONTW so every field not set here stays zero, then creates the font through
// DPICreateFontIndirect. The caller keeps the returned handle, which CreateStatics stores in
// m_hFont1 to m_hFont4.
HFONT MakeLabelFont(LPCWSTR sizeKey, const std::wstring& face, BYTE charSet)
{
    LOGFONTW font = {};
    // The height is the font table's design value, taken unscaled here, unlike GetTextWidth, which
    // scales its size before creating a font.
    font.lfHeight = GetFontValue(sizeKey);
    font.lfWeight = 400;
    font.lfQuality = 4;
    font.lfPitchAndFamily = 0x32;
    font.lfCharSet = charSet;
    // At most LF_FACESIZE - 1 characters are copied and the zeroed array keeps its last element at
    // zero. A longer face name is cut but still terminated.
    wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return DPICreateFontIndirect(&font);
}

std::wstring ModelText()
{
    // With no device record the model reads "None". A record whose model field is empty gives an
    // empty string instead.
    if (!g_pBlackBoxData)
        return L"None";
    // strnlen is bounded by the array's size, so a model field that fills the array without a
    // terminator is still read only within it.
    std::string model(g_pBlackBoxData->szModel,
                      strnlen(g_pBlackBoxData->szModel, sizeof(g_pBlackBoxData->szModel)));
    if (model.empty())
        return std::wstring();
    // Two passes: the first call only measures the wide length, and the second writes into a
    // string of exactly that size. For example, a 3-byte model gives n = 3. If the first call
    // fails, n is 0 and the result is empty.
    int n = MultiByteToWideChar(CP_ACP, 0, model.data(), int(model.size()), nullptr, 0);
    std::wstring text(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, model.data(), int(model.size()), text.data(), n);
    return text;
}

}  // namespace

// Label fonts of the current language.
HFONT CTessalyDlg::MakeFont1()
{
    // Fonts 1 and 3 follow the UI language's face and character set. Fonts 2 and 4 are fixed to
    // tahoma with character set 0, for times, G values, the version and the titles.
    return MakeLabelFont(L"TEXTSIZE_TESSALY_1", GetUIFaceName(),
                         BYTE(GetFontValue(L"DEFAULT_UI_CHARSET")));
}

HFONT CTessalyDlg::MakeFont2()
{
    return MakeLabelFont(L"TEXTSIZE_TESSALY_2", L"tahoma", 0);
}

HFONT CTessalyDlg::MakeFont3()
{
    return MakeLabelFont(L"TEXTSIZE_TESSALY_3", GetUIFaceName(),
                         BYTE(GetFontValue(L"DEFAULT_UI_CHARSET")));
}

HFONT CTessalyDlg::MakeFont4()
{
    return MakeLabelFont(L"TEXTSIZE_TESSALY_4", L"tahoma", 0);
}

std::wstring CTessalyDlg::GetModelText()
{
    return ModelText();
}

int CTessalyDlg::DesignWidth() const
{
    // GetClientRect always gives left 0, so right is the client width. Unscaling it gives the
    // width in design units, in which every Design rect is written. m_rcClient must be filled
    // before any Create* call. For example, at design width 965 the close button spans 920 to 949.
    return g_DPIScale.Unscale(m_rcClient.right);
}

int CTessalyDlg::DesignHeight() const
{
    return g_DPIScale.Unscale(m_rcClient.bottom);
}

// ---------------------------------------------------------------------------------------------
// Controls

void CTessalyDlg::CreateControls()
{
    // The order matters. CreateBtns sets m_bSinglePlay and the menu button places m_rcFileBtn and
    // m_rcSettingBtn, which CreateDropBoxs reads to place the popups. CreateDropBoxs may then set
    // m_bMP4Mode, which is why the exchange button's state is worked out again after all of them.
    LogWrite(L"CreateControls CreateVideoWnds");
    CreateVideoWnds();
    LogWrite(L"CreateControls CreateSlider");
    CreateSlider();
    LogWrite(L"CreateControls CreateBtns");
    CreateBtns();
    LogWrite(L"CreateControls CreateDropBoxs");
    CreateDropBoxs();
    LogWrite(L"CreateControls CreateStatics");
    CreateStatics();
    LogWrite(L"CreateControls CreateListCtrl");
    CreateListCtrl();
    // With a card the play type just read decides whether the views can be exchanged.
    if (m_btnChange.m_hWnd)
        m_btnChange.EnableWindow(!(m_bMP4Mode && m_bSinglePlay));
}

void CTessalyDlg::CreateVideoWnds()
{
    // On a second call the windows already exist. They are put back at their design rects, and
    // each rect is read back in client coordinates. On the first call they are created with
    // whatever m_rcVideo and m_rcSubVideo already hold.
    const int W = DesignWidth();
    if (m_wndVideoMain.m_hWnd) {
        m_rcVideo = {2, 109, 642, 469};
        g_DPIScale.ScaleRect(&m_rcVideo);
        m_wndVideoMain.MoveWindow(&m_rcVideo, TRUE);
        // Reading the place back makes m_rcVideo hold the window's real client-space rect.
        // ArrangeVideoWnds later offsets that rect by each size change, and DrawVideoFrames draws
        // around it.
        m_wndVideoMain.GetWindowRect(&m_rcVideo);
        ScreenToClient(&m_rcVideo);
    } else {
        // Only the main view is told its parent handle, and this happens before it is created.
        m_wndVideoMain.SetParentHwnd(m_hWnd);
        m_wndVideoMain.Create(nullptr, nullptr, kPlainChildStyle, m_rcVideo, this, ID_VIDEO_MAIN);
    }
    if (m_wndVideoSub.m_hWnd) {
        // The sub view is anchored to the right edge and is 320 by 240 design units. At W = 965 it
        // spans 643 to 963.
        m_rcSubVideo = {W - 322, 109, W - 2, 349};
        g_DPIScale.ScaleRect(&m_rcSubVideo);
        m_wndVideoSub.MoveWindow(&m_rcSubVideo, TRUE);
        m_wndVideoSub.GetWindowRect(&m_rcSubVideo);
        ScreenToClient(&m_rcSubVideo);
    } else {
        m_wndVideoSub.Create(nullptr, nullptr, kPlainChildStyle, m_rcSubVideo, this, ID_VIDEO_SUB);
    }
}

void CTessalyDlg::CreateSlider()
{
    const int H = DesignHeight();
    CDC* background = m_dcBackground.GetDC();
    // The seek bar starts 643 by 7 design units, the same size as its nine-patch images.
    // ArrangeVideoWnds later moves it under the main view and gives it the view's width.
    m_sliderSeek.DPICreate(nullptr, L"", kSkinnedStyle, Design(0, H - 242, 643, H - 235), this,
                           ID_SLIDER_SEEK);
    m_sliderSeek.SetNotifyId(ID_SLIDER_SEEK);
    m_sliderSeek.SetStyle(0);
    m_sliderSeek.SetImages9(L"progress_bar.9.png", L"progress_bg.9.png", L"progress_point.png",
                            L"progress_point.png", L"progress_point.png", 643, 7);
    m_sliderSeek.EnableWindow(FALSE);

    // The speed gauge takes plain images drawn over the background DC taken above. Its 135 by 8
    // size is scaled here explicitly, while the seek bar's nine-patch size is passed in design
    // units.
    m_sliderSpeed.DPICreate(nullptr, L"", kSkinnedStyle, Design(14, H - 42, 149, H - 34), this,
                            ID_SLIDER_SPEED_GAUGE);
    m_sliderSpeed.SetNotifyId(ID_SLIDER_SPEED_GAUGE);
    m_sliderSpeed.SetStyle(2);
    m_sliderSpeed.SetImages(L"speed_gauge_full.png", L"speed_gauge_no.png", L"", L"", L"",
                            background, g_DPIScale.Scale(135), g_DPIScale.Scale(8));
    m_sliderSpeed.EnableWindow(FALSE);
}

void CTessalyDlg::MakeButton(CRButton& button, UINT id, RECT place, LPCWSTR normal, LPCWSTR over,
                             LPCWSTR pressed, LPCWSTR disabled, LPCWSTR tooltipKey)
{
    // A null disabled image becomes an empty name. A tooltip is set only when a key is given, and
    // its text is looked up in the current language.
    button.DPICreate(nullptr, L"", kSkinnedStyle, place, this, id);
    button.SetImages(normal, over, pressed, m_dcBackground.GetDC(), disabled ? disabled : L"", 0);
    if (tooltipKey)
        button.SetTooltip(GetLangText(tooltipKey));
}

void CTessalyDlg::MakeButton9(CRButton& button, UINT id, RECT place, const std::wstring& base,
                              const CRButtonText& text)
{
    // Creation and images are split so that SetButtonImages9 can also be called on a button that
    // already exists.
    button.DPICreate(nullptr, L"", kSkinnedStyle, place, this, id);
    SetButtonImages9(button, base, text);
}

void CTessalyDlg::SetButtonImages9(CRButton& button, const std::wstring& base,
                                   const CRButtonText& text)
{
    // "btn_menu" pictures are named _nor/_dis, the list tabs' _normal/_dis.9.
    if (base == L"btn_menu")
        button.SetImages9(L"btn_menu_nor.png", L"btn_menu_over.png", L"btn_menu_press.png",
                          m_dcBackground.GetDC(), &text, L"btn_menu_dis.png");
    else
        button.SetImages9(base + L"_normal.9.png", base + L"_over.9.png", base + L"_press.9.png",
                          m_dcBackground.GetDC(), &text, base + L"_dis.9.png");
}

void CTessalyDlg::CreateBtns()
{
    const int W = DesignWidth();
    const int H = DesignHeight();
    // The play type saved for a card is restored when a card's device record was read.
    m_bSinglePlay = (m_bMP4Mode || g_pBlackBoxData) ? LoadPlayType() : 0;
    // Called here for its effect before any images are set; the returned painter is not used in
    // this method.
    GetNinePatch();

    // The three caption buttons are 29 units wide and sit edge to edge from the right. At W = 965,
    // close spans 920 to 949, maximise 891 to 920 and minimise 862 to 891. ArrangeControls shifts
    // them by the width change through their ID range.
    MakeButton(m_btnClose, ID_BTN_CLOSE, Design(W - 45, 0, W - 16, 26), L"btn_close_nor.png",
               L"btn_close_over.png", L"btn_close_press.png", nullptr, nullptr);
    MakeButton(m_btnMax, ID_BTN_MAX, Design(W - 74, 0, W - 45, 26), L"btn_full_nor.png",
               L"btn_full_over.png", L"btn_full_press.png", nullptr, nullptr);
    MakeButton(m_btnMin, ID_BTN_MIN, Design(W - 103, 0, W - 74, 26), L"btn_minimum_nor.png",
               L"btn_minimum_over.png", L"btn_minimum_press.png", nullptr, nullptr);
    MakeButton(m_btnFolUp, ID_BTN_FOLUP, Design(W - 317, 77, W - 290, 104),
               L"btn_folding_up_nor.png", L"btn_folding_up_over.png", L"btn_folding_up_press.png",
               L"btn_folding_up_dis.png", L"IDS_STRING_K_058");
    m_btnFolUp.SetMouseActivate(FALSE);
    MakeButton(m_btnFolDn, ID_BTN_FOLDN, Design(W - 317, 355, W - 290, 382),
               L"btn_folding_down_nor.png", L"btn_folding_down_over.png",
               L"btn_folding_down_press.png", L"btn_folding_down_dis.png", L"IDS_STRING_K_064");
    m_btnFolDn.SetMouseActivate(FALSE);
    MakeButton(m_btnMapSearch, ID_BTN_MAPSEARCH, Design(W - 39, 77, W - 12, 104),
               L"btn_map_movie_nor.png", L"btn_map_movie_over.png", L"btn_map_movie_press.png",
               nullptr, L"IDS_STRING_K_060");
    // Map search is created at one place, then moved down to y 114 and hidden. ShowRearView shows
    // it again only when the rear view is folded away.
    m_btnMapSearch.DPIMoveWindow(W - 39, 114, 27, 27);
    m_btnMapSearch.ShowWindow(SW_HIDE);
    MakeButton(m_btnChange, ID_BTN_CHANGE, Design(W - 356, 77, W - 329, 104),
               L"btn_change_normal.png", L"btn_change_over.png", L"btn_change_press.png",
               L"btn_change_dis.png", L"IDS_STRING_K_052");
    // Exchange is disabled only when the card mode and the single play type are both set.
    // CreateControls repeats this test after CreateDropBoxs has had its chance to set m_bMP4Mode.
    m_btnChange.EnableWindow(!(m_bMP4Mode && m_bSinglePlay));
    if (m_wndVideoSub.m_hWnd)
        m_wndVideoSub.Invalidate();
    MakeButton(m_btnExpand, ID_BTN_EXPAND, Design(W - 386, 77, W - 359, 104),
               L"btn_expand_normal.png", L"btn_expand_over.png", L"btn_expand_press.png",
               L"btn_expand_dis.png", L"IDS_STRING_K_051");

    // The 60-unit buttons sit 13 units lower than the 86-unit play and stop buttons (214 - 201),
    // which centres them on that row because (86 - 60) / 2 = 13.
    MakeButton(m_btnPre, ID_BTN_PRE, Design(90, H - 201, 150, H - 141), L"btn_pre_normal.png",
               L"btn_pre_over.png", L"btn_pre_press.png", L"btn_pre_dim.png", nullptr);
    MakeButton(m_btnSec, ID_BTN_SEC, Design(161, H - 201, 221, H - 141), L"btn_sec1_normal.png",
               L"btn_sec1_over.png", L"btn_sec1_press.png", L"btn_sec1_dim.png", nullptr);
    MakeButton(m_btnPlay, ID_BTN_PLAY, Design(232, H - 214, 318, H - 128), L"btn_play_normal.png",
               L"btn_play_over.png", L"btn_play_press.png", L"btn_play_dim.png", nullptr);
    // Play and pause share one rect, and only one of them is meant to show. Pause starts hidden
    // unless the video manager is already playing.
    MakeButton(m_btnPause, ID_BTN_PAUSE, Design(232, H - 214, 318, H - 128),
               L"btn_pause_normal.png", L"btn_pause_over.png", L"btn_pause_press.png",
               L"btn_pause_dim.png", nullptr);
    if (m_VideoMgr.GetState() != STATE_PLAY)
        m_btnPause.ShowWindow(SW_HIDE);
    MakeButton(m_btnStop, ID_BTN_STOP, Design(329, H - 214, 415, H - 128), L"btn_stop_normal.png",
               L"btn_stop_over.png", L"btn_stop_press.png", L"btn_stop_dim.png", nullptr);
    MakeButton(m_btnSec2, ID_BTN_SEC2, Design(426, H - 201, 486, H - 141), L"btn_sec2_normal.png",
               L"btn_sec2_over.png", L"btn_sec2_press.png", L"btn_sec2_dim.png", nullptr);
    MakeButton(m_btnNext, ID_BTN_NEXT, Design(497, H - 201, 557, H - 141), L"btn_next_normal.png",
               L"btn_next_over.png", L"btn_next_press.png", L"btn_next_dim.png", nullptr);
    // Size and screen setting share one 36-unit slot. Setting starts hidden and disabled, and size
    // starts disabled. The row runs connect 495, size 531, save 567, volume 603, each 36 wide.
    MakeButton(m_btnSize, ID_BTN_SIZE, Design(531, H - 230, 567, H - 206), L"btn_size_normal.png",
               L"btn_size_over.png", L"btn_size_press.png", L"btn_size_dis.png",
               L"IDS_STRING_K_053");
    m_btnSize.SetMouseActivate(FALSE);
    m_btnSize.EnableWindow(FALSE);
    MakeButton(m_btnScrSetting, ID_BTN_SETTING, Design(531, H - 230, 567, H - 206),
               L"btn_setting_normal.png", L"btn_setting_over.png", L"btn_setting_press.png",
               L"btn_setting_dis.png", L"IDS_STRING_K_054");
    m_btnScrSetting.SetMouseActivate(FALSE);
    m_btnScrSetting.ShowWindow(SW_HIDE);
    m_btnScrSetting.EnableWindow(FALSE);
    MakeButton(m_btnSave, ID_BTN_SAVE, Design(567, H - 230, 603, H - 206), L"btn_save_normal.png",
               L"btn_save_over.png", L"btn_save_press.png", L"btn_save_dis.png",
               L"IDS_STRING_K_055");
    MakeButton(m_btnVolume, ID_BTN_VOLUME, Design(603, H - 230, 639, H - 206),
               L"btn_volume_normal.png", L"btn_volume_over.png", L"btn_volume_press.png",
               L"btn_volume_dis.png", L"IDS_STRING_K_057");
    m_btnVolume.SetMouseActivate(FALSE);
    m_btnVolume.SetLevelImages(L"ic_volume_mute.png", L"ic_volume_01.png", L"ic_volume_02.png",
                               L"ic_volume_03.png", L"ic_volume_04.png", L"ic_volume_05.png",
                               L"ic_volume_dis.png", 18, 4);
    m_btnVolume.SetLevel(3);
    MakeButton(m_btnVideoConnect, ID_BTN_VIDEO_CONNECT, Design(495, H - 230, 531, H - 206),
               L"btn_connect_off_normal.png", L"btn_connect_over.png", L"btn_connect_press.png",
               L"btn_connect_dis.png", L"IDS_STRING_K_081");
    // The connect button starts checked, and m_bAutoContinue is set to 1 beside it so the flag and
    // the button agree from the start.
    m_btnVideoConnect.SetCheckImage(L"btn_connect_on_normal.png");
    m_btnVideoConnect.SetCheck(TRUE);
    m_bAutoContinue = 1;

    RECT brand = {0, 0, 0, 0};
    // The brand button takes the image's own size. If the size lookup leaves the rect unchanged,
    // the button is 0 by 0 at (10, 6).
    GetSkinImageSize(L"bi_brand.png", &brand);
    MakeButton(m_btnBrand, ID_BTN_BRAND,
               Design(10, 6, 10 + (brand.right - brand.left), 6 + (brand.bottom - brand.top)),
               L"bi_brand.png", L"bi_brand_over.png", L"bi_brand_press.png", nullptr, nullptr);

    // Only the exact install value "mph" picks the mile picture; any other value, empty included,
    // gives km. CreateDropBoxs makes the same test to set m_bSpeedMph and the unit check, so the
    // three stay in step.
    if (GetInstallValue(L"unit") == L"mph")
        MakeButton(m_btnSpeedUnit, ID_BTN_SPEED_UNIT, Design(104, H - 74, 143, H - 57),
                   L"speed_mile.png", L"speed_mile.png", L"speed_mile.png", L"speed_mile_dis.png",
                   nullptr);
    else
        MakeButton(m_btnSpeedUnit, ID_BTN_SPEED_UNIT, Design(104, H - 74, 143, H - 57),
                   L"speed_km.png", L"speed_km.png", L"speed_km.png", L"speed_km_dis.png", nullptr);
    // The empty-map picture takes the speed unit's exact rect and starts hidden.
    MakeButton(m_btnMapEmpty, ID_BTN_MAP_EMPTY, Design(104, H - 74, 143, H - 57), L"map_empty.png",
               L"map_empty.png", L"map_empty.png", nullptr, nullptr);
    m_btnMapEmpty.ShowWindow(SW_HIDE);

    // The menu buttons are as wide as their captions.
    const std::wstring file = GetLangText(L"IDS_STRING_K_001");
    // The width is the caption's width measured in device pixels by GetTextWidth, unscaled back to
    // design units, plus 35 units of padding. For example, a caption measuring 40 units gives a
    // 75-unit button.
    m_rcFileBtn.x = GetMenuValue(L"PO_BTN_FILE_X");
    m_rcFileBtn.y = GetMenuValue(L"PO_BTN_FILE_Y");
    m_rcFileBtn.width = g_DPIScale.Unscale(GetTextWidth(
                            file, GetUIFaceName(), GetFontValue(L"TEXTSIZE_TESSALY_BTN"), 400)) +
                        35;
    m_rcFileBtn.height = GetMenuValue(L"SIZE_BTN_FILE_HEIGHT");
    const CRButtonText fileText = MenuButtonText(file);
    MakeButton9(m_btnFile, ID_BTN_FILE,
                Design(m_rcFileBtn.x, m_rcFileBtn.y, m_rcFileBtn.x + m_rcFileBtn.width,
                       m_rcFileBtn.y + m_rcFileBtn.height),
                L"btn_menu", fileText);
    m_btnFile.SetCaption(file);
    m_btnFile.SetMouseActivate(FALSE);

    const std::wstring setting = GetLangText(L"IDS_STRING_K_003");
    // The setting button starts where the file button ends, plus the configured gap, so a longer
    // file caption in another language pushes it right.
    m_rcSettingBtn.x = m_rcFileBtn.x + m_rcFileBtn.width + GetMenuValue(L"PO_BTN_SETTING_X");
    m_rcSettingBtn.y = GetMenuValue(L"PO_BTN_SETTING_Y");
    m_rcSettingBtn.width =
        g_DPIScale.Unscale(
            GetTextWidth(setting, GetUIFaceName(), GetFontValue(L"TEXTSIZE_TESSALY_BTN"), 400)) +
        35;
    m_rcSettingBtn.height = GetMenuValue(L"SIZE_BTN_SETTING_HEIGHT");
    const CRButtonText settingText = MenuButtonText(setting);
    MakeButton9(m_btnSetting, ID_BTN_SETTING_MENU,
                Design(m_rcSettingBtn.x, m_rcSettingBtn.y, m_rcSettingBtn.x + m_rcSettingBtn.width,
                       m_rcSettingBtn.y + m_rcSettingBtn.height),
                L"btn_menu", settingText);
    m_btnSetting.SetCaption(setting);
    m_btnSetting.SetMouseActivate(FALSE);

    // The list tabs and the sub-tabs.
    struct Tab {
        // One row per list button: its control and ID, its design rect, the nine-patch base name,
        // the caption key, whether it uses the sub-tab colours, an optional checked image, and
        // whether it starts hidden.
        CRButton* button;
        UINT id;
        RECT place;
        const WCHAR* base;
        const WCHAR* key;
        bool sub;
        const WCHAR* checkImage;
        bool hidden;
    };
    // The four top tabs split the 322-unit column at y 423 to 450. The sub-tabs share places at y
    // 450 to 470: the parking pair overlays the recording pair and starts hidden. The name and
    // size pair splits the row 224 to 98 and also starts hidden.
    const Tab tabs[] = {
        {&m_btnListNormal, ID_BTN_LIST_NORMAL, Design(W - 323, 423, W - 242, 450), L"list_menu01",
         L"IDS_STRING_K_038", false, L"list_menu01_selected.9.png", false},
        {&m_btnListParking, ID_BTN_LIST_PARKING, Design(W - 242, 423, W - 162, 450), L"list_menu02",
         L"IDS_STRING_K_039", false, L"list_menu02_selected.9.png", false},
        {&m_btnListManual, ID_BTN_LIST_MANUAL, Design(W - 162, 423, W - 81, 450), L"list_menu02",
         L"IDS_STRING_K_040", false, L"list_menu02_selected.9.png", false},
        {&m_btnListPosition, ID_BTN_LIST_POSITION, Design(W - 82, 423, W - 1, 450), L"list_menu01",
         L"IDS_STRING_K_041", false, L"list_menu01_selected.9.png", false},
        {&m_btnListRecNormal, ID_BTN_LIST_RECNORMAL, Design(W - 323, 450, W - 162, 470),
         L"list_sub_menu01", L"IDS_STRING_K_042", true, nullptr, false},
        {&m_btnListNorShock, ID_BTN_LIST_NORSHOCK, Design(W - 162, 450, W - 1, 470),
         L"list_sub_menu02", L"IDS_STRING_K_043", true, nullptr, false},
        {&m_btnListParkMotion, ID_BTN_LIST_PARKMOTION, Design(W - 323, 450, W - 162, 470),
         L"list_sub_menu01", L"IDS_STRING_K_044", true, nullptr, true},
        {&m_btnListParkShock, ID_BTN_LIST_PARKSHOCK, Design(W - 162, 450, W - 1, 470),
         L"list_sub_menu02", L"IDS_STRING_K_045", true, nullptr, true},
        {&m_btnListFileSize, ID_BTN_LIST_FILESIZE, Design(W - 99, 450, W - 1, 470),
         L"list_sub_menu02", L"IDS_STRING_K_103", true, nullptr, true},
        {&m_btnListFileName, ID_BTN_LIST_FILENAME, Design(W - 323, 450, W - 99, 470),
         L"list_sub_menu01", L"IDS_STRING_K_102", true, nullptr, true},
    };
    for (const Tab& tab : tabs) {
        const std::wstring caption = GetLangText(tab.key);
        const CRButtonText text = tab.sub ? ListSubTabText(caption) : ListTabText(caption);
        // The caption goes into the button text for every tab. SetCaption is skipped only for the
        // file size and file name tabs.
        MakeButton9(*tab.button, tab.id, tab.place, tab.base, text);
        if (tab.checkImage)
            tab.button->SetCheckImage9(tab.checkImage);
        if (tab.id != ID_BTN_LIST_FILESIZE && tab.id != ID_BTN_LIST_FILENAME)
            tab.button->SetCaption(caption);
        if (tab.hidden)
            tab.button->ShowWindow(SW_HIDE);
    }
    // The normal-recording tab starts as the checked one.
    m_btnListNormal.SetCheck(TRUE);
}

void CTessalyDlg::MakePopup(CTDropBox& box, LPCWSTR title, int x, int y, int width, int height,
                            CWnd* owner)
{
    // Top-most tool-window popups of the registered popup class, owned by the given window's
    // handle. The language and unit menus pass the setting menu as owner. GetPopupPos gives each
    // box its screen place by ID.
    box.DPICreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClass(), title, WS_POPUP, x, y, width,
                    height, owner->m_hWnd, nullptr);
}

void CTessalyDlg::CreateDropBoxs()
{
    const int W = DesignWidth();
    const int H = DesignHeight();
    (void)W;

    // File menu.
    m_rcFileBox = {m_rcFileBtn.x - 4, m_rcFileBtn.y + m_rcFileBtn.height + 4,
                   GetMenuValue(L"SIZE_BOX_FILE_WIDTH"), GetMenuValue(L"SIZE_BOX_FILE_HEIGHT")};
    // The file menu sits 4 units left of its button and 4 below its bottom edge. Its size comes
    // from the menu table.
    MakePopup(m_boxFile, L"File", m_rcFileBox.x, m_rcFileBox.y, m_rcFileBox.width,
              m_rcFileBox.height, this);
    m_boxFile.SetBackImages(L"bg_rightclick.9.png", L"list_bg_over.9.png", L"list_bg_press.9.png");
    if (m_boxFile.m_hWnd) {
        m_boxFile.AddItem(GetLangText(L"IDS_STRING_K_004"), GetLangText(L"IDS_STRING_K_005"),
                          ID_BTN_FILE_OPEN);
        m_boxFile.AddItem(GetLangText(L"IDS_STRING_K_008"), GetLangText(L"IDS_STRING_K_009"),
                          ID_BTN_FILE_OTHER_SAVE);
        m_boxFile.AddItem(GetLangText(L"IDS_STRING_K_010"), GetLangText(L"IDS_STRING_K_011"),
                          ID_BTN_FILE_CLOSE);
    } else {
        m_boxFile.CalcHeight();
    }

    // Setting menu.
    m_rcSettingBox = {m_rcSettingBtn.x - 4, m_rcSettingBtn.y + m_rcSettingBtn.height + 4,
                      GetMenuValue(L"SIZE_BOX_SETTING_WIDTH"),
                      GetMenuValue(L"SIZE_BOX_SETTING_HEIGHT")};
    MakePopup(m_boxSetting, L"Setting", m_rcSettingBox.x, m_rcSettingBox.y, m_rcSettingBox.width,
              m_rcSettingBox.height, this);
    m_boxSetting.SetBackImages(L"bg_rightclick.9.png", L"list_bg_over.9.png",
                               L"list_bg_press.9.png");
    m_boxSetting.SetSubMenuStyle(TRUE);
    m_boxSetting.SetSubMenuImages(L"ic_tri_right_normal.png", L"ic_tri_right_over.png");
    m_boxSetting.SetCheckStyle(TRUE);
    m_boxSetting.SetCheckImages(L"ic_checkbox_normal.png", L"ic_checkbox_over.png");

    // Language menu, owned by the Setting menu.
    m_szLangBox = {GetMenuValue(L"SIZE_BOX_SETTING_LANG_WIDTH"),
                   GetMenuValue(L"SIZE_BOX_SETTING_LANG_HEIGHT")};
    // The language and unit menus must exist before the setting menu's items are added, because
    // those items take pointers to them as submenus.
    MakePopup(m_boxLang, L"Lang", 0, 0, m_szLangBox.width, m_szLangBox.height, &m_boxSetting);
    m_boxLang.SetBackImages(L"bg_rightclick.9.png", L"list_bg_over.9.png", L"list_bg_press.9.png");
    if (m_boxLang.m_hWnd) {
        for (const LanguageEntry& language : kLanguages)
            m_boxLang.AddItem(GetLangText(language.textKey), L"", language.id);
    }
    // Height is worked out after the items are added, so it follows the number of entries in
    // kLanguages.
    m_boxLang.CalcHeight();
    m_boxLang.SetCheckStyle(TRUE);
    m_boxLang.SetCheckImages(L"ic_checkbox_normal.png", L"ic_checkbox_over.png");
    // The current language's item is checked. An unknown name checks English, through
    // LanguageItemId's fallback.
    m_boxLang.SetItemCheck(LanguageItemId(GetLanguageName()), 1);

    // Unit menu, owned by the Setting menu.
    m_szUnitBox = {GetMenuValue(L"SIZE_BOX_SETTING_UNIT_WIDTH"),
                   GetMenuValue(L"SIZE_BOX_SETTING_UNIT_HEIGHT")};
    MakePopup(m_boxUnit, L"Unit", 0, 0, m_szUnitBox.width, m_szUnitBox.height, &m_boxSetting);
    m_boxUnit.SetBackImages(L"bg_rightclick.9.png", L"list_bg_over.9.png", L"list_bg_press.9.png");
    if (m_boxUnit.m_hWnd) {
        m_boxUnit.AddItem(GetLangText(L"IDS_STRING_K_096"), L"", ID_BOX_UNIT_KMH);
        m_boxUnit.AddItem(GetLangText(L"IDS_STRING_K_097"), L"", ID_BOX_UNIT_MPH);
    }
    m_boxUnit.CalcHeight();
    m_boxUnit.SetCheckStyle(TRUE);
    m_boxUnit.SetCheckImages(L"ic_checkbox_normal.png", L"ic_checkbox_over.png");
    if (GetInstallValue(L"unit") == L"mph") {
        m_boxUnit.SetItemCheck(ID_BOX_UNIT_MPH, 1);
        m_bSpeedMph = 1;
    } else {
        m_boxUnit.SetItemCheck(ID_BOX_UNIT_KMH, 1);
        m_bSpeedMph = 0;
    }

    if (m_boxSetting.m_hWnd) {
        m_boxSetting.AddItem(GetLangText(L"IDS_STRING_K_015"), L"", ID_BOX_SETTING_DASHCAM);
        m_boxSetting.AddItem(GetLangText(L"IDS_STRING_K_016"), L"", ID_BOX_SETTING_VIEW);
        m_boxSetting.AddItem(GetLangText(L"IDS_STRING_K_017"), L"", ID_BOX_SETTING_LANG,
                             &m_boxLang);
        m_boxSetting.AddItem(GetLangText(L"IDS_STRING_K_095"), L"", ID_BOX_SETTING_UNIT,
                             &m_boxUnit);
        m_boxSetting.AddItem(GetLangText(L"IDS_STRING_K_104"), L"", ID_BOX_SETTING_PLAY);
    }
    // Called after the five items are added, so the menu's height fits them.
    m_boxSetting.CalcHeight();

    // When a device record was read, the play-type item is enabled, card mode is set and the
    // play-type lock is cleared. The item is checked when m_bSinglePlay is zero.
    if (g_pBlackBoxData) {
        m_boxSetting.SetItemDisable(ID_BOX_SETTING_PLAY, 0);
        m_bMP4Mode = 1;
        m_bPlayTypeLocked = 0;
        if (!m_bSinglePlay)
            m_boxSetting.SetItemCheck(ID_BOX_SETTING_PLAY, 1);
    }

    // The screen-size menus and the two panels.
    const int Hp = m_rcClient.bottom;
    // This equals H: both unscale m_rcClient.bottom.
    const int hDesign = g_DPIScale.Unscale(Hp);
    // The first size menu has four items in 67 by 102 units. The second adds the original-size
    // item, so it is 100 by 123 and starts 21 units higher (353 - 332 = 123 - 102). GetPopupPos
    // uses the same numbers to place them.
    MakePopup(m_boxScrSize, L"ScrSize", 516, hDesign - 332, 67, 102, this);
    m_boxScrSize.SetBackImages(L"play_setting_bg.9.png", L"list_bg_over.9.png",
                               L"list_bg_press.9.png");
    m_boxScrSize.SetTextColors(0xDEC1B2, 0xFFFFFF);
    if (m_boxScrSize.m_hWnd) {
        m_boxScrSize.AddItem(L"x 0.5", L"", ID_BOX_SCRSIZE_05);
        m_boxScrSize.AddItem(L"x 1.0", L"", ID_BOX_SCRSIZE_10);
        m_boxScrSize.AddItem(L"x 1.5", L"", ID_BOX_SCRSIZE_15);
        m_boxScrSize.AddItem(L"x 2.0", L"", ID_BOX_SCRSIZE_20);
    }
    MakePopup(m_boxScrSize02, L"ScrSize02", 516, hDesign - 353, 100, 123, this);
    m_boxScrSize02.SetBackImages(L"play_setting_bg.9.png", L"list_bg_over.9.png",
                                 L"list_bg_press.9.png");
    m_boxScrSize02.SetTextColors(0xDEC1B2, 0xFFFFFF);
    if (m_boxScrSize02.m_hWnd) {
        m_boxScrSize02.AddItem(GetLangText(kOriginalSizeKey), L"", ID_BOX_SCRSIZE_ORIGINAL);
        m_boxScrSize02.AddItem(L"x 0.5", L"", ID_BOX_SCRSIZE_05);
        m_boxScrSize02.AddItem(L"x 1.0", L"", ID_BOX_SCRSIZE_10);
        m_boxScrSize02.AddItem(L"x 1.5", L"", ID_BOX_SCRSIZE_15);
        m_boxScrSize02.AddItem(L"x 2.0", L"", ID_BOX_SCRSIZE_20);
    }
    // The brightness/speed and volume boxes get no items here. GetPopupPos places them, at x 474
    // and 599 when windowed.
    m_boxBriSpd.DPICreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClass(), L"BriSpd", WS_POPUP,
                            474, H - 380, 151, 150, m_hWnd, nullptr);
    m_boxVol.DPICreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClass(), L"Vol", WS_POPUP, 599,
                         H - 346, 43, 116, m_hWnd, nullptr);
}

UINT CTessalyDlg::LanguageItemId(const std::wstring& name)
{
    // An exact, case-sensitive match against each entry's name. The first match wins, and a name
    // that matches none, empty included, falls back to English.
    for (const LanguageEntry& item : kLanguages)
        if (name == item.name)
            return item.id;
    return ID_BOX_LANG_ENGLISH;
}

void CTessalyDlg::MakeStatic(CRStatic& label, UINT id, RECT place, const std::wstring& text,
                             HFONT font, DWORD style)
{
    label.DPICreateStatic(text.c_str(), style, place, this, id);
    // The label only uses the font. The dialog keeps m_hFont1 to m_hFont4 alive, and TRUE asks for
    // a redraw in the new font.
    label.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void CTessalyDlg::MakeStaticText(CRStaticText& label, UINT id, RECT place,
                                 const std::wstring& ninePatch, HFONT font,
                                 const CRButtonText& text)
{
    label.DPICreate(nullptr, L"", kSkinnedStyle, place, this, id);
    label.SetBackground(ninePatch, font, m_dcBackground.GetDC(), &text);
}

void CTessalyDlg::CreateStatics()
{
    const int W = DesignWidth();
    const int H = DesignHeight();
    // Fonts 1 to 3 must exist before the labels that use them. Font 4 is made just before the
    // titles.
    m_hFont1 = MakeFont1();
    m_hFont3 = MakeFont3();
    m_hFont2 = MakeFont2();

    MakeStatic(m_lblFront, ID_STATIC_FRONT, Design(7, 83, 72, 133),
               GetLangText(L"IDS_STRING_K_018"), m_hFont1, kSkinnedStyle);
    MakeStatic(m_lblRear, ID_STATIC_REAR, Design(W - 288, 83, W - 223, 133),
               GetLangText(L"IDS_STRING_K_019"), m_hFont1, kSkinnedStyle);
    MakeStatic(m_lblMap, ID_STATIC_MAP, Design(W - 288, 360, W - 228, 375),
               GetLangText(L"IDS_STRING_K_020"), m_hFont1, kSkinnedStyle);
    MakeStatic(m_lblPlaylist, ID_STATIC_PLAYLIST, Design(W - 315, 397, W - 115, 447),
               GetLangText(L"IDS_STRING_K_021"), m_hFont1, kSkinnedStyle);
    // The time labels start at their design places, 13 to 75 and 77 to 142. PlaceTimeLabels widens
    // the first at once if the measured text needs more room.
    MakeStatic(m_lblPlayTime, ID_STATIC_PLAYTIME, Design(13, H - 226, 75, H - 211), L"00:00:00 /",
               m_hFont2, kSkinnedStyle);
    MakeStatic(m_lblTotalTime, ID_STATIC_TOTALTIME, Design(77, H - 226, 142, H - 211), L"00:00:00",
               m_hFont2, kSkinnedStyle);
    PlaceTimeLabels();
    // The version label alone is plain and right-aligned, not skinned, so its text ends 23 units
    // from the right edge.
    MakeStatic(m_lblVersion, ID_STATIC_VERSION, Design(W - 114, H - 16, W - 23, H),
               FormatText(L"Ver %ls", g_strAppVersion.c_str()), m_hFont2,
               WS_CHILD | WS_VISIBLE | SS_RIGHT);

    MakeStaticText(m_lblModel, ID_STATIC_MODEL, Design(11, H - 16, 111, H), L"", m_hFont3,
                   LabelText(GetModelText(), 0xD7C7B6));
    MakeStaticText(m_lblGX, ID_STATIC_GX, Design(178, H - 109, 238, H - 96), L"", m_hFont2,
                   LabelText(L"X : 0000", 0x3DED6B));
    MakeStaticText(m_lblGY, ID_STATIC_GY, Design(178, H - 81, 238, H - 68), L"", m_hFont2,
                   LabelText(L"Y : 0000", 0x2E37F3));
    MakeStaticText(m_lblGZ, ID_STATIC_GZ, Design(178, H - 53, 238, H - 40), L"", m_hFont2,
                   LabelText(L"Z : 0000", 0xFDBB53));
    const std::wstring loading = GetLangText(L"IDS_STRING_K_088");
    MakeStaticText(m_lblParsing, ID_STATIC_PARSING, Design(300, H - 16, 800, H), L"", m_hFont3,
                   LabelText(loading, 0xD7C7B6));
    m_lblParsing.ShowWindow(SW_HIDE);
    // The percent label starts 10 units after the loading text's measured width. For example, a
    // width of 120 puts it at 430 to 460, against the loading label's start at 300.
    const int w = g_DPIScale.Unscale(GetTextWidthWithFont(loading, m_hFont3));
    MakeStaticText(m_lblParsePercent, ID_STATIC_PARSE_PERCENT, Design(310 + w, H - 16, 340 + w, H),
                   L"", m_hFont3, LabelText(L"0%", 0x00BAFF));
    m_lblParsePercent.ShowWindow(SW_HIDE);

    m_hFont4 = MakeFont4();
    const CRButtonText title = {
        L" ", 0xEBA83F, 0xEBA83F, 0xFFFFFF, 0xFFFFFF, GetFontValue(L"TEXTSIZE_TESSALY_4"), 0};
    // The left title is created with a blank caption and its text set afterwards. The right title
    // gets the same text in its CRButtonText instead.
    MakeStaticText(m_lblTitle1, ID_STATIC_TITLE1, Design(80, 79, 287, 101), L"bg_text.9.png",
                   m_hFont4, title);
    m_lblTitle1.SetText(GetLangText(L"IDS_STRING_K_105"));
    CRButtonText title2 = title;
    title2.strText = GetLangText(L"IDS_STRING_K_105");
    MakeStaticText(m_lblTitle2, ID_STATIC_TITLE2, Design(W - 215, 79, W - 8, 101), L"bg_text.9.png",
                   m_hFont4, title2);

    m_numSpeed.DPICreate(nullptr, L"", kSkinnedStyle, Design(27, H - 98, 99, H - 55), this,
                         ID_NUM_SPEED);
    m_numSpeed.SetBackground(m_dcBackground.GetDC());
    m_numSpeed.SetNumber(-1);
    m_GPSViewer.DPICreate(nullptr, L"", kSkinnedStyle, Design(254, H - 115, 612, H - 37), this,
                          ID_GPSVIEWER);
    m_GPSViewer.SetBackground(m_dcBackground.GetDC());

    // A label copies the background under itself; below its siblings it never hides a button
    // that it overlaps (the playlist label reaches over the list tabs).
    for (CRStatic* label : {&m_lblFront, &m_lblRear, &m_lblMap, &m_lblPlaylist, &m_lblPlayTime,
                            &m_lblTotalTime, &m_lblVersion})
        label->SetWindowPos(&CWnd::wndBottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CTessalyDlg::PlaceTimeLabels()
{
    if (!m_lblPlayTime.m_hWnd || !m_lblTotalTime.m_hWnd)
        return;
    // The design's places fit the play time and its separator ("00:00:00 /") in the face the
    // layout was made for; a wider face would have the label clip the separator's upper,
    // right-leaning part. The digits are as wide as each other, so any time measures the same.
    auto S = [](int v) { return g_DPIScale.Scale(v); };
    // The design width is taken as S(75) - S(13) rather than S(62), so the label's right edge
    // lands where the scaled design edge would. For example, at scale 1, text measuring 70 makes
    // the play label span 13 to 83.
    const int width = std::max(S(75) - S(13), GetTextWidthWithFont(PlayTimeText(0), m_hFont2));
    // Each label keeps its current top and height, so this also works after ArrangeControls has
    // moved them down.
    RECT play = {0, 0, 0, 0};
    m_lblPlayTime.GetWindowRect(&play);
    ScreenToClient(&play);
    RECT total = {0, 0, 0, 0};
    m_lblTotalTime.GetWindowRect(&total);
    ScreenToClient(&total);
    // The total label keeps the design's 2-unit gap and 65-unit width, so in that example it
    // starts at 85 instead of 77.
    const int gap = S(77) - S(75);
    m_lblPlayTime.MoveWindow(S(13), play.top, width, play.bottom - play.top, TRUE);
    m_lblTotalTime.MoveWindow(S(13) + width + gap, total.top, S(142) - S(77),
                              total.bottom - total.top, TRUE);
}

void CTessalyDlg::CreateListCtrl()
{
    const int W = DesignWidth();
    // The list fills the column below the sub-tabs, 322 units wide from y 470 to 690.
    // ArrangeControls moves it with the width change and stretches it with the height change.
    m_listPlay.DPICreate(nullptr, L"", kPlainChildStyle, Design(W - 323, 470, W - 1, 690), this,
                         ID_LIST_PLAY);
}

int CTessalyDlg::GetTextWidth(const std::wstring& text, const std::wstring& face, int size,
                              int weight)
{
    // The size is scaled here, so the width comes back in device pixels. The menu-button callers
    // unscale it. Weight and face come from the caller; the character set follows the UI language.
    LOGFONTW description = {};
    description.lfHeight = g_DPIScale.Scale(size);
    description.lfWeight = weight;
    description.lfCharSet = BYTE(GetFontValue(L"DEFAULT_UI_CHARSET"));
    wcsncpy(description.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    // A temporary font, deleted after measuring. If it cannot be made, the measure uses the DC's
    // default font.
    HFONT font = CreateFontIndirectW(&description);
    const int width = GetTextWidthWithFont(text, font);
    if (font)
        DeleteObject(font);
    return width;
}

int CTessalyDlg::GetTextWidthWithFont(const std::wstring& text, HFONT font)
{
    CDC dc;
    // A memory DC compatible with the screen is enough to measure text. If it cannot be made, the
    // width is 0.
    if (!dc.CreateCompatibleDC(nullptr))
        return 0;
    HGDIOBJ previous = font ? dc.SelectObject(font) : nullptr;
    RECT r = {0, 0, 0, 0};
    // DT_CALCRECT only sizes the rect and draws nothing. With DT_SINGLELINE the result is the
    // width of the whole string on one line.
    dc.DrawText(text, &r, DT_CALCRECT | DT_SINGLELINE | DT_LEFT | DT_TOP);
    // The previous font is put back before the DC is destroyed, so the caller's font is not left
    // selected when GetTextWidth deletes it.
    if (previous)
        dc.SelectObject(previous);
    return r.right - r.left;
}

// ---------------------------------------------------------------------------------------------
// Background and painting

void CTessalyDlg::LoadImages()
{
    LogWrite(L"Tessaly---->LoadImages Start");
    // The background is rebuilt on every call, but the 18 by 18 size grip is drawn only once, on
    // the first call.
    GetNinePatch();
    BuildBackground();
    CClientDC dc(this);
    if (!m_dcGrip.IsCreated()) {
        m_dcGrip.CreateScaled(&dc, 18, 18);
        DrawSkinImage(m_dcGrip, L"ic_expand.png");
    }
    LogWrite(L"Tessaly---->LoadImages End");
}

namespace {

// Blends a surface onto the target with its per-pixel alpha.
void Blend(CDC* target, int x, int y, COffscreenDC& source)
{
    // Constant alpha 255 with AC_SRC_ALPHA blends by each pixel's own alpha. AlphaBlend expects
    // that source's colours to be premultiplied by alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    target->AlphaBlend(x, y, source.GetWidth(), source.GetHeight(), source.GetDC(), 0, 0,
                       source.GetWidth(), source.GetHeight(), blend);
}

}  // namespace

void CTessalyDlg::BuildBackground()
{
    CNinePatch* painter = GetNinePatch();
    CClientDC dc(this);
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    const int W = DesignWidth();
    const int H = DesignHeight();
    auto S = [](int v) { return g_DPIScale.Scale(v); };

    // The skin is first drawn on its own surface, then blended over white, so translucent skin
    // pixels show over white rather than over leftover content.
    COffscreenDC whole;
    whole.Create(&dc, width, height);
    painter->Draw(whole, L"bg.9.png");
    m_dcBackground.Release();
    m_dcBackground.Create(&dc, width, height);
    CDC* background = m_dcBackground.GetDC();
    if (!background)
        return;
    background->FillSolidRect(0, 0, width, height, RGB(255, 255, 255));
    Blend(background, 0, 0, whole);

    // The GPS panel grows with the width beyond the design's 965 units. For example, at W = 1200
    // it is 621 + 235 = 856 units wide, at (8, H - 122).
    m_dcGpsPanel.Create(&dc, S(621 + (W - 965)), S(92));
    painter->Draw(m_dcGpsPanel, L"gps_bg.9.png");
    Blend(background, S(8), S(H - 122), m_dcGpsPanel);

    // The frames go onto the background before the title bars, so a bar drawn later covers any
    // line beneath it.
    DrawVideoFrames();

    m_dcTitleLeft.Create(&dc, S(W - 323), S(37));
    painter->Draw(m_dcTitleLeft, L"bg_title.9.png");
    Blend(background, S(1), S(71), m_dcTitleLeft);

    // The right title bar has a fixed size, so it is drawn once and reused. The left bar is
    // redrawn each time because its width follows W.
    if (!m_dcTitleRight.IsCreated()) {
        m_dcTitleRight.CreateScaled(&dc, 322, 37);
        painter->Draw(m_dcTitleRight, L"bg_title_right.9.png");
    }
    Blend(background, S(W - 323), S(71), m_dcTitleRight);
    // The middle bar sits below the sub view at 349 when the rear view shows, and at 108 when it
    // is folded. ShowRearView sets m_bRearViewShown before marking the background dirty, so the
    // next build picks the right place.
    Blend(background, S(W - 323), S(m_bRearViewShown ? 349 : 108), m_dcTitleRight);
    Blend(background, S(W - 323), S(386), m_dcTitleRight);
    // The shared painter stays: the controls draw with it too. It goes when the dialog closes.
}

void CTessalyDlg::DrawVideoFrames()
{
    CDC* dc = m_dcBackground.GetDC();
    if (!dc)
        return;
    auto S = [](int v) { return g_DPIScale.Scale(v); };
    // LineTo leaves out each end point. The main frame's path runs down at left - 2, across the
    // bottom, up the right side, back along top - 1, and down again at left - 1, giving a 2-pixel
    // left border.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ previous = dc->SelectObject(pen);
    const RECT& v = m_rcVideo;
    const RECT& s = m_rcSubVideo;
    dc->MoveTo(v.left - S(2), v.top - S(1));
    dc->LineTo(v.left - S(2), v.bottom);
    dc->LineTo(v.right, v.bottom);
    dc->LineTo(v.right, v.top - S(1));
    dc->LineTo(v.left - S(1), v.top - S(1));
    dc->LineTo(v.left - S(1), v.bottom);
    // The rear picture's frame: its top and the column to its right. The column beyond that is
    // the dialog's own border, which the frame leaves as the skin draws it.
    dc->MoveTo(s.left - S(1), s.top - S(1));
    // This line ends at bottom + 1 because LineTo stops one pixel short, so the column reaches the
    // sub view's bottom row.
    dc->LineTo(s.right, s.top - S(1));
    dc->LineTo(s.right, s.bottom + S(1));
    dc->SelectObject(previous);
    DeleteObject(pen);
}

void CTessalyDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        RECT r;
        GetClientRect(&r);
        // The icon is centred in the minimised client area. For example, a 36-pixel width and a
        // 32-pixel icon give x = (36 - 32 + 1) / 2 = 2.
        const int x = (r.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (r.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(dc, x, y, m_hIcon);
        return;
    }
    CPaintDC dc(this);
    DrawClientArea(&dc);
}

HCURSOR CTessalyDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CTessalyDlg::DrawClientArea(CDC* paintDC)
{
    // Nothing is drawn until initialisation is done, so early paint messages leave the area as it
    // is.
    if (!m_bInitDone)
        return;
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    // DrawBackground reads m_bBackgroundDirty to decide whether to rebuild, so the flag may be
    // cleared only after this call has run the drawing.
    m_dcCompose.PaintCached(paintDC, width, height, m_bBackgroundDirty, [this](CDC* compose) {
        DrawBackground(compose);
        DrawSizeGrip(compose);
    });
    m_bBackgroundDirty = 0;
}

void CTessalyDlg::DrawBackground(CDC* dc)
{
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    // The background is rebuilt when its surface no longer matches the client size, or when it is
    // marked dirty, for example after a resize or a rear-view switch.
    if (m_dcBackground.GetWidth() != width || m_dcBackground.GetHeight() != height ||
        m_bBackgroundDirty)
        BuildBackground();
    dc->BitBlt(0, 0, width, height, m_dcBackground.GetDC(), 0, 0, SRCCOPY);
}

void CTessalyDlg::DrawSizeGrip(CDC* dc)
{
    // The grip is blended at the client's bottom-right corner, 18 scaled pixels square, over the
    // composed background.
    const int size = g_DPIScale.Scale(18);
    Blend(dc, m_rcClient.right - size, m_rcClient.bottom - size, m_dcGrip);
}

// ---------------------------------------------------------------------------------------------
// Relayout

void CTessalyDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // Before the compose surface exists (during creation) and while minimised, the layout is left
    // alone, so a minimised size never becomes the previous size.
    if (!m_dcCompose.IsCreated() || type == SIZE_MINIMIZED)
        return;
    m_rcPrevClient = m_rcClient;
    GetClientRect(&m_rcClient);
    const int W = DesignWidth();
    // The map area is reset at its design place on every size message, even one that changes
    // nothing.
    m_rcMap = {W - 322, 146, W - 2, 386};
    g_DPIScale.ScaleRect(&m_rcMap);
    if (EqualRect(&m_rcPrevClient, &m_rcClient))
        return;
    // Controls move by the difference from m_rcPrevClient, so that rect must be saved before
    // GetClientRect replaces it. The repaint uses FALSE because the paint covers the whole client
    // area.
    ArrangeControls();
    ArrangeVideoWnds();
    m_bBackgroundDirty = 1;
    InvalidateRect(nullptr, FALSE);
}

void CTessalyDlg::ArrangeControls()
{
    LogWrite(L"Tessaly---->ArrangeControls START");
    const int dx =
        (m_rcClient.right - m_rcClient.left) - (m_rcPrevClient.right - m_rcPrevClient.left);
    const int dy =
        (m_rcClient.bottom - m_rcClient.top) - (m_rcPrevClient.bottom - m_rcPrevClient.top);

    // The transport buttons follow the middle of the width change. Each keeps its own place
    // from its creation place and the whole change since then, so that halving an odd change
    // over several resizes does not let them drift.
    m_nTransportShiftTotal += dx;
    // Integer halving truncates, so halving each change would drift. For example, two 3-pixel
    // widenings: the first gives 3 / 2 - 0 = 1; the second gives 6 / 2 - 1 = 2. That is 3 in all,
    // exactly half of 6, where halving each step would give 2.
    const int transportDx = m_nTransportShiftTotal / 2 - m_nTransportShiftDone;
    m_nTransportShiftDone += transportDx;

    // Moves a control by an offset from its current client rect. A missing ID is skipped. The
    // loops below move every control whose ID lies in each range, so they depend on those IDs
    // staying contiguous.
    auto move = [&](int id, int mx, int my, BOOL repaint) {
        CWnd* control = GetDlgItem(id);
        if (!control)
            return;
        RECT r;
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        control->MoveWindow(r.left + mx, r.top + my, r.right - r.left, r.bottom - r.top, repaint);
    };
    // The right-anchored controls move by dx only, the bottom-left ones by dy only, and the
    // transport row by transportDx and dy. The bottom-right tool buttons and the version label
    // move by both.
    for (int id = ID_BTN_CLOSE; id <= ID_BTN_MAX; ++id)
        move(id, dx, 0, FALSE);
    for (int id = ID_BTN_FOLUP; id <= ID_BTN_MAPSEARCH; ++id)
        move(id, dx, 0, FALSE);
    for (int id = ID_STATIC_REAR; id <= ID_STATIC_TITLE2; ++id)
        move(id, dx, 0, FALSE);
    move(1500, dx, 0, FALSE);
    for (int id = ID_BTN_LIST_NORMAL; id <= ID_BTN_LIST_FILENAME; ++id)
        move(id, dx, 0, FALSE);
    move(ID_BTN_MAP_EMPTY, dx, 0, TRUE);
    for (int id = ID_STATIC_PLAYTIME; id <= ID_STATIC_GZ; ++id)
        move(id, 0, dy, FALSE);
    move(ID_SLIDER_SPEED_GAUGE, 0, dy, TRUE);
    move(ID_BTN_SPEED_UNIT, 0, dy, TRUE);
    for (int id = ID_BTN_PLAY; id <= ID_BTN_SEC2; ++id)
        move(id, transportDx, dy, FALSE);
    move(ID_STATIC_PARSING, transportDx, dy, FALSE);
    move(ID_STATIC_PARSE_PERCENT, transportDx, dy, FALSE);
    for (int id = ID_BTN_SIZE; id <= ID_BTN_VIDEO_CONNECT; ++id)
        move(id, dx, dy, FALSE);
    move(ID_STATIC_VERSION, dx, dy, FALSE);
    // The model label keeps its left edge and follows the bottom. Its width is set to 100 design
    // units each time.
    if (CWnd* model = GetDlgItem(ID_STATIC_MODEL)) {
        RECT r;
        model->GetWindowRect(&r);
        ScreenToClient(&r);
        model->MoveWindow(r.left, r.top + dy, g_DPIScale.Scale(100), r.bottom - r.top, FALSE);
    }
    // The list follows the right edge and stretches with the height change.
    if (CWnd* list = GetDlgItem(ID_LIST_PLAY)) {
        RECT r;
        list->GetWindowRect(&r);
        ScreenToClient(&r);
        list->MoveWindow(r.left + dx, r.top, r.right - r.left, r.bottom - r.top + dy, FALSE);
    }
    // The GPS viewer follows the bottom and widens by dx, as the GPS panel does with W - 965 in
    // BuildBackground.
    if (CWnd* graph = GetDlgItem(ID_GPSVIEWER)) {
        RECT r;
        graph->GetWindowRect(&r);
        ScreenToClient(&r);
        graph->MoveWindow(r.left, r.top + dy, r.right - r.left + dx, r.bottom - r.top, FALSE);
    }
    LogWrite(L"Tessaly---->ArrangeControls END");
}

void CTessalyDlg::ArrangeVideoWnds()
{
    const int dx =
        (m_rcClient.right - m_rcClient.left) - (m_rcPrevClient.right - m_rcPrevClient.left);
    const int dy =
        (m_rcClient.bottom - m_rcClient.top) - (m_rcPrevClient.bottom - m_rcPrevClient.top);
    // The main view grows with the window, while the sub view keeps its size and moves with the
    // right edge.
    m_rcVideo.right += dx;
    m_rcVideo.bottom += dy;
    OffsetRect(&m_rcSubVideo, dx, 0);
    if (m_wndVideoMain.m_hWnd)
        m_wndVideoMain.MoveWindow(&m_rcVideo, TRUE);
    if (m_wndVideoSub.m_hWnd)
        m_wndVideoSub.MoveWindow(&m_rcSubVideo, TRUE);
    if (m_wndVideoMain.m_hWnd)
        m_wndVideoMain.UpdateScrollBars();
    m_VideoMgr.ResetSize(1);
    // The seek bar spans from x 0 to 3 scaled pixels past the main view's width, 7 scaled pixels
    // high, at the view's bottom.
    if (m_sliderSeek.m_hWnd)
        m_sliderSeek.MoveWindow(0, m_rcVideo.bottom,
                                m_rcVideo.right - m_rcVideo.left + g_DPIScale.Scale(3),
                                g_DPIScale.Scale(7), TRUE);
}

void CTessalyDlg::GetPopupPos(int id, POINT* pt)
{
    // The result is a screen point. An unknown ID or a null pointer leaves it untouched.
    if (!pt)
        return;
    auto S = [](int v) { return g_DPIScale.Scale(v); };
    // extra is how much wider the client is than the 965-unit design, in pixels. The bottom-right
    // menus shift by it and by the client height. The file and setting menus keep their scaled
    // stored places.
    const int extra = m_rcClient.right - S(965);
    const int height = m_rcClient.bottom;
    const bool full = m_nWindowMode == WINDOW_MODE_FULLSCREEN;
    RECT r = {0, 0, 0, 0};
    if (full && m_wndVideoMain.GetControlBox().m_hWnd)
        m_wndVideoMain.GetControlBox().GetWindowRect(&r);
    POINT client;
    switch (id) {
        case ID_BOX_FILE:
            client = {S(m_rcFileBox.x), S(m_rcFileBox.y)};
            break;
        case ID_BOX_SETTING:
            client = {S(m_rcSettingBox.x), S(m_rcSettingBox.y)};
            break;
        case ID_BOX_SCRSIZE:
            // In full screen the menus are placed from the control box's screen rect, which
            // GetWindowRect already gives in screen coordinates, so the method returns before
            // ClientToScreen.
            if (full) {
                *pt = {r.left - S(67) / 4 + S(551), r.top - S(102) + S(36)};
                return;
            }
            // For example, at scale 1 with a 1200 by 800 client, extra is 235 and the client point
            // is (751, 468) before conversion to the screen.
            client = {extra + S(516), height - S(332)};
            break;
        case ID_BOX_SCRSIZE02:
            if (full) {
                *pt = {r.left - S(100) / 4 + S(551), r.top - S(123) + S(36)};
                return;
            }
            client = {extra + S(516), height - S(353)};
            break;
        case ID_BOX_BRISPD:
            if (full) {
                *pt = {r.left - S(151) / 2 + S(551) + S(16), r.top - S(150) + S(36)};
                return;
            }
            client = {extra + S(474), height - S(380)};
            break;
        case ID_BOX_VOL:
            if (full) {
                *pt = {r.left - S(43) / 4 + S(623) + S(6), r.top - S(116) + S(36)};
                return;
            }
            client = {extra + S(599), height - S(346)};
            break;
        default:
            return;
    }
    ClientToScreen(&client);
    *pt = client;
}

// ---------------------------------------------------------------------------------------------
// The right column and the channel labels

void CTessalyDlg::ShowRearView(BOOL show)
{
    const int W = DesignWidth();
    auto S = [](int v) { return g_DPIScale.Scale(v); };
    const BOOL reverse = m_VideoMgr.GetReverseMode();
    // Shown: the fold-down button sits below the sub view at 355 and the map label at 360. Folded:
    // fold-down moves up to 77, fold-up to 114 and the map label to 120, above the map area.
    if (show) {
        m_bRearViewShown = 1;
        m_wndVideoSub.ShowWindow(SW_SHOW);
        m_btnFolDn.DPIMoveWindow(W - 317, 355, 27, 27);
        m_btnFolUp.DPIMoveWindow(W - 317, 77, 27, 27);
        m_lblMap.DPIMoveWindow(W - 288, 360, 60, 15);
        m_btnFolDn.SetTooltip(GetLangText(L"IDS_STRING_K_064"));
        m_btnFolUp.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_083" : L"IDS_STRING_K_058"));
        // The flag must be set before the background is marked dirty, because BuildBackground
        // places the middle title bar by m_bRearViewShown.
        m_bBackgroundDirty = 1;
        RECT r = m_rcSubVideo;
        r.top -= S(37);
        // The sub rect is widened by 37, a title bar's height. Below it takes 74, so from the sub
        // view's bottom at 349 it reaches 423 and covers both bars, at 349 to 386 and at 386 to
        // 423.
        r.bottom += S(74);
        InvalidateRect(&r, TRUE);
        // The web form and the empty-map picture are shrunk to zero size rather than hidden.
        if (m_pWebForm)
            m_pWebForm->MoveWindow(0, 0, 0, 0);
        m_btnMapEmpty.MoveWindow(0, 0, 0, 0, TRUE);
        m_btnMapSearch.ShowWindow(SW_HIDE);
    } else {
        m_bRearViewShown = 0;
        m_wndVideoSub.ShowWindow(SW_HIDE);
        m_btnFolDn.DPIMoveWindow(W - 317, 77, 27, 27);
        m_btnFolUp.DPIMoveWindow(W - 317, 114, 27, 27);
        m_lblMap.DPIMoveWindow(W - 288, 120, 60, 15);
        m_btnFolDn.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_084" : L"IDS_STRING_K_063"));
        m_btnFolUp.SetTooltip(GetLangText(L"IDS_STRING_K_059"));
        // The map area is reset to its design place before UpdateMapArea uses it.
        m_rcMap = {W - 322, 146, W - 2, 386};
        g_DPIScale.ScaleRect(&m_rcMap);
        m_bBackgroundDirty = 1;
        RECT r = m_rcSubVideo;
        r.top -= S(37);
        r.bottom += S(37);
        InvalidateRect(&r, TRUE);
        UpdateMapArea(FALSE);
        m_btnMapSearch.ShowWindow(SW_SHOW);
    }
    // The "Rear" label reaches down over where the "Map" label now stands. A label shows the
    // dialog's pixels beneath it, not its siblings': the map's text lies above the rear
    // label's empty part.
    m_lblMap.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CTessalyDlg::SetReverseView(BOOL reverse)
{
    // Only a real exchange of the pictures fits the zoomed picture to its window again.
    if (!m_VideoMgr.GetReverseMode() == !reverse)
        return;
    // The ! on both sides compares the values only as true or false, so a stored 1 and a requested
    // 2 count as the same mode and return early. Zoom is reset to 1.0 before the exchange.
    if (m_VideoMgr.GetVideoViewSize() != 1.0f)
        m_VideoMgr.SetVideoViewSize(1.0f);
    m_VideoMgr.SetReverseMode(reverse);
    const std::wstring front = GetLangText(L"IDS_STRING_K_018");
    const std::wstring rear = GetLangText(L"IDS_STRING_K_019");
    // The front and rear captions are exchanged on the labels to match the new mode.
    m_lblFront.SetWindowText((reverse ? rear : front).c_str());
    m_lblRear.SetWindowText((reverse ? front : rear).c_str());
    // The tooltip goes to whichever fold button ShowRearView gave it, using the same keys.
    if (m_bRearViewShown)
        m_btnFolUp.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_083" : L"IDS_STRING_K_058"));
    else
        m_btnFolDn.SetTooltip(GetLangText(reverse ? L"IDS_STRING_K_084" : L"IDS_STRING_K_063"));
    InvalidateChild(m_lblFront);
    InvalidateChild(m_lblRear);
}

void CTessalyDlg::InvalidateChild(CWnd& child)
{
    if (!child.m_hWnd)
        return;
    // Labels show the dialog's pixels beneath them, so the dialog's area under the label is
    // invalidated as well as the label itself.
    RECT r;
    child.GetWindowRect(&r);
    ScreenToClient(&r);
    InvalidateRect(&r, TRUE);
    child.Invalidate(TRUE);
}

void CTessalyDlg::UpdateChannelLabels()
{
    const std::wstring front = GetLangText(L"IDS_STRING_K_018");
    const std::wstring rear = GetLangText(L"IDS_STRING_K_019");
    const BOOL reversed = m_VideoMgr.GetReverseMode();
    // In card mode with a single picture, the front label names whichever file plays, and the rear
    // label takes the K_105 text with the right title hidden. Otherwise the two names follow the
    // reverse mode.
    if (m_bMP4Mode == 1) {
        // A recording of a pair whose partner did not open plays alone too.
        if (m_listPlay.IsPlayingSingle() || m_bSinglePlay == 1 ||
            (IsMovieOpen() && m_VideoMgr.GetVideoTrackCount() == 1)) {
            m_lblFront.SetWindowText((IsPlayingRearFile() ? rear : front).c_str());
            m_lblRear.SetWindowText(GetLangText(L"IDS_STRING_K_105").c_str());
            m_lblTitle2.ShowWindow(SW_HIDE);
            // The "Video not found." text is longer than the channel name: the label takes the
            // width of the column beside the sub view.
            RECT r;
            // The label is resized only when its width differs, which avoids a redraw when it is
            // already wide.
            m_lblRear.GetWindowRect(&r);
            ScreenToClient(&r);
            const int wide = g_DPIScale.Scale(kChannelLabelWideWidth);
            if (r.right - r.left != wide)
                m_lblRear.MoveWindow(r.left, r.top, wide, r.bottom - r.top, TRUE);
        } else {
            m_lblFront.SetWindowText((reversed ? rear : front).c_str());
            m_lblRear.SetWindowText((reversed ? front : rear).c_str());
            m_lblTitle2.ShowWindow(SW_SHOW);
        }
    } else {
        m_lblFront.SetWindowText((reversed ? rear : front).c_str());
        m_lblRear.SetWindowText((reversed ? front : rear).c_str());
    }
    // The font is sent again after each change of text, with redraw.
    m_lblFront.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont1), TRUE);
    m_lblRear.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont1), TRUE);
    InvalidateChild(m_lblFront);
    InvalidateChild(m_lblRear);
}

void CTessalyDlg::ClearRearView()
{
    // The right title's text is cleared, the sub renderer's settings are reset, and the sub view
    // is repainted with its background erased.
    m_lblTitle2.SetText(L"");
    m_VideoMgr.SetupSubRendererSettings();
    if (m_wndVideoSub.m_hWnd)
        m_wndVideoSub.Invalidate(TRUE);
}
