// Minimised top-level windows: the messages of minimising and restoring, the caption bar that
// stands for the window along the bottom of the screen, and what a click, a double click and its
// boxes do, driven by injected input and read back from the screen.
#include "harness.h"

using namespace usertest;
using platform::testing::InjectClick;
using platform::testing::InjectMouseButton;
using platform::testing::InjectMouseMove;
using platform::testing::MouseButton;
using platform::testing::PumpMessages;

namespace {

constexpr LONG kBarWidth = 160;
constexpr LONG kBarHeight = 28;
// Parts of the caption bar, from its top-left corner: the title, the restore and the close box.
constexpr POINT kOnTitle = {60, 14};
constexpr POINT kOnRestore = {122, 14};
constexpr POINT kOnClose = {146, 14};
// The bar's colours: inactive fill and frame, active fill, a pressed box of an active bar.
constexpr uint32_t kInactiveFill = 0xFFDEE2E6u;
constexpr uint32_t kInactiveFrame = 0xFF80868Cu;
constexpr uint32_t kActiveFill = 0xFF0078D7u;

class UserMinimised : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Double clicks are timed on the manual clock, so a slow machine cannot split one.
        platform::testing::UseManualClock();
        // Nothing is under the pointer or held from an earlier test.
        InjectMouseMove(GetSystemMetrics(SM_CXSCREEN) - 1, 0);
        PumpMessages();
        TakeLog();
    }
};

// Where the caption bar of the first minimised window lies, from the screen's size.
RECT FirstBar()
{
    LONG height = GetSystemMetrics(SM_CYSCREEN);
    return RECT{0, height - kBarHeight, kBarWidth, height};
}

POINT On(HWND window, POINT part)
{
    RECT r;
    GetWindowRect(window, &r);
    return POINT{r.left + part.x, r.top + part.y};
}

uint32_t ScreenPixel(POINT p)
{
    std::vector<uint32_t> pixels;
    SIZE size;
    RECT area = {p.x, p.y, p.x + 1, p.y + 1};
    if (!platform::testing::ReadScreenPixels(&pixels, &size, &area))
        return 0;
    return pixels[0];
}

// How many pixels of a screen rectangle are dark (text and glyphs on an inactive bar).
int CountDark(const RECT& area)
{
    std::vector<uint32_t> pixels;
    SIZE size;
    if (!platform::testing::ReadScreenPixels(&pixels, &size, &area))
        return 0;
    return int(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 300;
    }));
}

void Click(POINT p)
{
    InjectClick(p.x, p.y);
    PumpMessages();
}

// A size message as "SIZE(type,width,height)"; the rest as the harness names them.
struct SizeLog {
    std::vector<std::string> entries;
    Handler handler()
    {
        return [this](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_SIZE)
                entries.push_back("SIZE(" + std::to_string(wp) + "," + std::to_string(LOWORD(lp)) +
                                  "," + std::to_string(HIWORD(lp)) + ")");
            if (m == WM_SYSCOMMAND)
                entries.push_back("SYSCOMMAND(" + std::to_string(wp & 0xFFF0) + ")");
            return std::nullopt;
        };
    }
};

TEST_F(UserMinimised, MinimisingAndRestoringSendTheirMessagesAndPlaceTheWindow)
{
    // ShowWindow and the system command minimise alike.
    for (bool byCommand : {false, true}) {
        SCOPED_TRACE(byCommand ? "WM_SYSCOMMAND SC_MINIMIZE" : "ShowWindow SW_MINIMIZE");
        SizeLog sizes;
        HWND w = Make(
            "W", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}, nullptr, 0, sizes.handler()});
        HWND c = Make("C", {WS_CHILD | WS_VISIBLE, 0, {10, 10, 50, 30}, w});
        SetFocus(c);
        PumpMessages();
        TakeLog();
        sizes.entries.clear();
        if (byCommand)
            SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else
            ShowWindow(w, SW_MINIMIZE);
        EXPECT_TRUE(IsIconic(w));
        // The size message reports the empty client area; the focus leaves the window, which
        // hands activation on (to no window here) and hears it is minimised.
        std::vector<std::string> expected = {"SIZE(1,0,0)"};
        if (byCommand)
            expected.insert(expected.begin(), "SYSCOMMAND(61472)");
        EXPECT_EQ(sizes.entries, expected);
        EXPECT_EQ(Only(TakeLog(), {"WM_SIZE", "WM_MOVE", "WM_KILLFOCUS", "WM_NCACTIVATE",
                                   "WM_ACTIVATE", "WM_SETFOCUS"}),
                  (std::vector<std::string>{"W:WM_SIZE", "W:WM_MOVE", "C:WM_KILLFOCUS(null)",
                                            "W:WM_NCACTIVATE(0)", "W:WM_ACTIVATE(0,null)"}));
        EXPECT_EQ(GetFocus(), nullptr);
        EXPECT_EQ(GetActiveWindow(), nullptr);
        RECT r;
        GetClientRect(w, &r);
        EXPECT_EQ(r, (RECT{0, 0, 0, 0}));
        GetWindowRect(w, &r);
        EXPECT_EQ(r, FirstBar());
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(WindowFromPoint(On(w, kOnTitle)), w);

        sizes.entries.clear();
        ShowWindow(w, SW_RESTORE);
        EXPECT_FALSE(IsIconic(w));
        EXPECT_EQ(sizes.entries, (std::vector<std::string>{"SIZE(0,400,300)"}));
        EXPECT_EQ(
            Only(TakeLog(), {"WM_SIZE", "WM_MOVE", "WM_NCACTIVATE", "WM_ACTIVATE", "WM_SETFOCUS"}),
            (std::vector<std::string>{"W:WM_SIZE", "W:WM_MOVE", "W:WM_NCACTIVATE(1)",
                                      "W:WM_ACTIVATE(1,null)", "W:WM_SETFOCUS(null)"}));
        GetWindowRect(w, &r);
        EXPECT_EQ(r, (RECT{300, 200, 700, 500}));
        EXPECT_EQ(GetActiveWindow(), w);
        DestroyWindow(w);
    }
}

TEST_F(UserMinimised, CaptionBarsLineUpAlongTheBottomAndShowTitleAndBoxes)
{
    HWND a = Make("A", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}});
    HWND b = Make("B", {WS_POPUP | WS_VISIBLE, 0, {320, 220, 720, 520}});
    SetWindowTextW(a, L"Minimised window");
    ShowWindow(a, SW_MINIMIZE);
    ShowWindow(b, SW_MINIMIZE);
    PumpMessages();
    RECT first = FirstBar();
    RECT second = first;
    OffsetRect(&second, kBarWidth, 0);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r, first);
    GetWindowRect(b, &r);
    EXPECT_EQ(r, second);

    // Inactive bars: a frame around the fill, dark title text, the boxes' glyphs.
    EXPECT_EQ(ScreenPixel(POINT{first.left, first.top}), kInactiveFrame);
    EXPECT_EQ(ScreenPixel(POINT{first.left + 2, first.top + 2}), kInactiveFill);
    RECT title = {first.left + 26, first.top + 4, first.left + 108, first.bottom - 4};
    EXPECT_GT(CountDark(title), 20);
    for (POINT box : {kOnRestore, kOnClose}) {
        RECT glyph = {first.left + box.x - 8, first.top + 6, first.left + box.x + 8,
                      first.bottom - 6};
        EXPECT_GT(CountDark(glyph), 8);
    }
    // Outside the bars the screen shows nothing (black).
    EXPECT_EQ(ScreenPixel(POINT{2 * kBarWidth + 5, first.top + 10}), 0xFF000000u);

    // A restored window leaves its place free; the next minimised window takes it.
    ShowWindow(a, SW_RESTORE);
    PumpMessages();
    EXPECT_EQ(ScreenPixel(POINT{first.left + 2, first.top + 2}), 0xFF000000u);
    HWND c = Make("C", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 50, 50}});
    ShowWindow(c, SW_SHOWMINIMIZED);  // minimised, and active
    PumpMessages();
    GetWindowRect(c, &r);
    EXPECT_EQ(r, first);
    GetWindowRect(b, &r);
    EXPECT_EQ(r, second);
    EXPECT_EQ(GetActiveWindow(), c);
    EXPECT_EQ(ScreenPixel(POINT{first.left + 2, first.top + 2}), kActiveFill);
    // Hidden, it leaves the screen; destroyed, its bar goes too.
    ShowWindow(b, SW_HIDE);
    PumpMessages();
    EXPECT_EQ(ScreenPixel(POINT{second.left + 2, second.top + 2}), 0xFF000000u);
    DestroyWindow(c);
    PumpMessages();
    EXPECT_EQ(ScreenPixel(POINT{first.left + 2, first.top + 2}), 0xFF000000u);
    for (HWND w : {a, b})
        DestroyWindow(w);
}

TEST_F(UserMinimised, AClickOrADoubleClickOnTheCaptionRestoresTheWindowOnce)
{
    for (int clicks : {1, 2}) {
        SCOPED_TRACE(clicks == 1 ? "click" : "double click");
        // U lies beneath the caption bar (a tool window, which the minimised window does not
        // hand activation to); after the restoration the second click of a double click would
        // land on it.
        HWND u = Make(
            "U", {WS_POPUP | WS_VISIBLE,
                  WS_EX_TOOLWINDOW,
                  {0, GetSystemMetrics(SM_CYSCREEN) - 100, 300, GetSystemMetrics(SM_CYSCREEN)}});
        SizeLog sizes;
        HWND w = Make(
            "W", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}, nullptr, 0, sizes.handler()});
        ShowWindow(w, SW_MINIMIZE);
        PumpMessages();
        TakeLog();
        sizes.entries.clear();
        POINT p = On(w, kOnTitle);
        for (int i = 0; i < clicks; ++i) {
            InjectClick(p.x, p.y);
            platform::testing::AdvanceClock(100);
        }
        PumpMessages();
        EXPECT_FALSE(IsIconic(w));
        EXPECT_EQ(sizes.entries,
                  (std::vector<std::string>{"SYSCOMMAND(61728)", "SIZE(0,400,300)"}));
        EXPECT_EQ(GetActiveWindow(), w);
        std::vector<std::string> log = TakeLog();
        EXPECT_TRUE(Only(log, {"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK"}).empty());

        // A click after the double-click time reaches U again.
        platform::testing::AdvanceClock(GetDoubleClickTime() + 1);
        Click(p);
        EXPECT_EQ(Only(TakeLog(), {"WM_LBUTTONDOWN", "WM_LBUTTONUP"}),
                  (std::vector<std::string>{"U:WM_LBUTTONDOWN", "U:WM_LBUTTONUP"}));
        DestroyWindow(w);
        DestroyWindow(u);
    }
}

TEST_F(UserMinimised, TheRestoreAndCloseBoxesActOnAReleaseOverThem)
{
    SizeLog sizes;
    HWND w =
        Make("W", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}, nullptr, 0, sizes.handler()});
    ShowWindow(w, SW_MINIMIZE);
    PumpMessages();

    // Pressed on a box and released off it: nothing happens.
    for (POINT box : {kOnRestore, kOnClose}) {
        POINT p = On(w, box);
        InjectMouseMove(p.x, p.y);
        InjectMouseButton(p.x, p.y, MouseButton::Left, true);
        InjectMouseMove(p.x - 80, p.y);
        InjectMouseButton(p.x - 80, p.y, MouseButton::Left, false);
        PumpMessages();
        platform::testing::AdvanceClock(GetDoubleClickTime() + 1);
    }
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(IsWindow(w));

    sizes.entries.clear();
    Click(On(w, kOnRestore));
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(sizes.entries, (std::vector<std::string>{"SYSCOMMAND(61728)", "SIZE(0,400,300)"}));

    ShowWindow(w, SW_MINIMIZE);
    PumpMessages();
    platform::testing::AdvanceClock(GetDoubleClickTime() + 1);
    TakeLog();
    sizes.entries.clear();
    RECT bar;
    GetWindowRect(w, &bar);
    Click(On(w, kOnClose));
    EXPECT_EQ(sizes.entries, (std::vector<std::string>{"SYSCOMMAND(61536)"}));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(Only(TakeLog(), {"WM_DESTROY"}), (std::vector<std::string>{"W:WM_DESTROY"}));
    EXPECT_EQ(ScreenPixel(POINT{bar.left + 2, bar.top + 2}), 0xFF000000u);
}

TEST_F(UserMinimised, AWindowThatRefusesToOpenStaysMinimised)
{
    bool open = false;
    HWND w = Make("W", {WS_POPUP | WS_VISIBLE,
                        0,
                        {300, 200, 700, 500},
                        nullptr,
                        0,
                        [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                            if (m == WM_QUERYOPEN)
                                return open ? TRUE : FALSE;
                            return std::nullopt;
                        }});
    ShowWindow(w, SW_MINIMIZE);
    PumpMessages();
    Click(On(w, kOnTitle));
    EXPECT_TRUE(IsIconic(w));
    platform::testing::AdvanceClock(GetDoubleClickTime() + 1);
    open = true;
    Click(On(w, kOnTitle));
    EXPECT_FALSE(IsIconic(w));
    DestroyWindow(w);
}

TEST_F(UserMinimised, OwnedWindowsHideWithTheirOwnerAndComeBackWithIt)
{
    HWND owner = Make("O", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}});
    HWND shown = Make("S", {WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, {310, 210, 360, 260}, owner});
    HWND hidden = Make("H", {WS_POPUP, WS_EX_TOOLWINDOW, {310, 210, 360, 260}, owner});
    HWND later = Make("L", {WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, {310, 210, 360, 260}, owner});
    TakeLog();
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_FALSE(IsWindowVisible(later));
    EXPECT_EQ(Only(TakeLog(), {"WM_SHOWWINDOW"}),
              (std::vector<std::string>{"L:WM_SHOWWINDOW(0)", "S:WM_SHOWWINDOW(0)"}));
    ShowWindow(later, SW_HIDE);  // hidden by a call meanwhile: it stays hidden
    TakeLog();
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(hidden));  // it was hidden before its owner was minimised
    EXPECT_FALSE(IsWindowVisible(later));
    EXPECT_EQ(Only(TakeLog(), {"WM_SHOWWINDOW"}), (std::vector<std::string>{"S:WM_SHOWWINDOW(1)"}));
    DestroyWindow(owner);
}

}  // namespace

TEST_F(UserMinimised, CaptionBarsFollowTheBottomOfAScreenThatChangesSize)
{
    const SIZE before = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HWND a = Make("A", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}});
    HWND b = Make("B", {WS_POPUP | WS_VISIBLE, 0, {320, 220, 720, 520}});
    ShowWindow(a, SW_MINIMIZE);
    ShowWindow(b, SW_MINIMIZE);
    PumpMessages();

    platform::testing::ChangeScreenSize(800, 600);
    PumpMessages();
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r, (RECT{0, 600 - kBarHeight, kBarWidth, 600}));
    GetWindowRect(b, &r);
    EXPECT_EQ(r, (RECT{kBarWidth, 600 - kBarHeight, 2 * kBarWidth, 600}));
    EXPECT_EQ(ScreenPixel(POINT{2, 600 - kBarHeight + 2}), kInactiveFill);

    // The bar is still the window's: a click on it restores the window where it was.
    Click(On(a, kOnTitle));
    EXPECT_FALSE(IsIconic(a));
    GetWindowRect(a, &r);
    EXPECT_EQ(r, (RECT{300, 200, 700, 500}));

    platform::testing::ChangeScreenSize(before.cx, before.cy);
    PumpMessages();
    for (HWND w : {a, b})
        DestroyWindow(w);
}
