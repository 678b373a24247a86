// A browser's picture loads. Two work threads read files, look into the disk cache, decode and
// write the disk cache; one network thread drives every http(s) transfer through one libcurl
// multi handle. The network thread sends at most two requests to a server (a host and a port) at
// once; the others wait in its own queue for that server, so that libcurl never holds a transfer
// back (its time limit would run while it waits). A load moves from the window thread to a work
// thread, possibly to the network thread and back to a work thread (and once more to the network
// thread when a stored copy that "not modified" kept turns out damaged), and its result to the
// window thread; a cancelled load is dropped wherever it is, queued or under way.
#include "ImageLoader.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "Page.h"
#include "PictureCache.h"
#include "platform/testing.h"

namespace platform::browser {

namespace {

constexpr size_t kMaxBody = 1u << 20;
constexpr size_t kMemoryCap = 64u << 20;
constexpr uint64_t kDiskCap = 200ull << 20;
constexpr int kWorkThreads = 2;
constexpr long kConnectionsPerServer = 2;
constexpr int kMaxRedirects = 5;
constexpr DWORD kConnectTimeout = 10000;  // ms
constexpr DWORD kTotalTimeout = 30000;    // ms

std::atomic<DWORD> g_connectTimeout{kConnectTimeout};
std::atomic<DWORD> g_totalTimeout{kTotalTimeout};
std::atomic<size_t> g_memoryCap{kMemoryCap};
std::atomic<uint64_t> g_diskCap{kDiskCap};

// PLATFORM_OFFLINE set to anything but "" or "0": only the loopback range is reached. Read by
// each loader once, on the window's thread.
bool OfflineFromEnvironment()
{
    const char* value = std::getenv("PLATFORM_OFFLINE");
    return value && value[0] && std::strcmp(value, "0") != 0;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The scheme and host of an absolute URL, lower case; false for what is no URL.
bool SplitUrl(const std::string& url, std::string* scheme, std::string* host)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
              CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        *scheme = Lower(part);
        curl_free(part);
    } else {
        ok = false;
    }
    part = nullptr;
    host->clear();
    if (ok && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        *host = Lower(part);
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return ok;
}

// A host named by a literal loopback address or "localhost": reaching it needs no name lookup.
bool LoopbackHost(std::string host)
{
    if (host == "localhost")
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool LoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) ==
               127;
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

// Offline, the last guard: no socket is opened towards anything but the loopback range.
curl_socket_t OpenLoopbackSocket(void*, curlsocktype, curl_sockaddr* address)
{
    if (!LoopbackAddress(&address->addr))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

// Whether a load may go to `url` (its first address or a redirect's): http(s) only, and only
// the loopback range while offline. The reason otherwise.
bool NetworkAllowed(const std::string& url, bool offline, std::string* why)
{
    std::string scheme, host;
    if (!SplitUrl(url, &scheme, &host) || (scheme != "http" && scheme != "https")) {
        *why = "only http and https addresses are fetched";
        return false;
    }
    if (offline && !LoopbackHost(host)) {
        *why = "offline";
        return false;
    }
    return true;
}

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
// How far libcurl's reckoning of a request's time may lag the loader's (rounding).
constexpr Milliseconds kClockSlack{20};

// The key of the queue a request to `url` waits in: its server, the host name and the port (the
// scheme's own when the address names none), whatever the scheme. Two ports of one host are two
// servers, which answer each on its own.
std::string ServerKey(const std::string& url)
{
    std::string key;
    CURLU* parsed = curl_url();
    if (!parsed)
        return key;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            key = Lower(part);
            curl_free(part);
        }
        part = nullptr;
        if (curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            key += ":" + std::string(part);
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
    return key;
}

int64_t Now()
{
    return int64_t(std::time(nullptr));
}

void EnsureCurl()
{
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)started;
}

}  // namespace

const std::string& ImageLoader::DefaultUserAgent()
{
    static const std::string agent = KV_USER_AGENT;
    return agent;
}

// One load, shared by the threads it passes through; its fields are used by one thread at a
// time, handed on under the loader's lock, except `cancelled`.
struct PictureLoad {
    uint64_t id = 0;
    uint64_t owner = 0;
    std::string url;      // as asked for: the caches' key
    std::string address;  // where the network goes now, after redirects
    std::atomic<bool> cancelled{false};
    bool network = false;  // http(s)
    bool fetched = false;  // the network thread is done with it

    DiskCache::Entry stale;  // what the disk cache held, used when the network fails
    bool haveStale = false;

    // The network thread's.
    CURL* easy = nullptr;
    int redirects = 0;
    std::string server;       // the server whose queue or connection the load holds now
    bool redirected = false;  // `address` is a redirect's, waiting to be fetched
    // The load's time limit, over all its requests: what is left of it between requests, and
    // when it ends while a request is out. Time in the server's queue does not count.
    Milliseconds limit{0};
    Milliseconds left{0};
    Clock::time_point deadline;
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
    // The network's outcome: a body to decode, or why not.
    bool transportFailed = false;  // no answer at all: no status, no body
    curl_slist* conditions = nullptr;  // the stale entry's validators, asked about
    long status = 0;
    std::string cacheControl;
    std::string expires;
    std::string etag;
    std::string lastModified;
    std::string error;

    ~PictureLoad() { curl_slist_free_all(conditions); }
};

struct ImageLoader::State {
    std::mutex lock;
    std::condition_variable workWake;
    HWND window = nullptr;
    UINT message = 0;
    bool offline = OfflineFromEnvironment();
    std::string userAgent;
    bool posted = false;
    bool stopping = false;
    uint64_t nextId = 1;
    std::deque<std::shared_ptr<PictureLoad>> work;      // for the work threads
    std::deque<std::shared_ptr<PictureLoad>> incoming;  // for the network thread
    std::unordered_map<uint64_t, std::shared_ptr<PictureLoad>> live;
    std::vector<LoadResult> results;

    MemoryCache memory{g_memoryCap};  // the window thread's
    DiskCache disk{DiskCache::DefaultFolder(), g_diskCap};
    CURLM* multi = nullptr;
    std::vector<std::thread> threads;

    // Under `lock`: the load's result, unless it was cancelled; the window hears of it.
    void Deliver(const std::shared_ptr<PictureLoad>& load, std::shared_ptr<Picture> picture,
                 std::string error)
    {
        if (load->cancelled || !live.erase(load->id))
            return;
        results.push_back({load->id, load->url, std::move(picture), std::move(error)});
        if (!posted && window) {
            posted = true;
            PostMessageW(window, message, 0, 0);
        }
    }
    void Finish(const std::shared_ptr<PictureLoad>& load, std::shared_ptr<Picture> picture,
                std::string error)
    {
        std::lock_guard<std::mutex> hold(lock);
        Deliver(load, std::move(picture), std::move(error));
    }

    void WorkThread();
    void Prepare(const std::shared_ptr<PictureLoad>& load);
    void Conclude(const std::shared_ptr<PictureLoad>& load);
    void Refetch(const std::shared_ptr<PictureLoad>& load);
    void NetworkThread();
    void Start(PictureLoad* load);
    void Done(PictureLoad* load, CURLcode code);
    void Stop(PictureLoad* load);
    void HandBack(std::shared_ptr<PictureLoad> load);
};

// ---- the work threads

void ImageLoader::State::WorkThread()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        workWake.wait(hold, [&] { return stopping || !work.empty(); });
        if (stopping)
            return;
        std::shared_ptr<PictureLoad> load = std::move(work.front());
        work.pop_front();
        if (load->cancelled)
            continue;
        hold.unlock();
        if (load->fetched)
            Conclude(load);
        else
            Prepare(load);
        hold.lock();
    }
}

// A file is read and decoded; an http(s) address is served from the disk cache while fresh,
// else it goes to the network.
void ImageLoader::State::Prepare(const std::shared_ptr<PictureLoad>& load)
{
    std::string error;
    if (!load->network) {
        std::string path = FileOfUrl(Utf8ToWide(load->url));
        // Only plain files: a pipe or a device could keep this thread reading for ever.
        std::error_code ignored;
        if (path.empty() || !std::filesystem::is_regular_file(path, ignored))
            return Finish(load, nullptr, "cannot read the file");
        // Read to the size the file has, one byte past the limit at most: a file that grew
        // since still reads whole, or is found too large.
        uintmax_t size = std::filesystem::file_size(path, ignored);
        if (size == uintmax_t(-1))
            size = 0;
        if (size > kMaxBody)
            return Finish(load, nullptr, "the file is larger than 1 MB");
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return Finish(load, nullptr, "cannot read the file");
        std::string data(size_t(size) + 1, '\0');
        file.read(data.data(), std::streamsize(data.size()));
        size_t got = size_t(file.gcount());
        while (got == data.size() && data.size() <= kMaxBody) {
            data.resize(std::min(data.size() * 2, kMaxBody + 1));
            file.read(data.data() + got, std::streamsize(data.size() - got));
            got += size_t(file.gcount());
        }
        data.resize(got);
        if (data.size() > kMaxBody)
            return Finish(load, nullptr, "the file is larger than 1 MB");
        auto picture = DecodePicture(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                     &error, &load->cancelled);
        return Finish(load, std::move(picture), error);
    }
    load->haveStale = disk.Read(load->url, &load->stale);
    if (load->haveStale && load->stale.freshUntil > Now()) {
        const std::string& body = load->stale.body;
        auto picture = DecodePicture(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                     &error, &load->cancelled);
        if (picture)
            return Finish(load, std::move(picture), "");
        load->haveStale = false;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (load->cancelled || stopping)
        return;
    incoming.push_back(load);
    curl_multi_wakeup(multi);
}

// After the network: a good body is decoded and stored. A fetch that gave no picture (no answer,
// an error status, a body that is no picture) falls back on what the disk cache held, however
// old: a server that is down or answers garbage leaves the pictures seen before.
void ImageLoader::State::Conclude(const std::shared_ptr<PictureLoad>& load)
{
    std::string error = load->error;
    // The server's answer to a fetch, or to the question whether the stale entry is still good;
    // only a request that named the entry by its validators asked that question.
    bool unchanged =
        !load->transportFailed && load->status == 304 && load->haveStale && load->conditions;
    if (!load->transportFailed && (load->status == 200 || unchanged)) {
        DiskCache::Entry entry;
        entry.body = unchanged ? load->stale.body : std::move(load->body);
        const std::string& body = entry.body;
        auto picture = DecodePicture(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                     &error, &load->cancelled);
        if (picture) {
            entry.freshUntil = FreshUntil(load->cacheControl, load->expires, Now());
            entry.etag = unchanged && load->etag.empty() ? load->stale.etag : load->etag;
            entry.lastModified = unchanged && load->lastModified.empty()
                                     ? load->stale.lastModified
                                     : load->lastModified;
            if (entry.freshUntil >= 0)
                disk.Write(load->url, entry);
            return Finish(load, std::move(picture), "");
        }
        // The stored copy the server vouched for no longer decodes: it goes, and the picture is
        // fetched once more without naming it. (A decoding a cancel ended proves nothing.)
        if (unchanged && !load->cancelled) {
            disk.Remove(load->url, load->stale);
            return Refetch(load);
        }
    }
    if (load->haveStale) {
        const std::string& body = load->stale.body;
        std::string ignored;
        auto picture = DecodePicture(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                     &ignored, &load->cancelled);
        if (picture)
            return Finish(load, std::move(picture), "");
    }
    Finish(load, nullptr, error);
}

// A load goes back to the network for a plain fetch, without validators and without the stored
// copy to fall back on, with what is left of its time limit. A 304 to it names no copy, so this
// happens once at most.
void ImageLoader::State::Refetch(const std::shared_ptr<PictureLoad>& load)
{
    load->haveStale = false;
    load->stale = DiskCache::Entry();
    curl_slist_free_all(load->conditions);
    load->conditions = nullptr;
    load->fetched = false;
    load->redirects = 0;
    load->status = 0;
    load->error.clear();
    load->left = std::chrono::duration_cast<Milliseconds>(load->deadline - Clock::now());
    std::lock_guard<std::mutex> hold(lock);
    if (load->cancelled || stopping)
        return;
    incoming.push_back(load);
    curl_multi_wakeup(multi);
}

// ---- the network thread

namespace {

size_t Receive(char* data, size_t size, size_t count, void* user)
{
    auto* load = static_cast<PictureLoad*>(user);
    size_t bytes = size * count;
    if (load->cancelled || load->body.size() + bytes > kMaxBody)
        return 0;  // ends the transfer with a write error
    load->body.append(data, bytes);
    return bytes;
}

std::string TimedOut(const PictureLoad& load)
{
    return "timed out: no picture within " + std::to_string(load.limit.count()) + " ms";
}

std::string HeaderOf(CURL* easy, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header)
        return std::string();
    return header->value ? header->value : "";
}

}  // namespace

void ImageLoader::State::Start(PictureLoad* load)
{
    if (!load->easy) {
        load->easy = curl_easy_init();
        if (!load->easy) {
            load->error = "out of memory";
            load->transportFailed = true;
            return;
        }
    }
    CURL* e = load->easy;
    load->body.clear();
    load->errorText[0] = 0;
    // The request goes out now: the rest of the load's time limit starts to run. libcurl takes 0
    // for no limit, so a load with no time left never reaches it.
    if (load->left.count() <= 0) {
        load->error = TimedOut(*load);
        load->transportFailed = true;
        curl_easy_cleanup(e);
        load->easy = nullptr;
        return;
    }
    load->deadline = Clock::now() + load->left;
    curl_easy_setopt(e, CURLOPT_URL, load->address.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, load);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A transfer ended while its name is being looked up leaves the lookup's thread behind
    // rather than waiting for it, so that cancelling never waits for a slow name server.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one by one, so that each address is checked first.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectTimeout.load()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(load->left.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, load);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, load->errorText);
    // A stale entry with validators is asked about rather than fetched again blindly.
    if (load->haveStale && !load->conditions) {
        if (!load->stale.etag.empty())
            load->conditions =
                curl_slist_append(load->conditions, ("If-None-Match: " + load->stale.etag).c_str());
        if (!load->stale.lastModified.empty())
            load->conditions = curl_slist_append(
                load->conditions, ("If-Modified-Since: " + load->stale.lastModified).c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, load->conditions);
    if (offline) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenLoopbackSocket);
    }
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        curl_easy_cleanup(e);
        load->easy = nullptr;
        load->error = "the transfer could not start";
        load->transportFailed = true;
    }
}

void ImageLoader::State::Stop(PictureLoad* load)
{
    if (load->easy) {
        curl_multi_remove_handle(multi, load->easy);
        curl_easy_cleanup(load->easy);
        load->easy = nullptr;
    }
}

// A transfer ended: a redirect's address is kept for the next request, which queues for its
// server again; anything else is the load's outcome, for a work thread.
void ImageLoader::State::Done(PictureLoad* load, CURLcode code)
{
    curl_multi_remove_handle(multi, load->easy);
    if (code == CURLE_OK) {
        curl_easy_getinfo(load->easy, CURLINFO_RESPONSE_CODE, &load->status);
        if (load->status == 304 && !load->conditions) {
            // "Not modified" answers a request that named the copy it holds; this one named none.
            load->error = "HTTP 304 (not modified) to a request that named no cached copy";
        } else if (load->status == 200 || load->status == 304) {
            load->cacheControl = HeaderOf(load->easy, "Cache-Control");
            load->expires = HeaderOf(load->easy, "Expires");
            load->etag = OneLine(HeaderOf(load->easy, "ETag"));
            load->lastModified = OneLine(HeaderOf(load->easy, "Last-Modified"));
        } else if (load->status >= 300 && load->status < 400) {
            char* next = nullptr;
            curl_easy_getinfo(load->easy, CURLINFO_REDIRECT_URL, &next);
            std::string why;
            load->left = std::chrono::duration_cast<Milliseconds>(load->deadline - Clock::now());
            if (!next)
                load->error = "a redirect without a new address";
            else if (++load->redirects > kMaxRedirects)
                load->error = "too many redirects";
            else if (!NetworkAllowed(next, offline, &why))
                load->error = "a redirect refused: " + why;
            else if (load->left.count() <= 0)
                load->error = TimedOut(*load);
            else {
                load->address = next;
                load->redirected = true;
                return;
            }
        } else {
            load->error = "the server answered " + std::to_string(load->status);
        }
    } else {
        load->transportFailed = true;
        load->error = load->errorText[0] ? load->errorText : curl_easy_strerror(code);
        if (code == CURLE_FILESIZE_EXCEEDED || code == CURLE_WRITE_ERROR) {
            load->transportFailed = false;
            load->error = "the body is larger than 1 MB";
        } else if (code == CURLE_OPERATION_TIMEDOUT &&
                   Clock::now() + kClockSlack >= load->deadline) {
            // libcurl counts from this request alone; the limit was the load's. (A connection
            // that timed out well before the load's limit keeps libcurl's own words.)
            load->error = TimedOut(*load);
        }
    }
    curl_easy_cleanup(load->easy);
    load->easy = nullptr;
}

// A load the network is done with goes back to a work thread.
void ImageLoader::State::HandBack(std::shared_ptr<PictureLoad> load)
{
    load->fetched = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        work.push_back(std::move(load));
    }
    workWake.notify_one();
}

void ImageLoader::State::NetworkThread()
{
    // A server's requests: how many are out, and the loads waiting for one of those to end.
    struct Server {
        int out = 0;
        std::deque<std::shared_ptr<PictureLoad>> waiting;
    };
    std::unordered_map<std::string, Server> servers;
    std::vector<std::shared_ptr<PictureLoad>> active;  // their requests are out
    // A waiting load's handle, kept from its previous request, is no longer the multi handle's.
    auto drop = [](PictureLoad* load) {
        curl_easy_cleanup(load->easy);
        load->easy = nullptr;
    };
    auto release = [&](const PictureLoad& load) {
        auto found = servers.find(load.server);
        if (found != servers.end() && --found->second.out <= 0 && found->second.waiting.empty())
            servers.erase(found);
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping)
                break;
            for (auto& load : incoming) {
                if (load->cancelled)
                    continue;
                load->address = load->url;
                load->server = ServerKey(load->url);
                // A load fetched once more keeps what is left of its time limit.
                if (load->limit.count() == 0)
                    load->limit = load->left = Milliseconds(g_totalTimeout.load());
                servers[load->server].waiting.push_back(std::move(load));
            }
            incoming.clear();
        }
        // Cancelled loads end here, under way or waiting; the others run.
        for (auto it = active.begin(); it != active.end();) {
            if ((*it)->cancelled) {
                Stop(it->get());
                release(**it);
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = servers.begin(); it != servers.end();) {
            auto& waiting = it->second.waiting;
            for (auto load = waiting.begin(); load != waiting.end();) {
                if ((*load)->cancelled) {
                    drop(load->get());
                    load = waiting.erase(load);
                } else {
                    ++load;
                }
            }
            if (it->second.out <= 0 && waiting.empty())
                it = servers.erase(it);
            else
                ++it;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            PictureLoad* load = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &load);
            Done(load, message->data.result);
        }
        // A redirect gives up its server's request and queues for its next server at the front,
        // being under way already; a load whose transfer ended goes back to a work thread.
        for (auto it = active.begin(); it != active.end();) {
            PictureLoad* load = it->get();
            if (load->redirected) {
                load->redirected = false;
                release(*load);
                load->server = ServerKey(load->address);
                servers[load->server].waiting.push_front(std::move(*it));
            } else if (!load->easy) {
                release(*load);
                HandBack(std::move(*it));
            } else {
                ++it;
                continue;
            }
            it = active.erase(it);
        }
        // Requests go out as their servers allow; one that cannot start is a load's outcome.
        for (auto& [name, server] : servers) {
            while (server.out < kConnectionsPerServer && !server.waiting.empty()) {
                std::shared_ptr<PictureLoad> load = std::move(server.waiting.front());
                server.waiting.pop_front();
                Start(load.get());
                if (load->easy) {
                    ++server.out;
                    active.push_back(std::move(load));
                } else {
                    HandBack(std::move(load));
                }
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& load : active)
        Stop(load.get());
    for (auto& [name, server] : servers)
        for (auto& load : server.waiting)
            drop(load.get());
}

// ---- the window thread's side

ImageLoader::ImageLoader(HWND window, UINT message, std::string userAgent)
    : m_state(std::make_unique<State>())
{
    EnsureCurl();
    State& s = *m_state;
    s.window = window;
    s.message = message;
    // A line break would start another header.
    userAgent = OneLine(std::move(userAgent));
    s.userAgent = userAgent.empty() ? DefaultUserAgent() : std::move(userAgent);
    s.multi = curl_multi_init();
    // The server queues alone keep a server to two requests at once; libcurl opens a connection
    // only when none to that server is free, so a server never has more connections than
    // requests out. A cap of libcurl's own would hold transfers back with their time running,
    // and through a proxy it would count the proxy's connections, which the plain http pictures
    // of every server share.
    // The first work thread opens the disk cache (a look at the whole folder) before it takes its
    // first load; the other takes loads meanwhile, and waits only to write an entry.
    for (int i = 0; i < kWorkThreads; ++i)
        s.threads.emplace_back([&s, i] {
            if (i == 0)
                s.disk.Open();
            s.WorkThread();
        });
    s.threads.emplace_back([&s] { s.NetworkThread(); });
}

ImageLoader::~ImageLoader()
{
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.stopping = true;
        s.window = nullptr;
        for (auto& [id, load] : s.live)
            load->cancelled = true;
        s.live.clear();
        s.work.clear();
        s.incoming.clear();
        curl_multi_wakeup(s.multi);
    }
    s.workWake.notify_all();
    for (std::thread& thread : s.threads)
        thread.join();
    curl_multi_cleanup(s.multi);
}

void ImageLoader::DetachWindow()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->window = nullptr;
}

uint64_t ImageLoader::Load(const std::string& url, uint64_t owner,
                           std::shared_ptr<Picture>* cached)
{
    State& s = *m_state;
    auto load = std::make_shared<PictureLoad>();
    load->url = url;
    load->owner = owner;
    *cached = s.memory.Find(url);
    std::string scheme, host, why;
    bool parsed = SplitUrl(url, &scheme, &host);
    load->network = parsed && (scheme == "http" || scheme == "https");
    std::lock_guard<std::mutex> hold(s.lock);
    load->id = s.nextId++;
    s.live[load->id] = load;
    if (*cached)
        s.Deliver(load, *cached, "");
    else if (url.empty())
        s.Deliver(load, nullptr, "no address");
    else if (!parsed || (scheme != "file" && !load->network))
        s.Deliver(load, nullptr, "only file, http and https addresses are loaded");
    else if (load->network && !NetworkAllowed(url, s.offline, &why))
        s.Deliver(load, nullptr, why);
    else {
        s.work.push_back(load);
        s.workWake.notify_one();
    }
    return load->id;
}

void ImageLoader::Cancel(uint64_t id)
{
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    auto found = s.live.find(id);
    if (found == s.live.end())
        return;
    found->second->cancelled = true;
    s.live.erase(found);
    curl_multi_wakeup(s.multi);
}

void ImageLoader::CancelOwner(uint64_t owner)
{
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto it = s.live.begin(); it != s.live.end();) {
        if (it->second->owner == owner) {
            it->second->cancelled = true;
            it = s.live.erase(it);
        } else {
            ++it;
        }
    }
    curl_multi_wakeup(s.multi);
}

std::vector<LoadResult> ImageLoader::TakeResults()
{
    State& s = *m_state;
    std::vector<LoadResult> results;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        results.swap(s.results);
        s.posted = false;
    }
    for (const LoadResult& result : results)
        if (result.picture)
            s.memory.Put(result.url, result.picture);
    return results;
}

}  // namespace platform::browser

namespace platform::testing {

void SetPictureLoadTimeouts(DWORD connectMilliseconds, DWORD totalMilliseconds)
{
    using namespace platform::browser;
    g_connectTimeout = connectMilliseconds ? connectMilliseconds : kConnectTimeout;
    g_totalTimeout = totalMilliseconds ? totalMilliseconds : kTotalTimeout;
}

void SetPictureCacheLimits(size_t memoryBytes, uint64_t diskBytes)
{
    using namespace platform::browser;
    g_memoryCap = memoryBytes ? memoryBytes : kMemoryCap;
    g_diskCap = diskBytes ? diskBytes : kDiskCap;
}

}  // namespace platform::testing
