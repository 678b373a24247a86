// The decoder filter between a source and a renderer, driven sample by sample: what it
// delivers, with which times, in which layouts, and what flushes, lateness, preroll and
// damaged input do to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>

#include "DrivenClock.h"
#include "Playback.h"

using namespace h264test;

namespace {

std::vector<size_t> Range(size_t first, size_t end)
{
    std::vector<size_t> values(end - first);
    std::iota(values.begin(), values.end(), first);
    return values;
}

std::vector<size_t> Sorted(std::vector<size_t> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

class DecoderPlayback : public ::testing::TestWithParam<const char*> {};

// With reordering a picture leaves the decoder several samples after its
// own; it must still carry its own sample's times, come out once, and the pictures still in
// the decoder at the end of the stream must come out before the end does.
TEST_P(DecoderPlayback, DeliversEveryPictureOnceWithItsOwnSampleTimes)
{
    Playback playback;
    ASSERT_TRUE(playback.Start(GetParam()));
    playback.PushRange(0, playback.clip.samples.size());
    playback.End();

    const auto records = playback.renderer->Samples();
    ASSERT_EQ(records.size(), playback.reference.size());
    EXPECT_EQ(Sorted(ExpectOwnTimes(playback, records)), Range(0, playback.clip.samples.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const Picture* picture = playback.Identify(records[i]);
        if (!picture)
            continue;
        EXPECT_EQ(records[i].syncPoint, playback.clip.samples[picture->sample].sync) << i;
        EXPECT_EQ(records[i].discontinuity, i == 0) << i;
        EXPECT_EQ(records[i].length, playback.clip.width * playback.clip.height * 2) << i;
    }
    EXPECT_EQ(playback.renderer->EndOfStreamCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Recordings, DecoderPlayback,
                         ::testing::Values("single/normal.mp4", "single/bframes.mp4",
                                           "single/tiny16.mp4", "single/oneframe.mp4"));

// The same picture in each layout the filter writes, against the UYVY reference: YUY2 and
// YVYU are UYVY's bytes in another order, YV12 keeps the luma plane whole and puts the V plane
// before the U plane.
TEST(DecoderLayouts, WritesEachLayoutInItsOwnByteOrder)
{
    Playback reference;
    ASSERT_TRUE(reference.Start("single/normal.mp4"));
    reference.PushRange(0, 1);
    reference.End();
    const auto uyvyRecords = reference.renderer->Samples();
    ASSERT_EQ(uyvyRecords.size(), 1u);
    const std::vector<BYTE>& uyvy = uyvyRecords[0].data;
    const int width = reference.clip.width;
    const int height = reference.clip.height;
    const size_t pixels = size_t(width) * height;

    auto decodeAs = [&](const CMediaType& type) {
        Playback playback;
        EXPECT_TRUE(playback.Start("single/normal.mp4", &type));
        playback.PushRange(0, 1);
        playback.End();
        const auto records = playback.renderer->Samples();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? std::vector<BYTE>() : records[0].data;
    };

    const struct {
        const GUID* subtype;
        DWORD fourcc;
        int order[4];  // where U, Y0, V, Y1 of UYVY go in each 4-byte group
    } packed[] = {
        {&MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), {0, 1, 2, 3}},
        {&MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), {1, 0, 3, 2}},
    };
    for (const auto& layout : packed) {
        const std::vector<BYTE> bytes =
            decodeAs(VideoInfoType(*layout.subtype, width, height, 16, layout.fourcc));
        ASSERT_EQ(bytes.size(), pixels * 2);
        size_t mismatches = 0;
        for (size_t group = 0; group < pixels / 2; ++group) {
            for (int k = 0; k < 4; ++k) {
                mismatches += bytes[group * 4 + layout.order[k]] != uyvy[group * 4 + k];
            }
        }
        EXPECT_EQ(mismatches, 0u) << std::hex << layout.fourcc;
    }

    // YVYU comes through FFmpeg's general scaler, which rounds differently from the direct
    // conversion: luma and chroma stay within a step or two on average, and V stays where V is.
    {
        const std::vector<BYTE> yvyu = decodeAs(
            VideoInfoType(MEDIASUBTYPE_YVYU, width, height, 16, MAKEFOURCC('Y', 'V', 'Y', 'U')));
        ASSERT_EQ(yvyu.size(), pixels * 2);
        double luma = 0;
        double sameChroma = 0;
        double swappedChroma = 0;
        for (size_t group = 0; group < pixels / 2; ++group) {
            const BYTE* a = yvyu.data() + group * 4;
            const BYTE* b = uyvy.data() + group * 4;
            luma += std::abs(a[0] - b[1]) + std::abs(a[2] - b[3]);
            sameChroma += std::abs(a[1] - b[2]) + std::abs(a[3] - b[0]);
            swappedChroma += std::abs(a[1] - b[0]) + std::abs(a[3] - b[2]);
        }
        luma /= double(pixels);
        sameChroma /= double(pixels);
        swappedChroma /= double(pixels);
        EXPECT_LT(luma, 0.5);
        EXPECT_LT(sameChroma, 1.0);
        EXPECT_GT(swappedChroma, 8 * sameChroma + 4);
    }

    {
        const std::vector<BYTE> yv12 = decodeAs(
            VideoInfoType(MEDIASUBTYPE_YV12, width, height, 12, MAKEFOURCC('Y', 'V', '1', '2')));
        ASSERT_EQ(yv12.size(), pixels * 3 / 2);
        size_t lumaMismatches = 0;
        for (size_t i = 0; i < pixels; ++i)
            lumaMismatches += yv12[i] != uyvy[i * 2 + 1];
        EXPECT_EQ(lumaMismatches, 0u);
        // Row r of each chroma plane is UYVY's chroma of picture row 2r.
        const BYTE* v = yv12.data() + pixels;
        const BYTE* u = v + pixels / 4;
        size_t chromaMismatches = 0;
        for (int r = 0; r < height / 2; ++r) {
            for (int c = 0; c < width / 2; ++c) {
                const BYTE* group = uyvy.data() + (size_t(2 * r) * width + 2 * c) * 2;
                chromaMismatches += v[r * (width / 2) + c] != group[2];
                chromaMismatches += u[r * (width / 2) + c] != group[0];
            }
        }
        EXPECT_EQ(chromaMismatches, 0u);
    }
}

// A renderer may put a new type on a sample it hands out, asking for another stride or layout.
// The picture is written at that stride, and a type whose picture would not fit the buffer, or
// that names no layout the filter writes, drops pictures instead of writing anywhere else.
TEST(DecoderLayouts, FollowsATypeTheRendererPutsOnASample)
{
    const DWORD uyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');
    CMediaType shortBlock = VideoInfoType(MEDIASUBTYPE_UYVY, 384, 180, 16, uyvy);
    shortBlock.cbFormat = 40;
    const struct {
        const char* name;
        CMediaType type;
        int stride;  // pixels of the pictures delivered after the change
        int lost;    // pictures lost by the change; -1: every one after it
    } cases[] = {
        {"UYVY at a wider stride", VideoInfoType(MEDIASUBTYPE_UYVY, 384, 180, 16, uyvy), 384, 0},
        {"VIDEOINFOHEADER2 stride", VideoInfo2Type(MEDIASUBTYPE_UYVY, 400, 180, 16, uyvy), 400, 0},
        {"a stride past the buffer", VideoInfoType(MEDIASUBTYPE_UYVY, 700, 180, 16, uyvy), 0, -1},
        {"RGB24", VideoInfoType(kSubtypeRgb24, 320, 180, 24, 0), 0, -1},
        {"no subtype", VideoInfoType(GUID_NULL, 320, 180, 16, 0), 0, -1},
        // The sample with the unusable type is dropped; the layout stays as it was.
        {"a block too short for its stride", shortBlock, 320, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playback playback;
        ASSERT_TRUE(playback.Start("single/normal.mp4"));
        const size_t total = playback.clip.samples.size();
        playback.PushRange(0, 20);
        const size_t before = playback.renderer->SampleCount();
        playback.renderer->AttachTypeToNextSample(c.type);
        playback.PushRange(20, total);
        playback.End();

        const auto records = playback.renderer->Samples();
        EXPECT_EQ(playback.renderer->EndOfStreamCount(), 1);
        if (c.lost != 0)
            EXPECT_GE(playback.chain->Events()->Count(EC_QUALITY_CHANGE), 1);
        if (c.lost < 0) {
            EXPECT_EQ(records.size(), before);
            continue;
        }
        ASSERT_EQ(records.size(), total - size_t(c.lost));
        const int width = playback.clip.width;
        const int height = playback.clip.height;
        for (size_t i = before; i < records.size(); ++i) {
            ASSERT_EQ(records[i].length, c.stride * height * 2) << i;
            // Each row at the new stride is the reference picture's row.
            std::vector<BYTE> packed;
            for (int row = 0; row < height; ++row) {
                const BYTE* start = records[i].data.data() + size_t(row) * c.stride * 2;
                packed.insert(packed.end(), start, start + width * 2);
            }
            const Picture* picture =
                FindPicture(playback.reference, HashBytes(packed.data(), packed.size()));
            ASSERT_NE(picture, nullptr) << i;
            EXPECT_EQ(records[i].start, picture->start) << i;
        }
    }
}

// A source may bring a new input type on a sample. It takes effect from there on (the offered
// output's frame duration follows it), and the open decoder, which keeps its own copy of the
// parameter sets, decodes on.
TEST(DecoderInputChange, ATypeOnASampleTakesEffectAndDecodingGoesOn)
{
    Playback playback;
    ASSERT_TRUE(playback.Start("single/normal.mp4"));
    const size_t total = playback.clip.samples.size();
    CMediaType changed = playback.clip.type;
    reinterpret_cast<MPEG2VIDEOINFO*>(changed.Format())->hdr.AvgTimePerFrame = 333333;
    playback.PushRange(0, 10);
    PushOptions options = playback.OptionsFor(10);
    options.mediaType = &changed;
    ASSERT_EQ(playback.Push(10, options), S_OK);
    playback.PushRange(11, total);
    playback.End();

    EXPECT_EQ(Sorted(ExpectOwnTimes(playback, playback.renderer->Samples())), Range(0, total));
    CMediaType offered;
    ASSERT_EQ(playback.decoder.object->GetMediaType(2, &offered), S_OK);
    EXPECT_EQ(VideoInfoOf(offered).AvgTimePerFrame, 333333);
}

// Pictures still in the decoder when a flush comes (reordering) must not come
// out after it; after the flush decoding starts again at the next key frame.
TEST(DecoderFlush, NothingFromBeforeAFlushComesOutAfterIt)
{
    for (const char* fixture : {"single/bframes.mp4", "single/normal.mp4"}) {
        SCOPED_TRACE(fixture);
        Playback playback;
        ASSERT_TRUE(playback.Start(fixture));
        const size_t total = playback.clip.samples.size();
        ASSERT_TRUE(playback.clip.samples[15].sync);
        playback.PushRange(0, 10);
        const size_t before = playback.renderer->SampleCount();
        ASSERT_EQ(playback.source->Flush(), S_OK);
        playback.PushRange(10, total);
        playback.End();

        auto records = playback.renderer->Samples();
        records.erase(records.begin(), records.begin() + before);
        EXPECT_EQ(Sorted(ExpectOwnTimes(playback, records)), Range(15, total));
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records[0].discontinuity);
    }
}

namespace {

// The samples whose pictures were delivered, found by their pixels, each checked for the times
// of its own sample as a source pin playing at `rate` gives them (divided by the rate).
std::vector<size_t> DeliveredSamples(const Playback& playback, double rate)
{
    std::vector<size_t> samples;
    for (const auto& record : playback.renderer->Samples()) {
        const Picture* picture = playback.Identify(record);
        if (!picture) {
            ADD_FAILURE() << "a picture that is none of the reference pictures";
            continue;
        }
        EXPECT_EQ(record.start, REFERENCE_TIME(double(picture->start) / rate));
        samples.push_back(picture->sample);
    }
    return Sorted(samples);
}

// The options of sample `index` as a source pin playing at `rate` gives them.
PushOptions OptionsAtRate(const Playback& playback, size_t index, double rate)
{
    PushOptions options = playback.OptionsFor(index);
    options.start = REFERENCE_TIME(double(options.start) / rate);
    options.stop = options.start + REFERENCE_TIME(double(playback.clip.frameDuration) / rate);
    return options;
}

}  // namespace

// A renderer that reports lateness of a frame interval or more makes the decoder catch up: for
// the pictures that follow, it drops each decoded picture that is late on the graph's clock
// (the interval on the graph's clock: the samples' duration, which the source divides by the
// rate), so that the renderer gets pictures it can paint in time. Without a clock nothing tells
// that a picture is late. The message ends at the decoder, and a flush or a new run forgets
// it. The clock stands still here, so each dropped picture gains a frame interval on it.
TEST(DecoderQuality, DropsPicturesThatWouldReachTheWindowLate)
{
    constexpr double kFar = 1e6;  // intervals: the clock an hour or more ahead
    constexpr double kNoClock = -1;
    enum After { Nothing, Flush, NewRun };  // what comes after the report
    const struct {
        double rate;
        double reported;  // lateness reported before sample 15, in frame intervals
        double ahead;     // where the clock stands against sample 15's start, in intervals
        After after;
        std::vector<size_t> dropped;
    } cases[] = {
        {1.0, 3.0, 2.5, Nothing, {15, 16, 17}},
        // More than three drops where they bring the pictures back before the next key frame.
        {1.0, 3.0, 3.5, Nothing, {15, 16, 17, 18}},
        {1.0, 1.0, 2.5, Nothing, {15, 16, 17}},
        {1.0, 0.9, 2.5, Nothing, {}},
        {1.0, 3.0, 0.0, Nothing, {}},
        {1.0, 3.0, 2.5, Flush, {}},
        {1.0, 3.0, 2.5, NewRun, {}},
        {1.0, 3.0, kNoClock, Nothing, {}},
        {4.0, 3.0, 2.5, Nothing, {15, 16, 17}},
        {0.2, 3.0, 1.5, Nothing, {15, 16}},
        // Far behind, with the clock standing: each picture dropped gains a frame interval on
        // it, so the decoder drops on (nothing names a key frame to skip to).
        {1.0, 3.0, kFar, Nothing, Range(15, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", " << c.reported
                                        << " intervals reported, clock " << c.ahead
                                        << (c.after == Flush    ? ", then a flush"
                                            : c.after == NewRun ? ", then a stop and a new run"
                                                                : ""));
        Playback playback;
        ASSERT_TRUE(playback.Start("single/normal.mp4"));
        const size_t total = playback.clip.samples.size();
        ASSERT_EQ(total, 30u);
        ASSERT_TRUE(playback.clip.samples[0].sync);
        ASSERT_TRUE(playback.clip.samples[15].sync);
        const double interval = double(playback.clip.frameDuration) / c.rate;
        ComPtr<IReferenceClock> clock;
        if (c.ahead != kNoClock) {
            const REFERENCE_TIME at = OptionsAtRate(playback, 15, c.rate).start;
            clock.Attach(new dshowtest::CDrivenClock(at + REFERENCE_TIME(c.ahead * interval)));
            // The chain runs from reference time 0: stream time is the clock's time.
            ASSERT_EQ(playback.decoder.filter->SetSyncSource(clock.Get()), S_OK);
        }
        ASSERT_EQ(
            playback.source->NewSegment(0, std::numeric_limits<REFERENCE_TIME>::max(), c.rate),
            S_OK);
        for (size_t i = 0; i < 15; ++i)
            ASSERT_EQ(playback.Push(i, OptionsAtRate(playback, i, c.rate)), S_OK) << i;
        // About no picture of the recording (a time none has).
        Quality quality = {Famine, 800, REFERENCE_TIME(c.reported * interval), -1};
        EXPECT_EQ(playback.renderer->SendQuality(quality), S_OK);
        size_t expected = total - c.dropped.size();
        if (c.after != Nothing) {
            const size_t before = playback.renderer->SampleCount();
            if (c.after == Flush) {
                ASSERT_EQ(playback.source->Flush(), S_OK);
            } else {
                ASSERT_EQ(playback.chain->Stop(), S_OK);
                ASSERT_EQ(playback.chain->Run(), S_OK);
            }
            expected = before + (total - 15);
        }
        for (size_t i = 15; i < total; ++i)
            ASSERT_EQ(playback.Push(i, OptionsAtRate(playback, i, c.rate)), S_OK) << i;
        playback.End();

        EXPECT_EQ(playback.renderer->SampleCount(), expected);
        if (c.after == Nothing) {
            std::vector<size_t> missing;
            const std::vector<size_t> delivered = DeliveredSamples(playback, c.rate);
            const std::vector<size_t> all = Range(0, total);
            std::set_difference(all.begin(), all.end(), delivered.begin(), delivered.end(),
                                std::back_inserter(missing));
            EXPECT_EQ(missing, c.dropped);
        }
        EXPECT_TRUE(playback.source->QualityMessages().empty());
    }
}

namespace {

// Plays pictures n = 0, 1, ... of normal.mp4 from sample `from` on, then samples 15 to 29 again
// and again (15 is a key frame), each a frame interval after the one before, starting at sample
// `from`'s time; `clockFor(clock, n, start, interval)` sets the clock before picture n is
// pushed. A report of three frame intervals comes before picture 0. Returns the pictures n
// delivered.
using ClockFor =
    std::function<void(dshowtest::CDrivenClock&, size_t, REFERENCE_TIME, REFERENCE_TIME)>;
struct LoopOptions {
    // Whether the source names key frames (IKVKeyFrames), and which: pictures n, each named at
    // its start time; none named when empty.
    bool namesKeyFrames = false;
    std::vector<size_t> keyFrames;
    std::vector<size_t> preroll;  // pictures n pushed as preroll samples
};
std::vector<size_t> PlayLooped(size_t from, size_t pictures, const ClockFor& clockFor,
                               const LoopOptions& loop = {})
{
    Playback playback;
    if (!playback.Start("single/normal.mp4")) {
        ADD_FAILURE() << "normal.mp4 does not play";
        return {};
    }
    EXPECT_EQ(playback.clip.samples.size(), 30u);
    EXPECT_TRUE(playback.clip.samples[15].sync);
    const REFERENCE_TIME interval = playback.clip.frameDuration;
    const REFERENCE_TIME first = playback.clip.samples[from].start;
    if (loop.namesKeyFrames) {
        std::vector<REFERENCE_TIME> starts;
        for (size_t n : loop.keyFrames)
            starts.push_back(first + REFERENCE_TIME(n) * interval);
        playback.source->SetKeyFrames(starts);
    }
    ComPtr<dshowtest::CDrivenClock> clock;
    clock.Attach(new dshowtest::CDrivenClock(0));
    EXPECT_EQ(playback.decoder.filter->SetSyncSource(clock.Get()), S_OK);
    playback.PushRange(0, from);
    Quality quality = {Famine, 800, 3 * interval, -1};  // about no picture of the recording
    EXPECT_EQ(playback.renderer->SendQuality(quality), S_OK);
    const size_t before = playback.renderer->SampleCount();
    for (size_t n = 0; n < pictures; ++n) {
        const size_t sample = from + n < 30 ? from + n : 15 + (from + n - 30) % 15;
        PushOptions options = playback.OptionsFor(sample);
        options.start = first + REFERENCE_TIME(n) * interval;
        options.stop = options.start + interval;
        options.preroll =
            std::find(loop.preroll.begin(), loop.preroll.end(), n) != loop.preroll.end();
        clockFor(*clock.Get(), n, options.start, interval);
        EXPECT_EQ(playback.Push(sample, options), S_OK) << n;
    }
    playback.End();

    std::vector<size_t> shown;
    const auto records = playback.renderer->Samples();
    for (size_t i = before; i < records.size(); ++i) {
        EXPECT_NE(playback.Identify(records[i]), nullptr) << "a broken picture, " << i;
        shown.push_back(size_t((records[i].start - first) / interval));
    }
    return shown;
}

void SetClock(dshowtest::CDrivenClock& clock, REFERENCE_TIME to)
{
    clock.Advance(to - clock.Now());
}

}  // namespace

// Where decoding alone is too slow for the recording, the decoder passes over the samples up to
// a key frame without decoding them, and shows that key frame's picture whatever its time (it
// was chosen to be in time: passing it over for being a little late would freeze the window for
// a further interval between key frames). A skip freezes the window until that picture, so it is
// made only where it is worth it: the pictures late on the clock itself for a second at least
// (a burst of load that passes sooner is left to dropping), decoding on not catching up before
// the key frame, and the key frame named by the source and at most a second ahead of the clock.
// Otherwise the decoder decodes on and drops; after ten drops in a row, where the pictures are not
// gaining on the clock, it shows a late picture: any where no key frame is named, else one at
// most a frame interval late.
// The recording here has 15 pictures a second and a key frame at every fifteenth picture n.
TEST(DecoderQuality, SkipsToAKeyFrameOnlyWhereItIsNamedNearAndWorthIt)
{
    const REFERENCE_TIME kHour = 3600 * REFERENCE_TIME(10000000);
    const std::vector<size_t> everyKeyFrame = {0, 15, 30, 45, 60, 75};
    // Each picture late on the clock by `late(n)` frame intervals (early where negative).
    using Lateness = std::function<double(size_t)>;
    const Lateness twoLate = [](size_t) { return 2.0; };
    // Lateness growing by half an interval a picture up to picture `until`, then in time again.
    auto burst = [](size_t until) {
        return [until](size_t n) { return n < until ? 0.5 * double(n + 1) : -1.0; };
    };
    const struct {
        const char* name;
        Lateness late;  // null: the clock an hour ahead from picture 0 on, standing
        LoopOptions loop;
        std::vector<size_t> shown;
    } cases[] = {
        // A second after the first late picture (16 pictures), a skip to the key frame at 30;
        // once decoding has proved too slow, each next skip follows three drops. Where a key
        // frame is named, no picture two intervals late is shown meanwhile.
        {"decoding too slow, every key frame named", twoLate, {true, everyKeyFrame}, {30, 45, 60}},
        // A picture at most a frame interval late is shown after ten drops all the same.
        {"decoding too slow, half an interval late, every key frame named",
         [](size_t) { return 0.5; },
         {true, everyKeyFrame},
         {10, 30, 45, 60}},
        {"decoding too slow, no key frame named (an AVI splitter)",
         twoLate,
         {},
         {10, 21, 32, 43, 54, 65}},
        {"decoding too slow, the source names none ahead",
         twoLate,
         {true, {}},
         {10, 21, 32, 43, 54, 65}},
        // The key frame at 60 lies more than a second ahead until picture 43.
        {"decoding too slow, the next key frame named four seconds on",
         twoLate,
         {true, {0, 60}},
         {60}},
        // Each picture dropped gains a frame interval on the standing clock: no skip (no time
        // passes on the clock), and no late picture shown while the pictures gain.
        {"far behind on a standing clock", nullptr, {true, everyKeyFrame}, {}},
        {"a burst of half a second", burst(8), {true, everyKeyFrame}, Range(8, 70)},
        {"a burst of more than a second", burst(20), {true, everyKeyFrame}, Range(30, 70)},
        // A skip's key frame whose picture never comes out (a preroll sample here, as a broken
        // one) hands the wait over to the next key frame.
        {"a skip's key frame gives no picture", twoLate, {true, everyKeyFrame, {30}}, {45, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = PlayLooped(
            15, 70,
            [&](dshowtest::CDrivenClock& clock, size_t n, REFERENCE_TIME start,
                REFERENCE_TIME interval) {
                if (c.late)
                    SetClock(clock, start + REFERENCE_TIME(c.late(n) * interval));
                else if (n == 0)
                    SetClock(clock, start + kHour);
            },
            c.loop);
        EXPECT_EQ(shown, c.shown);
    }
}

// A source names only the key frames it has read ahead (two seconds here). After a hold-up of
// three seconds, on a machine that takes three frame intervals of the clock to decode a
// picture, none lies far enough ahead for its picture to be in time: the decoder hops to the
// last key frame named (its picture, late, is dropped) and on from there, until it reaches one
// that can be in time, whose picture it shows. Without the hops the pictures would trail the
// clock by more and more.
TEST(DecoderQuality, HopsToTheKeyFramesNamedUntilOneCanBeInTime)
{
    Playback playback;
    ASSERT_TRUE(playback.Start("single/normal.mp4"));
    const REFERENCE_TIME interval = playback.clip.frameDuration;
    const REFERENCE_TIME first = playback.clip.samples[15].start;
    std::vector<REFERENCE_TIME> keyFrames;
    for (size_t n = 0; n < 120; n += 15)
        keyFrames.push_back(first + REFERENCE_TIME(n) * interval);
    playback.source->SetKeyFrames(keyFrames, 30 * interval);
    ComPtr<dshowtest::CDrivenClock> clock;
    clock.Attach(new dshowtest::CDrivenClock(0));
    ASSERT_EQ(playback.decoder.filter->SetSyncSource(clock.Get()), S_OK);
    playback.PushRange(0, 15);
    // The decoder reads the clock once for each picture it decodes; decoding takes three
    // intervals of the clock.
    std::function<void(REFERENCE_TIME)> decoding = [&](REFERENCE_TIME) {
        clock->Advance(3 * interval);
        clock->ArmReading(decoding);
    };
    SetClock(*clock.Get(), first + 45 * interval);
    clock->ArmReading(decoding);
    Quality quality = {Famine, 800, 45 * interval, -1};
    ASSERT_EQ(playback.renderer->SendQuality(quality), S_OK);
    const size_t before = playback.renderer->SampleCount();
    for (size_t n = 0; n < 100; ++n) {
        const size_t sample = 15 + n % 15;
        PushOptions options = playback.OptionsFor(sample);
        options.start = first + REFERENCE_TIME(n) * interval;
        options.stop = options.start + interval;
        ASSERT_EQ(playback.Push(sample, options), S_OK) << n;
    }
    clock->Arm(nullptr);
    playback.End();
    std::vector<size_t> shown;
    const auto records = playback.renderer->Samples();
    for (size_t i = before; i < records.size(); ++i)
        shown.push_back(size_t((records[i].start - first) / interval));
    // Hops to 30 and 60, then the key frame at 90, in time.
    EXPECT_EQ(shown, (std::vector<size_t>{90}));
}

// Pictures that are in time on the clock but would reach the window late (the path's delay,
// learnt from a report on a picture let go in time) are dropped, and never set off a skip: a
// skip is made only on pictures late on the clock itself.
TEST(DecoderQuality, NoSkipWhilePicturesAreEarlyOnTheClock)
{
    Playback playback;
    ASSERT_TRUE(playback.Start("single/normal.mp4"));
    const REFERENCE_TIME interval = playback.clip.frameDuration;
    const REFERENCE_TIME first = playback.clip.samples[15].start;
    std::vector<REFERENCE_TIME> keyFrames;
    for (size_t n = 0; n < 90; n += 15)
        keyFrames.push_back(first + REFERENCE_TIME(n) * interval);
    playback.source->SetKeyFrames(keyFrames);
    ComPtr<dshowtest::CDrivenClock> clock;
    clock.Attach(new dshowtest::CDrivenClock(0));
    ASSERT_EQ(playback.decoder.filter->SetSyncSource(clock.Get()), S_OK);
    playback.PushRange(0, 15);
    const size_t before = playback.renderer->SampleCount();
    for (size_t n = 0; n < 70; ++n) {
        const size_t sample = 15 + n % 15;
        PushOptions options = playback.OptionsFor(sample);
        options.start = first + REFERENCE_TIME(n) * interval;
        options.stop = options.start + interval;
        // Picture 0 leaves a frame interval early and is painted three late: the path's delay
        // is a frame interval. The pictures after it are half an interval early.
        SetClock(*clock.Get(), options.start - (n == 0 ? interval : interval / 2));
        if (n == 1) {
            Quality quality = {Famine, 800, 3 * interval, first};
            ASSERT_EQ(playback.renderer->SendQuality(quality), S_OK);
        }
        ASSERT_EQ(playback.Push(sample, options), S_OK) << n;
    }
    playback.End();
    std::vector<size_t> shown;
    const auto records = playback.renderer->Samples();
    for (size_t i = before; i < records.size(); ++i)
        shown.push_back(size_t((records[i].start - first) / interval));
    EXPECT_EQ(shown, (std::vector<size_t>{0, 11, 22, 33, 44, 55, 66}));
    EXPECT_EQ(playback.source->KeyFrameQuestions(), 0) << "a skip was looked for";
}

// The catching up lasts 150 pictures from the last report: a renderer that stopped reporting
// gets every picture again afterwards, late or not, and tells again if it is still behind.
TEST(DecoderQuality, CatchingUpEndsSomePicturesAfterTheLastReport)
{
    for (size_t inTime : {149u, 150u}) {
        SCOPED_TRACE(testing::Message() << inTime << " pictures in time after the report");
        // Pictures a frame interval early, then one two intervals late.
        const auto shown =
            PlayLooped(15, inTime + 1,
                       [&](dshowtest::CDrivenClock& clock, size_t n, REFERENCE_TIME start,
                           REFERENCE_TIME interval) {
                           SetClock(clock, n < inTime ? start - interval : start + 2 * interval);
                       });
        const bool lateShown = !shown.empty() && shown.back() == inTime;
        EXPECT_EQ(shown.size(), lateShown ? inTime + 1 : inTime);
        EXPECT_EQ(lateShown, inTime == 150);
    }
}

// Reports come from the renderer's thread at any moment, also while the decoder is deciding
// about a picture; none is lost. A report is about a picture the renderer painted late; the
// rest of its lateness, past what the picture had when the decoder let it go, is the path's own
// delay (conversion, queue, the renderer's thread, the paint), which the decoder adds to the
// pictures' lateness while catching up. Each case is a run of pictures from sample 15 on, each
// late by some frame intervals on the clock (early where negative), with reports before a
// picture or while the decoder reads the clock for it.
TEST(DecoderQuality, EveryReportCountsWheneverItComes)
{
    struct Step {
        double before;  // lateness reported before the picture, in intervals (0: none)
        double during;  // reported while the decoder reads the clock for it (0: none)
        double late;    // the picture's lateness on the clock, in intervals
        bool dropped;
        bool aboutPrevious = false;  // the report before is about the previous picture
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a report while an in-time picture is looked at counts for the next ones",
         {{0, 2, -1, false}, {0, 0, 2, true}, {0, 0, -1, false}, {0, 0, 2, true}}},
        {"a report while a late picture is looked at counts for the next ones",
         {{0, 3, 2, false}, {0, 0, 2, true}, {0, 0, -1, false}}},
        {"a report of less than an interval starts nothing",
         {{0.5, 0, 2, false}, {0, 0, 2, false}}},
        {"the path's delay learnt from a picture let go in time",
         {{0, 0, 0, false}, {3, 0, -0.5, true, true}, {0, 0, -1, false}}},
        {"the path's delay learnt from a picture let go early",
         {{0, 0, -0.5, false}, {3, 0, -0.5, true, true}, {0, 0, -1, false}}},
        {"nothing learnt from a picture let go more than an interval early",
         {{0, 0, -1.5, false}, {3, 0, -0.5, false, true}}},
        {"nothing learnt from a report about another picture",
         {{0, 0, 0, false}, {3, 0, -0.5, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playback playback;
        ASSERT_TRUE(playback.Start("single/normal.mp4"));
        ASSERT_GT(playback.clip.samples.size(), 15 + c.steps.size());
        const REFERENCE_TIME interval = playback.clip.frameDuration;
        ComPtr<dshowtest::CDrivenClock> clock;
        clock.Attach(new dshowtest::CDrivenClock(0));
        ASSERT_EQ(playback.decoder.filter->SetSyncSource(clock.Get()), S_OK);
        playback.PushRange(0, 15);
        const REFERENCE_TIME kNoPicture = -interval;  // a time no picture has
        auto report = [&](double intervals, REFERENCE_TIME about) {
            Quality quality = {Famine, 800, REFERENCE_TIME(intervals * double(interval)), about};
            EXPECT_EQ(playback.renderer->SendQuality(quality), S_OK);
        };
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "picture " << k);
            const Step& step = c.steps[k];
            const size_t sample = 15 + k;
            SetClock(*clock.Get(), playback.clip.samples[sample].start +
                                       REFERENCE_TIME(step.late * double(interval)));
            if (step.before > 0)
                report(step.before,
                       step.aboutPrevious ? playback.clip.samples[sample - 1].start : kNoPicture);
            if (step.during > 0)
                clock->Arm([&, during = step.during] { report(during, kNoPicture); });
            const size_t before = playback.renderer->SampleCount();
            ASSERT_EQ(playback.Push(sample), S_OK);
            EXPECT_FALSE(clock->Armed()) << "the decoder did not look at the clock";
            clock->Arm(nullptr);
            EXPECT_EQ(playback.renderer->SampleCount() == before, step.dropped);
        }
    }
}

// Preroll samples are decoded, so that the pictures depending on them are whole, but their
// own pictures are not shown.
TEST(DecoderPreroll, DecodesPrerollSamplesWithoutShowingThem)
{
    Playback playback;
    ASSERT_TRUE(playback.Start("single/normal.mp4"));
    const size_t total = playback.clip.samples.size();
    for (size_t i = 0; i < total; ++i) {
        PushOptions options = playback.OptionsFor(i);
        options.preroll = i < 3;
        ASSERT_EQ(playback.Push(i, options), S_OK);
    }
    playback.End();
    EXPECT_EQ(Sorted(ExpectOwnTimes(playback, playback.renderer->Samples())), Range(3, total));
}

// Damaged input decodes on: the filter drops what it cannot use, never stops the stream, and
// the pictures after the next key frame are whole again.
TEST(DecoderRobustness, DecodesOnThroughDamagedSamples)
{
    enum Damage { Flip, ZeroRun, Short, Garbage, LengthPastEnd, Untimed };
    const struct {
        const char* name;
        size_t first;  // the first sample pushed
        size_t damaged;
        Damage damage;
    } cases[] = {
        {"flipped bytes", 0, 3, Flip},
        {"a zeroed run", 0, 6, ZeroRun},
        {"a first sample that is not a key frame", 4, 4, Untimed},
        {"a key frame cut to 4 bytes", 0, 0, Short},
        {"random bytes", 0, 5, Garbage},
        {"a NAL length past the sample's end", 0, 2, LengthPastEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playback playback;
        ASSERT_TRUE(playback.Start("single/normal.mp4"));
        const size_t total = playback.clip.samples.size();
        for (size_t i = c.first; i < total; ++i) {
            std::vector<BYTE> bytes = playback.clip.samples[i].data;
            if (i == c.damaged) {
                switch (c.damage) {
                    case Flip:
                        for (size_t k = 8; k < bytes.size(); k += 7)
                            bytes[k] ^= 0xFF;
                        break;
                    case ZeroRun:
                        std::fill(bytes.begin() + 6, bytes.begin() + bytes.size() / 2, 0);
                        break;
                    case Short:
                        bytes.resize(4);
                        break;
                    case Garbage:
                        for (size_t k = 0; k < bytes.size(); ++k)
                            bytes[k] = BYTE(k * 131 + 7);
                        break;
                    case LengthPastEnd:
                        bytes[0] = 0x7F;
                        break;
                    case Untimed:
                        break;
                }
            }
            ASSERT_EQ(
                playback.source->Push(bytes.data(), LONG(bytes.size()), playback.OptionsFor(i)),
                S_OK)
                << i;
        }
        playback.End();
        EXPECT_EQ(playback.renderer->EndOfStreamCount(), 1);

        // Every picture from the key frame at 15 on is there, whole, with its own times.
        std::vector<size_t> whole;
        for (const auto& record : playback.renderer->Samples()) {
            const Picture* picture = playback.Identify(record);
            if (!picture || picture->sample < 15)
                continue;
            EXPECT_EQ(record.start, picture->start);
            whole.push_back(picture->sample);
        }
        EXPECT_EQ(Sorted(whole), Range(15, total));
    }
}

// A record whose first parameter set claims more bytes than it has leaves the decoder without
// parameter sets: nothing decodes, and the stream still ends.
TEST(DecoderRobustness, EndsAStreamWhoseConfigurationIsBroken)
{
    Playback playback;
    ASSERT_TRUE(playback.Start("single/badavcc.mp4"));
    playback.PushRange(0, playback.clip.samples.size());
    playback.End();
    EXPECT_EQ(playback.renderer->EndOfStreamCount(), 1);
}
