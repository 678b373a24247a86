#include "filtercore/Mp4Boxes.h"

#include <algorithm>

namespace FilterCore {
namespace Mp4 {

namespace {

// The size and header length of the box whose header starts at `at` in `bytes`, read as
// written: a 64-bit size when the 32-bit one is 1. False when the header is cut short.
bool BoxHeader(const Bytes& bytes, size_t at, uint64_t* size, size_t* header)
{
    uint32_t size32 = 0;
    if (!bytes.U32(at, &size32))
        return false;
    *size = size32;
    *header = 8;
    if (size32 == 1) {
        if (!bytes.U64(at + 8, size))
            return false;
        *header = 16;
    }
    return true;
}

}  // namespace

namespace {

// Splits `parent` into its child boxes: as written (false at the first child that is not
// whole), or as FFmpeg reads them (`asRead`: a size of 0 or one past the parent's end reaches
// to the end; a size below its header ends the list).
bool Split(const Bytes& parent, bool asRead, std::vector<Box>* boxes)
{
    boxes->clear();
    size_t at = 0;
    while (parent.size - at >= 8) {
        uint32_t size32 = 0, type = 0;
        uint64_t size = 0;
        size_t header = 0;
        parent.U32(at, &size32);
        parent.U32(at + 4, &type);
        if (!BoxHeader(parent, at, &size, &header))
            return asRead;
        const bool whole = size32 != 0 && size <= parent.size - at;
        if (!whole && !asRead)
            return false;
        if (!whole)
            size = parent.size - at;
        if (size < header)
            return asRead;
        boxes->push_back(Box{type, parent.Sub(at + header, size_t(size) - header)});
        at += size_t(size);
    }
    return true;
}

}  // namespace

bool Children(const Bytes& parent, std::vector<Box>* boxes)
{
    return Split(parent, false, boxes);
}

void ChildrenAsRead(const Bytes& parent, std::vector<Box>* boxes)
{
    Split(parent, true, boxes);
}

bool TopLevelWalk::Read(int64_t offset, size_t size, std::string* out)
{
    if (m_tailAt < 0 && offset >= 0 && offset < m_fileSize && m_fileSize - offset <= kTailBytes) {
        if (!m_readAt(offset, static_cast<size_t>(m_fileSize - offset), &m_tail))
            return false;
        m_tailAt = offset;
    }
    if (m_tailAt < 0 || offset < m_tailAt)
        return m_readAt(offset, size, out);
    const uint64_t from = static_cast<uint64_t>(offset - m_tailAt);
    *out = from < m_tail.size() ? m_tail.substr(static_cast<size_t>(from), size) : std::string();
    return true;
}

TopLevelWalk::Result TopLevelWalk::Walk(int maxBoxes,
                                        const std::function<bool(const TopLevelBox&)>& visit)
{
    int64_t at = 0;
    std::string header;
    for (int count = 0; at < m_fileSize; ++count) {
        if (count >= maxBoxes)
            return Result::kTooMany;
        if (!Read(at, 16, &header))
            return Result::kBroken;
        if (header.size() < 8)
            return Result::kEnd;
        const Bytes bytes{reinterpret_cast<const uint8_t*>(header.data()), header.size()};
        TopLevelBox box;
        box.at = at;
        bytes.U32(4, &box.type);
        uint32_t size32 = 0;
        bytes.U32(0, &size32);
        if (!BoxHeader(bytes, 0, &box.size, &box.header))
            return Result::kBroken;
        if (size32 == 0)
            box.size = uint64_t(m_fileSize - at);
        if (box.size < box.header)
            return Result::kBroken;
        box.cut = box.size > uint64_t(m_fileSize - at);
        if (!visit(box))
            return Result::kStopped;
        if (box.cut)
            return Result::kEnd;
        at += static_cast<int64_t>(box.size);
    }
    return Result::kEnd;
}

bool TopLevelWalk::ReadPayload(const TopLevelBox& box, uint64_t maxBytes, std::string* out)
{
    const int64_t start = box.at + int64_t(box.header);
    const uint64_t inFile = start < m_fileSize ? uint64_t(m_fileSize - start) : 0;
    const uint64_t payload = std::min<uint64_t>(box.size - box.header, inFile);
    if (payload > maxBytes)
        return false;
    return Read(start, static_cast<size_t>(payload), out) && out->size() == payload;
}

}  // namespace Mp4
}  // namespace FilterCore
