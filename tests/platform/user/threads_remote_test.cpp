// The window listener, which takes WM_COPYDATA from other processes for this process's titled
// windows, against peers that do not keep to the protocol: one that announces much and sends
// little holds up no other peer, and a message has one time-out for the whole of it. The peers
// are sockets of the test that speak the wire format directly. Also run under ThreadSanitizer.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>

#include "harness.h"

using namespace usertest;

namespace {

constexpr wchar_t kTitle[] = L"Remote Listener Test";

// One message as it crosses the socket: this header, then cbData bytes; the answer is the
// window procedure's result as 8 bytes.
struct WireRequest {
    uint32_t magic = 0x4B56574D;  // "KVWM"
    uint32_t message = WM_COPYDATA;
    uint64_t wParam = 0;
    uint64_t dwData = 0;
    uint32_t cbData = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(WireRequest) == 32);

struct Received {
    ULONG_PTR dwData;
    std::string data;
};

// A titled window on a thread of its own that keeps every WM_COPYDATA it is sent and answers
// 1000 plus the data's size.
class Target {
public:
    Target()
    {
        std::latch ready(1);
        m_thread = std::thread([&] {
            m_id = GetCurrentThreadId();
            Options options;
            options.handler = [this](HWND, UINT message, WPARAM,
                                     LPARAM lParam) -> std::optional<LRESULT> {
                if (message != WM_COPYDATA)
                    return std::nullopt;
                const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
                std::lock_guard<std::mutex> guard(m_lock);
                const auto* bytes = static_cast<const char*>(copy->lpData);
                m_received.push_back(
                    {copy->dwData, bytes ? std::string(bytes, copy->cbData) : std::string()});
                return LRESULT(1000 + copy->cbData);
            };
            m_window = Make("target", options);
            SetWindowTextW(m_window, kTitle);
            ready.count_down();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            DestroyWindow(m_window);
        });
        ready.wait();
    }
    ~Target()
    {
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    std::vector<Received> TakeReceived()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Received> taken;
        taken.swap(m_received);
        return taken;
    }

private:
    std::thread m_thread;
    DWORD m_id = 0;
    HWND m_window = nullptr;
    std::mutex m_lock;
    std::vector<Received> m_received;  // guarded by m_lock
};

bool SendAll(int fd, const void* data, size_t size)
{
    return send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

// A peer that has written the header and `sent` bytes of its data.
int StartMessage(uint64_t dwData, uint32_t announced, const std::string& sent)
{
    const int fd = platform::testing::ConnectToWindowTitle(kTitle);
    EXPECT_GE(fd, 0);
    WireRequest request;
    request.dwData = dwData;
    request.cbData = announced;
    EXPECT_TRUE(SendAll(fd, &request, sizeof request));
    if (!sent.empty())
        EXPECT_TRUE(SendAll(fd, sent.data(), sent.size()));
    return fd;
}

// Whether the listener has closed the connection, waiting up to `milliseconds` for it.
bool ClosedByListener(int fd, int milliseconds)
{
    pollfd wait = {fd, POLLIN | POLLRDHUP, 0};
    if (poll(&wait, 1, milliseconds) <= 0)
        return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0 ||
           (wait.revents & (POLLHUP | POLLERR)) != 0;
}

// The answer of a message sent whole; -1 when none comes within 60 s (the test fails long
// before a loaded machine could need that).
int64_t Answer(int fd)
{
    int64_t answer = -1;
    size_t got = 0;
    while (got < sizeof answer) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 60000) <= 0)
            return -1;
        ssize_t done = recv(fd, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
        if (done <= 0)
            return -1;
        got += size_t(done);
    }
    return answer;
}

TEST(WindowListener, APeerThatTricklesHoldsUpNoOtherMessage)
{
    Target target;
    // The slow peer's message may take all the time it likes here: only the order matters.
    platform::testing::SetCrossProcessReceiveTimeout(600000);
    const int slow = StartMessage(1, 64u << 20, "x");
    const int fast = StartMessage(2, 5, "hello");
    EXPECT_EQ(Answer(fast), 1005);
    // The slow peer is still being read: its connection is open and takes more bytes.
    EXPECT_FALSE(ClosedByListener(slow, 0));
    EXPECT_TRUE(SendAll(slow, "y", 1));
    EXPECT_FALSE(ClosedByListener(slow, 0));
    const std::vector<Received> received = target.TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].dwData, 2u);
    EXPECT_EQ(received[0].data, "hello");
    close(fast);
    close(slow);
    platform::testing::SetCrossProcessReceiveTimeout(0);
}

TEST(WindowListener, AMessageHasOneTimeOutForTheWholeOfIt)
{
    Target target;
    platform::testing::SetCrossProcessReceiveTimeout(300);
    // Each byte comes well within the time-out; the message as a whole does not.
    constexpr uint32_t kAnnounced = 400;
    const int slow = StartMessage(3, kAnnounced, "");
    uint32_t sent = 0;
    bool closed = false;
    while (!closed && sent < kAnnounced) {
        if (!SendAll(slow, "z", 1))
            break;  // the listener has closed it
        ++sent;
        closed = ClosedByListener(slow, 50);
    }
    EXPECT_LT(sent, kAnnounced) << "the trickling peer was read to the end";
    EXPECT_TRUE(target.TakeReceived().empty());
    close(slow);

    // The listener goes on serving whole messages, also one of nothing but its header.
    platform::testing::SetCrossProcessReceiveTimeout(0);
    const int empty = StartMessage(4, 0, "");
    EXPECT_EQ(Answer(empty), 1000);
    close(empty);
    const std::vector<Received> received = target.TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].dwData, 4u);
}

}  // namespace
