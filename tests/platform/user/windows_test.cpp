// The window tree, z-order, visibility and activation order, rectangles, placement, enabling
// and window data.
#include "harness.h"

using namespace usertest;
using platform::testing::PumpMessages;

namespace {

// Fixture shared by every test below; it adds a SetUp step and no state of its own.
class UserWindows : public ::testing::Test {
protected:
    // Drains whatever the harness logged before this test, so the message sequences checked with
    // Only start from this test's own calls.
    void SetUp() override { TakeLog(); }
};

// Names of all top-level windows in the order EnumWindows visits them, which is z-order from the
// top down. The z-order tests compare this whole list, so a leftover top-level window would show
// up in it.
std::vector<std::string> TopLevelNames()
{
    std::vector<std::string> names;
    // The callback is a captureless lambda so it converts to the plain WNDENUMPROC pointer; the
    // vector reaches it through the LPARAM instead of a capture. Returning TRUE keeps the
    // enumeration going to the last window.
    EnumWindows(
        [](HWND w, LPARAM names) {
            reinterpret_cast<std::vector<std::string>*>(names)->push_back(NameOf(w));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&names));
    return names;
}

// A window made with a child as its parent climbs to the top-level ancestor, D, for its owner.
// Both the pop-up P and the overlapped V end up owned by D, but only P reports D through
// GetParent.
TEST_F(UserWindows, PopupsCreatedUnderAChildAreOwnedByItsTopLevelWindow)
{
    HWND dialog = Make("D", {WS_POPUP});
    HWND child = Make("C", {WS_CHILD, 0, {0, 0, 10, 10}, dialog});
    HWND grandchild = Make("G", {WS_CHILD, 0, {0, 0, 5, 5}, child});
    HWND popup = Make("P", {WS_POPUP, WS_EX_TOOLWINDOW, {0, 0, 5, 5}, grandchild});
    HWND overlapped = Make("V", {WS_OVERLAPPED, 0, {0, 0, 5, 5}, child});

    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_EQ(GetParent(popup), dialog);  // a pop-up's parent is its owner
    EXPECT_EQ(GetWindow(popup, GW_OWNER), dialog);
    EXPECT_EQ(GetParent(overlapped), nullptr);  // owned, but not a pop-up
    EXPECT_EQ(GetWindow(overlapped, GW_OWNER), dialog);
    // GA_ROOT follows parents only, so the grandchild's root is D. The owned pop-up is its own
    // root, and only GA_ROOTOWNER follows the owner link up to D.
    EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), dialog);
    EXPECT_EQ(GetAncestor(popup, GA_ROOT), popup);
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), dialog);
    EXPECT_EQ(GetAncestor(dialog, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(IsChild(dialog, grandchild));
    EXPECT_FALSE(IsChild(dialog, popup));
    // Destroying the owner takes its owned windows with it, so P and V need no DestroyWindow of
    // their own.
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(overlapped));
}

// GW_ENABLEDPOPUP answers with the owner itself when no qualifying window is over it, with the
// shown, enabled pop-up once there is one, and with null for a child window.
TEST_F(UserWindows, TheEnabledPopupIsTheShownModalWindowOverItsOwner)
{
    HWND owner = Make("D", {WS_POPUP | WS_VISIBLE});
    // Nothing over it yet, and what it owns but hides, disables or does not pop up is no
    // modal window.
    Make("H", {WS_POPUP, 0, {0, 0, 5, 5}, owner});
    Make("X", {WS_POPUP | WS_VISIBLE | WS_DISABLED, 0, {0, 0, 5, 5}, owner});
    Make("V", {WS_OVERLAPPED | WS_VISIBLE, 0, {0, 0, 5, 5}, owner});
    // H is hidden, X disabled and V overlapped, so none of them counts and the owner answers for
    // itself.
    EXPECT_EQ(GetWindow(owner, GW_ENABLEDPOPUP), owner);
    HWND box = Make("B", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 5, 5}, owner});
    EXPECT_EQ(GetWindow(owner, GW_ENABLEDPOPUP), box);
    HWND child = Make("C", {WS_CHILD | WS_VISIBLE, 0, {0, 0, 5, 5}, owner});
    EXPECT_EQ(GetWindow(child, GW_ENABLEDPOPUP), nullptr);
    DestroyWindow(owner);
}

// Top-level z-order has two bands, topmost above the rest, and each owned window sits directly
// above its owner within its band. The lists below trace each move.
TEST_F(UserWindows, ZOrderKeepsTheTopmostBandAndOwnedWindowsAboveTheirOwner)
{
    HWND a = Make("A", {WS_POPUP | WS_VISIBLE});
    HWND topmost = Make("T", {WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST});
    HWND owned = Make("O", {WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, {0, 0, 10, 10}, a});
    HWND b = Make("B", {WS_POPUP | WS_VISIBLE});
    // New windows go to the top of their band: B below the topmost T.
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"T", "B", "O", "A"}));

    // Activating A brings the window it owns up with it.
    SetActiveWindow(a);
    // A was at the bottom; activation lifts it to the top of the normal band, O rides just above
    // it, and B ends up underneath.
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"T", "O", "A", "B"}));

    // Windows owned by a topmost window are topmost too.
    HWND panelChild = Make("S", {WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, {0, 0, 5, 5}, topmost});
    // S is owned by the topmost T, so it was created at the top of the topmost band, giving S, T,
    // O, A, B. Making B topmost puts it above both.
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"B", "S", "T", "O", "A"}));
    EXPECT_TRUE(GetWindowLongPtrW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Dropping the flag puts B at the top of the normal band, just under the topmost pair.
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"S", "T", "B", "O", "A"}));
    // Sending T to the bottom carries the window it owns along: S stays directly above T, below
    // every other window.
    SetWindowPos(topmost, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"B", "O", "A", "S", "T"}));
    // Placing a window after another one puts it just below that one.
    SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(TopLevelNames(), (std::vector<std::string>{"O", "A", "B", "S", "T"}));
    (void)owned;
    (void)panelChild;

    // Children: new ones on top; HWND_BOTTOM and insert-after among siblings.
    HWND c1 = Make("c1", {WS_CHILD, 0, {0, 0, 5, 5}, a});
    HWND c2 = Make("c2", {WS_CHILD, 0, {0, 0, 5, 5}, a});
    HWND c3 = Make("c3", {WS_CHILD, 0, {0, 0, 5, 5}, a});
    // Among children the newest, c3, is first in the sibling list.
    EXPECT_EQ(GetWindow(a, GW_CHILD), c3);
    // c3 moves to the end, leaving c2, c1, c3.
    SetWindowPos(c3, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(a, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c3);
    // Inserting c2 after c1 gives c1, c2, c3.
    SetWindowPos(c2, c1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(a, GW_CHILD), c1);
    EXPECT_EQ(GetWindow(c3, GW_HWNDPREV), c2);
    // Destroying these three also destroys O, S and a's children, since they are owned by them or
    // are their children.
    for (HWND w : {a, b, topmost})
        DestroyWindow(w);
}

TEST_F(UserWindows, ShowingAndHidingFollowWindowsOrder)
{
    HWND dialog = Make("D", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 300, 300}});
    HWND popup = Make("P", {WS_POPUP,
                            WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                            {10, 10, 60, 60},
                            dialog,
                            0,
                            [](HWND self, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                                // Not yet visible when told it is about to be shown.
                                if (m == WM_SHOWWINDOW && wp)
                                    EXPECT_FALSE(IsWindowVisible(self));
                                return std::nullopt;
                            }});
    HWND child = Make("C", {WS_CHILD, 0, {0, 0, 10, 10}, dialog});
    // Lets the activation and focus from creating the visible dialog settle, so the preconditions
    // below hold before the log is drained.
    PumpMessages();
    ASSERT_EQ(GetActiveWindow(), dialog);
    ASSERT_EQ(GetFocus(), dialog);
    TakeLog();

    ShowWindow(popup, SW_SHOW);
    // Only keeps the listed message kinds. P is first told it will show. D is deactivated next,
    // its non-client area first, each message naming P as the other window. P is then activated
    // naming D, and finally focus leaves D for P.
    EXPECT_EQ(
        Only(TakeLog(),
             {"WM_SHOWWINDOW", "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS", "WM_KILLFOCUS"}),
        (std::vector<std::string>{"P:WM_SHOWWINDOW(1)", "D:WM_NCACTIVATE(0)", "D:WM_ACTIVATE(0,P)",
                                  "P:WM_NCACTIVATE(1)", "P:WM_ACTIVATE(1,D)", "D:WM_KILLFOCUS(P)",
                                  "P:WM_SETFOCUS(D)"}));
    EXPECT_EQ(GetActiveWindow(), popup);

    // SW_SHOW of a visible top-level window activates it again; WM_SHOWWINDOW is not sent.
    SetActiveWindow(dialog);
    TakeLog();
    // P is already visible, but D was made active, so this reactivates P without a new
    // WM_SHOWWINDOW.
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(Only(TakeLog(), {"WM_SHOWWINDOW", "WM_ACTIVATE"}),
              (std::vector<std::string>{"D:WM_ACTIVATE(0,P)", "P:WM_ACTIVATE(1,D)"}));

    // Hiding the active pop-up gives activation back to its owner.
    ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(Only(TakeLog(), {"WM_SHOWWINDOW", "WM_ACTIVATE"}),
              (std::vector<std::string>{"P:WM_SHOWWINDOW(0)", "P:WM_ACTIVATE(0,D)",
                                        "D:WM_ACTIVATE(1,P)"}));
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_FALSE(IsWindowVisible(popup));

    // Showing without activation: SW_SHOWNA, SetWindowPos with SWP_NOACTIVATE (which sends no
    // WM_SHOWWINDOW), and children, which are never activated.
    ShowWindow(popup, SW_SHOWNA);
    // P was not active, so this hide leaves activation alone and logs only its WM_SHOWWINDOW(0).
    ShowWindow(popup, SW_HIDE);
    // SWP_SHOWWINDOW shows P again without any WM_SHOWWINDOW, so the log holds only the SW_SHOWNA
    // and SW_HIDE notices plus the child's.
    SetWindowPos(popup, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowWindow(child, SW_SHOW);
    EXPECT_EQ(Only(TakeLog(), {"WM_SHOWWINDOW", "WM_ACTIVATE"}),
              (std::vector<std::string>{"P:WM_SHOWWINDOW(1)", "P:WM_SHOWWINDOW(0)",
                                        "C:WM_SHOWWINDOW(1)"}));
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_EQ(GetActiveWindow(), dialog);

    // Showing a child of a hidden window leaves it invisible until the parent shows.
    ShowWindow(dialog, SW_HIDE);
    // The child keeps its own WS_VISIBLE style, but IsWindowVisible is false because an ancestor
    // is hidden.
    EXPECT_TRUE(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(child));
    // Tool windows do not take activation over from a hidden window.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    DestroyWindow(dialog);
}

// T is a borderless pop-up, so its client origin equals its window origin (100, 50). Every number
// below is that offset applied to, or removed from, the child's coordinates.
TEST_F(UserWindows, RectanglesAndCoordinateMapping)
{
    HWND top = Make("T", {WS_POPUP, 0, {100, 50, 400, 250}});
    HWND child = Make("C", {WS_CHILD, 0, {10, 20, 110, 70}, top});
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The child, placed at (10, 20) to (110, 70) in T's client area, lands at (110, 70) to (210,
    // 120) on screen.
    EXPECT_EQ(r, (RECT{110, 70, 210, 120}));
    ASSERT_TRUE(GetClientRect(child, &r));
    EXPECT_EQ(r, (RECT{0, 0, 100, 50}));
    POINT p = {5, 6};
    ClientToScreen(child, &p);
    // (5, 6) in the child plus its screen origin (110, 70) gives (115, 76); minus T's origin (100,
    // 50), that becomes (15, 26).
    EXPECT_EQ(p.x, 115);
    EXPECT_EQ(p.y, 76);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 26);
    POINT pts[2] = {{0, 0}, {-5, 3}};
    // The return packs the x shift in its low word and the y shift in its high word. The child
    // sits at (10, 20) inside T, so (-5, 3) becomes (5, 23).
    int offset = MapWindowPoints(child, top, pts, 2);
    EXPECT_EQ(GET_X_LPARAM(offset), 10);
    EXPECT_EQ(GET_Y_LPARAM(offset), 20);
    EXPECT_EQ(pts[1].x, 5);
    EXPECT_EQ(pts[1].y, 23);
    // pts[0] now holds (10, 20), read as screen coordinates, and the child's screen x of 110 is
    // subtracted from it.
    MapWindowPoints(nullptr, child, pts, 1);
    EXPECT_EQ(pts[0].x, 10 - 110);

    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    EXPECT_EQ(screen, (RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    DestroyWindow(top);
}

TEST_F(UserWindows, MovingAndSizingSendSizeAndMoveAndInvalidateByClassStyle)
{
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"UserTestRedraw";
    ASSERT_TRUE(RegisterClassExW(&wc));
    // GetLastError is read right after this failed second registration, before any other call can
    // change it.
    EXPECT_FALSE(RegisterClassExW(&wc));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

    HWND plain = Make("W", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 80}});
    Options redrawing{WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 80}};
    redrawing.className = L"UserTestRedraw";
    HWND whole = Make("R", redrawing);
    PumpMessages();
    TakeLog();

    // Both windows grow from 100 to 120 wide. The plain one lacks CS_HREDRAW, so only the new
    // strip from x 100 to 120 is invalidated; the other class invalidates its whole client area.
    // ValidateRect clears the region so it cannot leak into later checks.
    for (HWND w : {plain, whole}) {
        ASSERT_TRUE(MoveWindow(w, 30, 40, 120, 80, TRUE));
        RECT update;
        ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
        // Without CS_HREDRAW only the new strip needs painting.
        EXPECT_EQ(update, (w == plain ? RECT{100, 0, 120, 80} : RECT{0, 0, 120, 80}));
        ValidateRect(w, nullptr);
    }
    std::vector<std::string> log = Only(TakeLog(), {"WM_SIZE", "WM_MOVE"});
    // Each window gets its WM_SIZE before its WM_MOVE.
    EXPECT_EQ(log, (std::vector<std::string>{"W:WM_SIZE", "W:WM_MOVE", "R:WM_SIZE", "R:WM_MOVE"}));

    // Only what changes is reported; SWP_NOREDRAW invalidates nothing.
    SetWindowPos(plain, nullptr, 31, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(plain, nullptr, 0, 0, 200, 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    EXPECT_EQ(Only(TakeLog(), {"WM_SIZE", "WM_MOVE"}),
              (std::vector<std::string>{"W:WM_MOVE", "W:WM_SIZE"}));
    // SWP_NOREDRAW invalidated nothing, so there is no update region.
    EXPECT_FALSE(GetUpdateRect(plain, nullptr, FALSE));
    RECT r;
    GetWindowRect(plain, &r);
    EXPECT_EQ(r, (RECT{31, 40, 231, 120}));

    // WM_SIZE carries the new client width in the low word of lParam and the height in the high
    // word. The probe records it even though the window is hidden and MoveWindow asks for no
    // repaint.
    LPARAM sized = 0;
    HWND probe = Make("S", {WS_POPUP,
                            0,
                            {0, 0, 10, 10},
                            nullptr,
                            0,
                            [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                                if (m == WM_SIZE)
                                    sized = lp;
                                return std::nullopt;
                            }});
    MoveWindow(probe, 0, 0, 640, 360, FALSE);
    EXPECT_EQ(LOWORD(sized), 640);
    EXPECT_EQ(HIWORD(sized), 360);
    for (HWND w : {plain, whole, probe})
        DestroyWindow(w);
    // Unregistering comes after the class's window is destroyed, because UnregisterClassW fails
    // while windows of the class still exist.
    EXPECT_TRUE(UnregisterClassW(L"UserTestRedraw", nullptr));
}

TEST_F(UserWindows, MaximiseMinimiseAndRestore)
{
    // 99 matches none of the SIZE_ types, so a WM_SIZE that never arrived shows as a mismatch.
    WPARAM lastType = 99;
    HWND w = Make("W", {WS_POPUP | WS_VISIBLE,
                        0,
                        {10, 20, 210, 120},
                        nullptr,
                        0,
                        [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
                            if (m == WM_SIZE)
                                lastType = wp;
                            if (m == WM_GETMINMAXINFO) {
                                auto* info = reinterpret_cast<MINMAXINFO*>(lp);
                                // Taking 40 off the maximised height is why the maximised
                                // rectangle below ends 40 short of the screen's bottom.
                                info->ptMaxSize.y -= 40;  // keep a strip free
                            }
                            return std::nullopt;
                        }});
    RECT r;
    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(lastType, WPARAM(SIZE_MAXIMIZED));
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 40}));

    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(lastType, WPARAM(SIZE_MINIMIZED));
    // A minimised window has an empty client rectangle and has given up activation.
    GetClientRect(w, &r);
    EXPECT_TRUE(IsRectEmpty(&r));
    EXPECT_NE(GetActiveWindow(), w);
    // The minimised window still maps to the monitor holding the screen origin.
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), MonitorFromPoint(POINT{0, 0}, 0));

    // Minimised from maximised, it is restored maximised; restored again, to its normal place.
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(lastType, WPARAM(SIZE_MAXIMIZED));
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 40}));
    EXPECT_EQ(GetActiveWindow(), w);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(lastType, WPARAM(SIZE_RESTORED));
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{10, 20, 210, 120}));

    // From normal, minimised and restored, it comes back normal.
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(lastType, WPARAM(SIZE_RESTORED));
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{10, 20, 210, 120}));
    EXPECT_EQ(GetActiveWindow(), w);
    DestroyWindow(w);
}

// WM_ENABLE arrives after the enabled state has changed, so the handler's IsWindowEnabled sees the
// new state. Disabling the window that holds capture and focus releases both first.
TEST_F(UserWindows, EnablingSendsEnableAfterTheChangeAndTakesFocusAndCapture)
{
    HWND dialog = Make("D", {WS_POPUP | WS_VISIBLE});
    bool enabledWhenTold = true;
    HWND button = Make("B", {WS_CHILD | WS_VISIBLE,
                             0,
                             {0, 0, 10, 10},
                             dialog,
                             5,
                             [&](HWND self, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                                 if (m == WM_ENABLE)
                                     enabledWhenTold = IsWindowEnabled(self);
                                 return std::nullopt;
                             }});
    SetFocus(button);
    SetCapture(button);
    TakeLog();
    // EnableWindow returns whether the window was disabled before the call.
    EXPECT_FALSE(EnableWindow(button, FALSE));  // it was enabled
    EXPECT_FALSE(enabledWhenTold);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    // Capture is released first, then focus goes with no successor, then WM_ENABLE(0) is sent.
    EXPECT_EQ(Only(TakeLog(), {"WM_CAPTURECHANGED", "WM_KILLFOCUS", "WM_ENABLE"}),
              (std::vector<std::string>{"B:WM_CAPTURECHANGED", "B:WM_KILLFOCUS(null)",
                                        "B:WM_ENABLE(0)"}));
    // The window is already disabled, so TRUE comes back and nothing is logged. Re-enabling then
    // returns TRUE as well and logs one WM_ENABLE(1).
    EXPECT_TRUE(EnableWindow(button, FALSE));  // no change: no message
    EXPECT_TRUE(EnableWindow(button, TRUE));
    EXPECT_EQ(Only(TakeLog(), {"WM_ENABLE"}), (std::vector<std::string>{"B:WM_ENABLE(1)"}));
    EXPECT_TRUE(enabledWhenTold);
    DestroyWindow(dialog);
}

TEST_F(UserWindows, SetParentTurnsAChildIntoATopLevelWindowAndBack)
{
    HWND dialog = Make("D", {WS_POPUP | WS_VISIBLE, 0, {100, 100, 500, 400}});
    HWND video = Make("V", {WS_CHILD | WS_VISIBLE, 0, {2, 109, 642, 469}, dialog});
    // The style becomes WS_POPUP before detaching. SetParent returns the previous parent.
    SetWindowLongPtrW(video, GWL_STYLE,
                      (GetWindowLongPtrW(video, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
    EXPECT_EQ(SetParent(video, nullptr), dialog);
    EXPECT_EQ(GetParent(video), nullptr);
    EXPECT_EQ(GetAncestor(video, GA_ROOT), video);
    RECT r;
    GetWindowRect(video, &r);
    // SetParent keeps the rectangle's numbers, so the former client offsets (2, 109) are now read
    // as screen coordinates.
    EXPECT_EQ(r.left, 2);  // the same numbers, now screen coordinates
    EXPECT_EQ(r.top, 109);
    // Without SWP_NOACTIVATE, showing it this way also activates it.
    SetWindowPos(video, nullptr, 0, 0, 640, 480, SWP_SHOWWINDOW);
    EXPECT_EQ(GetActiveWindow(), video);

    SetWindowLongPtrW(video, GWL_STYLE,
                      (GetWindowLongPtrW(video, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
    // On going back under the dialog, the previous parent reported is the desktop window.
    EXPECT_EQ(SetParent(video, dialog), GetDesktopWindow());
    MoveWindow(video, 2, 109, 640, 360, TRUE);
    GetWindowRect(video, &r);
    // Child position (2, 109) plus the dialog's borderless origin (100, 100) gives (102, 209); a
    // 640 by 360 size puts the far corner at (742, 569).
    EXPECT_EQ(r, (RECT{102, 209, 742, 569}));
    EXPECT_EQ(GetActiveWindow(), dialog);          // the former top-level window left activation
    // Making the dialog a child of its own descendant is refused, and the call returns null.
    EXPECT_EQ(SetParent(dialog, video), nullptr);  // a window cannot go under its own child
    DestroyWindow(dialog);
    // The video window is a child again, so destroying the dialog destroys it too.
    EXPECT_FALSE(IsWindow(video));
}

TEST_F(UserWindows, WindowDataAndText)
{
    HWND w = Make("W", {WS_POPUP});
    // SetWindowLongPtrW returns the previous value, 0 for a fresh window.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(SetWindowLongPtrW(w, 8, 77), 0);  // the class has 16 extra bytes
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 77);
    // Index 9 is rejected: the read returns 0 and sets ERROR_INVALID_INDEX, checked right after.
    EXPECT_EQ(GetWindowLongPtrW(w, 9), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
    // WS_EX_TOPMOST cannot be set through the style.
    SetWindowLongPtrW(w, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), WS_EX_TOOLWINDOW);

    // The owner can be changed, but not into a circle.
    HWND owned = Make("O", {WS_POPUP, 0, {0, 0, 1, 1}, w});
    HWND other = Make("X", {WS_POPUP});
    // Setting GWLP_HWNDPARENT on an owned top-level window changes its owner and returns the old
    // one.
    EXPECT_EQ(SetWindowLongPtrW(owned, GWLP_HWNDPARENT, LONG_PTR(other)), LONG_PTR(w));
    EXPECT_EQ(GetWindow(owned, GW_OWNER), other);
    // The chain is now owned to other to w. Giving w the owner owned would close a loop, so that
    // call fails with 0 and ERROR_INVALID_PARAMETER, and w stays unowned.
    SetWindowLongPtrW(other, GWLP_HWNDPARENT, LONG_PTR(w));
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_HWNDPARENT, LONG_PTR(owned)), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
    // owned now belongs to other, so it is destroyed along with it.
    DestroyWindow(other);
    EXPECT_FALSE(IsWindow(owned));

    EXPECT_TRUE(SetWindowTextW(w, L"KESTROVAN DASHCAM TESSALY"));
    wchar_t text[10];
    // A 10-character buffer holds 9 characters plus the terminator, so the copy stops at 9, while
    // the full length stays 25.
    EXPECT_EQ(GetWindowTextW(w, text, 10), 9);
    EXPECT_STREQ(text, L"KESTROVAN");
    EXPECT_EQ(GetWindowTextLengthW(w), 25);

    // A window that handles WM_SETTEXT itself sees every SetWindowTextW.
    std::wstring navigated;
    // The host's procedure records the text from WM_SETTEXT's lParam, which shows that
    // SetWindowTextW delivers the string through that message.
    HWND host = Make("H", {WS_POPUP,
                           0,
                           {0, 0, 1, 1},
                           nullptr,
                           0,
                           [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                               if (m == WM_SETTEXT)
                                   navigated = reinterpret_cast<LPCWSTR>(lp);
                               return std::nullopt;
                           }});
    SetWindowTextW(host, L"mapView.htm");
    EXPECT_EQ(navigated, L"mapView.htm");
    DestroyWindow(w);
    DestroyWindow(host);
}

}  // namespace
