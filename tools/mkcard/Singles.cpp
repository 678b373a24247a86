/*
 * Builds test recordings and the fixture set that tests read. WriteSingle turns a kind name into a
 * RecordingSpec, writes it with Mp4Writer, then for the damaged kinds edits the written file in
 * place. WriteFixtures takes a lock file beside the target folder and builds the whole set (three
 * cards, every single kind, the AVI fixtures and a marker file) in a staging folder. It then swaps
 * that folder into the target's place and deletes what the swap left behind.
 */
#include "Singles.h"

#include "AviSingles.h"
#include "Card.h"
#include "Damage.h"
#include "Mp4Writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mkcard {

namespace {

// The samples the hugetable kind's video track claims: FFmpeg's index of them would take 2 GB.
constexpr uint32_t kHugeTableSamples = 85000000;

// Marks a folder as written by WriteFixtures, so that a later run may replace it.
constexpr const char* kFixtureMarker = ".mkcard-fixtures";

// Copies only size, rate, bit rate and length; channel, codecs, sample rate and the text track
// keep the RecordingSpec defaults, which each kind then adjusts.
RecordingSpec BaseSpec(const SingleOptions& o)
{
    RecordingSpec spec;
    spec.width = o.width;
    spec.height = o.height;
    spec.fps = o.fps;
    spec.videoKbps = o.videoKbps;
    spec.seconds = o.seconds;
    return spec;
}

// The error_code overload never throws, so cleanup inside a catch block cannot replace the error
// being rethrown.
void RemoveQuietly(const fs::path& p)
{
    std::error_code ignored;
    fs::remove(p, ignored);
}

// Holds an exclusive lock on a file for as long as it lives.
class FileLock {
public:
    // Creates the lock file if needed and blocks until the exclusive lock is granted, retrying
    // when a signal interrupts the wait; on other errors the descriptor is closed before throwing.
    // Closing the descriptor in the destructor releases the lock; the lock file itself stays.
    explicit FileLock(const fs::path& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw std::runtime_error("cannot open the lock file " + path.string() + ": " +
                                     std::strerror(errno));
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                throw std::runtime_error("cannot lock " + path.string() + ": " +
                                         std::strerror(errno));
            }
        }
    }
    ~FileLock() { ::close(m_fd); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Puts staging in target's place. When target exists its old content ends up in staging.
void SwapInto(const fs::path& staging, const fs::path& target)
{
    if (!fs::exists(target)) {
        fs::rename(staging, target);
        return;
    }
    // RENAME_EXCHANGE swaps both names in one step, so the old set lands in staging.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // These three errors mean the exchange is unsupported here and fall back to plain renames; any
    // other error is fatal.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw std::runtime_error("cannot replace " + target.string() + ": " + std::strerror(errno));
    // No atomic exchange on this file system: move the old set aside, then the new one in.
    const fs::path aside = fs::path(staging).concat(".old");
    fs::rename(target, aside);
    fs::rename(staging, target);
    // Ends with the old set in staging, as the exchange does, so the caller cleans up the same way
    // on either path.
    fs::rename(aside, staging);
}

}  // namespace

// WriteSingle accepts only these names, and WriteFixtures writes them in this order.
const std::vector<std::string>& SingleKinds()
{
    static const std::vector<std::string> kinds = {
        "pair",      "normal",  "noaudio", "pcm_s16le", "pcm_s16be", "mp3",
        "mpeg4",     "bframes", "tiny16",  "oneframe",  "audioonly", "notext",
        "truncated", "empty",   "badavcc", "hugetext",  "hugetable"};
    return kinds;
}

std::string FixtureExtension(const std::string& kind)
{
    if (kind == "pair")
        return "";
    if (kind == "pcm_s16le" || kind == "pcm_s16be")
        return "mov";
    return "mp4";
}

void WriteSingle(const std::string& kind, const fs::path& out, const SingleOptions& options)
{
    // Checked before anything is created, so an unknown kind leaves no folders behind.
    if (std::find(SingleKinds().begin(), SingleKinds().end(), kind) == SingleKinds().end())
        throw std::invalid_argument("unknown kind \"" + kind + "\"");
    if (out.has_parent_path())
        fs::create_directories(out.parent_path());

    // Here out is a folder that receives two files named from kDriveStart and the channel: the
    // front one with 48000 Hz sound, the rear one with 44100 Hz.
    if (kind == "pair") {
        fs::create_directories(out);
        const Mp4Writer writer;
        for (Channel channel : {Channel::Front, Channel::Rear}) {
            RecordingSpec spec = BaseSpec(options);
            spec.channel = channel;
            spec.sampleRate = channel == Channel::Front ? 48000 : 44100;
            writer.Write(spec, out / RecordingFileName(kDriveStart, channel, writer.Extension()));
        }
        return;
    }
    if (kind == "empty") {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.close();
        // Checked after close, so a failure to open or to flush the zero-byte file is reported.
        if (!file)
            throw std::runtime_error("cannot write " + out.string());
        return;
    }

    RecordingSpec spec = BaseSpec(options);
    Mp4Writer::Container container = Mp4Writer::Container::Mp4;
    if (kind == "noaudio")
        spec.audio = AudioCodec::None;
    if (kind == "pcm_s16le" || kind == "pcm_s16be") {
        spec.audio = kind == "pcm_s16le" ? AudioCodec::PcmS16Le : AudioCodec::PcmS16Be;
        container = Mp4Writer::Container::Mov;
    }
    if (kind == "mp3")
        spec.audio = AudioCodec::Mp3;
    if (kind == "mpeg4")
        spec.video = VideoCodec::Mpeg4Part2;
    if (kind == "bframes")
        spec.video = VideoCodec::H264BFrames;
    // hugetable shares the 16x16 size so that only its video table, claimed later, is large.
    if (kind == "tiny16" || kind == "hugetable")
        spec.width = spec.height = 16;
    if (kind == "oneframe")
        spec.frameCount = 1;
    if (kind == "audioonly")
        spec.video = VideoCodec::None;
    if (kind == "notext")
        spec.text = false;
    Mp4Writer(container).Write(spec, out);

    // The damage steps rewrite the finished file; if one fails, the half-edited file is removed so
    // that no misleading fixture stays at out.
    try {
        if (kind == "truncated")
            CutIndex(out);
        if (kind == "badavcc")
            BreakAvcConfiguration(out);
        if (kind == "hugetext")
            InflateTextSamples(out);
        if (kind == "hugetable")
            ClaimHugeVideoTable(out, kHugeTableSamples);
    } catch (...) {
        RemoveQuietly(out);
        throw;
    }
}

void WriteFixtures(const fs::path& dir)
{
    // Normalising makes "dir/" and "dir/." yield a file name; a root such as "/" still has none
    // and is rejected.
    const fs::path target = fs::absolute(dir).lexically_normal();
    const fs::path name = target.filename();
    if (name.empty())
        throw std::invalid_argument("the fixture folder needs a name: " + dir.string());
    fs::create_directories(target.parent_path());
    // Held until the function returns, across the check, the build and the swap, so two runs on
    // one folder never interleave.
    FileLock lock(fs::path(target).concat(".lock"));

    if (fs::exists(target)) {
        if (!fs::is_directory(target))
            throw std::runtime_error(target.string() + " exists and is not a folder");
        // Only an empty folder or one holding the marker may be replaced.
        if (!fs::is_empty(target) && !fs::exists(target / kFixtureMarker))
            throw std::runtime_error("refusing to replace " + target.string() +
                                     ": it holds files that mkcard fixtures did not write");
    }

    // Placing staging beside the target keeps both on one file system, which rename needs; the pid
    // keeps concurrent runs on different folders apart, and remove_all clears what a crashed run
    // with the same pid left.
    const fs::path staging = fs::path(target).concat(".staging." + std::to_string(::getpid()));
    fs::remove_all(staging);
    try {
        fs::create_directories(staging);
        const Mp4Writer writer;
        CardOptions card;
        WriteCard(staging / "card", card, writer);

        CardOptions blackbox;
        blackbox.setupCfg = false;
        blackbox.blackboxCfg = true;
        blackbox.folders = {"cont_rec"};
        WriteCard(staging / "card-blackbox", blackbox, writer);

        // Recordings that outlast the waits of tests that play them in real time, small so
        // that they stay cheap to write and to decode.
        CardOptions longer;
        longer.width = 160;
        longer.height = 90;
        longer.seconds = 20.0;
        longer.folders = {"cont_rec"};
        WriteCard(staging / "card-long", longer, writer);

        SingleOptions single;
        single.seconds = 2.0;
        for (const std::string& kind : SingleKinds()) {
            const std::string ext = FixtureExtension(kind);
            // Files are named, for example, "single/normal.mp4" and "single/pcm_s16le.mov", while
            // "single/pair" is a folder.
            WriteSingle(kind, staging / "single" / (ext.empty() ? kind : kind + "." + ext), single);
        }
        WriteAviFixtures(staging / "avi");
        std::ofstream(staging / kFixtureMarker)
            << "written by mkcard fixtures; replaced by its next run\n";

        SwapInto(staging, target);
        // Deletes the old set that the swap moved into staging; when the target did not exist,
        // staging is already gone.
        fs::remove_all(staging);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

}  // namespace mkcard
