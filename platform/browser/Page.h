// One loaded page: its script engine (a Duktape heap), its forms and canvases, its timers and
// the input it receives. Lives on the browser window's thread; the browser creates one per
// navigation and destroys it when the next page replaces it or the browser closes.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Html.h"
#include "Text.h"
#include "platform/browser.h"

struct duk_hthread;
typedef struct duk_hthread duk_context;

namespace platform::browser {

class ImageLoader;
struct LoadResult;
struct Picture;

// What the page asks of the browser that shows it.
class PageHost {
public:
    virtual HWND PageWindow() = 0;
    // Shows a script's message box (through the container's IDocHostShowUI first).
    virtual void PageAlert(const std::wstring& text) = 0;
    // A navigation the page asked for; it happens after the running script has returned.
    virtual void PageNavigate(const std::wstring& url) = 0;
    // The container's external object, or null; no reference is added.
    virtual IDispatch* PageExternal() = 0;
    // The browser's picture loader, made by the first call that asks for it (`make`); null
    // without one.
    virtual ImageLoader* PageImages(bool make) = 0;

protected:
    ~PageHost() = default;
};

// A form field's value is shared by the page's script and the COM objects that reach it, which
// may outlive the page.
struct Field {
    std::string name;
    std::string id;
    std::string type;
    std::string value;  // UTF-8
};

struct Form {
    std::string name;
    std::string id;
    std::vector<std::shared_ptr<Field>> fields;
};

class Page {
public:
    // scripts false: the page's scripts, handlers and timers never run.
    Page(PageHost* host, std::wstring url, std::string folder, const HtmlPage& html, bool scripts,
         int width, int height);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Runs the page's scripts in order, then its load event.
    void Load();
    // Runs code as a global script. S_OK, or DISP_E_EXCEPTION after a script error (written to
    // the debug output), or E_FAIL for a page without scripts.
    HRESULT ExecScript(const std::string& code);

    // Input for the page, in the window's client pixels: "mousedown", "mousemove", "mouseup",
    // "click", "dblclick", "contextmenu" and "wheel" (wheel in WHEEL_DELTA units, forward
    // positive). False when a handler cancelled the event's default action.
    bool Mouse(const char* type, int x, int y, int button, int buttons, int wheel);
    // The window's new client size: the shown canvas follows it, then "resize" fires.
    void Resize(int width, int height);
    void Timer(UINT_PTR id);
    // A picture load of one of the page's images ended: the image takes the picture (or is
    // broken) and its load or error event fires. Results of loads the page no longer waits for
    // are ignored.
    void ImageLoaded(const LoadResult& result);
    // Paints the page (white, then the shown canvas) into the window's device context.
    void Paint(HDC dc, const RECT& area);

    bool InScript() const { return m_depth > 0; }
    const std::wstring& Url() const { return m_url; }
    std::vector<std::shared_ptr<Form>>& Forms() { return m_forms; }
    // The canvas that fills the window, or null for a page without one.
    Canvas* ShownCanvas() { return m_canvases.empty() ? nullptr : m_canvases[0].get(); }

    // The window's members as an IDispatchEx sees them: the script's global variables.
    HRESULT GetDispID(const std::wstring& name, DWORD flags, DISPID* id);
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

    // Called by the engine's execution-time check.
    bool TimedOut();

    // Bindings' access to the page: the native functions (PageNatives.cpp) and the host
    // objects' proxies (PageBridge.cpp).
    struct Natives;
    struct Bridge;
    friend struct Natives;
    friend struct Bridge;

private:
    // Runs `body` inside a protected call with the time budget; reports a script error to the
    // debug output with `origin`. False after an error. Defined in PageScript.h.
    template <class Body>
    bool Enter(const char* origin, Body body);
    void ReportError(const char* origin);
    void AfterScript();
    void SetUp(const HtmlPage& html);
    bool RunDispatcher(const char* member, const char* type, int x, int y, int button, int buttons,
                       int wheel);
    int AddCanvas(int width, int height);
    Canvas* CanvasAt(int index);
    // Pushes a VARIANT's value, taking over (and clearing) what it owns.
    void PushVariantAndClear(VARIANT* value);
    void ToVariant(int index, VARIANT* value);
    void PushDispatch(IDispatch* object);
    int AddTimer(bool repeat);

    // A page's image (an Image or <img> object of its script): the engine's object, weakly (the
    // slot goes when the object's finalizer runs), and the picture it shows.
    struct ImageSlot {
        void* object = nullptr;
        std::shared_ptr<Picture> picture;
        uint64_t load = 0;  // the load under way, 0 for none
    };
    int AddImage(void* object);
    // Starts loading the image's new source; answers the URL it resolved to.
    std::string SetImageSource(int id, const std::string& source);
    void DropImage(int id);
    ImageSlot* ImageAt(int id);
    // Runs the image's load or error handlers.
    void FireImageEvent(void* object, bool loaded);
    // The error events of the images whose source was set empty, which wait for the running
    // script to end (the window timer kEmptySourceTimer).
    void EmptySourceErrors();
    static constexpr UINT_PTR kEmptySourceTimer = 0x7FFFFFFF;
    // A source as written in the page, made absolute against the page's own folder.
    std::string ResolveUrl(const std::string& source) const;

    PageHost* m_host;
    std::wstring m_url;
    std::string m_folder;  // the page's folder (native path), for <script src>
    bool m_scripts;
    duk_context* m_ctx = nullptr;
    size_t m_heapBytes = 0;  // bytes the engine holds, capped
    int m_depth = 0;         // nested entries into script
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::vector<std::shared_ptr<Form>> m_forms;
    std::vector<std::shared_ptr<Field>> m_fields;  // every form's fields, in document order
    std::vector<std::unique_ptr<Canvas>> m_canvases;
    size_t m_canvasPixels = 0;
    std::map<int, bool> m_timers;  // live timer ids, true for intervals
    int m_nextTimer = 1;
    uint64_t m_serial;  // tells this page's loads from others'
    std::map<int, ImageSlot> m_images;
    int m_nextImage = 1;
    std::map<uint64_t, int> m_loads;  // loads under way, to their images
    std::vector<int> m_emptied;       // images whose error event for an empty source waits
    std::vector<std::string> m_memberNames;  // IDispatchEx members: DISPID 1000 + index
    std::map<IDispatch*, ComPtr<IDispatch>> m_hostObjects;  // references held for the script
    std::vector<HtmlScript> m_pendingScripts;
    bool m_hasBodyOnload = false;
    size_t m_scriptsBeforeBody = 0;

    friend void* PageAlloc(void*, size_t);
    friend void* PageRealloc(void*, void*, size_t);
    friend void PageFree(void*, void*);
};

// The time budget of one entry into script (platform::testing::SetScriptTimeBudget).
DWORD ScriptTimeBudget();

// The native file a URL names: a Windows path, a file: URL (file:///C:/x, file:///x, with %XX
// escapes), or a native absolute path. Empty for anything else.
std::string FileOfUrl(const std::wstring& url);

}  // namespace platform::browser
