/*
 * A renderer for tests: one input pin records each sample's times, flags, leading bytes and
 * carried media type, plus segments, flushes and end-of-stream, behind one mutex and a condition
 * variable that the wait methods use. The filter sends EC_COMPLETE once when end-of-stream and the
 * running state meet, whichever comes second. A flush or a stop clears that. Tests can keep
 * references to samples so the sender's buffers stay out, or block Receive until hold is lifted, a
 * flush, a stop or ReleaseHeld. The pin always offers the renderer's own allocator, which can put
 * a media type on the next buffer it hands out. CEventRecorder stands in for the graph and records
 * the events it is told.
 */
#include "NullRenderer.h"

#include <algorithm>
#include <chrono>

namespace dshowtest {
namespace {

// CLSID of the test renderer; not registered anywhere.
DEFINE_GUID(CLSID_TestNullRenderer, 0x5E1D7A41, 0x0B2C, 0x4E8F, 0x9A, 0x61, 0x3C, 0x27, 0x8D, 0x10,
            0x44, 0x5B);

// The renderer's allocator: ordinary memory, and a media type to put on the next sample it
// hands out.
class CTypedAllocator final : public CMemAllocator {
public:
    // The allocator has no outer object; its construction result goes into the caller's phr.
    explicit CTypedAllocator(HRESULT* phr) : CMemAllocator(NAME("Null renderer"), nullptr, phr) {}

    // The base allocator fills the buffer first. A pending type goes only onto a buffer that was
    // handed out: after AttachToNext, the first successful GetBuffer carries the type and the
    // second does not, and a failed GetBuffer leaves the type pending.
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** buffer, REFERENCE_TIME* startTime,
                                        REFERENCE_TIME* endTime, DWORD flags) override
    {
        HRESULT hr = CMemAllocator::GetBuffer(buffer, startTime, endTime, flags);
        if (FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> guard(m_typeLock);
        if (m_pending) {
            (*buffer)->SetMediaType(&m_type);
            m_pending = false;
        }
        return hr;
    }

    // Calling this twice before a GetBuffer keeps only the second type.
    void AttachToNext(const CMediaType& type)
    {
        std::lock_guard<std::mutex> guard(m_typeLock);
        m_type = type;
        m_pending = true;
    }

private:
    std::mutex m_typeLock;
    CMediaType m_type;       // guarded by m_typeLock
    bool m_pending = false;  // guarded by m_typeLock
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CNullRendererInputPin

CNullRendererInputPin::CNullRendererInputPin(CNullRenderer* renderer, HRESULT* phr)
    : CBaseInputPin(NAME("Null renderer input"), renderer, &renderer->m_stateLock, phr, L"Input"),
      m_renderer(renderer)
{
}

// With no acceptance predicate every type is taken; otherwise S_FALSE from the predicate rejects
// the type.
HRESULT CNullRendererInputPin::CheckMediaType(const CMediaType* mediaType)
{
    if (!mediaType)
        return E_POINTER;
    if (!m_renderer->m_accept)
        return S_OK;
    return m_renderer->m_accept(*mediaType) ? S_OK : S_FALSE;
}

// Always offers the renderer's own allocator with an added reference, so a sender that uses it can
// receive the types attached through AttachTypeToNextSample.
HRESULT STDMETHODCALLTYPE CNullRendererInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *allocator = m_renderer->m_allocator;
    (*allocator)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CNullRendererInputPin::Receive(IMediaSample* sample)
{
    // The base class checks the streaming state and fills the sample properties that OnReceive
    // reads. Any result but S_OK ends here, so a refused sample is never recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_renderer->OnReceive(sample);
}

HRESULT STDMETHODCALLTYPE CNullRendererInputPin::EndOfStream()
{
    // End-of-stream is counted only when CheckStreaming gives S_OK.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_renderer->OnEndOfStream();
}

HRESULT STDMETHODCALLTYPE CNullRendererInputPin::BeginFlush()
{
    // The base class sets the flushing state first, so new samples are refused before the renderer
    // frees a held Receive and gives back kept samples.
    HRESULT hr = CBaseInputPin::BeginFlush();
    m_renderer->OnBeginFlush();
    return hr;
}

HRESULT STDMETHODCALLTYPE CNullRendererInputPin::EndFlush()
{
    // The renderer clears its own flushing flag before the base class lets samples through again.
    m_renderer->OnEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT STDMETHODCALLTYPE CNullRendererInputPin::NewSegment(REFERENCE_TIME start,
                                                            REFERENCE_TIME stop, double rate)
{
    // The segment is recorded before the base class stores it.
    m_renderer->OnNewSegment(start, stop, rate);
    return CBaseInputPin::NewSegment(start, stop, rate);
}

HRESULT CNullRendererInputPin::Inactive()
{
    // Deactivation frees any blocked Receive and gives back kept samples, so the sender's buffers
    // can be decommitted.
    HRESULT hr = CBaseInputPin::Inactive();
    m_renderer->ReleaseHeld();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CNullRenderer

CNullRenderer::CNullRenderer(std::function<bool(const CMediaType&)> accept)
    : CBaseFilter(NAME("Null renderer"), nullptr, &m_stateLock, CLSID_TestNullRenderer),
      m_pin(this, nullptr),
      m_accept(std::move(accept))
{
    // The query adds the reference that m_allocator owns and the destructor releases.
    HRESULT hr = S_OK;
    auto* allocator = new CTypedAllocator(&hr);
    allocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                           reinterpret_cast<void**>(&m_allocator));
}

CNullRenderer::~CNullRenderer()
{
    // Kept samples go back to the allocator before the renderer drops its own reference to the
    // allocator.
    ReleaseKept();
    if (m_position)
        m_position->NonDelegatingRelease();
    // The pin's connection holds the allocator too; the pin goes after this body.
    if (m_allocator)
        m_allocator->Release();
}

// The seeking pass-through is made on first request, under the state lock so that one thread makes
// it. It is created with the filter's owner, and the filter holds it through one non-delegating
// reference.
HRESULT STDMETHODCALLTYPE CNullRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    }
    if (IsEqualIID(iid, IID_IMediaSeeking) || IsEqualIID(iid, IID_IMediaPosition)) {
        CAutoLock lock(&m_stateLock);
        if (!m_position) {
            HRESULT hr = S_OK;
            m_position = new CPosPassThru(NAME("Null renderer seeking"), GetOwner(), &hr, &m_pin);
            m_position->NonDelegatingAddRef();
        }
        return m_position->NonDelegatingQueryInterface(iid, object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CNullRenderer::GetPin(int index)
{
    // The only pin is at index 0; any other index gives null.
    return index == 0 ? &m_pin : nullptr;
}

HRESULT STDMETHODCALLTYPE CNullRenderer::Stop()
{
    {
        // The flags change before the base Stop, so a Receive already past the pin's check sees
        // m_stopped and neither keeps nor blocks. Clearing the end-of-stream state means a later
        // run waits for a new end-of-stream before completing.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
        m_stopped = true;
        m_endPending = false;
        m_completeSent = false;
    }
    HRESULT hr = CBaseFilter::Stop();
    ReleaseHeld();
    return hr;
}

HRESULT STDMETHODCALLTYPE CNullRenderer::Pause()
{
    {
        // Pausing lets Receive keep and block samples again. A pending end-of-stream stays pending
        // and completes only on Run.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
        m_stopped = false;
    }
    return CBaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE CNullRenderer::Run(REFERENCE_TIME start)
{
    // The state changes only after the base Run succeeds.
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    bool complete = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = true;
        m_stopped = false;
        // An end-of-stream that arrived while paused completes here. For example, end-of-stream in
        // pause sets m_endPending, then Run sends one EC_COMPLETE and sets m_completeSent, so a
        // later Pause and Run sends nothing more.
        if (m_endPending && !m_completeSent)
            complete = m_completeSent = true;
        if (complete)
            ++m_complete;
    }
    // The event is sent outside m_lock.
    if (complete)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    m_changed.notify_all();
    return hr;
}

HRESULT CNullRenderer::OnReceive(IMediaSample* sample)
{
    // The result of GetTime is kept too, so a test can tell a sample without times from one that
    // has them.
    SampleRecord record;
    record.timeResult = sample->GetTime(&record.start, &record.stop);
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.preroll = sample->IsPreroll() == S_OK;
    record.length = sample->GetActualDataLength();
    BYTE* data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data)) && data && record.length > 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        // At most m_keptBytes are copied: a 1000-byte sample with m_keptBytes of 16 records 16
        // bytes.
        size_t kept = std::min(size_t(record.length), m_keptBytes);
        record.data.assign(data, data + kept);
    }
    // These are the properties that the base Receive read from this sample, including any media
    // type it carried.
    const AM_SAMPLE2_PROPERTIES* props = m_pin.SampleProps();
    if (props->dwSampleFlags & AM_SAMPLE_TYPECHANGED && props->pMediaType) {
        record.typeChanged = true;
        record.carriedSubtype = props->pMediaType->subtype;
    }

    std::unique_lock<std::mutex> guard(m_lock);
    m_samples.push_back(std::move(record));
    // A Receive that passed the pin's flushing check before a flush or a stop began may reach
    // here after that flush or stop gave back what was kept: its sample must not be kept, or a
    // sender with a single buffer waits for it for ever.
    if (m_keep && !m_flushing && !m_stopped) {
        sample->AddRef();  // released by ReleaseKept
        m_kept.push_back(sample);
    }
    m_changed.notify_all();
    // The generation is captured so that ReleaseHeld frees every Receive blocked now, even while
    // m_hold stays true, while later samples block again. The wait gives up m_lock, so the other
    // methods still run while a Receive is held.
    if (m_hold && !m_flushing && !m_stopped) {
        const unsigned generation = m_holdGeneration;
        // The held count lets WaitForHeld see that a Receive is blocked.
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(guard, [&] {
            return !m_hold || m_flushing || m_stopped || m_holdGeneration != generation;
        });
        --m_held;
    }
    return S_OK;
}

HRESULT CNullRenderer::OnEndOfStream()
{
    // Each end-of-stream is counted. EC_COMPLETE goes out now only when running and not already
    // sent; otherwise Run sends it later.
    bool complete = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_endOfStream;
        m_endPending = true;
        if (m_running && !m_completeSent)
            complete = m_completeSent = true;
        if (complete)
            ++m_complete;
    }
    m_changed.notify_all();
    if (complete)
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

void CNullRenderer::OnBeginFlush()
{
    {
        // A flush cancels a pending end-of-stream and its completion, so a new end-of-stream is
        // needed to complete again.
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_beginFlush;
        m_flushing = true;
        m_endPending = false;
        m_completeSent = false;
    }
    // Runs after the flag is set, so a woken Receive sees m_flushing and does not block again.
    ReleaseHeld();
}

void CNullRenderer::OnEndFlush()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_endFlush;
        m_flushing = false;
    }
    m_changed.notify_all();
}

void CNullRenderer::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_segments.push_back({start, stop, rate});
    }
    m_changed.notify_all();
}

// Bumping the generation frees each Receive blocked now without changing m_hold. Kept samples go
// back after that.
void CNullRenderer::ReleaseHeld()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_holdGeneration;
    }
    m_changed.notify_all();
    ReleaseKept();
}

// Affects only later samples; samples already kept stay until ReleaseKept.
void CNullRenderer::SetKeepSamples(bool keep)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keep = keep;
}

void CNullRenderer::ReleaseKept()
{
    std::vector<IMediaSample*> kept;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping empties m_kept under the lock, so each kept sample is released exactly once.
        kept.swap(m_kept);
    }
    // Outside the lock: a sample going back may wake a sender that calls Receive again.
    for (IMediaSample* sample : kept)
        sample->Release();
}

// Returns a copy, so the caller can read it while samples keep arriving.
std::vector<SampleRecord> CNullRenderer::Samples()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_samples;
}

size_t CNullRenderer::SampleCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_samples.size();
}

std::vector<SegmentRecord> CNullRenderer::Segments()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_segments;
}

int CNullRenderer::EndOfStreamCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endOfStream;
}

int CNullRenderer::BeginFlushCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_beginFlush;
}

int CNullRenderer::EndFlushCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endFlush;
}

int CNullRenderer::CompleteCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_complete;
}

// Only the records and counters are reset; kept samples, the hold and the streaming flags stay as
// they are.
void CNullRenderer::ClearRecords()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_samples.clear();
    m_segments.clear();
    m_endOfStream = m_beginFlush = m_endFlush = m_complete = 0;
}

// The count is a total since the last ClearRecords, and the timeout is in milliseconds. The result
// is false if the count is not reached in time.
bool CNullRenderer::WaitForSamples(size_t count, DWORD timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout),
                              [&] { return m_samples.size() >= count; });
}

bool CNullRenderer::WaitForEndOfStream(int count, DWORD timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout),
                              [&] { return m_endOfStream >= count; });
}

// Clearing the hold wakes a blocked Receive through the notify below.
void CNullRenderer::SetHold(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hold = hold;
    }
    m_changed.notify_all();
}

// Returns true once at least one Receive is blocked inside OnReceive.
bool CNullRenderer::WaitForHeld(DWORD timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout),
                              [&] { return m_held > 0; });
}

// Applies to samples received after the call.
void CNullRenderer::SetKeptBytes(size_t bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keptBytes = bytes;
}

void CNullRenderer::AttachTypeToNextSample(const CMediaType& type)
{
    // The cast holds because the constructor always fills m_allocator from a CTypedAllocator.
    static_cast<CTypedAllocator*>(m_allocator)->AttachToNext(type);
}

HRESULT CNullRenderer::SendQuality(Quality quality)
{
    // The quality message goes out through the input pin's PassNotify rather than being handled
    // here.
    return m_pin.PassNotify(quality);
}

// ---------------------------------------------------------------------------------------------
// CEventRecorder

HRESULT STDMETHODCALLTYPE CEventRecorder::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is answered with the IFilterGraph pointer, so that both queries give the same
    // identity.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph)) {
        *object = static_cast<IFilterGraph*>(this);
    } else if (IsEqualIID(iid, IID_IMediaEventSink)) {
        *object = static_cast<IMediaEventSink*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CEventRecorder::AddRef()
{
    return m_cRef.AddRef();
}

ULONG STDMETHODCALLTYPE CEventRecorder::Release()
{
    return m_cRef.Release([this] { delete this; });
}

// Each event is appended in order of arrival, duplicates included, and waiters are woken outside
// the lock.
HRESULT STDMETHODCALLTYPE CEventRecorder::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({eventCode, param1, param2});
    }
    m_changed.notify_all();
    return S_OK;
}

// Of all the graph's methods, only event notification is served; the IFilterGraph methods refuse
// with E_NOTIMPL.
HRESULT STDMETHODCALLTYPE CEventRecorder::AddFilter(IBaseFilter*, LPCWSTR)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::RemoveFilter(IBaseFilter*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::EnumFilters(IEnumFilters**)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::FindFilterByName(LPCWSTR, IBaseFilter**)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::Reconnect(IPin*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::Disconnect(IPin*)
{
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE CEventRecorder::SetDefaultSyncSource()
{
    return E_NOTIMPL;
}

std::vector<CEventRecorder::Event> CEventRecorder::Events()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

int CEventRecorder::Count(LONG eventCode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(std::count_if(m_events.begin(), m_events.end(),
                             [&](const Event& event) { return event.code == eventCode; }));
}

// Waits until at least `count` events with this code have been recorded since the recorder was
// made; it returns false on timeout.
bool CEventRecorder::WaitFor(LONG eventCode, int count, DWORD timeout)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeout), [&] {
        return std::count_if(m_events.begin(), m_events.end(),
                             [&](const Event& event) { return event.code == eventCode; }) >= count;
    });
}

}  // namespace dshowtest
