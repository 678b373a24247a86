// Plays arbitrary bytes as an AVI recording through the layer's system filters, as the viewer
// builds an AVI graph: the file reader, the AVI splitter, the H.264 decoder filter on H.264
// video and the audio wrapper on sound, each stream ending in a null renderer that takes every
// sample at once (the graph runs without a clock, so a play lasts only as long as the filters
// work). Each input is played to its end, then again from the middle after a seek: nothing may
// crash, leak, overflow or hang, and every play must end.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "AcmWrapper.h"
#include "AsyncReader.h"
#include "AviSplitter.h"
#include "NullRenderer.h"
#include "filters/h264decode/KVH264.h"
#include "platform/dshow/streams.h"
#include "platform/kernel.h"

namespace {

// How long one play may take before the target calls it a hang: far beyond what any input of
// the corpus needs, so that only a graph that never ends reaches it.
constexpr auto kLongestPlay = std::chrono::seconds(60);

template <class Filter>
ComPtr<IBaseFilter> Make()
{
    HRESULT hr = S_OK;
    auto* filter = static_cast<Filter*>(Filter::CreateInstance(nullptr, &hr));
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(filter));
}

CMediaType FirstType(IPin* pin)
{
    CMediaType type;
    ComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* first = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &first, nullptr) == S_OK) {
        type = *first;
        DeleteMediaType(first);
    }
    return type;
}

// The graph of one input: the reader and the splitter, then a chain per splitter output.
class Player {
public:
    explicit Player(const std::wstring& path)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&m_graph))))
            return;
        m_graph->QueryInterface(IID_PPV_ARGS(&m_control));
        m_graph->QueryInterface(IID_PPV_ARGS(&m_events));
        m_graph->QueryInterface(IID_PPV_ARGS(&m_seeking));
        ComPtr<IMediaFilter> timing;
        if (SUCCEEDED(m_graph->QueryInterface(IID_PPV_ARGS(&timing))))
            timing->SetSyncSource(nullptr);

        ComPtr<IBaseFilter> reader = Make<sysfilters::CAsyncReader>();
        ComPtr<IBaseFilter> splitter = Make<sysfilters::CAviSplitter>();
        ComPtr<IFileSourceFilter> source;
        if (!reader || !splitter || FAILED(reader->QueryInterface(IID_PPV_ARGS(&source))))
            return;
        m_graph->AddFilter(reader.Get(), L"reader");
        m_graph->AddFilter(splitter.Get(), L"splitter");
        if (FAILED(source->Load(path.c_str(), nullptr)) ||
            FAILED(m_graph->Connect(Pin(reader.Get(), 0).Get(), Pin(splitter.Get(), 0).Get())))
            return;  // not an AVI libavformat can open: refused at the connection
        for (int index = 1;; ++index) {
            ComPtr<IPin> output = Pin(splitter.Get(), index);
            if (!output)
                break;
            Render(output.Get());
        }
        m_ready = true;
    }

    ~Player()
    {
        if (m_control)
            m_control->Stop();
    }

    // Plays to the end, seeks to the middle, plays to the end again.
    void PlayTwice()
    {
        if (!m_ready || FAILED(m_control->Run()))
            return;
        WaitForEnd();
        LONGLONG duration = 0;
        if (SUCCEEDED(m_seeking->GetDuration(&duration))) {
            LONGLONG middle = duration / 2;
            if (SUCCEEDED(m_seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning)))
                WaitForEnd();
        }
        m_control->Stop();
    }

private:
    // The filter's pin at the index, the input first.
    static ComPtr<IPin> Pin(IBaseFilter* filter, int index)
    {
        ComPtr<IEnumPins> pins;
        ComPtr<IPin> pin;
        if (FAILED(filter->EnumPins(&pins)) || (index > 0 && FAILED(pins->Skip(ULONG(index)))) ||
            pins->Next(1, &pin, nullptr) != S_OK)
            return nullptr;
        return pin;
    }

    // H.264 video through the decoder, sound through the wrapper, the rest (and what those do
    // not take) straight into a null renderer.
    void Render(IPin* output)
    {
        auto* renderer = new dshowtest::CNullRenderer();
        ComPtr<IBaseFilter> sink(static_cast<IBaseFilter*>(renderer));
        m_graph->AddFilter(sink.Get(), nullptr);
        const CMediaType type = FirstType(output);
        ComPtr<IBaseFilter> transform;
        if (IsEqualGUID(*type.Type(), MEDIATYPE_Video))
            transform = Make<KVH264>();
        else if (IsEqualGUID(*type.Type(), MEDIATYPE_Audio))
            transform = Make<sysfilters::CAcmWrapper>();
        if (transform) {
            m_graph->AddFilter(transform.Get(), nullptr);
            if (SUCCEEDED(m_graph->Connect(output, Pin(transform.Get(), 0).Get())) &&
                SUCCEEDED(m_graph->Connect(Pin(transform.Get(), 1).Get(), renderer->InputPin())))
                return;
            m_graph->RemoveFilter(transform.Get());  // and with it its connections
        }
        m_graph->Connect(output, renderer->InputPin());
    }

    // Waits until the play ends: every renderer finished, or the graph stopped on an error.
    void WaitForEnd()
    {
        const auto end = std::chrono::steady_clock::now() + kLongestPlay;
        while (std::chrono::steady_clock::now() < end) {
            LONG code = 0;
            LONG_PTR param1 = 0;
            LONG_PTR param2 = 0;
            if (m_events->GetEvent(&code, &param1, &param2, 100) != S_OK)
                continue;
            m_events->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                return;
        }
        std::fprintf(stderr, "avi_splitter_fuzz: a play did not end\n");
        __builtin_trap();
    }

    ComPtr<IGraphBuilder> m_graph;
    ComPtr<IMediaControl> m_control;
    ComPtr<IMediaEvent> m_events;
    ComPtr<IMediaSeeking> m_seeking;
    bool m_ready = false;
};

}  // namespace

// COM for the graph, and FFmpeg quiet about damaged input. The seeds, mkcard's AVI recordings,
// come from the fixtures folder that ctest names on the command line.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string native = "/tmp/avi_splitter_fuzz-" + std::to_string(getpid()) + ".avi";
    FILE* file = std::fopen(native.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        Player player(platform::ToWindowsPath(native));
        player.PlayTwice();
    }
    std::remove(native.c_str());
    return 0;
}
