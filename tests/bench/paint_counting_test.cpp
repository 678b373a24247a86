// The renderer benchmark's counting: synthetic paint lists of two windows at 1x over the span a
// run measures, each with the figures a viewer would give them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PaintCounting.h"

namespace {

constexpr double kInterval = 1 / 30.0;
constexpr double kBegin = 1;  // the span: the end of the warm-up to the capture
constexpr double kEnd = 21;
constexpr double kStillAfter = 0.1;

// Pictures `first`..`last` of the recording, each painted `lateness` seconds after its start.
std::vector<bench::Paint> Painted(int first, int last, double lateness)
{
    std::vector<bench::Paint> paints;
    for (int k = first; k <= last; ++k)
        paints.push_back({k * kInterval, k * kInterval + lateness});
    return paints;
}

// Every picture up to the capture, 10 ms after its start.
std::vector<bench::Paint> AllPainted()
{
    return Painted(0, 630, 0.01);
}

struct Case {
    std::string name;
    std::function<std::vector<bench::Paint>()> front;
    std::function<std::vector<bench::Paint>()> rear;
    double expected;
    double painted;
    double onTime;
    double late;
    double skipped;
    double freeze;      // seconds
    double stillShare;  // of both windows' time
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class PaintCounting : public testing::TestWithParam<Case> {};

TEST_P(PaintCounting, CountsWhatTheWindowsShowed)
{
    const Case& c = GetParam();
    bench::Playback both;
    for (const auto& paints : {c.front(), c.rear()})
        both.Add(bench::CountPaints(paints, kBegin, kEnd, kInterval, kInterval, kStillAfter));
    EXPECT_EQ(both.expected, c.expected);
    EXPECT_EQ(both.painted, c.painted);
    EXPECT_EQ(both.onTime, c.onTime);
    EXPECT_EQ(both.late, c.late);
    EXPECT_EQ(both.skipped, c.skipped);
    EXPECT_NEAR(both.freeze, c.freeze, 1e-6);
    EXPECT_NEAR(both.StillShare(), c.stillShare, 1e-6);
    EXPECT_NEAR(both.OnTimePerSecond(), c.onTime / (kEnd - kBegin), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PaintCounting,
    testing::Values(
        // 600 pictures a window are due in [1 s, 21 s - one interval].
        Case{"AllPainted", AllPainted, AllPainted, 1200, 1200, 1200, 0, 0, kInterval, 0},
        // Both windows show pictures up to 5 s and nothing after: the rest of the span is one
        // freeze, from the last paint (4.967 s + 10 ms) to the span's end.
        Case{"BothStoppedAfterFiveSeconds", [] { return Painted(0, 149, 0.01); },
             [] { return Painted(0, 149, 0.01); }, 1200, 240, 240, 0, 960, 21 - (149 / 30.0 + 0.01),
             (21 - (149 / 30.0 + 0.01) - kStillAfter) / 20},
        // The front window paints its picture at 1 s over and over to the end, which changes
        // nothing the viewer sees.
        Case{"OnePictureThenFrozen",
             [] {
                 std::vector<bench::Paint> paints;
                 for (double at = 1.01; at <= kEnd; at += kInterval)
                     paints.push_back({30 * kInterval, at});
                 return paints;
             },
             AllPainted, 1200, 601, 601, 0, 599, 21 - 1.01, (21 - 1.01 - kStillAfter) / 40},
        // The rear window paints every picture half a second late: those due in the last half
        // second are not painted by the capture.
        Case{"OneWindowBehind", AllPainted, [] { return Painted(0, 615, 0.5); }, 1200, 1186, 600,
             586, 14, kInterval, 0}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ffplay's windows, known by the times their new pictures appeared.
TEST(PresentCounting, CountsTheSpansPresentsAndStills)
{
    std::vector<double> steady;
    std::vector<double> held;  // stopped for a second at 5 s, its pictures of that second dropped
    for (int k = 0; k <= 660; ++k) {
        const double at = k * kInterval + 0.005;
        steady.push_back(at);
        if (k < 150 || k >= 180)
            held.push_back(at);
    }
    const bench::Playback a =
        bench::CountPresents(steady, kBegin, kEnd, kInterval, kInterval, kStillAfter);
    EXPECT_EQ(a.expected, 600);
    EXPECT_EQ(a.painted, 600);
    EXPECT_EQ(a.skipped, 0);
    EXPECT_NEAR(a.freeze, kInterval, 1e-6);
    EXPECT_EQ(a.stillBeyond, 0);

    const bench::Playback b =
        bench::CountPresents(held, kBegin, kEnd, kInterval, kInterval, kStillAfter);
    EXPECT_EQ(b.painted, 570);
    EXPECT_EQ(b.skipped, 30);
    EXPECT_NEAR(b.freeze, 1 + kInterval, 1e-6);
    EXPECT_NEAR(b.stillBeyond, 1 + kInterval - kStillAfter, 1e-6);

    // A window with no present in the span stands still through all of it.
    const bench::Playback none =
        bench::CountPresents({0.5}, kBegin, kEnd, kInterval, kInterval, kStillAfter);
    EXPECT_EQ(none.skipped, 600);
    EXPECT_NEAR(none.freeze, 20, 1e-9);
}

}  // namespace
