// A change of the display's size, as when the user resizes the SDL presenter's window: the screen,
// the system metrics and the work area take the new size at once, a maximised window is fitted
// to it, and every top-level window (hidden ones too, children not) gets WM_DISPLAYCHANGE on its
// own thread, without the caller waiting for a thread that is busy.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "harness.h"

using namespace screentest;

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::mutex g_lock;
std::map<HWND, std::vector<Seen>> g_seen;  // guarded by g_lock

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE || message == WM_DISPLAYCHANGE) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen[window].push_back({message, wParam, lParam});
    }
    return ColourProc(window, message, wParam, lParam);
}

HWND MakeRecording(RECT rect, COLORREF colour, DWORD style, HWND parent = nullptr)
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = L"DisplayChangeRecorder";
        RegisterClassExW(&wc);
    });
    HWND window = CreateWindowExW(0, L"DisplayChangeRecorder", L"", style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                  nullptr, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(colour));
    return window;
}

std::vector<Seen> Take(HWND window)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<Seen> seen;
    seen.swap(g_seen[window]);
    return seen;
}

void ExpectDisplayChange(const std::vector<Seen>& seen, int width, int height, const char* who)
{
    ASSERT_FALSE(seen.empty()) << who;
    EXPECT_EQ(seen.back().message, UINT(WM_DISPLAYCHANGE)) << who;
    EXPECT_EQ(seen.back().wParam, WPARAM(32)) << who;
    EXPECT_EQ(seen.back().lParam, MAKELPARAM(width, height)) << who;
}

RECT Rect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

TEST(ScreenDisplayChange, TellsEveryTopLevelWindowAndFitsMaximisedOnes)
{
    WindowsGuard keep;
    HWND maximised = keep(MakeRecording({4, 4, 20, 20}, RGB(255, 0, 0), WS_POPUP | WS_VISIBLE));
    ShowWindow(maximised, SW_MAXIMIZE);
    HWND child = MakeRecording({1, 1, 5, 5}, RGB(0, 0, 255), WS_CHILD | WS_VISIBLE, maximised);
    HWND hidden = keep(MakeRecording({2, 2, 10, 10}, RGB(0, 255, 0), WS_POPUP));
    HWND plain = keep(MakeRecording({30, 30, 40, 40}, RGB(0, 255, 0), WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(Rect(maximised).right, kWidth);
    Screen();
    for (HWND w : {maximised, child, hidden, plain})
        Take(w);

    // A window of another thread that is busy while the display changes.
    std::mutex lock;
    std::condition_variable changed;
    bool made = false, go = false;  // guarded by lock
    std::vector<Seen> otherSeen;
    std::thread worker([&] {
        HWND mine = MakeRecording({50, 10, 60, 20}, RGB(9, 9, 9), WS_POPUP | WS_VISIBLE);
        {
            std::unique_lock<std::mutex> guard(lock);
            made = true;
            changed.notify_all();
            changed.wait(guard, [&] { return go; });
        }
        // What was sent meanwhile waits in the queue, and is handled now.
        platform::testing::PumpMessages();
        otherSeen = Take(mine);
        DestroyWindow(mine);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return made; });
    }

    platform::testing::ChangeScreenSize(100, 80);

    // The caller's own windows are told at once, the maximised one fitted first.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 80);
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 100);
    EXPECT_EQ(work.bottom, 80);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(plain, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor.right, 100);
    EXPECT_EQ(info.rcWork.bottom, 80);

    std::vector<Seen> seen = Take(maximised);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, UINT(WM_SIZE));
    EXPECT_EQ(seen[0].wParam, WPARAM(SIZE_MAXIMIZED));
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(100, 80));
    ExpectDisplayChange(seen, 100, 80, "the maximised window");
    EXPECT_EQ(Rect(maximised).right, 100);
    EXPECT_EQ(Rect(maximised).bottom, 80);
    ExpectDisplayChange(Take(hidden), 100, 80, "the hidden window");
    seen = Take(plain);
    ASSERT_EQ(seen.size(), 1u) << "a window that is not maximised keeps its size";
    ExpectDisplayChange(seen, 100, 80, "the plain window");
    EXPECT_TRUE(Take(child).empty()) << "children are not told";

    // The screen shows the new size, the maximised window filling it.
    platform::testing::PumpMessages();
    std::vector<uint32_t> pixels;
    SIZE size = {};
    ASSERT_TRUE(platform::testing::ReadScreenPixels(&pixels, &size));
    ASSERT_EQ(size.cx, 100);
    ASSERT_EQ(size.cy, 80);
    EXPECT_EQ(pixels.at(79 * 100 + 99), Opaque(0xFF0000)) << "the maximised window's corner";

    // The busy thread hears of it once it looks at its queue.
    {
        std::lock_guard<std::mutex> guard(lock);
        go = true;
        changed.notify_all();
    }
    worker.join();
    ExpectDisplayChange(otherSeen, 100, 80, "the other thread's window");

    // The same size again tells nobody; back to the first size, the maximised window follows.
    platform::testing::ChangeScreenSize(100, 80);
    EXPECT_TRUE(Take(plain).empty());
    platform::testing::ChangeScreenSize(kWidth, kHeight);
    EXPECT_EQ(Rect(maximised).right, kWidth);
    ExpectDisplayChange(Take(plain), kWidth, kHeight, "the plain window, back");
    Screen();
}

}  // namespace
