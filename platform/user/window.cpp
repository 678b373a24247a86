// Window classes, creating and destroying windows, the tree, window data and text.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "../screen/session_end.h"
#include "remote.h"
#include "wm.h"

namespace platform::user {

namespace {

// Compares case-insensitively through towupper, one character at a time, and b must end exactly
// where a does. So "Edit" matches "EDIT" but neither "EDITX" nor "Edi"; a shorter b stops the loop
// at its terminator.
bool SameName(const std::wstring& a, LPCWSTR b)
{
    size_t n = a.size();
    for (size_t i = 0; i < n; ++i) {
        if (!b[i] || std::towupper(wint_t(a[i])) != std::towupper(wint_t(b[i])))
            return false;
    }
    return b[n] == L'\0';
}

// The class a name or atom stands for: the instance's own first, then a global class, then
// any class of that name (modules here share one process-wide table of instances).
std::shared_ptr<WindowClass> FindClassL(LPCWSTR name, HINSTANCE instance, bool strict)
{
    auto& classes = G().classes;
    auto matches = [&](const std::shared_ptr<WindowClass>& c) {
        // An integer-resource name is an atom and matches by number; any other name matches by
        // text through SameName.
        if (IS_INTRESOURCE(name))
            return c->atom == ATOM(reinterpret_cast<uintptr_t>(name));
        return SameName(c->name, name);
    };
    for (auto& c : classes)
        if (matches(c) && c->instance == instance)
            return c;
    for (auto& c : classes)
        if (matches(c) && (c->style & CS_GLOBALCLASS))
            return c;
    // The any-instance pass runs only when strict is false, as CreateWindowExW asks;
    // UnregisterClassW and GetClassInfoExW pass true.
    if (!strict)
        for (auto& c : classes)
            if (matches(c))
                return c;
    return nullptr;
}

ATOM Register(const WNDCLASSEXW& wc)
{
    // Rejects a missing, atom or empty class name, and window extra sizes outside 0..40000 bytes.
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpszClassName[0] ||
        wc.cbWndExtra < 0 || wc.cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // A name clashes with a class of the same instance, or with a global class of any instance;
    // case is ignored in both.
    for (auto& c : g.classes) {
        if (SameName(c->name, wc.lpszClassName) &&
            (c->instance == wc.hInstance || (c->style & CS_GLOBALCLASS))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    // Each registration takes the next value of g.nextAtom.
    c->atom = g.nextAtom++;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->windowExtra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->iconSmall = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    g.classes.push_back(c);
    return c->atom;
}

// Takes the window out of its parent's child list, or out of the top-level list when it has no
// parent; the caller holds the lock and resets parent itself.
void Unlink(Window* w)
{
    Wm& g = G();
    if (w->parent) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
    } else {
        g.topLevels.erase(std::remove(g.topLevels.begin(), g.topLevels.end(), w),
                          g.topLevels.end());
    }
}

// Forgets one window whose children are gone already: its handle, its place in the tree, its
// timers, the messages queued for it and the sends waiting for it.
void RemoveL(Window* w)
{
    Wm& g = G();
    // A window already removed is left alone, so removing it twice does nothing.
    if (w->gone)
        return;
    WithdrawTitle(w->handle);
    // The window's on-screen area is dirtied before it leaves the tree, while ShownRectL can still
    // place it.
    AddDirtyL(ShownRectL(w));
    Unlink(w);
    // Owned top-level windows lose their owner rather than keep a pointer to the window being
    // forgotten.
    for (Window* other : g.topLevels)
        if (other->owner == w)
            other->owner = nullptr;
    if (g.active == w)
        g.active = nullptr;
    if (g.focus == w)
        g.focus = nullptr;
    if (g.capture == w)
        g.capture = nullptr;
    if (g.lastClick.window == w->handle)
        g.lastClick.valid = false;
    if (ThreadState* t = w->thread.get()) {
        t->timers.erase(
            std::remove_if(t->timers.begin(), t->timers.end(),
                           [&](const Timer& timer) { return timer.window == w->handle; }),
            t->timers.end());
        t->posted.erase(std::remove_if(t->posted.begin(), t->posted.end(),
                                       [&](const MSG& m) { return m.hwnd == w->handle; }),
                        t->posted.end());
        // Pending sends to this window are completed with result 0 and their senders woken, so no
        // thread keeps waiting for a reply that cannot come.
        for (auto it = t->incoming.begin(); it != t->incoming.end();) {
            if ((*it)->window == w->handle) {
                (*it)->done = true;
                (*it)->result = 0;
                if ((*it)->sender)
                    (*it)->sender->wake.notify_all();
                it = t->incoming.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Device contexts still held onto the window draw nowhere from now on.
    for (const Window::Dc& dc : w->dcs)
        gdi::SetSurfaceDCTarget(dc.dc, gdi::Target());
    w->dcs.clear();
    if (w->windowClass)
        --w->windowClass->windows;
    w->parent = nullptr;
    w->owner = nullptr;
    w->gone = true;
    // This is the last step, because erasing the map entry may release the Window that w points
    // to.
    g.windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

// The handles of a window's children as they stand now; false when the window is gone.
bool ChildHandles(HWND window, std::vector<HWND>* children)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return false;
    for (Window* c : w->children)
        children->push_back(c->handle);
    return true;
}

// WM_DESTROY goes to a parent before its children. The child list is read after the parent's
// handler runs, so children the handler added or destroyed are accounted for.
void SendDestroy(HWND window)
{
    SendMessageW(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    if (!ChildHandles(window, &children))
        return;
    for (HWND child : children)
        SendDestroy(child);
}

// Runs in the opposite order to SendDestroy: children finish first, bottom-up, and each window is
// forgotten right after its own WM_NCDESTROY.
void SendNcDestroy(HWND window)
{
    std::vector<HWND> children;
    if (!ChildHandles(window, &children))
        return;
    for (HWND child : children)
        SendNcDestroy(child);
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return;
    // Children that appeared during the destruction go with their parent, silently.
    while (!w->children.empty())
        RemoveSilentlyL(w->children.front());
    RemoveL(w);
    CheckTrackingL();
}

// Marks the whole subtree, so a DestroyWindow call on any of its windows during teardown returns
// TRUE at once instead of starting again.
void MarkDestroyingL(Window* w)
{
    w->destroying = true;
    for (Window* c : w->children)
        MarkDestroyingL(c);
}

// Runs in phases and drops the lock between them, because each phase sends messages. Owned windows
// go first; then the window is hidden and activation, capture and focus move on; last come
// WM_DESTROY and WM_NCDESTROY. Each phase looks the window up again, since a handler may already
// have destroyed it.
void Destroy(HWND window)
{
    Wm& g = G();
    std::vector<HWND> owned;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return;
        MarkDestroyingL(w);
        for (Window* other : g.topLevels) {
            if (other->owner != w)
                continue;
            // Owned windows on the same thread are destroyed with their owner. Those on other
            // threads only lose the owner, because DestroyWindow refuses a window of another
            // thread.
            if (other->threadId == w->threadId)
                owned.push_back(other->handle);
            else
                other->owner = nullptr;
        }
        // Focus moves to the parent later only if the parent is not itself being destroyed;
        // otherwise parent stays null.
        parent = w->parent && !w->parent->destroying ? w->parent->handle : nullptr;
    }
    for (HWND o : owned)
        DestroyWindow(o);

    bool wasActive = false;
    bool hadFocus = false;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return;
        ShowL(w, false);
        // Only a top-level window can be the active one. Focus counts as lost if it sits anywhere
        // in this subtree, the window itself included.
        wasActive = !w->parent && g.active == w;
        hadFocus = g.focus && IsAncestorL(w, g.focus);
    }
    if (wasActive)
        ActivateNextAfter(window);
    ReleaseCaptureFrom(window, true);
    if (hadFocus)
        ChangeFocus(parent);
    SendDestroy(window);
    SendNcDestroy(window);
}

}  // namespace

// Removes depth first without sending any messages: each child goes before its parent, and every
// window goes through RemoveL.
void RemoveSilentlyL(Window* w)
{
    while (!w->children.empty())
        RemoveSilentlyL(w->children.front());
    RemoveL(w);
}

}  // namespace platform::user

using namespace platform::user;

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    // Only the full-size structure is accepted; a cbSize of the smaller WNDCLASSW fails.
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*windowClass);
}

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Copied into an extended structure with no small icon, so both entry points go through the
    // same checks in Register.
    WNDCLASSEXW ex = {};
    ex.cbSize = sizeof(ex);
    ex.style = windowClass->style;
    ex.lpfnWndProc = windowClass->lpfnWndProc;
    ex.cbClsExtra = windowClass->cbClsExtra;
    ex.cbWndExtra = windowClass->cbWndExtra;
    ex.hInstance = windowClass->hInstance;
    ex.hIcon = windowClass->hIcon;
    ex.hCursor = windowClass->hCursor;
    ex.hbrBackground = windowClass->hbrBackground;
    ex.lpszMenuName = windowClass->lpszMenuName;
    ex.lpszClassName = windowClass->lpszClassName;
    return Register(ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // The strict lookup means only the instance's own class or a global class can be removed. A
    // class that still has live windows stays registered.
    auto c = className ? FindClassL(className, instance, true) : nullptr;
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g.classes.erase(std::remove(g.classes.begin(), g.classes.end(), c), g.classes.end());
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW windowClass)
{
    if (!className || !windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(G().lock);
    auto c = FindClassL(className, instance, true);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The caller's cbSize is kept, while every other field is rebuilt from the stored class.
    UINT size = windowClass->cbSize;
    *windowClass = WNDCLASSEXW{};
    windowClass->cbSize = size;
    windowClass->style = c->style;
    windowClass->lpfnWndProc = c->proc;
    windowClass->cbWndExtra = c->windowExtra;
    windowClass->hInstance = c->instance;
    windowClass->hIcon = c->icon;
    windowClass->hCursor = c->cursor;
    windowClass->hbrBackground = c->background;
    // Points at the class's own stored string rather than a copy.
    windowClass->lpszClassName = c->name.c_str();
    windowClass->hIconSm = c->iconSmall;
    // Returns the atom in place of TRUE.
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass)
{
    if (!windowClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex = {};
    ex.cbSize = sizeof(ex);
    // Goes through the extended call; found holds the atom, which becomes the result.
    BOOL found = GetClassInfoExW(instance, className, &ex);
    if (!found)
        return FALSE;
    *windowClass =
        WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                  ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return found;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parentHandle, HMENU menu,
                     HINSTANCE instance, LPVOID param)
{
    Wm& g = G();
    HWND handle = nullptr;
    bool child = false;
    {
        // The window is built and linked into the tree under the lock. Creation messages are sent
        // only after the lock is released, since their handlers call functions that take it.
        std::lock_guard<std::mutex> guard(g.lock);
        if (!className) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto windowClass = FindClassL(className, instance, false);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parent = nullptr;
        // Passing the desktop's handle as parent means no parent, so the window is top level.
        if (parentHandle && parentHandle != g.desktop->handle) {
            parent = FindL(parentHandle);
            if (!parent)
                return nullptr;
        }
        child = (style & WS_CHILD) && parent;
        // WS_CHILD with the desktop as parent makes a top-level window, while WS_CHILD with no
        // parent at all fails.
        if ((style & WS_CHILD) && !parent && parentHandle != g.desktop->handle) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // CW_USEDEFAULT for x puts the window at 0,0, whatever y says.
        if (x == CW_USEDEFAULT)
            x = y = 0;
        // A default size is zero for children and three quarters of the screen otherwise, for
        // example 768x576 on a 1024x768 screen. The height passed alongside a default width is
        // ignored.
        if (width == CW_USEDEFAULT) {
            width = child ? 0 : g.screen.cx * 3 / 4;
            height = child ? 0 : g.screen.cy * 3 / 4;
        }
        auto w = std::make_shared<Window>();
        handle = reinterpret_cast<HWND>(g.nextHandle);
        // Handles advance by two per window.
        g.nextHandle += 2;
        w->handle = handle;
        w->thread = CurrentThreadL();
        w->threadId = w->thread->id;
        w->windowClass = windowClass;
        w->proc = windowClass->proc;
        // Visible, minimised and maximised are states reached later through ShowWindow, so they
        // are stripped here and applied at the end.
        w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = exStyle;
        // A negative size is clamped to zero; width -5 gives right == left.
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        w->restore = w->rect;
        w->instance = instance;
        w->extra.assign(size_t(windowClass->windowExtra), 0);
        if (child) {
            w->parent = parent;
            // For a child, the menu argument is its control id. A non-child's parent becomes its
            // owner, lifted to that parent's top-level window.
            w->id = reinterpret_cast<UINT_PTR>(menu);
            parent->children.push_back(w.get());
        } else {
            w->owner = parent ? TopLevelL(parent) : nullptr;
            g.topLevels.push_back(w.get());
        }
        // This count of the class's windows is what makes UnregisterClassW refuse to remove the
        // class.
        ++windowClass->windows;
        g.windows.emplace(reinterpret_cast<uintptr_t>(handle), w);
        ZOrderL(w.get(), HWND_TOP);
    }

    // A program with a top-level window ends as a session ends it from now on.
    if (!child)
        platform::screen::WatchSessionEnd();

    CREATESTRUCTW create = {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parentHandle;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = LONG(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // A zero reply to WM_NCCREATE aborts creation: the half-made window is forgotten through
    // SendNcDestroy, without any WM_DESTROY.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        if (IsWindow(handle))
            SendNcDestroy(handle);
        return nullptr;
    }
    // The handle is checked again after each message, because the handler may have destroyed the
    // window.
    if (!IsWindow(handle))
        return nullptr;
    // A -1 reply to WM_CREATE destroys the window through the normal path, which sends WM_DESTROY
    // and then WM_NCDESTROY.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        if (IsWindow(handle))
            DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
        return nullptr;
    RECT rect = {};
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(handle);
        if (!w)
            return nullptr;
        rect = w->rect;
    }
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(WORD(rect.right - rect.left), WORD(rect.bottom - rect.top)));
    // The SHORT casts keep negative coordinates as 16-bit two's complement, so a left of -10 is
    // sent as 0xFFF6.
    SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(WORD(SHORT(rect.left)), WORD(SHORT(rect.top))));
    if (style & WS_VISIBLE) {
        // Children are shown without being activated. For a top-level window WS_MINIMIZE overrides
        // WS_MAXIMIZE, because it is checked last.
        int command = child ? SW_SHOWNA : SW_SHOW;
        if (!child && (style & WS_MAXIMIZE))
            command = SW_SHOWMAXIMIZED;
        if (!child && (style & WS_MINIMIZE))
            command = SW_SHOWMINIMIZED;
        ShowWindow(handle, command);
    }
    return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        // Only the window's own thread may destroy it. A repeated call during teardown reports
        // success without starting again.
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying)
            return TRUE;
    }
    Destroy(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    auto& windows = G().windows;
    return windows.find(reinterpret_cast<uintptr_t>(window)) != windows.end();
}

BOOL IsChild(HWND parent, HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* p = FindL(parent);
    Window* w = FindL(window);
    // A window is not its own child, and the whole parent chain counts, so grandchildren are
    // children too.
    return p && w && w != p && IsAncestorL(p, w);
}

HWND GetParent(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return nullptr;
    // A child reports its parent and a popup its owner; any other top-level window gets null.
    if (w->parent)
        return w->parent->handle;
    if (w->style & WS_POPUP)
        return H(w->owner);
    return nullptr;
}

HWND SetParent(HWND window, HWND newParent)
{
    Wm& g = G();
    HWND previous = nullptr;
    HWND activate = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        Window* w = FindL(window);
        if (!w)
            return nullptr;
        Window* p = nullptr;
        if (newParent && newParent != g.desktop->handle) {
            p = FindL(newParent);
            if (!p)
                return nullptr;
            // Moving a window under itself or under one of its descendants would make a cycle in
            // the tree, so it is refused.
            if (IsAncestorL(w, p)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
        // A top-level window reports the desktop as its previous parent.
        previous = w->parent ? w->parent->handle : g.desktop->handle;
        if (w->parent == p)
            return previous;
        // Both the old and the new place are dirtied. The window goes to the top of its new
        // siblings and loses any owner.
        AddDirtyL(ShownRectL(w));
        Unlink(w);
        w->parent = p;
        w->owner = nullptr;
        if (p)
            p->children.push_back(w);
        else
            g.topLevels.push_back(w);
        ZOrderL(w, HWND_TOP);
        AddDirtyL(ShownRectL(w));
        // Only top-level windows are active: an active window that became a child hands
        // activation to its new top-level window.
        if (p && g.active == w)
            activate = TopLevelL(p)->handle;
        CheckTrackingL();
    }
    // Activate runs after the lock is released, because activation sends messages.
    if (activate)
        Activate(activate, WA_ACTIVE);
    return previous;
}

HWND GetDesktopWindow()
{
    return G().desktop->handle;
}

HWND GetAncestor(HWND window, UINT flags)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = FindL(window);
    if (!w)
        return nullptr;
    switch (flags) {
        case GA_PARENT:
            return w->parent ? w->parent->handle : g.desktop->handle;
        case GA_ROOT:
            return TopLevelL(w)->handle;
        case GA_ROOTOWNER: {
            Window* top = TopLevelL(w);
            // The walk along the owner chain is bounded at 64 steps.
            for (int depth = 0; top->owner && depth < 64; ++depth)
                top = top->owner;
            return top->handle;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetWindow(HWND window, UINT relation)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = FindL(window);
    if (!w)
        return nullptr;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front()->handle;
    if (relation == GW_OWNER)
        return H(w->owner);
    // Returns the first owned popup that is visible and enabled, in top-level order, or the window
    // itself when there is none; a child gets null.
    if (relation == GW_ENABLEDPOPUP) {
        if (w->parent)
            return nullptr;
        for (Window* other : g.topLevels)
            if (other->owner == w && (other->style & WS_POPUP) && (other->style & WS_VISIBLE) &&
                !(other->style & WS_DISABLED))
                return other->handle;
        return window;
    }
    // The siblings are the parent's children or the top-level list, and the position of w in that
    // list gives its neighbours. With siblings A,B,C and w == C, GW_HWNDNEXT is null and
    // GW_HWNDPREV is B.
    const std::vector<Window*>& siblings = w->parent ? w->parent->children : g.topLevels;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.front()->handle;
        case GW_HWNDLAST:
            return siblings.back()->handle;
        case GW_HWNDNEXT:
            return (it + 1) < siblings.end() ? (*(it + 1))->handle : nullptr;
        case GW_HWNDPREV:
            return it != siblings.begin() ? (*(it - 1))->handle : nullptr;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetDlgItem(HWND parent, int id)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* p = FindL(parent);
    if (!p)
        return nullptr;
    // Only direct children are searched, and the first match in list order wins; a miss sets
    // ERROR_INVALID_PARAMETER.
    for (Window* c : p->children)
        if (c->id == UINT_PTR(id))
            return c->handle;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    return w ? int(w->id) : 0;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Handles are copied under the lock, then the callback runs without it, so it may create or
    // destroy windows. Windows destroyed meanwhile are skipped, and a FALSE from the callback
    // stops early while the call still returns TRUE.
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        for (Window* w : G().topLevels)
            windows.push_back(w->handle);
    }
    for (HWND w : windows)
        if (IsWindow(w) && !callback(w, lParam))
            break;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    std::lock_guard<std::mutex> guard(G().lock);
    Window* w = FindL(window);
    if (!w)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return w->threadId;
}

namespace {

bool ExtraSlot(Window* w, int index, size_t size)
{
    // Checks that size bytes starting at byte offset index fit in the extra area. With 8 extra
    // bytes, index 4 fits a 4-byte LONG but not an 8-byte LONG_PTR.
    if (index < 0 || size_t(index) + size > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

// Reads or writes one field; `set` null reads.
bool WindowLong(HWND window, int index, const LONG_PTR* set, LONG_PTR* previous, size_t extraSize)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    Window* w = FindL(window);
    if (!w)
        return false;
    // The last error is cleared so that a caller can tell a stored zero from a failure.
    SetLastError(0);
    switch (index) {
        case GWLP_WNDPROC:
            *previous = reinterpret_cast<LONG_PTR>(w->proc);
            if (set)
                w->proc = reinterpret_cast<WNDPROC>(*set);
            return true;
        case GWLP_HINSTANCE:
            *previous = reinterpret_cast<LONG_PTR>(w->instance);
            if (set)
                w->instance = reinterpret_cast<HINSTANCE>(*set);
            return true;
        // For a child this reads the parent. A write changes only a top-level window's owner and
        // is ignored for children.
        case GWLP_HWNDPARENT:
            *previous = reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : H(w->owner));
            if (set && !w->parent) {
                // The new owner is lifted to its top-level window; a null or unknown handle clears
                // the owner.
                Window* owner = *set ? FindL(reinterpret_cast<HWND>(*set)) : nullptr;
                if (owner)
                    owner = TopLevelL(owner);
                // An owner chain that came back to the window would have no top.
                for (const Window* o = owner; o; o = o->owner) {
                    if (o == w) {
                        SetLastError(ERROR_INVALID_PARAMETER);
                        return false;
                    }
                }
                w->owner = owner;
                NormaliseZOrderL();
                AddDirtyL(ShownRectL(w));
            }
            return true;
        case GWLP_ID:
            *previous = LONG_PTR(w->id);
            if (set)
                w->id = UINT_PTR(*set);
            return true;
        case GWL_STYLE: {
            *previous = LONG_PTR(DWORD(w->style));
            if (!set)
                return true;
            DWORD value = DWORD(*set);
            RECT before = ShownRectL(w);
            // Minimised and maximised are placements, kept by ShowWindow.
            w->style =
                (value & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (w->style & (WS_MINIMIZE | WS_MAXIMIZE));
            AddDirtyL(before);
            AddDirtyL(ShownRectL(w));
            CheckTrackingL();
            return true;
        }
        case GWL_EXSTYLE: {
            *previous = LONG_PTR(DWORD(w->exStyle));
            if (!set)
                return true;
            DWORD value = DWORD(*set);
            // WS_EX_TOPMOST cannot be changed here; the window's current bit is kept.
            value = (value & ~DWORD(WS_EX_TOPMOST)) | (w->exStyle & WS_EX_TOPMOST);
            bool wasLayered = (w->exStyle & WS_EX_LAYERED) != 0;
            // Layering applies only to top-level windows, so a child asking for WS_EX_LAYERED is
            // treated as not layered, though the bit is still stored.
            bool layered = (value & WS_EX_LAYERED) != 0 && !w->parent;
            w->exStyle = value;
            // A switch in either direction drops any layered content and resets alpha to 255 and
            // per-pixel mode to off.
            if (wasLayered != layered) {
                AddDirtyL(ShownRectL(w));
                w->layered.reset();
                w->layeredAlpha = 255;
                w->layeredPerPixel = false;
                if (!layered) {
                    // Back to a plain window, which paints itself again.
                    RECT client = ClientRectL(w);
                    w->update.Add(client);
                    w->erase = true;
                    WakeL(w->thread.get());
                }
                CheckTrackingL();
            }
            return true;
        }
        case GWLP_USERDATA:
            *previous = w->userData;
            if (set)
                w->userData = *set;
            return true;
        default:
            // Any other index is a byte offset into the window's extra bytes, checked against the
            // access width.
            if (!ExtraSlot(w, index, extraSize))
                return false;
            if (extraSize == sizeof(LONG_PTR)) {
                LONG_PTR value;
                std::memcpy(&value, w->extra.data() + index, sizeof(value));
                *previous = value;
                if (set)
                    std::memcpy(w->extra.data() + index, set, sizeof(LONG_PTR));
            } else {
                LONG value;
                std::memcpy(&value, w->extra.data() + index, sizeof(value));
                *previous = value;
                if (set) {
                    // The 32-bit path stores only the low 32 bits, and its reads sign-extend the
                    // LONG into the LONG_PTR result.
                    LONG narrow = LONG(*set);
                    std::memcpy(w->extra.data() + index, &narrow, sizeof(narrow));
                }
            }
            return true;
    }
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    LONG_PTR value = 0;
    // Failure and a stored zero both return 0; the cleared last error tells them apart.
    return WindowLong(window, index, nullptr, &value, sizeof(LONG_PTR)) ? value : 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    LONG_PTR previous = 0;
    return WindowLong(window, index, &value, &previous, sizeof(LONG_PTR)) ? previous : 0;
}

LONG GetWindowLongW(HWND window, int index)
{
    LONG_PTR value = 0;
    return WindowLong(window, index, nullptr, &value, sizeof(LONG)) ? LONG(value) : 0;
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    LONG_PTR wide = value;
    LONG_PTR previous = 0;
    return WindowLong(window, index, &wide, &previous, sizeof(LONG)) ? LONG(previous) : 0;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    if (!IsWindow(window))
        return FALSE;
    // The text goes through WM_SETTEXT, so the window procedure decides where it is kept.
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount)
{
    if (!text || maxCount <= 0)
        return 0;
    // The buffer is emptied first, so it holds an empty string even for an invalid window. The
    // count returned is whatever the WM_GETTEXT handler reports.
    text[0] = L'\0';
    if (!IsWindow(window))
        return 0;
    return int(SendMessageW(window, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window)
{
    if (!IsWindow(window))
        return 0;
    // The length comes from WM_GETTEXTLENGTH and is 0 for an invalid window.
    return int(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}
