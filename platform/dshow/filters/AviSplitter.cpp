/*
 * Splits an AVI file with libavformat, reading its bytes from the upstream IAsyncReader through
 * custom I/O callbacks. Connecting the input pin opens the file and makes one output pin per
 * stream. A pause from stopped starts a demultiplexer thread that reads packets into each
 * connected pin's bounded queue, and each pin's delivery thread turns those packets into timed
 * samples; a null packet in a queue marks the end of that stream. Stop, seek, close and
 * destruction all go through StopStreaming, which joins the demultiplexer, then each delivery
 * thread, then frees leftover packets. m_lock guards the filter's state.
 */
#include "AviSplitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "MediaTypes.h"

namespace sysfilters {

namespace {

constexpr LONGLONG kUnits = 10000000;  // 100 ns per second
// The read buffer is allocated with av_malloc, as avio_alloc_context expects.
constexpr int kIoBufferBytes = 64 * 1024;
// Chunks a pin's queue holds before the demultiplexer waits: a few seconds of pictures, so
// that a renderer holding its pause picture does not keep the other streams from cueing.
constexpr size_t kQueueDepth = 240;

// Trampolines for libavformat's custom I/O; opaque is the splitter passed to avio_alloc_context.
int ReadCallback(void* opaque, uint8_t* buffer, int size)
{
    return static_cast<CAviSplitter*>(opaque)->ReadBytes(buffer, size);
}

int64_t SeekCallback(void* opaque, int64_t offset, int whence)
{
    return static_cast<CAviSplitter*>(opaque)->SeekBytes(offset, whence);
}

// The latest time, 100 ns, that the splitter puts on a sample or takes for a duration: some
// 7,000 years, beyond any recording, and small enough that the filters downstream can add a few
// such times without overflow. A stream header with an extreme scale and rate (a scale of
// 0xFFFFFFFF per second, say) puts ordinary timestamps far beyond it.
constexpr LONGLONG kLatestTime = INT64_MAX / 4;

// A timestamp or duration of a stream in media time, 100 ns, truncated towards earlier times
// as frame durations are (333,333 for 30 frames a second); `den` above 0 and `num` at most
// INT_MAX. False for libavformat's "no time" and for a time beyond +-kLatestTime (libavformat's
// rescaling itself answers INT64_MIN when the result does not fit): such a time is no time.
bool ToMediaTime(int64_t value, LONGLONG num, LONGLONG den, LONGLONG* time)
{
    if (value == AV_NOPTS_VALUE)
        return false;
    // AV_ROUND_DOWN truncates towards minus infinity. Example: pts 7 in a time base of 1/30 gives
    // 7 × 10,000,000 / 30 = 2,333,333.
    const LONGLONG media = av_rescale_rnd(value, num * kUnits, den, AV_ROUND_DOWN);
    if (media == INT64_MIN || media > kLatestTime || media < -kLatestTime)
        return false;
    *time = media;
    return true;
}

// A media time (or duration) at a playback rate in stream time, or false when it is beyond
// +-kLatestTime there; `media` within +-2 kLatestTime and `rate` at least 0.1.
bool AtRate(LONGLONG media, double rate, LONGLONG* time)
{
    // The negated comparison also rejects NaN. Example: media 10,000,000 at rate 2.0 gives
    // 5,000,000.
    const double scaled = double(media) / rate;
    if (!(std::fabs(scaled) <= double(kLatestTime)))
        return false;
    *time = LONGLONG(scaled);
    return true;
}

// The output pin's stream description from libavformat's, or false for a stream no pin is
// made for.
bool DescribeStream(const AVStream* st, CAviOutputPin::Stream* out)
{
    const AVCodecParameters* par = st->codecpar;
    out->index = st->index;
    // A missing or negative part of the time base becomes 1, so later rescaling never divides by
    // zero.
    out->timeBaseNum = st->time_base.num > 0 ? st->time_base.num : 1;
    out->timeBaseDen = st->time_base.den > 0 ? st->time_base.den : 1;
    out->duration = 0;
    // A duration that cannot be expressed stays 0, which means unknown.
    if (st->duration > 0 &&
        !ToMediaTime(st->duration, out->timeBaseNum, out->timeBaseDen, &out->duration))
        out->duration = 0;
    CMediaType& type = out->type;
    type.InitMediaType();
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        VIDEOINFOHEADER vih{};
        vih.rcSource = vih.rcTarget = RECT{0, 0, par->width, par->height};
        vih.dwBitRate = DWORD(std::max<int64_t>(0, std::min<int64_t>(par->bit_rate, 0xFFFFFFFF)));
        // avg_frame_rate is preferred over r_frame_rate. The time per frame is den/num seconds:
        // 30000/1001 gives 333,666.
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        vih.AvgTimePerFrame = 0;
        if (rate.num > 0 && rate.den > 0 &&
            !ToMediaTime(rate.den, 1, rate.num, &vih.AvgTimePerFrame))
            vih.AvgTimePerFrame = 0;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = par->width;
        vih.bmiHeader.biHeight = par->height;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount =
            WORD(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
        vih.bmiHeader.biCompression = par->codec_tag;
        // The image size assumes 3 bytes per pixel.
        vih.bmiHeader.biSizeImage = DWORD(par->width) * DWORD(par->height) * 3;
        const GUID subtype = FourCCGuid(par->codec_tag);
        type.SetType(&MEDIATYPE_Video);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_VideoInfo);
        type.SetTemporalCompression(TRUE);
        type.SetVariableSize();
        if (!type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih))
            return false;
        // Buffers allow two bytes per pixel, with at most 64 MiB and at least 256 KiB: 1920×1080
        // gives 4,147,200 bytes.
        const LONG picture =
            LONG(std::min<int64_t>(int64_t(par->width) * par->height * 2, 64 << 20));
        out->bufferSize = std::max<LONG>(picture, 256 * 1024);
        return true;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // The format block is the WAVEFORMATEX followed by the codec's extradata, and cbSize gives
        // the extradata's length.
        std::vector<BYTE> format(sizeof(WAVEFORMATEX) + size_t(std::max(0, par->extradata_size)));
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WORD(par->codec_tag);
        wfx.nChannels = WORD(par->ch_layout.nb_channels);
        wfx.nSamplesPerSec = DWORD(par->sample_rate);
        wfx.nBlockAlign = WORD(par->block_align);
        wfx.wBitsPerSample = WORD(par->bits_per_coded_sample);
        // PCM takes its exact byte rate from the block alignment (4-byte blocks at 44100 Hz give
        // 176,400); other codecs take the container's bit rate.
        wfx.nAvgBytesPerSec = wfx.wFormatTag == WAVE_FORMAT_PCM
                                  ? wfx.nBlockAlign * wfx.nSamplesPerSec
                                  : DWORD(std::max<int64_t>(0, par->bit_rate / 8));
        wfx.cbSize = WORD(std::max(0, par->extradata_size));
        std::memcpy(format.data(), &wfx, sizeof wfx);
        if (par->extradata_size > 0)
            std::memcpy(format.data() + sizeof wfx, par->extradata, size_t(par->extradata_size));
        const GUID subtype = FourCCGuid(wfx.wFormatTag);
        type.SetType(&MEDIATYPE_Audio);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        // A fixed sample size is set only for PCM with a known block alignment.
        if (wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.nBlockAlign > 0)
            type.SetSampleSize(wfx.nBlockAlign);
        else
            type.SetVariableSize();
        if (!type.SetFormat(format.data(), ULONG(format.size())))
            return false;
        // DeliverPacket uses the byte rate to derive durations for chunks that come without one.
        out->bytesPerSecond = LONG(wfx.nAvgBytesPerSec);
        out->blockAlign = wfx.nBlockAlign;
        // The buffer holds one second of sound, kept between 64 KiB and 4 MiB.
        out->bufferSize = std::clamp<LONG>(LONG(wfx.nAvgBytesPerSec), 64 * 1024, 4 << 20);
        return true;
    }
    // Text and data chunks (telemetry): bytes as they stand.
    type.SetType(&MEDIATYPE_Text);
    // Any stream that is neither video nor audio becomes a text pin, so DescribeStream returns
    // false only when SetFormat fails.
    type.SetSubtype(&GUID_NULL);
    type.SetFormatType(&FORMAT_None);
    type.SetVariableSize();
    out->bufferSize = 64 * 1024;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input pin

CAviInputPin::CAviInputPin(CAviSplitter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("AVI input"), filter, lock, phr, L"input pin"), m_pSplitter(filter)
{
}

HRESULT CAviInputPin::CheckMediaType(const CMediaType* mediaType)
{
    // Accepts a byte stream typed as AVI or with no subtype.
    if (!IsEqualGUID(*mediaType->Type(), MEDIATYPE_Stream))
        return S_FALSE;
    if (!IsEqualGUID(*mediaType->Subtype(), MEDIASUBTYPE_Avi) &&
        !IsEqualGUID(*mediaType->Subtype(), GUID_NULL))
        return S_FALSE;
    return S_OK;
}

HRESULT CAviInputPin::CheckConnect(IPin* pin)
{
    // The upstream pin must offer IAsyncReader, since all reading is pulled through SyncRead.
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    ComPtr<IAsyncReader> reader;
    if (FAILED(pin->QueryInterface(IID_PPV_ARGS(&reader))))
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CAviInputPin::CompleteConnect(IPin* receivePin)
{
    ComPtr<IAsyncReader> reader;
    HRESULT hr = receivePin->QueryInterface(IID_PPV_ARGS(&reader));
    if (FAILED(hr))
        return hr;
    // The file is opened and the output pins are made before the base completes the connection; a
    // file libavformat cannot open fails the connect.
    hr = m_pSplitter->OpenFile(reader.Get());
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CAviInputPin::BreakConnect()
{
    // Disconnecting closes the file, which retires the output pins.
    m_pSplitter->CloseFile();
    return CBaseInputPin::BreakConnect();
}

// ---------------------------------------------------------------------------------------------
// Output pins

CAviOutputPin::CAviOutputPin(CAviSplitter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                             Stream stream)
    : CBaseOutputPin(NAME("AVI output"), filter, lock, phr, name),
      CMediaTimeSeeking(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                        AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                        AM_SEEKING_CanGetDuration),
      m_pSplitter(filter),
      m_stream(std::move(stream))
{
}

CAviOutputPin::~CAviOutputPin()
{
    // Stops the delivery thread and frees queued packets before the pin's members go.
    RequestStop();
    JoinDelivery();
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IMediaSeeking))
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAviOutputPin::CheckMediaType(const CMediaType* mediaType)
{
    // Only the exact type built from the stream header is accepted.
    return *mediaType == m_stream.type ? S_OK : S_FALSE;
}

HRESULT CAviOutputPin::GetMediaType(int position, CMediaType* mediaType)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return mediaType->Set(m_stream.type);
}

HRESULT CAviOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // At least 8 buffers, each large enough for the stream's expected chunk size. An allocator
    // that grants smaller buffers fails the connection with E_FAIL.
    request->cBuffers = std::max<LONG>(request->cBuffers, 8);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, m_stream.bufferSize);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < m_stream.bufferSize ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::Notify(IBaseFilter*, Quality)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = m_pSplitter->Duration();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;  // the graph keeps the position from stream time
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    *stop = m_pSplitter->StopPosition();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                      LONGLONG* stop, DWORD stopFlags)
{
    // Seeking and rate calls go to the splitter, which acts only for the first connected pin.
    return m_pSplitter->Seek(this, current, currentFlags, stop, stopFlags);
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::SetRate(double rate)
{
    return m_pSplitter->ChangeRate(this, rate);
}

HRESULT STDMETHODCALLTYPE CAviOutputPin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_pSplitter->Rate();
    return S_OK;
}

bool CAviOutputPin::Queue(AVPacket* packet)
{
    // Blocks the demultiplexer while kQueueDepth packets wait. The queue takes ownership: when
    // stopping, the packet is freed and false tells the demultiplexer to quit. A null packet is
    // the end-of-stream mark.
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_queueChanged.wait(lock, [this] { return m_stopping || m_queue.size() < kQueueDepth; });
    if (m_stopping) {
        av_packet_free(&packet);
        return false;
    }
    m_queue.push_back(packet);
    m_queueChanged.notify_all();
    return true;
}

void CAviOutputPin::StartDelivery(LONGLONG segmentStart, double rate)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // Clearing m_stopping lets Queue accept packets again. The segment and rate are stored
        // before the thread that reads them starts.
        m_stopping = false;
    }
    m_segmentStart = segmentStart;
    m_rate = rate;
    DeliverNewSegment(segmentStart, m_pSplitter->StopPosition(), rate);
    m_delivery = std::thread([this] { DeliveryLoop(); });
}

void CAviOutputPin::RequestStop()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Wakes both Queue and DeliveryLoop; the delivery thread returns at its next check even with
    // packets still queued.
    m_stopping = true;
    m_queueChanged.notify_all();
}

void CAviOutputPin::JoinDelivery()
{
    // Called after RequestStop. Once the thread is joined, only this thread touches the leftover
    // packets, which are freed here.
    if (m_delivery.joinable())
        m_delivery.join();
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (AVPacket* packet : m_queue)
        av_packet_free(&packet);
    m_queue.clear();
}

HRESULT CAviOutputPin::DeliverPacket(AVPacket* packet, bool* discontinuity)
{
    IMediaSample* sample = nullptr;
    // Whatever this returns other than S_OK makes DeliveryLoop stop delivering for this run.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    if (packet->size > sample->GetSize()) {
        sample->Release();
        return S_OK;  // a chunk larger than any the header announced: passed over
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, packet->data, size_t(packet->size));
    sample->SetActualDataLength(packet->size);
    // A chunk whose time libavformat could not give, or gave beyond every recording's, goes
    // without times (the renderers show it as it comes); no arithmetic is done on such a time.
    // Every time here lies within +-kLatestTime (the segment start too), so no sum or
    // difference below can overflow.
    const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    LONGLONG media = 0;
    REFERENCE_TIME start = 0;
    // Stream time is media time minus the segment start, divided by the rate: media 2,000,000 in a
    // segment starting at 1,000,000, at rate 2.0, gives a start of 500,000.
    if (ToMediaTime(pts, m_stream.timeBaseNum, m_stream.timeBaseDen, &media) &&
        AtRate(media - m_segmentStart, m_rate, &start)) {
        LONGLONG length = 0;
        // The length comes from the packet, or else from the byte rate (17,640 bytes at 176,400
        // bytes per second is 1,000,000 units), and is at least 1.
        if (packet->duration > 0 &&
            !ToMediaTime(packet->duration, m_stream.timeBaseNum, m_stream.timeBaseDen, &length))
            length = 0;
        if (length == 0 && m_stream.bytesPerSecond > 0)
            length = LONGLONG(packet->size) * kUnits / m_stream.bytesPerSecond;
        length = std::max<LONGLONG>(length, 1);
        REFERENCE_TIME streamLength = kLatestTime;
        // If the scaled length cannot be expressed, AtRate leaves kLatestTime in place.
        AtRate(length, m_rate, &streamLength);
        REFERENCE_TIME stop = start + std::max<REFERENCE_TIME>(1, streamLength);
        sample->SetTime(&start, &stop);
        LONGLONG mediaStop = media + length;
        // Media times stay unscaled, at the file's own pace.
        LONGLONG mediaStart = media;
        sample->SetMediaTime(&mediaStart, &mediaStop);
    }
    const bool video = IsEqualGUID(*m_stream.type.Type(), MEDIATYPE_Video);
    // Every non-video chunk is a sync point; a video chunk is one only when it is a key frame.
    sample->SetSyncPoint(!video || (packet->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
    // The first sample after StartDelivery is marked as a discontinuity, and the flag is cleared
    // once it has been used.
    sample->SetDiscontinuity(*discontinuity ? TRUE : FALSE);
    sample->SetPreroll(FALSE);
    *discontinuity = false;
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

void CAviOutputPin::DeliveryLoop()
{
    pthread_setname_np(pthread_self(), "kv-avi-pin");
    // Runs until RequestStop. After the end mark or a refused delivery it keeps draining the queue
    // without delivering, so the demultiplexer never blocks on a full queue. End of stream is sent
    // at most once per run, and never after a refused delivery.
    bool discontinuity = true;
    bool delivering = true;
    for (;;) {
        AVPacket* packet = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            packet = m_queue.front();
            m_queue.pop_front();
            m_queueChanged.notify_all();
        }
        if (!packet) {
            if (delivering)
                DeliverEndOfStream();
            delivering = false;
            continue;
        }
        // The owner frees the packet however the delivery below turns out.
        platform::ffmpeg::PacketPtr owner(packet);
        if (delivering && DeliverPacket(packet, &discontinuity) != S_OK)
            delivering = false;  // downstream refused: it flushes, stops or failed
    }
}

// ---------------------------------------------------------------------------------------------
// The filter

CUnknown* CALLBACK CAviSplitter::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CAviSplitter(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CAviSplitter::CAviSplitter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("AVI splitter"), outer, &m_lock, CLSID_AviSplitter)
{
    // The filter and its pins share m_lock.
    m_pInput = new (std::nothrow) CAviInputPin(this, &m_lock, phr);
    if (!m_pInput && phr)
        *phr = E_OUTOFMEMORY;
}

CAviSplitter::~CAviSplitter()
{
    {
        // Streaming is stopped under the lock before any pin is deleted, since the threads use the
        // pins.
        CAutoLock lock(&m_lock);
        StopStreaming();
    }
    for (CAviOutputPin* pin : m_outputs)
        delete pin;
    for (CAviOutputPin* pin : m_retired)
        delete pin;
    m_format.reset();
    m_io.reset();
    delete m_pInput;
}

int CAviSplitter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    // The input pin is index 0, and the outputs follow from 1.
    return 1 + int(m_outputs.size());
}

CBasePin* CAviSplitter::GetPin(int index)
{
    CAutoLock lock(&m_lock);
    if (index == 0)
        return m_pInput;
    if (index > 0 && size_t(index) <= m_outputs.size())
        return m_outputs[size_t(index) - 1];
    return nullptr;
}

int CAviSplitter::ReadBytes(unsigned char* buffer, int size)
{
    // Reads from the current position through SyncRead, clipped at the file's end: with 100 bytes
    // left and 65,536 asked, 100 are read. S_FALSE maps to end of file and a failure maps to EIO.
    const LONGLONG left = m_fileLength - m_ioPosition;
    if (left <= 0)
        return AVERROR_EOF;
    const LONG length = LONG(std::min<LONGLONG>(left, size));
    const HRESULT hr = m_reader->SyncRead(m_ioPosition, length, buffer);
    if (hr != S_OK)
        return FAILED(hr) ? AVERROR(EIO) : AVERROR_EOF;
    m_ioPosition += length;
    return length;
}

int64_t CAviSplitter::SeekBytes(int64_t offset, int whence)
{
    LONGLONG target = 0;
    // AVSEEK_FORCE is masked off, and AVSEEK_SIZE reports the length without moving. Positions
    // past the end are accepted; ReadBytes then reports end of file.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return m_fileLength;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = m_ioPosition + offset;
            break;
        case SEEK_END:
            target = m_fileLength + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    m_ioPosition = target;
    return target;
}

HRESULT CAviSplitter::OpenFile(IAsyncReader* reader)
{
    CAutoLock lock(&m_lock);
    // CloseFile first retires the pins of any earlier file.
    CloseFile();
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (FAILED(reader->Length(&total, &available)) || total <= 0)
        return VFW_E_INVALID_FILE_FORMAT;
    m_reader = ComPtr<IAsyncReader>(reader);
    m_fileLength = total;
    m_ioPosition = 0;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return E_OUTOFMEMORY;
    AVIOContext* io =
        avio_alloc_context(buffer, kIoBufferBytes, 0, this, &ReadCallback, nullptr, &SeekCallback);
    if (!io) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    // m_io owns the context from here, so later failures free it through CloseFile.
    m_io.reset(io);
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        CloseFile();
        return E_OUTOFMEMORY;
    }
    context->pb = io;
    // Flagging the I/O as custom keeps libavformat from closing pb; naming the AVI demuxer skips
    // format probing.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* avi = av_find_input_format("avi");
    if (avformat_open_input(&context, nullptr, avi, nullptr) < 0) {  // frees context on failure
        CloseFile();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    m_format.reset(context);
    // A file with no streams is refused.
    if (context->nb_streams == 0) {
        CloseFile();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    m_duration = 0;
    // The container's duration, in AV_TIME_BASE units, is raised below to the longest stream's
    // duration.
    if (context->duration > 0 && !ToMediaTime(context->duration, 1, AV_TIME_BASE, &m_duration))
        m_duration = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        CAviOutputPin::Stream stream;
        if (!DescribeStream(context->streams[i], &stream))
            continue;
        m_duration = std::max(m_duration, stream.duration);
        wchar_t name[16];
        // Names follow the stream index, so stream 3 becomes "Stream 03".
        swprintf(name, 16, L"Stream %02u", i);
        HRESULT hr = S_OK;
        auto* pin = new (std::nothrow) CAviOutputPin(this, &m_lock, &hr, name, std::move(stream));
        if (!pin || FAILED(hr)) {
            delete pin;
            CloseFile();
            return E_OUTOFMEMORY;
        }
        m_outputs.push_back(pin);
    }
    // Each new file starts at 0 with its full length and normal rate. Incrementing the pin version
    // tells the graph that the pin set changed.
    m_segmentStart = 0;
    m_segmentStop = m_duration;
    m_rate = 1.0;
    IncrementPinVersion();
    return S_OK;
}

void CAviSplitter::CloseFile()
{
    CAutoLock lock(&m_lock);
    StopStreaming();
    // Each connected output is disconnected from both ends and moved to m_retired rather than
    // deleted; retired pins live until the filter is destroyed.
    for (CAviOutputPin* pin : m_outputs) {
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        m_retired.push_back(pin);
    }
    if (!m_outputs.empty())
        IncrementPinVersion();
    m_outputs.clear();
    m_format.reset();
    m_io.reset();
    m_reader = nullptr;
    m_fileLength = 0;
    m_duration = 0;
}

HRESULT STDMETHODCALLTYPE CAviSplitter::Pause()
{
    CAutoLock lock(&m_lock);
    // Streaming starts only on the change from stopped to paused with a file open; pausing while
    // running leaves the threads going.
    const bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && wasStopped && m_format)
        StartStreaming();
    return hr;
}

HRESULT STDMETHODCALLTYPE CAviSplitter::Stop()
{
    CAutoLock lock(&m_lock);
    // The stop flags are raised before the base Stop, whose decommit frees a delivery thread
    // blocked in GetDeliveryBuffer; only after that can StopStreaming join it.
    m_stopDemux = true;
    for (CAviOutputPin* pin : m_outputs)
        pin->RequestStop();
    // Decommitting the allocators wakes a delivery thread waiting for a buffer.
    HRESULT hr = CBaseFilter::Stop();
    StopStreaming();
    return hr;
}

void CAviSplitter::StartStreaming()
{
    if (m_streaming)
        return;
    bool any = false;
    // Every stream except those with a connected pin is discarded in libavformat, so their packets
    // are skipped. With no connected pin nothing starts, and m_streaming stays false.
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        m_format->streams[i]->discard = AVDISCARD_ALL;
    for (CAviOutputPin* pin : m_outputs) {
        if (!pin->IsConnected())
            continue;
        m_format->streams[pin->StreamInfo().index]->discard = AVDISCARD_DEFAULT;
        pin->StartDelivery(m_segmentStart, m_rate);
        any = true;
    }
    if (!any)
        return;
    m_streaming = true;
    // The flag is cleared before the thread starts, so the thread does not see a stale stop
    // request.
    m_stopDemux = false;
    m_demux = std::thread([this] { DemuxLoop(); });
}

void CAviSplitter::StopStreaming()
{
    // The order matters: the demultiplexer is joined first, so it queues nothing after
    // JoinDelivery frees the pins' queues. Callers hold m_lock.
    m_stopDemux = true;
    for (CAviOutputPin* pin : m_outputs)
        pin->RequestStop();
    if (m_demux.joinable())
        m_demux.join();
    for (CAviOutputPin* pin : m_outputs)
        pin->JoinDelivery();
    m_streaming = false;
}

void CAviSplitter::DemuxLoop()
{
    pthread_setname_np(pthread_self(), "kv-avi-demux");
    // Maps each stream index to its connected pin. A null entry is skipped, and a stream's entry
    // becomes null once that stream has ended.
    std::vector<CAviOutputPin*> byStream(m_format->nb_streams, nullptr);
    for (CAviOutputPin* pin : m_outputs)
        if (pin->IsConnected())
            byStream[size_t(pin->StreamInfo().index)] = pin;
    // The stop position is copied once; a later change applies from the next start.
    const LONGLONG stopAt = m_segmentStop;
    // A damaged index can make libavformat read chunks again that it gave already: a stream's
    // chunks only go forward in time here, and a long run of repeated ones ends the streams.
    std::vector<int64_t> lastPts(m_format->nb_streams, INT64_MIN);
    int repeated = 0;
    constexpr int kMostRepeated = 10000;
    platform::ffmpeg::PacketPtr packet(av_packet_alloc());
    while (packet && !m_stopDemux) {
        const int rc = av_read_frame(m_format.get(), packet.get());
        if (rc == AVERROR(EAGAIN))
            continue;
        if (rc < 0)
            break;  // the end of the file, or a damaged one: the end of every stream
        const int index = packet->stream_index;
        CAviOutputPin* pin =
            index >= 0 && size_t(index) < byStream.size() ? byStream[size_t(index)] : nullptr;
        if (!pin) {
            av_packet_unref(packet.get());
            continue;
        }
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE) {
            // A time at or before the stream's last is dropped as a repeat. 10,000 repeats in a
            // row, counted over all streams, end the demultiplexing.
            if (pts <= lastPts[size_t(index)]) {
                av_packet_unref(packet.get());
                if (++repeated > kMostRepeated)
                    break;
                continue;
            }
            lastPts[size_t(index)] = pts;
            repeated = 0;
        }
        // A stream ends at its first chunk past the stop position; the others play on to
        // theirs, so that a stream whose header puts its chunks far off (an extreme time unit)
        // does not cut the others short.
        LONGLONG media = 0;
        // A stopAt of 0 means no stop. ToMediaTime fails for chunks without a time, so those are
        // never past the stop.
        if (stopAt > 0 &&
            ToMediaTime(pts, pin->StreamInfo().timeBaseNum, pin->StreamInfo().timeBaseDen,
                        &media) &&
            media > stopAt) {
            av_packet_unref(packet.get());
            byStream[size_t(index)] = nullptr;
            // Queue(nullptr) ends this stream's delivery, and the loop returns once every stream
            // has ended.
            if (!pin->Queue(nullptr))
                return;  // stopping
            if (std::none_of(byStream.begin(), byStream.end(),
                             [](CAviOutputPin* open) { return open != nullptr; }))
                return;
            continue;
        }
        AVPacket* handed = av_packet_alloc();
        if (!handed)
            break;
        // The data moves into a fresh packet, so packet is reused for the next read while the pin
        // owns handed.
        av_packet_move_ref(handed, packet.get());
        if (!pin->Queue(handed))
            return;  // stopping
    }
    // After the file's end or a read error, each stream not yet ended gets its end mark, unless
    // the demultiplexer is stopping.
    if (m_stopDemux)
        return;
    for (CAviOutputPin* pin : byStream)
        if (pin)
            pin->Queue(nullptr);
}

bool CAviSplitter::IsSeekingPin(CAviOutputPin* pin)
{
    // Only the first connected output's seeking calls act, so a seek that reaches every pin is
    // applied once.
    for (CAviOutputPin* candidate : m_outputs)
        if (candidate->IsConnected())
            return candidate == pin;
    return false;
}

HRESULT CAviSplitter::Seek(CAviOutputPin* pin, const LONGLONG* current, DWORD currentFlags,
                           const LONGLONG* stop, DWORD stopFlags)
{
    LONGLONG target = 0;
    // Both positions become absolute targets first. A new stop only updates m_segmentStop, and
    // only a new current position moves the file; a running stream is flushed, stopped, moved and
    // restarted.
    const HRESULT asked = CMediaTimeSeeking::AbsoluteTarget(current, currentFlags, &target);
    if (FAILED(asked))
        return asked;
    LONGLONG stopTarget = 0;
    const HRESULT stopAsked = CMediaTimeSeeking::AbsoluteTarget(stop, stopFlags, &stopTarget);
    if (FAILED(stopAsked))
        return stopAsked;
    CAutoLock lock(&m_lock);
    if (!m_format)
        return E_UNEXPECTED;
    if (!IsSeekingPin(pin))
        return S_OK;
    if (stopAsked == S_OK)
        m_segmentStop = std::clamp<LONGLONG>(stopTarget, 0, m_duration);
    if (asked != S_OK)
        return S_OK;
    const bool restart = m_streaming;
    if (restart) {
        for (CAviOutputPin* output : m_outputs)
            if (output->IsConnected())
                output->DeliverBeginFlush();
        StopStreaming();
    }
    // The start is clamped to [0, duration], so a seek past the end starts at the duration.
    m_segmentStart = std::clamp<LONGLONG>(target, 0, m_duration);
    const CAviOutputPin::Stream* video = nullptr;
    for (CAviOutputPin* output : m_outputs)
        if (IsEqualGUID(*output->StreamInfo().type.Type(), MEDIATYPE_Video)) {
            video = &output->StreamInfo();
            break;
        }
    // Seeks by the first video stream to the key frame at or before the target, falling back to
    // any frame; without video, it seeks by the default stream in AV_TIME_BASE units.
    if (video) {
        // The stream's own time base, as the pin describes it (never 0 or negative).
        const int64_t ts =
            av_rescale(m_segmentStart, video->timeBaseDen, video->timeBaseNum * kUnits);
        const int index = video->index;
        if (av_seek_frame(m_format.get(), index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(m_format.get(), index, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    } else {
        av_seek_frame(m_format.get(), -1, av_rescale(m_segmentStart, AV_TIME_BASE, kUnits),
                      AVSEEK_FLAG_BACKWARD);
    }
    if (restart) {
        for (CAviOutputPin* output : m_outputs)
            if (output->IsConnected())
                output->DeliverEndFlush();
        // Restarts only when the filter is paused or running; StartDelivery announces the new
        // segment downstream.
        if (IsActive())
            StartStreaming();
    }
    return S_OK;
}

HRESULT CAviSplitter::ChangeRate(CAviOutputPin* pin, double rate)
{
    // Rates outside 0.1 to 16, and NaN, are refused. A new rate takes effect at the next
    // StartStreaming.
    if (!(rate >= 0.1) || rate > 16.0)
        return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    if (IsSeekingPin(pin))
        m_rate = rate;
    return S_OK;
}

double CAviSplitter::Rate()
{
    CAutoLock lock(&m_lock);
    return m_rate;
}

LONGLONG CAviSplitter::Duration()
{
    CAutoLock lock(&m_lock);
    return m_duration;
}

LONGLONG CAviSplitter::StopPosition()
{
    CAutoLock lock(&m_lock);
    return m_segmentStop;
}

}  // namespace sysfilters
