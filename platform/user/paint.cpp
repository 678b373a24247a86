// Update regions, WM_PAINT, window device contexts, system colours, layered windows and the
// compositor's view of the screen.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "../gdi/object.h"
#include "wm.h"

namespace platform::user {

namespace {

// False for a null window; otherwise compares against the desktop's handle.
bool IsDesktop(HWND window)
{
    return window && window == G().desktop->handle;
}

// A device context onto a window's pixels, remembered so that a resize can repoint it.
HDC MakeDcL(Window* w, const std::vector<RECT>& clip, bool paint)
{
    // Called with the manager lock held, as every caller here does. The context is clipped to clip
    // and recorded both in the window's dcs and in windowDcs so ForgetDc can find its owner; on
    // failure nothing is recorded.
    platform::gdi::Target target;
    target.surface = PixelsL(w);
    target.clip = clip;
    HDC dc = platform::gdi::CreateSurfaceDC(target);
    if (!dc)
        return nullptr;
    w->dcs.push_back(Window::Dc{dc, paint});
    G().windowDcs[dc] = w->handle;
    return dc;
}

// Forgets a window device context and marks what it may have drawn as changed. Returns false
// for a device context that is not a window's.
bool ForgetDc(HWND window, HDC dc)
{
    // window may be null to skip the owner check, as ReleaseDC does for the desktop. A context
    // owned by another window returns false and is left alone, so callers do not delete it.
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = g.windowDcs.find(dc);
    if (it == g.windowDcs.end())
        return false;
    if (window && it->second != window)
        return false;
    HWND owner = it->second;
    g.windowDcs.erase(it);
    Window* w = IsDesktop(owner) ? g.desktop.get() : nullptr;
    if (!w) {
        auto found = g.windows.find(reinterpret_cast<uintptr_t>(owner));
        if (found != g.windows.end())
            w = found->second.get();
    }
    // The owner may already be destroyed; the entry is still dropped and true returned, so the
    // caller deletes the context.
    if (!w)
        return true;
    w->dcs.erase(std::remove_if(w->dcs.begin(), w->dcs.end(),
                                [&](const Window::Dc& d) { return d.dc == dc; }),
                 w->dcs.end());
    // Drawing through a window context reaches the screen only through the dirty area, so release
    // marks it. Layered windows are skipped because the screen shows their UpdateLayeredWindow
    // picture rather than their window pixels.
    if (w == g.desktop.get())
        AddDirtyL(RECT{0, 0, g.screen.cx, g.screen.cy});
    else if (OnScreenL(w) && !(w->exStyle & WS_EX_LAYERED))
        AddDirtyL(VisibleScreenRectL(w));
    return true;
}

// Sends WM_ERASEBKGND with a device context onto the given region.
LRESULT Erase(HWND window, const std::vector<RECT>& region)
{
    HDC dc = nullptr;
    {
        // The context is made under the lock, but the message is sent after the lock is released.
        // std::mutex is not recursive, and the handler may call functions here that take it.
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return 0;
        dc = MakeDcL(w, region, true);
    }
    if (!dc)
        return 0;
    LRESULT erased = SendMessageW(window, WM_ERASEBKGND, WPARAM(dc), 0);
    ForgetDc(window, dc);
    DeleteDC(dc);
    return erased;
}

void AddLayersL(Window* w, ScreenWindow* out)
{
    // Layers are listed parent first, then visible children from the back of the children list to
    // the front, each clipped to its visible screen rectangle. A window with nothing visible adds
    // no layer, and neither do its descendants.
    RECT clip = VisibleScreenRectL(w);
    if (IsRectEmpty(&clip))
        return;
    ScreenLayer layer;
    layer.pixels = w->pixels;
    layer.origin = ClientOriginL(w);
    layer.clip = clip;
    out->layers.push_back(layer);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if ((*it)->style & WS_VISIBLE)
            AddLayersL(*it, out);
}

}  // namespace

void AddUpdateL(Window* w, const RECT& area, bool erase)
{
    // Adds a client-coordinate area to the update region and wakes the window's thread. Unless the
    // window clips children, the area also goes to each visible child whose last paint showed its
    // parent, translated into the child's client coordinates.
    if (IsRectEmpty(&area))
        return;
    w->update.Add(area);
    if (erase)
        w->erase = true;
    WakeL(w->thread.get());
    if (w->style & WS_CLIPCHILDREN)
        return;
    POINT origin = ClientOriginL(w);
    for (Window* child : w->children) {
        if (!child->showsParent || !(child->style & WS_VISIBLE))
            continue;
        POINT at = ClientOriginL(child);
        RECT beneath = area;
        // A parent client at (100,50) and a child at (120,70) shift the area by (-20,-20), so
        // {30,30,60,60} becomes {10,10,40,40} before clipping to the child's client area.
        OffsetRect(&beneath, origin.x - at.x, origin.y - at.y);
        RECT client = ClientRectL(child);
        RECT part = {};
        if (IntersectRect(&part, &beneath, &client))
            AddUpdateL(child, part, erase);
    }
}

HBRUSH SysColorBrush(int index)
{
    static std::mutex lock;
    // One brush per system colour index, created on first use and kept for the life of the
    // process; an index outside 0..31 gives null.
    static HBRUSH brushes[32] = {};
    if (index < 0 || index >= 32)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!brushes[index])
        brushes[index] = CreateSolidBrush(GetSysColor(index));
    return brushes[index];
}

HBRUSH ClassBrush(HBRUSH background)
{
    // A class background may be a colour index plus one: (HBRUSH)(COLOR_BTNFACE + 1) is 16 and
    // maps to index 15. Any other value is treated as a brush and returned unchanged.
    uintptr_t value = reinterpret_cast<uintptr_t>(background);
    if (value > 0 && value <= 32)
        return SysColorBrush(int(value) - 1);
    return background;
}

ScreenState TakeScreenState()
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    ScreenState state;
    state.size = g.screen;
    state.generation = g.generation;
    state.desktop = g.desktop->pixels;
    // Top-level windows are visited from the back of topLevels to the front.
    for (auto it = g.topLevels.rbegin(); it != g.topLevels.rend(); ++it) {
        Window* w = *it;
        if (CaptionShownL(w)) {
            // A minimised window shows its caption bar, which the window manager draws.
            ScreenWindow window;
            window.window = w->handle;
            window.rect = w->rect;
            RECT clip = ShownRectL(w);
            if (w->caption && !IsRectEmpty(&clip)) {
                ScreenLayer layer;
                layer.pixels = w->caption;
                layer.origin = POINT{w->rect.left, w->rect.top};
                layer.clip = clip;
                window.layers.push_back(layer);
            }
            state.windows.push_back(std::move(window));
            continue;
        }
        if (!OnScreenL(w))
            continue;
        ScreenWindow window;
        window.window = w->handle;
        window.rect = ScreenRectL(w);
        // A layered window shows its UpdateLayeredWindow picture, placed at its window rectangle.
        // Until it has a picture, it is left out entirely.
        if (w->exStyle & WS_EX_LAYERED) {
            if (!w->layered)
                continue;
            window.layered = true;
            window.constantAlpha = w->layeredAlpha;
            window.perPixelAlpha = w->layeredPerPixel;
            RECT clip = VisibleScreenRectL(w);
            if (!IsRectEmpty(&clip)) {
                ScreenLayer layer;
                layer.pixels = w->layered;
                layer.origin = POINT{w->rect.left, w->rect.top};
                layer.clip = clip;
                window.layers.push_back(layer);
            }
        } else {
            AddLayersL(w, &window);
        }
        state.windows.push_back(std::move(window));
    }
    // Dirty areas are handed over once, because taking the state clears them.
    state.dirty = g.dirty.Rects();
    g.dirty.Clear();
    state.cursor = g.cursor;
    state.cursorShape = ShapeOf(g.cursorShape);
    // The cursor shows while the show count is zero or more.
    state.cursorVisible = g.cursorCount >= 0;
    return state;
}

uint64_t WaitForScreenChange(uint64_t seen, DWORD milliseconds)
{
    Wm& g = G();
    std::unique_lock<std::mutex> lock(g.lock);
    // Waits until generation differs from seen or the timeout passes. It returns the current
    // generation either way, so after a timeout the result can equal seen.
    auto changed = [&] { return g.generation != seen; };
    if (milliseconds == INFINITE)
        g.screenChanged.wait(lock, changed);
    else
        g.screenChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), changed);
    return g.generation;
}

}  // namespace platform::user

using namespace platform::user;

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // A null window invalidates every window's whole client area directly, without the child
    // forwarding done by AddUpdateL.
    if (!window) {
        for (auto& [value, w] : g.windows) {
            w->update.Add(ClientRectL(w.get()));
            if (erase)
                w->erase = true;
            WakeL(w->thread.get());
        }
        return TRUE;
    }
    Window* w = FindL(window);
    if (!w)
        return FALSE;
    RECT client = ClientRectL(w);
    RECT area = client;
    // rect is in client coordinates; one that misses the client area adds nothing but still
    // succeeds.
    if (rect && !IntersectRect(&area, rect, &client))
        return TRUE;
    AddUpdateL(w, area, erase);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return FALSE;
    if (rect)
        w->update.Subtract(*rect);
    else
        w->update.Clear();
    // A pending erase is dropped only when nothing is left to paint.
    if (w->update.Empty())
        w->erase = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase)
{
    std::vector<RECT> region;
    bool pending = false;
    RECT bounds = {0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        // The region is clipped to the current client area first, so a shrink leaves nothing
        // outside it. The erase flag is cleared before the lock is let go, so a second caller does
        // not erase again.
        w->update.Intersect(ClientRectL(w));
        bounds = w->update.Bounds();
        region = w->update.Rects();
        pending = erase && w->erase && !region.empty();
        if (pending)
            w->erase = false;
    }
    // Erasing does not change the returned bounds; the result is FALSE when nothing is pending.
    if (pending)
        Erase(window, region);
    if (rect)
        *rect = bounds;
    return region.empty() ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND window)
{
    std::vector<HWND> due;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        // Walks the subtree depth first, parent before children. A hidden window is skipped along
        // with everything under it.
        std::vector<Window*> stack{w};
        while (!stack.empty()) {
            Window* v = stack.back();
            stack.pop_back();
            if (!(v->style & WS_VISIBLE))
                continue;
            if (!v->update.Empty())
                due.push_back(v->handle);
            for (auto it = v->children.rbegin(); it != v->children.rend(); ++it)
                stack.push_back(*it);
        }
        // If the window itself is not visible, nothing is painted.
        if (!VisibleL(w))
            due.clear();
    }
    for (HWND v : due) {
        // Rechecked before each send, as an earlier WM_PAINT may already have validated this
        // window.
        bool still = false;
        {
            std::lock_guard<std::mutex> guard(G().lock);
            Window* w = FindL(v);
            still = w && !w->update.Empty();
        }
        if (still)
            SendMessageW(v, WM_PAINT, 0, 0);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    bool erase = false;
    HDC dc = nullptr;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return nullptr;
        // The region is taken and cleared under the lock, so invalidations made while painting
        // stay for the next WM_PAINT.
        w->update.Intersect(ClientRectL(w));
        Region region = w->update;
        erase = w->erase;
        w->update.Clear();
        w->erase = false;
        // Marked again if this paint shows the parent's pixels.
        w->showsParent = false;
        dc = MakeDcL(w, region.Rects(), true);
        // With nothing pending, rcPaint is empty and the context clips everything.
        paint->rcPaint = region.Bounds();
    }
    if (!dc)
        return nullptr;
    paint->hdc = dc;
    // fErase keeps its Win32 meaning: TRUE tells the painter the background still needs erasing
    // because WM_ERASEBKGND returned zero.
    if (erase)
        paint->fErase = SendMessageW(window, WM_ERASEBKGND, WPARAM(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (!paint || !paint->hdc)
        return FALSE;
    // Deletes the context only if it belongs to this window; a foreign context is left alone,
    // though the call still returns TRUE.
    if (ForgetDc(window, paint->hdc))
        DeleteDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // Null or the desktop handle gives a context onto the whole screen. Otherwise the context
    // covers the client area and is not marked as a paint context.
    Window* w = (!window || IsDesktop(window)) ? g.desktop.get() : FindL(window);
    if (!w)
        return nullptr;
    RECT client = w == g.desktop.get() ? RECT{0, 0, g.screen.cx, g.screen.cy} : ClientRectL(w);
    return MakeDcL(w, {client}, false);
}

int ReleaseDC(HWND window, HDC dc)
{
    // Desktop contexts skip the owner check, since GetDC accepts both null and the desktop handle
    // for them. Returns 0 and deletes nothing for a context not made by GetDC or BeginPaint.
    if (!ForgetDc(window && !IsDesktop(window) ? window : nullptr, dc))
        return 0;
    DeleteDC(dc);
    return 1;
}

void platform::PaintParentBeneath(HWND control, HDC dc, const RECT& area)
{
    HWND parent = nullptr;
    POINT origin = {0, 0};
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(control);
        if (!w || !w->parent)
            return;
        // Marks the control so that AddUpdateL forwards later repaints of the parent to it.
        w->showsParent = true;
        parent = w->parent->handle;
        POINT at = ClientOriginL(w);
        POINT beneath = ClientOriginL(w->parent);
        // The offset of the control's client area within the parent's: a control at (120,70) and a
        // parent at (100,50) give (20,20), so area {0,0,10,10} copies parent pixels from (20,20).
        origin = POINT{at.x - beneath.x, at.y - beneath.y};
    }
    // The lock is released before this because GetDC takes it.
    HDC pixels = GetDC(parent);
    if (!pixels)
        return;
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, pixels,
           origin.x + area.left, origin.y + area.top, SRCCOPY);
    ReleaseDC(parent, pixels);
}

void platform::PaintControlBackground(HWND control, HDC dc, UINT message, const RECT& area)
{
    HWND parent = GetParent(control);
    HBRUSH brush = nullptr;
    // The parent answers the colour message with a brush; with no parent or a null answer,
    // DefWindowProcW supplies one.
    if (parent)
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(control)));
    if (!brush)
        brush = reinterpret_cast<HBRUSH>(DefWindowProcW(parent ? parent : control, message,
                                                        reinterpret_cast<WPARAM>(dc),
                                                        reinterpret_cast<LPARAM>(control)));
    // NULL_BRUSH means the control shows its parent's pixels; a null brush paints nothing.
    if (brush == static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))) {
        PaintParentBeneath(control, dc, area);
    } else if (brush) {
        FillRect(dc, &area, brush);
    }
}

DWORD GetSysColor(int index)
{
    // Only these four indices have colours; any other index returns 0, black.
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_BTNTEXT:
            return RGB(0, 0, 0);
        default:
            return 0;
    }
}

HBRUSH GetSysColorBrush(int index)
{
    return SysColorBrush(index);
}

BOOL UpdateLayeredWindow(HWND window, HDC hdcDst, POINT* pointDst, SIZE* size, HDC hdcSrc,
                         POINT* pointSrc, COLORREF colorKey, BLENDFUNCTION* blend, DWORD flags)
{
    Wm& g = G();
    // Only ULW_ALPHA and ULW_OPAQUE are accepted, and ULW_ALPHA needs a blend.
    if ((flags & ~DWORD(ULW_ALPHA | ULW_OPAQUE)) || ((flags & ULW_ALPHA) && !blend)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT current = {};
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        // Only top-level windows created with WS_EX_LAYERED qualify.
        if (!(w->exStyle & WS_EX_LAYERED) || w->parent) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        current = w->rect;
    }
    // A null size or position keeps the current one. A new size needs a source context to supply
    // the pixels.
    SIZE newSize = size ? *size : SIZE{current.right - current.left, current.bottom - current.top};
    POINT newPos = pointDst ? *pointDst : POINT{current.left, current.top};
    bool resized =
        newSize.cx != current.right - current.left || newSize.cy != current.bottom - current.top;
    if (newSize.cx <= 0 || newSize.cy <= 0 || (resized && !hdcSrc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    std::shared_ptr<platform::gdi::Surface> picture;
    if (hdcSrc) {
        platform::gdi::Target source;
        if (!platform::gdi::GetDCTarget(hdcSrc, &source))
            return FALSE;
        picture = platform::gdi::Surface::Create(newSize.cx, newSize.cy);
        if (!picture) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        if (source.surface) {
            POINT from = pointSrc ? *pointSrc : POINT{0, 0};
            // 64-bit arithmetic keeps the origin and offset sums from overflowing. Rows outside
            // the source are skipped and each row is clipped to the source width, at 4 bytes per
            // pixel: with sx -5, width 100 and a source 50 wide, picture columns 5 to 54 get
            // source columns 0 to 49.
            int64_t sx = int64_t(from.x) + source.origin.x;
            int64_t sy = int64_t(from.y) + source.origin.y;
            // The source surface stays locked for the whole copy.
            std::lock_guard<std::mutex> pixels(source.surface->Lock());
            for (int y = 0; y < newSize.cy; ++y) {
                int64_t row = sy + y;
                if (row < 0 || row >= source.surface->Height())
                    continue;
                int64_t left = std::max<int64_t>(0, -sx);
                int64_t right = std::min<int64_t>(newSize.cx, source.surface->Width() - sx);
                if (left >= right)
                    continue;
                std::memcpy(picture->Row(y) + left, source.surface->Row(int(row)) + sx + left,
                            size_t(right - left) * 4);
            }
        }
    }
    // Moves or resizes through SetWindowPos outside the lock, without redrawing. The window is
    // then looked up again because it may have been destroyed meanwhile.
    if (resized || newPos.x != current.left || newPos.y != current.top)
        SetWindowPos(window, nullptr, newPos.x, newPos.y, newSize.cx, newSize.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);

    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = FindL(window);
    if (!w)
        return FALSE;
    // A call without a source context keeps the previous picture and changes only position and
    // alpha.
    if (picture)
        w->layered = picture;
    // ULW_OPAQUE overrides the blend. With neither ULW_OPAQUE nor a blend, the alpha settings stay
    // as they were. Per-pixel alpha needs both ULW_ALPHA and AC_SRC_ALPHA.
    if (flags & ULW_OPAQUE) {
        w->layeredAlpha = 255;
        w->layeredPerPixel = false;
    } else if (blend) {
        w->layeredAlpha = blend->SourceConstantAlpha;
        w->layeredPerPixel = (flags & ULW_ALPHA) && (blend->AlphaFormat & AC_SRC_ALPHA);
    }
    if (OnScreenL(w))
        AddDirtyL(VisibleScreenRectL(w));
    CheckTrackingL();
    return TRUE;
}
