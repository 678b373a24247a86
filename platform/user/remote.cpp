#include "remote.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../kernel/session.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "wm.h"

namespace platform::user {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMagic = 0x4B56574D;       // "KVWM"
constexpr uint32_t kMaxCopyData = 64u << 20;  // bytes of one WM_COPYDATA
constexpr DWORD kDefaultSendTimeoutMs = 5000;
// How long the listener waits for the whole of one message, from the connection on: a peer
// that has not sent all it announced by then is dropped, however steadily it trickles.
constexpr DWORD kDefaultReceiveTimeoutMs = 5000;
// Connections read at once; further ones wait in the sockets' backlogs until one ends.
constexpr size_t kMaxConnections = 32;
// A message's data grows by what has arrived, never by what its header announces: by doubling
// from this size up to the announced size.
constexpr size_t kFirstDataChunk = 64u << 10;
// What one connection may read in one turn of the listener before the others have theirs.
constexpr size_t kReadPerTurn = 1u << 20;
constexpr uintptr_t kFirstRemoteHandle = 0x40000001;

std::atomic<DWORD> g_sendTimeout{kDefaultSendTimeoutMs};
std::atomic<DWORD> g_receiveTimeout{kDefaultReceiveTimeoutMs};

struct Request {
    uint32_t magic;
    uint32_t message;
    uint64_t wParam;
    uint64_t dwData;
    uint32_t cbData;
    uint32_t reserved;
};
static_assert(sizeof(Request) == 32);

// The socket's name for a title: the same for titles that differ only in letter case.
std::string SocketName(const std::wstring& title)
{
    std::wstring lower = title;
    for (WCHAR& c : lower)
        c = static_cast<WCHAR>(std::towlower(c));
    std::string text = WideToAnsi(lower);
    // Windows of one user's session only; '@' ends the session's tag.
    std::string session = platform::SessionTag();
    std::string name = "kvplatform-window-" + std::to_string(getuid()) + "-" +
                       (session.empty() ? std::string() : session + "@");
    constexpr size_t kRoom = sizeof(sockaddr_un::sun_path) - 1;  // the leading zero byte
    if (name.size() + text.size() > kRoom) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a over the whole title
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(hash));
        text = text.substr(0, kRoom - name.size() - std::strlen(suffix)) + suffix;
    }
    return name + text;
}

socklen_t Address(const std::string& name, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path + 1, name.data(), name.size());  // abstract: leading zero
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Writes exactly `size` bytes, waiting until `deadline` at most.
bool WriteAll(int fd, const void* data, size_t size, Clock::time_point deadline)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait = {fd, POLLOUT, 0};
        int ready = poll(&wait, 1, int(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t done = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= size_t(done);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The receiving side: published windows and the listener thread.

struct Publication {
    int fd = -1;
    std::wstring title;
};

struct Published {
    std::mutex lock;
    std::map<HWND, Publication> windows;  // guarded by lock
    int wake = -1;                        // eventfd that tells the listener the set changed
    bool listening = false;               // guarded by lock
};

Published& Pub()
{
    static Published* published = new Published;  // lives until the process ends
    return *published;
}

// One connection from another process, read as its bytes come. The listener thread's own.
struct Connection {
    int fd = -1;
    HWND window = nullptr;
    Clock::time_point deadline;  // the whole message by then
    Request request = {};
    size_t headerBytes = 0;  // of the request read so far
    std::vector<BYTE> data;  // grows as the data arrives
    size_t dataBytes = 0;    // of the data read so far
};

enum class Progress { Waiting, Complete, Dropped };

// Reads what the peer has sent, without waiting for more.
Progress ReadSome(Connection& c)
{
    size_t budget = kReadPerTurn;
    while (c.headerBytes < sizeof c.request) {
        ssize_t done = recv(c.fd, reinterpret_cast<char*>(&c.request) + c.headerBytes,
                            sizeof c.request - c.headerBytes, MSG_DONTWAIT);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno == EAGAIN)
            return Progress::Waiting;
        if (done <= 0)
            return Progress::Dropped;  // FindWindowW's probe closes without writing
        c.headerBytes += size_t(done);
        if (c.headerBytes < sizeof c.request)
            continue;
        if (c.request.magic != kMagic || c.request.message != WM_COPYDATA ||
            c.request.cbData > kMaxCopyData) {
            return Progress::Dropped;
        }
    }
    const size_t announced = c.request.cbData;
    while (c.dataBytes < announced) {
        if (budget == 0)
            return Progress::Waiting;
        if (c.dataBytes == c.data.size()) {
            const size_t grown = std::max(kFirstDataChunk, 2 * c.data.size());
            c.data.resize(std::min(announced, grown));
        }
        const size_t room = std::min(c.data.size() - c.dataBytes, budget);
        ssize_t done = recv(c.fd, c.data.data() + c.dataBytes, room, MSG_DONTWAIT);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno == EAGAIN)
            return Progress::Waiting;
        if (done <= 0)
            return Progress::Dropped;
        c.dataBytes += size_t(done);
        budget -= size_t(done);
    }
    return Progress::Complete;
}

bool IsPublishedL(Published& pub, HWND window, int fd)
{
    auto it = pub.windows.find(window);
    return it != pub.windows.end() && (fd < 0 || it->second.fd == fd);
}

// Sends a whole message to its window and writes back the answer. The window may have been
// withdrawn meanwhile: its sender is then answered by the closed connection, as when the window
// is gone before it was reached.
void Deliver(Connection& c)
{
    {
        std::lock_guard<std::mutex> guard(Pub().lock);
        if (!IsPublishedL(Pub(), c.window, -1))
            return;
    }
    COPYDATASTRUCT copy = {};
    copy.dwData = static_cast<ULONG_PTR>(c.request.dwData);
    copy.cbData = c.request.cbData;
    copy.lpData = c.request.cbData ? c.data.data() : nullptr;
    // The sender's window names nothing here; it arrives as the number it is.
    LRESULT result = SendMessageW(c.window, WM_COPYDATA, static_cast<WPARAM>(c.request.wParam),
                                  reinterpret_cast<LPARAM>(&copy));
    int64_t answer = result;
    // Eight bytes into the connection's empty send buffer: a peer that does not read them is
    // not waited for.
    ssize_t ignored = send(c.fd, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

// The window listener: one thread that takes the connections of every published window and
// reads all of them together, so that no peer, however slowly it writes, holds up another's
// message. Its only blocking wait is the poll, which the publication set's changes wake; a
// message is sent to its window from here once it has arrived whole.
void Listen()
{
    pthread_setname_np(pthread_self(), "window listener");
    Published& pub = Pub();
    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> waits;
        std::vector<HWND> owners;  // for the listening sockets, which follow the wake
        waits.push_back(pollfd{pub.wake, POLLIN, 0});
        owners.push_back(nullptr);
        if (connections.size() < kMaxConnections) {
            std::lock_guard<std::mutex> guard(pub.lock);
            for (const auto& [window, publication] : pub.windows) {
                waits.push_back(pollfd{publication.fd, POLLIN, 0});
                owners.push_back(window);
            }
        }
        const size_t firstConnection = waits.size();
        Clock::time_point soonest = Clock::time_point::max();
        for (const Connection& c : connections) {
            waits.push_back(pollfd{c.fd, POLLIN, 0});
            soonest = std::min(soonest, c.deadline);
        }
        int timeout = -1;
        if (soonest != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now());
            timeout = int(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        if (poll(waits.data(), waits.size(), timeout) < 0)
            continue;
        if (waits[0].revents & POLLIN) {
            uint64_t count;
            ssize_t ignored = read(pub.wake, &count, sizeof count);
            (void)ignored;
        }

        // What the connections sent is read first, so that a message that arrived whole in
        // time is served even when the listener comes to it after its deadline.
        std::vector<size_t> finished;  // indexes into connections of those that end now
        std::vector<size_t> complete;
        for (size_t i = firstConnection; i < waits.size(); ++i) {
            if (!waits[i].revents)
                continue;
            const size_t index = i - firstConnection;
            const Progress progress = ReadSome(connections[index]);
            if (progress == Progress::Complete)
                complete.push_back(index);
            if (progress != Progress::Waiting)
                finished.push_back(index);
        }
        for (size_t index : complete)
            Deliver(connections[index]);
        const Clock::time_point now = Clock::now();
        for (size_t index = 0; index < connections.size(); ++index) {
            if (connections[index].deadline <= now &&
                std::find(finished.begin(), finished.end(), index) == finished.end()) {
                finished.push_back(index);
            }
        }
        std::sort(finished.begin(), finished.end());
        for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
            close(connections[*it].fd);
            connections.erase(connections.begin() + long(*it));
        }

        for (size_t i = 1; i < firstConnection; ++i) {
            if (!(waits[i].revents & POLLIN))
                continue;
            while (connections.size() < kMaxConnections) {
                int fd = -1;
                {
                    // The window may have been withdrawn (its socket closed) since the poll
                    // began.
                    std::lock_guard<std::mutex> guard(pub.lock);
                    if (!IsPublishedL(pub, owners[i], waits[i].fd))
                        break;
                    fd = accept4(waits[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                }
                if (fd < 0)
                    break;
                ucred peer = {};
                socklen_t length = sizeof peer;
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                    peer.uid != getuid()) {
                    close(fd);  // only the processes of the same user reach our windows
                    continue;
                }
                Connection c;
                c.fd = fd;
                c.window = owners[i];
                c.deadline = Clock::now() + std::chrono::milliseconds(g_receiveTimeout.load());
                connections.push_back(std::move(c));
            }
        }
    }
}

void WakeListenerL(Published& pub)
{
    if (!pub.listening) {
        pub.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        pub.listening = true;
        std::thread(Listen).detach();
        return;
    }
    uint64_t one = 1;
    ssize_t ignored = write(pub.wake, &one, sizeof one);
    (void)ignored;
}

void WithdrawL(Published& pub, HWND window)
{
    auto it = pub.windows.find(window);
    if (it == pub.windows.end())
        return;
    // The listener's poll may still hold the socket after the close, which would leave the
    // name reachable for a moment: shutting it down first refuses every later connection.
    shutdown(it->second.fd, SHUT_RDWR);
    close(it->second.fd);
    pub.windows.erase(it);
    WakeListenerL(pub);
}

// ---------------------------------------------------------------------------------------------
// The sending side: handles for other processes' windows.

struct Remotes {
    std::mutex lock;
    std::map<HWND, std::wstring> titles;  // guarded by lock
    uintptr_t next = kFirstRemoteHandle;  // guarded by lock
};

Remotes& Rem()
{
    static Remotes* remotes = new Remotes;  // lives until the process ends
    return *remotes;
}

int Connect(const std::wstring& title)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address;
    socklen_t length = Address(SocketName(title), &address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void PublishTitle(HWND window, const std::wstring& title)
{
    Published& pub = Pub();
    std::lock_guard<std::mutex> guard(pub.lock);
    auto it = pub.windows.find(window);
    if (it != pub.windows.end() && it->second.title == title)
        return;
    WithdrawL(pub, window);
    if (title.empty())
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_un address;
    socklen_t length = Address(SocketName(title), &address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close(fd);  // another window (of any process) has the title: it keeps it
        return;
    }
    pub.windows[window] = Publication{fd, title};
    WakeListenerL(pub);
}

void WithdrawTitle(HWND window)
{
    Published& pub = Pub();
    std::lock_guard<std::mutex> guard(pub.lock);
    WithdrawL(pub, window);
}

bool IsRemoteWindow(HWND window)
{
    if (reinterpret_cast<uintptr_t>(window) < kFirstRemoteHandle)
        return false;
    Remotes& rem = Rem();
    std::lock_guard<std::mutex> guard(rem.lock);
    return rem.titles.count(window) != 0;
}

HWND FindRemoteWindow(const std::wstring& title)
{
    int fd = Connect(title);
    if (fd < 0)
        return nullptr;
    close(fd);  // the probe: the window exists now
    Remotes& rem = Rem();
    std::lock_guard<std::mutex> guard(rem.lock);
    for (const auto& [handle, known] : rem.titles) {
        if (SocketName(known) == SocketName(title))
            return handle;
    }
    HWND handle = reinterpret_cast<HWND>(rem.next);
    rem.next += 2;
    rem.titles[handle] = title;
    return handle;
}

LRESULT SendToRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::wstring title;
    {
        Remotes& rem = Rem();
        std::lock_guard<std::mutex> guard(rem.lock);
        auto it = rem.titles.find(window);
        if (it != rem.titles.end())
            title = it->second;
    }
    auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message != WM_COPYDATA || !copy || copy->cbData > kMaxCopyData ||
        (copy->cbData && !copy->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int fd = Connect(title);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // the window or its process is gone
        return 0;
    }
    Request request = {kMagic, message, uint64_t(wParam), uint64_t(copy->dwData), copy->cbData, 0};
    // The time-out covers the whole exchange: the message and its answer.
    DWORD timeout = g_sendTimeout.load();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    bool sent = WriteAll(fd, &request, sizeof request, deadline) &&
                (copy->cbData == 0 || WriteAll(fd, copy->lpData, copy->cbData, deadline));
    if (!sent) {
        close(fd);
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    // Waits for the answer as a cross-thread send does: what other threads send to this
    // thread's windows is handled meanwhile.
    std::shared_ptr<ThreadState> me = CurrentThread();
    int64_t answer = 0;
    size_t got = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(G().lock);
            while (DeliverNextSentL(me.get(), lock)) {
            }
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            close(fd);
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, int(std::min<long long>(left, 10))) <= 0)
            continue;
        ssize_t done = recv(fd, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
        if (done < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (done <= 0) {
            close(fd);  // the window went away before it answered
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        got += size_t(done);
        if (got == sizeof answer)
            break;
    }
    close(fd);
    return static_cast<LRESULT>(answer);
}

}  // namespace platform::user

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    using namespace platform::user;
    auto sameText = [](const std::wstring& a, const wchar_t* b) {
        size_t n = std::wcslen(b);
        if (a.size() != n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::towlower(a[i]) != std::towlower(b[i]))
                return false;
        }
        return true;
    };
    {
        std::lock_guard<std::mutex> guard(G().lock);
        for (Window* w : G().topLevels) {
            if (w->destroying || w->gone)
                continue;
            if (windowName && !sameText(w->text, windowName))
                continue;
            if (className) {
                const WindowClass* wc = w->windowClass.get();
                bool match = IS_INTRESOURCE(className)
                                 ? wc && wc->atom == ATOM(reinterpret_cast<ULONG_PTR>(className))
                                 : wc && sameText(wc->name, className);
                if (!match)
                    continue;
            }
            return w->handle;
        }
    }
    // Another process's window is known by its title only.
    if (!className && windowName && *windowName)
        return FindRemoteWindow(windowName);
    return nullptr;
}

namespace platform::testing {

void SetCrossProcessSendTimeout(DWORD milliseconds)
{
    platform::user::g_sendTimeout =
        milliseconds ? milliseconds : platform::user::kDefaultSendTimeoutMs;
}

void SetCrossProcessReceiveTimeout(DWORD milliseconds)
{
    platform::user::g_receiveTimeout =
        milliseconds ? milliseconds : platform::user::kDefaultReceiveTimeoutMs;
}

int ConnectToWindowTitle(const std::wstring& title)
{
    return platform::user::Connect(title);
}

}  // namespace platform::testing
