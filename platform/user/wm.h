// The window manager's state: windows, classes, per-thread queues, input and the clock.
//
// One lock, Wm::lock, guards everything here (the tree, styles, rectangles, queues, timers,
// activation, focus, capture, input and the clock). It is never held while a window procedure
// runs or while a thread waits for another; functions whose names end in L require it. Lock
// order: Wm::lock, then GDI device-context locks, then surface locks; nothing that holds a
// surface or device-context lock takes Wm::lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../gdi/surface.h"
#include "compositor.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "region.h"

namespace platform::user {

struct ThreadState;

struct WindowClass {
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0;  // windows of the class that exist
};

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<ThreadState> thread;  // null for the desktop
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    Window* parent = nullptr;       // null for top-level windows
    Window* owner = nullptr;        // top-level windows only
    std::vector<Window*> children;  // z-order, top first
    RECT rect = {0, 0, 0, 0};       // parent client coordinates, or screen for top-level windows
    RECT restore = {0, 0, 0, 0};    // the normal rectangle while minimised or maximised
    std::wstring text;
    UINT_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;

    // A minimised top-level window: its place in the arrangement of minimised windows along the
    // bottom of the screen, whether it goes back to maximised when restored, and its caption
    // bar's picture (null until drawn), drawn again whenever `captionVersion` moves on; the box
    // drawn pressed while the mouse holds it (HTMINBUTTON, HTCLOSE, or 0).
    int minimisedSlot = -1;
    bool restoreMaximised = false;
    std::shared_ptr<gdi::Surface> caption;
    uint64_t captionVersion = 0;
    int captionPressed = 0;
    // An owned window hidden because its owner was minimised, shown again when it is restored.
    bool hiddenWithOwner = false;

    Region update;  // client coordinates
    bool erase = false;
    // Its last paint showed its parent's pixels beneath it (a control with a null background
    // brush): the parent's update region reaches into it, see AddUpdateL.
    bool showsParent = false;

    // Client-sized pixels, made on first use; replaced (not resized) when the size changes.
    std::shared_ptr<gdi::Surface> pixels;
    // Layered windows: the last UpdateLayeredWindow picture; null shows nothing.
    std::shared_ptr<gdi::Surface> layered;
    BYTE layeredAlpha = 255;
    bool layeredPerPixel = false;
    // Window and paint device contexts not yet released; a paint one keeps the clip of its
    // update region, a window one covers the whole client area.
    struct Dc {
        HDC dc;
        bool paint;
    };
    std::vector<Dc> dcs;

    bool trackLeave = false;
    bool trackHover = false;
    DWORD hoverTime = 0;
    uint64_t hoverStart = 0;
    POINT hoverAnchor = {0, 0};  // screen

    bool destroying = false;
    bool gone = false;  // the handle is no longer valid
};

// A message sent from one thread to a window of another, waiting to be handled. With `work`
// set, the window's thread runs it in place of calling the window procedure: the layer's own
// steps that must happen on that thread, in order with the messages sent to it.
struct SentMessage {
    std::function<void()> work;
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadState> sender;
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

struct ThreadState {
    DWORD id = 0;
    bool alive = true;
    std::condition_variable wake;  // with Wm::lock
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7000;
    bool quit = false;
    int quitCode = 0;
    // Set by the thread itself while it waits in GetMessageW / WaitMessage with nothing to do;
    // cleared by whoever gives it something.
    bool idle = false;
    MSG last = {};  // the last message retrieved, for GetMessageTime
};

struct RawInput {
    InputEvent event;
    DWORD time = 0;
};

struct ClickRecord {
    HWND window = nullptr;
    UINT button = 0;  // the DOWN message
    DWORD time = 0;
    POINT point = {0, 0};
    bool valid = false;
};

struct Wm {
    std::mutex lock;
    std::condition_variable idleChanged;
    std::condition_variable screenChanged;

    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    uintptr_t nextHandle = 0x20000;
    std::vector<Window*> topLevels;  // z-order, top first
    std::shared_ptr<Window> desktop;

    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;

    std::unordered_map<DWORD, std::shared_ptr<ThreadState>> threads;

    Window* active = nullptr;
    Window* focus = nullptr;
    Window* capture = nullptr;

    std::deque<RawInput> input;
    POINT cursor = {0, 0};       // as of the last input delivered
    POINT asyncCursor = {0, 0};  // as of the last input posted
    BYTE keys[256] = {};
    BYTE asyncKeys[256] = {};
    ClickRecord lastClick;
    // The press of a click on a minimised window's caption that restored or closed it: the second
    // press of a double click there, and its release, go to no window (the caption is gone, and
    // whatever took its place did not see the first click).
    ClickRecord captionClick;
    bool dropRelease[3] = {};  // by button: the release of a dropped press is dropped too
    HCURSOR cursorShape = nullptr;
    int cursorCount = 0;
    bool dragFullWindows = true;

    bool manualClock = false;
    uint64_t manualNow = 0;

    // The screen's size, set when the manager is made and changed by SetScreenSize; like every
    // member here, guarded by `lock`.
    SIZE screen = {0, 0};
    Region dirty;
    uint64_t generation = 1;

    std::unordered_map<HDC, HWND> windowDcs;
};

Wm& G();

// The calling thread's queue, made on first use; it lives until the thread ends, when its
// windows go away without messages and sends waiting for it return 0.
std::shared_ptr<ThreadState> CurrentThreadL();
std::shared_ptr<ThreadState> CurrentThread();

// Milliseconds on the window manager's clock.
uint64_t NowL();

// Lookups: null (with ERROR_INVALID_WINDOW_HANDLE) for handles that are not windows.
Window* FindL(HWND window);
std::shared_ptr<Window> FindShared(HWND window);
inline HWND H(const Window* w)
{
    return w ? w->handle : nullptr;
}

// Tree and geometry helpers.
Window* TopLevelL(Window* w);
bool IsAncestorL(const Window* ancestor, const Window* w);  // true for w itself
bool VisibleL(const Window* w);                             // itself and every ancestor
bool OnScreenL(const Window* w);  // visible and no minimised top-level ancestor
// A minimised top-level window is a caption bar of its own on the screen (its window rectangle)
// and has no client area; its children are not on the screen.
bool MinimisedTopLevelL(const Window* w);
bool CaptionShownL(const Window* w);  // a visible minimised top-level window
// Where a window shows on the screen: its visible screen rectangle, a shown caption bar's
// rectangle, or an empty one.
RECT ShownRectL(const Window* w);
bool EnabledL(const Window* w);
POINT ClientOriginL(const Window* w);  // screen position of client (0, 0)
RECT ScreenRectL(const Window* w);
RECT ClientRectL(const Window* w);  // (0, 0, width, height)
// The screen rectangle where a window can show: clipped by its ancestors and the screen.
RECT VisibleScreenRectL(const Window* w);
bool EffectiveTopmostL(const Window* w);

// Adds `area` (client coordinates, within the client area) to a window's update region and
// wakes its thread. A window without WS_CLIPCHILDREN passes the part under each visible child
// that shows its pixels through on to that child, as Windows passes a parent's update region
// on to the children it covers: the child paints after the parent and shows what the parent
// painted beneath it. Children that paint all their own pixels are left alone, since the
// parent's paint cannot reach their pixels here.
void AddUpdateL(Window* w, const RECT& area, bool erase);

// Marks a thread as having work and wakes it.
void WakeL(ThreadState* thread);
void WakeAllL();
void AddDirtyL(const RECT& screenRect);
void PostL(ThreadState* thread, const MSG& msg);

// Z-order: puts a top-level window at the top of its band (with the windows it owns above
// it), or a child at the top of its siblings; the other insert positions as SetWindowPos.
void ZOrderL(Window* w, HWND insertAfter);
void NormaliseZOrderL();

// Pixels: the window's client-sized buffer, made when missing (null for empty sizes).
std::shared_ptr<gdi::Surface> PixelsL(Window* w);
// Called after a window's client size changed: new pixels keep the old ones that fit, and the
// device contexts onto the window are pointed at them.
void ResizePixelsL(Window* w);

// Runs a message sent from another thread on the calling thread (the window's) and wakes the
// sender. Call without the lock.
void Deliver(const std::shared_ptr<SentMessage>& sent);

// Runs the oldest message sent to the calling thread `me`, if one waits, with the manager's
// lock (held through `lock`) released around the call and held again on return. Returns
// whether there was one.
bool DeliverNextSentL(ThreadState* me, std::unique_lock<std::mutex>& lock);

// Activation, focus and capture notices: handled at once for a window of the calling thread;
// for another thread's window queued with the sent messages, without waiting for it, so that a
// thread that does not look at its queue (it waits for the caller, say) cannot block the
// change. Call without the lock.
void Notify(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs `work` on the window's thread in the same way: at once on the calling thread when it owns
// the window, else queued with the messages sent to the window, without waiting. Work for a
// window that is destroyed before its turn is dropped. Call without the lock.
void RunOnWindowThread(HWND window, std::function<void()> work);

// Fits a maximised window (not a minimised one) to where WM_GETMINMAXINFO now maximises it,
// sending WM_SIZE and WM_MOVE as a change of size or place does. Call without the lock.
void FitMaximised(HWND window);

// Activation and focus; call without the lock. Activate sends the activation messages (see
// SetActiveWindow) and returns the window active before.
HWND Activate(HWND window, int how);
// Chooses and activates the window that should take over from `leaving`, which is being hidden,
// disabled, minimised or destroyed.
void ActivateNextAfter(HWND leaving);
HWND ChangeFocus(HWND window);
void ReleaseCaptureFrom(HWND window, bool includeDescendants);

// Sends WM_SHOWWINDOW and shows or hides; used by ShowWindow and DestroyWindow.
void ShowL(Window* w, bool show);

// Input: a message from the input queue for `me`, when the head of the queue is for it.
enum class InputResult { None, Got, Retry };
InputResult TakeInput(ThreadState* me, MSG* out, HWND filter, UINT min, UINT max, bool remove,
                      std::unique_lock<std::mutex>& lock);
// After a window moved, was hidden or destroyed: leave notifications for windows the pointer is
// no longer over.
void CheckTrackingL();
// Posts WM_MOUSEHOVER for hovers that are due; returns the earliest future due time (or 0).
uint64_t FireHoversL(ThreadState* me);
Window* HitTestL(POINT screen, bool* disabledTopLevel);

// Whether a message passes a GetMessage filter.
bool MatchesFilter(const MSG& msg, HWND filter, UINT min, UINT max);

// The thread that should receive WM_PAINT: finds a visible window of `thread` with a non-empty
// update region, parents before children.
Window* FindPaintWindowL(ThreadState* thread, HWND filter);

// Destroys a window tree without messages (thread exit).
void RemoveSilentlyL(Window* w);

// A modal loop that follows the left button held on a window that has the capture (defproc.cpp):
// the next message into `msg`, or false once the window lost the capture, the button is up with
// no input left to retrieve, or WM_QUIT came (posted again for the loop outside).
bool NextCapturedMessage(HWND window, MSG* msg);
// The text with its ampersands doubled, so that DrawTextW shows them as they are (msgbox.cpp).
std::wstring Literal(const std::wstring& text);

// Minimised windows (minimised.cpp). The caption bar's rectangle for a place in the arrangement
// along the bottom of the screen, side by side from the left, row over row; the first free place.
RECT MinimisedRectL(int slot);
int FreeMinimisedSlotL();
// The part of a minimised window's caption bar under a screen point: HTMINBUTTON (its restore
// box), HTCLOSE, HTCAPTION, or HTNOWHERE outside it.
int CaptionHitL(const Window* w, POINT screen);
// Draws a minimised window's caption bar again from its title, icon, activation and pressed box,
// and marks it changed on the screen; nothing for other windows. Call without the lock.
void RefreshCaption(HWND window);
// DefWindowProcW's part for WM_NCLBUTTONDOWN on a minimised window: follows the left button
// held on `hit` until it is released, drawing a box pressed while the pointer is over it, and
// sends WM_SYSCOMMAND (SC_RESTORE for the caption and the restore box, SC_CLOSE for the close
// box) when it is released over the part it was pressed on.
void TrackCaption(HWND window, int hit);

// The compositor's shape for a cursor handle.
CursorShape ShapeOf(HCURSOR cursor);

// The system colour brushes.
HBRUSH SysColorBrush(int index);
// The brush that a class background stands for (a handle or a colour index plus one).
HBRUSH ClassBrush(HBRUSH background);

}  // namespace platform::user
