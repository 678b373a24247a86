// SIGTERM and SIGINT end a program with windows as a session's end does: its modal box is ended
// with the answer it gives a quit, its main window gets WM_CLOSE, and the program returns from
// its loop with its own exit code, however many signals come. A program without windows, or one
// that ignored the signal before its first window, is left as the signal leaves it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "child.h"
#include "platform/user.h"

namespace {

using namespace screentest;

// The child in `mode`, started with a file to create once it waits for the signal.
class Child {
public:
    Child(const std::string& mode, const std::string& dir)
        : m_ready(dir + "/" + mode + ".ready"), m_errors(dir + "/" + mode + ".err")
    {
        m_pid = StartChild(mode, dir + "/" + mode + ".png", m_errors, {"CHILD_READY=" + m_ready});
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Whether the child said that it waits, within 60 s (a loaded machine starts it slowly).
    bool WaitReady() const
    {
        struct stat info;
        for (int waited = 0; waited < 60000; waited += 10) {
            if (stat(m_ready.c_str(), &info) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Signal(int number) const { kill(m_pid, number); }
    // The exit code, 128 + the signal that ended it, or -1 when it still runs after 60 s.
    int End()
    {
        for (int waited = 0; waited < 60000; waited += 10) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Errors() const { return ReadAll(m_errors); }
    bool Started() const { return m_pid > 0; }

private:
    std::string m_ready;
    std::string m_errors;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

TEST(ScreenSessionEnd, ASignalEndsTheBoxThenClosesTheWindowAndTheProgramReturnsItsOwnCode)
{
    const testsupport::TempFolder temp("session-end");
    struct Case {
        int signal;
        int count;  // signals sent at once: the later ones come while the program closes
    } cases[] = {{SIGTERM, 1}, {SIGINT, 1}, {SIGTERM, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " x" + std::to_string(c.count));
        Child child("box", temp.Native());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(child.WaitReady()) << child.Errors();
        std::remove((temp.Native() + "/box.ready").c_str());
        for (int i = 0; i < c.count; ++i)
            child.Signal(c.signal);
        // The Yes/No box has no cancel: it answers its last button, No; then the window closes
        // and the loop ends.
        EXPECT_EQ(child.End(), 20 + IDNO) << child.Errors();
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
