// Reading the box structure of MP4 files by hand, for the readers that look at a recording's
// index before (or instead of) FFmpeg: big-endian fields read inside bounds, child boxes, and
// the walk over the top-level boxes with the movie box read whole. Every read is checked; no
// size a file states is trusted beyond the bytes that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace FilterCore {

// Reads up to `size` bytes at `offset` into `out` (resized to what was read); false when the
// read fails. A read at or past the end gives no bytes.
typedef std::function<bool(int64_t offset, size_t size, std::string* out)> ReadAtFunction;

namespace Mp4 {

constexpr uint32_t Tag(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// The largest movie box read whole: a ten-hour recording's index takes well under this.
constexpr uint64_t kMaxMoovBytes = 64u << 20;

// A bounded view of bytes; every read past its end gives false.
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;

    bool U32(size_t at, uint32_t* value) const
    {
        if (at > size || size - at < 4)
            return false;
        *value = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                 uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        return true;
    }
    bool U64(size_t at, uint64_t* value) const
    {
        uint32_t high = 0, low = 0;
        if (!U32(at, &high) || !U32(at + 4, &low))
            return false;
        *value = uint64_t(high) << 32 | low;
        return true;
    }
    Bytes Sub(size_t at, size_t length) const { return Bytes{data + at, length}; }
};

struct Box {
    uint32_t type = 0;
    Bytes payload;
};

// Splits `parent` into its child boxes. False for anything FFmpeg might read otherwise than as
// written: a size of 0 (to the parent's end), a size smaller than its header or running past
// the parent. Fewer than 8 bytes left at the end are padding and ignored.
bool Children(const Bytes& parent, std::vector<Box>* boxes);

// Splits `parent` into its child boxes as FFmpeg reads them: a size of 0 reaches to the
// parent's end, a box running past the parent is cut at its end, and a size smaller than its
// header ends the list. Never fails.
void ChildrenAsRead(const Bytes& parent, std::vector<Box>* boxes);

// One box of a file's top level, as the walk over them found it.
struct TopLevelBox {
    uint32_t type = 0;
    int64_t at = 0;     // byte offset of its header
    uint64_t size = 0;  // as stated, header included; a stated 0 is the rest of the file
    size_t header = 0;  // 8, or 16 with a 64-bit size
    bool cut = false;   // it runs past the end of the file, and is the last one walked
};

// Reads a file's top-level boxes in order, handing each to `visit`, which returns false to end
// the walk there. Reads that reach into the last `kTailBytes` of the file are answered from one
// read of that tail (a recording keeps its movie box at the end, and its header and payload
// then cost one wait for the storage instead of two); `Read` reads through the same cache.
class TopLevelWalk {
public:
    // The end of a file read in one piece once the walk reaches it.
    static constexpr int64_t kTailBytes = 1 << 20;

    TopLevelWalk(const ReadAtFunction& readAt, int64_t fileSize)
        : m_readAt(readAt), m_fileSize(fileSize)
    {
    }

    enum class Result {
        kEnd,      // the walk reached the end of the file, or a box cut by it
        kStopped,  // `visit` ended it
        kBroken,   // a read failed, or a header is no box header (a size below its header)
        kTooMany,  // more than `maxBoxes` boxes
    };
    Result Walk(int maxBoxes, const std::function<bool(const TopLevelBox&)>& visit);

    // Reads `size` bytes at `offset`; false when the read fails.
    bool Read(int64_t offset, size_t size, std::string* out);

    // Reads the payload of `box`, cut at the end of the file. False when the read fails or the
    // payload would exceed `maxBytes`.
    bool ReadPayload(const TopLevelBox& box, uint64_t maxBytes, std::string* out);

    int64_t FileSize() const { return m_fileSize; }

private:
    const ReadAtFunction& m_readAt;
    int64_t m_fileSize;
    std::string m_tail;
    int64_t m_tailAt = -1;
};

}  // namespace Mp4
}  // namespace FilterCore
