// How the renderer benchmark counts what a window showed over the span a run measures: the
// pictures of the recording due in the span, which of them were painted, on time or late, which
// never were, and how long the window's picture stood still. Times are seconds on one clock (ours:
// the graph's stream time; ffplay's: the monotonic clock).
#pragma once

#include <vector>

namespace bench {

// One paint: the start of the picture painted and when it was painted, seconds.
struct Paint {
    double start;
    double at;
};

// How long a window's picture stood still over a span.
struct Stills {
    double longest = 0;  // seconds, the longest still, the span's edges included
    double beyond = 0;   // seconds the picture stood still past the threshold, over all stills
};

// The stills of a window whose picture changed at `changes` (ascending), over [begin, end]: the
// time from `begin` to the first change and from the last change to `end` count as stills too,
// so a window that stops changing stands still to the end of the span. A change before `begin`
// counts as one at `begin`; those after `end` are not counted. `threshold`: seconds a still may
// last before it counts into `beyond`.
Stills StillsOver(const std::vector<double>& changes, double begin, double end, double threshold);

// What one or more windows showed over a span.
struct Playback {
    double expected = 0;  // pictures of the recording due in the span
    double painted = 0;   // of those, painted (each counted once)
    double onTime = 0;    // of those, painted no later than the tolerance
    double late = 0;      // painted later than the tolerance
    double skipped = 0;   // due in the span, never painted
    // Seconds, one for each picture counted as painted (ffplay's: for each with a status line).
    std::vector<double> lateness;
    double freeze = 0;       // seconds, the longest still of any window
    double stillBeyond = 0;  // seconds the windows stood still past the threshold, summed
    double spanSeconds = 0;  // the span's length, summed over the windows
    int windows = 0;         // how many windows were counted
    bool measured = false;

    void Add(const Playback& other);
    // The share of the windows' time during which their picture stood still past the threshold.
    double StillShare() const;
    // Pictures painted on time, all windows together, per second of the span.
    double OnTimePerSecond() const;
};

// How many pictures of a recording whose pictures start every `interval` seconds from 0 are due in
// [begin, end - tolerance]: those a window can still paint on time before the span ends.
double PicturesDue(double begin, double end, double interval, double tolerance);

// A window's paints, oldest first, counted over the stream's span [begin, end] for a recording
// whose pictures start every `interval` seconds from 0. Every picture due in the span (as
// PicturesDue) is expected; one is painted at its first paint in the list, on time when that is
// no later than `tolerance` after its start, and skipped when it has none. A paint whose picture
// differs from the previous paint's changes the window's picture; the stills run between those
// changes (StillsOver with `threshold`).
Playback CountPaints(const std::vector<Paint>& paints, double begin, double end, double interval,
                     double tolerance, double threshold);

// A window whose new pictures appeared at `presents` (ascending), whose pictures' starts are not
// known, over [begin, end]: the pictures presented in [begin, end) are painted, PicturesDue of the
// span's length are expected, the rest skipped, and the stills run between the presents. Their
// lateness, on time and late are left to the caller.
Playback CountPresents(const std::vector<double>& presents, double begin, double end,
                       double interval, double tolerance, double threshold);

}  // namespace bench
