// The loading of a browser's pictures: file: URLs read and http(s) URLs fetched through libcurl
// on threads of the loader's own, decoded there, and handed back to the browser window's thread
// by a posted message. Decoded pictures are kept in memory (least recently used dropped past a
// cap) and http(s) bodies on disk (PictureCache.h). At most two requests go to one server (a
// host and a port) at once; the others wait in the loader's queue for that server. An http(s)
// load fails when its picture has not come within its time limit (30 s), which counts over all
// its redirects but only while one of its requests is out, not while it waits in that queue.
//
// The window thread calls Load, Cancel, CancelOwner and TakeResults; nothing of it waits for the
// network, a file or a decoding. Destroying the loader cancels every load and joins its threads:
// every wait in them is woken by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Picture.h"
#include "platform/user.h"

namespace platform::browser {

struct LoadResult {
    uint64_t id = 0;
    std::string url;
    std::shared_ptr<Picture> picture;  // null after a failure
    std::string error;                 // why it failed, for the debug output
};

class ImageLoader {
public:
    // `message` is posted to `window` whenever results wait to be taken. Requests carry
    // `userAgent`, or DefaultUserAgent() when it is empty.
    ImageLoader(HWND window, UINT message, std::string userAgent = std::string());
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // No more messages are posted after this; results still wait to be taken.
    void DetachWindow();

    // Starts loading an absolute URL (file:, http:, https:) for `owner`. The result always comes
    // later, through TakeResults, never from within this call; *cached is the picture at once
    // when memory holds it (its result then follows as well).
    uint64_t Load(const std::string& url, uint64_t owner, std::shared_ptr<Picture>* cached);
    // Ends a load early: its result never comes. Loads already ended are ignored.
    void Cancel(uint64_t id);
    void CancelOwner(uint64_t owner);
    // The results that arrived since the last call, in order of arrival.
    std::vector<LoadResult> TakeResults();

    // The program's name and version, "Tessaly/1.0.0.2".
    static const std::string& DefaultUserAgent();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform::browser
