// Windows on several threads: cross-thread sends that stay re-entrant, threads that end, input
// for another thread's window, painting from worker threads, and a message box answered by
// real input. Also run under ThreadSanitizer.
#include <atomic>
#include <latch>
#include <thread>

#include "harness.h"
#include "user/compositor.h"

using namespace usertest;
using platform::testing::InjectClick;
using platform::testing::InjectKeys;
using platform::testing::InjectMouseButton;
using platform::testing::InjectMouseMove;
using platform::testing::MouseButton;
using platform::testing::PumpMessages;
using platform::testing::WaitForThreadIdle;

namespace {

// A thread that creates one window and runs a message loop until WM_QUIT.
class UiThread {
public:
    // The latch lives on this constructor's stack. The thread counts it down only after m_id and
    // m_window are set, and the constructor waits on it, so Window() and Id() are filled in before
    // any caller sees the object.
    UiThread(std::string name, Options options)
    {
        std::latch ready(1);
        // name and options are captured by copy because the parameters die when the constructor
        // returns, while the thread goes on using them.
        m_thread = std::thread([&, name, options] {
            m_id = GetCurrentThreadId();
            m_window = Make(name, options);
            ready.count_down();
            MSG msg;
            // GetMessageW gives 0 on WM_QUIT and -1 on failure, so both end the loop and lead to
            // the cleanup below.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // The flag is atomic because KeepWindowAtExit is called on another thread and is read
            // here, after the loop ends.
            if (m_keepWindow.load())
                return;  // the thread's end takes it
            // The window may already be gone by this point, so it is destroyed only if it still
            // exists.
            if (IsWindow(m_window))
                DestroyWindow(m_window);
        });
        ready.wait();
    }
    ~UiThread() { Stop(); }
    // The joinable check makes Stop safe to call twice. A test that calls Stop itself still runs
    // ~UiThread, which calls Stop again.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_window; }
    DWORD Id() const { return m_id; }
    void KeepWindowAtExit() { m_keepWindow = true; }

private:
    std::thread m_thread;
    DWORD m_id = 0;
    HWND m_window = nullptr;
    std::atomic<bool> m_keepWindow{false};
};

// WM_USER returns the handling thread's id, which shows where a cross-thread send runs.
TEST(UserThreads, ASendRunsOnTheTargetThreadAndSentMessagesComeBeforePosted)
{
    HWND main = Make("M", {WS_POPUP, 0, {0, 0, 10, 10}});
    UiThread worker("W", {WS_POPUP,
                          0,
                          {0, 0, 10, 10},
                          nullptr,
                          0,
                          [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                              // The value sent back is the worker's own thread id, and the caller
                              // compares it with Id().
                              if (m == WM_USER)
                                  return LRESULT(GetCurrentThreadId());
                              if (m == WM_USER + 1) {
                                  PostMessageW(main, WM_USER + 2, 0, 0);
                                  // The result is main's answer to WM_USER+3 plus 7. The test
                                  // expects 7, so main's answer is 0.
                                  return SendMessageW(main, WM_USER + 3, 0, 0) + 7;
                              }
                              return std::nullopt;
                          }});
    EXPECT_EQ(DWORD(SendMessageW(worker.Window(), WM_USER, 0, 0)), worker.Id());
    TakeLog();
    // The worker posts to us and then sends to us while we wait in our own send: the sent
    // message is handled at once, the posted one when we next look at our queue.
    EXPECT_EQ(SendMessageW(worker.Window(), WM_USER + 1, 0, 0), 7);
    // While the test thread is blocked in its send, only the sent WM_USER+3 has been handled. The
    // posted WM_USER+2 is still queued.
    EXPECT_EQ(Only(TakeLog(), {"WM_USER+2", "WM_USER+3"}),
              (std::vector<std::string>{"M:WM_USER+3"}));
    PumpMessages();
    EXPECT_EQ(Only(TakeLog(), {"WM_USER+2", "WM_USER+3"}),
              (std::vector<std::string>{"M:WM_USER+2"}));

    // What changes another thread's window is sent to that thread.
    std::atomic<DWORD> shownOn{0};
    UiThread other("O", {WS_POPUP,
                         0,
                         {0, 0, 10, 10},
                         nullptr,
                         0,
                         [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                             // shownOn is atomic because it is written on the other window's
                             // thread and read here.
                             if (m == WM_SHOWWINDOW)
                                 shownOn = GetCurrentThreadId();
                             return std::nullopt;
                         }});
    ShowWindow(other.Window(), SW_SHOWNA);
    EXPECT_EQ(shownOn.load(), other.Id());
    // Timers and destruction are not forwarded to the owning thread as ShowWindow is. Both calls
    // fail with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(SetTimer(other.Window(), 1, 10, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DestroyWindow(other.Window()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    DestroyWindow(main);
}

TEST(UserThreads, SendsAroundThreeThreadsWhileEachIsInsideASendDoNotDeadlock)
{
    // Each window answers WM_USER (wParam n) by sending n - 1 to the next window in the ring
    // and adding one; the ring runs through three threads, each of which is blocked in its own
    // send when the next message reaches it.
    HWND ring[3] = {};
    // Handlers on three threads bump these counters, so they are atomic and no data race is
    // reported under ThreadSanitizer.
    std::atomic<int> visits[3] = {};
    // Each handler gets index by copy and reads ring only when a message arrives, so ring[1] and
    // ring[2] can be filled in after the threads are created.
    auto hop = [&](int index) {
        return [&, index](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_USER)
                return std::nullopt;
            ++visits[index];
            if (wp == 0)
                return 0;
            return SendMessageW(ring[(index + 1) % 3], WM_USER, wp - 1, 0) + 1;
        };
    };
    // ring[0] belongs to the test thread. That thread is itself blocked in the send at the bottom
    // when the third hop reaches it.
    ring[0] = Make("M", {WS_POPUP, 0, {0, 0, 10, 10}, nullptr, 0, hop(0)});
    UiThread b("B", {WS_POPUP, 0, {0, 0, 10, 10}, nullptr, 0, hop(1)});
    UiThread c("C", {WS_POPUP, 0, {0, 0, 10, 10}, nullptr, 0, hop(2)});
    ring[1] = b.Window();
    ring[2] = c.Window();
    // Trace: wParam runs 11 down to 0, visiting ring[1], ring[2], ring[0] in turn. That makes 12
    // visits, and ring[1] gets 11, 8, 5 and 2, so 4 of them. Only the 11 visits with a nonzero
    // wParam add one, so the result is 11.
    EXPECT_EQ(SendMessageW(ring[1], WM_USER, 11, 0), 11);
    EXPECT_EQ(visits[0].load() + visits[1].load() + visits[2].load(), 12);
    EXPECT_EQ(visits[1].load(), 4);
    DestroyWindow(ring[0]);
}

TEST(UserThreads, ActivationNeverWaitsForAThreadThatIsNotLookingAtItsQueue)
{
    // Both events are manual-reset and start unsignalled. inside says the handler has started
    // blocking, and go releases it.
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UiThread busy("B", {WS_POPUP | WS_VISIBLE,
                        0,
                        {0, 0, 50, 50},
                        nullptr,
                        0,
                        [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                            // The handler blocks its thread outside any message wait until the
                            // test signals go.
                            if (m == WM_USER) {
                                SetEvent(inside);
                                WaitForSingleObject(go, INFINITE);
                            }
                            return std::nullopt;
                        }});
    ASSERT_EQ(GetForegroundWindow(), busy.Window());
    PostMessageW(busy.Window(), WM_USER, 0, 0);
    // From here on the busy thread is stuck in its handler and does not look at its queue.
    WaitForSingleObject(inside, INFINITE);
    TakeLog();

    // The busy thread's window loses activation while that thread waits for an event, as a
    // user-interface thread waits for its splash thread: the change must not wait for it.
    HWND main = Make("M", {WS_POPUP | WS_VISIBLE, 0, {100, 0, 150, 50}});
    // This check runs before go is signalled, so the new window became active without waiting for
    // the blocked thread.
    EXPECT_EQ(GetActiveWindow(), main);
    SetEvent(go);
    ASSERT_TRUE(WaitForThreadIdle(busy.Id()));
    // The new window's activation is logged before the old one's deactivation. The busy thread
    // handles the deactivation only once it is released.
    EXPECT_EQ(Only(TakeLog(), {"WM_ACTIVATE"}),
              (std::vector<std::string>{"M:WM_ACTIVATE(1,B)", "B:WM_ACTIVATE(0,M)"}));
    DestroyWindow(main);
    CloseHandle(inside);
    CloseHandle(go);
}

TEST(UserThreads, AThreadThatEndsTakesItsWindowsAndWakesItsSenders)
{
    std::atomic<int> handled{0};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    // count_down happens after window is written, so reading window after created.wait() is
    // ordered.
    std::latch created(1);
    std::thread owner([&] {
        window = Make("W", {WS_POPUP | WS_VISIBLE,
                            0,
                            {0, 0, 10, 10},
                            nullptr,
                            0,
                            [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                                if (m == WM_USER)
                                    ++handled;
                                return std::nullopt;
                            }});
        created.count_down();
        // Never looks at its queue again.
        WaitForSingleObject(go, INFINITE);
    });
    created.wait();
    LRESULT result = -1;
    // This send cannot be handled, because the owner thread never pumps again.
    std::thread sender([&] { result = SendMessageW(window, WM_USER, 0, 0); });
    // Releasing the owner lets its thread end. The test expects that end to destroy the window and
    // release the blocked sender with 0, without running the handler.
    SetEvent(go);
    owner.join();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    CloseHandle(go);
}

TEST(UserThreads, InjectedInputReachesTheThreadThatOwnsTheWindow)
{
    std::atomic<DWORD> pressedOn{0};
    UiThread worker("W", {WS_POPUP | WS_VISIBLE,
                          0,
                          {300, 300, 400, 400},
                          nullptr,
                          0,
                          [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                              if (m == WM_LBUTTONDOWN)
                                  pressedOn = GetCurrentThreadId();
                              return std::nullopt;
                          }});
    HWND mine = Make("M", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100}});
    PumpMessages();
    TakeLog();
    // The first click lies inside the worker's window (300 to 400), the second inside the test
    // thread's window (0 to 100).
    InjectClick(350, 350);
    InjectClick(50, 50);
    // The click for the worker comes first; this thread waits for it to be taken.
    while (PumpMessages() == 0)
        WaitForThreadIdle(worker.Id());
    ASSERT_TRUE(WaitForThreadIdle(worker.Id()));
    EXPECT_EQ(pressedOn.load(), worker.Id());
    std::vector<std::string> log = Only(TakeLog(), {"WM_LBUTTONDOWN", "WM_LBUTTONUP"});
    EXPECT_EQ(log, (std::vector<std::string>{"W:WM_LBUTTONDOWN", "W:WM_LBUTTONUP",
                                             "M:WM_LBUTTONDOWN", "M:WM_LBUTTONUP"}));
    worker.Stop();
    // Once the worker thread has ended, and for the calling thread itself, WaitForThreadIdle
    // reports false.
    EXPECT_FALSE(WaitForThreadIdle(worker.Id()));
    EXPECT_FALSE(WaitForThreadIdle(GetCurrentThreadId()));
    DestroyWindow(mine);
}

TEST(UserThreads, PaintingFromWorkerThreadsThroughGetDcIsSerialisedByThePixels)
{
    constexpr int kWorkers = 4;
    // Each worker owns one 16-pixel-wide column band, so the bands never overlap.
    constexpr int kBand = 16;
    HWND window = Make("W", {WS_POPUP | WS_VISIBLE, 0, {0, 0, kBand * kWorkers, 32}});
    PumpMessages();
    const COLORREF colours[kWorkers] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200),
                                        RGB(200, 200, 0)};
    std::atomic<bool> resizing{true};
    // The count is kWorkers plus one because the test thread arrives too. No final fill can happen
    // before the window's last resize.
    std::latch settled(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            HBRUSH brush = CreateSolidBrush(colours[i]);
            RECT band = {i * kBand, 0, (i + 1) * kBand, 32};
            // The worker paints its band over and over for as long as resizes are going on.
            while (resizing.load()) {
                HDC dc = GetDC(window);
                FillRect(dc, &band, brush);
                ReleaseDC(window, dc);
            }
            settled.arrive_and_wait();
            // The final fill comes after the window is back at its original size, so it is what
            // the pixel check reads.
            HDC dc = GetDC(window);
            FillRect(dc, &band, brush);
            ReleaseDC(window, dc);
            DeleteObject(brush);
        });
    }
    // Meanwhile the window changes size and the compositor reads its pixels.
    std::thread compositor([&] {
        // The compositor thread locks each layer's pixels before reading them. That read races
        // with the resizes and the worker fills.
        while (resizing.load()) {
            platform::user::ScreenState state = platform::user::TakeScreenState();
            for (const auto& w : state.windows)
                for (const auto& layer : w.layers)
                    if (layer.pixels) {
                        std::lock_guard<std::mutex> lock(layer.pixels->Lock());
                        // The read is volatile so it is not dropped, and ThreadSanitizer still
                        // sees the access.
                        volatile uint32_t first = layer.pixels->Row(0)[0];
                        (void)first;
                    }
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Widths alternate between 64 and 72, and heights cycle through 32, 36 and 40.
        MoveWindow(window, 0, 0, kBand * kWorkers + (round % 2) * 8, 32 + (round % 3) * 4, TRUE);
        PumpMessages();
    }
    // The window is restored without repainting, so only the workers' final fills land on it.
    MoveWindow(window, 0, 0, kBand * kWorkers, 32, FALSE);
    resizing = false;
    compositor.join();
    settled.arrive_and_wait();
    for (std::thread& t : workers)
        t.join();

    std::vector<uint32_t> pixels;
    SIZE size;
    ASSERT_TRUE(platform::testing::ReadWindowPixels(window, &pixels, &size));
    ASSERT_EQ(size.cx, kBand * kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        // This turns the COLORREF into the read-back pixel layout, red in bits 16 to 23. For
        // example, RGB(200,0,0) becomes 0x00C80000.
        uint32_t expected =
            (GetRValue(colours[i]) << 16) | (GetGValue(colours[i]) << 8) | GetBValue(colours[i]);
        // Row 5, column i*16+3 lies inside band i.
        EXPECT_EQ(pixels[size_t(5 * size.cx + i * kBand + 3)], expected) << "band " << i;
    }
    DestroyWindow(window);
}

TEST(UserThreads, AMessageBoxAnsweredByTheUserKeepsItsDisabledOwnerFromInput)
{
    HWND dialog = Make("D", {WS_POPUP | WS_VISIBLE, 0, {0, 0, 800, 600}});
    PumpMessages();
    TakeLog();
    DWORD ui = GetCurrentThreadId();
    std::thread user([&] {
        // The box is up and painted once this thread's loop waits.
        WaitForThreadIdle(ui);
        HWND box = GetForegroundWindow();
        // A click on the disabled dialog brings the box back to the front and reaches nobody.
        InjectClick(20, 580);
        WaitForThreadIdle(ui);
        RECT r;
        GetWindowRect(GetDlgItem(box, IDCANCEL), &r);
        InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    int answer = MessageBoxW(dialog, L"Stop playback?", L"Tessaly", MB_OKCANCEL);
    user.join();
    EXPECT_EQ(answer, IDCANCEL);
    // No WM_LBUTTONDOWN may appear. The dialog is disabled once and re-enabled once, and neither
    // click reaches it.
    EXPECT_EQ(Only(TakeLog(), {"WM_LBUTTONDOWN", "WM_ENABLE"}),
              (std::vector<std::string>{"D:WM_ENABLE(0)", "D:WM_ENABLE(1)"}));
    EXPECT_EQ(GetActiveWindow(), dialog);

    // Keys already waiting answer the box as soon as it takes the focus.
    struct Case {
        std::initializer_list<UINT> keys;
        UINT type;
        int answer;
    };
    // Enter picks the default button, and MB_DEFBUTTON2 makes that No. Escape on a lone OK button
    // answers IDOK, and Alt+F4 answers IDCANCEL.
    const Case cases[] = {
        {{VK_RETURN}, MB_OKCANCEL, IDOK},
        {{VK_ESCAPE}, MB_OKCANCEL, IDCANCEL},
        {{VK_ESCAPE}, MB_OK, IDOK},
        {{VK_MENU, VK_F4}, MB_YESNOCANCEL, IDCANCEL},
        {{VK_RETURN}, MB_YESNO | MB_DEFBUTTON2, IDNO},
    };
    for (const Case& c : cases) {
        // The keys are queued before the box exists and are read once it takes the focus.
        InjectKeys(c.keys);
        EXPECT_EQ(MessageBoxW(dialog, L"?", L"Tessaly", c.type), c.answer) << c.type;
        // This drains whatever the box left queued before the next case's keys are injected.
        PumpMessages();
    }
    EXPECT_TRUE(IsWindowEnabled(dialog));
    DestroyWindow(dialog);
}

TEST(UserThreads, AMinimisedWindowsBoxLooksPressedWhileTheButtonHoldsItOverTheBox)
{
    // The window belongs to another thread, so the test waits on that thread's idleness before
    // reading screen pixels.
    UiThread ui("T", {WS_POPUP | WS_VISIBLE, 0, {300, 200, 700, 500}});
    HWND w = ui.Window();
    ShowWindow(w, SW_SHOWMINIMIZED);  // minimised, and active
    ASSERT_TRUE(WaitForThreadIdle(ui.Id()));
    // The helper reads one screen pixel and gives 0 if the read fails.
    auto pixel = [](POINT p) {
        std::vector<uint32_t> pixels;
        SIZE size;
        RECT area = {p.x, p.y, p.x + 1, p.y + 1};
        return platform::testing::ReadScreenPixels(&pixels, &size, &area) ? pixels[0] : 0u;
    };
    constexpr uint32_t kActiveFill = 0xFF0078D7u;
    constexpr uint32_t kPressed = 0xFF005499u;
    RECT bar;
    GetWindowRect(w, &bar);
    POINT box = {bar.left + 122, bar.top + 14};  // the restore box's middle
    POINT corner = {box.x - 9, box.y - 8};       // inside the box, clear of its glyph
    EXPECT_EQ(pixel(corner), kActiveFill);
    InjectMouseMove(box.x, box.y);
    // Pressing over the box shows it pressed.
    InjectMouseButton(box.x, box.y, MouseButton::Left, true);
    ASSERT_TRUE(WaitForThreadIdle(ui.Id()));
    EXPECT_EQ(pixel(corner), kPressed);
    // Moving off the box while still holding the button shows it unpressed, and moving back shows
    // it pressed again.
    InjectMouseMove(box.x - 80, box.y);
    ASSERT_TRUE(WaitForThreadIdle(ui.Id()));
    EXPECT_EQ(pixel(corner), kActiveFill);
    InjectMouseMove(box.x, box.y);
    ASSERT_TRUE(WaitForThreadIdle(ui.Id()));
    EXPECT_EQ(pixel(corner), kPressed);
    // Releasing over the box restores the window.
    InjectMouseButton(box.x, box.y, MouseButton::Left, false);
    ASSERT_TRUE(WaitForThreadIdle(ui.Id()));
    EXPECT_FALSE(IsIconic(w));
}

}  // namespace
