#include "filters/h264decode/KVH264.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "filters/h264decode/KVKeyFrames.h"

namespace {

constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;  // 25 frames per second
// The largest picture the filter takes. Each side is at most what the video renderer shows
// (its largest side, 16,384 pixels), and the area at most the largest frame any H.264 level
// allows (139,264 macroblocks of 16 x 16: 8192 x 4352, beyond 8K); so 4K and 8K camera pictures
// pass, and a header that lies about its size cannot make each decoder ask for gigabytes of
// output buffer (width x height x 4 bytes, at most 136 MiB here).
constexpr LONGLONG kLargestSide = 16384;
constexpr LONGLONG kLargestArea = 139264LL * 16 * 16;

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {L"", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {L"", TRUE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};

struct OutputChoice {
    const GUID* subtype;
    DWORD fourcc;
};
const OutputChoice kOutputs[] = {
    {&MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_YVYU, MAKEFOURCC('Y', 'V', 'Y', 'U')},
    {&MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y')},
};

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 block, when the block is long
// enough for its structure.
bool ReadVideoInfo(const GUID& formatType, const BYTE* format, ULONG length,
                   BITMAPINFOHEADER* header, REFERENCE_TIME* frameDuration)
{
    if (!format)
        return false;
    if (IsEqualGUID(formatType, FORMAT_VideoInfo)) {
        if (length < sizeof(VIDEOINFOHEADER))
            return false;
        VIDEOINFOHEADER info;
        std::memcpy(&info, format, sizeof info);
        *header = info.bmiHeader;
        if (frameDuration)
            *frameDuration = info.AvgTimePerFrame;
        return true;
    }
    if (IsEqualGUID(formatType, FORMAT_VideoInfo2)) {
        if (length < sizeof(VIDEOINFOHEADER2))
            return false;
        VIDEOINFOHEADER2 info;
        std::memcpy(&info, format, sizeof info);
        *header = info.bmiHeader;
        if (frameDuration)
            *frameDuration = info.AvgTimePerFrame;
        return true;
    }
    return false;
}

}  // namespace

const AMOVIESETUP_FILTER KVH264::g_FilterSetup = {
    &CLSID_KVH264DecodeFilter, L"KESTROVAN H264 Decoding Filter", MERIT_DO_NOT_USE, 2, kPins};

KVH264::KVH264(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(nullptr, outer, CLSID_KVH264DecodeFilter)
{
}

KVH264::~KVH264() = default;

CUnknown* CALLBACK KVH264::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    KVH264* filter = new (std::nothrow) KVH264(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

AVPixelFormat KVH264::PixelFormatOf(const GUID& subtype)
{
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2))
        return AV_PIX_FMT_YUYV422;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YVYU))
        return AV_PIX_FMT_YVYU422;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_UYVY))
        return AV_PIX_FMT_UYVY422;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12))
        return AV_PIX_FMT_YUV420P;
    return AV_PIX_FMT_NONE;
}

// ---------------------------------------------------------------------------------------------
// Input types

bool KVH264::ReadInputFormat(const AM_MEDIA_TYPE& type, InputFormat* format)
{
    if (!IsEqualGUID(type.majortype, MEDIATYPE_Video) || !type.pbFormat)
        return false;
    BITMAPINFOHEADER header;
    REFERENCE_TIME frameDuration = 0;
    if (IsEqualGUID(type.formattype, FORMAT_MPEG2Video)) {
        if (type.cbFormat < SIZE_MPEG2VIDEOINFO_HEADER)
            return false;
        MPEG2VIDEOINFO info = {};
        std::memcpy(&info, type.pbFormat, SIZE_MPEG2VIDEOINFO_HEADER);
        header = info.hdr.bmiHeader;
        frameDuration = info.hdr.AvgTimePerFrame;
        if (info.cbSequenceHeader > 0) {
            format->hasConfig = true;
            format->config = BuildAvcConfig(type.pbFormat, type.cbFormat);
        }
    } else if (!ReadVideoInfo(type.formattype, type.pbFormat, type.cbFormat, &header,
                              &frameDuration)) {
        return false;
    }

    const LONGLONG width = header.biWidth;
    const LONGLONG height = header.biHeight < 0 ? -LONGLONG(header.biHeight) : header.biHeight;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
        width * height > kLargestArea)
        return false;
    format->width = int(width);
    format->height = int(height);
    // The input's own frame duration is kept as it is (29.97 frames per second stay 333,667),
    // and a missing one means 25 frames per second.
    format->frameDuration = frameDuration > 0 ? frameDuration : kDefaultFrameDuration;
    format->fourcc = header.biCompression;
    return true;
}

HRESULT KVH264::CheckInputType(const CMediaType* input)
{
    if (!input)
        return E_POINTER;
    InputFormat format;
    if (!ReadInputFormat(*input, &format))
        return VFW_E_TYPE_NOT_ACCEPTED;
    CAutoLock lock(&m_csFormat);
    // The first type must name H.264; once a type was taken, later ones are not asked again.
    if (m_codecId == AV_CODEC_ID_NONE && format.fourcc != MAKEFOURCC('A', 'V', 'C', '1') &&
        format.fourcc != MAKEFOURCC('H', '2', '6', '4')) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

void KVH264::ApplyInputType(const AM_MEDIA_TYPE& type)
{
    InputFormat format;
    if (!ReadInputFormat(type, &format))
        return;
    CAutoLock lock(&m_csFormat);
    m_codecId = AV_CODEC_ID_H264;
    m_width = format.width;
    m_height = format.height;
    m_frameDuration = format.frameDuration;
    // An open decoder keeps its own copy of the record it was opened with.
    if (format.hasConfig)
        m_config = std::move(format.config);
    m_outputTypeError = false;
}

// ---------------------------------------------------------------------------------------------
// Output types

HRESULT KVH264::SelectOutputFormat(const GUID& subtype, const GUID& formatType, const BYTE* format,
                                   ULONG formatLength)
{
    const AVPixelFormat pixelFormat = PixelFormatOf(subtype);
    if (pixelFormat == AV_PIX_FMT_NONE && !IsEqualGUID(subtype, GUID_NULL)) {
        m_outputPixelFormat = AV_PIX_FMT_NONE;
        return S_FALSE;
    }
    m_outputPixelFormat = pixelFormat;
    if (format) {
        BITMAPINFOHEADER header;
        if (!ReadVideoInfo(formatType, format, formatLength, &header, nullptr) ||
            header.biWidth <= 0) {
            return S_FALSE;
        }
        m_outputStride = header.biWidth;
    }
    return S_OK;
}

HRESULT KVH264::CheckTransform(const CMediaType* input, const CMediaType* output)
{
    if (!output)
        return E_POINTER;
    if (!IsEqualGUID(output->majortype, MEDIATYPE_Video) ||
        PixelFormatOf(output->subtype) == AV_PIX_FMT_NONE) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    BITMAPINFOHEADER header;
    if (!ReadVideoInfo(output->formattype, output->pbFormat, output->cbFormat, &header, nullptr)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    int width = 0;
    InputFormat format;
    if (input && ReadInputFormat(*input, &format)) {
        width = format.width;
    } else {
        CAutoLock lock(&m_csFormat);
        width = m_width;
    }
    return header.biWidth >= width ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT KVH264::GetMediaType(int position, CMediaType* mediaType)
{
    if (!mediaType)
        return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position >= int(sizeof kOutputs / sizeof kOutputs[0]))
        return VFW_S_NO_MORE_ITEMS;

    LONG width;
    LONG height;
    REFERENCE_TIME frameDuration;
    {
        CAutoLock lock(&m_csFormat);
        width = m_width;
        height = m_height;
        frameDuration = m_frameDuration;
    }
    auto* info =
        reinterpret_cast<VIDEOINFOHEADER*>(mediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!info)
        return E_OUTOFMEMORY;
    std::memset(info, 0, sizeof *info);
    info->rcSource = RECT{0, 0, width, height};
    info->rcTarget = RECT{0, 0, width, height};
    info->AvgTimePerFrame = frameDuration;
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 16;
    header.biCompression = kOutputs[position].fourcc;
    // A DirectShow bitmap's size: rows rounded up to whole 32-bit words.
    header.biSizeImage = DWORD((LONGLONG(width) * 16 + 31) / 32 * 4 * height);

    mediaType->SetType(&MEDIATYPE_Video);
    mediaType->SetSubtype(kOutputs[position].subtype);
    mediaType->SetFormatType(&FORMAT_VideoInfo);
    mediaType->SetTemporalCompression(FALSE);
    mediaType->SetSampleSize(header.biSizeImage);
    return S_OK;
}

HRESULT KVH264::SetMediaType(PIN_DIRECTION direction, const CMediaType* mediaType)
{
    if (!mediaType)
        return E_POINTER;
    if (direction == PINDIR_INPUT) {
        InputFormat format;
        if (!ReadInputFormat(*mediaType, &format))
            return VFW_E_TYPE_NOT_ACCEPTED;
        ApplyInputType(*mediaType);
        return S_OK;
    }
    CAutoLock lock(&m_csFormat);
    return SelectOutputFormat(mediaType->subtype, mediaType->formattype, mediaType->pbFormat,
                              mediaType->cbFormat);
}

HRESULT KVH264::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!allocator || !request)
        return E_POINTER;
    {
        CAutoLock lock(&m_csFormat);
        request->cBuffers = 1;
        request->cbBuffer = LONG(LONGLONG(m_width) * m_height * 4);
    }
    request->cbPrefix = 0;
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cbBuffer < request->cbBuffer)
        return E_FAIL;
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Quality

HRESULT KVH264::AlterQuality(Quality quality)
{
    // Only the newest report counts: the streaming thread takes it with the next picture.
    if (quality.Late > 0) {
        std::lock_guard<std::mutex> guard(m_reportLock);
        m_reportedLate = quality.Late;
        m_reportedStart = quality.TimeStamp;
    }
    return S_OK;
}

REFERENCE_TIME KVH264::FrameIntervalOf(const SampleInfo& info)
{
    if ((info.flags & AM_SAMPLE_STOPVALID) && info.stop > info.start)
        return info.stop - info.start;
    CAutoLock lock(&m_csFormat);
    return std::max<REFERENCE_TIME>(m_frameDuration, 1);
}

bool KVH264::LatenessNow(REFERENCE_TIME start, REFERENCE_TIME* late)
{
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME runStart = 0;
    {
        std::lock_guard<std::mutex> guard(m_timingLock);
        if (!m_timingRunning || !m_timingClock)
            return false;
        clock = m_timingClock;
        runStart = m_timingStart;
    }
    REFERENCE_TIME now = 0;
    if (FAILED(clock->GetTime(&now)))
        return false;
    *late = now - runStart - start;
    return true;
}

bool KVH264::SkipForLateness(const SampleInfo& info)
{
    const REFERENCE_TIME interval = FrameIntervalOf(info);
    REFERENCE_TIME reportedLate = 0;
    REFERENCE_TIME reportedStart = 0;
    {
        // Taken, not read and cleared later, so that a report coming from the renderer's thread
        // while this picture is looked at counts for the next picture instead of being lost.
        std::lock_guard<std::mutex> guard(m_reportLock);
        reportedLate = std::exchange(m_reportedLate, 0);
        reportedStart = m_reportedStart;
    }
    if (reportedLate >= interval) {
        m_behindLeft = kBehindPictures;
        LearnPathDelay(reportedStart, reportedLate, interval);
    }

    REFERENCE_TIME late = 0;
    const bool known = (info.flags & AM_SAMPLE_TIMEVALID) && LatenessNow(info.start, &late);
    bool drop = false;
    if (m_skipToKey || m_keyAfterSkip >= 0) {
        // Skipping ahead: what the decoder still held of the samples before the key frame goes
        // as well. The key frame's picture is the one a skip lets through: whatever its time
        // when it was chosen to be in time, else only if it is in time after all.
        drop = m_keyAfterSkip < 0 || info.key != m_keyAfterSkip;
        if (!drop) {
            m_keyAfterSkip = -1;
            ForgetPace();
            drop = !m_skipShowsKey && known && late + m_pathDelay > 0;
        }
    } else if (m_behindLeft > 0) {
        // Without a clock nothing tells that a picture is late.
        drop = known && late + m_pathDelay > 0;
        NoteLateness(known, info.start, late);
        REFERENCE_TIME target = 0;
        REFERENCE_TIME gained = 0;
        bool inTime = false;
        if (drop && late > 0 && WorthSkipping(info.start, late, interval, &target, &inTime)) {
            // The renderer hears of none of the pictures passed over: catching up lasts.
            m_skipToKey = true;
            m_skipTarget = target;
            m_skipShowsKey = inTime;
            m_skipMade = true;
            m_behindLeft = kBehindPictures + 1;
        } else if (drop && m_droppedInARow >= kMostDroppedInARow &&
                   !(GainedLately(&gained) && gained > 0) &&
                   (late + m_pathDelay <= interval || !KeyFrameNamedAfter(info.start))) {
            drop = false;  // the window shows this late picture rather than stand still
        }
    }
    if (m_behindLeft > 0 && --m_behindLeft == 0) {
        m_pathDelay = 0;
        m_skipMade = false;
        ForgetPace();
    }
    if (drop) {
        ++m_droppedInARow;
        return true;
    }
    m_droppedInARow = 0;
    m_delivered[m_nextDelivered] = Delivered{info.start, late, known};
    m_nextDelivered = (m_nextDelivered + 1) % kRemembered;
    return false;
}

void KVH264::NoteLateness(bool known, REFERENCE_TIME start, REFERENCE_TIME late)
{
    if (known) {
        m_recentLate[m_measured % kGainPictures] = late;
        ++m_measured;
    }
    if (!known || late <= 0) {
        m_lateRun = 0;
        return;
    }
    if (m_lateRun == 0)
        m_lateRunSince = start + late;
    ++m_lateRun;
}

bool KVH264::KeyFrameNamedAfter(REFERENCE_TIME start)
{
    IPin* connected = m_pInput ? m_pInput->GetConnected() : nullptr;
    ComPtr<IKVKeyFrames> keyFrames;
    REFERENCE_TIME key = 0;
    return connected &&
           SUCCEEDED(
               connected->QueryInterface(IID_IKVKeyFrames, reinterpret_cast<void**>(&keyFrames))) &&
           keyFrames && keyFrames->GetNextKeyFrame(start + 1, &key) == S_OK;
}

void KVH264::ForgetPace()
{
    m_measured = 0;
    m_lateRun = 0;
}

bool KVH264::GainedLately(REFERENCE_TIME* gained) const
{
    const int measured = std::min(m_measured, kGainPictures);
    if (measured < 2)
        return false;
    const REFERENCE_TIME oldest = m_recentLate[(m_measured - measured) % kGainPictures];
    const REFERENCE_TIME newest = m_recentLate[(m_measured - 1) % kGainPictures];
    *gained = (oldest - newest) / (measured - 1);
    return true;
}

bool KVH264::WorthSkipping(REFERENCE_TIME start, REFERENCE_TIME late, REFERENCE_TIME interval,
                           REFERENCE_TIME* target, bool* inTime)
{
    const REFERENCE_TIME now = start + late;  // stream time on the clock
    if (m_lateRun < kDroppedBeforeSkip)
        return false;
    if (!m_skipMade && now - m_lateRunSince < kSustainedLateness)
        return false;
    // What each picture gained on the clock lately: the frame interval less what decoding it
    // took on the clock. Zero or less: decoding on never catches up.
    REFERENCE_TIME gained = 0;
    if (!GainedLately(&gained))
        return false;
    // A key frame's picture is in time if its start lies ahead of the clock by a picture's
    // decoding and the path's delay.
    const REFERENCE_TIME inTimeFrom = now + std::max(interval, interval - gained) + m_pathDelay;
    // The key frames the pin upstream names after this picture: the last one before that point
    // and the first at or after it.
    // (Stream times may be negative: the pictures before a seek's position.)
    REFERENCE_TIME behind = 0;
    REFERENCE_TIME ahead = 0;
    bool anyBehind = false;
    bool anyAhead = false;
    {
        IPin* connected = m_pInput ? m_pInput->GetConnected() : nullptr;
        ComPtr<IKVKeyFrames> keyFrames;
        if (!connected ||
            FAILED(connected->QueryInterface(IID_IKVKeyFrames,
                                             reinterpret_cast<void**>(&keyFrames))) ||
            !keyFrames)
            return false;
        REFERENCE_TIME from = start + 1;
        REFERENCE_TIME key = 0;
        while (keyFrames->GetNextKeyFrame(from, &key) == S_OK && key >= from) {
            if (key >= inTimeFrom) {
                ahead = key;
                anyAhead = true;
                break;
            }
            behind = key;
            anyBehind = true;
            from = key + 1;
        }
    }
    REFERENCE_TIME key = 0;
    if (anyAhead && ahead - inTimeFrom <= kNearestKeyFrame) {
        key = ahead;
        *inTime = true;
    } else if (!anyAhead && anyBehind) {
        // None named far enough ahead (the pin has not read that far): the last one named
        // brings the pictures nearer the clock at the cost of one picture's decoding.
        key = behind;
        *inTime = false;
    } else {
        return false;
    }
    // Decoding on brings the pictures back to the clock after (late + delay) / gained pictures;
    // the skip gets there first where that lies beyond the key frame.
    const REFERENCE_TIME toKey = std::max<REFERENCE_TIME>((key - start) / interval, 1);
    if (gained > 0 && late + m_pathDelay <= gained * toKey)
        return false;
    *target = key;
    return true;
}

void KVH264::LearnPathDelay(REFERENCE_TIME reportedStart, REFERENCE_TIME reportedLate,
                            REFERENCE_TIME interval)
{
    for (const Delivered& picture : m_delivered) {
        if (!picture.known || picture.start != reportedStart)
            continue;
        // A picture that left more than a frame interval early waited for its time in the
        // renderer: its lateness came from a hold-up after it left, not from the path.
        if (picture.late < -interval)
            return;
        const REFERENCE_TIME delay = std::max<REFERENCE_TIME>(reportedLate - picture.late, 0);
        // A moving average over about four reports: the delay of one picture varies with what
        // else the processor ran meanwhile.
        m_pathDelay += (delay - m_pathDelay) / 4;
        return;
    }
}

void KVH264::ForgetLateness()
{
    {
        std::lock_guard<std::mutex> guard(m_reportLock);
        m_reportedLate = 0;
    }
    m_behindLeft = 0;
    m_droppedInARow = 0;
    ForgetPace();
    m_pathDelay = 0;
    m_skipMade = false;
    m_skipToKey = false;
    m_keyAfterSkip = -1;
    for (Delivered& picture : m_delivered)
        picture = Delivered{};
}

HRESULT STDMETHODCALLTYPE KVH264::Stop()
{
    {
        CAutoLock lock(&m_csFilter);
        std::lock_guard<std::mutex> guard(m_timingLock);
        m_timingRunning = false;
    }
    return CTransformFilter::Stop();
}

HRESULT STDMETHODCALLTYPE KVH264::Pause()
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CTransformFilter::Pause();
    std::lock_guard<std::mutex> guard(m_timingLock);
    m_timingRunning = false;
    return hr;
}

HRESULT STDMETHODCALLTYPE KVH264::Run(REFERENCE_TIME start)
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CTransformFilter::Run(start);
    std::lock_guard<std::mutex> guard(m_timingLock);
    m_timingStart = start;
    m_timingRunning = SUCCEEDED(hr);
    return hr;
}

HRESULT STDMETHODCALLTYPE KVH264::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CTransformFilter::SetSyncSource(clock);
    std::lock_guard<std::mutex> guard(m_timingLock);
    m_timingClock = ComPtr<IReferenceClock>(clock);
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Streaming

HRESULT KVH264::StartStreaming()
{
    m_discontinuity = true;
    // A new run: what was late in the last one says nothing of this one.
    ForgetLateness();
    return NOERROR;
}

void KVH264::NoteSkipped()
{
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged.exchange(TRUE))
        NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
}

void KVH264::ForgetPending()
{
    for (SampleInfo& slot : m_pending)
        slot.key = -1;
}

bool KVH264::EnsureDecoder()
{
    if (m_decoder && m_decoder->IsOpen())
        return true;
    AVCodecID codec;
    int width;
    int height;
    std::vector<BYTE> config;
    {
        CAutoLock lock(&m_csFormat);
        codec = m_codecId;
        width = m_width;
        height = m_height;
        config = m_config.bytes;
    }
    std::unique_ptr<VideoDecoder> decoder(new (std::nothrow) VideoDecoder());
    if (!decoder || !decoder->Open(codec, width, height, config.data(), int(config.size()))) {
        return false;
    }
    m_decoder = std::move(decoder);
    return true;
}

HRESULT KVH264::Receive(IMediaSample* sample)
{
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    if (props->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(sample);
    if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
        ApplyInputType(*props->pMediaType);
    }

    const bool sync = props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT;
    if (m_waitForKeyFrame) {
        if (!sync) {
            NoteSkipped();
            return NOERROR;
        }
        m_waitForKeyFrame = false;
        // Reports came from pictures of the position before the flush.
        ForgetLateness();
    }
    // A skip passes over every sample that starts before the key frame it ends at, key frames
    // too late to be shown among them.
    const bool timed = props->dwSampleFlags & AM_SAMPLE_TIMEVALID;
    if (m_skipToKey && (!timed || props->tStart < m_skipTarget)) {
        NoteSkipped();
        return NOERROR;
    }
    if (!props->pbBuffer || props->lActual < 10 || props->lActual > props->cbBuffer ||
        !EnsureDecoder()) {
        NoteSkipped();
        return NOERROR;
    }

    // The key travels with the packet through the decoder's threads and its reordering, and
    // brings the picture back to the times of the sample it was decoded from.
    const int64_t key = m_nextKey++;
    // The first sample at or past the skip's key frame ends the skip: its picture is the one
    // the skip waits for. A key frame that comes while the skip still waits for an earlier key
    // frame's picture (which never came out: a broken or a preroll picture) takes its place.
    if (m_skipToKey || (sync && m_keyAfterSkip >= 0)) {
        m_skipToKey = false;
        m_keyAfterSkip = key;
    }
    SampleInfo& slot = m_pending[key % kPendingSamples];
    slot.key = key;
    slot.start = props->tStart;
    slot.stop = props->tStop;
    slot.flags = props->dwSampleFlags;

    int error = m_decoder->Send(props->pbBuffer, props->lActual, key);
    if (error == AVERROR(EAGAIN)) {
        HRESULT hr = DeliverPictures();
        if (hr != S_OK)
            return hr;
        error = m_decoder->Send(props->pbBuffer, props->lActual, key);
    }
    // A decoding error of an earlier packet may come back here: the packet itself was still
    // taken, so its slot stays.
    if (error < 0)
        NoteSkipped();
    return DeliverPictures();
}

HRESULT KVH264::DeliverPictures()
{
    int failures = 0;
    for (;;) {
        const VideoDecoder::Result result = m_decoder->Receive();
        if (result == VideoDecoder::Result::NeedInput)
            return S_OK;
        if (result == VideoDecoder::Result::Failed) {
            NoteSkipped();
            // The decoder reports each broken picture once; this only bounds the loop.
            if (++failures > kPendingSamples)
                return S_OK;
            continue;
        }
        // A picture whose sample is not known (it had no key, or a flush forgot it) goes out
        // without times rather than with another sample's.
        SampleInfo info;
        info.flags = 0;
        const int64_t key = m_decoder->CurrentKey();
        if (key >= 0 && m_pending[key % kPendingSamples].key == key) {
            info = m_pending[key % kPendingSamples];
        }
        // Preroll pictures are decoded, so that the pictures after them have their references,
        // but never shown.
        if (info.flags & AM_SAMPLE_PREROLL)
            continue;
        if (SkipForLateness(info)) {
            NoteSkipped();
            continue;
        }
        HRESULT hr = DeliverPicture(info);
        if (hr != S_OK)
            return hr;
    }
}

HRESULT KVH264::DeliverPicture(const SampleInfo& info)
{
    REFERENCE_TIME start = info.start;
    REFERENCE_TIME stop = info.stop;
    const bool timed = info.flags & AM_SAMPLE_TIMEVALID;
    const bool stopValid = timed && (info.flags & AM_SAMPLE_STOPVALID);
    DWORD bufferFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(info.flags & AM_SAMPLE_SPLICEPOINT))
        bufferFlags |= AM_GBF_NOTASYNCPOINT;

    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr,
                                              stopValid ? &stop : nullptr, bufferFlags);
    if (FAILED(hr))
        return hr;

    AVPixelFormat pixelFormat;
    int stride;
    bool usable = true;
    {
        // A type the renderer put on the sample asks for another layout from now on.
        AM_MEDIA_TYPE* carried = nullptr;
        const bool changed = out->GetMediaType(&carried) == S_OK && carried;
        CAutoLock lock(&m_csFormat);
        if (changed && !m_outputTypeError &&
            SelectOutputFormat(carried->subtype, carried->formattype, carried->pbFormat,
                               carried->cbFormat) != S_OK) {
            m_outputTypeError = true;
            usable = false;
        }
        if (carried)
            DeleteMediaType(carried);
        pixelFormat = m_outputPixelFormat;
        stride = m_outputStride;
    }

    BYTE* buffer = nullptr;
    int length = -1;
    if (usable && SUCCEEDED(out->GetPointer(&buffer))) {
        length = m_decoder->Convert(pixelFormat, stride, buffer, out->GetSize());
    }
    if (length < 0) {
        out->Release();
        NoteSkipped();
        return S_OK;
    }
    out->SetActualDataLength(length);
    out->SetTime(timed ? &start : nullptr, stopValid ? &stop : nullptr);
    out->SetSyncPoint((info.flags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
    out->SetPreroll(FALSE);
    out->SetDiscontinuity(
        m_discontinuity || m_bSampleSkipped || (info.flags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE
                                                                                          : FALSE);
    hr = m_pOutput->Deliver(out);
    out->Release();
    m_discontinuity = false;
    m_bSampleSkipped = FALSE;
    return hr;
}

HRESULT KVH264::EndOfStream()
{
    if (m_decoder && m_decoder->IsOpen()) {
        m_decoder->SendEndOfStream();
        DeliverPictures();
        // A drained decoder takes packets again only after a flush.
        m_decoder->Flush();
        ForgetPending();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT KVH264::EndFlush()
{
    {
        CAutoLock receiving(&m_csReceive);
        if (m_decoder)
            m_decoder->Flush();
        ForgetPending();
        m_waitForKeyFrame = true;
        m_discontinuity = true;
        ForgetLateness();
    }
    return CTransformFilter::EndFlush();
}
