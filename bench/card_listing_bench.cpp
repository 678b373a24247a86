// Large cards as their user meets them: build/bin/tessaly started as a process (ViewerProcess.h)
// on cards of many recordings, from process start until the main dialog shows the card listed,
// the splash's second included. The cards: the 100-recording card of the start-up benchmarks
// (50 1080p pairs), and cards written by `mkcard card --moments N` of small recordings, one a
// minute: 2,000, 5,000 and 20,000 fronts without rears, as a single-channel camera writes them,
// and 10,000 front/rear pairs. Printed against their goals: each card listed within 1.5 s of
// the start, and the 20,000 fronts within twice the time of the 2,000 (a scan whose cost grows
// with the number of files, not with its square).
//
// On the two largest cards, once listed, while the file-parsing thread reads the card in the
// background: a double click on the first row to its first picture (under 300 ms: the click
// waits for no more than the one recording the thread is reading), and the close button to the
// process's end. Skipped when Xvfb or the X test extension is missing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "ViewerProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// A card stays unlisted this long before its run counts as failed: long enough to measure a
// scan that grows with the square of the files.
constexpr double kListTimeout = 300;

struct CardCase {
    const char* name;  // the benchmark's name
    const char* what;  // the card, as the figures name it
    int moments;       // 0: the 100-recording card
    bool frontOnly;
    bool interact;  // double click and close measured on it
};
const CardCase kCards[] = {
    {"BM_List100Recordings", "100 recordings (50 1080p pairs)", 0, false, false},
    {"BM_List2000Fronts", "2,000 fronts", 2000, true, false},
    {"BM_List5000Fronts", "5,000 fronts", 5000, true, false},
    {"BM_List20000Fronts", "20,000 fronts", 20000, true, true},
    {"BM_List10000Pairs", "10,000 pairs", 10000, false, true},
};

// A card of `moments` small recordings a minute apart, written once by mkcard.
fs::path MomentsCard(int moments, bool frontOnly)
{
    const std::string name =
        "listing-card-" + std::to_string(moments) + (frontOnly ? "-fronts" : "-pairs");
    const fs::path folder = BuildDir() / "bench-inputs" / name;
    if (fs::exists(folder / "setting"))
        return folder;
    std::fprintf(stderr, "writing the benchmark card %s ...\n", name.c_str());
    const fs::path part = folder.string() + ".part";
    fs::remove_all(part);
    const std::string command = (BuildDir() / "bin" / "mkcard").string() + " card '" +
                                part.string() + "' --moments " + std::to_string(moments) +
                                (frontOnly ? " --front-only" : "") + " >/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("mkcard failed: " + command);
    fs::rename(part, folder);
    return folder;
}

struct World : ViewerOnDisplay {
    std::map<std::string, fs::path> cards;  // by benchmark name

    World() : ViewerOnDisplay("card-listing")
    {
        if (!skip.empty())
            return;
        for (const CardCase& c : kCards)
            cards[c.name] =
                c.moments ? MomentsCard(c.moments, c.frontOnly) : HundredRecordingCard();
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

struct Figures {
    std::map<std::string, std::vector<double>> listed;  // by benchmark name
    std::map<std::string, std::vector<double>> firstPicture, closed;
    int doubleClicksRetried = 0;
} g_figures;

void ListCard(benchmark::State& state, const CardCase& card)
{
    World& world = TheWorld();
    for (auto _ : state) {
        double listed = 0;
        auto viewer = world.StartRun(state, world.cards[card.name], &listed, kListTimeout);
        if (!viewer)
            return;
        g_figures.listed[card.name].push_back(listed);
        if (card.interact) {
            // The parsing thread has begun its pass over the card.
            SleepSeconds(0.5);
            const double shown = world.DoubleClickFirstRow(*viewer, &g_figures.doubleClicksRetried);
            if (std::isnan(shown)) {
                state.SkipWithError("no picture within 5 s of three double clicks");
                return;
            }
            g_figures.firstPicture[card.name].push_back(shown);
            double ended = NAN;
            world.Close(viewer, &ended);
            g_figures.closed[card.name].push_back(ended);
        } else {
            world.Close(viewer);
        }
    }
}

void ReportFigures(SecondsReporter& reporter)
{
    for (const CardCase& card : kCards)
        FigureOfRuns(reporter, std::string("process start to listed, ") + card.what,
                     g_figures.listed[card.name], kMilliseconds, Under(1.5));
    reporter.Ratio("start to listed, ratio 20,000 fronts / 2,000 fronts",
                   Median(g_figures.listed["BM_List20000Fronts"]),
                   Median(g_figures.listed["BM_List2000Fronts"]), AtMost(2.0));
    for (const CardCase& card : kCards) {
        if (!card.interact)
            continue;
        FigureOfRuns(reporter,
                     std::string("double click to the first picture while parsing, ") + card.what,
                     g_figures.firstPicture[card.name], kMilliseconds, Under(0.3));
        FigureOfRuns(reporter,
                     std::string("close button to the process's end while parsing, ") + card.what,
                     g_figures.closed[card.name], kMilliseconds, Under(1));
    }
    if (g_figures.doubleClicksRetried)
        std::printf("  (%d double clicks were not taken and were given again)\n",
                    g_figures.doubleClicksRetried);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const CardCase& card : kCards)
        benchmark::RegisterBenchmark(card.name, ListCard, card)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return RunViewerBenchmarks(argc, argv, TheWorld, ReportFigures);
}
