/*
 * A test source filter whose output pins each send empty one-second video samples up to their own
 * duration, and which accept seeks and rate changes through IMediaSeeking. CTestSource builds one
 * CTestStream per duration and logs each Stop, Pause and Run to its StateLog before handing the
 * call to CSource. Each stream keeps its position state under m_positionLock. SetPositions and
 * SetRate write that state, FillBuffer and OnThreadStartPlay read it, and the Last* getters show
 * the test what reached the pin. A positioning seek restarts the pin's worker so that playback
 * begins again at the new place.
 */
#include "graph_harness.h"

namespace graphtest {
namespace {

DEFINE_GUID(CLSID_GraphTestSource, 0x3A0C59E2, 0x6F1B, 0x4D27, 0x8E, 0x90, 0x15, 0xB4, 0x7C, 0x2D,
            0x61, 0xA8);

// GetCurrentPosition answers E_NOTIMPL, so CanGetCurrentPos is left out of what the pin claims.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                AM_SEEKING_CanGetDuration;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CTestStream

CTestStream::CTestStream(CTestSource* filter, LPCWSTR name, REFERENCE_TIME duration, HRESULT* phr)
    : CSourceStream(NAME("Graph test stream"), phr, filter, name),
      CMediaTimeSeeking(kCapabilities),
      m_duration(duration)
{
}

HRESULT STDMETHODCALLTYPE CTestStream::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IMediaSeeking is the only interface added here; every other request goes to the base stream.
    if (iid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(iid, object);
}

LONGLONG CTestStream::LastSeek()
{
    std::lock_guard<std::mutex> guard(m_positionLock);
    return m_lastSeek;
}

DWORD CTestStream::LastSeekFlags()
{
    std::lock_guard<std::mutex> guard(m_positionLock);
    return m_lastSeekFlags;
}

double CTestStream::LastRate()
{
    std::lock_guard<std::mutex> guard(m_positionLock);
    return m_lastRate;
}

HRESULT CTestStream::GetMediaType(CMediaType* mediaType)
{
    mediaType->InitMediaType();
    mediaType->SetType(&MEDIATYPE_Video);
    mediaType->SetSubtype(&MEDIASUBTYPE_None);
    mediaType->SetFormatType(&FORMAT_None);
    // The sample size of 16 matches the cbBuffer that DecideBufferSize asks for.
    mediaType->SetSampleSize(16);
    return S_OK;
}

HRESULT CTestStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = 2;
    request->cbBuffer = 16;
    // An alignment of zero or less is raised to 1 before the allocator sees it.
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

HRESULT CTestStream::FillBuffer(IMediaSample* sample)
{
    std::lock_guard<std::mutex> guard(m_positionLock);
    // S_FALSE ends the stream once m_next has reached the pin's duration.
    if (m_next >= m_duration)
        return S_FALSE;
    // Times count from the seek start and are divided by the rate. For example, after a seek to 2s
    // at rate 2, the first sample spans 0 to 0.5s and the next spans 0.5s to 1s.
    REFERENCE_TIME start = REFERENCE_TIME(double(m_next - m_seekStart) / m_rate);
    REFERENCE_TIME stop = start + REFERENCE_TIME(double(kSecond) / m_rate);
    m_next += kSecond;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(0);
    return S_OK;
}

HRESULT CTestStream::OnThreadCreate()
{
    ++m_threadsStarted;
    return S_OK;
}

HRESULT CTestStream::OnThreadDestroy()
{
    ++m_threadsEnded;
    return S_OK;
}

HRESULT CTestStream::OnThreadStartPlay()
{
    REFERENCE_TIME start = 0;
    double rate = 1.0;
    {
        std::lock_guard<std::mutex> guard(m_positionLock);
        start = m_seekStart;
        rate = m_rate;
    }
    // The segment is delivered outside the lock, carrying the start and rate that were read under
    // it.
    return DeliverNewSegment(start, m_duration, rate);
}

void CTestStream::Restart()
{
    // When no worker thread exists, the new position is simply used when the thread next starts.
    if (!ThreadExists())
        return;
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
    Pause();
}

HRESULT STDMETHODCALLTYPE CTestStream::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = m_duration;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestStream::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTestStream::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                    LONGLONG* stop, DWORD stopFlags)
{
    // The counter and the callback run before any check, so the test sees every call, including
    // refused ones.
    ++m_seeks;
    if (m_onSeek)
        m_onSeek();
    const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (positioning && !current)
        return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(m_positionLock);
        m_lastSeekFlags = currentFlags;
        if (positioning) {
            // A relative seek is recorded here and then refused.
            m_lastSeek = *current;
            // Only absolute positions are understood here: the graph converts the others.
            if (positioning != AM_SEEKING_AbsolutePositioning)
                return E_INVALIDARG;
            // Setting both values makes the next sample's start time zero.
            m_seekStart = m_next = *current;
        }
    }
    // Restart waits on the worker, and the worker takes m_positionLock in FillBuffer, so Restart
    // must run after the lock is released.
    if (positioning)
        Restart();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestStream::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current)
        return E_NOTIMPL;
    if (stop)
        *stop = m_duration;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestStream::SetRate(double rate)
{
    ++m_rates;
    // Any rate below 0.1 is refused, including zero and negative rates; the stored rate stays as
    // it was.
    if (rate < 0.1)
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> guard(m_positionLock);
        m_lastRate = m_rate = rate;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestStream::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_positionLock);
    *rate = m_rate;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CTestSource

CTestSource::CTestSource(std::vector<REFERENCE_TIME> durations, StateLog* log)
    : CSource(NAME("Graph test source"), nullptr, CLSID_GraphTestSource), m_log(log)
{
    for (size_t i = 0; i < durations.size(); ++i) {
        HRESULT hr = S_OK;
        // Pins are named "Out 1", "Out 2" and so on, in the order of the durations.
        std::wstring name = L"Out " + std::to_wstring(i + 1);
        new CTestStream(this, name.c_str(), durations[i], &hr);  // the filter owns its pins
    }
}

HRESULT STDMETHODCALLTYPE CTestSource::Stop()
{
    // The entry is logged before the base call, so the log keeps the order in which the graph
    // called the filters.
    if (m_log)
        m_log->Add("source Stop");
    return CSource::Stop();
}

HRESULT STDMETHODCALLTYPE CTestSource::Pause()
{
    if (m_log)
        m_log->Add("source Pause");
    return CSource::Pause();
}

HRESULT STDMETHODCALLTYPE CTestSource::Run(REFERENCE_TIME start)
{
    if (m_log)
        m_log->Add("source Run");
    return CSource::Run(start);
}

}  // namespace graphtest
