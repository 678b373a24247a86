// Test support: a source filter whose one output pin delivers what the test hands it, on the
// test's own thread, so that a filter under test runs step by step: Push returns after the
// filters downstream have handled the sample. Its pin offers one media type, asks its
// allocator for the buffers the test chose, and records the quality messages that reach it.
#pragma once

#include <mutex>
#include <vector>

#include "filters/h264decode/KVKeyFrames.h"
#include "platform/dshow/streams.h"

namespace h264test {

class CPushSource;

class CPushPin : public CBaseOutputPin, public IKVKeyFrames {
public:
    CPushPin(CPushSource* filter, CCritSec* lock, HRESULT* phr);

    DECLARE_IUNKNOWN
    // IKVKeyFrames only once the test has given the source its key frames (SetKeyFrames), as
    // the dual source filter's video pins offer it; else not, as the AVI splitter's pins.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // The first key frame the test named that starts at or after `from`.
    HRESULT STDMETHODCALLTYPE GetNextKeyFrame(REFERENCE_TIME from, REFERENCE_TIME* start) override;

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) override;

private:
    CPushSource* m_source;
};

// What to put on one pushed sample.
struct PushOptions {
    bool timed = true;
    REFERENCE_TIME start = 0;  // 100 ns
    REFERENCE_TIME stop = 0;
    bool sync = false;
    bool preroll = false;
    bool discontinuity = false;
    const AM_MEDIA_TYPE* mediaType = nullptr;  // a type change carried by the sample
};

class CPushSource : public CBaseFilter {
public:
    CPushSource(const CMediaType& type, LONG bufferSize, LONG buffers = 1);
    ~CPushSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }
    IPin* OutputPin() { return &m_pin; }

    // Fills a sample with the bytes (cut to the buffer's size) and delivers it; the result is
    // the downstream pin's answer, or the failure to get a buffer.
    HRESULT Push(const BYTE* data, LONG length, const PushOptions& options);
    HRESULT PushEndOfStream() { return m_pin.DeliverEndOfStream(); }
    // A flush, as a source does it around a seek.
    HRESULT Flush();
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
    {
        return m_pin.DeliverNewSegment(start, stop, rate);
    }

    std::vector<Quality> QualityMessages();

    // The start times of the key frames the pin names through IKVKeyFrames, in order (the key
    // frames still to come, as the test will push them); the pin offers the interface from now
    // on. With a `horizon` (100 ns, above 0), the pin names only those starting at most that
    // long after the last sample pushed, as a source names what it has read ahead.
    void SetKeyFrames(std::vector<REFERENCE_TIME> starts, REFERENCE_TIME horizon = 0);
    // How often the pin was asked.
    int KeyFrameQuestions();

private:
    friend class CPushPin;

    CCritSec m_stateLock;
    CPushPin m_pin;
    CMediaType m_type;
    LONG m_bufferSize;
    LONG m_buffers;
    std::mutex m_lock;
    std::vector<Quality> m_quality;           // guarded by m_lock
    bool m_namesKeyFrames = false;            // guarded by m_lock
    std::vector<REFERENCE_TIME> m_keyFrames;  // guarded by m_lock
    int m_keyFrameQuestions = 0;              // guarded by m_lock
    REFERENCE_TIME m_horizon = 0;             // guarded by m_lock
    REFERENCE_TIME m_lastPushed = 0;          // the last start pushed; guarded by m_lock
};

}  // namespace h264test
