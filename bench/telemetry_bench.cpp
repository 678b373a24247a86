// Telemetry extraction over a card of 100 one-minute 1080p30 front/rear pairs, in recordings
// per second, against the limit: reading only the bytes of the recordings' text samples (their
// positions found beforehand). And the folder scan with recording analysis but no extraction
// over 1,000 files, which must take under one second. Prints the ratio and the scan's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "platform/kernel.h"
#include "playback/FileAnalysis.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Initialized in main before any benchmark runs and deleted only after benchmark::Shutdown;
// BM_ExtractCardTelemetry holds it around each ExtractText call.
CRITICAL_SECTION g_csExtractText;

namespace fs = std::filesystem;

namespace {

// 100 pairs make 200 recordings, the count main divides by for the recordings-a-second figures.
constexpr int kPairs = 100;
// Split into 500 stems of two files each by ScanFolder.
constexpr int kScanFiles = 1000;

// The card: 100 pairs a minute apart in cont_rec, all of them links to the one 1080p pair
// (the telemetry of every recording is read from its own path all the same).
const std::vector<std::string>& CardRecordings()
{
    // Built once per process; existing targets are kept, so later runs reuse the card instead of
    // writing it again.
    static const std::vector<std::string> files = [] {
        const bench::Pair pair = bench::RecordingPair(1920, 1080, 60, 30);
        const fs::path folder = bench::BuildDir() / "bench-inputs" / "card-100-pairs" / "cont_rec";
        fs::create_directories(folder);
        std::vector<std::string> names;
        for (int i = 0; i < kPairs; ++i) {
            char stem[64];
            // Minutes start at 30 and carry into the hour: i = 0 gives 08:30, i = 29 gives 08:59
            // and i = 45 gives 09:15, so the 100 stems stay distinct.
            std::snprintf(stem, sizeof stem, "REC_2026_05_14_%02d_%02d_00_", 8 + (30 + i) / 60,
                          (30 + i) % 60);
            // Each stem yields its front file first and then its rear, so names alternates F and
            // R.
            for (const auto& [source, letter] : {std::pair{pair.front, 'F'}, {pair.rear, 'R'}}) {
                const fs::path target = folder / (std::string(stem) + letter + ".mp4");
                if (!fs::exists(target)) {
                    std::error_code error;
                    // A hard link costs no space; when linking fails, copy_file, whose overload
                    // without an error code throws, makes a full copy instead.
                    fs::create_hard_link(source, target, error);
                    if (error)
                        fs::copy_file(source, target);
                }
                names.push_back(target.string());
            }
        }
        return names;
    }();
    return files;
}

// The byte offset and size of one text sample within its file.
struct Range {
    int64_t position;
    int size;
};

// Where the text samples of a recording lie, from its index.
std::vector<Range> TextSamples(const std::string& native)
{
    std::vector<Range> ranges;
    AVFormatContext* format = nullptr;
    // The "file:" prefix makes libavformat take the path with its file protocol. On failure the
    // result is empty.
    if (avformat_open_input(&format, ("file:" + native).c_str(), nullptr, nullptr) < 0)
        return ranges;
    // Without a subtitle stream the result stays empty; the ranges come from the demuxer's index
    // as filled during open, without reading packets.
    int text = av_find_best_stream(format, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (text >= 0) {
        AVStream* stream = format->streams[text];
        for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(stream, i);
            ranges.push_back({e->pos, e->size});
        }
    }
    avformat_close_input(&format);
    return ranges;
}

void BM_ReadTextSampleBytesOnly(benchmark::State& state)
{
    const std::vector<std::string>& files = CardRecordings();
    const bench::Pair pair = bench::RecordingPair(1920, 1080, 60, 30);
    // Each card file is a link or copy of one of these two, so their ranges hold for every file on
    // the card.
    const std::vector<Range> front = TextSamples(pair.front), rear = TextSamples(pair.rear);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        int64_t bytes = 0;
        for (const std::string& file : files) {
            // Five from the end is the letter before ".mp4": in "..._F.mp4" the last four
            // characters are ".mp4", so index size - 5 is 'F'.
            const std::vector<Range>& samples = file[file.size() - 5] == 'F' ? front : rear;
            int fd = open(file.c_str(), O_RDONLY);
            for (const Range& r : samples)
                bytes += pread(fd, buffer.data(), size_t(r.size), r.position);
            close(fd);
        }
        // The summed byte counts go through DoNotOptimize so that the reads count as used.
        benchmark::DoNotOptimize(bytes);
    }
    // One item per recording, so items per second reads as recordings per second.
    state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}

void BM_ExtractCardTelemetry(benchmark::State& state)
{
    std::vector<std::wstring> paths;
    for (const std::string& file : CardRecordings())
        paths.push_back(platform::ToWindowsPath(file));
    // The instance is held across all iterations and released after them, so its setup is not in
    // the timed loop.
    CFileAnalysis* analysis = CFileAnalysis::GetInstance();
    size_t fixes = 0;
    for (auto _ : state) {
        // Reset each iteration, so the counter reports the GPS fixes of a single pass over the
        // card.
        fixes = 0;
        for (const std::wstring& path : paths) {
            EnterCriticalSection(&g_csExtractText);
            // A fresh CTextData per file, so each count covers one recording's extraction only.
            CTextData text;
            analysis->ExtractText(path, text);
            LeaveCriticalSection(&g_csExtractText);
            fixes += text.m_GPSList.size();
        }
    }
    CFileAnalysis::ReleaseInstance();
    state.SetItemsProcessed(state.iterations() * int64_t(paths.size()));
    state.counters["fixes"] = double(fixes);
}

// 500 front/rear pairs of small stand-in files: the scan reads status and pairs, nothing else.
const std::wstring& ScanFolder()
{
    // The 500 stems stay distinct: i / 60 % 24 and i % 60 together fix i below 1,440. For i = 259
    // the fields are 2, 8, 4 and 19.
    static const std::wstring folder = [] {
        const fs::path native = bench::BuildDir() / "bench-inputs" / "scan-1000-files" / "cont_rec";
        fs::create_directories(native);
        for (int i = 0; i < kScanFiles / 2; ++i) {
            char stem[64];
            std::snprintf(stem, sizeof stem, "REC_2026_%02d_%02d_%02d_%02d_00_", 1 + i / 200,
                          1 + i / 8 % 25, i / 60 % 24, i % 60);
            for (char letter : {'F', 'R'}) {
                const fs::path file = native / (std::string(stem) + letter + ".mp4");
                if (!fs::exists(file))
                    std::ofstream(file, std::ios::binary) << "stand-in";
            }
        }
        return platform::ToWindowsPath(native.string());
    }();
    return folder;
}

void BM_ScanFolder1000Files(benchmark::State& state)
{
    const std::wstring& folder = ScanFolder();
    size_t entries = 0;
    for (auto _ : state) {
        // Acquired and released inside each iteration, so the instance's setup is timed along with
        // the scan.
        CFileAnalysis* analysis = CFileAnalysis::GetInstance();
        RecFileMap map;
        analysis->ScanFolder(folder, map);
        CFileAnalysis::ReleaseInstance();
        entries = map.size();
    }
    state.counters["entries"] = double(entries);
}

// Wall time is measured, because the work waits on file I/O that CPU time would not count.
BENCHMARK(BM_ReadTextSampleBytesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractCardTelemetry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanFolder1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    InitializeCriticalSection(&g_csExtractText);
    // Both inputs are built here, before any benchmark starts, so writing the files never falls
    // inside a timed run.
    CardRecordings();
    ScanFolder();
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> extract = reporter.Seconds("BM_ExtractCardTelemetry");
    const std::optional<double> limit = reporter.Seconds("BM_ReadTextSampleBytesOnly");
    // 200 recordings per run: each figure below puts this count over the seconds a run takes.
    const double recordings = 2.0 * kPairs;
    reporter.Ratio("telemetry extraction, recordings a second", recordings, extract);
    reporter.Ratio("text bytes only, recordings a second", recordings, limit);
    // Above 1 when extraction costs more than reading the text samples' bytes alone.
    reporter.Ratio("ratio extraction time / text-bytes-only time", extract, limit);
    reporter.Figure("folder scan of " + std::to_string(kScanFiles) + " files without extraction",
                    reporter.Seconds("BM_ScanFolder1000Files"), bench::kMilliseconds,
                    bench::Under(1));
    benchmark::Shutdown();
    DeleteCriticalSection(&g_csExtractText);
    return reporter.Finish();
}
