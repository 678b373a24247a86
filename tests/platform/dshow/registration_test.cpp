// A filter library made with the base classes: its entry point at load, AMovieDllRegisterServer2
// writing and removing the class and filter keys, DllGetClassObject over the template table,
// DllCanUnloadNow counting objects and locks, aggregation through the class factory, and
// creation through CoCreateInstance from the registered path. The registry lives in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RegistryReader.h"
#include "TempFolder.h"
#include "platform/dshow.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace {

using testsupport::ReadRegistryString;
using testsupport::ReadRegistryValue;
using testsupport::RegistryKeyExists;

// {C4A7E2D1-5B39-4F6A-9D08-2E71B3C5A9F4}, the test library's filter.
DEFINE_GUID(CLSID_KvDshowTestFilter, 0xC4A7E2D1, 0x5B39, 0x4F6A, 0x9D, 0x08, 0x2E, 0x71, 0xB3, 0xC5,
            0xA9, 0xF4);
DEFINE_GUID(CLSID_Unknown, 0xC4A7E2D1, 0x5B39, 0x4F6A, 0x9D, 0x08, 0x2E, 0x71, 0xB3, 0xC5, 0xA9,
            0xF5);

typedef int (*InitCallsProc)();
typedef HINSTANCE (*ModuleProc)();

std::wstring ClassKey(REFCLSID clsid)
{
    return L"CLSID\\" + platform::GuidToString(clsid);
}

std::wstring InstanceKey(REFCLSID clsid)
{
    return ClassKey(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + platform::GuidToString(clsid);
}

DWORD WordAt(const std::vector<BYTE>& bytes, size_t offset)
{
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

GUID GuidAt(const std::vector<BYTE>& bytes, size_t offset)
{
    GUID value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// An aggregating object that holds the inner object's non-delegating IUnknown.
class COuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }

    IUnknown* inner = nullptr;
    LONG refs = 1;  // the test's own
};

class FilterLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_home = m_temp.Native();
        platform::testing::SetHomeFolder(m_home);

        m_module = LoadLibraryW(platform::ToWindowsPath(KV_TEST_FILTER).c_str());
        ASSERT_NE(m_module, nullptr);
        m_register =
            reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(m_module, "DllRegisterServer"));
        m_unregister =
            reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(m_module, "DllUnregisterServer"));
        m_getClassObject =
            reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
        m_canUnloadNow =
            reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_TRUE(m_register && m_unregister && m_getClassObject && m_canUnloadNow);
    }

    ComPtr<IClassFactory> Factory(REFCLSID clsid)
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(m_getClassObject(clsid, IID_PPV_ARGS(&factory)), S_OK);
        return factory;
    }

    testsupport::TempFolder m_temp{"dshow_registration"};
    std::string m_home;
    HMODULE m_module = nullptr;
    LPFNREGISTERSERVER m_register = nullptr;
    LPFNREGISTERSERVER m_unregister = nullptr;
    LPFNGETCLASSOBJECT m_getClassObject = nullptr;
    LPFNCANUNLOADNOW m_canUnloadNow = nullptr;
};

TEST_F(FilterLibrary, EntryPointRunsAtLoadWithTheLibrarysOwnModule)
{
    auto initCalls =
        reinterpret_cast<InitCallsProc>(GetProcAddress(m_module, "KvDshowTestInitCalls"));
    auto module = reinterpret_cast<ModuleProc>(GetProcAddress(m_module, "KvDshowTestModule"));
    ASSERT_TRUE(initCalls && module);
    EXPECT_EQ(initCalls(), 1);  // the filter's init routine, once, with TRUE
    EXPECT_EQ(reinterpret_cast<HMODULE>(module()), m_module);
}

TEST_F(FilterLibrary, RegistersEveryClassAndTheFilterData)
{
    ASSERT_EQ(m_register(), S_OK);

    // The buffer is four times MAX_PATH so a long build path fits. GetModuleFileNameW returns the
    // count of characters copied, and the InprocServer32 default value must equal exactly those
    // characters.
    WCHAR path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(m_module, path, DWORD(sizeof path / sizeof path[0]));
    ASSERT_GT(length, 0u);
    const std::wstring server = ClassKey(CLSID_KvDshowTestFilter);
    // A null value name reads the key's default value, which holds the class's name from the
    // template table.
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server, nullptr), L"KV Test Filter");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, server + L"\\InprocServer32", nullptr),
              std::wstring(path, length));
    EXPECT_EQ(
        ReadRegistryString(HKEY_CLASSES_ROOT, server + L"\\InprocServer32", L"ThreadingModel"),
        L"Both");
    // The memory allocator's entry in the template table is registered as a COM class too, under
    // its own name.
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, ClassKey(CLSID_MemoryAllocator), nullptr),
              L"Test memory allocator");

    // Filter registration writes FriendlyName, CLSID and FilterData under the legacy filter
    // category's Instance key.
    const std::wstring instance = InstanceKey(CLSID_KvDshowTestFilter);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, instance, L"FriendlyName"), L"KV Test Filter");
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, instance, L"CLSID"),
              platform::GuidToString(CLSID_KvDshowTestFilter));
    DWORD type = 0;
    std::vector<BYTE> data = ReadRegistryValue(HKEY_CLASSES_ROOT, instance, L"FilterData", &type);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // version, merit, pins; each pin: flags, types, then each type's two GUIDs.
    ASSERT_EQ(data.size(), 3 * 4 + 2 * (8 + 32));
    // With one major and one subtype GUID per pin type, the offsets are: version 0, merit 4, pin
    // count 8; pin one flags 12, type count 16, GUIDs 20 and 36; pin two flags 52, type count 56,
    // GUIDs 60 and 76. The data ends at 92.
    EXPECT_EQ(WordAt(data, 0), 1u);
    EXPECT_EQ(WordAt(data, 4), DWORD(MERIT_DO_NOT_USE));
    EXPECT_EQ(WordAt(data, 8), 2u);
    // Pin one carries no flags, so it is neither a renderer, nor many, nor an output.
    EXPECT_EQ(WordAt(data, 12), 0u);
    EXPECT_EQ(WordAt(data, 16), 1u);
    EXPECT_EQ(GuidAt(data, 20), MEDIATYPE_Video);
    EXPECT_EQ(GuidAt(data, 36), MEDIASUBTYPE_AVC1);
    EXPECT_EQ(WordAt(data, 52),
              DWORD(REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_MANY | REG_PINFLAG_B_OUTPUT));
    EXPECT_EQ(WordAt(data, 56), 1u);
    EXPECT_EQ(GuidAt(data, 60), MEDIATYPE_Video);
    // A null subtype is stored as GUID_NULL rather than being left out, so both pins take the same
    // 40 bytes.
    EXPECT_EQ(GuidAt(data, 76), GUID_NULL);

    // A class without filter data is a COM server only.
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, InstanceKey(CLSID_MemoryAllocator)));
}

TEST_F(FilterLibrary, UnregisteringRemovesOnlyItsOwnKeys)
{
    // A sibling Instance key that the library does not own is made first. Unregistering must
    // delete only its own class's key and leave this one.
    HKEY neighbour = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, InstanceKey(CLSID_Unknown).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &neighbour, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(neighbour);
    // Registering first means the unregister below has real keys to remove.
    ASSERT_EQ(m_register(), S_OK);
    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, ClassKey(CLSID_KvDshowTestFilter)));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, ClassKey(CLSID_MemoryAllocator)));
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, InstanceKey(CLSID_KvDshowTestFilter)));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, InstanceKey(CLSID_Unknown)));
    EXPECT_EQ(m_unregister(), S_OK);  // nothing left to remove is no failure
}

TEST_F(FilterLibrary, FilterRegistersItselfThroughIAMovieSetup)
{
    // Registration can also be driven from a live filter object through IAMovieSetup, without
    // DllRegisterServer. It writes and removes the same Instance key.
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Factory(CLSID_KvDshowTestFilter)->CreateInstance(nullptr, IID_PPV_ARGS(&filter)),
              S_OK);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter.As(&setup), S_OK);
    ASSERT_EQ(setup->Register(), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_CLASSES_ROOT, InstanceKey(CLSID_KvDshowTestFilter),
                                 L"FriendlyName"),
              L"KV Test Filter");
    ASSERT_EQ(setup->Unregister(), S_OK);
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, InstanceKey(CLSID_KvDshowTestFilter)));
}

TEST_F(FilterLibrary, ClassFactoryMakesObjectsAndTheLibraryCountsThem)
{
    // Before any class object or instance exists, the library's object and lock counts are both
    // zero.
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory = Factory(CLSID_KvDshowTestFilter);
    ASSERT_TRUE(factory);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // a class object is alive

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
    CLSID clsid;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KvDshowTestFilter);
    ComPtr<IMemAllocator> notThere;
    // The filter must refuse interfaces it does not implement, here one served by another class in
    // the same library.
    EXPECT_EQ(filter.As(&notThere), E_NOINTERFACE);

    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(Factory(CLSID_MemoryAllocator)->CreateInstance(nullptr, IID_PPV_ARGS(&allocator)),
              S_OK);

    // Dropping the factory alone is not enough to unload: the filter and allocator it made still
    // count.
    factory = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // objects are alive
    filter = nullptr;
    allocator = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);

    factory = Factory(CLSID_KvDshowTestFilter);
    // LockServer keeps the library loaded after every object is gone. The unlock is made through a
    // fresh factory, so the lock count is shared across the library rather than held per factory.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // locked
    factory = Factory(CLSID_KvDshowTestFilter);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(FilterLibrary, ClassObjectRequestsAndCreationsThatFail)
{
    // Each out pointer starts as a non-null sentinel, so the test can see that a failure writes
    // null into it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(CLSID_Unknown, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // DllGetClassObject hands out only IClassFactory. Asking it for an object interface fails even
    // though the class is known.
    EXPECT_EQ(m_getClassObject(CLSID_KvDshowTestFilter, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(m_getClassObject(CLSID_KvDshowTestFilter, IID_IClassFactory, nullptr), E_POINTER);

    ComPtr<IClassFactory> factory = Factory(CLSID_KvDshowTestFilter);
    COuter outer;
    object = reinterpret_cast<void*>(1);
    // An outer object may only ask for IID_IUnknown, so asking for IBaseFilter while aggregating
    // must fail and make nothing.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // A null out pointer fails before any object is made, so nothing stays counted.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);
    factory = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);  // nothing was left behind
}

TEST_F(FilterLibrary, FilterAggregatedThroughTheFactoryAnswersForItsOuterObject)
{
    COuter outer;
    ComPtr<IClassFactory> factory = Factory(CLSID_KvDshowTestFilter);
    // The out pointer receives the inner object's non-delegating IUnknown, which the outer object
    // keeps for delegating interfaces other than IUnknown.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    // The pointer returned must be the inner object's own, not one that delegates back to the
    // outer object.
    ASSERT_NE(outer.inner, static_cast<IUnknown*>(&outer));
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(outer.QueryInterface(IID_PPV_ARGS(&filter)), S_OK);
        EXPECT_EQ(outer.refs, 2);  // the filter's interface counts on the outer object
        ComPtr<IUnknown> identity;
        ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
        // The IUnknown got from the inner filter's interface must be the outer object's, which
        // keeps COM identity for the aggregate.
        EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
    }
    // Leaving the scope released the filter and identity pointers. Both counted on the outer
    // object, so its count returns to the test's single reference.
    EXPECT_EQ(outer.refs, 1);
    factory = nullptr;
    // The inner object still exists through outer.inner, so the library must stay loaded.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    outer.inner->Release();  // the aggregate ends: the inner object goes
    outer.inner = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(FilterLibrary, CoCreateInstanceFindsTheRegisteredLibraryUntilItIsUnregistered)
{
    // CoCreateInstance needs COM set up on this thread; CoUninitialize at the end balances it.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(m_register(), S_OK);
    {
        ComPtr<IBaseFilter> filter;
        // COM finds the library through the InprocServer32 path that DllRegisterServer wrote into
        // the temporary registry.
        ASSERT_EQ(CoCreateInstance(CLSID_KvDshowTestFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&filter)),
                  S_OK);
        CLSID clsid;
        ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_KvDshowTestFilter);
    }
    ASSERT_EQ(m_unregister(), S_OK);
    ComPtr<IBaseFilter> filter;
    // Once the keys are gone, COM can no longer find the class, even though the library is still
    // loaded in this process.
    EXPECT_EQ(CoCreateInstance(CLSID_KvDshowTestFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&filter)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

}  // namespace
