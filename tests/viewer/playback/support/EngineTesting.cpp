/*
 * Builds the owner and video windows the engine tests drive, and reads back what a DirectShow
 * graph and renderer hold. The constructor registers each window class once, points the file's
 * global at itself so the static OwnerProc can reach it, and creates the owner with two child
 * video windows. OwnerProc records each engine message with the engine's state at that moment,
 * passes graph events to the engine and calls onVideoEnd. PumpUntil drives the thread's messages
 * so those notices arrive. The query helpers return "", null, a rect of -1 or 0xFFFFFFFF when a
 * call fails.
 */
#include "EngineTesting.h"

namespace enginetest {

namespace {

// Only one EngineWindows may live at a time: a second one overwrites this pointer, and either
// destructor clears it.
EngineWindows* g_windows = nullptr;  // the one set of windows alive, on the test's thread

const wchar_t* ClassName()
{
    // The static initializer registers the class only on the first call; the function then always
    // returns the same name.
    static const bool registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"EngineTestVideo";
        RegisterClassW(&windowClass);
        windowClass.lpfnWndProc = nullptr;
        return true;
    }();
    (void)registered;
    return L"EngineTestVideo";
}

}  // namespace

EngineWindows::EngineWindows()
{
    static const bool ownerRegistered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &EngineWindows::OwnerProc;
        windowClass.lpszClassName = L"EngineTestOwner";
        return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(ownerRegistered);
    // Set before the windows are created, because CreateWindowExW already sends messages to
    // OwnerProc, which reads this global.
    g_windows = this;
    owner = CreateWindowExW(0, L"EngineTestOwner", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 960, 400,
                            nullptr, nullptr, nullptr, nullptr);
    // The two children sit side by side inside the 960 x 400 owner: main at x 0, 640 x 360, and
    // sub at x 640, 320 x 180.
    main = CreateWindowExW(0, ClassName(), L"main", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, owner,
                           nullptr, nullptr, nullptr);
    sub = CreateWindowExW(0, ClassName(), L"sub", WS_CHILD | WS_VISIBLE, 640, 0, 320, 180, owner,
                          nullptr, nullptr, nullptr);
    EXPECT_TRUE(owner && main && sub);
}

EngineWindows::~EngineWindows()
{
    // Destroying the owner destroys both children too; pumping dispatches messages already queued
    // while OwnerProc can still find this object.
    DestroyWindow(owner);
    platform::testing::PumpMessages();
    g_windows = nullptr;
}

LRESULT CALLBACK EngineWindows::OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Any other message, or one that arrives before Attach set an engine, goes to DefWindowProcW.
    EngineWindows* self = g_windows;
    if (self && self->engine &&
        (message == WM_VIDEO_GRAPHNOTIFY || message == WM_VIDEO_END ||
         message == WM_VIDEO_SIZECHANGED)) {
        // Recorded before the engine handles the event, so state and videoTracks are the values
        // from before that handling.
        self->received.push_back(
            {message, self->engine->GetState(), self->engine->GetVideoTrackCount()});
        if (message == WM_VIDEO_GRAPHNOTIFY)
            self->engine->HandleGraphEvent(lParam);
        if (message == WM_VIDEO_END && self->onVideoEnd)
            self->onVideoEnd();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool EngineWindows::PumpUntil(const std::function<bool()>& done, DWORD timeout)
{
    const DWORD start = GetTickCount();
    for (;;) {
        platform::testing::PumpMessages();
        if (done())
            return true;
        // The unsigned subtraction stays correct when the tick count wraps around.
        if (GetTickCount() - start > timeout)
            return false;
        Sleep(2);
    }
}

int EngineWindows::Count(UINT message) const
{
    int count = 0;
    for (const Received& entry : received)
        count += entry.message == message;
    return count;
}

ComPtr<IFilterGraph> GraphOf(IBaseFilter* filter)
{
    ComPtr<IFilterGraph> graph;
    FILTER_INFO info = {};
    if (filter && SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph)
        graph.Attach(info.pGraph);
    return graph;
}

bool InGraph(IFilterGraph* graph, const wchar_t* filterName)
{
    ComPtr<IBaseFilter> filter;
    return graph && SUCCEEDED(graph->FindFilterByName(filterName, &filter)) && filter;
}

std::wstring FeedingPin(IFilterGraph* graph, const wchar_t* filterName)
{
    ComPtr<IBaseFilter> filter;
    if (!graph || FAILED(graph->FindFilterByName(filterName, &filter)) || !filter)
        return L"";
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return L"";
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        pin->QueryDirection(&direction);
        if (direction != PINDIR_INPUT)
            continue;
        ComPtr<IPin> upstream;
        // Only the first input pin counts: if it is unconnected the answer is "", even when a
        // later input pin is connected.
        if (FAILED(pin->ConnectedTo(&upstream)) || !upstream)
            return L"";
        PIN_INFO info = {};
        upstream->QueryPinInfo(&info);
        // QueryPinInfo adds a reference to the owning filter; only the name is needed, so it is
        // released at once.
        if (info.pFilter)
            info.pFilter->Release();
        return info.achName;
    }
    return L"";
}

RECT DestinationOf(IBaseFilter* renderer)
{
    RECT dest = {-1, -1, -1, -1};
    ComPtr<IVMRWindowlessControl9> control;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_PPV_ARGS(&control))))
        control->GetVideoPosition(nullptr, &dest);
    return dest;
}

DWORD AspectOf(IBaseFilter* renderer)
{
    DWORD mode = 0xFFFFFFFF;
    ComPtr<IVMRWindowlessControl9> control;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_PPV_ARGS(&control))))
        control->GetAspectRatioMode(&mode);
    return mode;
}

CFakeVideoRenderer* FakeOf(IBaseFilter* renderer)
{
    return dynamic_cast<CFakeVideoRenderer*>(renderer);
}

bool RegisterLibrary(const char* file, bool doRegister)
{
    const char* build = std::getenv("KV_BUILD_DIR");
    // With KV_BUILD_DIR unset, the library is looked up under ./bin relative to the current
    // folder.
    const std::wstring path =
        platform::ToWindowsPath(std::string(build ? build : ".") + "/bin/" + file);
    HMODULE module = LoadLibraryW(path.c_str());
    auto call = module ? reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(
                             module, doRegister ? "DllRegisterServer" : "DllUnregisterServer"))
                       : nullptr;
    return call && SUCCEEDED(call());
}

}  // namespace enginetest
