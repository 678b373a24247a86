#include "filtercore/Mp4SampleTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "filtercore/RangeReader.h"

namespace FilterCore {

namespace {

using namespace Mp4;

// Top-level boxes walked: a fragmented file of one-second fragments reaches this after nine
// hours.
constexpr int kMaxTopLevelBoxes = 1 << 16;
// A movie fragment's header is read whole up to this size.
constexpr uint64_t kMaxMoofBytes = 16u << 20;
// Containers FFmpeg descends into on its way to a track's tables, wherever they lie.
constexpr uint32_t kContainers[] = {Tag("trak"), Tag("mdia"), Tag("minf"), Tag("stbl"),
                                    Tag("edts"), Tag("dinf"), Tag("udta"), Tag("traf")};

uint64_t SaturatingProduct(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t SaturatingSum(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Whether a table's `count` entries of `entryBytes` each, after a header of `headerBytes`
// (version, flags and the fields before the entries), lie within the box's payload.
bool Fits(const Bytes& payload, size_t headerBytes, uint64_t count, uint64_t entryBytes)
{
    return payload.size >= headerBytes &&
           SaturatingProduct(count, entryBytes) <= payload.size - headerBytes;
}

// What one track's tables state, gathered over every box of the track.
struct TrackClaims {
    uint64_t chunks = 0;                 // the largest chunk-offset table's count
    std::vector<Bytes> samplesPerChunk;  // the payloads of its stsc boxes, each checked to fit
};

class Checker {
public:
    explicit Checker(int64_t fileSize) : m_fileSize(uint64_t(fileSize)) {}

    // A movie box's payload: each of its tracks.
    bool Movie(const Bytes& moov) const
    {
        std::vector<Box> boxes;
        ChildrenAsRead(moov, &boxes);
        for (const Box& box : boxes) {
            if (box.type == Tag("cmov"))
                return false;
            if (box.type == Tag("trak") && !Track(box.payload))
                return false;
        }
        return true;
    }

    // A movie fragment's payload: the runs of each of its track fragments.
    bool Fragment(const Bytes& moof) const
    {
        TrackClaims ignored;
        return Tables(moof, 0, &ignored);
    }

private:
    bool Track(const Bytes& trak) const
    {
        TrackClaims claims;
        if (!Tables(trak, 0, &claims))
            return false;
        for (const Bytes& stsc : claims.samplesPerChunk) {
            if (SamplesOverChunks(stsc, claims.chunks) > m_fileSize)
                return false;
        }
        return true;
    }

    // Checks every table box under `container`, descending through the containers FFmpeg
    // reads; gathers what the track-wide checks need.
    bool Tables(const Bytes& container, int depth, TrackClaims* claims) const
    {
        std::vector<Box> boxes;
        ChildrenAsRead(container, &boxes);
        for (const Box& box : boxes) {
            if (std::find(std::begin(kContainers), std::end(kContainers), box.type) !=
                std::end(kContainers)) {
                // Real tracks nest four deep; deeper nesting is no track FFmpeg reads as one.
                if (depth >= 8 || !Tables(box.payload, depth + 1, claims))
                    return false;
                continue;
            }
            if (!Table(box, claims))
                return false;
        }
        return true;
    }

    // One table box: its entries fit it, and the samples it counts fit the file.
    bool Table(const Box& box, TrackClaims* claims) const
    {
        const Bytes& p = box.payload;
        uint32_t versionFlags = 0, count = 0, field = 0;
        switch (box.type) {
            case Tag("stsz"):
                // Version and flags, one size for every sample (0: a table follows), count.
                if (!p.U32(4, &field) || !p.U32(8, &count) || count > m_fileSize)
                    return false;
                return field != 0 || Fits(p, 12, count, 4);
            case Tag("stz2"):
                // Version and flags, three reserved bytes and the field size in bits, count.
                if (!p.U32(4, &field) || !p.U32(8, &count) || count > m_fileSize)
                    return false;
                return Fits(p, 12, (uint64_t(count) * (field & 0xFF) + 7) / 8, 1);
            case Tag("stco"):
            case Tag("co64"):
                if (!p.U32(4, &count))
                    return false;
                claims->chunks = std::max<uint64_t>(claims->chunks, count);
                return Fits(p, 8, count, box.type == Tag("stco") ? 4 : 8);
            case Tag("stsc"):
                if (!p.U32(4, &count) || !Fits(p, 8, count, 12))
                    return false;
                claims->samplesPerChunk.push_back(p);
                return true;
            case Tag("stts"):
                return p.U32(4, &count) && Fits(p, 8, count, 8) && RunTotal(p, count) <= m_fileSize;
            case Tag("ctts"):
                return p.U32(4, &count) && Fits(p, 8, count, 8);
            case Tag("stss"):
            case Tag("stps"):
                return p.U32(4, &count) && Fits(p, 8, count, 4);
            case Tag("elst"):
                return p.U32(0, &versionFlags) && p.U32(4, &count) &&
                       Fits(p, 8, count, (versionFlags >> 24) == 1 ? 20 : 12);
            case Tag("trun"):
                return Run(p);
            default:
                return true;
        }
    }

    // The sum of the sample counts of a time table's `count` entries (count, duration).
    static uint64_t RunTotal(const Bytes& stts, uint32_t count)
    {
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t samples = 0;
            stts.U32(8 + 8 * size_t(i), &samples);
            total += samples;
        }
        return total;
    }

    // A fragment run: version and flags, the sample count, the optional data offset and first
    // sample's flags, then per sample the fields the flags name, four bytes each.
    bool Run(const Bytes& trun) const
    {
        uint32_t versionFlags = 0, count = 0;
        if (!trun.U32(0, &versionFlags) || !trun.U32(4, &count) || count > m_fileSize)
            return false;
        const uint32_t flags = versionFlags & 0xFFFFFF;
        const size_t header = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
        return Fits(trun, header, count, 4 * uint64_t(__builtin_popcount(flags & 0xF00)));
    }

    // The samples a samples-per-chunk table (entries of first chunk, samples per chunk,
    // description) lays over `chunks` chunks. Runs are counted from each entry's first chunk to
    // the next entry's; a table whose first chunks do not rise from 1 is mended by FFmpeg in
    // ways not followed here, and is counted as if every chunk held its largest run.
    static uint64_t SamplesOverChunks(const Bytes& stsc, uint64_t chunks)
    {
        uint32_t count = 0;
        stsc.U32(4, &count);
        const auto entry = [&stsc](uint32_t i, uint32_t* first, uint32_t* samples) {
            stsc.U32(8 + 12 * size_t(i), first);
            stsc.U32(12 + 12 * size_t(i), samples);
        };
        uint64_t largest = 0;
        bool rising = true;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t first = 0, samples = 0;
            entry(i, &first, &samples);
            rising = rising && first > previous;
            previous = first;
            largest = std::max<uint64_t>(largest, samples);
        }
        if (!rising)
            return SaturatingProduct(chunks, largest);
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t first = 0, samples = 0, next = 0, ignored = 0;
            entry(i, &first, &samples);
            uint64_t end = chunks + 1;
            if (i + 1 < count) {
                entry(i + 1, &next, &ignored);
                end = std::min<uint64_t>(end, next);
            }
            if (end > first)
                total = SaturatingSum(total, SaturatingProduct(end - first, samples));
        }
        return total;
    }

    uint64_t m_fileSize;
};

}  // namespace

bool Mp4SampleTablesPlausible(const ReadAtFunction& readAt, int64_t fileSize)
{
    if (fileSize < 8)
        return true;
    TopLevelWalk walk(readAt, fileSize);
    const Checker checker(fileSize);
    bool movieSeen = false, fragmentSeen = false, plausible = true;
    std::string payload;
    const auto visit = [&](const TopLevelBox& box) {
        const bool movie = box.type == Tag("moov");
        const bool fragment = box.type == Tag("moof");
        // FFmpeg reads the first movie box and passes over any other.
        if ((!movie || movieSeen) && !fragment)
            return true;
        if (!walk.ReadPayload(box, movie ? kMaxMoovBytes : kMaxMoofBytes, &payload)) {
            // Too large for any recording, or unreadable: FFmpeg would read it.
            plausible = false;
            return false;
        }
        const Bytes bytes{reinterpret_cast<const uint8_t*>(payload.data()), payload.size()};
        plausible = movie ? checker.Movie(bytes) : checker.Fragment(bytes);
        movieSeen |= movie;
        fragmentSeen |= fragment;
        return plausible;
    };
    const TopLevelWalk::Result result = walk.Walk(kMaxTopLevelBoxes, visit);
    if (result == TopLevelWalk::Result::kTooMany && (movieSeen || fragmentSeen))
        return false;
    return plausible;
}

bool Mp4FileSampleTablesPlausible(const std::string& nativePath)
{
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; only regular files are read.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat status;
    bool plausible = true;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const ReadAtFunction readAt = [fd](int64_t offset, size_t size, std::string* out) {
            return ReadFileAt(fd, offset, size, out);
        };
        plausible = Mp4SampleTablesPlausible(readAt, static_cast<int64_t>(status.st_size));
    }
    close(fd);
    return plausible;
}

}  // namespace FilterCore
