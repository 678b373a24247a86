// The sound and the windowless video renderer in the viewer's graphs, on real recordings, with
// the null sound device (or SDL's dummy driver): pictures on the sound clock, the pause picture,
// seeks, rates, volume and balance, the end, damaged files, and stops that end every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "DecoderTesting.h"
#include "DrivenClock.h"
#include "FilterChain.h"
#include "H264Clip.h"
#include "PushSource.h"
#include "RendererGraph.h"
#include "platform/dshow/filters/VideoRenderer.h"

using namespace systest;

namespace {

// An 8-second pair (15 pictures a second, a key frame every second) and an 8-second AVI.
std::string Pair()
{
    return RendererFixture("pair/REC_2026_05_14_08_30_00_F.mp4");
}
std::string Avi()
{
    return RendererFixture("lines8.avi");
}

class Renderers : public ::testing::Test {
protected:
    void SetUp() override { setenv("PLATFORM_AUDIO", "null", 1); }
    ComScope com;
};

// Pictures shown since the last reset, of renderer i.
std::vector<KvPresentation> Shown(RendererGraph& g, size_t i)
{
    return Presentations(g.videos[i].Get());
}

// The pictures shown, as "start@clock" in milliseconds, for failure messages.
std::string Listed(const std::vector<KvPresentation>& shown)
{
    std::string text;
    for (const KvPresentation& p : shown)
        text +=
            std::to_string(p.sampleStart / 10000) + "@" + std::to_string(p.clockTime / 10000) + " ";
    return text;
}

// How long a stop or a flush may take on a loaded machine. Each of them ends the renderers'
// waits at once; a renderer that left a paused or a full wait to run out would never return.
constexpr double kEndsTheWaitsMs = 10000.0;

// The 120 pictures of an 8-second recording at 15 a second, played to the end: each one that
// reached the renderer was shown or dropped as late, nine in ten of them shown. The decoder
// leaves out pictures only once the renderer has reported lateness upstream; on a loaded
// machine that may be many, never most of them.
void ExpectEveryPictureAccountedFor(const KvRendererCounts& counts)
{
    EXPECT_LE(counts.received, 120);
    EXPECT_GE(counts.received, 60) << "most pictures reach the renderer";
    if (counts.received < 114)
        EXPECT_GT(counts.qualityMessages, 0) << "pictures left out without a lateness report";
    EXPECT_EQ(counts.presented + counts.dropped, counts.received);
    EXPECT_GE(counts.presented * 10, counts.received * 9) << "at least nine in ten shown";
}

// Waits until each video renderer holds a full queue behind the picture it waits to show, and
// its decoder waits to hand over the next: with the clock standing, the pictures a renderer
// has then are all it will get before the clock moves. False when that does not come.
bool WaitForFullQueues(RendererGraph& g)
{
    for (auto& video : g.videos)
        if (!WaitUntil([&] {
                const KvRendererCounts c = Counts(video.Get());
                return c.received - c.presented - c.dropped >
                       LONG(sysfilters::CVideoRenderer::kQueueDepth) + 1;
            }))
            return false;
    return true;
}

// Puts the graph on a clock the test moves, standing at 0, and runs it; the run starts once the
// renderers have their first pictures. Null when that fails.
ComPtr<dshowtest::CDrivenClock> RunOnADrivenClock(RendererGraph& g)
{
    ComPtr<dshowtest::CDrivenClock> clock;
    clock.Attach(new dshowtest::CDrivenClock(0));
    ComPtr<IMediaFilter> timing;
    OAFilterState state = -1;
    if (FAILED(g.graph.As(&timing)) || timing->SetSyncSource(clock.Get()) != S_OK ||
        FAILED(g.control->Run()) || g.control->GetState(20000, &state) != S_OK ||
        state != State_Running)
        return nullptr;
    return clock;
}

}  // namespace

// The pair plays on the sound renderer's clock (the graph takes it since it is connected):
// every picture of both recordings is shown close to its time, the sound is played, and the
// end comes once both pictures and sound are out.
TEST_F(Renderers, APairPlaysOnTheSoundClockToItsEnd)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    ASSERT_EQ(g.soundConnected, S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ComPtr<IMediaFilter> timing;
    ASSERT_EQ(g.graph.As(&timing), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(timing->GetSyncSource(&clock), S_OK);
    ComPtr<IReferenceClock> soundClock;
    ASSERT_EQ(g.sound.As(&soundClock), S_OK);
    EXPECT_EQ(clock.Get(), soundClock.Get());

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(g.WaitForComplete(30000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 7.5) << "played in real time";
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KvRendererCounts counts = Counts(g.videos[i].Get());
        ExpectEveryPictureAccountedFor(counts);
        const auto late = Lateness(Shown(g, i));
        EXPECT_LT(Median(late), 20.0) << "ms after its time";
        // A paint begins ahead of its picture's time by what painting takes, never by more
        // than a frame interval (66.7 ms here).
        EXPECT_GE(*std::min_element(late.begin(), late.end()), -66.7) << "never a frame early";
        // The window shows the last picture.
        SIZE size{};
        const auto pixels = g.TestWindowOf(i).Pixels(&size);
        EXPECT_GT(LitShare(pixels, size, RECT{0, 0, size.cx, size.cy}), 0.5);
    }
    const KvRendererCounts sound = Counts(g.sound.Get());
    EXPECT_GE(sound.framesPlayed, 7 * 48000) << "the sound was played, in real time";
    EXPECT_EQ(sound.deviceIsReal, 0);
    EXPECT_GT(sound.peakLeft, 1000);
}

// Without a connected sound renderer the graph runs on the system clock, and the pictures
// keep to it.
TEST_F(Renderers, WithoutSoundThePicturesKeepToTheSystemClock)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair(), SIZE{320, 180}, SIZE{160, 90}, false);
    ASSERT_TRUE(g.built);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ComPtr<IMediaFilter> timing;
    ASSERT_EQ(g.graph.As(&timing), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(timing->GetSyncSource(&clock), S_OK);
    ComPtr<IReferenceClock> soundClock;
    ASSERT_EQ(g.sound.As(&soundClock), S_OK);
    ASSERT_TRUE(clock);
    EXPECT_NE(clock.Get(), soundClock.Get());
    // The first second of pictures, however long the decoders take to start.
    EXPECT_TRUE(WaitUntil([&] { return Shown(g, 0).size() >= 15; }));
    const auto shown = Shown(g, 0);
    EXPECT_GE(shown.size(), 15u);
    EXPECT_LT(Median(Lateness(shown)), 20.0);
}

// An AVI through the reader, the splitter, a decoder and the audio wrapper: pictures on their
// times, sound played, the end reported.
TEST_F(Renderers, AnAviPlaysThroughTheSplitterAndTheWrapperToItsEnd)
{
    RendererGraph g(RendererGraph::Kind::Avi, Avi());
    ASSERT_TRUE(g.built);
    ASSERT_EQ(g.soundConnected, S_OK);
    ASSERT_EQ(g.videos.size(), 1u);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(g.WaitForComplete(30000));
    const KvRendererCounts counts = Counts(g.videos[0].Get());
    ExpectEveryPictureAccountedFor(counts);
    EXPECT_LT(Median(Lateness(Shown(g, 0))), 20.0);
    EXPECT_GE(Counts(g.sound.Get()).framesPlayed, 7 * 16000);
}

// Paused from stopped, each renderer shows the first picture at once (the pause completes)
// and then waits; a seek while paused shows the new position's picture, at time 0; a seek
// while playing shows the new position's picture soon, and the pictures after it on time.
TEST_F(Renderers, PauseShowsOnePictureAndSeeksShowTheNewPosition)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    g.control->Pause();
    OAFilterState state = 0;
    ASSERT_EQ(g.control->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_TRUE(WaitUntil([&] { return g.Presented() == std::vector<LONG>{1, 1}; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g.Presented(), (std::vector<LONG>{1, 1})) << "one pause picture, then a wait";
    SIZE size{};
    const auto first = g.TestWindowOf(0).Pixels(&size);
    EXPECT_GT(LitShare(first, size, RECT{0, 0, size.cx, size.cy}), 0.5);

    // Paused, at 4 s (a key frame).
    ASSERT_EQ(g.SeekTo(4 * kUnits), S_OK);
    ASSERT_EQ(g.control->GetState(10000, &state), S_OK);
    ASSERT_TRUE(g.WaitForPictures({1, 1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(g.Presented(), (std::vector<LONG>{2, 2}));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Shown(g, i).back().sampleStart, 0) << "the position's own picture";
    const auto second = g.TestWindowOf(0).Pixels();
    double changed = 0;
    for (size_t p = 0; p < first.size() && p < second.size(); ++p)
        changed += PixelDifference(first[p], second[p]) > 8;
    EXPECT_GT(changed / double(first.size()), 0.01) << "the window shows the new picture";

    // Playing, back to 1 s.
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g.ResetStats();
    ASSERT_EQ(g.SeekTo(1 * kUnits), S_OK);
    // The pictures from the new position's own one on, of renderer i.
    auto sinceTheSeek = [&](size_t i) {
        const auto shown = Shown(g, i);
        auto from = std::find_if(shown.begin(), shown.end(),
                                 [](const KvPresentation& p) { return p.sampleStart == 0; });
        return std::vector<KvPresentation>(from, shown.end());
    };
    EXPECT_TRUE(WaitUntil([&] { return !sinceTheSeek(0).empty() && !sinceTheSeek(1).empty(); }))
        << "the new position's picture";
    // Ten pictures after it, each on its time.
    EXPECT_TRUE(
        WaitUntil([&] { return sinceTheSeek(0).size() >= 10 && sinceTheSeek(1).size() >= 10; }));
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<KvPresentation> after = sinceTheSeek(i);
        EXPECT_GE(after.size(), 10u);
        EXPECT_LT(Median(Lateness(after)), 20.0) << "on time after the seek";
    }
}

// Rates from 0.2 to 4 while playing: the pictures keep to the clock (no drift, no burst of
// late ones after the change), the position moves at the rate, and the sound plays on up to
// twice the speed and is muted above. A loaded machine makes some pictures reach the renderer
// late, and dropping those is right; a change that left the clock and the pictures apart shows
// instead as the pictures shown being off their time, the position off the rate, or the
// pictures no longer coming at all (only the first after the change is shown however late).
// One lateness report stands for the drops that follow it within its lateness, so drops and
// reports are added up over the whole run, across the resets of each rate's figures.
TEST_F(Renderers, RateChangesKeepPicturesAndClockTogether)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(g.WaitForPictures({0, 0}));
    LONG dropped[2] = {0, 0};
    LONG reports[2] = {0, 0};
    auto addUp = [&] {
        for (size_t i = 0; i < 2; ++i) {
            const KvRendererCounts counts = Counts(g.videos[i].Get());
            dropped[i] += counts.dropped;
            reports[i] += counts.qualityMessages;
        }
    };
    for (double rate : {0.2, 0.5, 2.0, 4.0, 1.0}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(g.SeekTo(kUnits), S_OK);
        ASSERT_EQ(g.seeking->SetRate(rate), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        addUp();
        g.ResetStats();
        LONGLONG from = 0;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&from), S_OK);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        LONGLONG to = 0;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&to), S_OK);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NEAR(double(to - from) / kUnits / wall, rate, 0.15 * rate) << "the position's speed";
        for (size_t i = 0; i < 2; ++i) {
            const auto shown = Shown(g, i);
            // 15 pictures a second of the recording, `rate` seconds of it a second.
            EXPECT_GE(double(shown.size()), std::max(2.0, 0.25 * 15 * rate * wall))
                << "the pictures keep coming after the change";
            const auto late = Lateness(shown);
            EXPECT_LT(Median(late), 20.0) << "the pictures shown are on their time";
        }
        const KvRendererCounts sound = Counts(g.sound.Get());
        if (rate <= 2.0)
            EXPECT_GT(sound.peakLeft, 1000) << "sound at this rate";
        else
            EXPECT_EQ(sound.peakLeft, 0) << "muted above twice the speed";
    }
    addUp();
    for (size_t i = 0; i < 2; ++i) {
        if (dropped[i] > 0)
            EXPECT_GT(reports[i], 0) << "late pictures dropped without a report";
    }
}

// IBasicAudio on the graph reaches the sound renderer, and what it sets is the level of the
// sound handed to the device: -10000 silent, 0 full; the balance takes one side away.
TEST_F(Renderers, VolumeAndBalanceThroughTheGraphSetTheLevelPlayed)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    ASSERT_TRUE(g.audio);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitUntil([&] { return Counts(g.sound.Get()).peakLeft > 0; }));
    struct Case {
        LONG volume;
        LONG balance;
        bool left;
        bool right;
    };
    const Case cases[] = {
        {0, 0, true, true},      {-10000, 0, false, false}, {0, -10000, true, false},
        {0, 10000, false, true}, {-600, 0, true, true},
    };
    LONG full = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
        ASSERT_EQ(g.audio->put_Volume(c.volume), S_OK);
        ASSERT_EQ(g.audio->put_Balance(c.balance), S_OK);
        LONG volume = 1;
        ASSERT_EQ(g.audio->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, c.volume);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        g.ResetStats();
        // Long enough for a side that should stay silent to have been heard; a side that
        // plays may take longer to come through on a loaded machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WaitUntil([&] {
            const KvRendererCounts k = Counts(g.sound.Get());
            return (!c.left || k.peakLeft > 0) && (!c.right || k.peakRight > 0);
        });
        const KvRendererCounts counts = Counts(g.sound.Get());
        if (c.volume == 0 && c.balance == 0)
            full = counts.peakLeft;
        EXPECT_EQ(counts.peakLeft > 0, c.left);
        EXPECT_EQ(counts.peakRight > 0, c.right);
        if (c.volume == -600 && full > 0)  // -6 dB: about half the level
            EXPECT_NEAR(double(counts.peakLeft) / full, 0.5, 0.15);
    }
    EXPECT_EQ(g.audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Balance(10001), E_INVALIDARG);
}

// A hold-up of the whole process (the clock jumps on while nothing runs) leaves pictures late
// by up to the hold-up. Each renderer then paints only the newest picture that is due, once:
// the late ones before it give way (counted as dropped), instead of being painted one after
// another within a millisecond, which a screen would never show. Before each hold-up the
// renderers hold a full queue, so they see which late pictures already have a due successor.
TEST_F(Renderers, AfterAHoldUpOnlyTheNewestDuePictureIsPainted)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    const ComPtr<dshowtest::CDrivenClock> clock = RunOnADrivenClock(g);
    ASSERT_TRUE(clock);
    // 15 pictures a second: picture n starts at n / 15 s, give or take 100 ns.
    constexpr double kInterval = 666666.67;
    auto index = [&](REFERENCE_TIME time) {
        return long(std::floor(double(time) / kInterval + 1e-5));
    };
    // Ten hold-ups of 140 ms: each leaves two or three pictures due.
    constexpr REFERENCE_TIME kHoldUp = 1400000;
    long painted[2] = {0, 0};  // the picture each renderer shows
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE(testing::Message() << "hold-up " << step);
        ASSERT_TRUE(WaitForFullQueues(g));
        KvRendererCounts before[2];
        for (size_t i = 0; i < 2; ++i)
            before[i] = Counts(g.videos[i].Get());
        clock->Advance(kHoldUp);
        LONGLONG now = 0;  // stream time
        ASSERT_EQ(g.seeking->GetCurrentPosition(&now), S_OK);
        const long newest = index(now);
        if (newest == painted[0])
            continue;  // nothing new is due yet
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(testing::Message() << "window " << i << ", at " << now / 10000 << " ms");
            ASSERT_TRUE(WaitUntil([&] {
                const auto shown = Shown(g, i);
                return !shown.empty() && index(shown.back().sampleStart) == newest;
            })) << "the newest due picture, "
                << newest;
            const KvRendererCounts after = Counts(g.videos[i].Get());
            EXPECT_EQ(after.presented, before[i].presented + 1) << "one painted for the hold-up";
            EXPECT_EQ(after.dropped, before[i].dropped + (newest - painted[i] - 1))
                << "the late ones before it gave way";
            EXPECT_GE(after.qualityMessages - before[i].qualityMessages,
                      after.dropped - before[i].dropped - 1)
                << "those a frame interval late or more said so upstream";
            EXPECT_LE(after.qualityMessages - before[i].qualityMessages,
                      after.dropped - before[i].dropped);
            painted[i] = newest;
        }
    }
    EXPECT_GE(painted[0], 18) << "the hold-ups moved the pictures on";
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto shown = Shown(g, i);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().sampleStart, 0);
        for (size_t k = 1; k < shown.size(); ++k)
            EXPECT_LT(double(shown[k].clockTime - shown[k].sampleStart), kInterval)
                << "picture " << k << " painted late by a frame interval or more";
        EXPECT_GT(Counts(g.videos[i].Get()).qualityMessages, 0);
    }
}

// Everything late by far, once the renderers hold full queues: the lateness goes upstream at
// once, where the decoder leaves out the pictures that would come too late, and each renderer
// paints the start's first picture and then, once the pictures it already had have given way,
// those on time again; a picture late by a frame interval or more is painted only when it had
// no newer picture behind it (the one the decoder had already sent when the first report went
// up). The same after a seek.
TEST_F(Renderers, LatePicturesGiveWayAndTheLatenessGoesUpstream)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
    ASSERT_TRUE(g.built);
    constexpr REFERENCE_TIME kInterval = 666667;  // 15 pictures a second
    // Two seconds ahead once the graph runs, so everything is late.
    const ComPtr<dshowtest::CDrivenClock> clock = RunOnADrivenClock(g);
    ASSERT_TRUE(clock);
    ASSERT_TRUE(WaitForFullQueues(g));
    clock->Advance(2 * kUnits);
    // Then the clock runs on by a millisecond at each look, as a running clock would: the
    // decoder leaves out every picture that would come late, so the first one it lets through
    // waits for its time. Stream time, from the position `from`.
    auto streamTime = [&](LONGLONG from) {
        clock->Advance(10000);
        LONGLONG position = 0;
        EXPECT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
        return position - from;
    };
    auto lateByAnInterval = [&](const KvPresentation& p) {
        return p.clockTime - p.sampleStart >= kInterval;
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(WaitUntil([&] {
            const auto shown = Shown(g, i);
            return !shown.empty() && shown.back().sampleStart + kInterval > streamTime(0);
        })) << "caught up with the clock";
        const KvRendererCounts counts = Counts(g.videos[i].Get());
        EXPECT_GT(counts.qualityMessages, 0);
        EXPECT_LT(counts.received, 20) << "the decoder left out the pictures too late";
        const auto shown = Shown(g, i);
        EXPECT_EQ(shown.front().sampleStart, 0) << "the start's picture";
        EXPECT_LE(std::count_if(shown.begin() + 1, shown.end(), lateByAnInterval), 1)
            << "late pictures painted one after another: " << Listed(shown);
    }

    // A seek: the new position's first picture, then full queues and the clock two seconds on.
    g.ResetStats();
    ASSERT_EQ(g.SeekTo(4 * kUnits), S_OK);
    ASSERT_TRUE(WaitForFullQueues(g));
    clock->Advance(2 * kUnits);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A picture of the old position already on its way when the statistics were reset
        // may come before it; what counts is what follows the new position's first picture.
        auto sinceTheSeek = [&] {
            const auto shown = Shown(g, i);
            auto from = std::find_if(shown.begin(), shown.end(),
                                     [](const KvPresentation& p) { return p.sampleStart == 0; });
            return std::vector<KvPresentation>(from, shown.end());
        };
        EXPECT_TRUE(WaitUntil([&] {
            const auto shown = sinceTheSeek();
            return !shown.empty() && shown.back().sampleStart + kInterval > streamTime(4 * kUnits);
        })) << "the new position's picture, then back to the clock";
        const auto shown = sinceTheSeek();
        ASSERT_FALSE(shown.empty());
        EXPECT_LE(std::count_if(shown.begin() + 1, shown.end(), lateByAnInterval), 1)
            << "late pictures painted one after another: " << Listed(shown);
        EXPECT_LE(shown.size(), 5u) << "the late ones after it are not painted";
    }
    clock->Advance(20 * kUnits);
    EXPECT_TRUE(g.WaitForComplete(20000));
    g.control->Stop();
}

namespace {

// The video renderer at the end of a chain that the test feeds from its own thread (a push
// source, and the decoder when the pictures are H.264), without a graph manager, on a clock the
// test moves from 0: stream time is the clock's time, and a picture reaches the renderer when
// the test pushes it, so that every decision of the presenter is the test's to time.
class PushedToTheRenderer {
public:
    PushedToTheRenderer(const CMediaType& type, LONG bufferSize, bool decode) : m_window(64, 64)
    {
        source = new h264test::CPushSource(type, bufferSize);
        renderer = Make<IBaseFilter>(CLSID_VideoMixingRenderer9);
        if (!renderer)
            return;
        ComPtr<IVMRFilterConfig9> config;
        ComPtr<IVMRWindowlessControl9> windowless;
        if (FAILED(renderer.As(&config)) || FAILED(renderer.As(&windowless)))
            return;
        config->SetRenderingMode(VMR9Mode_Windowless);
        windowless->SetVideoClippingWindow(m_window.Handle());
        std::vector<IBaseFilter*> filters{source};
        if (decode) {
            decoder = h264test::MakeDecoder();
            filters.push_back(decoder.filter.Get());
        }
        filters.push_back(renderer.Get());
        chain = std::make_unique<h264test::FilterChain>(filters);
        ComPtr<IPin> input = InPin(renderer.Get());
        if (decode) {
            CMediaType uyvy;
            if (chain->Connect(source->OutputPin(), decoder.Input()) != S_OK ||
                decoder.object->GetMediaType(2, &uyvy) != S_OK ||
                chain->Connect(decoder.Output(), input.Get(), &uyvy) != S_OK)
                return;
        } else if (chain->Connect(source->OutputPin(), input.Get()) != S_OK) {
            return;
        }
        clock.Attach(new dshowtest::CDrivenClock(0));
        for (IBaseFilter* filter : filters)
            if (filter->SetSyncSource(clock.Get()) != S_OK)
                return;
        started = chain->Run() == S_OK;
    }

    KvRendererCounts Counts() { return systest::Counts(renderer.Get()); }
    std::vector<KvPresentation> Shown() { return Presentations(renderer.Get()); }
    // Waits until the presenter has painted or passed over `handled` pictures.
    bool WaitUntilHandled(LONG handled)
    {
        return WaitUntil([&] {
            const KvRendererCounts c = Counts();
            return c.presented + c.dropped >= handled;
        });
    }

    bool started = false;
    h264test::CPushSource* source = nullptr;  // held by the chain
    h264test::Decoder decoder;
    ComPtr<IBaseFilter> renderer;
    ComPtr<dshowtest::CDrivenClock> clock;

private:
    TestWindow m_window;

public:
    std::unique_ptr<h264test::FilterChain> chain;  // stopped before the window goes
};

// A 16 x 16 UYVY picture type.
CMediaType SmallPictureType()
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_UYVY);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info =
        reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(info, 0, sizeof *info);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = 16;
    info->bmiHeader.biHeight = 16;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 16;
    info->bmiHeader.biCompression = MAKEFOURCC('U', 'Y', 'V', 'Y');
    info->bmiHeader.biSizeImage = 16 * 16 * 2;
    type.SetSampleSize(16 * 16 * 2);
    return type;
}

constexpr LONG kSmallPictureBytes = 16 * 16 * 2;

// Pushes a grey picture of SmallPictureType, from `start` for `duration`, as a key frame.
// Calls `act` on the presenter's thread at its second reading of the clock at or past `due`:
// the first ends the picture's wait, the second begins its paint. Keep the object until that
// reading has come (`Fired`).
class AtPaintStart {
public:
    AtPaintStart(dshowtest::CDrivenClock* clock, REFERENCE_TIME due, std::function<void()> act)
        : m_clock(clock), m_due(due), m_act(std::move(act))
    {
        m_hook = [this](REFERENCE_TIME read) {
            if (read >= m_due && ++m_readings == 2) {
                m_act();
                return;
            }
            m_clock->ArmReading(m_hook);
        };
        m_clock->ArmReading(m_hook);
    }
    ~AtPaintStart() { m_clock->ArmReading(nullptr); }
    bool Fired() const { return m_readings >= 2; }

private:
    dshowtest::CDrivenClock* m_clock;
    REFERENCE_TIME m_due;
    std::function<void()> m_act;
    std::function<void(REFERENCE_TIME)> m_hook;
    std::atomic<int> m_readings{0};
};

HRESULT PushSmallPicture(PushedToTheRenderer& r, REFERENCE_TIME start, REFERENCE_TIME duration)
{
    const std::vector<BYTE> picture(kSmallPictureBytes, 0x80);
    h264test::PushOptions options;
    options.start = start;
    options.stop = start + duration;
    options.sync = true;
    return r.source->Push(picture.data(), LONG(picture.size()), options);
}

}  // namespace

// After a hold-up the presenter paints the newest picture that is due and lets the late ones
// before it give way; each picture handled later than one frame interval sends its lateness
// upstream at once, with its start. A frame interval is a picture's duration on the graph's
// clock, which the source has divided by the rate, so the same hold-up in frame intervals does
// the same at every rate of the speed table. The first picture after a flush (a seek, a rate
// change) is painted however late it is.
TEST_F(Renderers, LatePicturesGiveWayToTheNewestDueOneAtEveryRate)
{
    const struct {
        double holdUp;              // frame intervals the clock moves with pictures 1-4 queued
        int painted;                // the picture then painted
        std::vector<int> reported;  // the pictures whose lateness went upstream
    } cases[] = {
        {1.5, 1, {}},            // late by half an interval, the next not due: painted
        {2.2, 2, {1}},           // 1 gives way to 2 (0.2 late)
        {4.5, 4, {1, 2, 3}},     // 1-3 give way to 4
        {6.0, 4, {1, 2, 3, 4}},  // 4 is two intervals late with nothing behind it
    };
    for (double rate : {0.2, 0.5, 1.0, 2.0, 4.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << ", hold-up " << c.holdUp);
            PushedToTheRenderer r(SmallPictureType(), kSmallPictureBytes, false);
            ASSERT_TRUE(r.started);
            // 30 pictures a second of the recording.
            const REFERENCE_TIME interval = REFERENCE_TIME(333333.0 / rate);
            ASSERT_EQ(r.source->NewSegment(0, std::numeric_limits<REFERENCE_TIME>::max(), rate),
                      S_OK);
            auto push = [&](REFERENCE_TIME start) { return PushSmallPicture(r, start, interval); };
            ASSERT_EQ(push(0), S_OK);
            ASSERT_TRUE(r.WaitUntilHandled(1));
            for (int k = 1; k <= 4; ++k)
                ASSERT_EQ(push(k * interval), S_OK);
            const REFERENCE_TIME now = REFERENCE_TIME(c.holdUp * double(interval));
            r.clock->Advance(now);
            ASSERT_TRUE(r.WaitUntilHandled(1 + c.painted));
            const KvRendererCounts counts = r.Counts();
            EXPECT_EQ(counts.presented, 2);
            EXPECT_EQ(counts.dropped, c.painted - 1) << "late pictures with a due successor";
            const auto shown = r.Shown();
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[0].sampleStart, 0);
            EXPECT_EQ(shown[1].sampleStart, c.painted * interval);
            EXPECT_EQ(shown[1].clockTime, now);
            const std::vector<Quality> reports = r.source->QualityMessages();
            EXPECT_EQ(counts.qualityMessages, LONG(c.reported.size()));
            ASSERT_EQ(reports.size(), c.reported.size());
            for (size_t k = 0; k < reports.size(); ++k) {
                EXPECT_EQ(reports[k].Type, Famine);
                EXPECT_EQ(reports[k].TimeStamp, c.reported[k] * interval);
                EXPECT_EQ(reports[k].Late, now - c.reported[k] * interval);
            }

            // A flush, then the new position's first picture ten seconds late: painted, and
            // its lateness goes upstream.
            ASSERT_EQ(r.source->Flush(), S_OK);
            r.clock->Advance(10 * kUnits);
            ASSERT_EQ(push(0), S_OK);
            ASSERT_TRUE(r.WaitUntilHandled(counts.presented + counts.dropped + 1));
            EXPECT_EQ(r.Counts().presented, 3);
            EXPECT_EQ(r.Shown().back().sampleStart, 0);
            ASSERT_EQ(r.source->QualityMessages().size(), c.reported.size() + 1);
            EXPECT_EQ(r.source->QualityMessages().back().Late, now + 10 * kUnits);
        }
    }
}

// A picture reaches the window only once painted. One whose paint ends more than a frame
// interval after its time sends that lateness upstream, though it was on time when the paint
// began; and the presenter starts each paint ahead of the picture's time by what painting has
// been taking (a moving average with its spread, each paint counted for at most a frame
// interval), so that the picture is in the window when its time comes.
TEST_F(Renderers, PaintingTakesItsTimeFromThePicturesTime)
{
    PushedToTheRenderer r(SmallPictureType(), kSmallPictureBytes, false);
    ASSERT_TRUE(r.started);
    const REFERENCE_TIME interval = 333333;
    auto push = [&](REFERENCE_TIME start) { return PushSmallPicture(r, start, interval); };
    ASSERT_EQ(push(0), S_OK);
    ASSERT_TRUE(r.WaitUntilHandled(1));
    ASSERT_EQ(push(interval), S_OK);
    // Picture 1 comes due, and its paint takes 1.2 frame intervals of the clock: the clock
    // moves on at the presenter's second reading at or past the picture's time (the first ends
    // its wait, the second begins its paint).
    const REFERENCE_TIME paint = interval * 12 / 10;
    AtPaintStart slowPaint(r.clock.Get(), interval, [&] { r.clock->Advance(paint); });
    r.clock->Advance(interval);
    ASSERT_TRUE(r.WaitUntilHandled(2));
    EXPECT_EQ(r.Counts().presented, 2);
    ASSERT_TRUE(WaitUntil([&] { return !r.source->QualityMessages().empty(); }));
    std::vector<Quality> reports = r.source->QualityMessages();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].TimeStamp, interval);
    EXPECT_EQ(reports[0].Late, paint);

    // The slow paint counts for one frame interval at most (the clock may have jumped), so the
    // next picture, at 4 intervals, is painted from 4 - 0.5 intervals of the clock on.
    ASSERT_EQ(push(4 * interval), S_OK);
    r.clock->Advance(interval * 34 / 10 - r.clock->Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.Counts().presented, 2) << "painted before its paint had to begin";
    r.clock->Advance(interval * 36 / 10 - r.clock->Now());
    ASSERT_TRUE(r.WaitUntilHandled(3));
    const auto shown = r.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].sampleStart, 4 * interval);
    EXPECT_EQ(shown[2].clockTime, interval * 36 / 10);
    EXPECT_EQ(r.source->QualityMessages().size(), 1u);
}

// After a run of slow paints, the moving average and spread of the paint time come down only
// slowly; the lead is bounded by twice the last paint as well, so that once painting is quick
// again a picture appears at most about a paint early, not up to a frame interval.
TEST_F(Renderers, ThePaintsLeadFollowsWhatPaintingTakesNow)
{
    PushedToTheRenderer r(SmallPictureType(), kSmallPictureBytes, false);
    ASSERT_TRUE(r.started);
    const REFERENCE_TIME interval = 333333;
    auto push = [&](REFERENCE_TIME start) { return PushSmallPicture(r, start, interval); };
    ASSERT_EQ(push(0), S_OK);
    ASSERT_TRUE(r.WaitUntilHandled(1));
    // Pictures four intervals apart, each painted when the clock reaches its time; the paint
    // takes `paint` of the clock (it moves on at the presenter's second reading at or past the
    // picture's time: the first ends its wait, the second begins its paint).
    auto paintAt = [&](int k, REFERENCE_TIME paint) {
        const REFERENCE_TIME start = 4 * k * interval;
        ASSERT_EQ(push(start), S_OK);
        AtPaintStart slowPaint(r.clock.Get(), start, [&] { r.clock->Advance(paint); });
        r.clock->Advance(start - r.clock->Now());
        ASSERT_TRUE(r.WaitUntilHandled(k + 1));
    };
    for (int k = 1; k <= 6; ++k)
        ASSERT_NO_FATAL_FAILURE(paintAt(k, interval * 8 / 10));
    const REFERENCE_TIME quick = interval / 20;
    ASSERT_NO_FATAL_FAILURE(paintAt(7, quick));

    // The next picture's paint begins twice that quick paint ahead of its time, no sooner.
    const REFERENCE_TIME start = 32 * interval;
    ASSERT_EQ(push(start), S_OK);
    r.clock->Advance(start - 3 * quick - r.clock->Now());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.Counts().presented, 8) << "painted before its paint had to begin";
    r.clock->Advance(quick);
    ASSERT_TRUE(r.WaitUntilHandled(9));
    const auto shown = r.Shown();
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[8].sampleStart, start);
    EXPECT_EQ(shown[8].clockTime, start - 2 * quick);
    EXPECT_TRUE(r.source->QualityMessages().empty());
}

// A picture two frame intervals late is painted (nothing is queued behind it), but a flush or a
// stop that comes while it is painted makes it a picture of a position no longer played: its
// lateness does not go upstream, where it would make the decoder drop the new position's
// pictures.
TEST_F(Renderers, NoLatenessGoesUpstreamForAPictureAFlushOrAStopOvertook)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "a stop" : "a flush");
        PushedToTheRenderer r(SmallPictureType(), kSmallPictureBytes, false);
        ASSERT_TRUE(r.started);
        const REFERENCE_TIME interval = 333333;
        auto push = [&](REFERENCE_TIME start) { return PushSmallPicture(r, start, interval); };
        ASSERT_EQ(push(0), S_OK);
        ASSERT_TRUE(r.WaitUntilHandled(1));
        ASSERT_EQ(push(interval), S_OK);
        // The flush or the stop comes at the presenter's second reading past the picture's time:
        // its wait has ended, and it begins the paint.
        AtPaintStart overtaken(r.clock.Get(), interval, [&] {
            if (stop)
                EXPECT_EQ(r.chain->Stop(), S_OK);
            else
                EXPECT_EQ(r.source->Flush(), S_OK);
        });
        r.clock->Advance(3 * interval);
        ASSERT_TRUE(r.WaitUntilHandled(2));
        EXPECT_TRUE(overtaken.Fired());
        // A picture of the new position (or run), painted once the one before is done with.
        if (stop)
            ASSERT_EQ(r.chain->Run(), S_OK);
        ASSERT_EQ(push(3 * interval), S_OK);
        ASSERT_TRUE(r.WaitUntilHandled(3));
        EXPECT_EQ(r.Counts().presented, 3);
        EXPECT_TRUE(r.source->QualityMessages().empty());
        EXPECT_EQ(r.Counts().qualityMessages, 0);
    }
}

// A path that cannot decode and paint the recording in real time: each picture costs 0.7 of a
// frame interval to decode and 0.4 more to convert and paint when it is shown, as on a machine
// too slow for the recording. Its pictures fall behind, but not for long: once a picture is
// more than a frame interval late its lateness goes upstream, the decoder leaves out the next
// pictures that would be painted late, and the pictures come back toward the clock instead of
// trailing it by more and more. The decoder leaves out no more than that: half the pictures are
// still painted (at most three in four could be, at these costs).
TEST_F(Renderers, APathTooSlowForTheRecordingComesBackTowardTheClock)
{
    h264test::Clip clip;
    ASSERT_TRUE(h264test::LoadClip("single/normal.mp4", &clip));
    ASSERT_TRUE(clip.samples.size() >= 20 && clip.samples[0].sync);
    PushedToTheRenderer r(clip.type, clip.bufferSize, true);
    ASSERT_TRUE(r.started);
    const REFERENCE_TIME interval = clip.frameDuration;
    const REFERENCE_TIME decode = interval * 7 / 10;
    const REFERENCE_TIME paint = interval * 4 / 10;
    // The recording three times over, one run of times.
    const size_t total = 3 * clip.samples.size();
    for (size_t k = 0; k < total; ++k) {
        SCOPED_TRACE(testing::Message() << "picture " << k);
        const h264test::ClipSample& sample = clip.samples[k % clip.samples.size()];
        h264test::PushOptions options;
        options.start = REFERENCE_TIME(k) * interval;
        options.stop = options.start + interval;
        options.sync = sample.sync;
        r.clock->Advance(decode);
        const LONG before = r.Counts().received;
        ASSERT_EQ(r.source->Push(sample.data.data(), LONG(sample.data.size()), options), S_OK);
        const LONG received = r.Counts().received;
        if (received == before)
            continue;  // left out by the decoder
        // A picture that came early waits for its time.
        if (r.clock->Now() < options.start)
            r.clock->Advance(options.start - r.clock->Now());
        ASSERT_TRUE(r.WaitUntilHandled(received));
        r.clock->Advance(paint);
    }
    const KvRendererCounts counts = r.Counts();
    EXPECT_GT(counts.qualityMessages, 0) << "the lateness went upstream";
    EXPECT_LT(counts.received, LONG(total)) << "the decoder left pictures out";
    EXPECT_GE(counts.presented * 2, LONG(total)) << "half the pictures are still painted";
    const std::vector<double> late = Lateness(r.Shown());
    ASSERT_EQ(late.size(), size_t(counts.presented));
    const double intervalMs = double(interval) / 10000.0;
    // Past the first pictures, each one painted within a frame interval and a half.
    for (size_t k = 10; k < late.size(); ++k)
        EXPECT_LT(late[k], 1.5 * intervalMs) << "painted picture " << k << " trails the clock";
    EXPECT_LT(Median(std::vector<double>(late.begin() + 10, late.end())), 1.2 * intervalMs);
}

// The damaged AVIs mkcard writes, played into the real renderers: refused at the connection or
// played to an end, and stopped at once.
TEST_F(Renderers, DamagedAvisEndOrAreRefusedAndStopAtOnce)
{
    for (const char* fixture : {"avi/short.avi", "avi/pastend.avi", "avi/hugeindex.avi",
                                "avi/sizes.avi", "avi/lowercase.avi", "avi/undeclared.avi"}) {
        SCOPED_TRACE(fixture);
        RendererGraph g(RendererGraph::Kind::Avi, Fixture(fixture));
        if (!g.built)
            continue;  // refused: a clear error from the connection
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        EXPECT_TRUE(g.WaitForComplete(20000));
        EXPECT_LT(RendererGraph::Timed([&] { EXPECT_EQ(g.control->Stop(), S_OK); }),
                  kEndsTheWaitsMs);
    }
}

// Stop ends every wait of the renderers at once: paused with full queues, playing, playing
// slowly (long waits for each picture), in the middle of seeks, and from a rate change.
TEST_F(Renderers, StopEndsEveryWaitAtOnce)
{
    enum class Before { Paused, Playing, Slow, Seeking, Fast };
    for (Before before :
         {Before::Paused, Before::Playing, Before::Slow, Before::Seeking, Before::Fast}) {
        for (auto kind : {RendererGraph::Kind::Mp4Pair, RendererGraph::Kind::Avi}) {
            SCOPED_TRACE(testing::Message() << int(before) << " " << int(kind));
            RendererGraph g(kind, kind == RendererGraph::Kind::Avi ? Avi() : Pair());
            ASSERT_TRUE(g.built);
            if (before == Before::Paused) {
                g.control->Pause();
            } else {
                ASSERT_TRUE(SUCCEEDED(g.control->Run()));
                if (before == Before::Slow)
                    g.seeking->SetRate(0.2);
                if (before == Before::Fast)
                    g.seeking->SetRate(4.0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (before == Before::Seeking)
                for (int k = 0; k < 5; ++k)  // each flush ends the renderers' waits at once
                    EXPECT_LT(RendererGraph::Timed([&] { g.SeekTo(LONGLONG(k) * kUnits); }),
                              kEndsTheWaitsMs);
            EXPECT_LT(RendererGraph::Timed([&] { EXPECT_EQ(g.control->Stop(), S_OK); }),
                      kEndsTheWaitsMs);
            // And plays again after the stop.
            const auto shown = g.Presented();
            ASSERT_TRUE(SUCCEEDED(g.control->Run()));
            EXPECT_TRUE(g.WaitForPictures(shown));
            EXPECT_LT(RendererGraph::Timed([&] { g.control->Stop(); }), kEndsTheWaitsMs);
        }
    }
}

// The windowless control on the window's pixels: the kept picture as a bitmap, repainting,
// letter-box bars, a destination outside the window clipped, a source rectangle zoomed in.
TEST_F(Renderers, TheWindowShowsThePictureWhereAndAsItIsAsked)
{
    RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair(), SIZE{320, 320});
    ASSERT_TRUE(g.built);
    g.control->Pause();
    OAFilterState state = 0;
    ASSERT_EQ(g.control->GetState(10000, &state), S_OK);
    ASSERT_TRUE(g.WaitForPictures({0, 0}));
    IVMRWindowlessControl9* vmr = g.controls[0].Get();
    HWND window = g.Window(0);
    LONG width = 0;
    LONG height = 0;
    ASSERT_EQ(vmr->GetNativeVideoSize(&width, &height, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 180);

    // The kept picture, bottom-up 32-bit.
    BYTE* dib = nullptr;
    ASSERT_EQ(vmr->GetCurrentImage(&dib), S_OK);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    ASSERT_EQ(header->biWidth, 320);
    ASSERT_EQ(header->biHeight, 180);
    ASSERT_EQ(header->biBitCount, 32);
    std::vector<uint32_t> image(320 * 180);
    const auto* rows = reinterpret_cast<const uint32_t*>(dib + header->biSize);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            image[size_t(y) * 320 + size_t(x)] = rows[size_t(179 - y) * 320 + size_t(x)];
    CoTaskMemFree(dib);
    auto imageAt = [&](double x, double y) {
        return image[size_t(std::clamp(int(y), 0, 179)) * 320 + size_t(std::clamp(int(x), 0, 319))];
    };
    // The mean difference between the window's rectangle and the picture's part mapped on it.
    auto matches = [&](RECT inWindow, RECT ofPicture) {
        SIZE size{};
        const auto pixels = g.TestWindowOf(0).Pixels(&size);
        double sum = 0;
        long n = 0;
        for (LONG y = inWindow.top + 2; y < inWindow.bottom - 2; y += 3)
            for (LONG x = inWindow.left + 2; x < inWindow.right - 2; x += 3) {
                const double px = ofPicture.left + (x - inWindow.left + 0.5) *
                                                       (ofPicture.right - ofPicture.left) /
                                                       (inWindow.right - inWindow.left);
                const double py = ofPicture.top + (y - inWindow.top + 0.5) *
                                                      (ofPicture.bottom - ofPicture.top) /
                                                      (inWindow.bottom - inWindow.top);
                sum += PixelDifference(pixels[size_t(y) * size_t(size.cx) + size_t(x)],
                                       imageAt(px, py));
                ++n;
            }
        return n ? sum / n : 255.0;
    };
    auto litShare = [&](RECT area) {
        SIZE size{};
        const auto pixels = g.TestWindowOf(0).Pixels(&size);
        return LitShare(pixels, size, area);
    };
    auto repaint = [&] {
        HDC dc = GetDC(window);
        EXPECT_EQ(vmr->RepaintVideo(window, dc), S_OK);
        ReleaseDC(window, dc);
    };

    // Stretched over the whole window (aspect mode none).
    EXPECT_LT(matches(RECT{0, 0, 320, 320}, RECT{0, 0, 320, 180}), 12.0);

    // Painted over, then repainted from the kept picture.
    {
        HDC dc = GetDC(window);
        RECT all{0, 0, 320, 320};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &all, white);
        DeleteObject(white);
        ReleaseDC(window, dc);
    }
    repaint();
    EXPECT_LT(matches(RECT{0, 0, 320, 320}, RECT{0, 0, 320, 180}), 12.0);

    // Letter-box: 320 x 180 in the middle of 320 x 320, black bars above and below.
    ASSERT_EQ(vmr->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
    repaint();
    EXPECT_EQ(litShare(RECT{0, 0, 320, 70}), 0.0);
    EXPECT_EQ(litShare(RECT{0, 250, 320, 320}), 0.0);
    EXPECT_LT(matches(RECT{0, 70, 320, 250}, RECT{0, 0, 320, 180}), 12.0);
    ASSERT_EQ(vmr->SetAspectRatioMode(VMR_ARMODE_NONE), S_OK);

    // A destination half outside the window: its visible half shows the picture's right half.
    RECT destination{-160, 0, 160, 320};
    ASSERT_EQ(vmr->SetVideoPosition(nullptr, &destination), S_OK);
    repaint();
    EXPECT_LT(matches(RECT{0, 0, 160, 320}, RECT{160, 0, 320, 180}), 12.0);
    EXPECT_EQ(litShare(RECT{160, 0, 320, 320}), 0.0) << "black beside it";

    // A source rectangle: the picture's top-left quarter over the whole window.
    RECT source{0, 0, 160, 90};
    destination = RECT{0, 0, 320, 320};
    ASSERT_EQ(vmr->SetVideoPosition(&source, &destination), S_OK);
    repaint();
    EXPECT_LT(matches(RECT{0, 0, 320, 320}, RECT{0, 0, 160, 90}), 12.0);

    // Rectangles it cannot take.
    RECT outside{0, 0, 400, 90};
    EXPECT_EQ(vmr->SetVideoPosition(&outside, nullptr), E_INVALIDARG);
    RECT negative{10, 10, 0, 0};
    EXPECT_EQ(vmr->SetVideoPosition(nullptr, &negative), E_INVALIDARG);
    if (const char* png = std::getenv("KV_RENDERER_PNG"))
        platform::testing::SaveWindowPng(window, png);  // to look at what the window shows

    // Once its input is disconnected (the viewer does so between two recordings), the renderer
    // keeps nothing of the stream that is gone: a repaint shows black.
    destination = RECT{0, 0, 320, 320};
    ASSERT_EQ(vmr->SetVideoPosition(nullptr, &destination), S_OK);
    repaint();
    EXPECT_GT(litShare(RECT{0, 0, 320, 320}), 0.5) << "the picture before the disconnection";
    g.control->Stop();
    ComPtr<IPin> input = InPin(g.videos[0].Get());
    ComPtr<IPin> upstream;
    ASSERT_EQ(input->ConnectedTo(&upstream), S_OK);
    ASSERT_EQ(g.graph->Disconnect(upstream.Get()), S_OK);
    ASSERT_EQ(g.graph->Disconnect(input.Get()), S_OK);
    repaint();
    EXPECT_EQ(litShare(RECT{0, 0, 320, 320}), 0.0) << "the last picture is still shown";
    dib = nullptr;
    EXPECT_EQ(vmr->GetCurrentImage(&dib), E_FAIL);
    EXPECT_EQ(dib, nullptr);
}

// With SDL's dummy driver the sound goes to SDL: the device is SDL's and consumes the sound in
// real time; and the next graph's sound, after the first graph has stopped and closed its device,
// goes to SDL again.
TEST_F(Renderers, SoundReachesSdlOnItsDummyDriver)
{
    unsetenv("PLATFORM_AUDIO");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
        ASSERT_TRUE(g.built);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        // Two seconds at least, then until a second of sound has gone to the device.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        WaitUntil([&] {
            const KvRendererCounts k = Counts(g.sound.Get());
            return k.framesPlayed > 48000 && k.peakLeft > 1000;
        });
        const KvRendererCounts counts = Counts(g.sound.Get());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(counts.deviceIsReal, 1);
        EXPECT_GT(counts.framesPlayed, 48000);
        EXPECT_LT(counts.framesPlayed, 2 * 48000 * seconds) << "consumed in real time";
        EXPECT_GT(counts.peakLeft, 1000);
        // The start's first picture is shown however late it came; the ones after it keep to
        // the sound.
        auto shown = Shown(g, 0);
        if (!shown.empty())
            shown.erase(shown.begin());
        EXPECT_LT(Median(Lateness(shown)), 40.0) << "the pictures follow SDL's sound";
    }
    {
        RendererGraph g(RendererGraph::Kind::Mp4Pair, Pair());
        ASSERT_TRUE(g.built);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        EXPECT_TRUE(WaitUntil([&] { return Counts(g.sound.Get()).framesPlayed > 4800; }));
        EXPECT_EQ(Counts(g.sound.Get()).deviceIsReal, 1) << "the second graph's sound";
    }
    unsetenv("SDL_AUDIODRIVER");
}
