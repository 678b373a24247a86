// KVH264DecodeFilter.ax as the viewer meets it: a library in the program's folder that shows
// only the four COM exports, registers as a filter that automatic graph building leaves alone,
// and makes a working decoder through its class factory, by class identifier or from the file.
#include <gtest/gtest.h>

#include "DecoderTesting.h"
#include "FilterChain.h"
#include "LibraryTesting.h"
#include "Playback.h"

using namespace h264test;

namespace {

// GetClassObjectProc has the signature of DllGetClassObject; PlainProc fits the three exports that
// take no arguments.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* PlainProc)();

// The library is loaded by its full path in the build's program folder. EXPECT lets a failed load
// be reported without aborting here, so each caller still checks the handle with its own ASSERT.
HMODULE LoadDecoderLibrary()
{
    HMODULE module = LoadLibraryW(LibraryPath("KVH264DecodeFilter.ax").c_str());
    EXPECT_NE(module, nullptr) << "KVH264DecodeFilter.ax does not load";
    return module;
}

// Plays normal.mp4 through a decoder made elsewhere: every picture must come out.
void ExpectDecodes(IBaseFilter* filter)
{
    // The clip supplies the media type, buffer size, frame duration and samples; a load failure
    // ends the test before any filter is built.
    Clip clip;
    ASSERT_TRUE(LoadClip("single/normal.mp4", &clip));
    auto* source = new CPushSource(clip.type, clip.bufferSize);
    auto* renderer = new dshowtest::CNullRenderer();
    // The chain runs source, filter under test and null renderer in that order; the pins are found
    // by the names "In" and "Out".
    FilterChain chain({source, filter, renderer});
    ASSERT_EQ(chain.Connect(source->OutputPin(), FindPin(filter, L"In").Get()), S_OK);
    ASSERT_EQ(chain.Connect(FindPin(filter, L"Out").Get(), renderer->InputPin()), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    for (const ClipSample& sample : clip.samples) {
        PushOptions options;
        options.start = sample.start;
        // Each sample lasts one frame: a start of 400000 with a frame duration of 400000 gives a
        // stop of 800000.
        options.stop = sample.start + clip.frameDuration;
        options.sync = sample.sync;
        ASSERT_EQ(source->Push(sample.data.data(), LONG(sample.data.size()), options), S_OK);
    }
    ASSERT_EQ(source->PushEndOfStream(), S_OK);
    // The count is read only after end of stream, so pictures the decoder still holds when the
    // last sample is pushed are counted too.
    EXPECT_EQ(renderer->SampleCount(), clip.samples.size());
}

}  // namespace

TEST(DecoderLibrary, ShowsOnlyTheComExports)
{
    HMODULE module = LoadDecoderLibrary();
    ASSERT_NE(module, nullptr);
    // The four COM entry points must resolve by name.
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
    // Internal names, the module's globals and a mangled C++ name among them, must not resolve.
    for (const char* name :
         {"DllMain", "DllEntryPoint", "AMovieDllRegisterServer2", "g_Templates", "g_cTemplates",
          "g_hInst", "_ZN6KVH26414CreateInstanceEP8IUnknownPi"}) {
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    }
}

TEST(DecoderLibrary, RegistersAFilterThatOnlyACallerByIdentifierUses)
{
    // The object lives until the end of the test, so registration, the reads, CoCreateInstance and
    // unregistration all use the same empty registry, and nothing written here outlasts the test.
    TemporaryRegistry registry;
    HMODULE module = LoadDecoderLibrary();
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(Export<PlainProc>(module, "DllRegisterServer")(), S_OK);

    const std::wstring server = ClassKey(CLSID_KVH264DecodeFilter);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server, nullptr),
              L"KESTROVAN H264 Decoding Filter");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server + L"\\InprocServer32", nullptr),
              LibraryPath("KVH264DecodeFilter.ax"));
    EXPECT_EQ(
        ReadRegistryString(HKEY_CLASSES_ROOT, server + L"\\InprocServer32", L"ThreadingModel"),
        L"Both");

    // The second registration is the instance key under the legacy filter category, where the
    // friendly name and the binary FilterData live.
    const std::wstring instance = FilterInstanceKey(CLSID_KVH264DecodeFilter);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, instance, L"FriendlyName"),
              L"KESTROVAN H264 Decoding Filter");
    const RegisteredFilter data =
        ReadFilterData(ReadRegistryValue(HKEY_CLASSES_ROOT, instance, L"FilterData"));
    // MERIT_DO_NOT_USE is the value that keeps automatic graph building from choosing the filter.
    EXPECT_EQ(data.merit, DWORD(MERIT_DO_NOT_USE));
    ASSERT_EQ(data.pins.size(), 2u);
    // Pin 0 carries no flags, so it is a plain input; pin 1 is flagged as an output and as a
    // renderer.
    EXPECT_EQ(data.pins[0].flags, 0u);
    EXPECT_EQ(data.pins[1].flags, DWORD(REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_RENDERER));
    for (const RegisteredPin& pin : data.pins) {
        ASSERT_EQ(pin.types.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(pin.types[0].first, MEDIATYPE_Video));
        // Each pin registers one type: major type video with a GUID_NULL subtype.
        EXPECT_TRUE(IsEqualGUID(pin.types[0].second, GUID_NULL));
    }

    // COM must be initialized before CoCreateInstance. The inner scope releases the filter before
    // unregistering and before CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(CLSID_KVH264DecodeFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&filter)),
                  S_OK);
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, CLSID_KVH264DecodeFilter));
        ExpectDecodes(filter.Get());
    }

    ASSERT_EQ(Export<PlainProc>(module, "DllUnregisterServer")(), S_OK);
    // "<missing>" is what the reader returns once a key or value is gone.
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server, nullptr), L"<missing>");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, instance, L"FriendlyName"), L"<missing>");
    ComPtr<IBaseFilter> gone;
    // Once the keys are removed, creation by class identifier must fail as not registered, even
    // though the module is still loaded.
    EXPECT_EQ(CoCreateInstance(CLSID_KVH264DecodeFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&gone)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

// When the class is not registered the viewer loads the file and asks its class factory.
TEST(DecoderLibrary, MakesDecodersThroughItsClassFactory)
{
    HMODULE module = LoadDecoderLibrary();
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<GetClassObjectProc>(module, "DllGetClassObject");
    auto canUnloadNow = Export<PlainProc>(module, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);

    ComPtr<IUnknown> other;
    // A class identifier the library does not serve is refused, here the filter category's GUID.
    EXPECT_EQ(getClassObject(CLSID_LegacyAmFilterCategory, IID_IUnknown,
                             reinterpret_cast<void**>(&other)),
              CLASS_E_CLASSNOTAVAILABLE);

    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_KVH264DecodeFilter, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory)),
                  S_OK);
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
        // The factory is released first, so the live filter alone must keep DllCanUnloadNow at
        // S_FALSE. Once the filter is released at the end of the scope, S_OK is expected.
        factory = nullptr;
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        ExpectDecodes(filter.Get());
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
}
