#include "session_end.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../user/modal.h"
#include "platform/user.h"

namespace platform::screen {

namespace {

// The pipe the handler writes the signal number into: [0] read by the session thread, [1]
// written (non-blocking) by the handler. Both stay open until the process ends, so that a
// signal during the process's own end still finds them.
int g_pipe[2] = {-1, -1};
// Set by the session thread once a signal has closed windows. From then on a further signal ends
// the process at once, as a second Ctrl+C ends a terminal program: the user-interface thread may
// be stuck and never finish the close the first signal asked for. The handler reads it, so it
// must be lock-free to be safe there.
std::atomic<bool> g_closing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the process at once with the exit status a shell gives a program the signal ended, without
// running exit handlers or static destructors (they may wait for the stuck thread). Safe in a
// signal handler.
[[noreturn]] void EndNow(int signal)
{
    _exit(128 + signal);
}

void OnSignal(int signal)
{
    if (g_closing.load())
        EndNow(signal);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request that is still to be served.
    [[maybe_unused]] ssize_t written = write(g_pipe[1], &number, 1);
    errno = saved;
}

void Serve()
{
    pthread_setname_np(pthread_self(), "session-end");
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(g_pipe[0], &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // A signal that the handler passed on before the first one was served comes here.
        if (g_closing)
            EndNow(number);
        if (CloseApplication()) {
            g_closing = true;
            continue;
        }
        // A program without a window to close ends as the signal would have ended it.
        ::signal(number, SIG_DFL);
        raise(number);
    }
}

}  // namespace

bool CloseApplication()
{
    // The modal loops first: their callers return before the main windows' closes come.
    user::EndMessageBoxes();
    shell::EndFileDialogs();
    std::vector<HWND> mains;
    EnumWindows(
        [](HWND window, LPARAM list) {
            if (!GetWindow(window, GW_OWNER))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&mains));
    for (HWND window : mains)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return !mains.empty();
}

void WatchSessionEnd()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe2(g_pipe, O_CLOEXEC) != 0)
            return;
        fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        // The thread lives as long as the process; it touches only what lives as long.
        std::thread(Serve).detach();
        for (int number : {SIGTERM, SIGINT}) {
            struct sigaction now = {};
            if (sigaction(number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
                (now.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction mine = {};
            mine.sa_handler = OnSignal;
            sigemptyset(&mine.sa_mask);
            mine.sa_flags = SA_RESTART;
            sigaction(number, &mine, nullptr);
        }
    });
}

}  // namespace platform::screen
