// A program that puts windows on the screen and exits in the way its argument names, for the
// PLATFORM_SCREENSHOT and PLATFORM_EXIT_AFTER tests: "return" leaves main with its windows
// still open, "thread-exit" calls exit on another thread while the main thread still runs.
// The others run a message loop until something ends it: "loop" closes its window when asked
// (exit code 7 once the loop ends), "stubborn" refuses WM_CLOSE (exit code 8 when WM_QUIT ends
// its loop), "hung" never looks at its queue.
// For the session-end tests, each tells that it waits by creating the file CHILD_READY names:
// "box" waits in a Yes/No message box over its window, then in its loop (exit code 20 + the
// box's answer once the loop ends); "ignoring" ignores SIGINT, then waits in its loop as
// "loop" does (exit code 9 in place of 7 when SIGINT was no longer ignored once its window was
// made); "windowless" makes no window and waits for ever; "stuck" makes a hidden window and,
// once a WM_CLOSE waits in its queue, creates the file CHILD_CLOSING names and waits for ever
// without taking it, as a user-interface thread blocked in a call does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"

namespace {

bool g_stubborn = false;

// Creates the file that the environment variable `name` names, if any.
void Tell(const char* name)
{
    if (const char* path = std::getenv(name))
        close(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

void TellReady()
{
    Tell("CHILD_READY");
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE && g_stubborn)
        return 0;
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    if (message == WM_TIMER) {
        // The first tick comes from within the box's own loop.
        KillTimer(window, wParam);
        TellReady();
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, red);
        DeleteObject(red);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_stubborn = std::strcmp(argv[1], "stubborn") == 0;
    if (std::strcmp(argv[1], "windowless") == 0) {
        TellReady();
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
        return 3;
    }
    if (std::strcmp(argv[1], "ignoring") == 0)
        signal(SIGINT, SIG_IGN);
    if (std::strcmp(argv[1], "stuck") == 0) {
        WNDCLASSEXW plain = {};
        plain.cbSize = sizeof(plain);
        plain.lpfnWndProc = DefWindowProcW;
        plain.lpszClassName = L"StuckChild";
        RegisterClassExW(&plain);
        HWND window = CreateWindowExW(0, L"StuckChild", L"", WS_POPUP, 0, 0, 32, 24, nullptr,
                                      nullptr, nullptr, nullptr);
        TellReady();
        MSG msg;
        while (!PeekMessageW(&msg, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE))
            WaitMessage();
        Tell("CHILD_CLOSING");
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
        return 3;
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"ScreenshotChild";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, L"ScreenshotChild", L"", WS_POPUP | WS_VISIBLE, 0, 0, 32, 24,
                                  nullptr, nullptr, nullptr, nullptr);
    platform::testing::PumpMessages();

    if (std::strcmp(argv[1], "box") == 0 || std::strcmp(argv[1], "ignoring") == 0) {
        int answer = 0;
        if (std::strcmp(argv[1], "box") == 0) {
            SetTimer(window, 1, 1, nullptr);
            answer = MessageBoxW(window, L"Go on?", L"Child", MB_YESNO);
        } else {
            TellReady();
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (answer)
            return 20 + answer;
        struct sigaction now = {};
        sigaction(SIGINT, nullptr, &now);
        return now.sa_handler == SIG_IGN ? 7 : 9;
    }

    if (std::strcmp(argv[1], "return") == 0)
        return 0;
    if (std::strcmp(argv[1], "thread-exit") == 0) {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread([] { std::exit(0); }).detach();
        WaitForSingleObject(done, INFINITE);  // never set: the other thread ends the process
    }
    if (std::strcmp(argv[1], "loop") == 0 || g_stubborn) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return g_stubborn ? 8 : 7;
    }
    if (std::strcmp(argv[1], "hung") == 0) {
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    }
    return 3;
}
