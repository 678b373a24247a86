// The filter graph manager playing a graph: a two-pin test source feeding two null renderers,
// with a third renderer left unconnected, on a clock the test drives. State changes and their
// order, the streaming threads at Stop, EC_COMPLETE and EC_PAUSED, seeks and rates reaching the
// source pins, the position, the event queue and its notify window, volume and the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/graph/FilterGraph.h"
#include "graph_harness.h"
#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

using graphtest::CLoggingRenderer;
using graphtest::CTestClock;
using graphtest::CTestSource;
using graphtest::kSecond;
using graphtest::StateLog;
using platform::dshow::kRunLatency;

constexpr REFERENCE_TIME kClockStart = 1000 * kSecond;
constexpr LONG kWait = 20000;  // milliseconds; only a failing test waits this long

struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// A renderer that completes a pause only once the test says it has something to show (Cue), as
// a real renderer does with its first picture. A flush takes the picture away, as a seek does,
// until the next Cue; a stop keeps it. A GetState that waits ends when the renderer leaves the
// pause. The test sees when the graph looks: every GetState that may wait (the graph's pause
// waiter; the test's own asks wait for nothing) is counted, with how many answered that the
// pause is complete, and WatchPinWalk tells the test when a given thread walks the renderer's
// pins, as the graph does under its lock at the start of GetState.
class CCueingRenderer final : public CLoggingRenderer {
public:
    // What the renderer has seen of the graph.
    struct Looks {
        int polls = 0;  // GetState calls that could wait
        int ready = 0;  // of them, those that answered the pause is complete
        FILTER_STATE state = State_Stopped;
    };

    explicit CCueingRenderer(std::string name = "cueing", StateLog* log = nullptr)
        : CLoggingRenderer(std::move(name), log)
    {
    }

    void Cue()
    {
        const int flushes = EndFlushCount();
        {
            std::lock_guard<std::mutex> guard(m_cueLock);
            m_cued = true;
            m_cuedAfterFlushes = flushes;
        }
        m_cueChanged.notify_all();
    }

    // Calls `walked` once, when `thread` next enumerates the renderer's pins.
    void WatchPinWalk(std::thread::id thread, std::function<void()> walked)
    {
        std::lock_guard<std::mutex> guard(m_cueLock);
        m_watchedThread = thread;
        m_walked = std::move(walked);
    }

    Looks Seen()
    {
        std::lock_guard<std::mutex> guard(m_cueLock);
        return m_looks;
    }
    // Waits until `done` holds for what the renderer has seen; false when it did not within
    // kWait.
    bool WaitFor(const std::function<bool(const Looks&)>& done)
    {
        std::unique_lock<std::mutex> guard(m_cueLock);
        return m_cueChanged.wait_for(guard, std::chrono::milliseconds(kWait),
                                     [&] { return done(m_looks); });
    }

    HRESULT STDMETHODCALLTYPE Stop() override
    {
        HRESULT hr = CLoggingRenderer::Stop();
        Enter(State_Stopped);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Pause() override
    {
        HRESULT hr = CLoggingRenderer::Pause();
        if (FAILED(hr))
            return hr;
        Enter(State_Paused);
        std::lock_guard<std::mutex> guard(m_cueLock);
        return CuedLocked() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override
    {
        HRESULT hr = CLoggingRenderer::Run(start);
        if (SUCCEEDED(hr))
            Enter(State_Running);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        std::unique_lock<std::mutex> guard(m_cueLock);
        if (timeout > 0) {
            ++m_looks.polls;
            m_cueChanged.notify_all();
        }
        auto complete = [&] { return m_looks.state != State_Paused || CuedLocked(); };
        m_cueChanged.wait_for(guard, std::chrono::milliseconds(timeout), complete);
        *state = m_looks.state;
        const bool done = complete();
        if (timeout > 0 && done) {
            ++m_looks.ready;
            m_cueChanged.notify_all();
        }
        return done ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override
    {
        std::function<void()> walked;
        {
            std::lock_guard<std::mutex> guard(m_cueLock);
            if (m_walked && std::this_thread::get_id() == m_watchedThread)
                walked.swap(m_walked);
        }
        if (walked)
            walked();
        return CLoggingRenderer::EnumPins(pins);
    }

private:
    void Enter(FILTER_STATE state)
    {
        {
            std::lock_guard<std::mutex> guard(m_cueLock);
            m_looks.state = state;
        }
        m_cueChanged.notify_all();
    }
    // Has something to show for the position it is at; m_cueLock held.
    bool CuedLocked() { return m_cued && m_cuedAfterFlushes == EndFlushCount(); }

    std::mutex m_cueLock;
    std::condition_variable m_cueChanged;
    bool m_cued = false;              // guarded by m_cueLock
    int m_cuedAfterFlushes = 0;       // the flushes the renderer had seen at the Cue; m_cueLock
    Looks m_looks;                    // guarded by m_cueLock
    std::thread::id m_watchedThread;  // guarded by m_cueLock
    std::function<void()> m_walked;   // guarded by m_cueLock
};

// A renderer with a volume control, as the sound renderer has.
class CAudioRenderer final : public CLoggingRenderer, public IBasicAudio {
public:
    CAudioRenderer() : CLoggingRenderer("audio", nullptr) {}

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IBasicAudio)
            return GetInterface(static_cast<IBasicAudio*>(this), object);
        return CLoggingRenderer::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override
    {
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE put_Volume(LONG volume) override
    {
        if (volume < -10000 || volume > 0)
            return E_INVALIDARG;
        m_volume = volume;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* volume) override
    {
        *volume = m_volume;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG*) override { return E_NOTIMPL; }

    std::atomic<LONG> m_volume{0};
};

// A renderer that offers a clock, as the sound renderer does.
class CClockRenderer final : public CLoggingRenderer {
public:
    CClockRenderer() : CLoggingRenderer("clock", nullptr), m_clock(new CTestClock(kClockStart)) {}
    ~CClockRenderer() override { m_clock->Release(); }

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IReferenceClock)
            return m_clock->QueryInterface(iid, object);
        return CLoggingRenderer::NonDelegatingQueryInterface(iid, object);
    }

    IReferenceClock* Clock() { return m_clock; }

private:
    CTestClock* m_clock;  // one reference
};

ComPtr<IBaseFilter> Filter(CBaseFilter* filter)
{
    return ComPtr<IBaseFilter>(filter);
}

class GraphPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&graph)),
                  S_OK);
        ASSERT_EQ(graph.As(&control), S_OK);
        ASSERT_EQ(graph.As(&seeking), S_OK);
        ASSERT_EQ(graph.As(&position), S_OK);
        ASSERT_EQ(graph.As(&events), S_OK);

        source = new CTestSource({5 * kSecond, 3 * kSecond}, &log);
        front = new CLoggingRenderer("front", &log);
        rear = new CLoggingRenderer("rear", &log);
        spare = new CLoggingRenderer("spare", &log);
        filters = {Filter(source), Filter(front), Filter(rear), Filter(spare)};
        ASSERT_EQ(graph->AddFilter(filters[0].Get(), L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filters[1].Get(), L"Front"), S_OK);
        ASSERT_EQ(graph->AddFilter(filters[2].Get(), L"Rear"), S_OK);
        ASSERT_EQ(graph->AddFilter(filters[3].Get(), L"Spare"), S_OK);
        ASSERT_EQ(graph->Connect(source->Pin(0), front->InputPin()), S_OK);
        ASSERT_EQ(graph->Connect(source->Pin(1), rear->InputPin()), S_OK);

        clock = new CTestClock(kClockStart);
        ComPtr<IMediaFilter> media;
        ASSERT_EQ(graph.As(&media), S_OK);
        ASSERT_EQ(media->SetSyncSource(clock), S_OK);
    }
    void TearDown() override
    {
        if (control)
            control->Stop();
        control = nullptr;
        seeking = nullptr;
        position = nullptr;
        events = nullptr;
        graph = nullptr;
        filters.clear();
        if (clock)
            clock->Release();
        CoUninitialize();
    }

    // Takes events until one of the code comes (true) or none comes for kWait (false).
    bool WaitForEvent(LONG code, std::vector<Event>* seen = nullptr)
    {
        for (;;) {
            Event event{};
            if (events->GetEvent(&event.code, &event.param1, &event.param2, kWait) != S_OK) {
                return false;
            }
            events->FreeEventParams(event.code, event.param1, event.param2);
            if (seen)
                seen->push_back(event);
            if (event.code == code)
                return true;
        }
    }
    // The events queued now.
    std::vector<Event> TakeQueued()
    {
        std::vector<Event> queued;
        Event event{};
        while (events->GetEvent(&event.code, &event.param1, &event.param2, 0) == S_OK) {
            queued.push_back(event);
        }
        return queued;
    }
    static int Count(const std::vector<Event>& list, LONG code)
    {
        return int(std::count_if(list.begin(), list.end(),
                                 [&](const Event& e) { return e.code == code; }));
    }
    LONGLONG Position()
    {
        LONGLONG now = -1;
        EXPECT_EQ(seeking->GetCurrentPosition(&now), S_OK);
        return now;
    }

    StateLog log;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaPosition> position;
    ComPtr<IMediaEventEx> events;
    CTestSource* source = nullptr;
    CLoggingRenderer* front = nullptr;
    CLoggingRenderer* rear = nullptr;
    CLoggingRenderer* spare = nullptr;  // never connected
    std::vector<ComPtr<IBaseFilter>> filters;
    CTestClock* clock = nullptr;  // one reference
};

TEST_F(GraphPlayback, StateChangesGoFromTheRenderersUpstream)
{
    auto index = [](const std::vector<std::string>& entries, const std::string& entry) {
        auto found = std::find(entries.begin(), entries.end(), entry);
        EXPECT_NE(found, entries.end()) << entry;
        return found - entries.begin();
    };
    struct {
        const char* what;
        std::function<HRESULT()> change;
        std::vector<const char*> verbs;  // in the order the graph gives them
    } const steps[] = {
        {"run from stopped", [&] { return control->Run(); }, {"Pause", "Run"}},
        {"pause from running", [&] { return control->Pause(); }, {"Pause"}},
        {"run from paused", [&] { return control->Run(); }, {"Run"}},
        {"stop from running", [&] { return control->Stop(); }, {"Pause", "Stop"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        log.Clear();
        ASSERT_TRUE(SUCCEEDED(step.change()));
        const std::vector<std::string> entries = log.Entries();
        for (const std::string verb : step.verbs) {
            const auto upstream = index(entries, "source " + verb);
            EXPECT_LT(index(entries, "front " + verb), upstream);
            EXPECT_LT(index(entries, "rear " + verb), upstream);
            index(entries, "spare " + verb);
        }
        if (step.verbs.size() == 2) {
            EXPECT_LT(index(entries, std::string("source ") + step.verbs[0]),
                      index(entries, std::string("front ") + step.verbs[1]));
        }
    }
}

TEST_F(GraphPlayback, StopEndsEveryStreamingThreadBeforeItReturns)
{
    // The front renderer keeps the first sample and blocks the pin's thread in Receive; Stop
    // must still end both threads, every time.
    front->SetHold(true);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        ASSERT_TRUE(front->WaitForHeld());
        ASSERT_EQ(control->Stop(), S_OK);
        for (int pin = 0; pin < 2; ++pin) {
            EXPECT_FALSE(source->Stream(pin)->HasThread());
            EXPECT_EQ(source->Stream(pin)->ThreadsStarted(), round);
            EXPECT_EQ(source->Stream(pin)->ThreadsEnded(), round);
        }
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
    }
}

TEST_F(GraphPlayback, CompleteComesOnceWhenEveryRendererHasFinished)
{
    std::vector<Event> seen;
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The spare renderer never receives anything: unconnected, it counts as finished.
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, &seen));
    ASSERT_EQ(front->CompleteCount(), 1);
    ASSERT_EQ(rear->CompleteCount(), 1);
    for (const Event& e : TakeQueued())
        seen.push_back(e);
    EXPECT_EQ(Count(seen, EC_COMPLETE), 1);
    EXPECT_EQ(Count(seen, EC_PAUSED), 1) << "Run from stopped completes a pause first";
    auto complete = std::find_if(seen.begin(), seen.end(),
                                 [](const Event& e) { return e.code == EC_COMPLETE; });
    EXPECT_EQ(complete->param1, S_OK);
    EXPECT_EQ(complete->param2, 0) << "the graph's own event names no renderer";

    // A seek plays the streams again, and their end is announced again, once.
    LONGLONG start = 0;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    seen.clear();
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, &seen));
    ASSERT_TRUE(front->WaitForEndOfStream(2));
    ASSERT_TRUE(rear->WaitForEndOfStream(2));
    ASSERT_EQ(control->Stop(), S_OK);
    for (const Event& e : TakeQueued())
        seen.push_back(e);
    EXPECT_EQ(Count(seen, EC_COMPLETE), 1);
}

TEST_F(GraphPlayback, NoCompleteWhileOneRendererIsStillPlaying)
{
    front->SetHold(true);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(rear->WaitForEndOfStream());
    ASSERT_TRUE(front->WaitForHeld());
    // Stop joins the rear pin's thread, so its renderer's EC_COMPLETE has been handled.
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(rear->CompleteCount(), 1);
    EXPECT_EQ(Count(TakeQueued(), EC_COMPLETE), 0);
}

TEST_F(GraphPlayback, AnEndReportedForTheDataBeforeASeekIsNotCounted)
{
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));

    // While the seek goes through the front chain, the rear renderer, which the seek has not
    // reached yet, reports the end of what it played before. After the seek the rear renderer
    // keeps its first sample and never finishes: the graph must not announce the end.
    rear->SetHold(true);
    source->Stream(0)->OnSeek([&] { rear->NotifyEvent(EC_COMPLETE, S_OK, 0); });
    LONGLONG start = 0;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(front->WaitForEndOfStream(2));
    ASSERT_TRUE(rear->WaitForHeld());
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(front->CompleteCount(), 2);
    EXPECT_EQ(Count(TakeQueued(), EC_COMPLETE), 0);
}

TEST_F(GraphPlayback, SeeksAndRatesReachEachSourcePinOnce)
{
    struct {
        const char* state;
        std::function<HRESULT()> enter;
    } const states[] = {
        {"stopped", [&] { return control->Stop(); }},
        {"paused", [&] { return control->Pause(); }},
        {"running", [&] { return control->Run(); }},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(SUCCEEDED(state.enter()));
        int seeks[2] = {source->Stream(0)->SeekCount(), source->Stream(1)->SeekCount()};
        int rates[2] = {source->Stream(0)->RateCount(), source->Stream(1)->RateCount()};

        LONGLONG target = 2 * kSecond;
        ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
        for (int pin = 0; pin < 2; ++pin) {
            EXPECT_EQ(source->Stream(pin)->SeekCount(), seeks[pin] + 1);
            EXPECT_EQ(source->Stream(pin)->LastSeek(), 2 * kSecond);
            EXPECT_EQ(source->Stream(pin)->LastSeekFlags() & AM_SEEKING_PositioningBitsMask,
                      DWORD(AM_SEEKING_AbsolutePositioning));
        }
        EXPECT_EQ(Position(), 2 * kSecond);

        // A relative seek reaches the pins as the absolute position it means.
        LONGLONG step = kSecond;
        ASSERT_EQ(seeking->SetPositions(&step, AM_SEEKING_RelativePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
        for (int pin = 0; pin < 2; ++pin) {
            EXPECT_EQ(source->Stream(pin)->SeekCount(), seeks[pin] + 2);
            EXPECT_EQ(source->Stream(pin)->LastSeek(), 3 * kSecond);
        }

        ASSERT_EQ(position->put_Rate(2.0), S_OK);
        double rate = 0;
        EXPECT_EQ(position->get_Rate(&rate), S_OK);
        EXPECT_EQ(rate, 2.0);
        for (int pin = 0; pin < 2; ++pin) {
            EXPECT_EQ(source->Stream(pin)->RateCount(), rates[pin] + 1);
            EXPECT_EQ(source->Stream(pin)->LastRate(), 2.0);
        }
        // A rate the sources refuse is the graph's answer, and the rate stays.
        EXPECT_EQ(position->put_Rate(0.05), E_INVALIDARG);
        EXPECT_EQ(position->get_Rate(&rate), S_OK);
        EXPECT_EQ(rate, 2.0);
        EXPECT_EQ(position->put_Rate(0.0), E_INVALIDARG);
        ASSERT_EQ(position->put_Rate(1.0), S_OK);
    }
}

TEST_F(GraphPlayback, PositionFollowsStreamTimeOnTheDrivenClock)
{
    EXPECT_EQ(Position(), 0);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    clock->Advance(10 * kSecond);
    EXPECT_EQ(Position(), 0) << "paused from stopped: no stream time yet";

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    clock->Advance(kRunLatency);
    EXPECT_EQ(Position(), 0);
    clock->Advance(2 * kSecond);
    EXPECT_EQ(Position(), 2 * kSecond);

    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    clock->Advance(5 * kSecond);
    EXPECT_EQ(Position(), 2 * kSecond) << "paused: stream time stands still";
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    clock->Advance(kRunLatency / 2);
    EXPECT_EQ(Position(), 2 * kSecond) << "until the run's start, the position does not go back";
    clock->Advance(kRunLatency / 2 + kSecond / 2);
    EXPECT_EQ(Position(), 2 * kSecond + kSecond / 2);

    // At twice the speed, media time goes twice as fast from where the rate changed.
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(Position(), 2 * kSecond + kSecond / 2);
    EXPECT_EQ(source->Stream(0)->LastSeek(), 2 * kSecond + kSecond / 2)
        << "the streams count their times from the same place as the graph";
    clock->Advance(kRunLatency + kSecond / 2);
    EXPECT_EQ(Position(), 3 * kSecond + kSecond / 2);

    // A seek while running starts stream time again at the new position.
    LONGLONG target = kSecond;
    ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(Position(), kSecond);
    clock->Advance(kRunLatency + kSecond / 4);
    EXPECT_EQ(Position(), kSecond + kSecond / 2);

    // Stop keeps the position, and the next run starts the sources from there.
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(Position(), kSecond + kSecond / 2);
    const int seeks = source->Stream(0)->SeekCount();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(source->Stream(0)->SeekCount(), seeks + 1);
    EXPECT_EQ(source->Stream(0)->LastSeek(), kSecond + kSecond / 2);

    // The position never passes the end of the longest stream.
    clock->Advance(100 * kSecond);
    EXPECT_EQ(Position(), 5 * kSecond);
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_CurrentPosition(&seconds), S_OK);
    EXPECT_EQ(seconds, 5.0);
}

TEST_F(GraphPlayback, DurationAndCapabilitiesAreThoseOfTheStreams)
{
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 5 * kSecond) << "the longest stream";
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), S_OK);
    EXPECT_EQ(seconds, 5.0);
    LONGLONG stop = 0;
    EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, 5 * kSecond);

    DWORD wanted =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
    EXPECT_EQ(seeking->CheckCapabilities(&wanted), S_OK)
        << "the graph knows the current position itself";
    DWORD backwards = AM_SEEKING_CanPlayBackwards;
    EXPECT_EQ(seeking->CheckCapabilities(&backwards), E_FAIL);
    LONG can = OAFALSE;
    EXPECT_EQ(position->CanSeekBackward(&can), S_OK);
    EXPECT_EQ(can, OATRUE);

    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);

    // Null pointers and positioning without a position.
    EXPECT_EQ(seeking->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              E_POINTER);
}

TEST_F(GraphPlayback, TimesInSecondsAreTheMediaTimesOfTheGraph)
{
    struct Case {
        const char* name;
        HRESULT (STDMETHODCALLTYPE IMediaPosition::*seconds)(REFTIME*);
        HRESULT (STDMETHODCALLTYPE IMediaSeeking::*units)(LONGLONG*);
    };
    const Case cases[] = {
        {"duration", &IMediaPosition::get_Duration, &IMediaSeeking::GetDuration},
        {"current", &IMediaPosition::get_CurrentPosition, &IMediaSeeking::GetCurrentPosition},
        {"stop", &IMediaPosition::get_StopTime, &IMediaSeeking::GetStopPosition},
        {"preroll", &IMediaPosition::get_PrerollTime, &IMediaSeeking::GetPreroll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONGLONG units = -1;
        ASSERT_EQ((seeking.Get()->*c.units)(&units), S_OK);
        REFTIME seconds = -1;
        ASSERT_EQ((position.Get()->*c.seconds)(&seconds), S_OK);
        EXPECT_DOUBLE_EQ(seconds, double(units) / 10000000.0);
        EXPECT_EQ((position.Get()->*c.seconds)(nullptr), E_POINTER);
    }

    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
    LONG forward = -1;
    ASSERT_EQ(position->CanSeekForward(&forward), S_OK);
    EXPECT_EQ(forward, (capabilities & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE);
    EXPECT_EQ(position->CanSeekForward(nullptr), E_POINTER);
}

TEST_F(GraphPlayback, EventsAreQueuedAndPostedToTheNotifyWindow)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"GraphNotifyTarget";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"GraphNotifyTarget", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    constexpr UINT kMessage = WM_APP + 6;
    auto posted = [&] {
        int count = 0;
        MSG msg{};
        while (PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE)) {
            EXPECT_EQ(msg.wParam, 0u);
            EXPECT_EQ(msg.lParam, 77);
            ++count;
        }
        return count;
    };

    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.As(&sink), S_OK);
    ASSERT_EQ(events->SetNotifyWindow(OAHWND(window), kMessage, 77), S_OK);
    // Filters post from their own threads.
    std::thread streaming([&] {
        sink->Notify(EC_USER + 1, 11, 12);
        sink->Notify(EC_USER + 2, 21, 22);
    });
    streaming.join();
    EXPECT_EQ(posted(), 2);

    std::vector<Event> got = TakeQueued();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, EC_USER + 1);
    EXPECT_EQ(got[0].param1, 11);
    EXPECT_EQ(got[0].param2, 12);
    EXPECT_EQ(got[1].code, EC_USER + 2);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(events->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);

    // Without a window nothing is posted, and a window set while events wait is told once.
    ASSERT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);
    sink->Notify(EC_USER + 3, 0, 0);
    sink->Notify(EC_USER + 4, 0, 0);
    EXPECT_EQ(posted(), 0);
    ASSERT_EQ(events->SetNotifyWindow(OAHWND(window), kMessage, 77), S_OK);
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(TakeQueued().size(), 2u);

    // The graph's own events go the same way.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_EQ(posted(), 1);
    got = TakeQueued();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, EC_PAUSED);
    EXPECT_EQ(got[0].param1, S_OK);

    ASSERT_EQ(events->SetNotifyWindow(0, 0, 0), S_OK);
    DestroyWindow(window);
}

TEST_F(GraphPlayback, PauseIsAnnouncedWhenEveryFilterHasCompletedIt)
{
    auto* cueing = new CCueingRenderer;
    filters.push_back(Filter(cueing));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Cueing"), S_OK);

    EXPECT_EQ(control->Pause(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(Count(TakeQueued(), EC_PAUSED), 0) << "a filter is still cueing";

    cueing->Cue();
    std::vector<Event> seen;
    ASSERT_TRUE(WaitForEvent(EC_PAUSED, &seen));
    EXPECT_EQ(seen.back().param1, S_OK);
    EXPECT_EQ(control->GetState(kWait, &state), S_OK);
    EXPECT_EQ(state, State_Paused);

    // Filters that pause at once are announced at once.
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(control->Pause(), S_OK);
    EXPECT_EQ(Count(TakeQueued(), EC_PAUSED), 1);
}

// Run from stopped cues first: Run answers S_FALSE and the graph counts as running, but the
// filters run only once every renderer has something to show, and stream time starts from the
// clock's time then; a stop meanwhile ends the wait. A renderer that never cues holds the run
// back for a second at most.
TEST_F(GraphPlayback, RunFromStoppedRunsTheFiltersOnceTheRenderersHaveCued)
{
    auto* cueing = new CCueingRenderer;
    filters.push_back(Filter(cueing));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Cueing"), S_OK);
    auto filterState = [&] {
        FILTER_STATE state = State_Stopped;
        cueing->GetState(0, &state);
        return state;
    };

    EXPECT_EQ(control->Run(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filterState(), State_Paused) << "the renderer has nothing to show yet";
    EXPECT_EQ(control->Run(), S_FALSE) << "still waiting";
    clock->Advance(5 * kSecond);
    EXPECT_EQ(Position(), 0) << "no stream time before the filters run";

    cueing->Cue();
    EXPECT_EQ(control->GetState(kWait, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filterState(), State_Running);
    EXPECT_EQ(Position(), 0);
    clock->Advance(kRunLatency + kSecond);
    EXPECT_EQ(Position(), kSecond) << "stream time counts from the run, not from the call";
    EXPECT_EQ(control->Run(), S_OK);

    // A stop while the run waits: nothing runs, and GetState does not wait for it.
    ASSERT_EQ(control->Stop(), S_OK);
    auto* late = new CCueingRenderer;
    filters.push_back(Filter(late));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Never cues"), S_OK);
    EXPECT_EQ(control->Run(), S_FALSE);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(control->GetState(kWait, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // A renderer that never cues: the run starts all the same, once it has waited a second on
    // the graph's clock.
    EXPECT_EQ(control->Run(), S_FALSE);
    clock->Advance(kSecond);
    EXPECT_EQ(control->GetState(kWait, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filterState(), State_Running);
    ASSERT_EQ(control->Stop(), S_OK);
}

// The bound on the wait for the cue is measured on the graph's clock: a renderer that never
// cues holds the run back for exactly a second of it, however long the graph looks meanwhile.
TEST_F(GraphPlayback, ARunWaitsForTheCueOneSecondOfTheGraphsClockAtMost)
{
    auto* never = new CCueingRenderer("never");
    filters.push_back(Filter(never));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Never cues"), S_OK);
    ASSERT_EQ(control->Run(), S_FALSE);

    struct {
        REFERENCE_TIME waited;  // on the graph's clock since Run
        bool running;
    } const steps[] = {
        {0, false},
        {9 * kSecond / 10, false},
        {kSecond - 1, false},
        {kSecond, true},
    };
    REFERENCE_TIME moved = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.waited / 10000 << " ms");
        clock->Advance(step.waited - moved);
        moved = step.waited;
        // Until the filters run, the graph looks at the renderer again and again: of two more
        // looks, the first began after the clock moved, and the second once the graph had acted
        // on what the first found.
        const int polls = never->Seen().polls;
        ASSERT_TRUE(never->WaitFor([&](const auto& seen) {
            return seen.polls >= polls + 2 || seen.state == State_Running;
        }));
        const bool running = never->Seen().state == State_Running;
        EXPECT_EQ(running, step.running);
        // Once its filters run, the graph says so as soon as it has finished starting them.
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(running ? kWait : 0, &state),
                  running ? S_OK : VFW_S_STATE_INTERMEDIATE);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(Position(), 0) << "stream time starts with the filters' run";
    }
}

// GetState never answers a state the graph is not in: a Stop while GetState waits, without a
// limit, for a run that waits for the cue or for a pause to complete ends the wait, and GetState
// answers that the graph is stopped. The renderer tells the test when GetState has begun (it
// walks the filters' pins under the graph's lock before it waits), so that the Stop comes while
// it waits.
TEST_F(GraphPlayback, AStopWhileGetStateWaitsIsWhatGetStateAnswers)
{
    auto* cueing = new CCueingRenderer;
    filters.push_back(Filter(cueing));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Cueing"), S_OK);

    struct {
        const char* what;
        std::function<HRESULT()> start;
    } const cases[] = {
        {"a run that waits for the cue", [&] { return control->Run(); }},
        {"a pause still completing", [&] { return control->Pause(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.start(), S_FALSE);
        std::promise<void> begun;
        HRESULT answer = E_FAIL;
        OAFilterState state = -1;
        std::thread waiting([&] {
            cueing->WatchPinWalk(std::this_thread::get_id(), [&] { begun.set_value(); });
            answer = control->GetState(LONG(INFINITE), &state);
        });
        const bool waits = begun.get_future().wait_for(std::chrono::milliseconds(kWait)) ==
                           std::future_status::ready;
        EXPECT_EQ(control->Stop(), S_OK);
        waiting.join();
        ASSERT_TRUE(waits) << "GetState did not begin";
        EXPECT_EQ(answer, S_OK);
        EXPECT_EQ(state, State_Stopped);
    }
}

// A seek while the run waits for the cue takes away the pictures the renderers had, and so
// does a rate change, which seeks: the run waits for every renderer's picture of the new
// position, also from a renderer the graph had already seen ready.
TEST_F(GraphPlayback, ASeekWhileTheRunWaitsForTheCueWaitsForTheNewPictures)
{
    struct {
        const char* what;
        std::function<HRESULT()> seek;
    } const cases[] = {
        {"a seek",
         [&] {
             LONGLONG target = 2 * kSecond;
             return seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning);
         }},
        {"a rate change", [&] { return seeking->SetRate(2.0); }},
    };
    // The source's two pins feed two renderers of each case that cue when the test says.
    ASSERT_EQ(graph->RemoveFilter(front), S_OK);
    ASSERT_EQ(graph->RemoveFilter(rear), S_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* first = new CCueingRenderer("first", &log);
        auto* second = new CCueingRenderer("second", &log);
        filters.push_back(Filter(first));
        ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"First"), S_OK);
        filters.push_back(Filter(second));
        ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Second"), S_OK);
        ASSERT_EQ(graph->Connect(source->Pin(0), first->InputPin()), S_OK);
        ASSERT_EQ(graph->Connect(source->Pin(1), second->InputPin()), S_OK);

        ASSERT_EQ(control->Run(), S_FALSE);
        first->Cue();
        // The graph has counted the first renderer ready once it no longer looks at it while it
        // looks at the second one again and again (a look that began before the run was asked
        // for is looked at again).
        bool counted = false;
        for (int looks = 0; !counted; ++looks) {
            ASSERT_LT(looks, 20) << "the graph keeps looking at a renderer that is ready";
            ASSERT_TRUE(first->WaitFor([](const auto& seen) { return seen.ready > 0; }));
            const int firstPolls = first->Seen().polls;
            const int secondPolls = second->Seen().polls;
            ASSERT_TRUE(
                second->WaitFor([&](const auto& seen) { return seen.polls >= secondPolls + 2; }));
            counted = first->Seen().polls == firstPolls;
        }

        const int flushes = first->EndFlushCount();
        ASSERT_EQ(c.seek(), S_OK);
        ASSERT_GT(first->EndFlushCount(), flushes) << "the renderers were flushed";
        second->Cue();
        // Three more looks at the first renderer: a whole round of looks began after the second
        // renderer's picture came, and the graph acted on it.
        const int polls = first->Seen().polls;
        ASSERT_TRUE(first->WaitFor([&](const auto& seen) {
            return seen.polls >= polls + 3 || seen.state == State_Running;
        }));
        EXPECT_EQ(first->Seen().state, State_Paused) << "ran without the new position's picture";
        EXPECT_EQ(second->Seen().state, State_Paused);
        OAFilterState state = -1;
        EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
        EXPECT_EQ(state, State_Running);

        first->Cue();
        EXPECT_EQ(control->GetState(kWait, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(first->Seen().state, State_Running);
        EXPECT_EQ(second->Seen().state, State_Running);

        ASSERT_EQ(control->Stop(), S_OK);
        ASSERT_EQ(graph->RemoveFilter(first), S_OK);
        ASSERT_EQ(graph->RemoveFilter(second), S_OK);
    }
}

// A Stop while the run waits for the cue keeps the position, as a Stop from running does: the
// waiting run played nothing, and the next run starts the sources where the graph stood.
TEST_F(GraphPlayback, AStopWhileTheRunWaitsForTheCueKeepsThePosition)
{
    auto* cueing = new CCueingRenderer;
    filters.push_back(Filter(cueing));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Cueing"), S_OK);

    struct {
        const char* what;
        LONGLONG seek;  // where the test seeks while the run waits; -1: nowhere
        LONGLONG position;
    } const cases[] = {
        {"from the start", -1, 0},
        {"after a seek while the run waits", 2 * kSecond, 2 * kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(control->Run(), S_FALSE);
        if (c.seek >= 0) {
            LONGLONG target = c.seek;
            ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                            AM_SEEKING_NoPositioning),
                      S_OK);
        }
        clock->Advance(kSecond / 2);  // the clock goes on while the run waits
        EXPECT_EQ(Position(), c.position);
        ASSERT_EQ(control->Stop(), S_OK);
        EXPECT_EQ(Position(), c.position);

        const int seeks = source->Stream(0)->SeekCount();
        ASSERT_EQ(control->Run(), S_FALSE);
        EXPECT_EQ(source->Stream(0)->SeekCount(), seeks + 1);
        EXPECT_EQ(source->Stream(0)->LastSeek(), c.position);
        ASSERT_EQ(control->Stop(), S_OK);
    }
}

TEST_F(GraphPlayback, VolumeGoesToTheFiltersThatHaveOne)
{
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(graph.As(&audio), S_OK);
    EXPECT_EQ(audio->put_Volume(-301), E_NOTIMPL) << "no filter has a volume";

    auto* sound = new CAudioRenderer;
    filters.push_back(Filter(sound));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Audio Renderer"), S_OK);
    EXPECT_EQ(audio->put_Volume(-301), S_OK);
    EXPECT_EQ(sound->m_volume.load(), -301);
    LONG volume = 0;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -301);
    EXPECT_EQ(audio->put_Volume(100), E_INVALIDARG) << "the filter's own answer";
    EXPECT_EQ(sound->m_volume.load(), -301);
}

TEST_F(GraphPlayback, ClockIsAConnectedFiltersOwnElseTheSystemClock)
{
    ComPtr<IMediaFilter> media;
    ASSERT_EQ(graph.As(&media), S_OK);
    ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);

    // A clock-offering renderer that is not connected is passed over.
    auto* offering = new CClockRenderer;
    filters.push_back(Filter(offering));
    ASSERT_EQ(graph->AddFilter(filters.back().Get(), L"Clock"), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ComPtr<IReferenceClock> chosen;
    ASSERT_EQ(media->GetSyncSource(&chosen), S_OK);
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen.Get(), offering->Clock());
    ComPtr<IReferenceClock> frontClock;
    ASSERT_EQ(front->GetSyncSource(&frontClock), S_OK);
    EXPECT_EQ(frontClock.Get(), chosen.Get()) << "every filter runs on the graph's clock";
    EXPECT_EQ(media->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);

    // Connected, its clock is the graph's at the next start.
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_EQ(graph->Disconnect(source->Pin(1)), S_OK);
    ASSERT_EQ(graph->Disconnect(rear->InputPin()), S_OK);
    ASSERT_EQ(graph->Connect(source->Pin(1), offering->InputPin()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_EQ(media->GetSyncSource(&chosen), S_OK);
    EXPECT_EQ(chosen.Get(), offering->Clock());
    ASSERT_EQ(front->GetSyncSource(&frontClock), S_OK);
    EXPECT_EQ(frontClock.Get(), offering->Clock());

    // Removing the filter takes its clock out of the graph.
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_EQ(graph->RemoveFilter(filters.back().Get()), S_OK);
    ASSERT_EQ(media->GetSyncSource(&chosen), S_OK);
    EXPECT_FALSE(chosen);
    ComPtr<IReferenceClock> offeringClock;
    ASSERT_EQ(offering->GetSyncSource(&offeringClock), S_OK);
    EXPECT_FALSE(offeringClock) << "a removed filter holds no clock of the graph";
}

}  // namespace
