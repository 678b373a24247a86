// Activation, focus, capture and enabling.
#include "wm.h"

namespace platform::user {

namespace {

// Reads the active window under the lock. Activation messages are sent with the lock released, so
// a handler can change activation in the middle; callers check this between messages and drop the
// rest of a change that has been overtaken.
bool StillActive(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    return H(G().active) == window;
}

// Only a known window with WS_MINIMIZE counts; this gives the minimised flag in the high word of
// WM_ACTIVATE's wParam.
bool Iconic(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    return w && (w->style & WS_MINIMIZE);
}

}  // namespace

// Activates the top-level ancestor of `window`, or clears activation when `window` is null, and
// returns the window that was active before. An unknown handle returns null and changes nothing.
// The state is changed under the lock, and all messages are sent after it is released so that
// handlers can call back in.
HWND Activate(HWND window, int how)
{
    Wm& g = G();
    HWND previous = nullptr;
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = nullptr;
        if (window) {
            w = FindL(window);
            if (!w)
                return nullptr;
            w = TopLevelL(w);
        }
        previous = H(g.active);
        next = H(w);
        // The same top-level window is already active, so nothing is sent.
        if (g.active == w)
            return previous;
        // The new state is set before any message goes out, so that a window hiding itself
        // while it hears of losing activation does not start another change.
        g.active = w;
        if (w) {
            // The new window moves to the top of the z-order, and its screen area is marked for
            // repaint if it is showing.
            ZOrderL(w, HWND_TOP);
            if (OnScreenL(w))
                AddDirtyL(ScreenRectL(w));
        }
    }
    // The previous window may have been destroyed after the lock was dropped, so it gets no
    // messages then.
    if (previous && IsWindow(previous)) {
        Notify(previous, WM_NCACTIVATE, FALSE, 0);
        // The WM_NCACTIVATE handler made another window active, so this change stops here.
        if (!StillActive(next))
            return previous;
        // The low word is WA_INACTIVE and the high word is 1 if the window is minimised. lParam
        // names the window that gains activation.
        Notify(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, Iconic(previous) ? 1 : 0),
               reinterpret_cast<LPARAM>(next));
    }
    // This is checked again before each message, because the previous window's WM_ACTIVATE handler
    // may have moved activation.
    if (next && StillActive(next)) {
        Notify(next, WM_NCACTIVATE, TRUE, 0);
        if (StillActive(next))
            Notify(next, WM_ACTIVATE, MAKEWPARAM(how, Iconic(next) ? 1 : 0),
                   reinterpret_cast<LPARAM>(previous));
    }
    // A minimised window's caption bar shows whether it is active.
    if (previous)
        RefreshCaption(previous);
    if (next)
        RefreshCaption(next);
    // A focus left behind in a window that is no longer active goes away.
    bool stale = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // Stale means the focus window's top level is not the active one, and this includes the
        // case where activation was cleared.
        stale = g.focus && TopLevelL(g.focus) != g.active;
    }
    if (stale)
        ChangeFocus(nullptr);
    return previous;
}

// Acts only when `leaving`'s top level is the active window. The owner is preferred; otherwise the
// first suitable top-level in g.topLevels order that is not a tool window is chosen. If none
// qualifies, `next` stays null and Activate clears activation.
void ActivateNextAfter(HWND leaving)
{
    Wm& g = G();
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* l = FindL(leaving);
        if (!l)
            return;
        l = TopLevelL(l);
        if (g.active != l)
            return;
        // A null owner fails here. Windows owned by `leaving` are skipped, since they would
        // usually be going with it.
        auto takes = [&](const Window* w) {
            return w && w != l && OnScreenL(w) && EnabledL(w) && w->owner != l &&
                   !(w->exStyle & WS_EX_NOACTIVATE);
        };
        if (takes(l->owner)) {
            next = l->owner->handle;
        } else {
            for (Window* w : g.topLevels) {
                if (takes(w) && !(w->exStyle & WS_EX_TOOLWINDOW)) {
                    next = w->handle;
                    break;
                }
            }
        }
    }
    Activate(next, WA_ACTIVE);
}

// First activates `window`'s top level if it is not active, then moves the focus there, and
// returns the previous focus. The window is looked up again after activation because the
// activation messages may have destroyed it.
HWND ChangeFocus(HWND window)
{
    Wm& g = G();
    HWND previous = nullptr;
    bool activate = false;
    HWND top = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = nullptr;
        if (window) {
            w = FindL(window);
            if (!w)
                return nullptr;
            top = TopLevelL(w)->handle;
            activate = TopLevelL(w) != g.active;
        }
    }
    if (activate)
        Activate(top, WA_ACTIVE);
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = window ? FindL(window) : nullptr;
        if (window && !w)
            return nullptr;
        previous = H(g.focus);
        if (g.focus == w)
            return previous;
        g.focus = w;
    }
    // WM_KILLFOCUS carries the window gaining focus in wParam.
    if (previous && IsWindow(previous))
        Notify(previous, WM_KILLFOCUS, WPARAM(window), 0);
    bool still = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // The WM_KILLFOCUS handler may have moved the focus again; in that case WM_SETFOCUS is not
        // sent.
        still = window && H(g.focus) == window;
    }
    if (still)
        Notify(window, WM_SETFOCUS, WPARAM(previous), 0);
    return previous;
}

// Clears the capture only if `window` holds it, or, with includeDescendants, if a window below it
// holds it as IsAncestorL judges. The old holder then gets WM_CAPTURECHANGED with lParam 0.
void ReleaseCaptureFrom(HWND window, bool includeDescendants)
{
    Wm& g = G();
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w || !g.capture)
            return;
        if (g.capture != w && !(includeDescendants && IsAncestorL(w, g.capture)))
            return;
        previous = g.capture->handle;
        g.capture = nullptr;
        CheckTrackingL();
    }
    Notify(previous, WM_CAPTURECHANGED, 0, 0);
}

}  // namespace platform::user

using namespace platform::user;

namespace {

// The window if it belongs to the calling thread, else null.
HWND MineL(Window* w)
{
    return (w && w->threadId == GetCurrentThreadId()) ? w->handle : nullptr;
}

// Whether the calling thread may make `window` its active or focus window: null (to clear it)
// or a window of this thread. Fails for an unknown window, and for another thread's with
// ERROR_ACCESS_DENIED.
bool OwnedHereOrNull(HWND window)
{
    if (!window)
        return true;
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return false;
    if (w->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// What a change reports as the window it replaced: `previous` while it still exists and belongs
// to the calling thread, else null.
HWND MineNow(HWND previous)
{
    std::lock_guard<std::mutex> guard(G().lock);
    return MineL(previous ? FindL(previous) : nullptr);
}

}  // namespace

// The previous window is reported only if it still exists and belongs to the calling thread.
HWND SetActiveWindow(HWND window)
{
    if (!OwnedHereOrNull(window))
        return nullptr;
    HWND previous = Activate(window, WA_ACTIVE);
    return MineNow(previous);
}

HWND GetActiveWindow()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return MineL(G().active);
}

// Unlike SetActiveWindow, there is no thread check: any existing window can be activated.
BOOL SetForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return FALSE;
    Activate(window, WA_ACTIVE);
    return TRUE;
}

// Unlike GetActiveWindow, this is not filtered by thread.
HWND GetForegroundWindow()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return H(G().active);
}

HWND SetFocus(HWND window)
{
    if (!OwnedHereOrNull(window))
        return nullptr;
    HWND previous = ChangeFocus(window);
    return MineNow(previous);
}

HWND GetFocus()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return MineL(G().focus);
}

// No thread check is made. An unknown handle returns null and leaves the capture as it was. The
// old holder hears of the change, with the new holder in lParam, only if it differs.
HWND SetCapture(HWND window)
{
    Wm& g = G();
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return nullptr;
        previous = H(g.capture);
        g.capture = w;
    }
    if (previous && previous != window) {
        Notify(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    }
    return previous;
}

// Releases only a capture held by a window of the calling thread, and reports success even when
// there was nothing to release.
BOOL ReleaseCapture()
{
    Wm& g = G();
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        if (!g.capture || g.capture->threadId != GetCurrentThreadId())
            return TRUE;
        previous = g.capture->handle;
        g.capture = nullptr;
        CheckTrackingL();
    }
    Notify(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return MineL(G().capture);
}

// Returns the previous disabled state. A call that changes nothing sends no WM_ENABLE.
BOOL EnableWindow(HWND window, BOOL enable)
{
    Wm& g = G();
    bool wasDisabled = false;
    bool focusInside = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Example: enable=TRUE on an enabled window gives true == true, so FALSE is returned at
        // once. Any nonzero `enable` counts as TRUE.
        if (bool(enable) == !wasDisabled)
            return wasDisabled;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            focusInside = g.focus && IsAncestorL(w, g.focus);
        }
        CheckTrackingL();
    }
    if (!enable) {
        // Capture held by the window or its descendants, and a focus inside it, are dropped before
        // it hears WM_ENABLE.
        ReleaseCaptureFrom(window, true);
        if (focusInside)
            ChangeFocus(nullptr);
    }
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    return w && EnabledL(w);
}
