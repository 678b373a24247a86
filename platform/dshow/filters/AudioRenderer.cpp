/*
 * Implements the sound renderer. Render runs on the streaming thread and copies each sample into a
 * time-stamped queue of blocks under m_audioLock. Pull runs on the device thread and drains that
 * queue by stream time, applying gains and recording peaks, and also steers m_offset so that
 * GetTime and the advise thread follow the sound played. The calls need this order: SetMediaType
 * records the format, OnPause opens the device, and OnRun sets the run start and clears the
 * anchor. OnStop or a flush empties the queue and wakes a Render waiting for room.
 */
#include "AudioRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "MediaTypes.h"

namespace sysfilters {

namespace {

// REFERENCE_TIME units per second: ten million units of 100 ns.
constexpr LONGLONG kUnits = 10000000;
// Stream time of sound the renderer queues before the streaming thread waits: 100 ns.
constexpr REFERENCE_TIME kQueueLimit = 10000000;
// How much of the gap between the clock and the sound played one device buffer closes.
constexpr double kClockPull = 1.0 / 16.0;

// Nanoseconds since the steady clock's epoch divided by 100 give REFERENCE_TIME units; the steady
// clock does not go back.
REFERENCE_TIME MonotonicNow()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

int16_t Scale(double value)
{
    return int16_t(std::lrint(std::clamp(value, -32768.0, 32767.0)));
}

}  // namespace

// On a failed allocation this returns null with E_OUTOFMEMORY in phr; otherwise phr holds what the
// base constructor left there.
CUnknown* CALLBACK CAudioRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CAudioRenderer(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CAudioRenderer::CAudioRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CRendererBase(NAME("Sound renderer"), outer, CLSID_DSoundRender, phr)
{
}

// Closes the device first, so Pull no longer runs. Then it sets the exit flag under the lock and
// notifies, which wakes the advise thread out of a timed wait of up to 100 ms, and finally joins
// that thread.
CAudioRenderer::~CAudioRenderer()
{
    m_output.Close();
    {
        std::lock_guard<std::mutex> guard(m_audioLock);
        m_adviseExit = true;
        m_audioChanged.notify_all();
    }
    if (m_adviseThread.joinable())
        m_adviseThread.join();
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IBasicAudio))
        return GetInterface(static_cast<IBasicAudio*>(this), object);
    // IDispatch is reached through the IBasicAudio base, the path by which this class inherits it.
    if (IsEqualIID(iid, IID_IDispatch))
        return GetInterface(static_cast<IDispatch*>(static_cast<IBasicAudio*>(this)), object);
    if (IsEqualIID(iid, IID_IReferenceClock))
        return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CRendererBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::GetTypeInfoCount(UINT* count)
{
    // Reporting zero type infos fits GetTypeInfo answering DISP_E_BADINDEX for every index.
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                                 EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

// ---------------------------------------------------------------------------------------------
// Volume and balance

double CAudioRenderer::GainOf(LONG hundredthsOfDecibel)
{
    // At -10000 or below the gain is silence, and at 0 or above it is unity. In between,
    // hundredths of a decibel become an amplitude as 10^(x/2000): -600 (-6 dB) gives about 0.501,
    // and -2000 gives 0.1.
    if (hundredthsOfDecibel <= -10000)
        return 0.0;
    if (hundredthsOfDecibel >= 0)
        return 1.0;
    return std::pow(10.0, double(hundredthsOfDecibel) / 2000.0);
}

void CAudioRenderer::UpdateGains()
{
    const double volume = GainOf(m_volume);
    // Balance attenuates only the opposite channel. Balance 2000 leaves the right channel at the
    // volume gain and multiplies the left by GainOf(-2000), which is 0.1. This runs under
    // m_audioLock, so Pull never reads a half-updated pair.
    m_gainLeft = volume * (m_balance > 0 ? GainOf(-m_balance) : 1.0);
    m_gainRight = volume * (m_balance < 0 ? GainOf(m_balance) : 1.0);
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::put_Volume(LONG volume)
{
    // Out-of-range values are refused before the lock is taken and leave the settings as they
    // were.
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_audioLock);
    m_volume = volume;
    UpdateGains();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_audioLock);
    *volume = m_volume;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::put_Balance(LONG balance)
{
    if (balance < -10000 || balance > 10000)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_audioLock);
    m_balance = balance;
    UpdateGains();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_audioLock);
    *balance = m_balance;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The clock

REFERENCE_TIME CAudioRenderer::ClockLocked(REFERENCE_TIME systemNow)
{
    // Returns monotonic time plus the offset, but never less than the last value returned. When
    // Pull lowers the offset, the clock holds still until the monotonic clock catches up. The
    // caller holds m_audioLock.
    const REFERENCE_TIME time = std::max(systemNow + m_offset, m_lastTime);
    m_lastTime = time;
    return time;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_audioLock);
    *time = ClockLocked(MonotonicNow());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::AdviseTime(REFERENCE_TIME baseTime,
                                                     REFERENCE_TIME streamTime, HEVENT event,
                                                     DWORD_PTR* adviseCookie)
{
    if (!adviseCookie)
        return E_POINTER;
    *adviseCookie = 0;
    // The due time is the absolute reference time base + stream. A null event, or a due time
    // outside (0, MAX_TIME), is refused with the cookie left 0.
    if (!event || baseTime + streamTime <= 0 || baseTime + streamTime >= MAX_TIME)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_audioLock);
    // Cookies start at 1 and only count up, so cookie 0 never names an advise and Unadvise(0)
    // answers S_FALSE.
    const DWORD_PTR cookie = m_nextCookie++;
    m_advises.push_back({cookie, baseTime + streamTime, event});
    // The clock thread starts at the first advise and runs until the destructor. The notify makes
    // it recompute its wait for the new due time.
    if (!m_adviseThread.joinable())
        m_adviseThread = std::thread([this] { AdviseLoop(); });
    m_audioChanged.notify_all();
    *adviseCookie = cookie;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                                         DWORD_PTR* adviseCookie)
{
    if (adviseCookie)
        *adviseCookie = 0;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::Unadvise(DWORD_PTR adviseCookie)
{
    std::lock_guard<std::mutex> guard(m_audioLock);
    auto it = std::find_if(m_advises.begin(), m_advises.end(),
                           [&](const Advise& a) { return a.cookie == adviseCookie; });
    // An advise that has already fired was erased by the clock thread, so unadvising it also
    // answers S_FALSE.
    if (it == m_advises.end())
        return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

void CAudioRenderer::AdviseLoop()
{
    pthread_setname_np(pthread_self(), "kv-audio-clock");
    // Holds m_audioLock except while sleeping or signalling. Each pass removes and fires every
    // advise due by the clock, then sleeps until the earliest remaining one.
    std::unique_lock<std::mutex> lock(m_audioLock);
    while (!m_adviseExit) {
        const REFERENCE_TIME now = ClockLocked(MonotonicNow());
        REFERENCE_TIME next = MAX_TIME;
        std::vector<HEVENT> due;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            if (it->due <= now) {
                due.push_back(it->event);
                it = m_advises.erase(it);
            } else {
                next = std::min(next, it->due);
                ++it;
            }
        }
        if (!due.empty()) {
            // Events are set with the lock released, since the lock is not held while calling out.
            // The continue rechecks the list, because time has passed.
            lock.unlock();
            for (HEVENT event : due)
                SetEvent(reinterpret_cast<HANDLE>(event));
            lock.lock();
            continue;
        }
        // The clock may move faster or slower than the monotonic one: look again soon.
        const REFERENCE_TIME wait =
            next == MAX_TIME ? 1000000 : std::min<REFERENCE_TIME>(next - now, 100000);
        // The wait is in 100 ns units, so dividing by 10 gives microseconds. The cap is 100000
        // units (10 ms), and with no advise pending the wait is 1000000 units (100 ms). For
        // example, an advise due 3 ms ahead gives a wait of 30000 units, a sleep of 3000 µs.
        m_audioChanged.wait_for(lock, std::chrono::microseconds(wait / 10));
    }
}

// ---------------------------------------------------------------------------------------------
// Connection and state

HRESULT CAudioRenderer::CheckMediaType(const CMediaType* mediaType)
{
    // Accepts only 16-bit PCM with 1 to 8 channels at 1,000 to 384,000 Hz and tightly packed
    // frames (nBlockAlign = channels × 2), the layout that Render and Pull index.
    if (!IsEqualGUID(*mediaType->Type(), MEDIATYPE_Audio) ||
        !IsEqualGUID(*mediaType->Subtype(), MEDIASUBTYPE_PCM))
        return S_FALSE;
    const WAVEFORMATEX* wfx = WaveFormat(*mediaType);
    if (!wfx || wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 ||
        wfx->nChannels == 0 || wfx->nChannels > 8 || wfx->nSamplesPerSec < 1000 ||
        wfx->nSamplesPerSec > 384000 || wfx->nBlockAlign != wfx->nChannels * 2)
        return S_FALSE;
    return S_OK;
}

HRESULT CAudioRenderer::SetMediaType(const CMediaType* mediaType)
{
    const WAVEFORMATEX* wfx = WaveFormat(*mediaType);
    if (!wfx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Pull reads the rate and channel count on the device thread, so they change only under the
    // lock.
    std::lock_guard<std::mutex> guard(m_audioLock);
    m_sampleRate = int(wfx->nSamplesPerSec);
    m_channels = wfx->nChannels;
    return S_OK;
}

void CAudioRenderer::BreakConnect()
{
    // Closing on disconnect keeps Pull from running with a format that no longer applies.
    m_output.Close();
}

void CAudioRenderer::OnPause()
{
    int rate = 0;
    int channels = 0;
    {
        // Clearing m_running makes Pull write silence and stop advancing the position. The format
        // is copied out so that Open runs without the lock.
        std::lock_guard<std::mutex> guard(m_audioLock);
        m_running = false;
        rate = m_sampleRate;
        channels = m_channels;
    }
    if (!m_output.IsOpen() && rate > 0 && m_pin.IsConnected())
        m_output.Open(rate, channels, [this](int16_t* out, int count) { Pull(out, count); });
}

void CAudioRenderer::OnRun()
{
    REFERENCE_TIME start = 0;
    {
        // The run start is copied under m_waitLock before m_audioLock is taken, so here the two
        // locks are not held together.
        std::lock_guard<std::mutex> guard(m_waitLock);
        start = m_runStart;
    }
    std::lock_guard<std::mutex> guard(m_audioLock);
    m_runStartRef = start;
    m_running = true;
    // Clearing m_anchored makes the next Pull take the stream position from the clock afresh.
    m_anchored = false;
}

void CAudioRenderer::OnStop()
{
    {
        // Emptying the queue and notifying wakes a Render waiting for room. That Render then sees
        // the stopped state and returns S_FALSE.
        std::lock_guard<std::mutex> guard(m_audioLock);
        m_running = false;
        m_blocks.clear();
        // The next sample received after this calls SetCued again.
        m_receivedAny = false;
        m_audioChanged.notify_all();
    }
    // Close runs outside the lock, because it waits until Pull is no longer called, and Pull takes
    // this lock.
    m_output.Close();
}

void CAudioRenderer::OnBeginFlush()
{
    // A flush discards queued sound as a stop does, but leaves the device open.
    std::lock_guard<std::mutex> guard(m_audioLock);
    m_blocks.clear();
    m_receivedAny = false;
    m_audioChanged.notify_all();
}

bool CAudioRenderer::IsRenderedOut()
{
    std::lock_guard<std::mutex> guard(m_audioLock);
    return m_blocks.empty();
}

void CAudioRenderer::FillCounts(KvRendererCounts* counts)
{
    std::lock_guard<std::mutex> guard(m_audioLock);
    counts->framesPlayed = m_framesPlayed;
    counts->gainLeft = m_gainLeft;
    counts->gainRight = m_gainRight;
    counts->deviceIsReal = m_output.IsReal() ? 1 : 0;
    counts->peakLeft = m_peakLeft;
    counts->peakRight = m_peakRight;
}

HRESULT STDMETHODCALLTYPE CAudioRenderer::Reset()
{
    {
        std::lock_guard<std::mutex> guard(m_audioLock);
        m_peakLeft = m_peakRight = 0;
    }
    return CRendererBase::Reset();
}

REFERENCE_TIME CAudioRenderer::QueuedLocked() const
{
    if (m_blocks.empty())
        return 0;
    // This is the span from the first block's start to the last block's stop, so gaps count as
    // queued time: blocks at 0–0.5 s and 2–2.5 s count as 2.5 s.
    return m_blocks.back().stop - m_blocks.front().start;
}

// ---------------------------------------------------------------------------------------------
// Streaming

HRESULT CAudioRenderer::Render(IMediaSample* sample)
{
    BYTE* data = nullptr;
    // A sample whose buffer cannot be read is dropped, but S_OK keeps streaming going.
    if (FAILED(sample->GetPointer(&data)))
        return S_OK;
    double rate = 1.0;
    {
        std::lock_guard<std::mutex> guard(m_waitLock);
        rate = m_segmentRate;
    }
    bool first = false;
    {
        std::unique_lock<std::mutex> lock(m_audioLock);
        if (m_channels <= 0 || m_sampleRate <= 0)
            return S_OK;
        const LONG frameBytes = m_channels * 2;
        // Trailing bytes that do not make a whole frame are ignored.
        const LONG frames = sample->GetActualDataLength() / frameBytes;
        if (frames <= 0)
            return S_OK;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        // The length is the sound's duration at the segment rate: 4410 frames at 44100 Hz and rate
        // 2.0 span 500,000 units (50 ms).
        const REFERENCE_TIME length =
            REFERENCE_TIME(double(frames) * kUnits / (m_sampleRate * rate));
        // Without times, the block follows on from the previous one. With only a start time, or a
        // stop not after the start, the stop is derived from the length. It is at least 1, so
        // Pull's division by stop - start has a non-zero divisor.
        if (FAILED(timed))
            start = m_blocks.empty() ? 0 : m_blocks.back().stop;
        if (timed != S_OK || stop <= start)
            stop = start + std::max<REFERENCE_TIME>(length, 1);
        // A block that ends at or before stream time 0 lies wholly before the segment start and is
        // dropped.
        if (stop <= 0)
            return S_OK;  // before the segment's start
        Block block{start, stop, rate, {}, false};
        block.frames.resize(size_t(frames) * size_t(m_channels));
        std::memcpy(block.frames.data(), data, size_t(frames) * size_t(frameBytes));
        // Waits with the lock released while at least kQueueLimit of stream time is queued. Pull's
        // notify after consuming blocks, or a flush or a stop, ends the wait.
        m_audioChanged.wait(lock, [this] {
            return QueuedLocked() < kQueueLimit || Flushing() || WaitState() == State_Stopped;
        });
        // Returning S_FALSE keeps the block out of a flushed or stopped renderer.
        if (Flushing() || WaitState() == State_Stopped)
            return S_FALSE;
        m_blocks.push_back(std::move(block));
        first = !m_receivedAny;
        m_receivedAny = true;
    }
    // SetCued is called after the lock is released, as the renderer does not call out while
    // holding it.
    if (first)
        SetCued();
    return S_OK;
}

void CAudioRenderer::Pull(int16_t* out, int count)
{
    // max(1, …) keeps the fill and the indexing valid while the channel count is still 0; the
    // return below then leaves silence. Zeroing first makes every early return, gap and end of
    // queue silent.
    const int channels = std::max(1, m_channels);
    std::fill(out, out + size_t(count) * size_t(channels), int16_t(0));
    bool ended = false;
    bool consumed = false;  // room for the streaming thread's next samples
    std::vector<KvPresentation> started;
    {
        std::lock_guard<std::mutex> guard(m_audioLock);
        const REFERENCE_TIME system = MonotonicNow();
        if (!m_running || m_sampleRate <= 0)
            return;
        if (!m_anchored) {
            // At the first buffer of a run the position comes from the clock, so playback starts
            // at the current stream time, and blocks already in the past are dropped by the loop
            // below.
            m_position = ClockLocked(system) - m_runStartRef;
            m_anchored = true;
            m_framesSinceAnchor = 0;
        }
        // The anchor is the stream time of the first frame since anchoring. Each frame's time is
        // recomputed from the frame count rather than added up, so rounding does not accumulate
        // across buffers.
        const REFERENCE_TIME anchor =
            m_position - REFERENCE_TIME(double(m_framesSinceAnchor) * kUnits / m_sampleRate);
        // The clock follows the position of the sound the device takes now.
        const REFERENCE_TIME target = m_runStartRef + m_position - system;
        // The target is the offset that makes the clock read run start plus position at this
        // moment. The offset moves kClockPull of the way there: a target 1,600 units above the
        // offset raises it by 100.
        m_offset += REFERENCE_TIME(double(target - m_offset) * kClockPull);
        for (int k = 0; k < count; ++k) {
            const REFERENCE_TIME t =
                anchor + REFERENCE_TIME(double(m_framesSinceAnchor + k) * kUnits / m_sampleRate);
            // Blocks that end at or before this frame's time are late or finished; dropping them
            // frees room for Render.
            while (!m_blocks.empty() && m_blocks.front().stop <= t) {
                m_blocks.pop_front();
                consumed = true;
            }
            if (m_blocks.empty())
                break;
            Block& block = m_blocks.front();
            if (t < block.start)
                continue;  // a gap: silence
            const size_t n = block.frames.size() / size_t(channels);
            // The input position scales with the block's own duration, so at rate 2 the block's
            // frames are passed through twice as fast. Halfway through a block of 4410 frames, the
            // position is 2205.0.
            const double position =
                double(t - block.start) / double(block.stop - block.start) * double(n);
            size_t i0 = size_t(position);
            if (i0 >= n)
                continue;
            // A muted block is still consumed by time, and it is never marked played, so no
            // presentation is counted for it.
            if (block.rate > kMuteAbove)
                continue;  // muted, the time running on
            // The first frame taken from a block records the block's start and the stream time it
            // played at; these are reported once the lock is released.
            if (!block.played) {
                block.played = true;
                started.push_back({block.start, t});
            }
            // i1 is clamped to the last frame, so the final frame is held rather than read past
            // the end.
            const size_t i1 = std::min(i0 + 1, n - 1);
            const double fraction = position - double(i0);
            for (int c = 0; c < channels; ++c) {
                const double a = block.frames[i0 * size_t(channels) + size_t(c)];
                const double b = block.frames[i1 * size_t(channels) + size_t(c)];
                // Mono, and any channel beyond the second, gets the volume only; balance acts on
                // channels 0 and 1.
                const double gain = channels == 1 ? GainOf(m_volume)
                                    : c == 0      ? m_gainLeft
                                    : c == 1      ? m_gainRight
                                                  : GainOf(m_volume);
                const int16_t value = Scale((a + (b - a) * fraction) * gain);
                out[size_t(k) * size_t(channels) + size_t(c)] = value;
                const LONG magnitude = std::abs(LONG(value));
                // Mono counts towards both peaks.
                if (c == 0 || channels == 1)
                    m_peakLeft = std::max(m_peakLeft, magnitude);
                if (c == 1 || channels == 1)
                    m_peakRight = std::max(m_peakRight, magnitude);
            }
        }
        // The position advances by the whole buffer even through silence, so the clock keeps
        // running through gaps and an empty queue.
        m_framesSinceAnchor += count;
        m_position = anchor + REFERENCE_TIME(double(m_framesSinceAnchor) * kUnits / m_sampleRate);
        m_framesPlayed += count;
        ended = m_blocks.empty();
        // The notify happens only when blocks were removed, the one case that can free room for a
        // waiting Render.
        if (consumed)
            m_audioChanged.notify_all();
    }
    for (const KvPresentation& p : started)
        CountPresented(p.sampleStart, p.clockTime);
    // An empty queue is passed to CheckComplete outside the lock, which decides whether the stream
    // has ended.
    if (ended)
        CheckComplete();
}

}  // namespace sysfilters
