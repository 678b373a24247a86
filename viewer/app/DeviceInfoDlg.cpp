// The device-information dialog.
#include "app/DeviceInfoDlg.h"

#include <cstring>

#include "app/DeviceData.h"
#include "res/resource.h"
#include "ui/DPIScale.h"
#include "ui/DebugLog.h"
#include "ui/Settings.h"

namespace {

// The value ids 1015-1020 are contiguous, so loops and the colour test use FIRST..LAST. The
// caption ids lie outside that range.
enum {
    IDC_CAPTION_MODEL = 1009,
    IDC_CAPTION_FIRMWARE = 1010,
    IDC_CAPTION_MEMORY = 1012,
    IDC_CAPTION_SAFETY = 1013,
    IDC_CAPTION_MICOM = 1014,
    IDC_CAPTION_LOCALID = 1021,
    IDC_VALUE_MODEL = 1015,
    IDC_VALUE_FIRMWARE = 1016,
    IDC_VALUE_MEMORY = 1017,
    IDC_VALUE_SAFETY = 1018,
    IDC_VALUE_MICOM = 1019,
    IDC_VALUE_LOCALID = 1020,
    IDC_VALUE_FIRST = IDC_VALUE_MODEL,
    IDC_VALUE_LAST = IDC_VALUE_LOCALID,
};

// The resource string for the Local ID caption; the English text is used when it is missing.
constexpr UINT kLocalIdString = 291;

// Size and character set come from the font settings by key. The face is cut to LF_FACESIZE-1
// characters, and the zeroed struct keeps its end. The caller owns the returned font.
HFONT MakeFont(LPCWSTR sizeKey, const std::wstring& face, LONG weight)
{
    LOGFONTW description = {};
    description.lfHeight = GetFontValue(sizeKey);
    description.lfWeight = weight;
    description.lfCharSet = BYTE(GetFontValue(L"DEFAULT_UI_CHARSET"));
    description.lfQuality = ANTIALIASED_QUALITY;
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_MODERN;
    std::wcsncpy(description.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return DPICreateFontIndirect(&description);
}

}  // namespace

CBbInfoDlg::CBbInfoDlg(CWnd* parent) : CDialog(IDD_BBINFO, parent), CDPIWnd(this) {}

// Frees the GDI objects that OnInitDialog created.
CBbInfoDlg::~CBbInfoDlg()
{
    if (m_hCaptionFont)
        DeleteObject(m_hCaptionFont);
    if (m_hValueFont)
        DeleteObject(m_hValueFont);
    if (m_hWhiteBrush)
        DeleteObject(m_hWhiteBrush);
}

void CBbInfoDlg::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
}

// A missing control is skipped. The font stays owned by the dialog, so it must outlive the
// controls.
void CBbInfoDlg::SetControlText(int id, const std::wstring& text, HFONT font)
{
    if (CWnd* control = GetDlgItem(id)) {
        control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        control->SetWindowText(text.c_str());
    }
}

// Every row is 15 design units high; position and size are all scaled together.
void CBbInfoDlg::PlaceControl(int id, int x, int y, int width)
{
    if (CWnd* control = GetDlgItem(id))
        control->MoveWindow(g_DPIScale.Scale(x), g_DPIScale.Scale(y), g_DPIScale.Scale(width),
                            g_DPIScale.Scale(15), TRUE);
}

BOOL CBbInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Reset so each opening lays rows out afresh; OnPaint draws from this count.
    m_nRowCount = 0;
    DPIMoveWindow(0, 0, 446, 285);
    CenterWindow();

    // Fonts from an earlier OnInitDialog on the same object are freed before new ones replace
    // them.
    if (m_hCaptionFont)
        DeleteObject(m_hCaptionFont);
    if (m_hValueFont)
        DeleteObject(m_hValueFont);
    m_hCaptionFont = MakeFont(L"TEXTSIZE_BBINFO_1", GetUIFaceName(), FW_NORMAL);
    m_hValueFont = MakeFont(L"TEXTSIZE_BBINFO_3", L"tahoma", FW_BOLD);
    // Created once and kept across openings until the destructor.
    if (!m_hWhiteBrush)
        m_hWhiteBrush = CreateSolidBrush(RGB(255, 255, 255));

    SetWindowText(GetLangText(L"IDS_STRING_K_070").c_str());
    SetControlText(IDC_CAPTION_MODEL, GetLangText(L"IDS_STRING_K_071"), m_hCaptionFont);
    SetControlText(IDC_CAPTION_FIRMWARE, GetLangText(L"IDS_STRING_K_073"), m_hCaptionFont);
    SetControlText(IDC_CAPTION_MEMORY, GetLangText(L"IDS_STRING_K_074"), m_hCaptionFont);
    SetControlText(IDC_CAPTION_SAFETY, GetLangText(L"IDS_STRING_K_075"), m_hCaptionFont);
    SetControlText(IDC_CAPTION_MICOM, GetLangText(L"IDS_STRING_K_090"), m_hCaptionFont);
    WCHAR localId[64] = {};
    if (LoadStringW(AfxGetResourceHandle(), kLocalIdString, localId, 64) <= 0)
        std::wcscpy(localId, L"Local ID");
    SetControlText(IDC_CAPTION_LOCALID, localId, m_hCaptionFont);

    const BlackBoxData* record = g_pBlackBoxData;
    // Every text field is read within its own bytes, whatever the card wrote there.
    BOOL safety = FALSE;
    BOOL micom = FALSE;
    // Cleared first so no value from an earlier opening remains.
    for (int id = IDC_VALUE_FIRST; id <= IDC_VALUE_LAST; ++id)
        SetControlText(id, L"", m_hValueFont);
    if (record) {
        const BYTE* v = record->safetyCamVersion;
        // An all-zero version means none, and that row is then left out.
        safety = v[0] || v[1] || v[2] || v[3];
        std::wstring micomText = FieldTextW(record->szMicomVersion);
        micom = !micomText.empty();
        SetControlText(IDC_VALUE_MODEL, FieldTextW(record->szModel), m_hValueFont);
        SetControlText(IDC_VALUE_FIRMWARE, FieldTextW(record->szFirmware), m_hValueFont);
        SetControlText(IDC_VALUE_MEMORY, FormatText(L"%0.2f GB", double(g_fCardCapacityGB)),
                       m_hValueFont);
        if (safety)
            SetControlText(IDC_VALUE_SAFETY,
                           FormatText(L"%02d.%02d.%02d.%02d", v[3], v[2], v[1], v[0]),
                           m_hValueFont);
        SetControlText(IDC_VALUE_MICOM, micomText, m_hValueFont);
        SetControlText(IDC_VALUE_LOCALID, FormatText(L"%d", int(record->nLocalId)), m_hValueFont);
        // Without MICOM text the caption is emptied too, matching the row left out below.
        if (!micom)
            SetControlText(IDC_CAPTION_MICOM, L"", m_hCaptionFont);
    } else {
        // Without a record every value control is hidden.
        for (int id = IDC_VALUE_FIRST; id <= IDC_VALUE_LAST; ++id)
            if (CWnd* control = GetDlgItem(id))
                control->ShowWindow(SW_HIDE);
    }

    CRect client;
    GetClientRect(&client);
    // Design units, 115 from the right edge. The model value starts 100 further left, so it is
    // twice as wide.
    int anchor = g_DPIScale.Unscale(client.Width()) - 115;
    auto row = [this](int caption, int captionWidth, int value, int valueX, int valueWidth) {
        // Rows are numbered in the order placed, so left-out rows close up; e.g. the third row
        // sits at 26 + 33*2 = 92.
        int y = 26 + m_nRowPitch * m_nRowCount;
        PlaceControl(caption, 15, y, captionWidth);
        PlaceControl(value, valueX, y, valueWidth);
        ++m_nRowCount;
    };
    row(IDC_CAPTION_MODEL, 200, IDC_VALUE_MODEL, anchor - 100, 200);
    row(IDC_CAPTION_FIRMWARE, 200, IDC_VALUE_FIRMWARE, anchor, 100);
    row(IDC_CAPTION_MEMORY, 280, IDC_VALUE_MEMORY, anchor, 100);
    if (record) {
        if (safety)
            row(IDC_CAPTION_SAFETY, 260, IDC_VALUE_SAFETY, anchor, 100);
        if (micom)
            row(IDC_CAPTION_MICOM, 200, IDC_VALUE_MICOM, anchor, 100);
        row(IDC_CAPTION_LOCALID, 200, IDC_VALUE_LOCALID, anchor, 100);
    }

    // Keeps the button's size and pins it 85 units from the right and 35 from the bottom.
    if (CWnd* ok = GetDlgItem(IDOK)) {
        CRect button;
        ok->GetWindowRect(&button);
        ok->MoveWindow(client.right - g_DPIScale.Scale(85), client.bottom - g_DPIScale.Scale(35),
                       button.Width(), button.Height(), TRUE);
    }
    return TRUE;
}

// Draws one line between each pair of neighbouring rows, at 46 + 33*i, which is 20 units below row
// i's top. With one row or none nothing is drawn.
void CBbInfoDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Created per paint and deleted only after the old pen is selected back.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(163, 181, 198));
    HGDIOBJ old = SelectObject(dc.GetSafeHdc(), pen);
    for (int i = 0; i + 1 < m_nRowCount; ++i) {
        int y = g_DPIScale.Scale(m_nFirstLine + m_nRowPitch * i);
        MoveToEx(dc.GetSafeHdc(), g_DPIScale.Scale(m_nLeftMargin), y, nullptr);
        LineTo(dc.GetSafeHdc(), client.Width() - g_DPIScale.Scale(m_nLeftMargin), y);
    }
    SelectObject(dc.GetSafeHdc(), old);
    DeleteObject(pen);
}

// Value controls get orange text on every message. The dialog gets the stock white brush. Static
// controls get a white background and the dialog's own brush. Anything else keeps the base brush.
HBRUSH CBbInfoDlg::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    HBRUSH brush = CDialog::OnCtlColor(dc, control, type);
    dc->SetBkMode(TRANSPARENT);
    int id = control ? control->GetDlgCtrlID() : 0;
    if (id >= IDC_VALUE_FIRST && id <= IDC_VALUE_LAST)
        dc->SetTextColor(RGB(255, 153, 0));
    if (type == CTLCOLOR_DLG)
        return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (type == CTLCOLOR_STATIC) {
        dc->SetBkColor(RGB(255, 255, 255));
        return m_hWhiteBrush;
    }
    return brush;
}
