/*
 * The video renderer takes packed 4:2:2, YV12 and 32-bit RGB pictures and hands each received
 * sample to a presenter thread. That thread waits until the picture's stream time, less what a
 * paint is expected to take, then copies the picture and converts and scales it with swscale into
 * a cached DIB section. It blits the result into the clipping window, with black bars around it.
 * The streaming thread and the presenter share the queue, a generation counter bumped by each
 * flush and stop, m_presenting and m_arriving, all under the base's m_waitLock. The held picture
 * and every windowless-control setting live under m_paintLock. In a pause, the first picture is
 * shown at once to cue it; late pictures may give way to a successor that is already due, and
 * large lateness is reported upstream.
 */
#include "VideoRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "MediaTypes.h"

namespace sysfilters {

namespace {

// The largest side of a picture on the screen: zooms beyond it are clipped to it.
constexpr LONG kLargestSide = 16384;

// A rectangle with no width or no height, or an inverted one, counts as empty; for example
// {10,0,10,5} is empty.
bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT Intersect(const RECT& a, const RECT& b)
{
    // The overlap of the two rectangles; for example {0,0,100,50} and {80,40,200,90} give
    // {80,40,100,50}. No overlap gives the all-zero rectangle, so callers only need IsEmpty.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (IsEmpty(r))
        r = RECT{0, 0, 0, 0};
    return r;
}

const BITMAPINFOHEADER* BitmapHeader(const CMediaType& type)
{
    // The header is taken only when the format block is long enough for the whole structure; any
    // other format gives null, and the type is refused.
    if (IsEqualGUID(*type.FormatType(), FORMAT_VideoInfo) &&
        type.FormatLength() >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
    if (IsEqualGUID(*type.FormatType(), FORMAT_VideoInfo2) &&
        type.FormatLength() >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format())->bmiHeader;
    return nullptr;
}

// The picture layout of a media type; pixelFormat -1 for one the renderer cannot show.
int PixelFormatOf(const GUID& subtype, const BITMAPINFOHEADER& bih)
{
    if (IsEqualGUID(subtype, MEDIASUBTYPE_UYVY))
        return AV_PIX_FMT_UYVY422;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2))
        return AV_PIX_FMT_YUYV422;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YVYU))
        return AV_PIX_FMT_YVYU422;
    // YV12 is described as YUV420P, so each caller swaps the second and third planes, because YV12
    // stores V before U.
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12))
        return AV_PIX_FMT_YUV420P;
    // RGB is recognised by compression and bit depth rather than by subtype, so any 32-bit BI_RGB
    // type that none of the YUV subtypes matched is treated as BGRA.
    if (bih.biCompression == BI_RGB && bih.biBitCount == 32)
        return AV_PIX_FMT_BGRA;
    return -1;
}

}  // namespace

CUnknown* CALLBACK CVideoRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    // On success, *phr is whatever the base constructor left in it.
    auto* filter = new (std::nothrow) CVideoRenderer(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CVideoRenderer::CVideoRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CRendererBase(NAME("Video mixing renderer"), outer, CLSID_VideoMixingRenderer9, phr)
{
    // The brush for the bars around the picture and for an empty window; the destructor deletes
    // it.
    m_black = CreateSolidBrush(RGB(0, 0, 0));
}

CVideoRenderer::~CVideoRenderer()
{
    {
        // m_exit is set under m_waitLock and waiters are woken so that the presenter's wait ends
        // and it returns. It is joined before the queue and GDI objects go, because it may be
        // painting with them.
        std::lock_guard<std::mutex> guard(m_waitLock);
        m_exit = true;
        m_waitChanged.notify_all();
    }
    if (m_presenter.joinable())
        m_presenter.join();
    // Releases any samples still queued once the presenter can no longer take them.
    ReleaseQueue();
    if (m_memoryDc) {
        // The original bitmap is selected back first, so that m_bitmap is no longer in the DC when
        // it is deleted below.
        SelectObject(m_memoryDc, m_oldBitmap);
        DeleteDC(m_memoryDc);
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
    if (m_black)
        DeleteObject(m_black);
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The VMR interfaces come before the base's, which handles seeking and the misc flags.
    if (IsEqualIID(iid, IID_IVMRFilterConfig9))
        return GetInterface(static_cast<IVMRFilterConfig9*>(this), object);
    if (IsEqualIID(iid, IID_IVMRWindowlessControl9))
        return GetInterface(static_cast<IVMRWindowlessControl9*>(this), object);
    return CRendererBase::NonDelegatingQueryInterface(iid, object);
}

// ---------------------------------------------------------------------------------------------
// Configuration

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetImageCompositor(IVMRImageCompositor9*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetNumberOfStreams(DWORD streams)
{
    // Only one stream is ever mixed.
    return streams == 1 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetNumberOfStreams(DWORD* streams)
{
    if (!streams)
        return E_POINTER;
    *streams = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetRenderingPrefs(DWORD prefs)
{
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_prefs = prefs;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetRenderingPrefs(DWORD* prefs)
{
    if (!prefs)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    *prefs = m_prefs;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetRenderingMode(DWORD mode)
{
    // Windowed and renderless are known modes but are answered E_NOTIMPL; anything else is
    // E_INVALIDARG.
    if (mode != VMR9Mode_Windowless)
        return mode == VMR9Mode_Windowed || mode == VMR9Mode_Renderless ? E_NOTIMPL : E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_mode = mode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetRenderingMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    *mode = m_mode ? m_mode : VMR9Mode_Windowed;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Windowless control

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetNativeVideoSize(LONG* width, LONG* height,
                                                             LONG* aspectWidth, LONG* aspectHeight)
{
    // One non-null pointer is enough; null ones are skipped.
    if (!width && !height && !aspectWidth && !aspectHeight)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    // Prefers the format of the last picture held, which a sample's carried media type can change
    // mid-stream, over the connection's format; with neither, the filter is not connected.
    const Format& f = m_pictureFormat.pixelFormat >= 0 ? m_pictureFormat : m_format;
    if (f.pixelFormat < 0)
        return VFW_E_NOT_CONNECTED;
    if (width)
        *width = f.width;
    if (height)
        *height = f.height;
    // The aspect is the picture's own size, for example 640:480, so pixels are taken as square.
    if (aspectWidth)
        *aspectWidth = f.width;
    if (aspectHeight)
        *aspectHeight = f.height;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetMinIdealVideoSize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = *height = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetMaxIdealVideoSize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = *height = kLargestSide;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetVideoPosition(const RECT* source,
                                                           const RECT* destination)
{
    if (!source && !destination)
        return E_POINTER;
    // The destination may be empty, but not inverted.
    if (destination &&
        (destination->right < destination->left || destination->bottom < destination->top))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_paintLock);
    if (source) {
        // The source must be non-empty and non-negative and, once connected, lie within the
        // picture. For a 640x480 picture, {0,0,640,480} is accepted and {0,0,641,480} is refused.
        if (source->left < 0 || source->top < 0 || IsEmpty(*source) ||
            (m_format.pixelFormat >= 0 &&
             (source->right > m_format.width || source->bottom > m_format.height)))
            return E_INVALIDARG;
        // Kept as given; PaintLocked clips it to the size of the picture it paints.
        m_source = *source;
    }
    if (destination)
        m_destination = *destination;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetVideoPosition(RECT* source, RECT* destination)
{
    if (!source && !destination)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    if (source)
        *source = IsEmpty(m_source) ? RECT{0, 0, m_format.width, m_format.height} : m_source;
    if (destination)
        *destination = m_destination;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetAspectRatioMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    *mode = m_aspectMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetAspectRatioMode(DWORD mode)
{
    if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_aspectMode = mode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetVideoClippingWindow(HWND window)
{
    // A null window is allowed; it clears the window, so Present stores pictures without painting
    // them.
    if (window && !IsWindow(window))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_window = window;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::RepaintVideo(HWND window, HDC)
{
    std::lock_guard<std::mutex> guard(m_paintLock);
    // Falls back to the clipping window. The HDC argument is ignored: PaintLocked takes its own DC
    // and repaints the last picture held, even while stopped.
    HWND target = window ? window : m_window;
    if (!target || !IsWindow(target))
        return E_INVALIDARG;
    PaintLocked(target);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::DisplayModeChanged()
{
    return S_OK;  // one virtual screen whose format never changes
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetCurrentImage(BYTE** dib)
{
    if (!dib)
        return E_POINTER;
    *dib = nullptr;
    std::lock_guard<std::mutex> guard(m_paintLock);
    // Converts the last picture held into a 32-bit bottom-up DIB: the header followed directly by
    // the pixels.
    const Format& f = m_pictureFormat;
    if (m_picture.empty() || f.pixelFormat < 0)
        return E_FAIL;
    // For example, 640x480 gives 2,560 bytes a row and 1,228,800 pixel bytes after the 40-byte
    // header.
    const size_t rowBytes = size_t(f.width) * 4;
    const size_t bytes = sizeof(BITMAPINFOHEADER) + rowBytes * size_t(f.height);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    if (!block)
        return E_OUTOFMEMORY;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = f.width;
    header.biHeight = f.height;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(rowBytes * size_t(f.height));
    std::memcpy(block, &header, sizeof header);
    // The same size on both sides with SWS_POINT: a format conversion only, with no scaling.
    platform::ffmpeg::ScalerPtr scaler(
        sws_getContext(f.width, f.height, AVPixelFormat(f.pixelFormat), f.width, f.height,
                       AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) {
        CoTaskMemFree(block);
        return E_OUTOFMEMORY;
    }
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Alignment 1 matches Present, which stored exactly av_image_get_buffer_size(..., 1) bytes, so
    // the plane offsets fall where the bytes are.
    av_image_fill_arrays(planes, strides, m_picture.data(), AVPixelFormat(f.pixelFormat), f.width,
                         f.height, 1);
    if (f.pixelFormat == AV_PIX_FMT_YUV420P)
        std::swap(planes[1], planes[2]);  // kept as YV12: V before U
    // Bottom-up: the last row first.
    BYTE* pixels = block + sizeof header;
    // Starting at the last row with a negative stride puts the picture's first row at the bottom,
    // as a positive biHeight requires.
    uint8_t* target[4] = {pixels + rowBytes * size_t(f.height - 1), nullptr, nullptr, nullptr};
    int targetStride[4] = {-int(rowBytes), 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, f.height, target, targetStride);
    *dib = block;  // the caller frees it with CoTaskMemFree
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::SetBorderColor(COLORREF color)
{
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_border = color;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVideoRenderer::GetBorderColor(COLORREF* color)
{
    if (!color)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_paintLock);
    *color = m_border;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Connection

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* mediaType)
{
    // S_FALSE refuses the type. The width must be positive, while the height may be negative
    // (top-down); both are limited to 16384.
    if (!IsEqualGUID(*mediaType->Type(), MEDIATYPE_Video))
        return S_FALSE;
    const BITMAPINFOHEADER* bih = BitmapHeader(*mediaType);
    if (!bih || bih->biWidth <= 0 || bih->biHeight == 0 || bih->biWidth > kLargestSide ||
        std::abs(bih->biHeight) > kLargestSide)
        return S_FALSE;
    return PixelFormatOf(*mediaType->Subtype(), *bih) >= 0 ? S_OK : S_FALSE;
}

HRESULT CVideoRenderer::SetMediaType(const CMediaType* mediaType)
{
    const BITMAPINFOHEADER* bih = BitmapHeader(*mediaType);
    if (!bih)
        return VFW_E_TYPE_NOT_ACCEPTED;
    Format f;
    f.pixelFormat = PixelFormatOf(*mediaType->Subtype(), *bih);
    f.width = bih->biWidth;
    f.height = std::abs(bih->biHeight);
    // Only RGB has an orientation, and it is bottom-up when the height is positive; the YUV
    // layouts are always read top-down.
    f.bottomUp = f.pixelFormat == AV_PIX_FMT_BGRA && bih->biHeight > 0;
    // The bytes in a row of the first plane: 1 per pixel for YV12 luma, 4 for BGRA and 2 for
    // packed 4:2:2. For example, a 720-wide YUY2 picture gives 1,440.
    f.stride = f.pixelFormat == AV_PIX_FMT_YUV420P ? f.width
               : f.pixelFormat == AV_PIX_FMT_BGRA  ? f.width * 4
                                                   : f.width * 2;
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_format = f;
    return S_OK;
}

void CVideoRenderer::BreakConnect()
{
    std::lock_guard<std::mutex> guard(m_paintLock);
    m_picture.clear();  // its storage stays for the next connection's pictures
    // With no picture format, GetNativeVideoSize falls back to m_format, and GetCurrentImage fails
    // until a new picture arrives.
    m_pictureFormat = Format();
}

// ---------------------------------------------------------------------------------------------
// Streaming

HRESULT CVideoRenderer::Render(IMediaSample* sample)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    // A sample that ends by stream time 0 and starts before it is dropped. For example, start
    // -400,000 and stop 0 is dropped, while start -200,000 and stop 200,000 is kept.
    if (SUCCEEDED(timed) && stop <= 0 && start < 0)
        return S_OK;  // before the segment's start: decoded for the pictures after it only
    std::unique_lock<std::mutex> lock(m_waitLock);
    // The presenter is started lazily here as well as in OnPause, under m_waitLock; m_exit keeps
    // it from being started during destruction.
    if (!m_presenter.joinable() && !m_exit)
        m_presenter = std::thread([this] { PresentLoop(); });
    // m_arriving counts streaming threads blocked for room, so the presenter's give-way check can
    // wait for a picture that is already on its way.
    ++m_arriving;
    // Blocks while the queue holds kQueueDepth pictures, which holds upstream back; a flush or a
    // stop ends the wait.
    m_waitChanged.wait(lock, [this] {
        return m_flushing || m_waitState == State_Stopped || m_queue.size() < kQueueDepth;
    });
    --m_arriving;
    m_waitChanged.notify_all();  // the presenter may be waiting for this picture
    // After a flush or a stop the sample is refused with S_FALSE and is not queued.
    if (m_flushing || m_waitState == State_Stopped)
        return S_FALSE;
    sample->AddRef();  // released when shown or thrown away
    // Tagged with the current generation, so a later flush or stop that bumps it makes the
    // presenter skip the sample.
    m_queue.push_back({sample, m_generation});
    return S_OK;
}

void CVideoRenderer::ReleaseQueue()
{
    std::deque<Queued> queued;
    {
        std::lock_guard<std::mutex> guard(m_waitLock);
        // The queue is swapped out under the lock and released outside it, so no sample Release
        // runs with m_waitLock held.
        queued.swap(m_queue);
        // Bumping the generation also marks the picture the presenter holds as stale, and the
        // notify wakes both blocked Render calls and the presenter.
        ++m_generation;
        m_waitChanged.notify_all();
    }
    for (Queued& q : queued)
        q.sample->Release();
}

void CVideoRenderer::OnBeginFlush()
{
    ReleaseQueue();
}

void CVideoRenderer::OnStop()
{
    ReleaseQueue();
}

void CVideoRenderer::OnPause()
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    // Starting the presenter at a pause lets the first queued picture cue it.
    if (!m_presenter.joinable() && !m_exit)
        m_presenter = std::thread([this] { PresentLoop(); });
}

bool CVideoRenderer::IsRenderedOut()
{
    std::lock_guard<std::mutex> guard(m_waitLock);
    // Everything is rendered out only when nothing is queued and the presenter holds no picture;
    // PresentLoop calls CheckComplete after each picture.
    return m_queue.empty() && !m_presenting;
}

void CVideoRenderer::SendQuality(REFERENCE_TIME lateness, REFERENCE_TIME start)
{
    // Famine with a proportion of 1000, carrying the lateness and the picture's start; it is
    // counted only when upstream answers S_OK.
    Quality q{Famine, 1000, lateness, start};
    if (m_pin.PassNotify(q) == S_OK)
        CountQualityMessage();
}

bool CVideoRenderer::NextIsDueLocked(const Queued& q, REFERENCE_TIME now)
{
    // Caller holds m_waitLock. Only a queued picture of the same generation can be due.
    if (m_queue.empty() || m_queue.front().generation != q.generation)
        return false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A picture without times is shown as soon as it comes, so it is always due.
    return FAILED(m_queue.front().sample->GetTime(&start, &stop)) || start <= now;
}

REFERENCE_TIME CVideoRenderer::FrameIntervalLocked(const Queued& q, REFERENCE_TIME start,
                                                   REFERENCE_TIME stop)
{
    // The sample's own duration, or else the gap to the start of the next queued picture. For
    // example, start 1,000,000 with no stop and the next at 1,400,000 gives 400,000.
    REFERENCE_TIME interval = stop - start;
    if (interval <= 0 && !m_queue.empty() && m_queue.front().generation == q.generation) {
        REFERENCE_TIME nextStart = 0;
        REFERENCE_TIME nextStop = 0;
        if (SUCCEEDED(m_queue.front().sample->GetTime(&nextStart, &nextStop)))
            interval = nextStart - start;
    }
    // A positive interval is remembered and serves whenever neither source gives one.
    if (interval > 0)
        m_lastInterval = interval;
    return m_lastInterval;
}

void CVideoRenderer::PresentLoop()
{
    pthread_setname_np(pthread_self(), "kv-vmr-present");
    // m_waitLock is held throughout except around waits on the clock, paints, releases and
    // CheckComplete.
    std::unique_lock<std::mutex> lock(m_waitLock);
    for (;;) {
        // m_exit is checked first, so destruction does not show what is left in the queue.
        m_waitChanged.wait(lock, [this] { return m_exit || !m_queue.empty(); });
        if (m_exit)
            return;
        Queued q = m_queue.front();
        m_queue.pop_front();
        // m_presenting keeps IsRenderedOut false while the popped picture is still in hand.
        m_presenting = true;
        m_waitChanged.notify_all();  // room in the queue
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const HRESULT timeResult = q.sample->GetTime(&start, &stop);
        const bool timed = SUCCEEDED(timeResult);
        if (timeResult == VFW_S_NO_STOP_TIME)
            stop = start;  // no duration: the interval comes from the next picture
        bool show = false;
        REFERENCE_TIME lateness = 0;
        REFERENCE_TIME lead = 0;
        for (;;) {
            // A stale picture, or one met during a flush or a stop, leaves show false and is only
            // released.
            if (q.generation != m_generation || m_flushing || m_waitState == State_Stopped)
                break;
            // m_cued is false for the first picture after a stop or a flush in a pause.
            if (m_waitState == State_Paused && !m_cued) {
                // The pause picture: shown at once, it completes the pause.
                lock.unlock();
                Present(q.sample);
                // Only this thread reads and writes m_shownGeneration.
                m_shownGeneration = q.generation;
                lock.lock();
                // The pause is cued only if no flush or stop came during the paint; otherwise a
                // later picture cues it.
                if (q.generation == m_generation) {
                    m_cued = true;
                    m_waitChanged.notify_all();
                }
                // Then it waits for the run like any other picture, but is not shown again.
                lock.unlock();
                Wake woke = WaitWhilePaused();
                lock.lock();
                if (woke != Wake::Due || q.generation != m_generation)
                    break;
                // The picture was already painted, so after the run it is just released.
                show = false;
                break;
            }
            // An untimed picture is shown at once.
            if (!timed) {
                show = true;
                break;
            }
            // The paint starts ahead of the picture's time by what painting takes, so that the
            // picture is in the window when its time comes; never by more than twice what the
            // last paint took (the average and its spread are slow to come down after a run of
            // slow paints), nor by more than a frame interval.
            lead = std::min({m_paintMean + m_paintSpread, 2 * m_lastPaint,
                             FrameIntervalLocked(q, start, stop)});
            lock.unlock();
            // For example, a mean of 60,000, a spread of 20,000, a last paint of 50,000 and an
            // interval of 400,000 give a lead of 80,000 (8 ms). A pause does not end this wait.
            Wake woke = WaitForStreamTime(start - lead, false, &lateness);
            lock.lock();
            // WaitForStreamTime measured lateness against start minus lead. Subtracting the lead
            // measures it against the picture's start: waking exactly on time gives -80,000 in the
            // example above, and it is only positive when the wake came more than the lead late.
            lateness -= lead;
            show = woke == Wake::Due && q.generation == m_generation;
            break;
        }
        // The first picture since a stop or a flush (a start, a seek, a rate change) is shown
        // however late it comes, so that the window shows the new position at once instead of
        // keeping the old picture until the stream has caught up. Any other late picture gives
        // way to the next one when that is due too by the end of its paint.
        const bool first = q.generation != m_shownGeneration;
        bool givesWay = false;
        // Only a timed, late picture of a generation already shown can give way.
        if (show && timed && !first && lateness > 0) {
            // A picture already handed over, whose streaming thread is only waking for the
            // room this one left in the queue, is as good as queued: wait for it.
            m_waitChanged.wait(lock, [&] {
                return !m_queue.empty() || m_arriving == 0 || m_exit || m_flushing ||
                       m_waitState == State_Stopped || q.generation != m_generation;
            });
            // start + lateness + lead is the wake time plus the lead, roughly when this paint
            // would end. For example, start 1,000,000, lateness 300,000 and lead 80,000 drop this
            // picture if the next starts by 1,380,000.
            givesWay = NextIsDueLocked(q, start + lateness + lead);
        }
        // Computed under the lock because it reads the queue.
        const REFERENCE_TIME interval = show && timed ? FrameIntervalLocked(q, start, stop) : 0;
        lock.unlock();
        if (show) {
            if (givesWay) {
                CountDropped();
            } else {
                REFERENCE_TIME before = 0;
                // Measured only for timed pictures while the clock gives a stream time.
                const bool measured = timed && StreamTimeNow(&before);
                REFERENCE_TIME painted = 0;
                const bool shown = Present(q.sample, &painted);
                m_shownGeneration = q.generation;
                // The picture reached the window only once painted: painting a large picture
                // on a busy processor takes a good part of a frame interval. A moving average
                // over about four paints, and its spread; a paint counts for at most a frame
                // interval (the clock may have jumped meanwhile).
                if (measured && shown) {
                    const REFERENCE_TIME took =
                        std::clamp<REFERENCE_TIME>(painted - before, 0, interval);
                    const REFERENCE_TIME error = took - m_paintMean;
                    m_paintMean += error / 4;
                    m_paintSpread += (std::abs(error) - m_paintSpread) / 4;
                    m_lastPaint = took;
                    // Lateness is replaced by when the paint ended relative to the picture's
                    // start.
                    lateness = painted - start;
                }
            }
            // Only about a picture of the position still played: a report on one that a flush
            // or a stop overtook would make the decoder drop the new position's pictures.
            bool current = false;
            {
                std::lock_guard<std::mutex> guard(m_waitLock);
                current =
                    q.generation == m_generation && !m_flushing && m_waitState != State_Stopped;
            }
            // Reported only beyond one frame interval; for example, an interval of 400,000 with a
            // lateness of 500,000 sends a report.
            if (timed && lateness > interval && current)
                SendQuality(lateness, start);
        }
        // Drops the reference Render took, with no lock held.
        q.sample->Release();
        lock.lock();
        m_presenting = false;
        m_waitChanged.notify_all();
        lock.unlock();
        // Runs after m_presenting is cleared, so that IsRenderedOut can answer true.
        CheckComplete();
        lock.lock();
    }
}

bool CVideoRenderer::Present(IMediaSample* sample, REFERENCE_TIME* paintedAt)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return false;
    {
        std::lock_guard<std::mutex> guard(m_paintLock);
        AM_MEDIA_TYPE* carried = nullptr;
        // A media type carried on the sample replaces the format for this and later pictures.
        if (sample->GetMediaType(&carried) == S_OK && carried) {
            CMediaType type(*carried);
            DeleteMediaType(carried);
            const BITMAPINFOHEADER* bih = BitmapHeader(type);
            if (bih && PixelFormatOf(*type.Subtype(), *bih) >= 0) {
                m_format.pixelFormat = PixelFormatOf(*type.Subtype(), *bih);
                m_format.width = bih->biWidth;
                m_format.height = std::abs(bih->biHeight);
                m_format.stride = m_format.pixelFormat == AV_PIX_FMT_YUV420P ? m_format.width
                                  : m_format.pixelFormat == AV_PIX_FMT_BGRA  ? m_format.width * 4
                                                                             : m_format.width * 2;
            }
        }
        const Format& f = m_format;
        if (f.pixelFormat < 0)
            return false;
        // With alignment 1, for example, a 640x480 picture is 614,400 bytes as YUY2 and 460,800 as
        // YV12.
        const int needed =
            av_image_get_buffer_size(AVPixelFormat(f.pixelFormat), f.width, f.height, 1);
        if (needed <= 0 || sample->GetActualDataLength() < needed)
            return false;  // a short picture is not shown
        m_picture.assign(data, data + needed);
        m_pictureFormat = f;
        if (m_window && IsWindow(m_window))
            PaintLocked(m_window);
    }
    REFERENCE_TIME now = 0;
    const bool known = StreamTimeNow(&now);
    if (!known)
        now = timed ? start : 0;
    CountPresented(timed ? start : 0, now);
    if (known && paintedAt)
        *paintedAt = now;
    return known;
}

void CVideoRenderer::PaintLocked(HWND window)
{
    // Caller holds m_paintLock. An empty client area paints nothing, not even black.
    RECT client{};
    if (!GetClientRect(window, &client) || IsEmpty(client))
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    const Format& f = m_pictureFormat;
    RECT picture{0, 0, 0, 0};
    bool painted = false;
    if (!m_picture.empty() && f.pixelFormat >= 0) {
        // An empty source means the whole picture; a stored source is clipped to this picture's
        // size.
        RECT source = IsEmpty(m_source) ? RECT{0, 0, f.width, f.height} : m_source;
        source.right = std::min<LONG>(source.right, f.width);
        source.bottom = std::min<LONG>(source.bottom, f.height);
        // Packed 4:2:2 and 4:2:0 pictures start at even columns (and rows).
        source.left &= ~1;
        source.top &= f.pixelFormat == AV_PIX_FMT_YUV420P ? ~1 : ~0;
        // An empty destination means the whole client area.
        const RECT destination = IsEmpty(m_destination) ? client : m_destination;
        picture = destination;
        const LONG sw = source.right - source.left;
        const LONG sh = source.bottom - source.top;
        // Letterboxing fits the source's aspect inside the destination and centres it. For
        // example, a 640x480 source in an 800x400 destination gives a height of 600, which is too
        // tall, so 533x400 at left 133.
        if (m_aspectMode == VMR_ARMODE_LETTER_BOX && sw > 0 && sh > 0) {
            const LONG dw = destination.right - destination.left;
            const LONG dh = destination.bottom - destination.top;
            LONG pw = dw;
            LONG ph = LONG(LONGLONG(dw) * sh / sw);
            if (ph > dh) {
                ph = dh;
                pw = LONG(LONGLONG(dh) * sw / sh);
            }
            picture.left = destination.left + (dw - pw) / 2;
            picture.top = destination.top + (dh - ph) / 2;
            picture.right = picture.left + pw;
            picture.bottom = picture.top + ph;
        }
        // The scaled picture is limited to 16384 on each side.
        const LONG pw = std::min(picture.right - picture.left, kLargestSide);
        const LONG ph = std::min(picture.bottom - picture.top, kLargestSide);
        const RECT visible = Intersect(picture, client);
        if (sw > 0 && sh > 0 && pw > 0 && ph > 0 && !IsEmpty(visible)) {
            // The DIB section is rebuilt only when the scaled size changes; the old one is
            // deselected before being deleted.
            if (!m_bitmap || m_bitmapWidth != pw || m_bitmapHeight != ph) {
                if (m_memoryDc) {
                    SelectObject(m_memoryDc, m_oldBitmap);
                } else {
                    m_memoryDc = CreateCompatibleDC(dc);
                }
                if (m_bitmap)
                    DeleteObject(m_bitmap);
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
                info.bmiHeader.biWidth = pw;
                info.bmiHeader.biHeight = -ph;  // top-down, as the scaler writes
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                m_bits = nullptr;
                m_bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
                m_bitmapWidth = m_bitmap ? pw : 0;
                m_bitmapHeight = m_bitmap ? ph : 0;
                if (m_bitmap && m_memoryDc)
                    m_oldBitmap = SelectObject(m_memoryDc, m_bitmap);
            }
            // Reuses the scaler while its parameters stay the same; release and reset pass
            // ownership through the call.
            m_scaler.reset(sws_getCachedContext(
                m_scaler.release(), sw, sh, AVPixelFormat(f.pixelFormat), pw, ph, AV_PIX_FMT_BGRA,
                SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
            if (m_bitmap && m_bits && m_memoryDc && m_scaler) {
                uint8_t* planes[4] = {};
                int strides[4] = {};
                av_image_fill_arrays(planes, strides, m_picture.data(),
                                     AVPixelFormat(f.pixelFormat), f.width, f.height, 1);
                if (f.pixelFormat == AV_PIX_FMT_YUV420P)
                    std::swap(planes[1], planes[2]);  // YV12 keeps V before U
                const uint8_t* from[4] = {};
                if (f.pixelFormat == AV_PIX_FMT_YUV420P) {
                    // Chroma planes are half size in both directions, so their offsets use half
                    // the row and column.
                    from[0] = planes[0] + source.top * strides[0] + source.left;
                    from[1] = planes[1] + source.top / 2 * strides[1] + source.left / 2;
                    from[2] = planes[2] + source.top / 2 * strides[2] + source.left / 2;
                } else {
                    const int bytes = f.pixelFormat == AV_PIX_FMT_BGRA ? 4 : 2;
                    int row = source.top;
                    if (f.bottomUp) {
                        // The first row in memory is the bottom one: read upwards.
                        row = f.height - 1 - source.top;
                        strides[0] = -strides[0];
                        from[0] = planes[0] + LONGLONG(row) * -strides[0] + source.left * bytes;
                    } else {
                        from[0] = planes[0] + LONGLONG(row) * strides[0] + source.left * bytes;
                    }
                }
                uint8_t* to[4] = {static_cast<uint8_t*>(m_bits), nullptr, nullptr, nullptr};
                int toStride[4] = {int(pw * 4), 0, 0, 0};
                // Scales the sw by sh crop into the pw by ph DIB.
                sws_scale(m_scaler.get(), from, strides, 0, sh, to, toStride);
                // Copies only the part of the picture inside the client area, offset into the
                // bitmap by that part's distance from the picture's corner.
                BitBlt(dc, visible.left, visible.top, visible.right - visible.left,
                       visible.bottom - visible.top, m_memoryDc, visible.left - picture.left,
                       visible.top - picture.top, SRCCOPY);
                painted = true;
            }
        }
    }
    // Black around the picture (or everywhere without one).
    if (!painted)
        picture = RECT{0, 0, 0, 0};
    // Without a painted picture, the whole client area is filled black.
    const RECT shown = Intersect(picture, client);
    if (IsEmpty(shown)) {
        FillRect(dc, &client, m_black);
    } else {
        // Full-width bars above and below, with side bars between them. For example, client
        // 800x400 and picture {133,0,666,400} leave only the side bars {0,0,133,400} and
        // {666,0,800,400}.
        const RECT bars[4] = {{client.left, client.top, client.right, shown.top},
                              {client.left, shown.bottom, client.right, client.bottom},
                              {client.left, shown.top, shown.left, shown.bottom},
                              {shown.right, shown.top, client.right, shown.bottom}};
        for (const RECT& bar : bars)
            if (!IsEmpty(bar))
                FillRect(dc, &bar, m_black);
    }
    ReleaseDC(window, dc);
}

}  // namespace sysfilters
