/*
 * A test source filter whose one output pin makes numbered samples on CSourceStream's worker
 * thread, shaped by PatternOptions: how many and how large they are, how long each lasts, which
 * are sync points, and at which index it fails, changes type or stalls until the thread gets a
 * request. The pin also answers IMediaSeeking through CMediaTimeSeeking. A seek moves the frame
 * counters m_next and m_first, and restarts the worker around the move when it is running. Thread
 * starts, thread ends, plays, quality messages and seeks are recorded under m_sharedLock, which
 * the worker and the test threads share, so a test can read them while the graph streams.
 */
#include "PatternSource.h"

#include <chrono>

namespace dshowtest {
namespace {

DEFINE_GUID(CLSID_TestPatternSource, 0x2B7E4F10, 0x93A5, 0x4C6D, 0x8E, 0x02, 0x5F, 0x41, 0x7A, 0x9C,
            0x36, 0xE1);

// The capabilities CMediaTimeSeeking reports for this pin.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;

}  // namespace

CPatternSource::CPatternSource(const PatternOptions& options)
    : CSource(NAME("Pattern source"), nullptr, CLSID_TestPatternSource)
{
    HRESULT hr = S_OK;
    // The pin adds itself to the filter; the filter deletes it.
    m_stream = new CPatternStream(this, options, &hr);
}

CPatternStream::CPatternStream(CPatternSource* filter, const PatternOptions& options, HRESULT* phr)
    : CSourceStream(NAME("Pattern stream"), phr, filter, L"Pattern"),
      CMediaTimeSeeking(kCapabilities),
      m_options(options)
{
}

HRESULT STDMETHODCALLTYPE CPatternStream::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The pin answers IMediaSeeking itself through its CMediaTimeSeeking base; every other
    // interface goes to CSourceStream.
    if (IsEqualIID(iid, IID_IMediaSeeking)) {
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    }
    return CSourceStream::NonDelegatingQueryInterface(iid, object);
}

// Quality messages from downstream are stored for the test to read and change nothing about the
// stream; S_OK tells the sender the message was taken.
HRESULT STDMETHODCALLTYPE CPatternStream::Notify(IBaseFilter* self, Quality quality)
{
    CAutoLock lock(&m_sharedLock);
    m_quality.push_back(quality);
    return S_OK;
}

// The pin's only type: the options' major type and subtype, no format block, and a fixed sample
// size of sampleBytes; FillBuffer reuses it to build the changed type.
HRESULT CPatternStream::GetMediaType(CMediaType* mediaType)
{
    mediaType->InitMediaType();
    mediaType->SetType(&m_options.majorType);
    mediaType->SetSubtype(&m_options.subtype);
    mediaType->SetFormatType(&FORMAT_None);
    mediaType->SetSampleSize(ULONG(m_options.sampleBytes));
    return S_OK;
}

// Asks for exactly the options' buffer count and size; an allocator that grants fewer or smaller
// buffers fails the connection with E_FAIL instead of streaming on a smaller pool.
HRESULT CPatternStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = m_options.buffers;
    request->cbBuffer = m_options.sampleBytes;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return S_OK;
}

// Each worker start is counted; returning threadCreateResult lets a test make the start fail.
HRESULT CPatternStream::OnThreadCreate()
{
    CAutoLock lock(&m_sharedLock);
    ++m_threadCreates;
    return m_options.threadCreateResult;
}

HRESULT CPatternStream::OnThreadDestroy()
{
    CAutoLock lock(&m_sharedLock);
    ++m_threadDestroys;
    return S_OK;
}

// The first frame and rate are copied under the lock and the segment is sent after it is released,
// since DeliverNewSegment calls into downstream filters. The segment starts at the first frame's
// time, e.g. frame 5 with a frameDuration of 400000 gives 2000000, and has no end (MAX_TIME).
// Setting m_discontinuity marks the next filled sample.
HRESULT CPatternStream::OnThreadStartPlay()
{
    LONGLONG first;
    double rate;
    {
        CAutoLock lock(&m_sharedLock);
        ++m_startPlays;
        m_discontinuity = true;
        first = m_first;
        rate = m_rate;
    }
    return DeliverNewSegment(first * m_options.frameDuration, MAX_TIME, rate);
}

HRESULT CPatternStream::FillBuffer(IMediaSample* sample)
{
    BYTE* data = nullptr;
    // A sample with no buffer ends the stream, since CSourceStream treats S_FALSE from FillBuffer
    // as the end.
    if (FAILED(sample->GetPointer(&data)) || !data)
        return S_FALSE;
    bool wait = false;
    {
        CAutoLock lock(&m_sharedLock);
        // The stall happens once only: m_waitedForStop stops it from repeating when a seek or
        // restart brings m_next back to the same index.
        wait = m_next == m_options.waitForStopAt && !m_waitedForStop;
        if (wait)
            m_waitedForStop = true;
    }
    // m_waitingForRequest is set under m_waitLock and announced before the wait, so
    // WaitUntilWaitingForRequest can return while this thread blocks; the loop leaves only once a
    // request has arrived, and the stream then ends.
    if (wait) {
        // Like a source whose data has not come: wait, watching for a request to the thread.
        {
            std::lock_guard<std::mutex> guard(m_waitLock);
            m_waitingForRequest = true;
        }
        m_waitChanged.notify_all();
        while (!WaitForRequest(INFINITE)) {
        }
        return S_FALSE;
    }
    CAutoLock lock(&m_sharedLock);
    // A negative sampleCount means the stream never runs out.
    if (m_options.sampleCount >= 0 && m_next >= m_options.sampleCount)
        return S_FALSE;
    if (m_next == m_options.failAt)
        return m_options.failWith;
    // The smaller of sampleBytes and the buffer size, e.g. 100 requested with a 64-byte buffer
    // writes 64.
    const LONG bytes =
        m_options.sampleBytes < sample->GetSize() ? m_options.sampleBytes : sample->GetSize();
    // Byte i of sample n holds (n + i) cut to 8 bits, e.g. sample 3 begins 03 04 05.
    for (LONG i = 0; i < bytes; ++i)
        data[i] = BYTE(m_next + i);
    sample->SetActualDataLength(bytes);
    // Times count from the frame the last seek chose, e.g. m_first 5, m_next 7 and frameDuration
    // 400000 give start 800000 and stop 1200000.
    REFERENCE_TIME start = (m_next - m_first) * m_options.frameDuration;
    REFERENCE_TIME stop = start + m_options.frameDuration;
    sample->SetTime(&start, &stop);
    // syncEvery of 0 or less marks no sample; otherwise the absolute index m_next decides, not its
    // distance from m_first.
    sample->SetSyncPoint(m_options.syncEvery > 0 && m_next % m_options.syncEvery == 0);
    sample->SetDiscontinuity(m_discontinuity);
    m_discontinuity = false;
    if (m_next == m_options.typeChangeAt) {
        CMediaType changed;
        GetMediaType(&changed);
        changed.SetSubtype(&m_options.typeChangeSubtype);
        sample->SetMediaType(&changed);
    }
    // m_next moves only past a filled sample, so an end or a failure leaves it on the same index.
    ++m_next;
    return S_OK;
}

int CPatternStream::ThreadCreates()
{
    CAutoLock lock(&m_sharedLock);
    return m_threadCreates;
}

int CPatternStream::ThreadDestroys()
{
    CAutoLock lock(&m_sharedLock);
    return m_threadDestroys;
}

int CPatternStream::StartPlays()
{
    CAutoLock lock(&m_sharedLock);
    return m_startPlays;
}

std::vector<Quality> CPatternStream::QualityMessages()
{
    CAutoLock lock(&m_sharedLock);
    return m_quality;
}

bool CPatternStream::WaitUntilWaitingForRequest(DWORD timeout)
{
    std::unique_lock<std::mutex> guard(m_waitLock);
    // Stays true once the stall was reached, because m_waitingForRequest is never reset.
    return m_waitChanged.wait_for(guard, std::chrono::milliseconds(timeout),
                                  [this] { return m_waitingForRequest; });
}

std::vector<LONGLONG> CPatternStream::Seeks()
{
    CAutoLock lock(&m_sharedLock);
    return m_seeks;
}

// ---------------------------------------------------------------------------------------------
// IMediaSeeking

HRESULT STDMETHODCALLTYPE CPatternStream::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    // The length is unknown for an endless stream; otherwise, e.g., 10 samples of 400000 give
    // 4000000.
    if (m_options.sampleCount < 0)
        return E_NOTIMPL;
    *duration = m_options.sampleCount * m_options.frameDuration;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPatternStream::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    CAutoLock lock(&m_sharedLock);
    *current = m_next * m_options.frameDuration;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPatternStream::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                       LONGLONG* stop, DWORD stopFlags)
{
    LONGLONG position = 0;
    const HRESULT asked = AbsoluteTarget(current, currentFlags, &position);
    // AbsoluteTarget's S_FALSE becomes S_OK with nothing moved; any other result that is not S_OK
    // is returned as it is.
    if (asked != S_OK)
        return asked == S_FALSE ? S_OK : asked;
    // Rounds down to a whole frame, e.g. 1000000 with a frameDuration of 400000 gives frame 2.
    const LONGLONG target = position / m_options.frameDuration;
    // The restart of a source pin: flush downstream and stop the loop first, so that nothing of
    // the new position goes into the flush; then move, end the flush and play again.
    CAutoLock lock(m_pFilter->pStateLock());
    // With no worker running only the counters move, and the next play starts from them.
    const bool streaming = ThreadExists();
    if (streaming) {
        DeliverBeginFlush();
        Stop();
    }
    {
        CAutoLock shared(&m_sharedLock);
        // The seek is recorded as asked, in reference time, not as the rounded frame.
        m_seeks.push_back(*current);
        // Both counters are set, so sample times start again from 0 at the new frame.
        m_next = m_first = target;
    }
    if (streaming) {
        DeliverEndFlush();
        // Commands the worker to stream again; it starts play afresh, which sends a new segment
        // and a discontinuity for the new frame.
        Pause();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPatternStream::SetRate(double rate)
{
    // Zero and negative rates are refused; an accepted rate only reaches the next new segment and
    // does not change the sample times.
    if (rate <= 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_sharedLock);
    m_rate = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPatternStream::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    CAutoLock lock(&m_sharedLock);
    *rate = m_rate;
    return S_OK;
}

}  // namespace dshowtest
