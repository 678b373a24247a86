// Plays 1080p30 front/rear pairs of one and of three minutes through two reading cores, each
// pin paced like playback (sped up 20 times), and reports the resident memory and the most the
// queues held: it stays the same whatever the recording's length.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "filtercore/KVMP4SourceCore.h"

using namespace FilterCore;
using Clock = std::chrono::steady_clock;

namespace {

// At 20 times, a sample one second into the recording falls due 50 ms after the start.
constexpr double kSpeed = 20.0;

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // statm gives the total size and then the resident size, both in pages. For example, 25 600
    // resident pages of 4096 bytes make 100 MB.
    statm >> size >> resident;
    return static_cast<double>(resident) * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// A pin that renders in time: it takes the next sample once the playback clock reaches it.
void Play(KVMP4SourceCore& core, int type, Clock::time_point start)
{
    CoreSample sample;
    for (;;) {
        bool ok =
            type == CORE_TRACK_VIDEO ? core.GetVideoSample(&sample) : core.GetAudioSample(&sample);
        if (!ok)
            return;
        // m_start ÷ 10 is read as microseconds. A start of 10 000 000 (one second) gives 1 000 000
        // µs, ÷ 20 gives 50 000 µs, so the thread sleeps until 50 ms after start before taking the
        // next sample.
        auto due = start + std::chrono::microseconds(static_cast<int64_t>(
                               static_cast<double>(sample.m_start) / 10.0 / kSpeed));
        std::this_thread::sleep_until(due);
    }
}

void BM_PlayPair(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    // Made before the timed loop, so writing the inputs is not measured.
    const bench::Pair pair = bench::RecordingPair(1920, 1080, seconds, 30);
    double peakResident = 0;
    size_t peakQueued = 0;
    for (auto _ : state) {
        KVMP4SourceCore cores[2];
        for (int i = 0; i < 2; ++i) {
            if (!cores[i].Open(platform::ToWindowsPath(i == 0 ? pair.front : pair.rear))) {
                state.SkipWithError("a benchmark input does not open");
                return;
            }
            cores[i].EnableStream(cores[i].GetVideoTrack().streamIndex);
            if (cores[i].TrackCount(CORE_TRACK_AUDIO)) {
                cores[i].EnableStream(cores[i].GetAudioTrack().streamIndex);
            }
        }
        // One start time for all pins, so the two files play against the same clock.
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> pins;
        for (KVMP4SourceCore& core : cores) {
            // Each core resumes reading before its pins begin pulling.
            core.ResumeReading();
            pins.emplace_back(Play, std::ref(core), CORE_TRACK_VIDEO, start);
            if (core.TrackCount(CORE_TRACK_AUDIO)) {
                pins.emplace_back(Play, std::ref(core), CORE_TRACK_AUDIO, start);
            }
        }
        std::atomic<bool> playing{true};
        // Samples every 20 ms. At 20 times speed a 60-second pair plays in about 3 s, which gives
        // roughly 150 samples. The peaks are written only here and read after the join below.
        std::thread monitor([&] {
            while (playing.load()) {
                peakResident = std::max(peakResident, ResidentMegabytes());
                for (KVMP4SourceCore& core : cores) {
                    // The largest single queue in bytes, over both tracks of both cores.
                    peakQueued = std::max({peakQueued, core.QueuedBytes(CORE_TRACK_VIDEO),
                                           core.QueuedBytes(CORE_TRACK_AUDIO)});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        for (std::thread& pin : pins)
            pin.join();
        // Cleared only after every pin has returned, that is, once every track has reached its
        // end.
        playing = false;
        monitor.join();
        for (KVMP4SourceCore& core : cores)
            core.HaltReading();
    }
    state.counters["peak_rss_MB"] = peakResident;
    state.counters["peak_queue_MB"] = static_cast<double>(peakQueued) / (1024.0 * 1024.0);
    state.counters["files_MB"] = static_cast<double>(std::filesystem::file_size(pair.front) +
                                                     std::filesystem::file_size(pair.rear)) /
                                 (1024.0 * 1024.0);
}

// One play for each length; the argument becomes state.range(0) and the /60 or /180 in the name.
BENCHMARK(BM_PlayPair)->Arg(60)->Arg(180)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string seconds : {"60", "180"}) {
        // Under(100) holds the resident peak below 100 MB for both lengths.
        reporter.Figure(seconds + "-second pair, peak resident",
                        reporter.Counter("BM_PlayPair/" + seconds, "peak_rss_MB"),
                        bench::kMegabytes, bench::Under(100));
        reporter.Figure(seconds + "-second pair, largest queue",
                        reporter.Counter("BM_PlayPair/" + seconds, "peak_queue_MB"),
                        bench::kMegabytes);
    }
    benchmark::Shutdown();
    return reporter.Finish();
}
