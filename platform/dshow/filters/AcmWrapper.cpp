/*
 * Decodes compressed or non-16-bit audio with libavcodec into 16-bit interleaved PCM inside a
 * DirectShow transform filter, and copies 16-bit PCM straight through. The input media type fixes
 * the codec id, rate, channel count and pass-through flag, and StartStreaming then opens a decoder
 * from that same WAVEFORMATEX, so the input must be connected before streaming starts. Receive
 * sends media samples to Decode, which feeds one packet and hands every frame it yields to
 * DeliverFrame. DeliverFrame converts each value with Sample16 and stamps the frame with a running
 * stream time kept in m_nextTime. EndFlush clears decoder buffers and timing under m_csReceive,
 * the lock StartStreaming also takes to install the decoder.
 */
#include "AcmWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "MediaTypes.h"

namespace sysfilters {

namespace {

// REFERENCE_TIME units per second (100 ns each); used to turn sample counts into stream time.
constexpr LONGLONG kUnits = 10000000;

// The decoder for a sound format tag, or AV_CODEC_ID_NONE.
AVCodecID CodecOfTag(const WAVEFORMATEX& wfx)
{
    // A PCM tag says nothing of width, so the bit depth picks the decoder; 8-bit WAV PCM is
    // unsigned, and widths other than 8, 16, 24 or 32 give AV_CODEC_ID_NONE.
    if (wfx.wFormatTag == WAVE_FORMAT_PCM) {
        switch (wfx.wBitsPerSample) {
            case 8:
                return AV_CODEC_ID_PCM_U8;
            case 16:
                return AV_CODEC_ID_PCM_S16LE;
            case 24:
                return AV_CODEC_ID_PCM_S24LE;
            case 32:
                return AV_CODEC_ID_PCM_S32LE;
            default:
                return AV_CODEC_ID_NONE;
        }
    }
    // av_codec_get_id walks a nullptr-terminated list of tables; a tag absent from the RIFF table
    // yields AV_CODEC_ID_NONE, which CheckInputType rejects.
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, wfx.wFormatTag);
}

// One sound value of a decoded frame as 16 bits.
int16_t Sample16(const AVFrame* frame, int channel, int index)
{
    const auto format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* plane = frame->extended_data[planar ? channel : 0];
    // Planar data keeps one plane per channel indexed by sample; packed data interleaves, e.g.
    // stereo sample 3, channel 1 sits at 3 * 2 + 1 = 7.
    const int at = planar ? index : index * channels + channel;
    // Floats are clamped to [-1, 1] before scaling, so 1.5 gives 32767 and -0.5 gives -16384.
    auto clampFloat = [](double value) {
        return int16_t(std::lrint(std::clamp(value, -1.0, 1.0) * 32767.0));
    };
    // Mapping planar formats to their packed twins lets one case read both layouts, since the
    // plane and offset were already chosen above.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit is centred on 128: 0 becomes -32768 and 255 becomes 127 << 8 = 32512.
            return int16_t((int(plane[at]) - 128) << 8);
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(plane)[at];
        case AV_SAMPLE_FMT_S32:
            // Wider integers keep only their top 16 bits.
            return int16_t(reinterpret_cast<const int32_t*>(plane)[at] >> 16);
        case AV_SAMPLE_FMT_S64:
            return int16_t(reinterpret_cast<const int64_t*>(plane)[at] >> 48);
        case AV_SAMPLE_FMT_FLT:
            return clampFloat(reinterpret_cast<const float*>(plane)[at]);
        case AV_SAMPLE_FMT_DBL:
            return clampFloat(reinterpret_cast<const double*>(plane)[at]);
        // An unhandled sample format yields silence rather than an error.
        default:
            return 0;
    }
}

}  // namespace

// The one output type offered: for 44100 Hz stereo, nBlockAlign is 4 and nAvgBytesPerSec 176400.
void SetPcm16Type(CMediaType* type, DWORD sampleRate, WORD channels)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = sampleRate;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = WORD(channels * 2);
    wfx.nAvgBytesPerSec = sampleRate * wfx.nBlockAlign;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetSampleSize(wfx.nBlockAlign);
    type->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
}

CUnknown* CALLBACK CAcmWrapper::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    // Allocation failure is reported through phr instead of an exception.
    auto* filter = new (std::nothrow) CAcmWrapper(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CAcmWrapper::CAcmWrapper(LPUNKNOWN outer, HRESULT*)
    : CTransformFilter(NAME("ACM wrapper"), outer, CLSID_ACMWrapper)
{
}

CAcmWrapper::~CAcmWrapper() = default;

HRESULT CAcmWrapper::CheckInputType(const CMediaType* input)
{
    if (!IsEqualGUID(*input->Type(), MEDIATYPE_Audio))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wfx = WaveFormat(*input);
    // Rejects types with no WAVEFORMATEX, no channels, more than 8 channels, or a rate outside
    // 1..384000 Hz.
    if (!wfx || wfx->nChannels == 0 || wfx->nChannels > 8 || wfx->nSamplesPerSec == 0 ||
        wfx->nSamplesPerSec > 384000)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodecID codec = CodecOfTag(*wfx);
    // The tag must map to a codec and this libavcodec build must hold a decoder for it.
    if (codec == AV_CODEC_ID_NONE || !avcodec_find_decoder(codec))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAcmWrapper::CheckTransform(const CMediaType* input, const CMediaType* output)
{
    const WAVEFORMATEX* in = WaveFormat(*input);
    const WAVEFORMATEX* out = WaveFormat(*output);
    // The output must be 16-bit PCM at the input's own rate and channel count; the filter neither
    // resamples nor remixes.
    if (!in || !out || !IsEqualGUID(*output->Subtype(), MEDIASUBTYPE_PCM) ||
        out->wFormatTag != WAVE_FORMAT_PCM || out->wBitsPerSample != 16 ||
        out->nChannels != in->nChannels || out->nSamplesPerSec != in->nSamplesPerSec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAcmWrapper::GetMediaType(int position, CMediaType* mediaType)
{
    // The output type is derived from the input format, so the input pin must connect first.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* in = WaveFormat(m_pInput->CurrentMediaType());
    if (!in)
        return E_UNEXPECTED;
    SetPcm16Type(mediaType, in->nSamplesPerSec, in->nChannels);
    // A null format block means SetFormat could not allocate it.
    return mediaType->Format() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAcmWrapper::SetMediaType(PIN_DIRECTION direction, const CMediaType* mediaType)
{
    // Output-side state is all derived from the input format, so nothing is kept here.
    if (direction != PINDIR_INPUT)
        return S_OK;
    const WAVEFORMATEX* wfx = WaveFormat(*mediaType);
    if (!wfx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_codecId = CodecOfTag(*wfx);
    // This flag routes Receive: 16-bit PCM goes through the base class and Transform's plain copy.
    m_passThrough = wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16;
    m_sampleRate = wfx->nSamplesPerSec;
    m_channels = wfx->nChannels;
    return S_OK;
}

HRESULT CAcmWrapper::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    // A second of sound per buffer holds any one decoded frame and any PCM chunk the splitter
    // passes on.
    const LONG second = LONG(m_sampleRate) * m_channels * 2;
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, std::max<LONG>(second, 64 * 1024));
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator granting smaller buffers than asked fails the connection.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CAcmWrapper::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target)))
        return S_FALSE;
    const LONG length = in->GetActualDataLength();
    // A chunk larger than the output buffer is dropped rather than cut.
    if (length > out->GetSize())
        return S_FALSE;
    std::memcpy(target, source, size_t(length));
    out->SetActualDataLength(length);
    return S_OK;
}

HRESULT CAcmWrapper::StartStreaming()
{
    m_nextTimeValid = false;
    // The first output after a start carries the discontinuity flag, and its time comes from the
    // first timed input.
    m_discontinuity = true;
    if (m_passThrough)
        return S_OK;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(m_codecId));
    if (!codec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Owning pointers free the context and frame on every early return below.
    platform::ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    platform::ffmpeg::FramePtr frame(av_frame_alloc());
    if (!context || !frame)
        return E_OUTOFMEMORY;
    const WAVEFORMATEX* wfx = WaveFormat(m_pInput->CurrentMediaType());
    if (!wfx)
        return E_UNEXPECTED;
    // Codecs such as ADPCM parse packets from block align and bits per coded sample, so the header
    // fields are handed over as they are.
    context->sample_rate = int(wfx->nSamplesPerSec);
    av_channel_layout_default(&context->ch_layout, wfx->nChannels);
    context->block_align = wfx->nBlockAlign;
    context->bit_rate = int64_t(wfx->nAvgBytesPerSec) * 8;
    context->bits_per_coded_sample = wfx->wBitsPerSample;
    // cbSize codec-specific bytes follow the WAVEFORMATEX header; the zeroed padding past them is
    // what libavcodec requires of extradata.
    if (wfx->cbSize > 0) {
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(size_t(wfx->cbSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(context->extradata, reinterpret_cast<const BYTE*>(wfx) + sizeof *wfx,
                    wfx->cbSize);
        context->extradata_size = wfx->cbSize;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Installed under m_csReceive, the lock EndFlush takes before touching the decoder.
    CAutoLock lock(&m_csReceive);
    m_decoder = std::move(context);
    m_frame = std::move(frame);
    return S_OK;
}

HRESULT CAcmWrapper::StopStreaming()
{
    // Decode returns S_OK without output until a later StartStreaming makes a new decoder.
    m_decoder.reset();
    m_frame.reset();
    return S_OK;
}

HRESULT CAcmWrapper::EndFlush()
{
    {
        CAutoLock lock(&m_csReceive);
        // Dropping buffered decoder state keeps audio from before the flush out of later frames;
        // timing restarts as at a start.
        if (m_decoder)
            avcodec_flush_buffers(m_decoder.get());
        m_nextTimeValid = false;
        m_discontinuity = true;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAcmWrapper::Receive(IMediaSample* sample)
{
    // Non-media samples, and everything in pass-through, go to the base class handling.
    if (m_passThrough || m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return CTransformFilter::Receive(sample);
    return Decode(sample);
}

HRESULT CAcmWrapper::Decode(IMediaSample* sample)
{
    // With no decoder (stopped), samples are discarded quietly.
    if (!m_decoder)
        return S_OK;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A timed sample resets the running clock; untimed ones continue from where the last frame
    // ended.
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        m_nextTime = start;
        m_nextTimeValid = true;
    }
    if (sample->IsDiscontinuity() == S_OK)
        m_discontinuity = true;
    // The packet borrows `padded` (it has no buffer of its own), so freeing it frees no data.
    platform::ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return E_OUTOFMEMORY;
    // libavcodec may read past the packet end by up to the padding size, so data is copied into a
    // buffer whose zeroed tail covers that.
    std::vector<uint8_t> padded(size_t(sample->GetActualDataLength()) +
                                AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded.data(), data, size_t(sample->GetActualDataLength()));
    packet->data = padded.data();
    packet->size = sample->GetActualDataLength();
    HRESULT result = S_OK;
    if (avcodec_send_packet(m_decoder.get(), packet.get()) >= 0) {
        // One packet may yield several frames, each stamped with the current m_nextTime.
        while (avcodec_receive_frame(m_decoder.get(), m_frame.get()) >= 0) {
            result = DeliverFrame(m_frame.get(), m_nextTime);
            const double rate = m_pInput->CurrentRate() > 0 ? m_pInput->CurrentRate() : 1.0;
            // The step is samples over rate, scaled by play rate: 1152 samples at 44100 Hz and
            // rate 1 give 261224 units; at rate 2, 130612.
            m_nextTime += REFERENCE_TIME(double(m_frame->nb_samples) * kUnits /
                                         (double(m_sampleRate) * rate));
            av_frame_unref(m_frame.get());
            // The first failed or S_FALSE delivery ends the loop and is what Decode returns.
            if (result != S_OK)
                break;
        }
    }
    // A packet the decoder refuses (damaged sound) is passed over; the stream goes on.
    return result;
}

HRESULT CAcmWrapper::DeliverFrame(const AVFrame* frame, REFERENCE_TIME start)
{
    const int channels = frame->ch_layout.nb_channels;
    // A frame whose channel count differs from the connection's, or that holds no samples, is
    // skipped with S_OK.
    if (channels != m_channels || frame->nb_samples <= 0)
        return S_OK;  // a frame of another layout than the connection's is passed over
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* target = nullptr;
    out->GetPointer(&target);
    // For 1152 stereo samples this is 1152 * 2 * 2 = 4608 bytes.
    const LONG bytes = LONG(frame->nb_samples) * channels * 2;
    // A frame too big for the delivery buffer is dropped, not split.
    if (bytes > out->GetSize()) {
        out->Release();
        return S_OK;
    }
    auto* values = reinterpret_cast<int16_t*>(target);
    // Output is interleaved: every channel of sample i precedes sample i + 1.
    for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
            *values++ = Sample16(frame, c, i);
    out->SetActualDataLength(bytes);
    // Until some input sample carries a time, outputs go out untimed.
    if (m_nextTimeValid) {
        const double rate = m_pInput->CurrentRate() > 0 ? m_pInput->CurrentRate() : 1.0;
        REFERENCE_TIME stop = start + REFERENCE_TIME(double(frame->nb_samples) * kUnits /
                                                     (double(m_sampleRate) * rate));
        out->SetTime(&start, &stop);
    }
    out->SetSyncPoint(TRUE);
    // Only the first sample after a start, flush or flagged input carries the discontinuity.
    out->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    hr = m_pOutput->Deliver(out);
    out->Release();
    return hr;
}

}  // namespace sysfilters
