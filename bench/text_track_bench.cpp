// Reading the telemetry text track of a 60-second 1080p recording against reading every byte
// of the same file, and against reading every packet of it through FFmpeg (what a reader that
// does not skip the other tracks does). Cold: the file's pages are evicted from the page cache
// before every timed read, so that each read goes to the storage as a read from a card does.
// Warm: the file is read whole before a run's first timed read, so the page cache holds it.
// The cold text track is measured against the storage's own limit for it: exactly the pages a
// cold read of the track brings into the page cache, read with io_uring in one submission.
// Each variant runs several times, interleaved with the others so that a change of load on the
// machine falls on all of them alike, and the ratios are those of the median times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "filtercore/TextTrackReader.h"
#include "platform/kernel.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Reads every byte of a native path with read(2) into one reused 1 MiB buffer; returns the
// number of bytes read, or -1 when the file cannot be opened or a read fails.
int64_t ReadEveryByte(const std::string& native, std::vector<char>& buffer)
{
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t total = 0;
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0)
        total += got;
    close(fd);
    return got < 0 ? -1 : total;
}

int64_t FileSize(const std::string& native)
{
    struct stat status;
    return stat(native.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

// The front file of the benchmark pair, written on first use and then read once whole, so
// that the page cache holds it before the first measurement.
const std::string& Input()
{
    static const std::string front = [] {
        std::string path = bench::RecordingPair(1920, 1080, 60, 30).front;
        std::vector<char> buffer(1 << 20);
        if (ReadEveryByte(path, buffer) != FileSize(path)) {
            throw std::runtime_error("cannot read the benchmark input " + path);
        }
        return path;
    }();
    return front;
}

// Drops the file's pages from the page cache (they are clean: nothing is written back).
bool EvictFromCache(const std::string& native)
{
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return ok;
}

// Before a run (warm) or, untimed, before each of its reads (cold), puts the page cache in the
// state the variant measures. False when it cannot.
class CacheState {
public:
    CacheState(benchmark::State& state, bool cold) : m_state(state), m_cold(cold)
    {
        std::vector<char> buffer(1 << 20);
        if (!cold && ReadEveryByte(Input(), buffer) != FileSize(Input()))
            state.SkipWithError("cannot read the benchmark input");
    }
    bool BeforeRead()
    {
        if (!m_cold)
            return true;
        m_state.PauseTiming();
        bool ok = EvictFromCache(Input());
        m_state.ResumeTiming();
        if (!ok)
            m_state.SkipWithError("cannot evict the input from the page cache");
        return ok;
    }

private:
    benchmark::State& m_state;
    const bool m_cold;
};

void ReadWholeFile(benchmark::State& state, bool cold)
{
    std::vector<char> buffer(1 << 20);
    const int64_t size = FileSize(Input());
    CacheState cache(state, cold);
    for (auto _ : state) {
        if (!cache.BeforeRead())
            break;
        int64_t total = ReadEveryByte(Input(), buffer);
        benchmark::DoNotOptimize(buffer.data());
        if (total != size) {
            state.SkipWithError("the whole file was not read");
            break;
        }
    }
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void ReadTextTrack(benchmark::State& state, bool cold)
{
    const std::wstring path = platform::ToWindowsPath(Input());
    size_t packets = 0;
    CacheState cache(state, cold);
    for (auto _ : state) {
        if (!cache.BeforeRead())
            break;
        FilterCore::TextTrackReader reader;
        FilterCore::TextTrackList list;
        reader.Read(path, &list);
        packets = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    if (packets == 0)
        state.SkipWithError("no text packets read");
    state.counters["packets"] = static_cast<double>(packets);
}

void BM_ReadWholeFile(benchmark::State& state)
{
    ReadWholeFile(state, false);
}
void BM_ReadWholeFileCold(benchmark::State& state)
{
    ReadWholeFile(state, true);
}
void BM_ReadTextTrack(benchmark::State& state)
{
    ReadTextTrack(state, false);
}
void BM_ReadTextTrackCold(benchmark::State& state)
{
    ReadTextTrack(state, true);
}

// Every packet of every track through av_read_frame, the text packets kept.
void BM_ReadEveryPacket(benchmark::State& state)
{
    CacheState cache(state, false);
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, ("file:" + Input()).c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("cannot open the input");
            break;
        }
        int text = av_find_best_stream(format, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        FilterCore::TextTrackList list;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == text) {
                list.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        benchmark::DoNotOptimize(list.data());
    }
}

// A run of whole pages of the input: the byte offset of its first page and its length in bytes.
struct PageRun {
    int64_t offset;
    size_t bytes;
};

// The pages a cold read of the text track brings into the page cache (what the reader asked
// for and what the kernel read ahead around it), as runs of adjacent pages. Found once, before
// the measurements: the input is evicted, its text track read, and the cache's pages of it
// listed with mincore. Empty when they cannot be listed.
const std::vector<PageRun>& TextTrackPages()
{
    static const std::vector<PageRun> runs = [] {
        std::vector<PageRun> found;
        const std::string& native = Input();
        const int64_t size = FileSize(native);
        FilterCore::TextTrackList list;
        if (size <= 0 || !EvictFromCache(native) ||
            FilterCore::TextTrackReader().Read(platform::ToWindowsPath(native), &list) == 0)
            return found;
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return found;
        void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED)
            return found;
        const int64_t page = sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(size_t((size + page - 1) / page));
        if (mincore(map, size_t(size), resident.data()) == 0) {
            for (size_t i = 0; i < resident.size(); ++i) {
                if (!(resident[i] & 1))
                    continue;
                const int64_t offset = int64_t(i) * page;
                const size_t bytes = size_t(std::min(page, size - offset));
                if (!found.empty() && found.back().offset + int64_t(found.back().bytes) == offset)
                    found.back().bytes += bytes;
                else
                    found.push_back(PageRun{offset, bytes});
            }
        }
        munmap(map, size_t(size));
        return found;
    }();
    return runs;
}

// The text track's pages, cold, each run one read, all of them handed to the kernel in one
// io_uring submission and waited for together. The file is told not to read ahead, so that
// exactly these pages are read.
void BM_ReadTextTrackPagesTogetherCold(benchmark::State& state)
{
    const std::vector<PageRun>& runs = TextTrackPages();
    if (runs.empty()) {
        state.SkipWithError("cannot list the text track's pages");
        return;
    }
    size_t total = 0;
    for (const PageRun& run : runs)
        total += run.bytes;
    std::vector<char> buffer(total);
    io_uring ring;
    if (io_uring_queue_init(unsigned(runs.size()), &ring, 0) < 0) {
        state.SkipWithError("io_uring refused a ring of the runs' size");
        return;
    }
    CacheState cache(state, true);
    for (auto _ : state) {
        if (!cache.BeforeRead())
            break;
        const int fd = open(Input().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM) != 0) {
            state.SkipWithError("cannot open the input");
            break;
        }
        size_t at = 0;
        for (const PageRun& run : runs) {
            io_uring_prep_read(io_uring_get_sqe(&ring), fd, buffer.data() + at, unsigned(run.bytes),
                               uint64_t(run.offset));
            at += run.bytes;
        }
        const bool submitted =
            io_uring_submit_and_wait(&ring, unsigned(runs.size())) == int(runs.size());
        size_t completed = 0;
        bool whole = submitted;
        for (; submitted && completed < runs.size(); ++completed) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring, &cqe) != 0)
                break;
            whole = whole && cqe->res > 0;
            io_uring_cqe_seen(&ring, cqe);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
        if (!whole || completed != runs.size()) {
            state.SkipWithError("the pages were not all read");
            break;
        }
    }
    io_uring_queue_exit(&ring);
    state.counters["runs"] = double(runs.size());
    state.counters["MB"] = double(total) / 1e6;
}

BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEveryPacket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWholeFileCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextTrackCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextTrackPagesTogetherCold)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Input();
    TextTrackPages();
    // Defaults first, so that the same flags given on the command line override them.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> textCold = reporter.Seconds("BM_ReadTextTrackCold");
    const std::optional<double> text = reporter.Seconds("BM_ReadTextTrack");
    reporter.Ratio("ratio text track / the same pages read with io_uring in one batch, cold cache",
                   textCold, reporter.Seconds("BM_ReadTextTrackPagesTogetherCold"),
                   bench::AtMost(1.3));
    reporter.Ratio("ratio text track / whole file's bytes, cold cache", textCold,
                   reporter.Seconds("BM_ReadWholeFileCold"));
    reporter.Ratio("ratio text track / whole file's bytes, warm cache", text,
                   reporter.Seconds("BM_ReadWholeFile"), bench::AtMost(0.1));
    reporter.Ratio("ratio text track / every packet read, warm cache", text,
                   reporter.Seconds("BM_ReadEveryPacket"));
    benchmark::Shutdown();
    return reporter.Finish();
}
