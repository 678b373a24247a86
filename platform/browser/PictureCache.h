// The two caches of a browser's pictures: decoded pictures in memory, and fetched bodies on
// disk with the time until which the server let them be used.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Picture.h"

namespace platform::browser {

// Decoded pictures by URL, at most `capBytes` of pixels; the least recently used go first. The
// pictures themselves live on while a page's image holds them. One thread only.
class MemoryCache {
public:
    explicit MemoryCache(size_t capBytes) : m_cap(capBytes) {}
    std::shared_ptr<Picture> Find(const std::string& url);
    void Put(const std::string& url, std::shared_ptr<Picture> picture);
    size_t Bytes() const { return m_bytes; }

private:
    using Entry = std::pair<std::string, std::shared_ptr<Picture>>;
    size_t m_cap;
    size_t m_bytes = 0;
    std::list<Entry> m_order;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_entries;
};

// A header's value as one line (of a request or a cache entry): line breaks and other control
// characters go.
std::string OneLine(std::string text);

// How long a response may be used, from its Cache-Control and Expires headers (either may be
// empty): the time in seconds since 1970 until which it is fresh, or -1 when it must not be
// stored at all. Seven days when the server says nothing.
int64_t FreshUntil(const std::string& cacheControl, const std::string& expires, int64_t now);

// The largest entry a disk cache keeps, in bytes: a body of at most 1 MiB (the most a picture
// may take) after a head of at most 64 KiB (its address and validators). Nothing larger is
// stored, and a larger file is no entry.
constexpr size_t kMaxCacheEntry = (1u << 20) + (64u << 10);

// Bodies by URL in files of one folder, at most `capBytes` in all (the oldest written go first).
// Each entry is written whole or not at all: into a partial file of its own, named after the
// entry, the writing process and thread ("<entry>.part<pid>-<thread>"), then renamed into place.
// Any thread; several processes may share the folder, and the cap holds for what the folder
// holds in all, whoever wrote it, partial files included (give or take a hundredth of the cap for
// each other process writing at the same time).
class DiskCache {
public:
    DiskCache(std::string folder, uint64_t capBytes);

    struct Entry {
        std::string body;
        int64_t freshUntil = 0;
        // The server's validators (ETag, Last-Modified), for asking whether a stale entry is
        // still good; empty when it gave none.
        std::string etag;
        std::string lastModified;
        // The file Read found the entry in; Write ignores them.
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Measures the folder and removes the partial files that writers left behind: those of
    // processes that no longer run, and those older than a few minutes (their process may be
    // another by now); a young one of a running process is its writer's and stays. Only plain
    // files are removed, none through a link. Called once, when the cache opens, on a thread that
    // may wait for the disk.
    void Open();
    // Only a regular file is read, never a link, a pipe or a device (which could keep the
    // reading thread waiting for ever); anything else at an entry's place is a miss.
    bool Read(const std::string& url, Entry* entry) const;
    // Whatever else is at the entry's place (a link, which is not followed, a folder with all it
    // holds, a pipe) is removed first, so that the entry takes its place.
    void Write(const std::string& url, const Entry& entry);
    // Removes the entry that Read gave, unless its file has been replaced since (another viewer
    // may have stored a good one meanwhile).
    void Remove(const std::string& url, const Entry& entry);

    // $PLATFORM_HOME/cache, else $XDG_CACHE_HOME/kvplatform, else ~/.cache/kvplatform, each
    // followed by /pictures; empty when there is no home to put it in.
    static std::string DefaultFolder();

private:
    static std::string NameOf(const std::string& url);
    std::string PathOf(const std::string& url) const;
    void Trim(bool sweep = false);

    // What tells whether anyone else changed the folder since this cache last did: the folder's
    // identity and modification time.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };
    bool StampFolder(Stamp* stamp) const;

    std::string m_folder;
    uint64_t m_cap;
    // Serializes this cache's writes, so that its own changes to the folder fall between two
    // looks at the folder's stamp.
    std::mutex m_lock;
    // What the folder holds, in bytes, as last measured and counted since; -1 until measured.
    // Guarded by m_lock.
    int64_t m_bytes = -1;
    // Whether another process (or cache) changed the folder since it was last measured, and the
    // bytes this cache wrote since then. Guarded by m_lock.
    bool m_changedElsewhere = false;
    uint64_t m_writtenSinceMeasured = 0;
    Stamp m_stamp;  // the folder after this cache's last change; guarded by m_lock
};

}  // namespace platform::browser
