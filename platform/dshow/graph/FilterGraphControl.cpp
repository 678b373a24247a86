// The filter graph manager: state changes, the reference clock and the pause waiter.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "FilterGraph.h"
#include "SystemClock.h"

namespace platform::dshow {
namespace {

// The steady clock in 100 ns.
REFERENCE_TIME SteadyNow()
{
    using Units = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr REFERENCE_TIME kCueBeforeRun = REFERENCE_TIME(kCueBeforeRunMilliseconds) * 10000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The clock

void CFilterGraph::ChooseClock()
{
    if (m_clockFixed)
        return;
    m_clock = nullptr;
    for (IBaseFilter* filter : DownstreamFirst()) {
        ComPtr<IReferenceClock> clock;
        if (FAILED(filter->QueryInterface(IID_PPV_ARGS(&clock))) || !clock)
            continue;
        bool connected = false;
        ComPtr<IEnumPins> pins;
        if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
            ComPtr<IPin> pin;
            ULONG fetched = 0;
            while (!connected && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
                ComPtr<IPin> peer;
                connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
            }
        }
        if (connected) {
            m_clock = clock;
            return;
        }
    }
    if (!m_systemClock) {
        auto* clock = new (std::nothrow) CSystemClock;
        if (!clock)
            return;  // no clock: the filters run as fast as they can
        m_systemClock.Attach(clock);
    }
    m_clock = m_systemClock;
}

bool CFilterGraph::ClockTime(REFERENCE_TIME* now)
{
    return m_clock && SUCCEEDED(m_clock->GetTime(now));
}

REFERENCE_TIME CFilterGraph::StreamTime()
{
    if (m_state != State_Running || m_runPending)
        return m_pausedStreamTime;
    REFERENCE_TIME now = 0;
    if (!ClockTime(&now))
        return m_pausedStreamTime;
    // The run starts a little in the future; until then the stream stays where it was.
    return std::max(m_pausedStreamTime, now - m_runStart);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    m_clock = ComPtr<IReferenceClock>(clock);
    m_clockFixed = true;
    for (Member& member : m_members)
        member.filter->SetSyncSource(clock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_clock.CopyTo(clock);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetDefaultSyncSource()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    m_clockFixed = false;
    ChooseClock();
    for (Member& member : m_members)
        member.filter->SetSyncSource(m_clock.Get());
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// State changes

void CFilterGraph::PrepareStart()
{
    ChooseClock();
    for (Member& member : m_members)
        member.filter->SetSyncSource(m_clock.Get());
    if (m_seekAtStart) {
        // The sources stopped somewhere past what was shown: they start again where the graph
        // stopped.
        LONGLONG position = m_positionBase;
        SeekRenderers(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        m_seekAtStart = false;
    }
    m_pausedStreamTime = 0;
    StartCounting(false);
}

HRESULT CFilterGraph::PauseFilters(std::vector<ComPtr<IBaseFilter>>* cueing)
{
    HRESULT result = S_OK;
    for (IBaseFilter* filter : DownstreamFirst()) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr)) {
            if (SUCCEEDED(result))
                result = hr;
        } else if (hr == S_FALSE && cueing) {
            cueing->push_back(ComPtr<IBaseFilter>(filter));
        }
    }
    return result;
}

HRESULT CFilterGraph::RunFilters(REFERENCE_TIME start)
{
    HRESULT result = S_OK;
    bool intermediate = false;
    for (IBaseFilter* filter : DownstreamFirst()) {
        HRESULT hr = filter->Run(start);
        if (FAILED(hr)) {
            if (SUCCEEDED(result))
                result = hr;
        } else if (hr == S_FALSE) {
            intermediate = true;
        }
    }
    return FAILED(result) ? result : intermediate ? S_FALSE : S_OK;
}

HRESULT CFilterGraph::RunFiltersAt(REFERENCE_TIME start)
{
    if (start == 0) {
        REFERENCE_TIME now = 0;
        if (ClockTime(&now))
            start = now + kRunLatency - m_pausedStreamTime;
    }
    HRESULT result = RunFilters(start);
    m_runStart = start;
    return result;
}

HRESULT CFilterGraph::PauseGraph(bool announce)
{
    if (m_state == State_Stopped) {
        PrepareStart();
    } else if (m_state == State_Running) {
        m_pausedStreamTime = StreamTime();
    }
    SetRunPending(false);  // a new pause supersedes a run that waited for the last one
    std::vector<ComPtr<IBaseFilter>> cueing;
    HRESULT result = PauseFilters(&cueing);
    EnterState(State_Paused);
    const bool complete = cueing.empty();
    if (announce)
        AnnouncePause(result, std::move(cueing));
    if (FAILED(result))
        return result;
    return complete ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::RunGraph(REFERENCE_TIME start)
{
    if (m_state == State_Stopped) {
        HRESULT paused = PauseGraph(true);
        if (FAILED(paused))
            return paused;
    }
    if (m_state == State_Running)
        return m_runPending ? S_FALSE : S_OK;
    if (RunWhenCued(start)) {
        SetRunPending(true);
        m_pendingStart = start;
        EnterState(State_Running);
        return S_FALSE;
    }
    HRESULT result = RunFiltersAt(start);
    EnterState(State_Running);
    CompleteIfFinished();
    return result;
}

void CFilterGraph::EnterState(FILTER_STATE state)
{
    m_state = state;
    ++m_stateChanges;
}

bool CFilterGraph::RunWhenCued(REFERENCE_TIME start)
{
    bool onClock = false;
    const REFERENCE_TIME now = CueTime(&onClock);
    {
        std::lock_guard<std::mutex> guard(m_pauseLock);
        if (m_cueing.empty())
            return false;
        // A round of the waiter under way began without the run: it must not act for it.
        ++m_pauseGeneration;
        m_runWhenCued = true;
        m_runAsked = now;
        m_runAskedOnClock = onClock;
    }
    m_pauseChanged.notify_all();
    return true;
}

REFERENCE_TIME CFilterGraph::CueTime(bool* onClock)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    REFERENCE_TIME now = 0;
    *onClock = ClockTime(&now);
    return *onClock ? now : SteadyNow();
}

void CFilterGraph::StartCuedRun(unsigned generation)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    {
        std::lock_guard<std::mutex> pause(m_pauseLock);
        if (generation != m_pauseGeneration)
            return;  // a stop or a new pause came
    }
    if (!m_runPending || m_state != State_Running)
        return;
    RunFiltersAt(m_pendingStart);
    SetRunPending(false);
    CompleteIfFinished();
}

void CFilterGraph::SetRunPending(bool pending)
{
    if (m_runPending.exchange(pending) == pending)
        return;
    ++m_stateChanges;
    // Under m_pauseLock, so that a GetState that has just found the run pending is waiting
    // before it is woken.
    {
        std::lock_guard<std::mutex> guard(m_pauseLock);
    }
    m_pauseChanged.notify_all();
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Run()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return RunGraph(0);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Run(REFERENCE_TIME start)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return RunGraph(start);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Pause()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return PauseGraph(true);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The position is taken while the graph is still what it was: a run that waits for the cue
    // has played nothing, and once it no longer waits its stream time would count from a start
    // it never had.
    if (m_state != State_Stopped) {
        m_positionBase = CurrentPosition();
        m_seekAtStart = true;
    }
    const bool running = m_state == State_Running && !m_runPending;
    StopCounting();
    CancelPendingPause();
    SetRunPending(false);
    if (running)
        PauseFilters(nullptr);
    HRESULT result = S_OK;
    for (IBaseFilter* filter : DownstreamFirst()) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    EnterState(State_Stopped);
    m_pausedStreamTime = 0;
    return result;
}

HRESULT CFilterGraph::WaitForState(DWORD milliseconds, FILTER_STATE* state)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto left = [&]() -> DWORD {
        if (milliseconds == INFINITE)
            return INFINITE;
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return DWORD(std::max<long long>(0, remaining.count()));
    };
    for (;;) {
        std::vector<ComPtr<IBaseFilter>> filters;
        unsigned changes = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            changes = m_stateChanges;
            for (IBaseFilter* filter : DownstreamFirst())
                filters.emplace_back(filter);
        }
        HRESULT result = S_OK;
        // A run that waits for the pause to complete is a transition still under way.
        if (m_runPending) {
            std::unique_lock<std::mutex> guard(m_pauseLock);
            auto started = [this] { return !m_runPending; };
            if (milliseconds == INFINITE)
                m_pauseChanged.wait(guard, started);
            else
                m_pauseChanged.wait_until(guard, deadline, started);
            if (m_runPending)
                result = VFW_S_STATE_INTERMEDIATE;
        }
        if (result == VFW_S_STATE_INTERMEDIATE)
            filters.clear();
        for (size_t i = 0; i < filters.size(); ++i) {
            FILTER_STATE filterState = State_Stopped;
            HRESULT hr = filters[i]->GetState(left(), &filterState);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
            if (hr == VFW_S_STATE_INTERMEDIATE) {
                result = VFW_S_STATE_INTERMEDIATE;
            } else if (hr == VFW_S_CANT_CUE && result == S_OK) {
                result = VFW_S_CANT_CUE;
            }
        }
        // The answer goes with the state it was found for: when the state changed meanwhile (a
        // stop ended the wait), GetState looks again at the state the graph is in now.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (changes == m_stateChanges) {
            *state = m_state;
            return result;
        }
    }
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetState(LONG msTimeout, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    FILTER_STATE filterState = State_Stopped;
    HRESULT hr = WaitForState(msTimeout < 0 ? INFINITE : DWORD(msTimeout), &filterState);
    *state = filterState;
    return hr;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetState(DWORD milliSecsTimeout, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    return WaitForState(milliSecsTimeout, state);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::RenderFile(BSTR)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::AddSourceFilter(BSTR, IDispatch** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_FilterCollection(IDispatch** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_RegFilterCollection(IDispatch** unknown)
{
    if (unknown)
        *unknown = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::StopWhenReady()
{
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// The pause waiter

void CFilterGraph::AnnouncePause(HRESULT result, std::vector<ComPtr<IBaseFilter>> cueing)
{
    std::lock_guard<std::mutex> guard(m_pauseLock);
    ++m_pauseGeneration;
    m_cueing.clear();
    m_runWhenCued = false;
    if (FAILED(result) || cueing.empty()) {
        QueueEvent(EC_PAUSED, result, 0);
        return;
    }
    m_cueing = std::move(cueing);
    if (!m_pauseWaiter.joinable()) {
        try {
            m_pauseWaiter = std::thread(&CFilterGraph::CueLoop, this);
        } catch (...) {
            // Without the waiter nobody would announce the pause: announce it now.
            m_cueing.clear();
            QueueEvent(EC_PAUSED, S_OK, 0);
            return;
        }
    }
    m_pauseChanged.notify_all();
}

void CFilterGraph::CancelPendingPause()
{
    {
        std::lock_guard<std::mutex> guard(m_pauseLock);
        ++m_pauseGeneration;
        m_cueing.clear();
        m_runWhenCued = false;
    }
    m_pauseChanged.notify_all();
}

void CFilterGraph::CueAgain()
{
    std::vector<ComPtr<IBaseFilter>> every;
    for (IBaseFilter* filter : DownstreamFirst())
        every.emplace_back(filter);
    {
        std::lock_guard<std::mutex> guard(m_pauseLock);
        // A run still pending here was not started: the waiter that may have decided to start
        // it needs m_lock, and finds the generation changed.
        if (m_cueing.empty() && !m_runPending)
            return;
        ++m_pauseGeneration;
        // The filters that had completed the pause lost what they had to show with the flush:
        // every filter is asked again; those that are ready answer at once.
        m_cueing.swap(every);
        if (m_runPending)
            m_runWhenCued = true;
    }
    m_pauseChanged.notify_all();
    // The references of the old list go here, outside m_pauseLock.
}

void CFilterGraph::CueLoop()
{
    pthread_setname_np(pthread_self(), "kv-graph-cue");
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> guard(m_pauseLock);
    while (!m_pauseWaiterExit) {
        if (m_cueing.empty()) {
            m_pauseChanged.wait(guard);
            continue;
        }
        const unsigned generation = m_pauseGeneration;
        const bool runWaits = m_runWhenCued;
        const REFERENCE_TIME runAsked = m_runAsked;
        const bool runAskedOnClock = m_runAskedOnClock;
        std::vector<ComPtr<IBaseFilter>> asked = m_cueing;
        std::vector<ComPtr<IBaseFilter>> stillCueing;
        const auto roundStart = Clock::now();
        guard.unlock();
        for (const ComPtr<IBaseFilter>& filter : asked) {
            FILTER_STATE state = State_Stopped;
            if (filter->GetState(kCuePollMilliseconds, &state) == VFW_S_STATE_INTERMEDIATE) {
                stillCueing.push_back(filter);
            }
        }
        // The references go here, outside the lock: a filter removed meanwhile ends here.
        asked.clear();
        // How long the run has waited, read after every filter answered, on the time the Run
        // was measured on (a clock that stopped answering counts as past the bound).
        bool waitedEnough = false;
        if (runWaits) {
            bool onClock = false;
            const REFERENCE_TIME now = CueTime(&onClock);
            waitedEnough = onClock != runAskedOnClock || now - runAsked >= kCueBeforeRun;
        }
        guard.lock();
        if (generation != m_pauseGeneration)
            continue;  // a stop, a new pause, a run or a seek came
        m_cueing = std::move(stillCueing);
        const bool cued = m_cueing.empty();
        if (cued)
            QueueEvent(EC_PAUSED, S_OK, 0);
        // A run that waited for this pause starts once it completed, or once it waited long
        // enough; the pause itself is still reported when it completes.
        if (m_runWhenCued && (cued || waitedEnough)) {
            m_runWhenCued = false;
            guard.unlock();
            StartCuedRun(generation);
            guard.lock();
            continue;
        }
        if (cued)
            continue;
        // A filter that answers at once instead of waiting is asked again a little later.
        m_pauseChanged.wait_until(guard, roundStart + std::chrono::milliseconds(10), [&] {
            return m_pauseWaiterExit || generation != m_pauseGeneration;
        });
    }
}

}  // namespace platform::dshow
