// MessageBoxW: a modal box drawn through GDI, and its scripted answers for tests.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "modal.h"
#include "platform/testing.h"
#include "wm.h"

namespace platform::user {

namespace {

// Layout sizes in pixels, used both to size the box in MessageBoxW and to place its buttons. The
// box is never narrower than 200, and its text wraps at kMaxTextWidth.
constexpr int kPadding = 16;
constexpr int kTitleHeight = 24;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr int kMaxTextWidth = 420;
// Colours for the hand-drawn frame: the title bar, the outer border, and the button face and
// borders. The default button is framed in kDefaultBorder instead of kButtonBorder.
constexpr COLORREF kTitleColour = RGB(48, 62, 78);
constexpr COLORREF kBorderColour = RGB(120, 120, 120);
constexpr COLORREF kButtonFace = RGB(225, 225, 225);
constexpr COLORREF kButtonBorder = RGB(173, 173, 173);
constexpr COLORREF kDefaultBorder = RGB(0, 120, 215);

// Window class names, registered once by RegisterClasses. Buttons have a class of their own so
// that their clicks reach the box as WM_COMMAND.
const wchar_t kBoxClass[] = L"KvPlatformMessageBox";
// Posted to a box by EndMessageBoxes: answer as when the thread is told to quit.
constexpr UINT kEndBox = WM_USER + 0x100;
const wchar_t kButtonClass[] = L"KvPlatformMessageBoxButton";

// One button as shown. Its id is also the child window's control id and the value MessageBoxW
// returns when the button is pressed.
struct Button {
    int id;
    std::wstring label;
};

// The state of one open box; the box window's user data points at it. Touched only on the
// thread that runs the box.
struct Box {
    std::wstring shownCaption;  // as the caller gave them
    std::wstring shownText;
    std::wstring caption;
    std::wstring text;  // with "&" doubled, as DrawTextW draws it literally then
    // The caller's MB_ flags, kept for the scripted log.
    UINT type = 0;
    std::vector<Button> buttons;
    // Index into buttons of the button that Enter answers, taken from the MB_DEFBUTTON bits and
    // clamped by Buttons.
    int defaultIndex = 0;
    int cancelId = 0;  // what Escape and closing answer; 0: they do nothing
    // Zero while the box waits; the first accepted id ends the modal loop.
    int answer = 0;
    HFONT font = nullptr;
    RECT textRect = {};
};

// Scripted answers, and the boxes open in any thread; guarded by `lock`.
struct Script {
    std::mutex lock;
    // Holds each box from just after it is shown until just before it is destroyed;
    // EndMessageBoxes posts to each one.
    std::set<HWND> open;
    // Set by AnswerMessageBoxes. Nothing here sets it back to false, so once it is on, every later
    // box is answered at once.
    bool on = false;
    // Consumed front first, one per box; when it is empty, the box's default button answers.
    std::deque<int> answers;
    std::vector<testing::ShownMessageBox> log;
};

// The static pointer is initialised once under C++ thread-safe static initialisation, so boxes on
// several threads share one Script.
Script& TheScript()
{
    static Script* script = new Script;  // lives until the process ends
    return *script;
}

// Reads the pointer MessageBoxW stores in GWLP_USERDATA. It is null before that and after it is
// cleared just before DestroyWindow, so every handler checks for null.
Box* BoxOf(HWND window)
{
    return reinterpret_cast<Box*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// What a box answers when it is ended rather than answered: its cancel, else its last button.
int EndAnswer(const Box& state)
{
    // Buttons fails for any type that would leave no button, so back() always has an element.
    // MB_YESNO has cancelId 0, so it ends with IDNO; MB_ABORTRETRYIGNORE ends with IDIGNORE.
    return state.cancelId ? state.cancelId : state.buttons.back().id;
}

void Answer(HWND box, int id)
{
    Box* state = BoxOf(box);
    // Only the first answer counts, and only an id belonging to one of the box's buttons is taken.
    // A late command, a second key press or an end after answering changes nothing.
    if (!state || state->answer)
        return;
    for (const Button& b : state->buttons)
        if (b.id == id)
            state->answer = id;
}

void Frame(HDC dc, const RECT& r, COLORREF colour)
{
    // Draws a one-pixel outline on the inside edge of r, using right-1 and bottom-1 because RECT
    // right and bottom edges are exclusive. The pen is deleted only after the old object is
    // selected back.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void FillColour(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT r;
            GetClientRect(window, &r);
            // The label and the default flag come from the parent box's state, looked up by this
            // button's control id; with no state yet, the button draws blank.
            HWND box = GetParent(window);
            Box* state = BoxOf(box);
            int id = GetDlgCtrlID(window);
            bool isDefault = false;
            std::wstring label;
            if (state) {
                for (size_t i = 0; i < state->buttons.size(); ++i) {
                    if (state->buttons[i].id != id)
                        continue;
                    label = state->buttons[i].label;
                    isDefault = int(i) == state->defaultIndex;
                }
            }
            FillColour(dc, r, kButtonFace);
            Frame(dc, r, isDefault ? kDefaultBorder : kButtonBorder);
            if (state && state->font)
                SelectObject(dc, state->font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextW(dc, label.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(window, &paint);
            return 0;
        }
        // Capture keeps the mouse-up coming here even if the pointer leaves. A press counts only
        // when it is released inside the button while still captured.
        case WM_LBUTTONDOWN:
            SetCapture(window);
            return 0;
        case WM_LBUTTONUP: {
            bool mine = GetCapture() == window;
            if (mine)
                ReleaseCapture();
            RECT r;
            GetClientRect(window, &r);
            POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (mine && PtInRect(&r, p))
                SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0),
                             reinterpret_cast<LPARAM>(window));
            return 0;
        }
        // A click leaves activation where it is rather than activating the button.
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            Box* state = BoxOf(window);
            RECT r;
            GetClientRect(window, &r);
            // The whole client area is painted here, which is why WM_ERASEBKGND below reports done
            // without erasing.
            FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
            RECT title = {r.left, r.top, r.right, r.top + kTitleHeight};
            FillColour(dc, title, kTitleColour);
            Frame(dc, r, kBorderColour);
            if (state) {
                if (state->font)
                    SelectObject(dc, state->font);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(255, 255, 255));
                // The caption is inset 8 pixels on each side within the title bar and kept to one
                // line.
                RECT caption = title;
                caption.left += 8;
                caption.right -= 8;
                DrawTextW(dc, state->caption.c_str(), -1, &caption,
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                RECT text = state->textRect;
                // The text wraps within textRect, which MessageBoxW measured with the same font
                // and wrapping flags, so the wrapped lines fit its height.
                DrawTextW(dc, state->text.c_str(), -1, &text,
                          DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_COMMAND:
            // Button clicks and scripted answers both arrive here as a command whose low word is
            // the button id.
            Answer(window, LOWORD(wParam));
            return 0;
        case WM_KEYDOWN: {
            Box* state = BoxOf(window);
            if (!state)
                return 0;
            // Enter answers the default button; Escape answers only when the box has a cancel id.
            if (wParam == VK_RETURN && !state->buttons.empty())
                Answer(window, state->buttons[size_t(state->defaultIndex)].id);
            else if (wParam == VK_ESCAPE && state->cancelId)
                Answer(window, state->cancelId);
            return 0;
        }
        // Not passed to DefWindowProcW, so closing never destroys the box. It answers the cancel
        // id when there is one and otherwise does nothing.
        case WM_CLOSE:
            if (Box* state = BoxOf(window))
                if (state->cancelId)
                    Answer(window, state->cancelId);
            return 0;
        // Runs on the box's own thread, because EndMessageBoxes posts it. A box already answered
        // keeps its answer, since Answer ignores later ids.
        case kEndBox:
            if (Box* state = BoxOf(window))
                Answer(window, EndAnswer(*state));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterClasses()
{
    static std::once_flag once;
    // call_once lets boxes on several threads register both classes exactly once. The one
    // WNDCLASSEXW is reused, changing only the procedure and the name.
    std::call_once(once, [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = BoxProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kBoxClass;
        RegisterClassExW(&wc);
        wc.lpfnWndProc = ButtonProc;
        wc.lpszClassName = kButtonClass;
        RegisterClassExW(&wc);
    });
}

// Fills the buttons for the MB_ type in the low four bits and returns false for any other type.
// cancelId is set only where a Cancel or sole OK button exists, so Yes/No and Abort/Retry/Ignore
// ignore Escape and closing.
bool Buttons(UINT type, Box* box)
{
    auto add = [&](int id, const wchar_t* label) { box->buttons.push_back(Button{id, label}); };
    switch (type & 0xF) {
        case MB_OK:
            add(IDOK, L"OK");
            box->cancelId = IDOK;
            break;
        case MB_OKCANCEL:
            add(IDOK, L"OK");
            add(IDCANCEL, L"Cancel");
            box->cancelId = IDCANCEL;
            break;
        case MB_ABORTRETRYIGNORE:
            add(IDABORT, L"Abort");
            add(IDRETRY, L"Retry");
            add(IDIGNORE, L"Ignore");
            break;
        case MB_YESNOCANCEL:
            add(IDYES, L"Yes");
            add(IDNO, L"No");
            add(IDCANCEL, L"Cancel");
            box->cancelId = IDCANCEL;
            break;
        case MB_YESNO:
            add(IDYES, L"Yes");
            add(IDNO, L"No");
            break;
        case MB_RETRYCANCEL:
            add(IDRETRY, L"Retry");
            add(IDCANCEL, L"Cancel");
            box->cancelId = IDCANCEL;
            break;
        default:
            return false;
    }
    // MB_DEFBUTTON2 is 0x100, giving 1. The index is clamped to the last button: MB_YESNO |
    // MB_DEFBUTTON3 asks for 2 but gets 1, the No button.
    int wanted = int((type >> 8) & 0xF);
    box->defaultIndex = std::min(wanted, int(box->buttons.size()) - 1);
    return true;
}

// Records a scripted box with its pixels and answers it; false when boxes are not scripted.
bool AnswerScripted(HWND box, HWND owner, Box* state)
{
    // The lock is held only to take the next answer and, later, to append to the log, not while
    // the pixels are read.
    Script& script = TheScript();
    int answer = 0;
    bool fromList = false;
    {
        std::lock_guard<std::mutex> guard(script.lock);
        if (!script.on)
            return false;
        if (!script.answers.empty()) {
            answer = script.answers.front();
            script.answers.pop_front();
            fromList = true;
        }
    }
    // With scripting on and the list empty, the box answers as if Enter were pressed.
    if (!fromList)
        answer = state->buttons[size_t(state->defaultIndex)].id;
    testing::ShownMessageBox shown;
    shown.owner = owner;
    shown.caption = state->shownCaption;
    shown.text = state->shownText;
    shown.type = state->type;
    for (const Button& b : state->buttons)
        shown.buttons.push_back(b.label);
    shown.answer = answer;
    shown.scripted = fromList;
    SIZE size = {};
    // Reads the box as already painted, since MessageBoxW calls UpdateWindow before calling this.
    testing::ReadWindowPixels(box, &shown.pixels, &size);
    shown.width = size.cx;
    shown.height = size.cy;
    {
        std::lock_guard<std::mutex> guard(script.lock);
        script.log.push_back(std::move(shown));
    }
    // The answer arrives as a button's command would, through the box's own loop.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(WORD(answer), 0), 0);
    return true;
}

}  // namespace

// Doubles each ampersand so that DrawTextW, which treats a single "&" as a prefix, draws the text
// as given: "Save & exit" becomes "Save && exit".
std::wstring Literal(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'&')
            out += L'&';
    }
    return out;
}

}  // namespace platform::user

using namespace platform::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Box state;
    state.type = type;
    // A null caption shows as "Error" and a null text as empty. The shown copies keep them with
    // single ampersands for the log.
    state.caption = caption ? caption : L"Error";
    std::wstring shownText = text ? text : L"";
    state.shownCaption = state.caption;
    state.shownText = shownText;
    // An unknown type fails before any window, font or owner state is touched.
    if (!Buttons(type, &state)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisterClasses();
    // The owner's top-level window is disabled while the box is up. Only a window that was enabled
    // is disabled, so only that one is enabled again afterwards.
    HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabledOwner = top && IsWindowEnabled(top);
    if (disabledOwner)
        EnableWindow(top, FALSE);

    // A negative height asks for a 13-pixel character height. The font belongs to this call and is
    // deleted after the box.
    state.font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
    state.text = Literal(shownText);
    // Measure the text, the caption and the buttons to size the box.
    HDC measure = CreateCompatibleDC(nullptr);
    SelectObject(measure, state.font);
    // DT_CALCRECT with right set to kMaxTextWidth wraps the text at that width and returns the
    // wrapped size in right and bottom without drawing.
    RECT textSize = {0, 0, kMaxTextWidth, 0};
    DrawTextW(measure, state.text.c_str(), -1, &textSize,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    RECT captionSize = {0, 0, 0, 0};
    std::wstring captionText = Literal(state.caption);
    DrawTextW(measure, captionText.c_str(), -1, &captionSize, DT_CALCRECT | DT_SINGLELINE);
    DeleteDC(measure);
    state.caption = captionText;
    // Two buttons give 2*80 + 8 = 168. With text 300 wide, the width is max(332, 200, caption +
    // 32, 200), which is 332 for a short caption.
    int buttonsWidth =
        int(state.buttons.size()) * kButtonWidth + (int(state.buttons.size()) - 1) * kButtonGap;
    int width = std::max({int(textSize.right) + 2 * kPadding, buttonsWidth + 2 * kPadding,
                          int(captionSize.right) + 2 * kPadding, 200});
    // Title 24, padding 16, text, padding 16, button 26, then 12 below the buttons; text 32 high
    // gives a height of 126.
    int height = kTitleHeight + kPadding + int(textSize.bottom) + kPadding + kButtonHeight + 12;
    state.textRect = RECT{kPadding, kTitleHeight + kPadding, width - kPadding,
                          kTitleHeight + kPadding + textSize.bottom};

    // Centred on the owner when it is visible and not minimised, otherwise on the screen, then
    // clamped onto the screen. An owner at x 1800 and 200 wide with a 332 box gives 1734, clamped
    // to 1588 on a 1920 screen.
    RECT around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (top && IsWindowVisible(top) && !IsIconic(top))
        GetWindowRect(top, &around);
    int x = around.left + ((around.right - around.left) - width) / 2;
    int y = around.top + ((around.bottom - around.top) - height) / 2;
    x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
    y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));

    HWND box =
        CreateWindowExW((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0, kBoxClass, state.caption.c_str(),
                        WS_POPUP, x, y, width, height, top, nullptr, nullptr, nullptr);
    int answer = 0;
    if (box) {
        // The user data is set before the buttons exist, so the first paint of every button finds
        // its label.
        SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        // The buttons are right-aligned, with 12 pixels below them.
        int bx = width - kPadding - buttonsWidth;
        int by = height - 12 - kButtonHeight;
        for (const Button& b : state.buttons) {
            CreateWindowExW(0, kButtonClass, b.label.c_str(), WS_CHILD | WS_VISIBLE, bx, by,
                            kButtonWidth, kButtonHeight, box,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
            bx += kButtonWidth + kButtonGap;
        }
        ShowWindow(box, SW_SHOW);
        UpdateWindow(box);
        {
            std::lock_guard<std::mutex> guard(TheScript().lock);
            TheScript().open.insert(box);
        }
        // The scripted answer is posted, not set, so the loop below takes it like a click.
        AnswerScripted(box, top, &state);
        // The modal loop: everything else keeps running on this thread meanwhile.
        while (!state.answer) {
            MSG msg;
            // GetMessageW with no window takes every message of this thread, so its other windows
            // keep working while the box waits.
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            // WM_QUIT (0) or an error ends the box with its end answer. The quit is posted again
            // so that the caller's own loop also sees it.
            if (got == 0 || got == -1) {
                state.answer = EndAnswer(state);
                if (got == 0)
                    PostQuitMessage(int(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // If something else destroyed the box, the loop stops, and the answer falls back to
            // the cancel id, else IDOK.
            if (!IsWindow(box))
                break;
        }
        answer = state.answer ? state.answer : (state.cancelId ? state.cancelId : IDOK);
    }
    // The owner is enabled again before the box goes, so that activation returns to it.
    if (disabledOwner)
        EnableWindow(top, TRUE);
    // Removed from open before destruction so that EndMessageBoxes no longer posts to it.
    if (box) {
        std::lock_guard<std::mutex> guard(TheScript().lock);
        TheScript().open.erase(box);
    }
    if (box && IsWindow(box)) {
        // The user data is cleared first, so messages during destruction see no state.
        SetWindowLongPtrW(box, GWLP_USERDATA, 0);
        DestroyWindow(box);
    }
    DeleteObject(state.font);
    return answer;
}

void platform::user::EndMessageBoxes()
{
    // Posts rather than sends, so this returns at once from any thread and each box handles
    // kEndBox on its own thread. Holding the lock keeps boxes from leaving the set during the
    // loop.
    Script& script = TheScript();
    std::lock_guard<std::mutex> guard(script.lock);
    for (HWND box : script.open)
        PostMessageW(box, kEndBox, 0, 0);
}

void platform::testing::AnswerMessageBoxes(std::vector<int> answers)
{
    Script& script = TheScript();
    std::lock_guard<std::mutex> guard(script.lock);
    script.on = true;
    // Replaces any answers left over from before.
    script.answers.assign(answers.begin(), answers.end());
}

std::vector<platform::testing::ShownMessageBox> platform::testing::ShownMessageBoxes()
{
    Script& script = TheScript();
    std::lock_guard<std::mutex> guard(script.lock);
    // Returns a copy taken under the lock.
    return script.log;
}

void platform::testing::ClearShownMessageBoxes()
{
    Script& script = TheScript();
    std::lock_guard<std::mutex> guard(script.lock);
    script.log.clear();
}
