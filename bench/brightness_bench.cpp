// The brightness filter on 1080p UYVY pictures, on one core: each picture is delivered to the
// filter's input pin on the benchmark's thread and the filter writes it into the renderer's
// buffer, as in a graph. Against a plain copy of the same bytes. Prints the gigabytes of
// picture per second (the goal is at least 1) and the ratio to the copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SecondsReporter.h"
#include "filters/brightness/kv_transform.h"
#include "platform/dshow/streams.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
// UYVY packs two bytes per pixel, so one picture is 1920 * 2 * 1080 = 4,147,200 bytes, the size
// used for the buffer, the sample and the bytes counted per iteration.
constexpr LONG kPicture = kWidth * 2 * kHeight;

// The two class identifiers differ only in their first field, which gives the source and the sink
// filters distinct identities.
DEFINE_GUID(CLSID_BenchSource, 0x5E81B2C4, 0x9A07, 0x4F3D, 0xB6, 0x28, 0x0C, 0x7D, 0x93, 0xE1, 0x45,
            0xAF);
DEFINE_GUID(CLSID_BenchSink, 0x5E81B2C5, 0x9A07, 0x4F3D, 0xB6, 0x28, 0x0C, 0x7D, 0x93, 0xE1, 0x45,
            0xAF);

// Builds the one media type the source offers and accepts: UYVY video with 16 bits per pixel and a
// sample size of one whole picture.
CMediaType UyvyType()
{
    VIDEOINFOHEADER info = {};
    info.rcSource = info.rcTarget = RECT{0, 0, kWidth, kHeight};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = MAKEFOURCC('U', 'Y', 'V', 'Y');
    info.bmiHeader.biSizeImage = kPicture;
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_UYVY);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    type.SetSampleSize(kPicture);
    return type;
}

// An output-only filter that feeds the transform's input pin; its samples come from the allocator
// sized in DecideBufferSize.
class Source : public CBaseFilter {
public:
    Source() : CBaseFilter(nullptr, nullptr, &m_lock, CLSID_BenchSource), m_pin(this, &m_lock) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }

    class Pin : public CBaseOutputPin {
    public:
        Pin(CBaseFilter* filter, CCritSec* lock)
            : CBaseOutputPin(nullptr, filter, lock, nullptr, L"Out")
        {
        }
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            // The whole type, format block included, must equal a freshly built UyvyType; any
            // other type is refused with S_FALSE.
            return *type == UyvyType() ? S_OK : S_FALSE;
        }
        // Enumerates exactly one type: position 0 yields UyvyType, any higher position ends the
        // list, and a negative one is invalid.
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position < 0)
                return E_INVALIDARG;
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = UyvyType();
            return S_OK;
        }
        // Asks for a single buffer of one whole picture, aligned to 16 bytes; the benchmark loop
        // relies on there being one buffer, so that it fills it only once.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            request->cBuffers = 1;
            request->cbBuffer = kPicture;
            request->cbAlign = 16;
            ALLOCATOR_PROPERTIES actual;
            return allocator->SetProperties(request, &actual);
        }
    };
    Pin m_pin;

private:
    CCritSec m_lock;
};

// The renderer's end of the chain, to which the transform's output pin delivers.
class Sink : public CBaseFilter {
public:
    Sink() : CBaseFilter(nullptr, nullptr, &m_lock, CLSID_BenchSink), m_pin(this, &m_lock) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &m_pin : nullptr; }

    class Pin : public CBaseInputPin {
    public:
        Pin(CBaseFilter* filter, CCritSec* lock)
            : CBaseInputPin(nullptr, filter, lock, nullptr, L"In")
        {
        }
        // Accepts every type, so whether this connection succeeds depends only on what the
        // transform offers on its output.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    };
    Pin m_pin;

private:
    CCritSec m_lock;
};

void BM_BrightnessFilter(benchmark::State& state)
{
    HRESULT hr = S_OK;
    auto* filter = static_cast<Ckv_transform*>(Ckv_transform::CreateInstance(nullptr, &hr));
    ComPtr<IBaseFilter> transform(static_cast<IBaseFilter*>(filter));
    auto* source = new Source();
    ComPtr<IBaseFilter> sourceFilter(static_cast<IBaseFilter*>(source));
    auto* sink = new Sink();
    ComPtr<IBaseFilter> sinkFilter(static_cast<IBaseFilter*>(sink));
    // Pin 0 is the transform's input and pin 1 its output, as the two connections below use them.
    IPin* in = static_cast<IPin*>(filter->GetPin(0));
    IPin* out = static_cast<IPin*>(filter->GetPin(1));
    // Both connections must return exactly S_OK; if either fails, the benchmark is skipped before
    // any filter runs.
    if (source->m_pin.Connect(in, nullptr) != S_OK || out->Connect(&sink->m_pin, nullptr) != S_OK) {
        state.SkipWithError("the pins do not connect");
        return;
    }
    // The filters are started from the downstream end, so each one is running before anything
    // upstream can deliver to it.
    sink->Run(0);
    transform->Run(0);
    source->Run(0);

    std::vector<BYTE> picture(kPicture);
    // Byte i is the low byte of i * 7 + i / 3840, where 3840 is the bytes in one row, so the
    // pattern shifts by one on each row; for example, i = 3840 gives 26,881, whose low byte is 1.
    for (LONG i = 0; i < kPicture; ++i)
        picture[size_t(i)] = BYTE(i * 7 + i / 3840);
    // The benchmark's argument (0, 40 or -40) is the brightness applied by the filter; it is put
    // back to 0 after the loop.
    g_brightness = int32_t(state.range(0));
    // The source's allocator has one buffer: the picture is written into it once, so that the
    // filter reads the same bytes from the same place at every delivery, as the plain copy does,
    // and no write by the source warms the cache just before the filter runs.
    BYTE* filled = nullptr;
    for (auto _ : state) {
        IMediaSample* sample = nullptr;
        // Releasing the sample at the end of each iteration returns the allocator's only buffer,
        // so that it can be taken again here.
        source->m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The picture is copied only when the buffer's address has changed, so normally only the
        // first iteration pays for it, and that copy is left out of the timing.
        if (data != filled) {
            state.PauseTiming();
            std::memcpy(data, picture.data(), picture.size());
            filled = data;
            state.ResumeTiming();
        }
        sample->SetActualDataLength(kPicture);
        // Delivery runs the transform on this thread, and the transform writes its result into the
        // sink's buffer.
        source->m_pin.Deliver(sample);
        sample->Release();
    }
    g_brightness = 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kPicture);

    // Each filter is stopped, and then both ends of each of the two connections are disconnected.
    sink->Stop();
    transform->Stop();
    source->Stop();
    source->m_pin.Disconnect();
    in->Disconnect();
    out->Disconnect();
    sink->m_pin.Disconnect();
}

// The baseline for the ratio: a copy of the same number of bytes, kept from being optimised away
// by DoNotOptimize and ClobberMemory.
void BM_PlainCopy(benchmark::State& state)
{
    std::vector<BYTE> from(kPicture, 0x55);
    std::vector<BYTE> to(kPicture);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPicture);
}

// Each argument is added to the benchmark's name, giving BM_BrightnessFilter/0, /40 and /-40, the
// names main looks up.
BENCHMARK(BM_BrightnessFilter)->Arg(0)->Arg(40)->Arg(-40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> copy = reporter.Counter("BM_PlainCopy", "bytes_per_second");
    for (const std::string name :
         {"BM_BrightnessFilter/0", "BM_BrightnessFilter/40", "BM_BrightnessFilter/-40"}) {
        const std::optional<double> rate = reporter.Counter(name, "bytes_per_second");
        // The goal of 1e9 bytes a second amounts to about 241 pictures of 4,147,200 bytes each
        // second.
        reporter.Figure(name + ", 1080p UYVY", rate, bench::kGigabytesPerSecond,
                        bench::AtLeast(1e9));
        // The filter's rate divided by the plain copy's rate, both in bytes per second.
        reporter.Ratio(name + ", ratio to a plain copy", rate, copy);
    }
    benchmark::Shutdown();
    return reporter.Finish();
}
