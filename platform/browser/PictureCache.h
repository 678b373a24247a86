// The two caches of a browser's pictures: decoded pictures in memory, and fetched bodies on
// disk with the time until which the server let them be used.
#pragma once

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

// Bodies by URL in files of one folder, at most `capBytes` in all (the oldest written go first).
// Each entry is written whole or not at all: into a file of its own, then renamed into place.
// Any thread; several processes may share the folder.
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
    };
    bool Read(const std::string& url, Entry* entry) const;
    void Write(const std::string& url, const Entry& entry);

    // $PLATFORM_HOME/cache, else $XDG_CACHE_HOME/kvplatform, else ~/.cache/kvplatform, each
    // followed by /pictures; empty when there is no home to put it in.
    static std::string DefaultFolder();

private:
    std::string PathOf(const std::string& url) const;
    void Trim();

    std::string m_folder;
    uint64_t m_cap;
    std::mutex m_lock;
    int64_t m_bytes = -1;  // guarded by m_lock; -1 until the folder was first measured
};

}  // namespace platform::browser
