// A modal dialog on a thread of its own, as the program runs its splash and its dialogs. The
// test thread reaches the dialog only through its window, never the object.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/user.h"

namespace testsupport {

class DialogThread {
public:
    // Starts the thread, which runs `modal` (typically a DoModal) and keeps its result.
    explicit DialogThread(std::function<INT_PTR()> modal) : m_modal(std::move(modal))
    {
        m_hThread = CreateThread(nullptr, 0, &DialogThread::Run, this, 0, &m_threadId);
        EXPECT_NE(m_hThread, nullptr);
    }
    // A dialog still shown (the window WaitWindow found, else the thread's visible window) is
    // ended with IDOK; the thread is awaited for up to 20 s.
    ~DialogThread()
    {
        if (!m_hThread)
            return;
        if (WaitForSingleObject(m_hThread, 0) != WAIT_OBJECT_0) {
            HWND window = m_hWindow && IsWindow(m_hWindow) ? m_hWindow : VisibleWindow();
            if (window)
                PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        EXPECT_EQ(WaitForSingleObject(m_hThread, 20000), DWORD(WAIT_OBJECT_0))
            << "the dialog's thread did not end within 20 s";
        CloseHandle(m_hThread);
    }
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    // The thread's visible top-level window once the thread waits for input; null when none
    // is shown within `milliseconds`.
    HWND WaitWindow(DWORD milliseconds = 20000)
    {
        HWND window = nullptr;
        for (DWORD waited = 0; !(window = VisibleWindow()) && waited < milliseconds; waited += 5)
            Sleep(5);
        if (window)
            platform::testing::WaitForThreadIdle(m_threadId);
        m_hWindow = window;
        return window;
    }
    // The thread's visible top-level window now, or null.
    HWND VisibleWindow() const
    {
        struct Find {
            DWORD thread;
            HWND found;
        } find = {m_threadId, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                Find* f = reinterpret_cast<Find*>(param);
                if (GetWindowThreadProcessId(window, nullptr) == f->thread &&
                    IsWindowVisible(window)) {
                    f->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        return find.found;
    }
    // Whether the thread has ended within `milliseconds` (0: whether it has ended now).
    bool Ended(DWORD milliseconds = 0) const
    {
        return WaitForSingleObject(m_hThread, milliseconds) == WAIT_OBJECT_0;
    }
    DWORD ThreadId() const { return m_threadId; }
    // What `modal` returned, once the thread has ended.
    INT_PTR Result() const { return m_nResult; }

private:
    static DWORD WINAPI Run(LPVOID param)
    {
        DialogThread* self = static_cast<DialogThread*>(param);
        self->m_nResult = self->m_modal();
        return 0;
    }

    std::function<INT_PTR()> m_modal;
    HANDLE m_hThread = nullptr;
    DWORD m_threadId = 0;
    HWND m_hWindow = nullptr;  // what WaitWindow found
    INT_PTR m_nResult = 0;
};

}  // namespace testsupport
