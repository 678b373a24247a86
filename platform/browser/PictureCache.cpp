// The memory and disk caches of a browser's pictures.
#include "PictureCache.h"

#include <curl/curl.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "../kernel/paths.h"

namespace platform::browser {

std::shared_ptr<Picture> MemoryCache::Find(const std::string& url)
{
    auto found = m_entries.find(url);
    if (found == m_entries.end())
        return nullptr;
    m_order.splice(m_order.begin(), m_order, found->second);
    return found->second->second;
}

void MemoryCache::Put(const std::string& url, std::shared_ptr<Picture> picture)
{
    if (!picture || picture->Bytes() > m_cap)
        return;
    auto found = m_entries.find(url);
    if (found != m_entries.end()) {
        m_bytes -= found->second->second->Bytes();
        m_order.erase(found->second);
        m_entries.erase(found);
    }
    m_bytes += picture->Bytes();
    m_order.emplace_front(url, std::move(picture));
    m_entries[url] = m_order.begin();
    while (m_bytes > m_cap) {
        m_bytes -= m_order.back().second->Bytes();
        m_entries.erase(m_order.back().first);
        m_order.pop_back();
    }
}

namespace {

constexpr int64_t kDefaultLifetime = 7 * 24 * 3600;
const char kMagic[] = "KVPICTURE2\n";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

int64_t FreshUntil(const std::string& cacheControl, const std::string& expires, int64_t now)
{
    std::string directives = Lower(cacheControl);
    int64_t maxAge = -1;
    size_t pos = 0;
    while (pos <= directives.size()) {
        size_t comma = directives.find(',', pos);
        std::string item = Trimmed(
            directives.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (item == "no-store")
            return -1;
        if (item == "no-cache")
            maxAge = 0;
        else if (item.rfind("max-age=", 0) == 0 && maxAge != 0) {
            std::string digits = item.substr(8);
            if (!digits.empty() && digits.front() == '"' && digits.back() == '"' &&
                digits.size() > 1)
                digits = digits.substr(1, digits.size() - 2);
            if (!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit))
                maxAge = digits.size() > 12 ? int64_t(1e12) : std::stoll(digits);
            else
                maxAge = 0;
        }
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    if (maxAge >= 0)
        return now + maxAge;
    if (!Trimmed(expires).empty()) {
        // An Expires that cannot be read is a time in the past.
        time_t when = curl_getdate(Trimmed(expires).c_str(), nullptr);
        return when < 0 ? now : int64_t(when);
    }
    return now + kDefaultLifetime;
}

DiskCache::DiskCache(std::string folder, uint64_t capBytes)
    : m_folder(std::move(folder)), m_cap(capBytes)
{
}

std::string DiskCache::DefaultFolder()
{
    const char* home = std::getenv("PLATFORM_HOME");
    if (home && home[0])
        return std::string(home) + "/cache/pictures";
    std::string folder = UserFolder("XDG_CACHE_HOME", ".cache");
    return folder.empty() ? folder : folder + "/pictures";
}

std::string DiskCache::NameOf(const std::string& url)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.pic", static_cast<unsigned long long>(Fnv1a(url)));
    return name;
}

std::string DiskCache::PathOf(const std::string& url) const
{
    return m_folder + "/" + NameOf(url);
}

namespace {

// One line of an entry's head: what follows `at`, up to its line's end; false without one.
bool NextLine(const std::string& data, size_t* at, std::string* line)
{
    size_t end = data.find('\n', *at);
    if (end == std::string::npos)
        return false;
    *line = data.substr(*at, end - *at);
    *at = end + 1;
    return true;
}

}  // namespace

std::string OneLine(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }),
               text.end());
    return text;
}

// An entry: the magic line; the URL, the freshness time, the ETag and the Last-Modified time
// each on a line; then the body.
bool DiskCache::Read(const std::string& url, Entry* entry) const
{
    if (m_folder.empty())
        return false;
    // Opening a pipe without O_NONBLOCK waits for a writer; O_NOFOLLOW refuses a link to one (or
    // to anything else). Only then does fstat tell what was opened.
    int fd = ::open(PathOf(url).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        uint64_t(info.st_size) > kMaxCacheEntry) {
        ::close(fd);
        return false;
    }
    // Read to the size the file has, and a byte past the limit at most: a file that grew since
    // is still found too large.
    std::string data(size_t(info.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > kMaxCacheEntry)
                break;
            data.resize(std::min(data.size() * 2, kMaxCacheEntry + 1));
        }
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    data.resize(got);
    if (data.size() > kMaxCacheEntry)
        return false;
    std::string head = kMagic + url + "\n";
    if (data.compare(0, head.size(), head) != 0)
        return false;
    size_t at = head.size();
    std::string when;
    if (!NextLine(data, &at, &when) || !NextLine(data, &at, &entry->etag) ||
        !NextLine(data, &at, &entry->lastModified))
        return false;
    char* end = nullptr;
    long long fresh = std::strtoll(when.c_str(), &end, 10);
    if (when.empty() || *end)
        return false;
    entry->freshUntil = fresh;
    entry->body = data.substr(at);
    entry->device = info.st_dev;
    entry->inode = info.st_ino;
    return true;
}

bool DiskCache::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

// How deep a folder at an entry's place is emptied; one deeper is left, and so is the entry's
// place (the entry is then not stored).
constexpr int kMaxRemovedDepth = 16;

// Removes what `name` is in the folder `parent`: a file, a link (never followed) or anything but
// a folder is unlinked, a folder emptied first, each step relative to a folder opened without
// following a link, so that nothing outside `parent` is touched even when the tree changes
// meanwhile. True when `name` is gone.
bool RemoveAt(int parent, const char* name, int depth)
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR || depth <= 0)
        return false;
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* found = ::readdir(folder))
        if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0)
            names.push_back(found->d_name);
    for (const std::string& inner : names)
        RemoveAt(dirfd(folder), inner.c_str(), depth - 1);
    ::closedir(folder);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// How old a partial file may grow before it counts as left behind whoever wrote it: writing an
// entry takes milliseconds, and a process number may be another process's by then.
constexpr int64_t kPartialFileAge = 5 * 60;  // seconds

// The process that writes the partial file `name` ("<entry>.pic.part<pid>-<thread>"); false when
// the name is not a partial file's.
bool PartialWriter(const std::string& name, pid_t* writer)
{
    static const char kPart[] = ".pic.part";
    size_t at = name.find(kPart);
    if (at == std::string::npos)
        return false;
    std::string rest = name.substr(at + sizeof kPart - 1);
    size_t dash = rest.find('-');
    auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 20 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) ||
        !digits(rest.substr(dash + 1)))
        return false;
    long long pid = std::strtoll(rest.substr(0, dash).c_str(), nullptr, 10);
    // 0 and negative numbers name process groups, not a process.
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    *writer = pid_t(pid);
    return true;
}

// Whether a partial file written by `writer`, last changed at `changed`, was left behind.
bool LeftBehind(pid_t writer, const timespec& changed)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (int64_t(now.tv_sec) - int64_t(changed.tv_sec) > kPartialFileAge)
        return true;
    return ::kill(writer, 0) != 0 && errno == ESRCH;
}

}  // namespace

bool DiskCache::StampFolder(Stamp* stamp) const
{
    struct stat info {};
    if (::stat(m_folder.c_str(), &info) != 0)
        return false;
    stamp->device = info.st_dev;
    stamp->inode = info.st_ino;
    stamp->modified = info.st_mtim;
    return true;
}

void DiskCache::Write(const std::string& url, const Entry& entry)
{
    if (m_folder.empty())
        return;
    const std::string& body = entry.body;
    std::string head = kMagic + url + "\n" + std::to_string(entry.freshUntil) + "\n" +
                       OneLine(entry.etag) + "\n" + OneLine(entry.lastModified) + "\n";
    if (head.size() + body.size() > kMaxCacheEntry)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    std::error_code ignored;
    std::filesystem::create_directories(m_folder, ignored);
    // A folder changed by someone else since this cache's last change holds entries this
    // cache has not counted (or no longer holds ones it counted).
    Stamp now;
    if (!StampFolder(&now) || !(now == m_stamp))
        m_changedElsewhere = true;
    std::string path = PathOf(url);
    std::string temporary =
        path + ".part" + std::to_string(getpid()) + "-" +
        std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    // Whatever a killed writer of the same numbers left at that name goes first (a link is
    // removed, never written through), and the file is then made new.
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t done = 0;
    bool ok = WriteAll(fd, head.data(), head.size(), &done) &&
              WriteAll(fd, body.data(), body.size(), &done);
    // The entry's age is its write time, to the nanosecond: the file system's own stamps are
    // coarser, and entries written within one tick would not tell which came first.
    timespec written[2];
    clock_gettime(CLOCK_REALTIME, &written[0]);
    written[1] = written[0];
    ok = ok && ::futimens(fd, written) == 0;
    ok = ::close(fd) == 0 && ok;
    struct stat before {};
    bool present = ok && ::lstat(path.c_str(), &before) == 0;
    bool replaced = present && S_ISREG(before.st_mode);
    // A rename replaces a file or a link, but not a folder; whatever is no entry goes first.
    if (present && !replaced) {
        int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = folder >= 0 && RemoveAt(folder, NameOf(url).c_str(), kMaxRemovedDepth);
        if (folder >= 0)
            ::close(folder);
    }
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        StampFolder(&m_stamp);
        return;
    }
    if (m_bytes >= 0)
        m_bytes += int64_t(head.size() + body.size()) - (replaced ? int64_t(before.st_size) : 0);
    m_writtenSinceMeasured += head.size() + body.size();
    // Listing a full folder (some 20,000 entries) takes tens of milliseconds, too long for every
    // write while another viewer writes too. What the others changed is taken in once this
    // cache has written a hundredth of the cap since the last measure, so that the folder holds
    // at most about a hundredth of the cap more than the cap for each other viewer writing.
    if (m_changedElsewhere && m_writtenSinceMeasured >= m_cap / 100)
        m_bytes = -1;
    Trim();
    // A change by someone else between the look above and this one goes unnoticed until the
    // folder changes again (or the cap is reached, when the folder is measured anyway); on a file
    // system whose stamps are coarse, so does one within the same tick as this cache's.
    StampFolder(&m_stamp);
}

void DiskCache::Open()
{
    if (m_folder.empty())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_bytes = -1;
    Trim(true);
    StampFolder(&m_stamp);
}

void DiskCache::Remove(const std::string& url, const Entry& entry)
{
    if (m_folder.empty())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    Stamp now;
    if (!StampFolder(&now) || !(now == m_stamp))
        m_changedElsewhere = true;
    std::string path = PathOf(url);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == entry.device &&
        info.st_ino == entry.inode && ::unlink(path.c_str()) == 0 && m_bytes >= 0)
        m_bytes = std::max<int64_t>(0, m_bytes - int64_t(info.st_size));
    StampFolder(&m_stamp);
}

// Measures the folder when its size is not known, and whenever it holds more than the cap drops
// the oldest entries until it holds a tenth less, so that a full cache is not listed again at
// every write. Partial files count, but only `sweep` removes them, those left behind alone.
// Another process may remove files meanwhile: one gone already is as good as removed. Called
// under m_lock.
void DiskCache::Trim(bool sweep)
{
    if (m_bytes >= 0 && uint64_t(m_bytes) <= m_cap)
        return;
    struct Item {
        std::string name;
        int64_t size;
        timespec time;
    };
    std::vector<Item> items;
    int64_t total = 0;
    DIR* folder = ::opendir(m_folder.c_str());
    if (!folder)
        return;
    while (dirent* found = ::readdir(folder)) {
        std::string name = found->d_name;
        bool entry = name.size() >= 4 && name.compare(name.size() - 4, 4, ".pic") == 0;
        pid_t writer = 0;
        bool partial = !entry && PartialWriter(name, &writer);
        struct stat info {};
        if ((!entry && !partial) ||
            ::fstatat(dirfd(folder), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        // Should a link have taken the file's place since, unlinkat removes the link itself,
        // never what it points to.
        if (partial && sweep && LeftBehind(writer, info.st_mtim) &&
            (::unlinkat(dirfd(folder), found->d_name, 0) == 0 || errno == ENOENT))
            continue;
        if (entry)
            items.push_back({name, int64_t(info.st_size), info.st_mtim});
        total += int64_t(info.st_size);
    }
    if (uint64_t(total) > m_cap) {
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.time.tv_sec != b.time.tv_sec ? a.time.tv_sec < b.time.tv_sec
                                                  : a.time.tv_nsec < b.time.tv_nsec;
        });
        for (const Item& item : items) {
            if (uint64_t(total) <= m_cap - m_cap / 10)
                break;
            if (::unlinkat(dirfd(folder), item.name.c_str(), 0) == 0 || errno == ENOENT)
                total -= item.size;
        }
    }
    ::closedir(folder);
    m_bytes = total;
    m_changedElsewhere = false;
    m_writtenSinceMeasured = 0;
}

}  // namespace platform::browser
