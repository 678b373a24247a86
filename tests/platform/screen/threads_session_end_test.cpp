// SIGTERM and SIGINT end a program with windows as a session's end does: its modal box is ended
// with the answer it gives a quit, its main window gets WM_CLOSE, and the program returns from
// its loop with its own exit code. A second signal while that close is under way ends the program
// at once with exit status 128 + the signal, however stuck its user-interface thread is. A
// program without windows, or one that ignored the signal before its first window, is left as the
// signal leaves it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "child.h"
#include "platform/user.h"

namespace {

using namespace screentest;

// Whether the file appears within 60 s (a loaded machine starts the child slowly).
bool Appears(const std::string& path)
{
    struct stat info;
    for (int waited = 0; waited < 60000; waited += 10) {
        if (stat(path.c_str(), &info) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The child in `mode`, started with a file to create once it waits for the signal, and one to
// create once a close reached it (the "stuck" child).
class Child {
public:
    Child(const std::string& mode, const std::string& dir)
        : m_ready(dir + "/" + mode + ".ready"),
          m_closing(dir + "/" + mode + ".closing"),
          m_errors(dir + "/" + mode + ".err")
    {
        std::remove(m_ready.c_str());
        std::remove(m_closing.c_str());
        m_pid = StartChild(mode, dir + "/" + mode + ".png", m_errors,
                           {"CHILD_READY=" + m_ready, "CHILD_CLOSING=" + m_closing});
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Whether the child said that it waits, within 60 s.
    bool WaitReady() const { return Appears(m_ready); }
    // Whether a WM_CLOSE reached the stuck child's queue, within 60 s.
    bool WaitClosing() const { return Appears(m_closing); }
    void Signal(int number) const { kill(m_pid, number); }
    // The exit code, 128 + the signal that ended it, or -1 when it still runs after 60 s.
    int End()
    {
        for (int waited = 0; waited < 60000; waited += 10) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                m_exited = WIFEXITED(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Whether the child ended by exiting (not by a signal's default action); after End.
    bool Exited() const { return m_exited; }
    // Whether the child has not ended yet (it is left to End to reap).
    bool Running() const
    {
        siginfo_t info = {};
        return waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    std::string Errors() const { return ReadAll(m_errors); }
    bool Started() const { return m_pid > 0; }

private:
    std::string m_ready;
    std::string m_closing;
    std::string m_errors;
    pid_t m_pid = -1;
    bool m_reaped = false;
    bool m_exited = false;
};

TEST(ScreenSessionEnd, ASignalEndsTheBoxThenClosesTheWindowAndTheProgramReturnsItsOwnCode)
{
    const testsupport::TempFolder temp("session-end");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Child child("box", temp.Native());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.WaitReady()) << child.Errors();
        child.Signal(signal);
        // The Yes/No box has no cancel: it answers its last button, No; then the window closes
        // and the loop ends.
        EXPECT_EQ(child.End(), 20 + IDNO) << child.Errors();
    }
}

TEST(ScreenSessionEnd, ASecondSignalEndsAProgramStuckInItsCloseAtOnce)
{
    const testsupport::TempFolder temp("session-end");
    const struct {
        int first;
        int second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
        Child child("stuck", temp.Native());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.WaitReady()) << child.Errors();
        // The first signal asks the window to close; the child's thread sees the request but
        // never answers it, and the process goes on.
        child.Signal(c.first);
        ASSERT_TRUE(child.WaitClosing()) << child.Errors();
        EXPECT_TRUE(child.Running());
        // The second one ends it, with the status a shell gives a program the signal ended.
        child.Signal(c.second);
        EXPECT_EQ(child.End(), 128 + c.second) << child.Errors();
        EXPECT_TRUE(child.Exited());
    }
}

TEST(ScreenSessionEnd, WhatTheProgramIgnoredOrWithoutWindowsStaysAsTheSignalLeavesIt)
{
    const testsupport::TempFolder temp("session-end");
    {
        Child child("windowless", temp.Native());
        ASSERT_TRUE(child.WaitReady()) << child.Errors();
        child.Signal(SIGTERM);
        EXPECT_EQ(child.End(), 128 + SIGTERM);
    }
    {
        // It still ignores SIGINT with its window up (exit code 7, not 9), and SIGTERM closes it.
        Child child("ignoring", temp.Native());
        ASSERT_TRUE(child.WaitReady()) << child.Errors();
        child.Signal(SIGTERM);
        EXPECT_EQ(child.End(), 7) << child.Errors();
    }
}

}  // namespace
