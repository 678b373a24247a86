/*
 * Counts, for one window over a measured span, which pictures of a recording with a fixed interval
 * were due, painted on time or late, or skipped, and how long the window's picture stood still.
 * CountPaints gives each paint a picture index and counts each due index once; CountPresents only
 * counts presents inside the span. Both pass their change times to StillsOver, and Playback::Add
 * merges windows so its ratios cover a whole run.
 */
#include "PaintCounting.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace bench {

namespace {

// The times are whole 100 ns units or decimal fractions of a second: a picture's index is taken
// to the nearest, and the span's edges allow for that much rounding.
constexpr double kGridAllowance = 1e-6;

long long FirstDue(double begin, double interval)
{
    // With begin 1.0 and interval 0.04 the quotient may land a hair above 25; subtracting the
    // allowance keeps the first index at 25 instead of 26.
    return (long long)std::ceil(begin / interval - kGridAllowance);
}

long long LastDue(double end, double interval, double tolerance)
{
    // The last index whose start is at most end minus tolerance. With end 2, tolerance 0.02 and
    // interval 0.04, 1.98 / 0.04 = 49.5 floors to 49.
    return (long long)std::floor((end - tolerance) / interval + kGridAllowance);
}

}  // namespace

Stills StillsOver(const std::vector<double>& changes, double begin, double end, double threshold)
{
    Stills stills;
    double since = begin;  // when the picture standing now appeared, or the span's start
    // Closes the still that has run from `since` up to `until`.
    const auto still = [&](double until) {
        const double length = until - since;
        stills.longest = std::max(stills.longest, length);
        stills.beyond += std::max(0.0, length - threshold);
    };
    for (double change : changes) {
        if (change <= begin)
            continue;
        if (change > end)
            break;
        still(change);
        since = change;
    }
    // The final still runs to `end`, so with no changes in the span the whole span is one still.
    still(end);
    return stills;
}

void Playback::Add(const Playback& other)
{
    expected += other.expected;
    painted += other.painted;
    onTime += other.onTime;
    late += other.late;
    skipped += other.skipped;
    lateness.insert(lateness.end(), other.lateness.begin(), other.lateness.end());
    // Taken as the maximum, not summed: the longest still of any window.
    freeze = std::max(freeze, other.freeze);
    stillBeyond += other.stillBeyond;
    spanSeconds += other.spanSeconds;
    windows += other.windows;
    measured = measured || other.measured;
}

double Playback::StillShare() const
{
    return spanSeconds > 0 ? stillBeyond / spanSeconds : NAN;
}

double Playback::OnTimePerSecond() const
{
    // Each window's span is the run's: the windows' summed span over their number.
    return spanSeconds > 0 && windows > 0 ? onTime / (spanSeconds / windows) : NAN;
}

double PicturesDue(double begin, double end, double interval, double tolerance)
{
    // Clamped at zero when the span holds no due start. With begin 0, end 2, interval 0.04 and
    // tolerance 0.02: 49 - 0 + 1 = 50.
    return double(std::max(0LL, LastDue(end, interval, tolerance) - FirstDue(begin, interval) + 1));
}

Playback CountPaints(const std::vector<Paint>& paints, double begin, double end, double interval,
                     double tolerance, double threshold)
{
    Playback window;
    window.measured = true;
    window.windows = 1;
    window.spanSeconds = end - begin;
    const long long first = FirstDue(begin, interval);
    const long long last = LastDue(end, interval, tolerance);
    window.expected = PicturesDue(begin, end, interval, tolerance);
    std::set<long long> counted;
    std::vector<double> changes;
    long long showing = 0;
    bool anyShown = false;
    for (const Paint& paint : paints) {
        // The picture index is the start rounded to the nearest whole interval.
        const long long picture = std::llround(paint.start / interval);
        // The first paint always counts as a change.
        if (!anyShown || picture != showing)
            changes.push_back(paint.at);
        anyShown = true;
        showing = picture;
        // Paints outside the due range, and repeats of a counted picture, can still change the
        // picture above but are not counted.
        if (picture < first || picture > last || !counted.insert(picture).second)
            continue;
        const double lateness = paint.at - paint.start;
        window.lateness.push_back(lateness);
        if (lateness <= tolerance)
            ++window.onTime;
        else
            ++window.late;
    }
    window.painted = double(counted.size());
    window.skipped = window.expected - window.painted;
    // StillsOver needs the changes in ascending order.
    std::sort(changes.begin(), changes.end());
    const Stills stills = StillsOver(changes, begin, end, threshold);
    window.freeze = stills.longest;
    window.stillBeyond = stills.beyond;
    return window;
}

Playback CountPresents(const std::vector<double>& presents, double begin, double end,
                       double interval, double tolerance, double threshold)
{
    Playback window;
    window.measured = true;
    window.windows = 1;
    window.spanSeconds = end - begin;
    // Due pictures are counted on a grid from 0 across the span's length, not from `begin`.
    window.expected = PicturesDue(0, end - begin, interval, tolerance);
    for (double at : presents)
        if (at >= begin && at < end)
            ++window.painted;
    // Clamped because the presents inside the span can outnumber the pictures due.
    window.skipped = std::max(0.0, window.expected - window.painted);
    const Stills stills = StillsOver(presents, begin, end, threshold);
    window.freeze = stills.longest;
    window.stillBeyond = stills.beyond;
    return window;
}

}  // namespace bench
