// Minimised top-level windows. The screen has no task bar, so a minimised window stays on it as
// a small caption bar (its small icon and title, a restore box and a close box), arranged along
// the bottom of the screen from the left, as Windows arranges minimised windows on a desktop
// without one. A click (or a double click) on the caption, or a click on the restore box,
// restores the window; a click on the close box closes it.
#include <algorithm>
#include <cstring>
#include <set>

#include "../gdi/object.h"
#include "wm.h"

namespace platform::user {

namespace {

// The caption bar of a minimised window, in screen pixels.
constexpr LONG kMinimisedWidth = 160;
constexpr LONG kMinimisedHeight = 28;
// Its parts, in the bar's own pixels.
constexpr RECT kCloseBox = {kMinimisedWidth - 25, 4, kMinimisedWidth - 3, 24};
constexpr RECT kRestoreBox = {kMinimisedWidth - 49, 4, kMinimisedWidth - 27, 24};
constexpr int kIconLeft = 5;
constexpr int kIconSize = 16;
constexpr int kTitleLeft = kIconLeft + kIconSize + 5;

struct CaptionColours {
    COLORREF fill;
    COLORREF frame;
    COLORREF text;
    COLORREF pressed;
};

constexpr CaptionColours kActive = {RGB(0, 120, 215), RGB(0, 84, 153), RGB(255, 255, 255),
                                    RGB(0, 84, 153)};
constexpr CaptionColours kInactive = {RGB(222, 226, 230), RGB(128, 134, 140), RGB(32, 32, 32),
                                      RGB(186, 192, 198)};

// What a caption bar shows, read under the lock.
struct CaptionLook {
    LONG width = 0;
    LONG height = 0;
    std::wstring title;
    HICON icon = nullptr;
    bool active = false;
    int pressed = 0;
    uint64_t version = 0;
};

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One-pixel lines through the points, in the given colour.
void Lines(HDC dc, COLORREF colour, std::initializer_list<POINT> points)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    Polyline(dc, points.begin(), int(points.size()));
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// The icon at kIconSize pixels: drawn at its own size into a picture of its own, then each
// 2 x 2 block averaged and laid over the bar, source-over with the icon's alpha.
void DrawSmallIcon(const std::shared_ptr<gdi::Surface>& bar, HICON icon, int x, int y)
{
    const int size = GetSystemMetrics(SM_CXICON);
    std::shared_ptr<gdi::Surface> picture = gdi::Surface::Create(size, size);
    if (!picture)
        return;
    gdi::Target target;
    target.surface = picture;
    target.clip.push_back(RECT{0, 0, size, size});
    HDC dc = gdi::CreateSurfaceDC(target);
    if (!dc)
        return;
    BOOL drawn = DrawIcon(dc, 0, 0, icon);
    DeleteDC(dc);
    if (!drawn)
        return;
    const int step = std::max(1, size / kIconSize);
    gdi::SurfaceLock both(picture.get(), bar.get());
    for (int row = 0; row < kIconSize && y + row < bar->Height(); ++row) {
        for (int column = 0; column < kIconSize && x + column < bar->Width(); ++column) {
            uint32_t sum[4] = {};
            int count = 0;
            for (int dy = 0; dy < step; ++dy) {
                for (int dx = 0; dx < step; ++dx) {
                    int sx = column * step + dx;
                    int sy = row * step + dy;
                    if (sx >= size || sy >= size)
                        continue;
                    uint32_t p = picture->Row(sy)[sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xFF;
                    ++count;
                }
            }
            if (!count)
                continue;
            uint32_t alpha = sum[3] / count;
            uint32_t* out = bar->Row(y + row) + x + column;
            uint32_t mixed = 0;
            for (int c = 0; c < 3; ++c) {
                uint32_t s = sum[c] / count;
                uint32_t d = (*out >> (8 * c)) & 0xFF;
                mixed |= std::min<uint32_t>(255, s + (255 - alpha) * d / 255) << (8 * c);
            }
            *out = (*out & 0xFF000000u) | mixed;
        }
    }
}

// The title cut to `width` pixels, with "..." at its end when it does not fit.
std::wstring FitTitle(HDC dc, const std::wstring& title, int width)
{
    auto fits = [&](const std::wstring& text) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        return size.cx <= width;
    };
    // A title is no prefix text: its ampersands are shown as they are (Literal).
    if (fits(title))
        return Literal(title);
    std::wstring cut = title;
    while (!cut.empty()) {
        cut.pop_back();
        if (fits(cut + L"..."))
            return Literal(cut + L"...");
    }
    return std::wstring();
}

std::shared_ptr<gdi::Surface> DrawCaption(const CaptionLook& look)
{
    std::shared_ptr<gdi::Surface> bar = gdi::Surface::Create(look.width, look.height);
    if (!bar)
        return nullptr;
    gdi::Target target;
    target.surface = bar;
    target.clip.push_back(RECT{0, 0, look.width, look.height});
    HDC dc = gdi::CreateSurfaceDC(target);
    if (!dc)
        return nullptr;
    const CaptionColours& colours = look.active ? kActive : kInactive;
    Fill(dc, RECT{0, 0, look.width, look.height}, colours.frame);
    Fill(dc, RECT{1, 1, look.width - 1, look.height - 1}, colours.fill);

    // The restore box: a window over another; the close box: a cross.
    for (int part : {HTMINBUTTON, HTCLOSE}) {
        const bool close = part == HTCLOSE;
        const RECT& box = close ? kCloseBox : kRestoreBox;
        if (look.pressed == part)
            Fill(dc, box, colours.pressed);
        const LONG cx = (box.left + box.right) / 2;
        const LONG cy = (box.top + box.bottom) / 2;
        if (close) {
            Lines(dc, colours.text, {{cx - 4, cy - 4}, {cx + 5, cy + 5}});
            Lines(dc, colours.text, {{cx + 4, cy - 4}, {cx - 5, cy + 5}});
        } else {
            Lines(dc, colours.text,
                  {{cx - 4, cy - 2},
                   {cx + 3, cy - 2},
                   {cx + 3, cy + 5},
                   {cx - 4, cy + 5},
                   {cx - 4, cy - 2}});
            Lines(dc, colours.text,
                  {{cx - 2, cy - 2},
                   {cx - 2, cy - 4},
                   {cx + 5, cy - 4},
                   {cx + 5, cy + 3},
                   {cx + 3, cy + 3}});
        }
    }

    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours.text);
    RECT text = {kTitleLeft, 0, kRestoreBox.left - 3, look.height};
    std::wstring shown = FitTitle(dc, look.title, text.right - text.left);
    DrawTextW(dc, shown.c_str(), int(shown.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (previous)
        SelectObject(dc, previous);
    if (font)
        DeleteObject(font);
    DeleteDC(dc);
    if (look.icon)
        DrawSmallIcon(bar, look.icon, kIconLeft, (look.height - kIconSize) / 2);
    return bar;
}

void SetPressed(HWND window, int pressed)
{
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w || w->captionPressed == pressed)
            return;
        w->captionPressed = pressed;
    }
    RefreshCaption(window);
}

}  // namespace

RECT MinimisedRectL(int slot)
{
    const SIZE screen = G().screen;
    const int columns = std::max<int>(1, screen.cx / kMinimisedWidth);
    const LONG left = LONG(slot % columns) * kMinimisedWidth;
    const LONG bottom = screen.cy - LONG(slot / columns) * kMinimisedHeight;
    return RECT{left, bottom - kMinimisedHeight, left + kMinimisedWidth, bottom};
}

int FreeMinimisedSlotL()
{
    std::set<int> taken;
    for (const Window* w : G().topLevels)
        if (MinimisedTopLevelL(w) && w->minimisedSlot >= 0)
            taken.insert(w->minimisedSlot);
    int slot = 0;
    while (taken.count(slot))
        ++slot;
    return slot;
}

int CaptionHitL(const Window* w, POINT screen)
{
    if (!PtInRect(&w->rect, screen))
        return HTNOWHERE;
    POINT at = {screen.x - w->rect.left, screen.y - w->rect.top};
    if (PtInRect(&kCloseBox, at))
        return HTCLOSE;
    if (PtInRect(&kRestoreBox, at))
        return HTMINBUTTON;
    return HTCAPTION;
}

void RefreshCaption(HWND window)
{
    Wm& g = G();
    CaptionLook look;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w || !MinimisedTopLevelL(w))
            return;
        look.width = w->rect.right - w->rect.left;
        look.height = w->rect.bottom - w->rect.top;
        look.title = w->text;
        look.icon = w->iconSmall ? w->iconSmall : w->iconBig;
        if (!look.icon && w->windowClass)
            look.icon =
                w->windowClass->iconSmall ? w->windowClass->iconSmall : w->windowClass->icon;
        look.active = g.active == w;
        look.pressed = w->captionPressed;
        look.version = ++w->captionVersion;
    }
    // Drawn without the lock; a newer drawing begun meanwhile wins.
    std::shared_ptr<gdi::Surface> bar = DrawCaption(look);
    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = FindL(window);
    if (!w || !MinimisedTopLevelL(w) || w->captionVersion != look.version)
        return;
    w->caption = bar;
    AddDirtyL(ShownRectL(w));
}

void TrackCaption(HWND window, int hit)
{
    Wm& g = G();
    ClickRecord press;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        // The press that started this is the last input delivered; without it there is
        // nothing to follow.
        if (!w || !MinimisedTopLevelL(w) || !(g.keys[VK_LBUTTON] & 0x80))
            return;
        press.valid = true;
        press.button = 0;
        press.point = g.cursor;
        press.time =
            g.lastClick.valid && g.lastClick.window == window ? g.lastClick.time : DWORD(NowL());
    }
    const bool box = hit != HTCAPTION;
    if (box)
        SetPressed(window, hit);
    SetCapture(window);
    int released = HTNOWHERE;
    POINT where = press.point;
    MSG msg;
    while (NextCapturedMessage(window, &msg)) {
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == window) {
            if (box) {
                bool over = false;
                {
                    std::lock_guard<std::mutex> guard(g.lock);
                    Window* w = FindL(window);
                    over = w && CaptionHitL(w, msg.pt) == hit;
                }
                SetPressed(window, over ? hit : 0);
            }
            continue;
        }
        if (msg.message == WM_LBUTTONUP) {
            std::lock_guard<std::mutex> guard(g.lock);
            Window* w = FindL(window);
            released = w && MinimisedTopLevelL(w) ? CaptionHitL(w, msg.pt) : HTNOWHERE;
            where = msg.pt;
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (GetCapture() == window)
        ReleaseCapture();
    if (box)
        SetPressed(window, 0);
    if (released != hit)
        return;
    {
        // The click takes the caption away: a second press there, a double click's, must not
        // reach whatever takes its place.
        std::lock_guard<std::mutex> guard(g.lock);
        g.captionClick = press;
    }
    SendMessageW(window, WM_SYSCOMMAND, hit == HTCLOSE ? SC_CLOSE : SC_RESTORE,
                 MAKELPARAM(WORD(SHORT(where.x)), WORD(SHORT(where.y))));
}

bool OnlyMinimisedWindowsShown()
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    bool minimised = false;
    for (const Window* w : g.topLevels) {
        if (CaptionShownL(w))
            minimised = true;
        else if (OnScreenL(w) && !((w->exStyle & WS_EX_LAYERED) && !w->layered))
            return false;  // a window the screen shows (a layered one once it has a picture)
    }
    return minimised;
}

void RestoreMinimisedWindows()
{
    std::vector<HWND> shown;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        for (const Window* w : G().topLevels)
            if (CaptionShownL(w))
                shown.push_back(w->handle);
    }
    for (HWND window : shown)
        PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
}

}  // namespace platform::user
