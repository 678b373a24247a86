// Feeds arbitrary bytes to the H.264 decoder filter as the samples of a stream, through its
// input pin as a source would deliver them, with flushes, preroll and an end of stream among
// them: nothing may crash, leak, hang or write outside a buffer.
//
// Input: byte 0 flags (bits 0-1 the NAL length size 4, 2, 1, 4), bytes 1-2 and 3-4 the
// picture's width and height (big-endian, taken modulo 1024, plus 1), bytes 5-6 the length of
// the parameter sets that follow (as an MPEG2VIDEOINFO carries them), then samples: a flag
// byte (1 sync point, 2 preroll, 4 a flush first, 8 no times), a 2-byte length and the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "FixtureSeeds.h"
#include "filters/h264decode/KVH264.h"
#include "platform/dshow/streams.h"

namespace {

// Class identifiers of the two test filters, used only as the identifier each one reports through
// CBaseFilter.
DEFINE_GUID(CLSID_FuzzSource, 0x4C1D8E27, 0x3B6A, 0x4F90, 0x8D, 0x15, 0x62, 0xAE, 0x09, 0x7B, 0xC4,
            0x3F);
DEFINE_GUID(CLSID_FuzzSink, 0x4C1D8E28, 0x3B6A, 0x4F90, 0x8D, 0x15, 0x62, 0xAE, 0x09, 0x7B, 0xC4,
            0x3F);

// An output pin that offers exactly one media type, the one InputType built, and accepts no other.
class SourcePin : public CBaseOutputPin {
public:
    SourcePin(CBaseFilter* filter, CCritSec* lock, const CMediaType& type)
        : CBaseOutputPin(nullptr, filter, lock, nullptr, L"Out"), m_type(type)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return *type == m_type ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        return type->Set(m_type);
    }
    // One buffer of 64 KiB: each sample is delivered and released before the next is taken, and a
    // 2-byte sample length never exceeds 65535, so every sample fits unless the allocator settles
    // on less.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        request->cBuffers = 1;
        request->cbBuffer = 1 << 16;
        request->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }

private:
    CMediaType m_type;
};

class Source : public CBaseFilter {
public:
    explicit Source(const CMediaType& type)
        : CBaseFilter(nullptr, nullptr, &m_lock, CLSID_FuzzSource), m_pin(this, &m_lock, type)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }
    SourcePin* Pin() { return &m_pin; }

private:
    // Declared before m_pin, so the lock is built before the pin that is handed its address.
    CCritSec m_lock;
    SourcePin m_pin;
};

// Accepts any type the decoder offers and reads every delivered byte.
class SinkPin : public CBaseInputPin {
public:
    SinkPin(CBaseFilter* filter, CCritSec* lock)
        : CBaseInputPin(nullptr, filter, lock, nullptr, L"In")
    {
    }
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    // Reads every byte delivered, so that a length beyond what was written shows.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override
    {
        // Anything but S_OK from the base (a flush in progress, a stopped filter, an error) means
        // the sample must not be read.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        // Traps when the decoder states a length the buffer cannot hold.
        if (length < 0 || length > sample->GetSize())
            __builtin_trap();
        unsigned sum = 0;
        // The loop touches each byte so that a sanitizer sees a read past what was written;
        // keeping the sum in m_sum gives the loop an effect.
        for (LONG i = 0; i < length; ++i)
            sum += data[i];
        m_sum += sum;
        return S_OK;
    }
    unsigned m_sum = 0;
};

class Sink : public CBaseFilter {
public:
    Sink() : CBaseFilter(nullptr, nullptr, &m_lock, CLSID_FuzzSink), m_pin(this, &m_lock) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }
    SinkPin* Pin() { return &m_pin; }

private:
    CCritSec m_lock;
    SinkPin m_pin;
};

// A cursor over the input: reads past its end give 0 instead of failing, so a short input still
// builds a media type.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Has(size_t n) const { return at + n <= size; }
    unsigned Byte() { return Has(1) ? data[at++] : 0; }
    // Big-endian: the bytes 0x01 0x02 give 258.
    unsigned Word()
    {
        const unsigned high = Byte();
        return (high << 8) | Byte();
    }
};

CMediaType InputType(Reader& in)
{
    const unsigned flags = in.Byte();
    // Taken modulo 1024, plus 1, so the size is always 1 to 1024: the word 0x0437 (1079) gives 56.
    const LONG width = LONG(in.Word() % 1024 + 1);
    const LONG height = LONG(in.Word() % 1024 + 1);
    size_t setsLength = in.Word();
    // A stated length beyond the input takes what is left.
    if (!in.Has(setsLength))
        setsLength = in.size - in.at;
    // The MPEG2VIDEOINFO header, then the parameter sets copied right after it, as
    // cbSequenceHeader counts them.
    std::vector<BYTE> block(SIZE_MPEG2VIDEOINFO_HEADER + setsLength, 0);
    MPEG2VIDEOINFO info = {};
    info.hdr.rcSource = info.hdr.rcTarget = RECT{0, 0, width, height};
    // 666666 units of 100 ns is about 66.7 ms, 15 pictures a second, the same step the samples'
    // times advance by.
    info.hdr.AvgTimePerFrame = 666666;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.hdr.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
    const DWORD lengthSizes[] = {4, 2, 1, 4};
    // The low two flag bits pick the NAL length size; values 0 and 3 both give 4.
    info.dwFlags = lengthSizes[flags & 3];
    info.dwProfile = 66;
    info.dwLevel = 30;
    info.cbSequenceHeader = DWORD(setsLength);
    std::memcpy(block.data(), &info, SIZE_MPEG2VIDEOINFO_HEADER);
    if (setsLength)
        std::memcpy(block.data() + SIZE_MPEG2VIDEOINFO_HEADER, in.data + in.at, setsLength);
    // The samples start after the parameter sets.
    in.at += setsLength;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_AVC1);
    type.SetFormatType(&FORMAT_MPEG2Video);
    type.SetFormat(block.data(), ULONG(block.size()));
    return type;
}

// ---------------------------------------------------------------------------------------------
// Seeds from the fixture recordings: their parameter sets and first samples in the input form.

void AppendWord(std::string& out, unsigned value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value & 0xFF));
}

// Opens a recording with libavformat and rewrites its best video stream into this target's input
// form: the flag byte, width and height less one, the parameter sets from the decoder
// configuration record, then up to 12 video packets. Empty when the file does not open or has no
// such record.
std::string SeedFrom(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return {};
    std::string seed;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* codec = index >= 0 ? format->streams[index]->codecpar : nullptr;
    // The record must start with byte 1 and be long enough that byte 4 (the NAL length size less
    // one) and the count at byte 5 exist.
    if (codec && codec->extradata_size > 7 && codec->extradata[0] == 1) {
        const uint8_t* record = codec->extradata;
        const int size = codec->extradata_size;
        std::string sets;
        int at = 5;
        // Two lists, sequence then picture parameter sets, each set copied with its 2-byte
        // big-endian length before it; a set that would run past the record ends its list.
        for (int list = 0; list < 2 && at < size; ++list) {
            const int count = record[at++] & 0x1F;
            for (int i = 0; i < count && at + 2 <= size; ++i) {
                const int length = (record[at] << 8) | record[at + 1];
                if (at + 2 + length > size)
                    break;
                sets.append(reinterpret_cast<const char*>(record + at), size_t(length) + 2);
                at += 2 + length;
            }
        }
        // Only a length size of 2 maps to flag 1 (lengthSizes[1] is 2); any other size maps to 0
        // and so to 4: a record whose byte 4 ends in binary 11 (size 4) gives 0.
        seed.push_back(char(((record[4] & 3) + 1) == 2 ? 1 : 0));
        // One less, so InputType's +1 gives the size back for sizes up to 1024; larger ones wrap:
        // 1920 is written as 1919, read back as 896.
        AppendWord(seed, unsigned(codec->width - 1));
        AppendWord(seed, unsigned(codec->height - 1));
        AppendWord(seed, unsigned(sets.size()));
        seed += sets;
        AVPacket* packet = av_packet_alloc();
        int samples = 0;
        while (samples < 12 && av_read_frame(format, packet) >= 0) {
            // Packets under 64 KiB only, the most a 2-byte length can state; a key frame becomes a
            // sync point.
            if (packet->stream_index == index && packet->size < 65536) {
                seed.push_back(char((packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0));
                AppendWord(seed, unsigned(packet->size));
                seed.append(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
                ++samples;
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return seed;
}

}  // namespace

// Seeds an empty corpus folder (the first argument that is not an option) from $KV_FIXTURES.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    av_log_set_level(AV_LOG_QUIET);
    std::filesystem::path fixtures;
    const std::filesystem::path corpus = fuzzseeds::EmptyCorpus(argc, argv, &fixtures);
    if (corpus.empty())
        return 0;
    // The three recordings under single/; one that gives no seed is skipped.
    for (const char* name : {"normal", "bframes", "tiny16"}) {
        const std::string seed =
            SeedFrom((fixtures / "single" / (std::string(name) + ".mp4")).string());
        if (!seed.empty())
            std::ofstream(corpus / (std::string(name) + ".seed"), std::ios::binary) << seed;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const CMediaType type = InputType(in);

    HRESULT hr = S_OK;
    auto* decoder = static_cast<KVH264*>(KVH264::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> decoderFilter(static_cast<IBaseFilter*>(decoder));
    auto* source = new Source(type);
    ComPtr<IBaseFilter> sourceFilter(static_cast<IBaseFilter*>(source));
    auto* sink = new Sink();
    ComPtr<IBaseFilter> sinkFilter(static_cast<IBaseFilter*>(sink));
    // Pin 0 is taken as the decoder's input and pin 1 as its output.
    IPin* decoderIn = static_cast<IPin*>(decoder->GetPin(0));
    IPin* decoderOut = static_cast<IPin*>(decoder->GetPin(1));

    // The source connects to the decoder before the decoder connects to the sink; when either
    // fails nothing is delivered and only the disconnections below run.
    if (source->Pin()->Connect(decoderIn, nullptr) == S_OK &&
        decoderOut->Connect(sink->Pin(), nullptr) == S_OK) {
        // Started from the sink upward, so each filter already runs when samples reach it.
        sink->Run(0);
        decoder->Run(0);
        source->Run(0);
        REFERENCE_TIME time = 0;
        // Each sample needs at least its flag byte and 2-byte length; fewer bytes left end the
        // stream.
        while (in.Has(3)) {
            const unsigned flags = in.Byte();
            size_t length = in.Word();
            if (!in.Has(length))
                length = in.size - in.at;
            // Flag 4 flushes the decoder before this sample.
            if (flags & 4) {
                source->Pin()->DeliverBeginFlush();
                source->Pin()->DeliverEndFlush();
            }
            IMediaSample* sample = nullptr;
            if (SUCCEEDED(source->Pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
                BYTE* buffer = nullptr;
                sample->GetPointer(&buffer);
                // Copies at most what the buffer holds; the cursor still moves by the full stated
                // length at 950, so the next sample's header is read where this one's stated bytes
                // end.
                const LONG bytes = LONG(std::min<size_t>(length, size_t(sample->GetSize())));
                std::memcpy(buffer, in.data + in.at, size_t(bytes));
                sample->SetActualDataLength(bytes);
                REFERENCE_TIME stop = time + 666666;
                // Flag 8 leaves the sample untimed; time still advances, so later timed samples
                // keep their spacing.
                if (!(flags & 8))
                    sample->SetTime(&time, &stop);
                sample->SetSyncPoint((flags & 1) ? TRUE : FALSE);
                sample->SetPreroll((flags & 2) ? TRUE : FALSE);
                // A refused sample (during a flush or after an error) is ignored and the next one
                // follows.
                source->Pin()->Deliver(sample);
                sample->Release();
            }
            in.at += length;
            time += 666666;
        }
        // The filters stop in the same order they were started.
        source->Pin()->DeliverEndOfStream();
        sink->Stop();
        decoder->Stop();
        source->Stop();
    }
    // Both ends of each connection are released, whether or not the connections were made.
    source->Pin()->Disconnect();
    decoderIn->Disconnect();
    decoderOut->Disconnect();
    sink->Pin()->Disconnect();
    return 0;
}
