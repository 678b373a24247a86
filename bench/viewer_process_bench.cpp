// The whole program as its user meets it: build/bin/tessaly started as a process on an Xvfb
// display of its own with the SDL presenter and the null sound device, watched from outside
// through the X server's own pixels and driven with synthetic X input (XTest). Printed against
// their goals:
//   - process start to the main dialog shown with a 100-recording card listed, the splash's
//     second included (goal under 1.5 s), and the idle viewer's resident memory (under 150 MB);
//   - on a 1080p30 card (mkcard card, the camera's bit rate): process start to the first
//     listed recording (under 1.5 s); the second press of a double click on the first row to
//     the first picture in the front window (under 300 ms); the viewer's CPU while it plays the
//     pair at 1x against two ffplay processes playing the same two files on the same display
//     at the sizes of the viewer's two windows (ratio at most 1.0); its resident memory while
//     playing (under 300 MB).
// A moment counts once the X server holds its pixels: the list's first row carries text, the
// front window shows a picture (a column of many colours that differs from what it showed
// before the double click). Skipped when Xvfb, ffplay or the X test extension is missing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "ViewerProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// The viewer's two video windows, the sizes ffplay's windows are given.
constexpr int kFrontSize[2] = {640, 360};
constexpr int kRearSize[2] = {320, 240};
constexpr int kPlaySeconds = 20;  // the CPU and memory window while playing
constexpr int kCardSeconds = 30;  // each recording of the 1080p card: warm-up and window fit

// The files a process holds open whose names end with `suffix`.
std::vector<std::string> OpenFiles(pid_t pid, const std::string& suffix)
{
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target.size() > suffix.size() &&
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.insert(target);
    }
    return {found.begin(), found.end()};
}

// The benchmark's world: the display, the cards and the folders, made once.
struct World : ViewerOnDisplay {
    fs::path hundredCard;
    fs::path hdCard;

    World() : ViewerOnDisplay("viewer-process", {"ffplay"})
    {
        if (!skip.empty())
            return;
        hundredCard = HundredRecordingCard();
        hdCard = HdCard();
    }

    // mkcard's card at 1920x1080, 30 pictures a second and the camera's bit rate.
    static fs::path HdCard()
    {
        const std::string name = "card-1920x1080-" + std::to_string(kCardSeconds) + "s-30fps-" +
                                 std::to_string(bench::kCameraKbps) + "k";
        const fs::path folder = bench::BuildDir() / "bench-inputs" / name;
        if (fs::exists(folder / "setting"))
            return folder;
        std::fprintf(stderr, "writing the benchmark card %s ...\n", name.c_str());
        const fs::path part = folder.string() + ".part";
        fs::remove_all(part);
        const std::string command = (bench::BuildDir() / "bin" / "mkcard").string() + " card '" +
                                    part.string() + "' --size 1920x1080 --fps 30 --bitrate " +
                                    std::to_string(bench::kCameraKbps) + " --seconds " +
                                    std::to_string(kCardSeconds) + " >/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("mkcard failed: " + command);
        fs::rename(part, folder);
        return folder;
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

struct Figures {
    std::vector<double> startHundred, idleHundredMB;
    std::vector<double> startHd, firstPicture, viewerCpu, playingMB, ffplayCpu;
    int doubleClicksRetried = 0;
} g_figures;

// Process start to the main dialog shown with the 100-recording card listed; then the idle
// viewer's resident memory.
void BM_StartToDialogWith100Recordings(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        double listed = 0;
        auto viewer = world.StartRun(state, world.hundredCard, &listed);
        if (!viewer)
            return;
        g_figures.startHundred.push_back(listed);
        if (!WaitIdle(viewer->Pid(), 30))
            std::fprintf(stderr, "the viewer did not settle within 30 s\n");
        g_figures.idleHundredMB.push_back(ResidentMegabytes(viewer->Pid()));
        world.Close(viewer);
    }
}
BENCHMARK(BM_StartToDialogWith100Recordings)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// On the 1080p card: start to the first listed recording, the double click to the first
// picture, then the CPU and memory of 20 s played at 1x.
void BM_ViewerOn1080pCard(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        double listed = 0;
        auto viewer = world.StartRun(state, world.hdCard, &listed);
        if (!viewer)
            return;
        g_figures.startHd.push_back(listed);
        WaitIdle(viewer->Pid(), 30);

        const double shown = world.DoubleClickFirstRow(*viewer, &g_figures.doubleClicksRetried);
        if (std::isnan(shown)) {
            state.SkipWithError("no picture within 5 s of three double clicks");
            return;
        }
        g_figures.firstPicture.push_back(shown);

        SleepSeconds(2);
        const pid_t pid = viewer->Pid();
        const double cpu = CpuSeconds(pid);
        const auto window = Clock::now();
        double resident = 0;
        while (Since(window) < kPlaySeconds) {
            resident = std::max(resident, ResidentMegabytes(pid));
            SleepSeconds(0.25);
        }
        g_figures.viewerCpu.push_back((CpuSeconds(pid) - cpu) / Since(window));
        g_figures.playingMB.push_back(resident);
        const std::vector<std::string> played = OpenFiles(pid, ".mp4");
        world.Close(viewer);

        // The same two files in two ffplay processes on the same display, drawn by SDL's
        // software renderer as the presenter's screen is, the sound on SDL's dummy device.
        if (played.size() != 2) {
            state.SkipWithError("the viewer did not hold a front and a rear file open");
            return;
        }
        std::vector<std::unique_ptr<Child>> players;
        const std::vector<std::string> env =
            bench::Display::Environment({"DISPLAY=" + world.display.Name(), "SDL_AUDIODRIVER=dummy",
                                         "SDL_RENDER_DRIVER=software"});
        for (int i = 0; i < 2; ++i) {
            const std::string& file = played[i];
            const int* size = file.find("_R.") != std::string::npos ? kRearSize : kFrontSize;
            players.push_back(std::make_unique<Child>(
                std::vector<std::string>{"ffplay", "-v", "quiet", "-nostats", "-x",
                                         std::to_string(size[0]), "-y", std::to_string(size[1]),
                                         file},
                env, (world.work / "ffplay.log").string()));
        }
        SleepSeconds(2 + shown);
        double ffplayBefore = 0;
        for (auto& p : players)
            ffplayBefore += CpuSeconds(p->Pid());
        const auto ffplayWindow = Clock::now();
        SleepSeconds(kPlaySeconds);
        double ffplayAfter = 0;
        bool bothPlayed = true;
        for (auto& p : players) {
            bothPlayed = bothPlayed && p->Running();
            ffplayAfter += CpuSeconds(p->Pid());
        }
        const double elapsed = Since(ffplayWindow);
        players.clear();
        if (!bothPlayed) {
            state.SkipWithError("an ffplay process ended before the window did");
            return;
        }
        g_figures.ffplayCpu.push_back((ffplayAfter - ffplayBefore) / elapsed);
    }
}
BENCHMARK(BM_ViewerOn1080pCard)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each figure is the median of its runs; the runs are printed beside it.
void ReportFigures(bench::SecondsReporter& reporter)
{
    const Figures& f = g_figures;
    auto figure = [&](const std::string& what, const std::vector<double>& values, bench::Unit unit,
                      bench::Limit goal) { FigureOfRuns(reporter, what, values, unit, goal); };
    figure("process start to the main dialog with 100 recordings listed", f.startHundred,
           bench::kMilliseconds, bench::Under(1.5));
    figure("idle viewer with the 100-recording card, resident", f.idleHundredMB, bench::kMegabytes,
           bench::Under(150));
    figure("process start to the first listed recording (1080p30 card)", f.startHd,
           bench::kMilliseconds, bench::Under(1.5));
    figure("double click (second press) to the first picture", f.firstPicture, bench::kMilliseconds,
           bench::Under(0.3));
    if (f.doubleClicksRetried)
        std::printf("  (%d double clicks were not taken and were given again)\n",
                    f.doubleClicksRetried);
    figure("resident memory while playing the 1080p30 pair", f.playingMB, bench::kMegabytes,
           bench::Under(300));
    reporter.Figure("1x playback, viewer CPU s per played s", Median(f.viewerCpu), bench::kPlain);
    reporter.Figure("two ffplay, CPU s per played s", Median(f.ffplayCpu), bench::kPlain);
    reporter.Ratio("1x playback CPU, ratio viewer / two ffplay", Median(f.viewerCpu),
                   Median(f.ffplayCpu), bench::AtMost(1.0));
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunViewerBenchmarks(argc, argv, TheWorld, ReportFigures);
}
