// The file reader, the AVI splitter and the audio wrapper on mkcard's AVI recordings (and its
// damaged ones), with the graph manager and recording renderers downstream.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "MediaTypes.h"
#include "NullRenderer.h"
#include "PushSource.h"
#include "SysFilterTesting.h"
#include "TempFolder.h"

using namespace systest;
using dshowtest::CNullRenderer;

namespace {

// REFERENCE_TIME counts 100 ns units, so kUnits is one second. ReadRequest also uses it to scale
// byte positions into sample times.
constexpr LONGLONG kUnits = 10000000;

// Reads the whole file into memory. If the file cannot be opened, the stream iterator starts at
// its end and the vector comes back empty.
std::vector<BYTE> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A sample of the reader's allocator asking for `length` bytes at `position`.
ComPtr<IMediaSample> ReadRequest(IMemAllocator* allocator, LONGLONG position, LONG length)
{
    // The byte range travels in the sample's times, scaled by kUnits, which is how
    // IAsyncReader::Request reads it. For example, position 1001 and length 333 give a start of
    // 10010000000 and a stop of 13340000000.
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = position * kUnits;
    REFERENCE_TIME stop = (position + length) * kUnits;
    sample->SetTime(&start, &stop);
    return sample;
}

// Loads a fixture into a new async reader. The pin and the IAsyncReader are fetched only when Load
// succeeded, so callers check loaded or reader before they use them.
struct Reader {
    explicit Reader(const std::string& fixture)
    {
        filter = Make<IBaseFilter>(CLSID_AsyncReader);
        ComPtr<IFileSourceFilter> source;
        EXPECT_EQ(filter->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
        loaded = source->Load(FixturePath(fixture).c_str(), nullptr);
        if (SUCCEEDED(loaded)) {
            pin = OutPin(filter.Get(), 0);
            pin->QueryInterface(IID_PPV_ARGS(&reader));
        }
    }
    ComPtr<IBaseFilter> filter;
    HRESULT loaded = E_FAIL;
    ComPtr<IPin> pin;
    ComPtr<IAsyncReader> reader;
};

TEST(AsyncReader, LoadsAFileAndReadsItByPositionThroughQueuedRequests)
{
    ComScope com;
    const std::string fixture = "avi/lines.avi";
    // The file's own bytes serve as the reference for every read. The file must exceed 4096 bytes
    // so that the first 4096-byte request lies wholly inside it.
    const std::vector<BYTE> bytes = FileBytes(Fixture(fixture));
    ASSERT_GT(bytes.size(), 4096u);
    Reader r(fixture);
    ASSERT_EQ(r.loaded, S_OK);
    ASSERT_TRUE(r.reader);

    ComPtr<IFileSourceFilter> source;
    r.filter->QueryInterface(IID_PPV_ARGS(&source));
    LPOLESTR name = nullptr;
    CMediaType type;
    // GetCurFile hands back a name the caller must free with CoTaskMemFree, which happens two
    // lines below, together with the type the reader declares for the file.
    ASSERT_EQ(source->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::wstring(name), FixturePath(fixture));
    CoTaskMemFree(name);
    EXPECT_TRUE(IsEqualGUID(*type.Type(), MEDIATYPE_Stream));
    EXPECT_TRUE(IsEqualGUID(*type.Subtype(), MEDIASUBTYPE_Avi));

    LONGLONG total = 0;
    LONGLONG available = 0;
    // Length reports the total size and how much is available. For a file wholly on disk, both
    // must equal the file's size.
    ASSERT_EQ(r.reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, LONGLONG(bytes.size()));
    EXPECT_EQ(available, total);

    BYTE head[12] = {};
    ASSERT_EQ(r.reader->SyncRead(0, 12, head), S_OK);
    EXPECT_EQ(std::memcmp(head, "RIFF", 4), 0);
    std::vector<BYTE> tail(64);
    // Asking for 64 bytes from 10 before the end runs 54 bytes past it, and the short read is
    // reported as S_FALSE.
    EXPECT_EQ(r.reader->SyncRead(total - 10, 64, tail.data()), S_FALSE) << "past the end";

    // Four buffers of 4096 bytes, with alignment 1 and no prefix. Every one of the four cases
    // below can hold a buffer while all four wait in the queue together.
    ALLOCATOR_PROPERTIES props{4, 4096, 1, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(r.reader->RequestAllocator(nullptr, &props, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    struct Case {
        LONGLONG position;
        LONG length;
        HRESULT result;
    };
    // The cases are a whole buffer from the start and an odd offset and length. Then comes a read
    // that runs out 100 bytes in, and one that starts 50 bytes past the end. Both of the last two
    // complete with S_FALSE.
    const Case cases[] = {{0, 4096, S_OK},
                          {1001, 333, S_OK},
                          {LONGLONG(bytes.size()) - 100, 4096, S_FALSE},
                          {LONGLONG(bytes.size()) + 50, 16, S_FALSE}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ComPtr<IMediaSample> sample =
            ReadRequest(allocator.Get(), cases[i].position, cases[i].length);
        // The case's index goes in as the user value, so a completion can be matched to its case
        // whatever order the reader finishes in.
        ASSERT_EQ(r.reader->Request(sample.Get(), DWORD_PTR(i)), S_OK);
    }
    for (size_t n = 0; n < std::size(cases); ++n) {
        ComPtr<IMediaSample> done;
        DWORD_PTR user = 99;
        // Each wait is bounded at 5 seconds. A missing sample fails the test instead of hanging
        // it.
        const HRESULT hr = r.reader->WaitForNext(5000, &done, &user);
        ASSERT_TRUE(done) << "request " << n;
        ASSERT_LT(user, std::size(cases));
        const Case& c = cases[user];
        EXPECT_EQ(hr, c.result) << "request " << user;
        // The reader returns only what lies between the position and the end of the file, capped
        // at the length asked for. For size-100 with 4096 that is 100 bytes; for size+50 the value
        // -50 clamps to 0.
        const LONGLONG expected =
            std::clamp<LONGLONG>(LONGLONG(bytes.size()) - c.position, 0, c.length);
        EXPECT_EQ(done->GetActualDataLength(), expected) << "request " << user;
        BYTE* data = nullptr;
        done->GetPointer(&data);
        if (expected > 0)
            EXPECT_EQ(std::memcmp(data, bytes.data() + c.position, size_t(expected)), 0);
    }
    ComPtr<IMediaSample> none;
    DWORD_PTR user = 0;
    // All four requests have come back, so a zero-wait call has nothing to return and times out.
    EXPECT_EQ(r.reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
    allocator->Decommit();
}

TEST(AsyncReader, FlushHandsBackWhatWasQueuedAndRefusesNewRequests)
{
    ComScope com;
    Reader r("avi/lines.avi");
    ASSERT_TRUE(r.reader);
    // Eight buffers let all six requests below be queued without any of them waiting for a buffer.
    ALLOCATOR_PROPERTIES props{8, 1024, 1, 0};
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(r.reader->RequestAllocator(nullptr, &props, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(r.reader->Request(ReadRequest(allocator.Get(), i * 1024, 1024).Get(), 0), S_OK);
    // Once flushing, the reader hands queued requests back without waiting. After the last one,
    // WaitForNext returns VFW_E_WRONG_STATE with no sample, which ends the loop even with an
    // INFINITE wait.
    ASSERT_EQ(r.reader->BeginFlush(), S_OK);
    int returned = 0;
    for (;;) {
        ComPtr<IMediaSample> sample;
        DWORD_PTR user = 0;
        const HRESULT hr = r.reader->WaitForNext(INFINITE, &sample, &user);  // must not block
        if (!sample) {
            EXPECT_EQ(hr, VFW_E_WRONG_STATE);
            break;
        }
        ++returned;
    }
    // All six come back, whether or not they were read before the flush.
    EXPECT_EQ(returned, 6);
    // A new request is refused between BeginFlush and EndFlush, and accepted again after EndFlush
    // with its user value 7 intact.
    EXPECT_EQ(r.reader->Request(ReadRequest(allocator.Get(), 0, 16).Get(), 0), VFW_E_WRONG_STATE);
    ASSERT_EQ(r.reader->EndFlush(), S_OK);
    EXPECT_EQ(r.reader->Request(ReadRequest(allocator.Get(), 0, 16).Get(), 7), S_OK);
    ComPtr<IMediaSample> sample;
    DWORD_PTR user = 0;
    EXPECT_EQ(r.reader->WaitForNext(5000, &sample, &user), S_OK);
    EXPECT_EQ(user, DWORD_PTR(7));
    // The sample is released before Decommit, so its buffer is back in the allocator when the
    // allocator shuts down.
    sample = nullptr;
    allocator->Decommit();
}

TEST(AsyncReader, RefusesWhatCannotBeRead)
{
    ComScope com;
    // A fresh reader has no file: GetCurFile fails, and a null name is E_POINTER. A missing file
    // and a folder both fail to load, and a second Load after a successful one is E_UNEXPECTED.
    ComPtr<IBaseFilter> filter = Make<IBaseFilter>(CLSID_AsyncReader);
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&source)), S_OK);
    LPOLESTR name = nullptr;
    EXPECT_EQ(source->GetCurFile(&name, nullptr), E_FAIL);
    EXPECT_EQ(source->Load(nullptr, nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(source->Load(FixturePath("avi/missing.avi").c_str(), nullptr)));
    EXPECT_TRUE(FAILED(source->Load(FixturePath("avi").c_str(), nullptr))) << "a folder";
    ASSERT_EQ(source->Load(FixturePath("avi/lines.avi").c_str(), nullptr), S_OK);
    EXPECT_EQ(source->Load(FixturePath("avi/lines.avi").c_str(), nullptr), E_UNEXPECTED);
}

// A graph of the reader and the splitter on one file, connected when the file allows.
struct SplitterGraph {
    // A fixture name is turned into its full path. The path constructor also takes files the test
    // writes itself.
    explicit SplitterGraph(const std::string& fixture) : SplitterGraph(FixturePath(fixture)) {}
    explicit SplitterGraph(const std::wstring& path)
    {
        graph = Make<IGraphBuilder>(CLSID_FilterGraph);
        reader = Make<IBaseFilter>(CLSID_AsyncReader);
        splitter = Make<IBaseFilter>(CLSID_AviSplitter);
        graph->AddFilter(reader.Get(), L"DirectShow Async File Source");
        graph->AddFilter(splitter.Get(), L"DirectShow AVI Splitter");
        ComPtr<IFileSourceFilter> source;
        reader->QueryInterface(IID_PPV_ARGS(&source));
        loaded = source->Load(path.c_str(), nullptr);
        // The reader is connected to the splitter only when the file loaded. Otherwise connected
        // keeps E_FAIL, and tests treat that the same as a refused connection.
        if (SUCCEEDED(loaded))
            connected = graph->Connect(OutPin(reader.Get(), 0).Get(), InPin(splitter.Get()).Get());
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        graph->QueryInterface(IID_PPV_ARGS(&seeking));
    }
    // Whatever state a test leaves the graph in, it is stopped here. The check guards the case
    // where the graph gave no IMediaControl.
    ~SplitterGraph()
    {
        if (control)
            control->Stop();
    }

    // A recording renderer on the splitter's output `index`, through `through` when given.
    CNullRenderer* Render(size_t index, IBaseFilter* through = nullptr)
    {
        // keep holds a reference while the renderer is added and connected. Afterwards the graph's
        // own reference keeps it alive, which is why the raw pointer returned can still be used.
        auto* renderer = new CNullRenderer();
        renderer->SetKeptBytes(4);
        ComPtr<IBaseFilter> keep(static_cast<IBaseFilter*>(renderer));
        graph->AddFilter(renderer, nullptr);
        ComPtr<IPin> out = OutPin(splitter.Get(), index);
        // An optional filter goes between the splitter and the renderer, such as the ACM wrapper
        // for sound. The renderer then connects to that filter's first output.
        if (through) {
            graph->AddFilter(through, nullptr);
            EXPECT_EQ(graph->Connect(out.Get(), InPin(through).Get()), S_OK);
            out = OutPin(through, 0);
        }
        EXPECT_EQ(graph->Connect(out.Get(), renderer->InputPin()), S_OK);
        return renderer;  // the graph holds it
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> reader;
    ComPtr<IBaseFilter> splitter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    HRESULT loaded = E_FAIL;
    HRESULT connected = E_FAIL;
};

TEST(AviSplitter, MakesOnePinPerStreamWithTheTypesAUserOfTheSplitterSees)
{
    ComScope com;
    SplitterGraph g("avi/lines.avi");
    ASSERT_EQ(g.connected, S_OK);
    // The fixture has three streams, and each gets its own output pin in stream order: video,
    // sound and text.
    auto outputs = Pins(g.splitter.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(outputs.size(), 3u);
    const wchar_t* names[] = {L"Stream 00", L"Stream 01", L"Stream 02"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(PinName(outputs[i].Get()), names[i]);

    auto firstType = [](IPin* pin) {
        CMediaType type;
        ComPtr<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* got = nullptr;
        if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &got, nullptr) == S_OK) {
            type = *got;
            DeleteMediaType(got);
        }
        return type;
    };
    const CMediaType video = firstType(outputs[0].Get());
    EXPECT_TRUE(IsEqualGUID(*video.Type(), MEDIATYPE_Video));
    EXPECT_TRUE(
        IsEqualGUID(*video.Subtype(), sysfilters::FourCCGuid(MAKEFOURCC('H', '2', '6', '4'))));
    ASSERT_TRUE(IsEqualGUID(*video.FormatType(), FORMAT_VideoInfo));
    // AvgTimePerFrame 666666 is kUnits/15 truncated, which is 15 pictures a second. That matches
    // the 45 pictures the playing tests expect over 3 seconds.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(video.Format());
    EXPECT_EQ(vih->bmiHeader.biWidth, 320);
    EXPECT_EQ(vih->bmiHeader.biHeight, 180);
    EXPECT_EQ(vih->bmiHeader.biCompression, MAKEFOURCC('H', '2', '6', '4'));
    EXPECT_EQ(vih->AvgTimePerFrame, 666666);

    const CMediaType audio = firstType(outputs[1].Get());
    EXPECT_TRUE(IsEqualGUID(*audio.Type(), MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(*audio.Subtype(), MEDIASUBTYPE_PCM));
    // WaveFormat yields null when the type carries no wave format, so the ASSERT stops the test
    // before any dereference.
    const WAVEFORMATEX* wfx = sysfilters::WaveFormat(audio);
    ASSERT_TRUE(wfx);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx->nChannels, 2);
    EXPECT_EQ(wfx->nSamplesPerSec, 16000u);
    EXPECT_EQ(wfx->wBitsPerSample, 16);

    EXPECT_TRUE(IsEqualGUID(*firstType(outputs[2].Get()).Type(), MEDIATYPE_Text));

    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> pinSeeking;
    ASSERT_EQ(outputs[0]->QueryInterface(IID_PPV_ARGS(&pinSeeking)), S_OK);
    ASSERT_EQ(pinSeeking->GetDuration(&duration), S_OK);
    // The duration comes through the first output pin's IMediaSeeking and must lie within 0.1 s of
    // 3 s.
    EXPECT_NEAR(double(duration), 3.0 * kUnits, 0.1 * kUnits);

    // Letting go of the file takes the output pins away.
    ASSERT_EQ(g.graph->Disconnect(InPin(g.splitter.Get()).Get()), S_OK);
    // Disconnecting the reader's side too leaves no pins on the splitter, so none of them may
    // survive losing the file.
    g.graph->Disconnect(OutPin(g.reader.Get(), 0).Get());
    EXPECT_TRUE(Pins(g.splitter.Get(), PINDIR_OUTPUT).empty());
}

TEST(AviSplitter, RefusesAFileThatIsNoAviAtItsInputConnection)
{
    ComScope com;
    // A fixture the reader itself cannot load is skipped, because only the splitter's refusal is
    // under test.
    for (const char* fixture : {"single/normal.mp4", "single/empty.mp4", "single/truncated.mp4"}) {
        SplitterGraph g(fixture);
        if (FAILED(g.loaded))
            continue;
        EXPECT_TRUE(FAILED(g.connected)) << fixture;
        EXPECT_TRUE(Pins(g.splitter.Get(), PINDIR_OUTPUT).empty()) << fixture;
    }
}

TEST(AviSplitter, PlaysEveryStreamToItsEndWithTheSoundThroughTheWrapper)
{
    ComScope com;
    SplitterGraph g("avi/lines.avi");
    ASSERT_EQ(g.connected, S_OK);
    CNullRenderer* video = g.Render(0);
    ComPtr<IBaseFilter> wrapper = Make<IBaseFilter>(CLSID_ACMWrapper);
    CNullRenderer* sound = g.Render(1, wrapper.Get());
    ComPtr<IMediaFilter> timing;
    g.graph->QueryInterface(IID_PPV_ARGS(&timing));
    // With no reference clock, the renderers take samples as soon as they arrive, so 3 seconds of
    // recording play in far less time.
    timing->SetSyncSource(nullptr);  // as fast as the filters go
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events.Get(), EC_COMPLETE, 20000));

    const auto pictures = video->Samples();
    // 45 pictures is 3 s at 15 a second. Picture i starts at i*kUnits/15, so picture 1 starts at
    // 666666. Every 15th picture, one a second, is a sync point.
    ASSERT_EQ(pictures.size(), 45u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].start, REFERENCE_TIME(i) * kUnits / 15) << "picture " << i;
        EXPECT_EQ(pictures[i].syncPoint, i % 15 == 0) << "picture " << i;
    }
    EXPECT_TRUE(pictures[0].discontinuity);

    const auto blocks = sound->Samples();
    ASSERT_FALSE(blocks.empty());
    LONGLONG bytes = 0;
    REFERENCE_TIME expectedStart = 0;
    // Each sound block must start within 10 units (1 µs) of where the previous one stopped. The
    // total is 3 s × 16000 frames × 4 bytes (2 channels of 16 bits), which is 192000 bytes.
    for (const auto& block : blocks) {
        EXPECT_NEAR(double(block.start), double(expectedStart), 10.0) << "sound runs on";
        expectedStart = block.stop;
        bytes += block.length;
    }
    EXPECT_EQ(bytes, 3 * 16000 * 4);
}

TEST(AviSplitter, SeeksToTheKeyFrameBeforeThePositionWhilePaused)
{
    ComScope com;
    SplitterGraph g("avi/lines.avi");
    ASSERT_EQ(g.connected, S_OK);
    CNullRenderer* video = g.Render(0);
    ComPtr<IMediaFilter> timing;
    g.graph->QueryInterface(IID_PPV_ARGS(&timing));
    timing->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    // The seek is made while paused, once the first picture has reached the renderer, so the
    // splitter is already delivering when the position changes.
    ASSERT_TRUE(video->WaitForSamples(1));
    video->SetHold(true);
    LONGLONG target = 15 * kUnits / 10;  // 1.5 s: the key frame before it is at 1 s
    video->ClearRecords();
    ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning),
              S_OK);
    video->SetHold(false);
    ASSERT_TRUE(g.control->Run() >= 0);
    ASSERT_TRUE(WaitForEvent(g.events.Get(), EC_COMPLETE, 20000));
    // A picture held before the seek may be recorded as the flush lets it go: the new
    // position starts at the discontinuity.
    auto all = video->Samples();
    // Records before the first discontinuity belong to the old position and are dropped.
    auto first =
        std::find_if(all.begin(), all.end(), [](const auto& p) { return p.discontinuity; });
    const std::vector<dshowtest::SampleRecord> pictures(first, all.end());
    // 30 pictures run from the key frame at 1 s (picture 15) to picture 44. Times are relative to
    // 1.5 s, so the key frame is at -5000000. Picture 8 is at 5333333 - 5000000, which is 333333.
    ASSERT_EQ(pictures.size(), 30u) << "from the key frame at 1 s to the end";
    EXPECT_TRUE(pictures[0].syncPoint);
    EXPECT_EQ(pictures[0].start, -5000000) << "before the position: negative times";
    EXPECT_EQ(pictures[8].start, LONGLONG(8) * kUnits / 15 - 5000000);
}

TEST(AviSplitter, DamagedRecordingsFailAtTheConnectionOrEndEarly)
{
    ComScope com;
    for (const char* fixture : {"avi/short.avi", "avi/pastend.avi", "avi/hugeindex.avi",
                                "avi/sizes.avi", "avi/lowercase.avi", "avi/undeclared.avi"}) {
        // SCOPED_TRACE names the fixture in every failure inside this loop, since the checks are
        // shared by all six files.
        SCOPED_TRACE(fixture);
        SplitterGraph g(fixture);
        ASSERT_EQ(g.loaded, S_OK);
        // Chunks of a stream the header does not declare are passed over.
        const bool undeclared = std::string(fixture) == "avi/undeclared.avi";
        // A damaged file may fail at the connection, except the one with an undeclared stream,
        // which must connect.
        if (FAILED(g.connected)) {
            EXPECT_FALSE(undeclared);
            continue;  // a clear error from the input connection
        }
        auto outputs = Pins(g.splitter.Get(), PINDIR_OUTPUT);
        ASSERT_FALSE(outputs.empty());
        std::vector<CNullRenderer*> renderers;
        for (size_t i = 0; i < outputs.size(); ++i)
            renderers.push_back(g.Render(i));
        ComPtr<IMediaFilter> timing;
        g.graph->QueryInterface(IID_PPV_ARGS(&timing));
        timing->SetSyncSource(nullptr);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        EXPECT_TRUE(WaitForEvent(g.events.Get(), EC_COMPLETE, 20000));
        // Whatever the damage lets through lies on the recording's own timeline, in order.
        REFERENCE_TIME previous = -1;
        for (const auto& picture : renderers[0]->Samples()) {
            EXPECT_GT(picture.start, previous);
            EXPECT_LE(picture.start, 3 * kUnits);
            previous = picture.start;
        }
        if (undeclared) {
            EXPECT_EQ(outputs.size(), 3u) << "no pin for the undeclared stream";
            // The undeclared stream's chunks must not disturb the video: all 45 pictures of the 3
            // s arrive.
            EXPECT_EQ(renderers[0]->Samples().size(), 45u) << "every picture of the 3 s";
        }
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
}

// Writes `fixture` to `out` with the scale and rate of its first stream header of the type
// (a FOURCC, "vids" or "auds") replaced; false when the file has no such header.
bool WriteWithTimeScale(const std::string& fixture, const std::string& out, const char* type,
                        uint32_t scale, uint32_t rate)
{
    // Scans byte by byte for "strh" followed, eight bytes on, by the wanted type, and patches only
    // the first match. Requiring at+36 within the file keeps the rate's four bytes in range.
    std::vector<BYTE> bytes = FileBytes(Fixture(fixture));
    // Writes little-endian: 0x01020304 becomes 04 03 02 01 at at..at+3.
    auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = BYTE(value >> (8 * i));
    };
    // "strh", its size, then fccType, fccHandler, flags, priority and language, initial
    // frames, scale and rate.
    for (size_t at = 0; at + 36 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], "strh", 4) != 0 || std::memcmp(&bytes[at + 8], type, 4) != 0)
            continue;
        // From "strh", scale lies at offset 28 and rate at 32, per the field list above.
        put(at + 28, scale);
        put(at + 32, rate);
        // The output file is written only when a header was found, so a false return leaves out
        // unwritten.
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return true;
    }
    return false;
}

// A stream header may give a time unit that puts ordinary timestamps beyond what 64 bits of
// 100 ns hold (a scale of 0xFFFFFFFF per second), far past the recording's end, or next to
// nothing. Such a recording plays to its end and again after a seek past its start; a chunk
// carries a time that can be counted with or none, and the stream whose header is sound keeps
// every chunk at its own time.
TEST(AviSplitter, PlaysAndSeeksRecordingsWhoseStreamHeadersGiveExtremeTimeUnits)
{
    ComScope com;
    testsupport::TempFolder folder("avi-time-units");
    const struct {
        const char* name;
        const char* type;
        uint32_t scale;
        uint32_t rate;
    } cases[] = {
        {"sound, 0xFFFFFFFF seconds a unit", "auds", 0xFFFFFFFF, 1},
        {"sound, 0x7FFFFFFF seconds a unit", "auds", 0x7FFFFFFF, 1},
        {"sound, 1/0xFFFFFFFF second a unit", "auds", 1, 0xFFFFFFFF},
        {"sound, 0xFFFFFFFF/0xFFFFFFFF", "auds", 0xFFFFFFFF, 0xFFFFFFFF},
        {"video, 0xFFFFFFFF seconds a unit", "vids", 0xFFFFFFFF, 1},
        {"video, 1/0xFFFFFFFF second a unit", "vids", 1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When the sound header is altered, the untouched video's times are checked. When the
        // video header is altered, the untouched sound's total bytes are checked instead.
        const bool soundLies = std::strcmp(c.type, "auds") == 0;
        // Cases of the same type reuse one path. Each iteration's graph is gone before the next
        // case rewrites the file.
        const std::string path = folder.Native(std::string(c.type) + ".avi");
        ASSERT_TRUE(WriteWithTimeScale("avi/lines.avi", path, c.type, c.scale, c.rate));
        // The reader is given the file as a Windows-style path.
        SplitterGraph g(platform::ToWindowsPath(path));
        ASSERT_EQ(g.connected, S_OK);
        CNullRenderer* video = g.Render(0);
        CNullRenderer* sound = g.Render(1);
        ComPtr<IMediaFilter> timing;
        g.graph->QueryInterface(IID_PPV_ARGS(&timing));
        timing->SetSyncSource(nullptr);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(WaitForEvent(g.events.Get(), EC_COMPLETE, 20000));
        if (soundLies) {
            const auto pictures = video->Samples();
            ASSERT_EQ(pictures.size(), 45u);
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(pictures[i].start, REFERENCE_TIME(i) * kUnits / 15) << i;
        } else {
            LONGLONG bytes = 0;
            for (const auto& block : sound->Samples())
                bytes += block.length;
            EXPECT_EQ(bytes, 3 * 16000 * 4) << "all the sound";
        }

        video->ClearRecords();
        sound->ClearRecords();
        LONGLONG target = 15 * kUnits / 10;
        // The graph is still running after EC_COMPLETE, so the seek replays from 1.5 s and must
        // raise EC_COMPLETE again.
        ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
                  S_OK);
        ASSERT_TRUE(WaitForEvent(g.events.Get(), EC_COMPLETE, 20000)) << "played again";
        // Only samples whose times were set need start before stop. A sample may carry no time at
        // all.
        for (CNullRenderer* renderer : {video, sound})
            for (const auto& sample : renderer->Samples())
                if (SUCCEEDED(sample.timeResult))
                    EXPECT_LT(sample.start, sample.stop);
        if (soundLies) {
            const auto pictures = video->Samples();
            ASSERT_EQ(pictures.size(), 30u) << "from the key frame at 1 s to the end";
            for (size_t i = 0; i < pictures.size(); ++i)
                EXPECT_EQ(pictures[i].start, REFERENCE_TIME(i) * kUnits / 15 - 5000000) << i;
        }
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
}

// Compressed sound as a camera writes it, encoded here with libavcodec, decoded by the
// wrapper.
TEST(AcmWrapper, DecodesCompressedSoundToSixteenBitPcm)
{
    ComScope com;
    struct Case {
        const char* encoder;
        WORD tag;
        AVSampleFormat format;
    };
    // Each case pairs an encoder with the wave format tag the splitter-side type will carry and
    // the sample layout the encoder is fed.
    const Case cases[] = {{"adpcm_ima_wav", 0x11, AV_SAMPLE_FMT_S16P},
                          {"libmp3lame", 0x55, AV_SAMPLE_FMT_S16P},
                          {"aac", 0xFF, AV_SAMPLE_FMT_FLTP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
        // An encoder missing from this FFmpeg skips its case, as does one that rejects the layout
        // or fails to open.
        if (!codec)
            continue;  // not in this FFmpeg
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->sample_rate = 44100;
        av_channel_layout_default(&enc->ch_layout, 2);
        enc->sample_fmt = c.format;
        enc->bit_rate = 128000;
        // The global-header flag puts the codec setup into extradata. The code after the loop
        // appends it after the WAVEFORMATEX and counts it in cbSize.
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        bool supported = false;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            supported = supported || *f == c.format;
        if (!supported || avcodec_open2(enc, codec, nullptr) < 0) {
            avcodec_free_context(&enc);
            continue;
        }
        // A second of a 1 kHz tone at half scale.
        std::vector<std::vector<BYTE>> packets;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        // When the encoder leaves frame_size at zero, 1024 samples a frame are used. With 1024, 44
        // frames (45056 samples) are sent to cover the 44100.
        const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
        int64_t done = 0;
        // Collects every packet the encoder has ready. It runs after each frame and after the
        // final flush.
        auto drain = [&] {
            while (avcodec_receive_packet(enc, packet) == 0) {
                packets.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        while (done < 44100) {
            frame->nb_samples = frameSize;
            frame->format = c.format;
            av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            frame->sample_rate = 44100;
            av_frame_get_buffer(frame, 0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frameSize; ++i) {
                    // A half-scale sine becomes at most 16383 as 16 bits, which the peak check
                    // below expects within 3000.
                    const double v = 0.5 * std::sin(2 * M_PI * 1000 * double(done + i) / 44100);
                    if (c.format == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(frame->data[ch])[i] = float(v);
                    else
                        reinterpret_cast<int16_t*>(frame->data[ch])[i] = int16_t(v * 32767);
                }
            frame->pts = done;
            avcodec_send_frame(enc, frame);
            drain();
            av_frame_unref(frame);
            done += frameSize;
        }
        // A null frame flushes the encoder, and the last drain takes the packets it still held.
        avcodec_send_frame(enc, nullptr);
        drain();
        std::vector<BYTE> format(sizeof(WAVEFORMATEX) + size_t(enc->extradata_size));
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = c.tag;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = 44100;
        wfx.nBlockAlign = WORD(enc->block_align);
        wfx.wBitsPerSample = WORD(enc->bits_per_coded_sample);
        // 16000 bytes a second is the 128000 bit/s given to the encoder, divided by 8.
        wfx.nAvgBytesPerSec = 16000;
        wfx.cbSize = WORD(enc->extradata_size);
        std::memcpy(format.data(), &wfx, sizeof wfx);
        if (enc->extradata_size > 0)
            std::memcpy(format.data() + sizeof wfx, enc->extradata, size_t(enc->extradata_size));
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&enc);

        CMediaType type;
        type.SetType(&MEDIATYPE_Audio);
        const GUID subtype = sysfilters::FourCCGuid(c.tag);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_WaveFormatEx);
        type.SetFormat(format.data(), ULONG(format.size()));
        auto* source = new h264test::CPushSource(type, 64 * 1024, 2);
        ComPtr<IBaseFilter> keepSource(static_cast<IBaseFilter*>(source));
        ComPtr<IBaseFilter> wrapper = Make<IBaseFilter>(CLSID_ACMWrapper);
        auto* sink = new CNullRenderer();
        ComPtr<IBaseFilter> keepSink(static_cast<IBaseFilter*>(sink));
        sink->SetKeptBytes(1 << 20);
        ComPtr<IGraphBuilder> graph = Make<IGraphBuilder>(CLSID_FilterGraph);
        graph->AddFilter(source, L"source");
        graph->AddFilter(wrapper.Get(), L"wrapper");
        graph->AddFilter(sink, L"sink");
        ASSERT_EQ(graph->Connect(source->OutputPin(), InPin(wrapper.Get()).Get()), S_OK);
        ASSERT_EQ(graph->Connect(OutPin(wrapper.Get(), 0).Get(), sink->InputPin()), S_OK);
        CMediaType out;
        OutPin(wrapper.Get(), 0)->ConnectionMediaType(&out);
        const WAVEFORMATEX* pcm = sysfilters::WaveFormat(out);
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(pcm->wBitsPerSample, 16);
        EXPECT_EQ(pcm->nChannels, 2);
        EXPECT_EQ(pcm->nSamplesPerSec, 44100u);
        ComPtr<IMediaFilter> timing;
        graph->QueryInterface(IID_PPV_ARGS(&timing));
        timing->SetSyncSource(nullptr);
        ComPtr<IMediaControl> control;
        graph->QueryInterface(IID_PPV_ARGS(&control));
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Only the first packet is timed, from 0 to 1. Later packets go untimed, and the wrapper
        // counts their times on from the first.
        REFERENCE_TIME t = 0;
        for (const auto& p : packets) {
            h264test::PushOptions options;
            options.start = t;
            options.stop = t + 1;
            options.sync = true;
            EXPECT_EQ(source->Push(p.data(), LONG(p.size()), options), S_OK);
            t = -1;  // the wrapper counts on from the first time
            options.timed = false;
        }
        source->PushEndOfStream();
        ASSERT_TRUE(sink->WaitForEndOfStream());
        // Each PCM frame is 4 bytes, 2 channels of 16 bits. The peak reads the kept data as
        // little-endian signed samples. The 3000-frame tolerance covers the encoder's padding,
        // since 45056 samples were encoded for a 44100 expectation.
        LONGLONG frames = 0;
        int peak = 0;
        for (const auto& s : sink->Samples()) {
            frames += s.length / 4;
            for (size_t i = 0; i + 1 < s.data.size(); i += 2)
                peak = std::max(peak, std::abs(int(int16_t(s.data[i] | (s.data[i + 1] << 8)))));
        }
        EXPECT_NEAR(double(frames), 44100.0, 3000.0);
        EXPECT_NEAR(peak, 16384, 3000) << "the tone's level";
        control->Stop();
    }
}

}  // namespace
