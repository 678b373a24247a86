// The input queue: routing mouse and key events to windows, hit testing, double clicks, leave
// and hover tracking, key state and cursors.
//
// Events wait in one queue in the order they arrived. The thread that owns the window an event
// is for takes it when it looks for input; the window is chosen at that moment, from the
// capture, focus and window positions as they are then, so that a press handled earlier (which
// may take the capture) decides where the following release goes.
#include <algorithm>
#include <cstdlib>

#include "wm.h"

namespace platform::user {

namespace {

// Beyond this many waiting events, new pointer moves are dropped.
constexpr size_t kMaxQueuedInput = 10000;
constexpr UINT kDoubleClickTime = 500;
// The width and height are halved where they are used: a second click counts only within 2 pixels
// of the first on each axis.
constexpr int kDoubleClickWidth = 4;
constexpr int kDoubleClickHeight = 4;
constexpr DWORD kDefaultHoverTime = 400;

// What an event becomes for the window it goes to.
struct Route {
    // Null when the event goes to no window and only updates the pointer position and key state.
    Window* target = nullptr;
    MSG msg = {};
    bool doubleClick = false;
    // A press on a disabled top-level window: the enabled window it owns (a modal box) is
    // activated instead and the press is dropped.
    Window* activateInstead = nullptr;
    // A press (and later its release) that goes to no window: the second press of a double
    // click on a caption that the first click took away.
    bool dropped = false;
    // Where on a minimised window's caption bar the event is (a hit-test code); 0 for messages
    // to a client area.
    int hit = 0;
};

UINT ButtonMessage(int button, bool down)
{
    // Buttons are 0 left, 1 right, 2 middle. Any other number is clamped into that range.
    static const UINT downs[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT ups[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    button = std::clamp(button, 0, 2);
    return down ? downs[button] : ups[button];
}

int ButtonKey(int button)
{
    static const int keys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    return keys[std::clamp(button, 0, 2)];
}

WPARAM MouseKeys(const BYTE* keys)
{
    WPARAM flags = 0;
    if (keys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (keys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

LPARAM PackPoint(LONG x, LONG y)
{
    // Each coordinate is truncated to a signed 16-bit value, so negative client coordinates
    // survive. For example, x -3 is stored as 0xFFFD.
    return MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y)));
}

bool IsExtendedKey(UINT vk)
{
    // The VK_PRIOR..VK_DOWN range covers page up/down, end, home and the arrows. These, Insert and
    // Delete get bit 24 of the key lParam.
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
}

bool LayeredHitL(const Window* w, POINT screen)
{
    // A layered window with zero alpha is never hit. One without per-pixel alpha is hit anywhere
    // in its rectangle. Otherwise, only pixels with a nonzero top (alpha) byte are hit, so clicks
    // on transparent pixels fall through to the windows below.
    if (!w->layered || w->layeredAlpha == 0)
        return false;
    if (!w->layeredPerPixel)
        return true;
    int x = screen.x - w->rect.left;
    int y = screen.y - w->rect.top;
    if (x < 0 || y < 0 || x >= w->layered->Width() || y >= w->layered->Height())
        return false;
    std::lock_guard<std::mutex> pixels(w->layered->Lock());
    return (w->layered->Row(y)[x] >> 24) != 0;
}

Window* DescendL(Window* w, POINT screen)
{
    // The first visible, enabled child containing the point wins, in children order. A disabled
    // child is skipped, so the point goes to its parent.
    for (Window* child : w->children) {
        if (!(child->style & WS_VISIBLE) || !EnabledL(child))
            continue;
        RECT r = ScreenRectL(child);
        if (!PtInRect(&r, screen))
            continue;
        return DescendL(child, screen);
    }
    return w;
}

Route RouteL(const RawInput& raw)
{
    Wm& g = G();
    Route route;
    const InputEvent& e = raw.event;
    route.msg.time = raw.time;
    route.msg.pt = e.point;
    BYTE keys[256];
    std::copy(std::begin(g.keys), std::end(g.keys), keys);

    if (e.kind == InputEvent::Kind::Key) {
        UINT vk = e.virtualKey & 0xFF;
        bool wasDown = (keys[vk] & 0x80) != 0;
        keys[vk] = e.down ? BYTE(keys[vk] | 0x80) : BYTE(keys[vk] & ~0x80);
        bool alt = (keys[VK_MENU] & 0x80) != 0;
        bool control = (keys[VK_CONTROL] & 0x80) != 0;
        // A key is a system key when Alt is held without Control, or when the key is Alt or F10.
        // With no focus, the active window gets it as a system key.
        bool system = (alt && !control) || vk == VK_MENU || vk == VK_F10;
        Window* target = g.focus;
        if (!target) {
            target = g.active;
            system = true;
        }
        if (!target)
            return route;
        route.target = target;
        route.msg.hwnd = target->handle;
        route.msg.message =
            e.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
        route.msg.wParam = vk;
        // Bit 0 is a repeat count of 1, bit 24 marks an extended key, bit 29 Alt, and bit 30 the
        // previous down state. A release always sets bits 30 and 31. For example, Down pressed
        // fresh while Alt is held gives 1 | 1<<24 | 1<<29.
        LPARAM l = 1;
        if (IsExtendedKey(vk))
            l |= LPARAM(1) << 24;
        if (alt)
            l |= LPARAM(1) << 29;
        if (wasDown)
            l |= LPARAM(1) << 30;
        if (!e.down)
            l |= LPARAM(1) << 31 | LPARAM(1) << 30;
        route.msg.lParam = LPARAM(DWORD(l));
        return route;
    }

    if (e.kind == InputEvent::Kind::Wheel) {
        // Where a press would go: the capture window, else the window under the pointer, whatever
        // has the focus. A window that leaves it to DefWindowProcW passes it to its parent.
        Window* target = g.capture;
        if (!target) {
            bool disabled = false;
            target = HitTestL(e.point, &disabled);
            if (disabled)
                return route;
        }
        if (!target)
            return route;
        route.target = target;
        route.msg.hwnd = target->handle;
        route.msg.message = WM_MOUSEWHEEL;
        route.msg.wParam = MAKEWPARAM(WORD(MouseKeys(keys)), WORD(SHORT(e.wheelDelta)));
        route.msg.lParam = PackPoint(e.point.x, e.point.y);
        return route;
    }

    if (e.kind == InputEvent::Kind::Button) {
        keys[ButtonKey(e.button)] = e.down ? 0x80 : 0;
        int button = std::clamp(e.button, 0, 2);
        const ClickRecord& caption = g.captionClick;
        // Example: a recorded caption click at (100,10) at time 1000, then a press at (101,11) at
        // time 1300, gives a dropped press. dropRelease then drops its release too.
        if (e.down && caption.valid && caption.button == UINT(button) &&
            raw.time - caption.time <= kDoubleClickTime &&
            std::abs(e.point.x - caption.point.x) <= kDoubleClickWidth / 2 &&
            std::abs(e.point.y - caption.point.y) <= kDoubleClickHeight / 2) {
            route.dropped = true;
            return route;
        }
        if (!e.down && g.dropRelease[button]) {
            route.dropped = true;
            return route;
        }
    }
    Window* target = g.capture;
    if (!target) {
        bool disabled = false;
        target = HitTestL(e.point, &disabled);
        // A disabled top-level window takes no mouse input. Its press instead brings forward the
        // first enabled, on-screen window it owns.
        if (target && disabled) {
            if (e.kind == InputEvent::Kind::Button && e.down) {
                for (Window* w : g.topLevels) {
                    if (w->owner == target && OnScreenL(w) && EnabledL(w)) {
                        route.activateInstead = w;
                        break;
                    }
                }
            }
            return route;
        }
    }
    if (!target)
        return route;
    if (!g.capture && MinimisedTopLevelL(target)) {
        // The caption bar of a minimised window: non-client messages with the part under the
        // pointer and the screen point. Only the left button acts on it.
        route.hit = CaptionHitL(target, e.point);
        route.msg.hwnd = target->handle;
        route.msg.wParam = WPARAM(route.hit);
        route.msg.lParam = PackPoint(e.point.x, e.point.y);
        if (e.kind == InputEvent::Kind::Move) {
            route.target = target;
            route.msg.message = WM_NCMOUSEMOVE;
            return route;
        }
        // Right and middle buttons on a minimised caption get a message but no target, so they are
        // handled as nobody's events.
        if (e.button != 0)
            return route;
        route.target = target;
        route.msg.message = e.down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP;
        const ClickRecord& last = g.lastClick;
        // Double clicks on a minimised caption need no CS_DBLCLKS.
        if (e.down && last.valid && last.window == target->handle &&
            last.button == WM_NCLBUTTONDOWN && raw.time - last.time <= kDoubleClickTime &&
            std::abs(e.point.x - last.point.x) <= kDoubleClickWidth / 2 &&
            std::abs(e.point.y - last.point.y) <= kDoubleClickHeight / 2) {
            route.doubleClick = true;
            route.msg.message = WM_NCLBUTTONDBLCLK;
        }
        return route;
    }
    route.target = target;
    route.msg.hwnd = target->handle;
    POINT origin = ClientOriginL(target);
    route.msg.lParam = PackPoint(e.point.x - origin.x, e.point.y - origin.y);
    route.msg.wParam = MouseKeys(keys);
    if (e.kind == InputEvent::Kind::Move) {
        route.msg.message = WM_MOUSEMOVE;
        return route;
    }
    UINT message = ButtonMessage(e.button, e.down);
    if (e.down) {
        const ClickRecord& last = g.lastClick;
        bool dblclks = target->windowClass && (target->windowClass->style & CS_DBLCLKS);
        // A double click needs the same window, the same down message, at most 500 ms since the
        // last press and at most 2 pixels of movement on each axis.
        if (dblclks && last.valid && last.window == target->handle && last.button == message &&
            raw.time - last.time <= kDoubleClickTime &&
            std::abs(e.point.x - last.point.x) <= kDoubleClickWidth / 2 &&
            std::abs(e.point.y - last.point.y) <= kDoubleClickHeight / 2) {
            route.doubleClick = true;
            // Each button's DOWN, UP and DBLCLK messages are consecutive, so the left button's
            // offset also serves the right and middle buttons.
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        }
    }
    route.msg.message = message;
    return route;
}

void ApplyL(const RawInput& raw, const Route& route)
{
    Wm& g = G();
    const InputEvent& e = raw.event;
    if (e.kind == InputEvent::Kind::Key) {
        UINT vk = e.virtualKey & 0xFF;
        if (e.down) {
            bool wasDown = (g.keys[vk] & 0x80) != 0;
            // The low bit toggles on each fresh press but not on auto-repeat. For example, 0
            // becomes 0x81 on a press, stays 0x81 on repeats and becomes 0x01 on release.
            g.keys[vk] = BYTE(0x80 | (wasDown ? (g.keys[vk] & 1) : ((g.keys[vk] & 1) ^ 1)));
        } else {
            g.keys[vk] &= BYTE(~0x80);
        }
        return;
    }
    g.cursor = e.point;
    if (e.kind == InputEvent::Kind::Button) {
        g.keys[ButtonKey(e.button)] = e.down ? 0x80 : 0;
        // A press that goes through also ends the wait for a dropped press's release, should
        // that release never have come.
        if (route.dropped || e.down)
            g.dropRelease[std::clamp(e.button, 0, 2)] = route.dropped && e.down;
        if (e.down)
            g.captionClick.valid = false;
        if (e.down && route.target) {
            if (route.doubleClick) {
                // A double click uses up the record, so a third quick press starts a new click
                // instead of a second double click.
                g.lastClick.valid = false;
            } else {
                g.lastClick.valid = true;
                g.lastClick.window = route.target->handle;
                g.lastClick.button = route.msg.message;
                g.lastClick.time = raw.time;
                g.lastClick.point = e.point;
            }
        }
    }
    uint64_t now = NowL();
    for (auto& [value, w] : g.windows) {
        if (!w->trackHover)
            continue;
        // Moving more than 2 pixels from the anchor restarts the hover wait from the new point.
        if (std::abs(e.point.x - w->hoverAnchor.x) > kDoubleClickWidth / 2 ||
            std::abs(e.point.y - w->hoverAnchor.y) > kDoubleClickHeight / 2) {
            w->hoverAnchor = e.point;
            w->hoverStart = now;
        }
    }
}

// Posts WM_MOUSELEAVE to tracked windows that the pointer at `point` is not over. Returns true
// when it posted to `me`.
bool PostLeavesL(POINT point, ThreadState* me)
{
    // Windows under the pointer or holding the capture keep their tracking. Every other tracked
    // window loses both leave and hover tracking, and only leave tracking posts a message. With me
    // null, this always returns false.
    Wm& g = G();
    bool disabled = false;
    Window* over = HitTestL(point, &disabled);
    bool postedToMe = false;
    for (auto& [value, w] : g.windows) {
        if (!w->trackLeave && !w->trackHover)
            continue;
        if (w.get() == over || w.get() == g.capture)
            continue;
        if (w->trackLeave) {
            MSG msg = {};
            msg.hwnd = w->handle;
            msg.message = WM_MOUSELEAVE;
            msg.time = DWORD(NowL());
            msg.pt = point;
            PostL(w->thread.get(), msg);
            if (w->thread.get() == me)
                postedToMe = true;
        }
        w->trackLeave = false;
        w->trackHover = false;
    }
    return postedToMe;
}

}  // namespace

// Top-level windows are tried in topLevels order, and the first that contains the point wins. A
// disabled window is returned itself, without descending, with the flag set.
Window* HitTestL(POINT screen, bool* disabledTopLevel)
{
    *disabledTopLevel = false;
    for (Window* w : G().topLevels) {
        if (CaptionShownL(w)) {
            if (!PtInRect(&w->rect, screen))
                continue;
            *disabledTopLevel = !EnabledL(w);
            return w;
        }
        if (!OnScreenL(w))
            continue;
        RECT r = ScreenRectL(w);
        if (!PtInRect(&r, screen))
            continue;
        if ((w->exStyle & WS_EX_LAYERED) && !LayeredHitL(w, screen))
            continue;
        if (!EnabledL(w)) {
            *disabledTopLevel = true;
            return w;
        }
        return DescendL(w, screen);
    }
    return nullptr;
}

void CheckTrackingL()
{
    // Checks leave tracking against the stored pointer position, with no new event.
    PostLeavesL(G().cursor, nullptr);
}

uint64_t FireHoversL(ThreadState* me)
{
    Wm& g = G();
    uint64_t now = NowL();
    uint64_t next = 0;
    for (auto& [value, w] : g.windows) {
        if (!w->trackHover || w->thread.get() != me)
            continue;
        uint64_t due = w->hoverStart + w->hoverTime;
        if (due > now) {
            if (!next || due < next)
                next = due;
            continue;
        }
        POINT origin = ClientOriginL(w.get());
        MSG msg = {};
        msg.hwnd = w->handle;
        msg.message = WM_MOUSEHOVER;
        msg.wParam = MouseKeys(g.keys);
        msg.lParam = PackPoint(g.cursor.x - origin.x, g.cursor.y - origin.y);
        msg.time = DWORD(now);
        msg.pt = g.cursor;
        PostL(me, msg);
        w->trackHover = false;
    }
    return next;
}

InputResult TakeInput(ThreadState* me, MSG* out, HWND filter, UINT min, UINT max, bool remove,
                      std::unique_lock<std::mutex>& lock)
{
    Wm& g = G();
    // Only the head of the queue is looked at, so events keep their order. An event for another
    // thread's window makes this thread stop and wake that thread.
    while (!g.input.empty()) {
        RawInput raw = g.input.front();
        Route route = RouteL(raw);
        if (!route.target) {
            // Nobody's event: it only moves the pointer and the key state.
            g.input.pop_front();
            ApplyL(raw, route);
            PostLeavesL(g.cursor, nullptr);
            WakeAllL();
            if (route.activateInstead) {
                HWND window = route.activateInstead->handle;
                // The lock is released for Activate, because it sends messages that may run window
                // procedures.
                lock.unlock();
                Activate(window, WA_CLICKACTIVE);
                lock.lock();
                return InputResult::Retry;
            }
            continue;
        }
        if (route.target->thread.get() != me) {
            WakeL(route.target->thread.get());
            return InputResult::None;
        }
        if (!MatchesFilter(route.msg, filter, min, max))
            return InputResult::None;
        // A peek returns the routed message but leaves the event queued and the key state
        // unchanged.
        if (!remove) {
            *out = route.msg;
            return InputResult::Got;
        }
        bool mouse =
            raw.event.kind == InputEvent::Kind::Move || raw.event.kind == InputEvent::Kind::Button;
        // Leaving comes first: a window the pointer left hears of it before the window it
        // moved to gets the move.
        if (mouse && PostLeavesL(raw.event.point, me))
            return InputResult::Retry;
        g.input.pop_front();
        ApplyL(raw, route);
        if (mouse)
            PostLeavesL(g.cursor, nullptr);
        WakeAllL();

        MSG msg = route.msg;
        int hit = route.hit ? route.hit : HTCLIENT;
        // Whether a capture exists is read before unlocking, because it decides whether
        // WM_SETCURSOR is sent.
        bool captured = g.capture != nullptr;
        bool press = raw.event.kind == InputEvent::Kind::Button && raw.event.down;
        Window* top = TopLevelL(route.target);
        bool activate = press && top != g.active;
        HWND topHandle = top->handle;
        lock.unlock();
        bool eat = false;
        if (activate) {
            LRESULT answer = SendMessageW(msg.hwnd, WM_MOUSEACTIVATE, WPARAM(topHandle),
                                          MAKELPARAM(hit, msg.message));
            // The *EAT answers drop the press, and the NOACTIVATE answers skip activation.
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT)
                eat = true;
            if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT)
                Activate(topHandle, WA_CLICKACTIVE);
        }
        if (mouse && !captured)
            SendMessageW(msg.hwnd, WM_SETCURSOR, WPARAM(msg.hwnd), MAKELPARAM(hit, msg.message));
        lock.lock();
        // The sends above may have destroyed the target window, so its handle is checked again.
        if (eat || !FindL(msg.hwnd))
            return InputResult::Retry;
        *out = msg;
        return InputResult::Got;
    }
    return InputResult::None;
}

void PostInput(const InputEvent& event)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    RawInput raw;
    raw.event = event;
    // Points are clamped to the screen before anything else uses them.
    raw.event.point.x = std::clamp<LONG>(event.point.x, 0, g.screen.cx - 1);
    raw.event.point.y = std::clamp<LONG>(event.point.y, 0, g.screen.cy - 1);
    raw.time = DWORD(NowL());
    // A queue nobody reads drops pointer moves first; presses, releases and keys are kept.
    if (g.input.size() >= kMaxQueuedInput && event.kind == InputEvent::Kind::Move)
        return;
    // The async key state and cursor change when events are posted. g.keys and g.cursor change
    // only when events are taken, so GetAsyncKeyState can run ahead of GetKeyState.
    if (event.kind == InputEvent::Kind::Key) {
        UINT vk = event.virtualKey & 0xFF;
        g.asyncKeys[vk] = event.down ? 0x80 : 0;
    } else {
        g.asyncCursor = raw.event.point;
        if (event.kind == InputEvent::Kind::Button)
            g.asyncKeys[ButtonKey(event.button)] = event.down ? 0x80 : 0;
    }
    g.input.push_back(raw);
    WakeAllL();
}

}  // namespace platform::user

using namespace platform::user;

HWND WindowFromPoint(POINT point)
{
    std::lock_guard<std::mutex> guard(G().lock);
    bool disabled = false;
    // A disabled top-level window is still returned.
    return H(HitTestL(point, &disabled));
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(G().lock);
    *point = G().cursor;
    return TRUE;
}

UINT GetDoubleClickTime()
{
    return kDoubleClickTime;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track)
{
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    if (track->dwFlags & TME_QUERY) {
        // A query reports the first window in g.windows with any tracking, or all zeros when there
        // is none.
        TRACKMOUSEEVENT found = {sizeof(TRACKMOUSEEVENT), 0, nullptr, 0};
        for (auto& [value, w] : g.windows) {
            if (!w->trackLeave && !w->trackHover)
                continue;
            found.hwndTrack = w->handle;
            found.dwFlags = (w->trackLeave ? TME_LEAVE : 0) | (w->trackHover ? TME_HOVER : 0);
            found.dwHoverTime = w->hoverTime;
            break;
        }
        *track = found;
        return TRUE;
    }
    Window* w = FindL(track->hwndTrack);
    if (!w)
        return FALSE;
    if (track->dwFlags & TME_CANCEL) {
        if (track->dwFlags & TME_LEAVE)
            w->trackLeave = false;
        if (track->dwFlags & TME_HOVER)
            w->trackHover = false;
        return TRUE;
    }
    bool disabled = false;
    bool over = HitTestL(g.cursor, &disabled) == w || g.capture == w;
    if (track->dwFlags & TME_LEAVE) {
        // A window the pointer is already off gets its WM_MOUSELEAVE at once instead of being
        // tracked.
        if (over) {
            w->trackLeave = true;
        } else {
            MSG msg = {};
            msg.hwnd = w->handle;
            msg.message = WM_MOUSELEAVE;
            msg.time = DWORD(NowL());
            msg.pt = g.cursor;
            PostL(w->thread.get(), msg);
        }
    }
    // Hover is armed only while the pointer is over the window. The thread is woken so that
    // FireHoversL can count the new deadline.
    if ((track->dwFlags & TME_HOVER) && over) {
        DWORD time = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverTime : track->dwHoverTime;
        w->trackHover = true;
        w->hoverTime = std::max<DWORD>(time, USER_TIMER_MINIMUM);
        w->hoverStart = NowL();
        w->hoverAnchor = g.cursor;
        WakeL(w->thread.get());
    }
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    std::lock_guard<std::mutex> guard(G().lock);
    BYTE state = G().keys[virtualKey & 0xFF];
    // The high bit becomes 0x8000 for down, and the low bit is the toggle. For example, 0x81 gives
    // 0x8001, a negative SHORT.
    return SHORT(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    std::lock_guard<std::mutex> guard(G().lock);
    // Only the down bit is reported, with no toggle.
    return (G().asyncKeys[virtualKey & 0xFF] & 0x80) ? SHORT(0x8000) : SHORT(0);
}

// ---------------------------------------------------------------------------------------------
// Cursors

namespace {

struct SystemCursor {
    // The integer resource id that LoadCursorW accepts with a null instance.
    WORD id;
    CursorShape shape;
};

const SystemCursor kCursors[] = {
    {32512, CursorShape::Arrow},    {32513, CursorShape::IBeam},    {32514, CursorShape::Wait},
    {32642, CursorShape::SizeNWSE}, {32643, CursorShape::SizeNESW}, {32644, CursorShape::SizeWE},
    {32645, CursorShape::SizeNS},   {32646, CursorShape::SizeAll},  {32649, CursorShape::Hand},
};

// System cursor handles are small tagged numbers that no other handle uses.
HCURSOR CursorHandle(size_t index)
{
    // Handles are spaced 4 apart from a fixed base, so ShapeOf can map each one back to its table
    // index.
    return reinterpret_cast<HCURSOR>(uintptr_t(0x7C000000) + index * 4);
}

}  // namespace

namespace platform::user {

CursorShape ShapeOf(HCURSOR cursor)
{
    for (size_t i = 0; i < std::size(kCursors); ++i)
        if (CursorHandle(i) == cursor)
            return kCursors[i].shape;
    // Any handle not in the table is drawn as the arrow.
    return CursorShape::Arrow;
}

}  // namespace platform::user

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // Only integer ids in the table are found, and only with a null instance. Everything else
    // fails with ERROR_RESOURCE_NAME_NOT_FOUND.
    if (!instance && IS_INTRESOURCE(name)) {
        WORD id = WORD(reinterpret_cast<uintptr_t>(name));
        for (size_t i = 0; i < std::size(kCursors); ++i)
            if (kCursors[i].id == id)
                return CursorHandle(i);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    HCURSOR previous = g.cursorShape;
    // The screen is signalled only when the shape actually changes.
    if (previous != cursor) {
        g.cursorShape = cursor;
        ++g.generation;
        g.screenChanged.notify_all();
    }
    return previous;
}

HCURSOR GetCursor()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return G().cursorShape;
}

int ShowCursor(BOOL show)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // The count is shared, not per thread, and each call signals the screen even when the count
    // crosses no threshold.
    g.cursorCount += show ? 1 : -1;
    ++g.generation;
    g.screenChanged.notify_all();
    return g.cursorCount;
}
