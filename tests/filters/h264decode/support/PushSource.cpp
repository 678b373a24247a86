/*
 * A source filter driven by the test's own thread. Push takes a buffer from the pin's allocator,
 * fills and stamps it, and delivers it before returning. CPushPin reads the source's media type,
 * buffer settings and key-frame list through friend access. The downstream filter may call
 * GetNextKeyFrame, Notify and QueryInterface on other threads, so those calls and the test's
 * accessors meet under m_lock. IKVKeyFrames becomes reachable only after SetKeyFrames, so a filter
 * that queries for it at connection time finds it only when the test named the key frames first.
 */
#include "PushSource.h"

#include <cstring>

namespace h264test {

namespace {

// {6F3D2C81-9A4B-4E57-B0C6-1D8E7F2A9B35}
DEFINE_GUID(CLSID_TestPushSource, 0x6F3D2C81, 0x9A4B, 0x4E57, 0xB0, 0xC6, 0x1D, 0x8E, 0x7F, 0x2A,
            0x9B, 0x35);

}  // namespace

CPushPin::CPushPin(CPushSource* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(NAME("Push pin"), filter, lock, phr, L"Out"), m_source(filter)
{
}

HRESULT CPushPin::CheckMediaType(const CMediaType* mediaType)
{
    // Only a type equal to the one the source was built with is accepted.
    return mediaType && *mediaType == m_source->m_type ? S_OK : S_FALSE;
}

// Exactly one type is offered, at position 0.
HRESULT CPushPin::GetMediaType(int position, CMediaType* mediaType)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return mediaType->Set(m_source->m_type);
}

HRESULT CPushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = m_source->m_buffers;
    request->cbBuffer = m_source->m_bufferSize;
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CPushPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The flag is read under m_lock because SetKeyFrames may set it from the test thread. Before
    // that call, the output is set to null and E_NOINTERFACE is returned.
    if (IsEqualIID(iid, IID_IKVKeyFrames)) {
        bool offered = false;
        {
            std::lock_guard<std::mutex> guard(m_source->m_lock);
            offered = m_source->m_namesKeyFrames;
        }
        if (offered)
            return GetInterface(static_cast<IKVKeyFrames*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE CPushPin::GetNextKeyFrame(REFERENCE_TIME from, REFERENCE_TIME* start)
{
    if (!start)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_source->m_lock);
    ++m_source->m_keyFrameQuestions;
    // The keys must be in ascending order. With keys 0, 400000 and 800000, a horizon of 500000 and
    // a last push at 0, asking from 100000 gives 400000; asking from 500000 reaches 800000, which
    // lies past 0 + 500000, and ends with S_FALSE.
    for (REFERENCE_TIME key : m_source->m_keyFrames) {
        if (m_source->m_horizon > 0 && key > m_source->m_lastPushed + m_source->m_horizon)
            break;
        if (key >= from) {
            *start = key;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CPushPin::Notify(IBaseFilter* self, Quality quality)
{
    std::lock_guard<std::mutex> guard(m_source->m_lock);
    // Quality messages are stored for QualityMessages and are not passed further upstream.
    m_source->m_quality.push_back(quality);
    return S_OK;
}

CPushSource::CPushSource(const CMediaType& type, LONG bufferSize, LONG buffers)
    : CBaseFilter(NAME("Push source"), nullptr, &m_stateLock, CLSID_TestPushSource),
      m_pin(this, &m_stateLock, nullptr),
      m_type(type),
      m_bufferSize(bufferSize),
      m_buffers(buffers)
{
}

CPushSource::~CPushSource() = default;

HRESULT CPushSource::Push(const BYTE* data, LONG length, const PushOptions& options)
{
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    // If no buffer can be had, the failure is returned before anything is recorded.
    if (FAILED(hr))
        return hr;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // Longer data is cut to the buffer without any error: 5000 bytes into a 4096-byte buffer
    // delivers 4096.
    const LONG bytes = length < sample->GetSize() ? length : sample->GetSize();
    if (bytes > 0)
        std::memcpy(buffer, data, size_t(bytes));
    sample->SetActualDataLength(bytes);
    REFERENCE_TIME start = options.start;
    REFERENCE_TIME stop = options.stop;
    // Only timed samples carry times, and only they move m_lastPushed, which limits what
    // GetNextKeyFrame names under a horizon.
    if (options.timed) {
        sample->SetTime(&start, &stop);
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastPushed = start;
    }
    sample->SetSyncPoint(options.sync);
    sample->SetPreroll(options.preroll);
    sample->SetDiscontinuity(options.discontinuity);
    if (options.mediaType)
        sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(options.mediaType));
    hr = m_pin.Deliver(sample);
    // The reference from GetDeliveryBuffer is released whatever Deliver answered; the result
    // returned is the downstream pin's answer.
    sample->Release();
    return hr;
}

HRESULT CPushSource::Flush()
{
    // End flush is sent only when begin flush did not fail.
    HRESULT hr = m_pin.DeliverBeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pin.DeliverEndFlush();
}

std::vector<Quality> CPushSource::QualityMessages()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_quality;
}

void CPushSource::SetKeyFrames(std::vector<REFERENCE_TIME> starts, REFERENCE_TIME horizon)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_namesKeyFrames = true;
    m_keyFrames = std::move(starts);
    m_horizon = horizon;
}

int CPushSource::KeyFrameQuestions()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyFrameQuestions;
}

}  // namespace h264test
