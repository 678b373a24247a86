// KVMP4DualSourceFilter.ax as an in-process server: what DllRegisterServer writes into the
// registry (kept in a temporary folder), creation by class identifier through COM, creation
// from the file by its bare name as the viewer does when the class is not registered, and
// unregistration.
#include <cstring>

#include "RegistryReader.h"
#include "SourceTesting.h"
#include "platform/testing.h"

using namespace sourcetest;

namespace {

using testsupport::ReadRegistryString;
using testsupport::ReadRegistryValue;

// The class key under HKEY_CLASSES_ROOT: its default value holds the filter's display name, and
// its InprocServer32 subkey names the library and its threading model.
std::wstring ClassKey()
{
    return L"CLSID\\" + platform::GuidToString(CLSID_KVMP4DualSourceFilter);
}

// The filter's entry under the legacy filter category's Instance key, where registration writes
// FriendlyName, CLSID and the FilterData blob.
std::wstring InstanceKey()
{
    return L"CLSID\\" + platform::GuidToString(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
           platform::GuidToString(CLSID_KVMP4DualSourceFilter);
}

// Copies a T out of the blob with memcpy, so an offset need not be aligned for T. An offset that
// would run past the end yields a value-initialised T instead of a read beyond the vector, so a
// short blob only fails the comparisons.
template <class T>
T At(const std::vector<BYTE>& bytes, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Finds an export in the module that FilterLibrary loaded from the build tree and casts it to the
// caller's function type, so the tests call DllRegisterServer and the other entry points directly.
template <class Proc>
Proc Export(const char* name)
{
    return reinterpret_cast<Proc>(GetProcAddress(FilterLibrary(), name));
}

class DualSourceRegistration : public ::testing::Test {
protected:
    // The home folder is redirected before CoInitialize, so each test starts with a fresh
    // registry. The first CoCreateInstance in the class-identifier test relies on this to find the
    // class unregistered; CoUninitialize in TearDown balances the call.
    void SetUp() override
    {
        platform::testing::SetHomeFolder(m_home.Path().string());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    // A member, so the folder lives through TearDown and is removed when the fixture object is
    // destroyed.
    TempFolder m_home;
};

}  // namespace

TEST_F(DualSourceRegistration, WritesTheServerAndTheFilterData)
{
    ASSERT_EQ(Export<LPFNREGISTERSERVER>("DllRegisterServer")(), S_OK);

    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ClassKey(), L""),
              L"KESTROVAN Black Box MP4 Dual Source");
    const std::wstring server = ClassKey() + L"\\InprocServer32";
    const std::string library =
        platform::ToNativePath(ReadRegistryString(HKEY_CLASSES_ROOT, server, L""));
    EXPECT_EQ(fs::path(library).filename(), "KVMP4DualSourceFilter.ax");
    EXPECT_TRUE(fs::equivalent(
        library, std::string(std::getenv("KV_BUILD_DIR")) + "/bin/KVMP4DualSourceFilter.ax"));
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server, L"ThreadingModel"), L"Both");

    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, InstanceKey(), L"FriendlyName"),
              L"KESTROVAN Black Box MP4 Dual Source");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, InstanceKey(), L"CLSID"),
              platform::GuidToString(CLSID_KVMP4DualSourceFilter));
    const std::vector<BYTE> data =
        ReadRegistryValue(HKEY_CLASSES_ROOT, InstanceKey(), L"FilterData");
    // The blob laid out as checked below is 12 header bytes (three DWORDs: 1, the merit, the pin
    // count 4) followed by 40 bytes per pin (the output flag, a DWORD 1, then a major-type GUID
    // and a subtype GUID of 16 bytes each): 12 + 4 × 40 = 172 bytes.
    ASSERT_EQ(data.size(), 12u + 4 * (8 + 32));
    EXPECT_EQ(At<DWORD>(data, 0), 1u);
    EXPECT_EQ(At<DWORD>(data, 4), DWORD(MERIT_DO_NOT_USE));
    EXPECT_EQ(At<DWORD>(data, 8), 4u);
    for (size_t pin = 0; pin < 4; ++pin) {
        SCOPED_TRACE(pin);
        const size_t at = 12 + pin * 40;
        EXPECT_EQ(At<DWORD>(data, at), DWORD(REG_PINFLAG_B_OUTPUT));
        EXPECT_EQ(At<DWORD>(data, at + 4), 1u);
        // Even pins carry video and odd pins audio, the same alternation as the pin names after
        // Load: Front Video, Front Audio, Rear Video, Rear Audio.
        EXPECT_EQ(At<GUID>(data, at + 8), pin % 2 == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio);
        EXPECT_EQ(At<GUID>(data, at + 24), MEDIASUBTYPE_None);
    }

    // After unregistration, the class key's default value reads back as the reader's "<missing>"
    // marker and FilterData comes back as an empty vector.
    ASSERT_EQ(Export<LPFNREGISTERSERVER>("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ClassKey(), L""), L"<missing>");
    EXPECT_TRUE(ReadRegistryValue(HKEY_CLASSES_ROOT, InstanceKey(), L"FilterData").empty());
}

TEST_F(DualSourceRegistration, CreatedByClassIdentifierOnlyWhileRegistered)
{
    ComPtr<IBaseFilter> filter;
    // Nothing is registered yet in this test's fresh registry, so COM cannot resolve the class
    // identifier.
    EXPECT_EQ(CoCreateInstance(CLSID_KVMP4DualSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(Export<LPFNREGISTERSERVER>("DllRegisterServer")(), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_KVMP4DualSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    ComPtr<IFileSourceFilter> source = Query<IFileSourceFilter>(filter.Get());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Load(Fixture(kPairFront).c_str(), nullptr), S_OK);
    EXPECT_EQ(Pins(filter.Get()).size(), 4u);
    // The library reports S_FALSE while any object it created is alive; once both pointers to the
    // one filter are released, the count falls to zero and it reports S_OK.
    EXPECT_EQ(Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(), S_FALSE) << "a filter lives";
    source = nullptr;
    filter = nullptr;
    EXPECT_EQ(Export<LPFNCANUNLOADNOW>("DllCanUnloadNow")(), S_OK);

    ASSERT_EQ(Export<LPFNREGISTERSERVER>("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_KVMP4DualSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
}

// Unregistered, the viewer loads the file by its bare name and asks its class object.
TEST_F(DualSourceRegistration, CreatedFromTheFileByItsBareName)
{
    // A bare name leaves the lookup to the loader's search order, not to the build path that
    // FilterLibrary uses.
    HMODULE module = LoadLibraryW(L"KVMP4DualSourceFilter.ax");
    ASSERT_NE(module, nullptr);
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    // Only the COM entry points may be visible; these internal names must not resolve as exports.
    for (const char* hidden :
         {"DllMain", "DllEntryPoint", "g_Templates", "AMovieDllRegisterServer2"}) {
        EXPECT_EQ(GetProcAddress(module, hidden), nullptr) << hidden << " is not exported";
    }

    ComPtr<IUnknown> object;
    // The class object is requested as IUnknown and then queried, which checks that it answers
    // QueryInterface for IClassFactory.
    ASSERT_EQ(getClassObject(CLSID_KVMP4DualSourceFilter, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
              S_OK);
    ComPtr<IClassFactory> factory = Query<IClassFactory>(object.Get());
    ASSERT_TRUE(factory);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KVMP4DualSourceFilter);
    // A filter fresh from the factory belongs to no graph, so pGraph is null and no reference
    // needs releasing.
    FILTER_INFO info = {};
    EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);

    // The class object serves only the filter's own identifier; any other one, here the system
    // filter graph's, gets CLASS_E_CLASSNOTAVAILABLE.
    ComPtr<IUnknown> other;
    EXPECT_EQ(getClassObject(CLSID_FilterGraph, IID_IUnknown, reinterpret_cast<void**>(&other)),
              CLASS_E_CLASSNOTAVAILABLE);
}
