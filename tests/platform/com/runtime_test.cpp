// The COM runtime: ComPtr's reference keeping, apartments, system classes and the factory rules,
// in-process servers registered with regsvr and found by class identifier, broken
// registrations, and GUID text.
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "RegistryReader.h"
#include "TempFolder.h"
#include "com/classes.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "test_server.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A counted object for ComPtr, and a system class

// {8B1F0C62-3A5D-4E71-B0C9-6D2E4F1A7B01}
DEFINE_GUID(IID_ICounted, 0x8B1F0C62, 0x3A5D, 0x4E71, 0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B,
            0x01);
// Adds a method that reports the live reference count, so the ComPtr test can check each copy,
// move and release against an exact number.
struct ICounted : IUnknown {
    virtual LONG STDMETHODCALLTYPE References() = 0;

protected:
    // A protected destructor stops anyone from deleting through an ICounted pointer, so objects
    // can only end through Release.
    ~ICounted() = default;
};
DECLARE_INTERFACE_ID(ICounted, IID_ICounted);

// Counts its references; deleted at 0, which bumps g_destroyed.
std::atomic<int> g_destroyed{0};
// The object starts with one reference, owned by whoever called new. Release deletes it when the
// count reaches zero and bumps g_destroyed. Other tests also create and destroy Counted objects,
// so callers compare g_destroyed with a value taken beforehand instead of an absolute count.
class Counted final : public ICounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // Both interfaces answer with the same pointer, so identity comparisons hold. Every
        // success adds the reference that the caller then owns.
        if (iid == IID_IUnknown || iid == IID_ICounted) {
            *object = static_cast<ICounted*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The value returned by the decrement is used instead of reading the member again, because
        // after `delete this` the member no longer exists.
        LONG left = --m_references;
        if (left == 0) {
            ++g_destroyed;
            delete this;
        }
        return ULONG(left);
    }
    LONG STDMETHODCALLTYPE References() override { return m_references; }

private:
    // A private destructor leaves Release as the only way to delete the object.
    ~Counted() = default;
    std::atomic<LONG> m_references{1};
};

// {8B1F0C62-3A5D-4E71-B0C9-6D2E4F1A7B02}, refusing aggregation; ...03, allowing it.
DEFINE_GUID(CLSID_TestSystemClass, 0x8B1F0C62, 0x3A5D, 0x4E71, 0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A,
            0x7B, 0x02);
DEFINE_GUID(CLSID_TestAggregatable, 0x8B1F0C62, 0x3A5D, 0x4E71, 0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A,
            0x7B, 0x03);
// Never registered anywhere.
DEFINE_GUID(CLSID_Nobody, 0x8B1F0C62, 0x3A5D, 0x4E71, 0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B,
            0x7F);

// Holds the outer object passed to the most recent CreateCounted call, so the aggregation check
// can see that the runtime forwarded it.
std::atomic<IUnknown*> g_lastOuter{nullptr};

// Registered as the creator for both system classes. The new object holds 1 reference, and a
// successful QueryInterface raises it to 2. The Release then drops the creation reference, so on
// success the caller holds exactly one. On failure the count goes from 1 to 0, the object is
// deleted, and QueryInterface's error comes back with the slot cleared. The outer object is only
// recorded; Counted never delegates to it.
HRESULT CreateCounted(IUnknown* outer, REFIID iid, void** object)
{
    g_lastOuter = outer;
    Counted* counted = new Counted;
    HRESULT result = counted->QueryInterface(iid, object);
    counted->Release();
    return result;
}

// Runs during static initialisation, where nothing can assert, so SetUp checks the result. The
// first class takes the default aggregation rule, which the tests show refuses an outer object.
// With &&, the second registration is skipped if the first one fails.
const bool g_registered = platform::RegisterSystemClass(CLSID_TestSystemClass, CreateCounted) &&
                          platform::RegisterSystemClass(CLSID_TestAggregatable, CreateCounted,
                                                        platform::Aggregation::Allowed);

// ---------------------------------------------------------------------------------------------
// Helpers

std::string Quoted(const std::string& text)
{
    // Single quotes make the shell take spaces and most special characters in the text literally.
    return "'" + text + "'";
}

// exitCode stays -1 when the pipe could not be opened or the process did not exit normally.
struct Outcome {
    int exitCode;
    std::string output;
};

// Runs a command line with the registry at `home`, collecting stdout and stderr.
Outcome RunWithHome(const std::string& home, const std::string& arguments)
{
    // The PLATFORM_HOME prefix sets the variable only for this command. `2>&1` merges stderr into
    // the pipe, so the checks on the output also see error messages.
    std::string command =
        "PLATFORM_HOME=" + Quoted(home) + " " + Quoted(KV_REGSVR) + " " + arguments + " 2>&1";
    Outcome run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // Keeps reading until fread returns 0, at end of file or on error.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    // pclose waits for the command and returns its wait status. A process ended by a signal fails
    // WIFEXITED and reports -1.
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// REG_SZ data is sized in bytes including the terminating zero. For example, L"ab" gives (2 + 1) *
// sizeof(WCHAR).
LSTATUS SetString(HKEY key, LPCWSTR name, const std::wstring& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(WCHAR)));
}

// Builds the path of the class's key under HKEY_CLASSES_ROOT from the identifier's text form.
std::wstring ClassKey(REFCLSID clsid)
{
    return L"CLSID\\" + platform::GuidToString(clsid);
}

// The registry points at a fresh folder for each test, and the test's thread is in a
// single-threaded apartment (which, unlike the multithreaded one, gives other threads
// nothing).
class ComRuntime : public ::testing::Test {
protected:
    // The home folder is set before CoInitialize, so everything COM reads during the test comes
    // from this test's own folder.
    void SetUp() override
    {
        ASSERT_TRUE(g_registered);
        ASSERT_FALSE(m_temp.Path().empty());
        // Kept in native form so that a regsvr child given this value as PLATFORM_HOME writes into
        // the same registry the test reads.
        m_home = m_temp.Native();
        platform::testing::SetHomeFolder(m_home);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // Balances the CoInitialize in SetUp. If SetUp stopped before that call, the extra
    // CoUninitialize does nothing, as the apartment test shows.
    void TearDown() override { CoUninitialize(); }

    // Registers `clsid` with the given InprocServer32 default value (none when null).
    void RegisterServerPath(REFCLSID clsid, const wchar_t* path)
    {
        // With a null path, only the class key is created, giving a class with no server.
        // Otherwise the InprocServer32 subkey is created.
        HKEY key = nullptr;
        std::wstring name = ClassKey(clsid) + (path ? L"\\InprocServer32" : L"");
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The unnamed (default) value is where the server path is stored.
        if (path)
            EXPECT_EQ(SetString(key, nullptr, path), ERROR_SUCCESS);
        // The key is closed even when setting the value failed, because EXPECT lets the test go
        // on.
        RegCloseKey(key);
    }

    // Each fixture instance gets its own temporary folder.
    testsupport::TempFolder m_temp{"com_test"};
    std::string m_home;
};

// ---------------------------------------------------------------------------------------------
// ComPtr

TEST(ComPtrTest, HoldsExactlyTheReferencesItOwns)
{
    // g_destroyed is shared across tests, so only the change from this starting value is checked.
    int destroyedBefore = g_destroyed;
    ICounted* raw = new Counted;  // one reference, ours
    {
        // Construction from a raw pointer adds a reference and leaves the caller's own reference
        // alone.
        ComPtr<ICounted> first(raw);  // adds one
        EXPECT_EQ(raw->References(), 2);
        ComPtr<ICounted> copy = first;
        EXPECT_EQ(raw->References(), 3);
        // A move hands over the reference: the count stays the same and the source becomes empty.
        ComPtr<ICounted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(raw->References(), 3);
        // copy = moved raises the count to 4. The self-assignment through the alias must leave it
        // at 4.
        copy = moved;
        ComPtr<ICounted>& alias = copy;
        copy = alias;  // assigning a pointer to itself keeps its reference
        EXPECT_EQ(raw->References(), 4);
        // Assigning nullptr releases the held reference, so the count falls from 4 to 3.
        copy = nullptr;
        EXPECT_EQ(raw->References(), 3);

        // Converting to a base interface shares the object.
        ComPtr<IUnknown> unknown = moved;
        // Converting to IUnknown adds a reference, so the count goes from 3 to 4.
        EXPECT_EQ(raw->References(), 4);
        EXPECT_EQ(static_cast<IUnknown*>(raw), unknown.Get());

        // The address-of operator releases what was held before handing out the slot.
        ComPtr<ICounted> out(raw);
        EXPECT_EQ(raw->References(), 5);
        ICounted** slot = &out;
        // Taking the address releases out's reference (5 to 4) and leaves the slot null, so the
        // QueryInterface below writes into it without leaking. That call adds the reference back
        // (5).
        EXPECT_EQ(raw->References(), 4);
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(raw->QueryInterface(IID_PPV_ARGS(&out)), S_OK);
        EXPECT_EQ(raw->References(), 5);

        // Detach hands the reference over; Attach takes one over.
        ICounted* detached = out.Detach();
        EXPECT_FALSE(out);
        // Detach gives up ownership without a Release, and Attach takes the pointer over without
        // an AddRef, so the count stays 5 through both.
        EXPECT_EQ(raw->References(), 5);
        out.Attach(detached);
        EXPECT_EQ(raw->References(), 5);
        ICounted* copied = nullptr;
        EXPECT_EQ(out.CopyTo(&copied), S_OK);
        // CopyTo adds a reference for the receiver (6), and the manual Release returns the count
        // to 5.
        EXPECT_EQ(raw->References(), 6);
        copied->Release();

        // As: QueryInterface into a typed pointer; a failure leaves it empty.
        ComPtr<ICounted> again;
        EXPECT_EQ(unknown.As(&again), S_OK);
        EXPECT_EQ(again.Get(), raw);
        ComPtr<IClassFactory> wrong;
        EXPECT_EQ(unknown.As(&wrong), E_NOINTERFACE);
        EXPECT_FALSE(wrong);
        EXPECT_EQ(ComPtr<ICounted>().As(&again), E_POINTER);
        EXPECT_FALSE(again);
        // A successful As took the count to 6. The As from an empty pointer returned E_POINTER but
        // still emptied `again`, bringing the count back to 5.
        EXPECT_EQ(raw->References(), 5);
    }
    // Leaving the scope releases the five ComPtrs' references, leaving only raw's own. The final
    // Release deletes the object, so g_destroyed rises by exactly one.
    EXPECT_EQ(raw->References(), 1);
    raw->Release();
    EXPECT_EQ(g_destroyed, destroyedBefore + 1);
}

// ---------------------------------------------------------------------------------------------
// Apartments

TEST(Apartments, EachThreadCountsItsOwnInitialisations)
{
    // Each body runs on a new thread, so the test runner's own thread never changes its COM state.
    auto onFreshThread = [](auto body) { std::thread(body).join(); };
    onFreshThread([] {
        // The reserved argument must be null. The rejected call is not counted.
        EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // A repeat in the same mode returns S_FALSE and counts again, making two. The OLE1DDE flag
        // does not change the mode.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                  S_FALSE);
        // Trace of the count: the call asking for another mode fails and is not counted. The count
        // is 2 before the first CoUninitialize below and 1 after it, so the mode is still fixed.
        // The second CoUninitialize brings it to 0, the third is ignored, and the multithreaded
        // mode is then free.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        // Another thread starts from nothing, whatever this one holds.
        std::thread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            CoUninitialize();
        }).join();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();  // one too many does nothing
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(Apartments, ObjectsNeedAnApartmentOrAMultithreadedOneInTheProcess)
{
    // Both parts of the test call this only on new threads, since this test uses no fixture and
    // its own thread stays outside COM.
    auto create = [] {
        ComPtr<ICounted> object;
        return CoCreateInstance(CLSID_TestSystemClass, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&object));
    };
    std::thread([&] {
        EXPECT_EQ(create(), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(create(), S_OK);
        CoUninitialize();
        EXPECT_EQ(create(), CO_E_NOTINITIALIZED);
    }).join();

    // While another thread is in the multithreaded apartment, a thread that never initialised
    // COM belongs to it implicitly.
    std::promise<void> entered, done;
    // The promises enforce an order. This thread is in the multithreaded apartment before the
    // uninitialised thread tries to create, and it stays there until that thread has finished.
    // After it leaves, a new uninitialised thread fails, so implicit membership lasts only while
    // some thread is in the apartment.
    std::thread member([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        entered.set_value();
        done.get_future().wait();
        CoUninitialize();
    });
    entered.get_future().wait();
    std::thread([&] { EXPECT_EQ(create(), S_OK); }).join();
    done.set_value();
    member.join();
    std::thread([&] { EXPECT_EQ(create(), CO_E_NOTINITIALIZED); }).join();
}

// ---------------------------------------------------------------------------------------------
// System classes

TEST_F(ComRuntime, SystemClassesComeBeforeTheRegistryAndFollowTheFactoryRules)
{
    // A registration of the same class that could never load does not matter.
    RegisterServerPath(CLSID_TestSystemClass, L"C:\\nowhere\\missing.ax");
    // The registry entry points to a file that does not exist, yet creation succeeds. The
    // broken-registrations test gets CO_E_DLLNOTFOUND for that same path when no system class is
    // involved.
    ComPtr<ICounted> counted;
    ASSERT_EQ(CoCreateInstance(CLSID_TestSystemClass, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&counted)),
              S_OK);
    // One reference, which follows from CreateCounted's sequence.
    EXPECT_EQ(counted->References(), 1);

    // The created object stands in as the outer object, so its count afterwards shows whether any
    // failing call kept a reference to it.
    IUnknown* outer = counted.Get();
    // Starts non-null. Every call writes to this same slot, so the check after the table sees what
    // the last call given it left there.
    void* object = reinterpret_cast<void*>(1);
    // Each call runs while the array is being built, in order, before the loop only compares
    // results.
    struct Case {
        const char* what;
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {"unknown class",
         CoCreateInstance(CLSID_Nobody, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
         REGDB_E_CLASSNOTREG},
        {"no in-process context",
         CoCreateInstance(CLSID_TestSystemClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          &object),
         REGDB_E_CLASSNOTREG},
        {"interface the object lacks",
         CoCreateInstance(CLSID_TestSystemClass, nullptr, CLSCTX_INPROC_SERVER, IID_IStream,
                          &object),
         E_NOINTERFACE},
        {"aggregating a class that refuses it",
         CoCreateInstance(CLSID_TestSystemClass, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          &object),
         CLASS_E_NOAGGREGATION},
        {"aggregating for an interface other than IUnknown",
         CoCreateInstance(CLSID_TestAggregatable, outer, CLSCTX_INPROC_SERVER, IID_ICounted,
                          &object),
         CLASS_E_NOAGGREGATION},
        {"no place for the object",
         CoCreateInstance(CLSID_TestSystemClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          nullptr),
         E_POINTER},
        {"server information",
         CoGetClassObject(CLSID_TestSystemClass, CLSCTX_INPROC_SERVER, outer, IID_IClassFactory,
                          &object),
         E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(counted->References(), 1);  // no failure kept a reference to the outer object
    // Registering an identifier a second time is refused.
    EXPECT_FALSE(platform::RegisterSystemClass(CLSID_TestSystemClass, CreateCounted));

    // An aggregatable class receives the outer object.
    ComPtr<IUnknown> inner;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestAggregatable, outer, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&inner)),
        S_OK);
    // CreateCounted records the outer object, which shows the runtime passed it through.
    EXPECT_EQ(g_lastOuter.load(), outer);

    // The class object: one identity whichever interface it is reached through.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestSystemClass, CLSCTX_INPROC_SERVER, nullptr,
                               IID_PPV_ARGS(&factory)),
              S_OK);
    ComPtr<IUnknown> identity, again;
    ASSERT_EQ(factory.As(&identity), S_OK);
    ComPtr<IClassFactory> back;
    ASSERT_EQ(identity.As(&back), S_OK);
    ASSERT_EQ(back.As(&again), S_OK);
    // Reaching the object through IUnknown from either pointer gives the same address, and asking
    // for IClassFactory again returns the original pointer.
    EXPECT_EQ(identity, again);
    EXPECT_EQ(back, factory);
    // Calls are balanced, one lock and one unlock, so the server's lock count ends where it began.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

// ---------------------------------------------------------------------------------------------
// In-process servers

TEST_F(ComRuntime, ARegisteredServerIsCreatedFromItsPathUntilItIsUnregistered)
{
    // The fresh registry does not yet know the class.
    ComPtr<IKvTestWidget> widget;
    EXPECT_EQ(CoCreateInstance(CLSID_KvComTestWidget, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&widget)),
              REGDB_E_CLASSNOTREG);

    // The child is given this test's home folder, so its registration lands in the registry this
    // process reads.
    Outcome registered = RunWithHome(m_home, Quoted(KV_COM_TEST_SERVER));
    EXPECT_EQ(registered.exitCode, 0) << registered.output;
    EXPECT_NE(registered.output.find("DllRegisterServer in"), std::string::npos);
    EXPECT_NE(registered.output.find("succeeded"), std::string::npos);

    // The server is registered by its file in Windows form, as the library itself names it.
    EXPECT_EQ(
        testsupport::ReadRegistryString(
            HKEY_CLASSES_ROOT, ClassKey(CLSID_KvComTestWidget) + L"\\InprocServer32", nullptr),
        platform::ToWindowsPath(KV_COM_TEST_SERVER));

    // The class is now found through the path that regsvr wrote.
    ASSERT_EQ(CoCreateInstance(CLSID_KvComTestWidget, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&widget)),
              S_OK);
    int answer = 0;
    EXPECT_EQ(widget->GetAnswer(&answer), S_OK);
    EXPECT_EQ(answer, 42);

    // Its class object answers as the server's own factory does, and the library is the one
    // already loaded.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KvComTestWidget, CLSCTX_INPROC_SERVER, nullptr,
                               IID_PPV_ARGS(&factory)),
              S_OK);
    // A non-null starting value shows that the refused CreateInstance cleared the slot.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(widget.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // GetModuleHandleW finds the module that CoCreateInstance already loaded, without loading it
    // again.
    HMODULE server = GetModuleHandleW(KV_COM_TEST_SERVER_NAME);
    ASSERT_NE(server, nullptr);
    // DllCanUnloadNow is called directly, without going through COM.
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(server, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);  // the widget and the factory are alive

    // `/u` runs the server's unregistration against the same registry.
    Outcome unregistered = RunWithHome(m_home, "/u " + Quoted(KV_COM_TEST_SERVER));
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.output;
    EXPECT_NE(unregistered.output.find("DllUnregisterServer in"), std::string::npos);
    ComPtr<IKvTestWidget> another;
    EXPECT_EQ(CoCreateInstance(CLSID_KvComTestWidget, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&another)),
              REGDB_E_CLASSNOTREG);
    // Objects made before stay usable: COM keeps the library loaded.
    EXPECT_EQ(widget->GetAnswer(&answer), S_OK);
}

TEST_F(ComRuntime, RegsvrReportsEveryWayItFails)
{
    // Each case runs regsvr as a separate process and checks both its exit code and a fragment of
    // its output.
    struct Case {
        const char* what;
        std::string arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"no library", "", 1, "usage"},
        {"two libraries", "a b", 1, "usage"},
        {"a missing file", Quoted(m_home + "/missing.ax"), 3, "could not be loaded"},
        {"a library without the entry point", Quoted(KV_PLATFORM_LIBRARY), 4,
         "has no DllRegisterServer"},
        {"unregistering without the entry point", "/u " + Quoted(KV_PLATFORM_LIBRARY), 4,
         "has no DllUnregisterServer"},
    };
    for (const Case& c : cases) {
        Outcome run = RunWithHome(m_home, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.what << ": " << run.output;
    }
}

TEST_F(ComRuntime, BrokenRegistrationsFailWithTheirOwnErrors)
{
    // Held in named strings because the table keeps only c_str pointers, which must stay valid for
    // the whole loop.
    const std::wstring server = platform::ToWindowsPath(KV_COM_TEST_SERVER);
    const std::wstring noExports = platform::ToWindowsPath(KV_PLATFORM_LIBRARY);
    struct Case {
        const char* what;
        GUID clsid;
        const wchar_t* path;  // the InprocServer32 default value; null: no such key
        HRESULT expected;
    } cases[] = {
        {"a class key without a server",
         {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x10}},
         nullptr,
         REGDB_E_CLASSNOTREG},
        {"an empty server path",
         {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x11}},
         L"",
         REGDB_E_CLASSNOTREG},
        {"a server file that does not exist",
         {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x12}},
         L"C:\\nowhere\\missing.ax",
         CO_E_DLLNOTFOUND},
        {"a library without DllGetClassObject",
         {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x13}},
         noExports.c_str(),
         CO_E_ERRORINDLL},
        {"a server that does not serve the class",
         {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x14}},
         server.c_str(),
         CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // Each case uses its own identifier, so one case's keys never affect another's.
        RegisterServerPath(c.clsid, c.path);
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.expected)
            << c.what;
        // Every failure also clears the caller's slot.
        EXPECT_EQ(object, nullptr) << c.what;
    }

    // A server path stored as a number is no registration either.
    GUID numeric = {0x8B1F0C62, 0x3A5D, 0x4E71, {0xB0, 0xC9, 0x6D, 0x2E, 0x4F, 0x1A, 0x7B, 0x15}};
    // A string value is written first so the InprocServer32 key exists. It is then replaced by a
    // REG_DWORD.
    RegisterServerPath(numeric, L"unused");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (ClassKey(numeric) + L"\\InprocServer32").c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD number = 7;
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(numeric, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
}

// ---------------------------------------------------------------------------------------------
// GUID text

TEST(GuidText, ClassIdsRoundTripThroughTheirBracedForm)
{
    const GUID source = {
        0x9A098A17, 0x3953, 0x49FF, {0x9E, 0xC4, 0x12, 0xDD, 0xAE, 0x23, 0x68, 0x5D}};
    WCHAR text[40];
    // The braced form has 38 characters plus a terminating zero, so a buffer of 38 is refused with
    // 0, and a buffer of 39 returns 39, counting the zero.
    EXPECT_EQ(StringFromGUID2(source, text, 38), 0);  // no room for the zero
    ASSERT_EQ(StringFromGUID2(source, text, 39), 39);
    EXPECT_EQ(std::wstring(text), L"{9A098A17-3953-49FF-9EC4-12DDAE23685D}");

    CLSID parsed = GUID_NULL;
    // Lower-case hex digits are accepted.
    EXPECT_EQ(CLSIDFromString(L"{9a098a17-3953-49ff-9ec4-12ddae23685d}", &parsed), NOERROR);
    EXPECT_EQ(parsed, source);

    const wchar_t* refused[] = {
        L"9A098A17-3953-49FF-9EC4-12DDAE23685D",     // no braces
        L"{9A098A17-3953-49FF-9EC4-12DDAE23685}",    // a digit short
        L"{9A098A17-3953-49FF-9EC4-12DDAE23685D}x",  // trailing text
        L"{9A098A17-3953-49FF-9EC412DDAE23685D0}",   // a dash missing
        L"{9A098A17-3953-49FF-9EC4-12DDAE23685G}",   // not a hex digit
        L"KESTROVAN.DualSource",                     // no program ids here
        L"",
    };
    for (const wchar_t* text : refused) {
        // Starts as the source value, so the check shows that a refused string leaves the output
        // untouched.
        CLSID unchanged = source;
        EXPECT_EQ(CLSIDFromString(text, &unchanged), CO_E_CLASSSTRING) << std::wstring(text);
        EXPECT_EQ(unchanged, source);
    }
    // A null string is an argument error, not a format error.
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), E_INVALIDARG);
}

}  // namespace
