// System metrics, the one monitor and system parameters.
#include <algorithm>
#include <cwchar>

#include "../screen/screen_size.h"
#include "wm.h"

using namespace platform::user;

namespace {

// The monitor handle: a tagged number that no other handle uses.
HMONITOR TheMonitor()
{
    return reinterpret_cast<HMONITOR>(uintptr_t(0x7E000001));
}

// The monitor's rectangle, the whole screen; requires the manager's lock (the screen's size
// changes with the display).
RECT MonitorRectL()
{
    return RECT{0, 0, G().screen.cx, G().screen.cy};
}

// Takes the manager's lock itself, so callers that already hold G().lock must call MonitorRectL
// instead; std::mutex is not recursive and locking it twice on one thread is undefined.
RECT MonitorRect()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return MonitorRectL();
}

// Maps any rectangle to the single monitor: an overlap with the screen, or a top-left corner
// inside it, yields TheMonitor(), and otherwise the flags choose. For example, on a 1024x768
// screen {2000,0,2100,50} neither overlaps nor has its corner on screen, so MONITOR_DEFAULTTONULL
// gives nullptr and any other flag gives the monitor.
HMONITOR MonitorFor(const RECT& rect, DWORD flags)
{
    RECT screen = MonitorRect();
    RECT overlap;
    if (IntersectRect(&overlap, &rect, &screen))
        return TheMonitor();
    // A point or an empty rectangle on the screen still lies on the monitor.
    POINT corner = {rect.left, rect.top};
    if (PtInRect(&screen, corner))
        return TheMonitor();
    return flags == MONITOR_DEFAULTTONULL ? nullptr : TheMonitor();
}

}  // namespace

namespace platform::user {

// Normalises the requested size, then updates the screen, the desktop, the pointer positions and
// the minimised captions under the lock. Messages go out only after the lock is released, each on
// the window's own thread, since their handlers may call functions that take the lock.
void SetScreenSize(SIZE size)
{
    size = platform::screen::ScreenSizeForWindow(size);
    Wm& g = G();
    std::vector<HWND> topLevels;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // The comparison uses the normalised size, so a request that normalises to the current
        // size sends no WM_DISPLAYCHANGE.
        if (size.cx == g.screen.cx && size.cy == g.screen.cy)
            return;
        g.screen = size;
        const RECT screen = {0, 0, size.cx, size.cy};
        g.desktop->rect = screen;
        // The desktop's pixels keep what fits; the rest starts black, the desktop's colour.
        if (g.desktop->pixels)
            ResizePixelsL(g.desktop.get());
        // Both pointer positions are clamped into the new screen; for example, x=1500 on a screen
        // shrunk to 1024 wide becomes x=1023.
        for (POINT* pointer : {&g.cursor, &g.asyncCursor}) {
            pointer->x = std::clamp<LONG>(pointer->x, 0, size.cx - 1);
            pointer->y = std::clamp<LONG>(pointer->y, 0, size.cy - 1);
        }
        // The whole new screen is marked for repainting, not just the part that changed.
        AddDirtyL(screen);
        for (Window* w : g.topLevels) {
            // The caption bars of minimised windows keep their places in the arrangement,
            // counted from the new bottom left corner.
            if (MinimisedTopLevelL(w) && w->minimisedSlot >= 0)
                w->rect = MinimisedRectL(w->minimisedSlot);
            // Handles, not pointers, are collected, because a window may be destroyed once the
            // lock is dropped, and a handle can be checked again later.
            topLevels.push_back(w->handle);
        }
    }
    // The width goes in the low word and the height in the high word; 1024x768 packs as
    // 0x03000400.
    const LPARAM resolution = MAKELPARAM(WORD(size.cx), WORD(size.cy));
    for (HWND window : topLevels) {
        RunOnWindowThread(window, [window, resolution] {
            // Maximised windows are refitted before the message, so the handler already sees their
            // final size; wParam 32 is the colour depth reported.
            FitMaximised(window);
            SendMessageW(window, WM_DISPLAYCHANGE, 32, resolution);
        });
    }
}

}  // namespace platform::user

// Only the screen size is read under the lock; every other answer is a constant. The virtual
// screen is the one screen at 0,0, and any index not listed returns 0.
int GetSystemMetrics(int index)
{
    SIZE screen;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        screen = G().screen;
    }
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return screen.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return screen.cy;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
            return 0;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CMONITORS:
            return 1;
        default:
            return 0;
    }
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    // A null rectangle fails whatever the flags ask for.
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return MonitorFor(*rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // The point becomes an empty rectangle, which never intersects, so MonitorFor decides by its
    // corner test alone.
    return MonitorFor(RECT{point.x, point.y, point.x, point.y}, flags);
}

// The desktop always maps to the monitor; an unknown handle follows the flags, like an off-screen
// rectangle.
HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    RECT rect;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        if (window == G().desktop->handle)
            return TheMonitor();
        Window* w = FindL(window);
        if (!w)
            return flags == MONITOR_DEFAULTTONULL ? nullptr : TheMonitor();
        // A minimised window counts where it will be restored.
        if (w->style & WS_MINIMIZE) {
            // The restore rectangle is relative to the parent's client area, so it is shifted by
            // the parent's client origin into screen coordinates; a top-level window uses 0,0.
            POINT origin = w->parent ? ClientOriginL(w->parent) : POINT{0, 0};
            rect = w->restore;
            OffsetRect(&rect, origin.x, origin.y);
        } else {
            rect = ScreenRectL(w);
        }
    }
    // Called after the lock is released, because MonitorFor takes the lock itself through
    // MonitorRect.
    return MonitorFor(rect, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    // Only TheMonitor() and the two known structure sizes are accepted; the work area is the full
    // monitor rectangle, so nothing is reserved.
    if (monitor != TheMonitor() || !info ||
        (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = MonitorRect();
    info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = reinterpret_cast<LPMONITORINFOEXW>(info);
        // Copies at most CCHDEVICENAME-1 characters, and the terminator is then written
        // explicitly, since wcsncpy adds none when it fills the count.
        std::wcsncpy(ex->szDevice, L"\\\\.\\DISPLAY1", CCHDEVICENAME - 1);
        ex->szDevice[CCHDEVICENAME - 1] = L'\0';
    }
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni)
{
    Wm& g = G();
    // The lock is held for the whole call, which is why the work area uses MonitorRectL. Unknown
    // actions and null output pointers all fall through to ERROR_INVALID_PARAMETER.
    std::lock_guard<std::mutex> guard(g.lock);
    switch (action) {
        case SPI_GETDRAGFULLWINDOWS:
            if (!pvParam)
                break;
            *static_cast<BOOL*>(pvParam) = g.dragFullWindows ? TRUE : FALSE;
            return TRUE;
        case SPI_SETDRAGFULLWINDOWS:
            // Any nonzero uiParam turns full-window dragging on.
            g.dragFullWindows = uiParam != 0;
            return TRUE;
        case SPI_GETWORKAREA:
            if (!pvParam)
                break;
            *static_cast<RECT*>(pvParam) = MonitorRectL();
            return TRUE;
        case SPI_GETMOUSEHOVERTIME:
            if (!pvParam)
                break;
            *static_cast<UINT*>(pvParam) = 400;
            return TRUE;
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
