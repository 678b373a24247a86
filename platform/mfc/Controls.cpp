// CButton and CEdit: objects over the system's "Button" and "Edit" windows.
#include "platform/mfc.h"

namespace {

// Shared by CButton::Create and CEdit::Create. A null parent, or a parent with no window, sets
// ERROR_INVALID_PARAMETER and fails. Otherwise WS_CHILD is always added to the style, so each
// control made here is a child of the parent and carries the given id.
BOOL CreateControl(CWnd& control, LPCWSTR className, LPCWSTR text, DWORD style, const RECT& rect,
                   CWnd* parent, UINT id)
{
    if (!parent || !parent->m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return control.CreateEx(0, className, text, style | WS_CHILD, rect, parent, id);
}

}  // namespace

CButton::CButton() = default;

CButton::~CButton() = default;

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(*this, L"Button", caption, style, rect, parent, id);
}

CEdit::CEdit() = default;

CEdit::~CEdit() = default;

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // An edit control starts with empty text; its contents are set afterwards through the window
    // text or ReplaceSel.
    return CreateControl(*this, L"Edit", L"", style, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL)
{
    // Start and end go as wParam and lParam of EM_SETSEL; the third parameter is ignored.
    SendMessage(EM_SETSEL, WPARAM(INT_PTR(start)), LPARAM(end));
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD from = 0, to = 0;
    // EM_GETSEL writes both ends through the pointers; they start at 0, so a send that writes
    // nothing gives 0 and 0.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    start = int(from);
    end = int(to);
}

void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo)
{
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), reinterpret_cast<LPARAM>(text));
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    // The message's result comes back as the BOOL.
    return BOOL(SendMessage(EM_SETREADONLY, WPARAM(readOnly), 0));
}

void CEdit::SetLimitText(UINT count)
{
    SendMessage(EM_LIMITTEXT, WPARAM(count), 0);
}
