// The filter graph manager: positions, seeking and rate (IMediaSeeking, IMediaPosition), and the
// volume of the sound renderers (IBasicAudio).
#include <algorithm>
#include <cmath>
#include <functional>

#include "FilterGraph.h"

namespace platform::dshow {
namespace {

// Media time counts 100-nanosecond units, so one second is ten million units; for example, 2.5 s
// is 25,000,000 units.
constexpr double kUnitsPerSecond = 10000000.0;

// Seconds to media time, rounded to the nearest 100 ns.
LONGLONG ToMediaTime(REFTIME seconds)
{
    // llround rounds to the nearest unit, with halves going away from zero, so fractions of 100 ns
    // are never simply truncated.
    return LONGLONG(std::llround(seconds * kUnitsPerSecond));
}

REFTIME ToSeconds(LONGLONG units)
{
    // This is the inverse of ToMediaTime, with no rounding; for example, 25,000,000 units gives
    // 2.5 s.
    return double(units) / kUnitsPerSecond;
}

// Combines the answers of the filters a call was distributed to: the first error, except that
// E_NOTIMPL counts only when every filter gave it (or there was none to ask).
class Distributed {
public:
    // E_NOTIMPL is ignored so that a filter that cannot answer does not hide the others. Any other
    // code, success included, marks the call as answered, and only the first failure is kept. For
    // example, the answers S_OK, E_FAIL and E_OUTOFMEMORY combine to E_FAIL.
    void Add(HRESULT hr)
    {
        if (hr == E_NOTIMPL)
            return;
        m_answered = true;
        if (FAILED(hr) && SUCCEEDED(m_result))
            m_result = hr;
    }
    bool Answered() const { return m_answered; }
    // If no answer other than E_NOTIMPL arrived, including when there were no filters at all, the
    // combined result is E_NOTIMPL.
    HRESULT Result() const { return m_answered ? m_result : E_NOTIMPL; }

private:
    bool m_answered = false;
    HRESULT m_result = S_OK;
};

bool IsMediaTime(const GUID* format)
{
    // A null format pointer counts as media time, so ConvertTimeFormat accepts null for either
    // format.
    return !format || *format == TIME_FORMAT_MEDIA_TIME;
}

// Asks every renderer's IMediaSeeking one question; `ask` answers an HRESULT and, on success,
// leaves its value where the caller combines it.
HRESULT AskRenderers(const std::vector<IBaseFilter*>& renderers,
                     const std::function<HRESULT(IMediaSeeking*)>& ask)
{
    Distributed answers;
    for (IBaseFilter* renderer : renderers) {
        ComPtr<IMediaSeeking> seeking;
        // Renderers without IMediaSeeking are skipped and do not count as answers, so a graph with
        // none of them yields E_NOTIMPL.
        if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&seeking))) || !seeking)
            continue;
        answers.Add(ask(seeking.Get()));
    }
    return answers.Result();
}

// The longest of the times (`get`, media time) that the renderers answer, at least 0; *longest
// is set only on success.
HRESULT LongestAnswer(const std::vector<IBaseFilter*>& renderers,
                      HRESULT (IMediaSeeking::*get)(LONGLONG*), LONGLONG* longest)
{
    // Starting at 0 clamps negative answers to 0. For example, renderers that answer 5 s and 8 s
    // give 8 s.
    LONGLONG result = 0;
    HRESULT hr = AskRenderers(renderers, [&](IMediaSeeking* seeking) {
        LONGLONG value = 0;
        HRESULT answer = (seeking->*get)(&value);
        if (SUCCEEDED(answer))
            result = std::max(result, value);
        return answer;
    });
    // One failing renderer fails the whole call even when others succeeded, and *longest is then
    // left untouched.
    if (SUCCEEDED(hr))
        *longest = result;
    return hr;
}

// One of the graph's IMediaSeeking times (`get`, media time) in seconds; *seconds is set only
// on success.
HRESULT SecondsOf(CFilterGraph* graph, HRESULT (CFilterGraph::*get)(LONGLONG*), REFTIME* seconds)
{
    if (!seconds)
        return E_POINTER;
    LONGLONG units = 0;
    HRESULT hr = (graph->*get)(&units);
    if (SUCCEEDED(hr))
        *seconds = ToSeconds(units);
    return hr;
}

// OATRUE when every renderer can seek with `capability`, else OAFALSE; a graph that cannot say
// answers OAFALSE.
HRESULT CanSeekWith(CFilterGraph* graph, DWORD capability, LONG* canSeek)
{
    if (!canSeek)
        return E_POINTER;
    DWORD capabilities = 0;
    // A failure here is not passed on: the call still returns S_OK and reports OAFALSE.
    HRESULT hr = graph->GetCapabilities(&capabilities);
    *canSeek = SUCCEEDED(hr) && (capabilities & capability) ? OATRUE : OAFALSE;
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions

HRESULT CFilterGraph::StopPosition(LONGLONG* stop)
{
    // This is the longest stop among the renderers. CurrentPosition caps the reported position
    // with it.
    return LongestAnswer(Renderers(), &IMediaSeeking::GetStopPosition, stop);
}

LONGLONG CFilterGraph::CurrentPosition()
{
    // The position is the seek base plus stream time scaled by the rate. For example, a base of 10
    // s plus 4 s of stream time at rate 2.0 gives 18 s. The conversion to LONGLONG truncates
    // toward zero.
    const double played = double(StreamTime()) * m_rate;
    LONGLONG position = m_positionBase + LONGLONG(played);
    LONGLONG stop = 0;
    // When no renderer reports a stop, the position is left uncapped. Otherwise it never reads
    // past the longest stop, even if stream time keeps running.
    if (SUCCEEDED(StopPosition(&stop)))
        position = std::min(position, stop);
    // A negative result, for example from a negative seek base, is reported as 0.
    return std::max<LONGLONG>(position, 0);
}

HRESULT CFilterGraph::SeekRenderers(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                    DWORD stopFlags)
{
    // Each renderer gets its own copies: a filter may write positions back.
    const DWORD modifiers = ~DWORD(AM_SEEKING_PositioningBitsMask | AM_SEEKING_ReturnTime);
    Distributed answers;
    for (IBaseFilter* renderer : Renderers()) {
        ReachRenderer(renderer);
        ComPtr<IMediaSeeking> seeking;
        if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&seeking))) || !seeking)
            continue;
        // The copies are made fresh for every renderer, so a value one renderer writes back never
        // reaches the next renderer or the caller.
        LONGLONG currentCopy = current ? *current : 0;
        LONGLONG stopCopy = stop ? *stop : 0;
        answers.Add(seeking->SetPositions(
            current ? &currentCopy : nullptr,
            (currentFlags & modifiers) | (current ? AM_SEEKING_AbsolutePositioning : 0),
            stop ? &stopCopy : nullptr,
            (stopFlags & modifiers) | (stop ? AM_SEEKING_AbsolutePositioning : 0)));
    }
    return answers.Result();
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                     LONGLONG* stop, DWORD stopFlags)
{
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    // Asking for positioning without supplying the matching pointer is rejected before any state
    // is touched.
    if ((currentPositioning && !current) || (stopPositioning && !stop))
        return E_POINTER;
    // Incremental positioning is defined only for the stop, relative to the new current position,
    // so it is refused for the current position.
    if (currentPositioning == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;
    // With nothing to move, the call returns without taking the lock or pausing anything.
    if (!currentPositioning && !stopPositioning)
        return S_OK;

    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The current position is read before any pausing, so relative seeks are measured from the
    // position the caller last saw.
    const LONGLONG now = CurrentPosition();
    LONGLONG newCurrent = now;
    if (currentPositioning == AM_SEEKING_AbsolutePositioning)
        newCurrent = *current;
    // For example, now at 30 s with *current at -5 s seeks to 25 s.
    if (currentPositioning == AM_SEEKING_RelativePositioning)
        newCurrent = now + *current;
    LONGLONG newStop = 0;
    if (stopPositioning == AM_SEEKING_AbsolutePositioning)
        newStop = *stop;
    if (stopPositioning == AM_SEEKING_IncrementalPositioning)
        newStop = newCurrent + *stop;
    if (stopPositioning == AM_SEEKING_RelativePositioning) {
        LONGLONG oldStop = 0;
        // A failure here returns before the graph is paused or any state changes.
        HRESULT hr = StopPosition(&oldStop);
        if (FAILED(hr))
            return hr;
        newStop = oldStop + *stop;
    }

    // A run that waits for the pause to complete (m_runPending) starts after the seek as it
    // would have: its filters are paused already.
    const bool wasRunning = m_state == State_Running && !m_runPending;
    if (wasRunning) {
        m_pausedStreamTime = StreamTime();
        PauseFilters(nullptr);
    }
    // Counting is restarted only when the current position moves in an active graph; a change to
    // the stop alone keeps the graph's completion state.
    const bool counting = m_state != State_Stopped && currentPositioning;
    Completion saved;
    if (counting) {
        // The saved completion state is restored if the seek fails or does not move the current
        // position, so such a call leaves completion as it was.
        saved = SaveCompletion();
        StartCounting(true);
    }
    HRESULT result = SeekRenderers(currentPositioning ? &newCurrent : nullptr, currentFlags,
                                   stopPositioning ? &newStop : nullptr, stopFlags);
    // CueAgain runs whether or not the renderers accepted the seek.
    if (currentPositioning)
        CueAgain();
    if (SUCCEEDED(result) && currentPositioning) {
        // After a seek, stream time starts again at 0 from the new position.
        m_positionBase = newCurrent;
        m_pausedStreamTime = 0;
        m_seekAtStart = false;
    } else if (counting) {
        RestoreCompletion(std::move(saved));
    }
    // Only filters that this call paused are run again; a paused or stopped graph keeps its state.
    if (wasRunning)
        RunFiltersAt(0);
    if (SUCCEEDED(result)) {
        // AM_SEEKING_ReturnTime writes back the absolute values the graph computed, not any value
        // a renderer wrote into its copy.
        if (currentPositioning && (currentFlags & AM_SEEKING_ReturnTime))
            *current = newCurrent;
        if (stopPositioning && (stopFlags & AM_SEEKING_ReturnTime))
            *stop = newStop;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *current = CurrentPosition();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return StopPosition(stop);
}

// Either pointer may be null. A failure to get the stop returns before *current is written.
HRESULT STDMETHODCALLTYPE CFilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (stop) {
        HRESULT hr = StopPosition(stop);
        if (FAILED(hr))
            return hr;
    }
    if (current)
        *current = CurrentPosition();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return LongestAnswer(Renderers(), &IMediaSeeking::GetDuration, duration);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The first successful answer sets the range, and later answers only widen it. For example,
    // [0, 10] and [2, 15] give [0, 15].
    LONGLONG first = 0;
    LONGLONG last = 0;
    bool any = false;
    HRESULT hr = AskRenderers(Renderers(), [&](IMediaSeeking* seeking) {
        LONGLONG a = 0;
        LONGLONG b = 0;
        HRESULT answer = seeking->GetAvailable(&a, &b);
        if (SUCCEEDED(answer)) {
            first = any ? std::min(first, a) : a;
            last = any ? std::max(last, b) : b;
            any = true;
        }
        return answer;
    });
    if (FAILED(hr))
        return hr;
    if (earliest)
        *earliest = first;
    if (latest)
        *latest = last;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return LongestAnswer(Renderers(), &IMediaSeeking::GetPreroll, preroll);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Starting from all bits set and ANDing each answer keeps only the capabilities every
    // answering renderer shares. For example, 0b1011 & 0b0110 gives 0b0010.
    DWORD common = ~DWORD(0);
    HRESULT hr = AskRenderers(Renderers(), [&](IMediaSeeking* seeking) {
        DWORD value = 0;
        HRESULT answer = seeking->GetCapabilities(&value);
        if (SUCCEEDED(answer))
            common &= value;
        return answer;
    });
    if (FAILED(hr))
        return hr;
    // The graph answers the current position itself, from stream time.
    *capabilities = common | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    DWORD supported = 0;
    HRESULT hr = GetCapabilities(&supported);
    if (FAILED(hr))
        return hr;
    // For example, asking for forward and backward seeking when only forward is supported leaves
    // only forward set and returns S_FALSE; when none is supported the result is E_FAIL.
    const DWORD asked = *capabilities;
    *capabilities = asked & supported;
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::ConvertTimeFormat(LONGLONG* target,
                                                          const GUID* targetFormat, LONGLONG source,
                                                          const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // Only media time exists here, so the only conversion is the identity.
    if (!IsMediaTime(targetFormat) || !IsMediaTime(sourceFormat))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Rate

HRESULT STDMETHODCALLTYPE CFilterGraph::SetRate(double rate)
{
    // The negated comparison also rejects NaN, along with zero and negative rates.
    if (!(rate > 0.0))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool active = m_state != State_Stopped;
    const bool wasRunning = m_state == State_Running && !m_runPending;
    // The position is taken before the pause and at the old rate; it becomes the anchor for the
    // new rate.
    const LONGLONG position = CurrentPosition();
    if (wasRunning) {
        m_pausedStreamTime = StreamTime();
        PauseFilters(nullptr);
    }
    // If no renderer answers, the result is E_NOTIMPL and m_rate stays unchanged.
    HRESULT result =
        AskRenderers(Renderers(), [&](IMediaSeeking* seeking) { return seeking->SetRate(rate); });
    if (SUCCEEDED(result)) {
        m_rate = rate;
        if (active) {
            // Every stream starts counting its times again from the position shown now, at the
            // new rate, and so does the graph.
            StartCounting(true);
            LONGLONG anchor = position;
            // The result of this reseek is not checked; the call's result comes from the
            // renderers' SetRate answers alone.
            SeekRenderers(&anchor, AM_SEEKING_AbsolutePositioning, nullptr,
                          AM_SEEKING_NoPositioning);
            CueAgain();
            // Rebasing means the shown position continues smoothly from where it was. For example,
            // at 12 s with a new rate of 2, three more seconds of stream time show 18 s.
            m_positionBase = position;
            m_pausedStreamTime = 0;
        }
    }
    if (wasRunning)
        RunFiltersAt(0);
    return result;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *rate = m_rate;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IMediaPosition

HRESULT STDMETHODCALLTYPE CFilterGraph::get_Duration(REFTIME* length)
{
    return SecondsOf(this, &CFilterGraph::GetDuration, length);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::put_CurrentPosition(REFTIME time)
{
    // For example, 2.5 s becomes 25,000,000 units.
    LONGLONG position = ToMediaTime(time);
    // This takes the full SetPositions path, including pausing and resuming a running graph.
    return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                        AM_SEEKING_NoPositioning);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_CurrentPosition(REFTIME* time)
{
    return SecondsOf(this, &CFilterGraph::GetCurrentPosition, time);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_StopTime(REFTIME* time)
{
    return SecondsOf(this, &CFilterGraph::GetStopPosition, time);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::put_StopTime(REFTIME time)
{
    LONGLONG stop = ToMediaTime(time);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_PrerollTime(REFTIME* time)
{
    return SecondsOf(this, &CFilterGraph::GetPreroll, time);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::put_PrerollTime(REFTIME)
{
    // The preroll can only be read; it cannot be set.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::put_Rate(double rate)
{
    return SetRate(rate);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_Rate(double* rate)
{
    return GetRate(rate);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::CanSeekForward(LONG* canSeek)
{
    return CanSeekWith(this, AM_SEEKING_CanSeekForwards, canSeek);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::CanSeekBackward(LONG* canSeek)
{
    return CanSeekWith(this, AM_SEEKING_CanSeekBackwards, canSeek);
}

// ---------------------------------------------------------------------------------------------
// IBasicAudio

namespace {

// With firstOnly, the first filter that has IBasicAudio decides the result, even when it answers
// E_NOTIMPL. Otherwise, answers combine as in Distributed, and no audio filter at all yields
// E_NOTIMPL.
HRESULT ForEachAudio(const std::vector<IBaseFilter*>& filters,
                     const std::function<HRESULT(IBasicAudio*)>& call, bool firstOnly)
{
    Distributed answers;
    for (IBaseFilter* filter : filters) {
        ComPtr<IBasicAudio> audio;
        if (FAILED(filter->QueryInterface(IID_PPV_ARGS(&audio))) || !audio)
            continue;
        HRESULT hr = call(audio.Get());
        if (firstOnly)
            return hr;
        answers.Add(hr);
    }
    return answers.Result();
}

}  // namespace

HRESULT STDMETHODCALLTYPE CFilterGraph::put_Volume(LONG volume)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Every audio filter gets the volume, visited in DownstreamFirst order.
    return ForEachAudio(
        DownstreamFirst(), [&](IBasicAudio* audio) { return audio->put_Volume(volume); }, false);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The volume is read from the first audio filter in DownstreamFirst order only.
    return ForEachAudio(
        DownstreamFirst(), [&](IBasicAudio* audio) { return audio->get_Volume(volume); }, true);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::put_Balance(LONG balance)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return ForEachAudio(
        DownstreamFirst(), [&](IBasicAudio* audio) { return audio->put_Balance(balance); }, false);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return ForEachAudio(
        DownstreamFirst(), [&](IBasicAudio* audio) { return audio->get_Balance(balance); }, true);
}

}  // namespace platform::dshow
