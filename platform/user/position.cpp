// Rectangles and coordinate mapping, SetWindowPos, MoveWindow and ShowWindow.
#include <algorithm>

#include "../screen/presenter.h"
#include "wm.h"

namespace platform::user {

namespace {

// A null handle is never taken for the desktop, even if the desktop's own handle were null.
bool IsDesktop(HWND window)
{
    return window && window == G().desktop->handle;
}

// Invalidates a window that became visible, and its visible descendants.
void InvalidateTreeL(Window* w)
{
    // A window with an empty client area, such as a minimised one, keeps its update region as it
    // is, but its thread is still woken and its visible children are still invalidated.
    RECT client = ClientRectL(w);
    if (!IsRectEmpty(&client)) {
        // Clearing before adding replaces any partial pending region with the whole client area.
        w->update.Clear();
        w->update.Add(client);
        w->erase = true;
    }
    WakeL(w->thread.get());
    for (Window* child : w->children)
        if (child->style & WS_VISIBLE)
            InvalidateTreeL(child);
}

// After a size change: the whole window with CS_HREDRAW / CS_VREDRAW, else what is new.
void InvalidateResizedL(Window* w, LONG oldWidth, LONG oldHeight)
{
    // The comparison uses the new client extent against the old width and height given. Example:
    // with CS_HREDRAW, a width going from 100 to 120 repaints everything; with neither style,
    // 100x50 growing to 120x60 adds only {100,0,120,60} and {0,50,120,60}.
    RECT client = ClientRectL(w);
    UINT classStyle = w->windowClass ? w->windowClass->style : 0;
    bool whole = ((classStyle & CS_HREDRAW) && client.right != oldWidth) ||
                 ((classStyle & CS_VREDRAW) && client.bottom != oldHeight);
    // Parts of a pending update that now fall outside the client area are dropped, so shrinking
    // adds nothing new but still clips.
    w->update.Intersect(client);
    if (whole) {
        AddUpdateL(w, client, true);
    } else {
        if (client.right > oldWidth)
            AddUpdateL(w, RECT{oldWidth, 0, client.right, client.bottom}, true);
        if (client.bottom > oldHeight)
            AddUpdateL(w, RECT{0, oldHeight, client.right, client.bottom}, true);
    }
    // Erasing and waking happen only when something is left to paint.
    if (!w->update.Empty()) {
        w->erase = true;
        WakeL(w->thread.get());
    }
}

// The size and position messages after a change, then what follows from it.
struct Change {
    // True when the window rectangle's width or height changed; this selects WM_SIZE.
    bool sized = false;
    bool moved = false;
    // Callers may override this after SetRectL, as ShowWindow does for maximise and minimise.
    WPARAM sizeType = SIZE_RESTORED;
    // Width and height are the client extent, not the window's, so a minimised window reports
    // zero.
    LONG width = 0;
    LONG height = 0;
    // X and y are the window rectangle's left and top.
    LONG x = 0;
    LONG y = 0;
};

// WM_SIZE goes before WM_MOVE, and both are sent with the lock released. Through SHORT, negative
// positions such as -32000 survive the 16-bit packing.
void SendChange(HWND window, const Change& change)
{
    if (change.sized)
        SendMessageW(window, WM_SIZE, change.sizeType,
                     MAKELPARAM(WORD(change.width), WORD(change.height)));
    if (change.moved)
        SendMessageW(window, WM_MOVE, 0, MAKELPARAM(WORD(SHORT(change.x)), WORD(SHORT(change.y))));
}

// Sets a new rectangle, keeping the screen's dirty area, the pixels and the update region in
// step; fills `change` with the messages due.
void SetRectL(Window* w, const RECT& rect, bool redraw, Change* change)
{
    // The old shown area is taken before the rectangle changes, so both the area left and the area
    // entered become dirty.
    RECT before = w->rect;
    RECT oldShown = ShownRectL(w);
    w->rect = rect;
    LONG oldWidth = before.right - before.left;
    LONG oldHeight = before.bottom - before.top;
    LONG width = rect.right - rect.left;
    LONG height = rect.bottom - rect.top;
    change->sized = width != oldWidth || height != oldHeight;
    change->moved = rect.left != before.left || rect.top != before.top;
    RECT client = ClientRectL(w);  // a minimised window's is empty
    change->width = client.right;
    change->height = client.bottom;
    change->x = rect.left;
    change->y = rect.top;
    // The size type follows the style at the time of the call, so callers set WS_MINIMIZE or
    // WS_MAXIMIZE first.
    change->sizeType = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                  : SIZE_RESTORED;
    if (change->sized) {
        // Pixels are resized only on a size change, and a pure move never invalidates. With redraw
        // false, as in minimising, no update region is added. Negative old extents are clamped to
        // zero.
        ResizePixelsL(w);
        if (redraw)
            InvalidateResizedL(w, std::max<LONG>(0, oldWidth), std::max<LONG>(0, oldHeight));
    }
    AddDirtyL(oldShown);
    AddDirtyL(ShownRectL(w));
}

// Where a maximised window goes, as WM_GETMINMAXINFO leaves it.
RECT MaximisedRect(HWND window)
{
    // Zero-initialisation leaves ptMaxPosition at {0,0}. With a 1920x1080 screen and a handler
    // that changes nothing, the result is {0,0,1920,1080}; if the handler sets ptMaxPosition to
    // {-8,-8}, it becomes {-8,-8,1912,1072}.
    MINMAXINFO info = {};
    {
        std::lock_guard<std::mutex> guard(G().lock);
        info.ptMaxSize = POINT{G().screen.cx, G().screen.cy};
        info.ptMaxTrackSize = info.ptMaxSize;
        info.ptMinTrackSize = POINT{1, 1};
    }
    // The lock is released before sending, so the window procedure can call functions that take
    // the same non-recursive lock.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
                info.ptMaxPosition.y + info.ptMaxSize.y};
}

}  // namespace

void ShowL(Window* w, bool show)
{
    // Showing a shown window or hiding a hidden one does nothing, including no tracking check.
    if (bool(w->style & WS_VISIBLE) == show)
        return;
    if (show) {
        w->style |= WS_VISIBLE;
        // The first top-level window on the screen brings up whatever shows the screen.
        if (!w->parent)
            platform::screen::StartPresenter();
        // The window is invalidated only when it is actually on view after the change, not merely
        // when it carries WS_VISIBLE.
        if (VisibleL(w)) {
            InvalidateTreeL(w);
            AddDirtyL(ShownRectL(w));
        }
    } else {
        // The area the window covered is recorded before the style bit is cleared, so that area is
        // repainted.
        AddDirtyL(ShownRectL(w));
        w->style &= ~WS_VISIBLE;
    }
    CheckTrackingL();
}

// The window is checked, then the lock is released to ask WM_GETMINMAXINFO, then it is looked up
// again. It may have been destroyed, restored or minimised meanwhile, and then nothing changes.
void FitMaximised(HWND window)
{
    auto maximised = [](const Window* w) {
        return w && (w->style & WS_MAXIMIZE) && !(w->style & WS_MINIMIZE);
    };
    {
        std::lock_guard<std::mutex> guard(G().lock);
        if (!maximised(FindL(window)))
            return;
    }
    RECT rect = MaximisedRect(window);
    Change change;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!maximised(w))
            return;
        SetRectL(w, rect, true, &change);
        CheckTrackingL();
    }
    // The size and move messages go out only after the lock is released.
    SendChange(window, change);
}

}  // namespace platform::user

using namespace platform::user;

namespace {

// Reads one of a window's rectangles, `rectOfL(w)` with the manager's lock held; the desktop's
// rectangles are both the whole screen. FALSE for a null `rect` (ERROR_INVALID_PARAMETER) or a
// window that does not exist.
template <class RectOfL>
BOOL ReadRect(HWND window, LPRECT rect, RectOfL rectOfL)
{
    // A null rect fails before the lock is taken; an unknown window fails without setting a last
    // error.
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(G().lock);
    if (IsDesktop(window)) {
        *rect = RECT{0, 0, G().screen.cx, G().screen.cy};
        return TRUE;
    }
    Window* w = FindL(window);
    if (!w)
        return FALSE;
    *rect = rectOfL(w);
    return TRUE;
}

}  // namespace

BOOL GetClientRect(HWND window, LPRECT rect)
{
    return ReadRect(window, rect, ClientRectL);
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    return ReadRect(window, rect, ScreenRectL);
}

namespace {

// Needs the lock held by the caller. A null handle or the desktop gives the screen origin, so null
// means screen coordinates in MapWindowPoints.
bool OriginOf(HWND window, POINT* origin)
{
    if (!window || IsDesktop(window)) {
        *origin = POINT{0, 0};
        return true;
    }
    Window* w = FindL(window);
    if (!w)
        return false;
    *origin = ClientOriginL(w);
    return true;
}

}  // namespace

BOOL ClientToScreen(HWND window, LPPOINT point)
{
    std::lock_guard<std::mutex> guard(G().lock);
    POINT origin;
    // Unlike MapWindowPoints, a null window is rejected here. The last error is set only for null
    // arguments, not for an unknown window.
    if (!point || !window || !OriginOf(window, &origin)) {
        if (!point || !window)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    std::lock_guard<std::mutex> guard(G().lock);
    POINT origin;
    if (!point || !window || !OriginOf(window, &origin)) {
        if (!point || !window)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// The offset is the source's client origin minus the target's. Example: origins (100,50) and
// (30,20) give dx 70 and dy 30, so (5,5) becomes (75,35), and the result packs 70 and 30.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    std::lock_guard<std::mutex> guard(G().lock);
    POINT a, b;
    if (!OriginOf(from, &a) || !OriginOf(to, &b))
        return 0;
    LONG dx = a.x - b.x;
    LONG dy = a.y - b.y;
    // A null points array still yields the offset.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Clearing the last error lets a caller tell a zero offset, which also returns 0, from a
    // failure.
    SetLastError(0);
    return MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy)));
}

// All window state is decided under one lock hold. Change messages, activating the next window,
// moving focus and activating this one follow afterwards, in that order.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Wm& g = G();
    Change change;
    bool activate = false;
    bool hidActive = false;
    bool hidFocus = false;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        // A minimised window keeps its current rectangle; the move and size apply to the rectangle
        // it will be restored to.
        RECT& target = (w->style & WS_MINIMIZE) ? w->restore : w->rect;
        RECT rect = target;
        if (!(flags & SWP_NOMOVE)) {
            // A move keeps the extent. Example: {10,20,110,70} moved to (50,60) becomes
            // {50,60,150,110}.
            rect.right = x + (rect.right - rect.left);
            rect.bottom = y + (rect.bottom - rect.top);
            rect.left = x;
            rect.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes are clamped to zero.
            rect.right = rect.left + std::max(0, cx);
            rect.bottom = rect.top + std::max(0, cy);
        }
        if (w->style & WS_MINIMIZE) {
            // No WM_SIZE or WM_MOVE is sent for a minimised window's restore rectangle.
            w->restore = rect;
        } else if (rect.left != w->rect.left || rect.top != w->rect.top ||
                   rect.right != w->rect.right || rect.bottom != w->rect.bottom) {
            // An unchanged rectangle skips SetRectL entirely, so no messages are sent.
            SetRectL(w, rect, !(flags & SWP_NOREDRAW), &change);
        }
        if (!(flags & SWP_NOZORDER)) {
            ZOrderL(w, insertAfter);
            AddDirtyL(ShownRectL(w));
        }
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE))
            ShowL(w, true);
        if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
            ShowL(w, false);
            // These are read after hiding; the parent handle is kept so focus can move to it once
            // the lock is released.
            hidActive = !w->parent && g.active == w;
            hidFocus = g.focus && IsAncestorL(w, g.focus);
            parent = H(w->parent);
        }
        // Only top-level windows that are on screen are activated.
        activate = !(flags & SWP_NOACTIVATE) && !w->parent && OnScreenL(w);
        if (change.moved || change.sized || !(flags & SWP_NOZORDER))
            CheckTrackingL();
    }
    SendChange(window, change);
    if (hidActive)
        ActivateNextAfter(window);
    if (hidFocus)
        ChangeFocus(parent);
    if (activate)
        Activate(window, WA_ACTIVE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    // MoveWindow never reorders or activates; repaint false maps to SWP_NOREDRAW.
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window)
{
    // Without SWP_NOACTIVATE, a visible top-level window is also activated.
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace {

// The top-level windows that `owner` owns, directly or through windows it owns, in z-order.
std::vector<HWND> OwnedWindowsL(const Window* owner)
{
    // Each top-level window's owner chain is walked, so windows owned through intermediate owners
    // count too; the order is that of topLevels.
    std::vector<HWND> owned;
    for (const Window* w : G().topLevels) {
        for (const Window* o = w->owner; o; o = o->owner) {
            if (o == owner) {
                owned.push_back(w->handle);
                break;
            }
        }
    }
    return owned;
}

}  // namespace

// Returns whether the window was visible before. The state is snapshotted under the lock, messages
// are sent without it, and the window is looked up again after every send, since a handler may
// destroy it.
BOOL ShowWindow(HWND window, int command)
{
    Wm& g = G();
    bool wasVisible = false;
    bool child = false;
    bool minimised = false;
    bool maximised = false;
    bool restoreMaximised = false;
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // Shown or hidden by a call, it no longer waits for its owner's restoration.
        w->hiddenWithOwner = false;
        child = w->parent != nullptr;
        minimised = (w->style & WS_MINIMIZE) != 0;
        maximised = (w->style & WS_MAXIMIZE) != 0;
        restoreMaximised = w->restoreMaximised;
        owned = OwnedWindowsL(w);
    }

    if (command == SW_HIDE) {
        // Hiding a hidden window sends nothing and returns FALSE.
        if (!wasVisible)
            return FALSE;
        SendMessageW(window, WM_SHOWWINDOW, FALSE, 0);
        bool hidActive = false;
        bool hidFocus = false;
        HWND parent = nullptr;
        {
            std::lock_guard<std::mutex> guard(g.lock);
            Window* w = FindL(window);
            // A window destroyed during WM_SHOWWINDOW still reports that it was visible.
            if (!w)
                return TRUE;
            ShowL(w, false);
            hidActive = !w->parent && g.active == w;
            hidFocus = g.focus && IsAncestorL(w, g.focus);
            parent = H(w->parent);
        }
        if (hidActive)
            ActivateNextAfter(window);
        if (hidFocus)
            ChangeFocus(parent);
        return TRUE;
    }

    bool activate = false;
    int placement = 0;  // 0 keep, 1 restore, 2 maximise, 3 minimise
    // SW_SHOWNA and SW_SHOW keep the placement. The restore commands act only on a minimised or
    // maximised window. Any command not listed fails with ERROR_INVALID_PARAMETER.
    switch (command) {
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            activate = true;
            placement = (minimised || maximised) ? 1 : 0;
            break;
        case SW_SHOW:
            activate = true;
            break;
        case SW_SHOWNA:
            break;
        case SW_SHOWNOACTIVATE:
            placement = (minimised || maximised) ? 1 : 0;
            break;
        case SW_SHOWMAXIMIZED:
            activate = true;
            placement = 2;
            break;
        case SW_SHOWMINIMIZED:
            activate = true;
            placement = 3;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            placement = 3;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // WM_SHOWWINDOW TRUE goes only to a window that was hidden.
    if (!wasVisible)
        SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
    // A minimised window that was maximised goes back to maximised, as a maximised window
    // minimised and restored does on Windows; restoring it again makes it normal.
    bool toMaximised = placement == 2 || (placement == 1 && minimised && restoreMaximised);
    RECT maximisedRect = {};
    // Fetched before the lock is taken, because it sends WM_GETMINMAXINFO.
    if (toMaximised)
        maximisedRect = MaximisedRect(window);
    // Minimising a top-level window hides the windows it owns; its restoration shows them again.
    bool minimising = placement == 3 && !minimised && !child;
    bool restoring = placement == 1 && minimised && !child;
    // Only owned windows that are visible are told their owner is closing.
    if (minimising)
        for (HWND o : owned)
            if (IsWindowVisible(o))
                SendMessageW(o, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);

    Change change;
    bool leaving = false;
    bool tookFocus = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        // A window destroyed during the sends above ends the call with its earlier visibility.
        if (!w)
            return wasVisible;
        // Example: a maximised window that is minimised records restoreMaximised; SW_RESTORE
        // returns it to maximised, and a second SW_RESTORE, now from WS_MAXIMIZE, puts it at its
        // restore rectangle.
        if (placement == 1 && (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
            bool fromMinimised = (w->style & WS_MINIMIZE) != 0;
            bool backToMaximised = fromMinimised && w->restoreMaximised;
            // Only a top-level minimised window occupied a caption-bar area on the screen that
            // must be repainted.
            if (fromMinimised && !w->parent)
                AddDirtyL(ShownRectL(w));
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            w->restoreMaximised = false;
            w->minimisedSlot = -1;
            w->caption.reset();
            w->captionPressed = 0;
            if (backToMaximised) {
                w->style |= WS_MAXIMIZE;
                SetRectL(w, maximisedRect, true, &change);
                change.sizeType = SIZE_MAXIMIZED;
            } else {
                SetRectL(w, w->restore, true, &change);
            }
            // Forced so that WM_SIZE is sent even when the old and new sizes match.
            change.sized = true;
            InvalidateTreeL(w);
        } else if (placement == 2 && !(w->style & WS_MAXIMIZE)) {
            // Coming from minimised, the restore rectangle already holds the normal placement and
            // is not overwritten.
            if (!(w->style & WS_MINIMIZE))
                w->restore = w->rect;
            else if (!w->parent)
                AddDirtyL(ShownRectL(w));
            w->style &= ~WS_MINIMIZE;
            w->style |= WS_MAXIMIZE;
            w->restoreMaximised = false;
            w->minimisedSlot = -1;
            w->caption.reset();
            w->captionPressed = 0;
            SetRectL(w, maximisedRect, true, &change);
            change.sized = true;
            change.sizeType = SIZE_MAXIMIZED;
            InvalidateTreeL(w);
        } else if (placement == 3 && !(w->style & WS_MINIMIZE)) {
            // Minimising a maximised window keeps its earlier normal restore rectangle and
            // remembers to return to maximised.
            w->restoreMaximised = (w->style & WS_MAXIMIZE) != 0;
            if (!(w->style & WS_MAXIMIZE))
                w->restore = w->rect;
            AddDirtyL(ShownRectL(w));
            w->style &= ~WS_MAXIMIZE;
            w->style |= WS_MINIMIZE;
            // A child window goes to a zero-size rectangle at -32000.
            RECT iconic = RECT{-32000, -32000, -32000, -32000};
            if (!w->parent) {
                // A top-level window becomes a caption bar in the arrangement along the bottom
                // of the screen; its client area is empty until it is restored.
                w->minimisedSlot = FreeMinimisedSlotL();
                iconic = MinimisedRectL(w->minimisedSlot);
                w->update.Clear();
                w->erase = false;
            }
            // Redraw is false, since a minimised window has no client area to invalidate.
            SetRectL(w, iconic, false, &change);
            change.sized = true;
            change.sizeType = SIZE_MINIMIZED;
            // SW_SHOWMINIMIZED leaves the window active; the other minimising commands pass
            // activation on.
            leaving = !w->parent && g.active == w && command != SW_SHOWMINIMIZED;
            tookFocus = g.focus && IsAncestorL(w, g.focus);
        }
        // Every non-hide command ends with the window shown, even when its placement is unchanged.
        ShowL(w, true);
        CheckTrackingL();
    }
    // Called with the lock released, after the window is in its slot.
    if (minimising)
        RefreshCaption(window);
    SendChange(window, change);
    // A minimised window has no keyboard focus: its keys reach it as system keys while active.
    if (tookFocus)
        ChangeFocus(nullptr);
    if (leaving)
        ActivateNextAfter(window);
    // Only owned windows still flagged as hidden with their owner are told it is opening. Each
    // flag is read under its own lock hold, released before the send.
    if (restoring) {
        for (HWND o : owned) {
            bool hidden = false;
            {
                std::lock_guard<std::mutex> guard(g.lock);
                Window* w = FindL(o);
                hidden = w && w->hiddenWithOwner;
            }
            if (hidden)
                SendMessageW(o, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
        }
    }
    // Child windows are never activated by ShowWindow.
    if (activate && !child) {
        Activate(window, WA_ACTIVE);
        // A window restored while it stayed active takes the focus back, which it gave up when
        // it was minimised.
        bool refocus = false;
        {
            std::lock_guard<std::mutex> guard(g.lock);
            Window* w = FindL(window);
            // Focus returns only if the window ended up restored and active, and the focus is not
            // already within it.
            refocus = restoring && w && g.active == w && !(w->style & WS_MINIMIZE) &&
                      !(g.focus && TopLevelL(g.focus) == w);
        }
        if (refocus)
            ChangeFocus(window);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    // The desktop always counts as visible.
    if (IsDesktop(window))
        return TRUE;
    Window* w = FindL(window);
    return w && VisibleL(w);
}

BOOL IsIconic(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    // An unknown handle reads as not minimised rather than failing.
    Window* w = FindL(window);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    return w && (w->style & WS_MAXIMIZE);
}
