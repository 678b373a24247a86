// The web-browser control: an in-place OLE object with its own child window that shows one
// page at a time and fires DWebBrowserEvents2 to its sinks.
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "../com/classes.h"
#include "Dom.h"
#include "ImageLoader.h"
#include "Page.h"
#include "platform/browser.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform::browser {

namespace {

// When set (by RefuseBrowserEventSinks), Advise turns every new sink away with
// CONNECT_E_CANNOTCONNECT; sinks already advised stay. It is atomic, so setting it needs no lock.
std::atomic<bool> g_refuseSinks{false};

// Registered once per process by RegisterWindowClass and shared by every browser window.
const wchar_t kWindowClass[] = L"PlatformWebBrowser";
// Posted to the browser window when a page asked for a navigation.
constexpr UINT kNavigateMessage = WM_APP + 0x4B56;
// Posted to the browser window when picture loads have results waiting.
constexpr UINT kPicturesMessage = WM_APP + 0x4B57;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    return true;
}

class CWebBrowser;

// The DWebBrowserEvents2 connection point; its references are the browser's.
class CEventPoint final : public IConnectionPoint {
public:
    // The browser pointer holds no reference: the point is the browser's member m_point and lives
    // exactly as long as it does.
    explicit CEventPoint(CWebBrowser* browser) : m_browser(browser) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;

    // Sinks by cookie, each holding a reference to its sink until Unadvise or Close. The map is
    // ordered, so Fire calls them in the order they were advised.
    std::map<DWORD, ComPtr<IDispatch>> sinks;
    // Starts at 1, so no sink ever gets cookie 0, which Advise writes when it fails.
    DWORD nextCookie = 1;

private:
    CWebBrowser* m_browser;
};

class CWebBrowser final : public IWebBrowser2,
                          public IOleObject,
                          public IOleInPlaceObject,
                          public IConnectionPointContainer,
                          public PageHost {
public:
    // The outer unknown is ignored. QueryInterface adds the caller's reference and the Release
    // drops the one creation gave, so a failed query leaves no object behind.
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object)
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        auto* browser = new CWebBrowser();
        HRESULT hr = browser->QueryInterface(iid, object);
        browser->Release();
        return hr;
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown, IDispatch and IWebBrowser2 all give the IWebBrowser2 base, so every query for
        // IUnknown yields the same pointer; IOleWindow comes through IOleInPlaceObject, which
        // derives from it.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2)
            *object = static_cast<IWebBrowser2*>(this);
        else if (iid == IID_IOleObject)
            *object = static_cast<IOleObject*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
            *object = static_cast<IOleInPlaceObject*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The reference handed to the caller.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // RefCount is told what to do at zero: delete the object, which runs ~CWebBrowser.
        return m_refs.Release([this] { delete this; });
    }

    // ---- IDispatch: no names of its own
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        // No type information and no names, so GetIDsOfNames and Invoke below find nothing for any
        // caller.
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

    // ---- IWebBrowser2
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        if (!url)
            return E_INVALIDARG;
        // Copied by SysStringLen, so the text keeps any embedded null characters.
        std::wstring target(url, SysStringLen(url));
        // While the page runs script, the navigation is only recorded and posted, so the page is
        // not replaced under the running script; otherwise it happens before Navigate returns.
        if (m_page && m_page->InScript()) {
            PageNavigate(target);
            return S_OK;
        }
        NavigateNow(target);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override
    {
        if (!document)
            return E_POINTER;
        *document = m_page ? NewDocument(m_page) : nullptr;
        // S_FALSE with a null document before the first navigation.
        return m_page ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* url) override
    {
        if (!url)
            return E_POINTER;
        *url = SysAllocStringLen(m_url.data(), UINT(m_url.size()));
        return S_OK;
    }
    // -1 keeps the current size of the other side.
    HRESULT STDMETHODCALLTYPE put_Width(LONG width) override { return PutSize(width, -1); }
    HRESULT STDMETHODCALLTYPE put_Height(LONG height) override { return PutSize(-1, height); }

    // ---- IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override
    {
        // The handler, show-UI interface and host flags are cleared before asking the new site, so
        // a null site or one lacking them keeps none of the old site's. m_external changes only
        // when the new handler gives one.
        m_site = ComPtr<IOleClientSite>(site);
        m_uiHandler = nullptr;
        m_showUi = nullptr;
        m_hostFlags = 0;
        if (site) {
            site->QueryInterface(IID_PPV_ARGS(&m_uiHandler));
            site->QueryInterface(IID_PPV_ARGS(&m_showUi));
            if (m_uiHandler) {
                // The first field is the structure's size. The host may allocate the two strings
                // with CoTaskMem, so they are freed below whether or not GetHostInfo succeeded;
                // freeing null does nothing.
                DOCHOSTUIINFO info{sizeof(DOCHOSTUIINFO), 0, 0, nullptr, nullptr};
                if (SUCCEEDED(m_uiHandler->GetHostInfo(&info)))
                    m_hostFlags = info.dwFlags;
                CoTaskMemFree(info.pchHostCss);
                CoTaskMemFree(info.pchHostNS);
                ComPtr<IDispatch> external;
                // Compared with S_OK rather than SUCCEEDED, since S_FALSE means the host has no
                // external object.
                if (m_uiHandler->GetExternal(&external) == S_OK)
                    m_external = external;
            }
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override
    {
        // A null name is kept as empty text.
        m_hostApp = app ? app : L"";
        m_hostObject = object ? object : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override
    {
        // Deactivate releases the window's reference, which may be the last one other than the
        // caller's; this one keeps the object alive until Close returns.
        ComPtr<IUnknown> keep(static_cast<IWebBrowser2*>(this));
        Deactivate();
        // Dropping the sinks releases them, and no further event reaches them.
        m_point.sinks.clear();
        m_page.reset();
        m_external = nullptr;
        SetClientSite(nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                     LPCRECT position) override
    {
        // Only showing, in-place activation and the primary verb are served; once the window
        // exists, any further call succeeds without doing anything.
        if (verb != OLEIVERB_SHOW && verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_PRIMARY)
            return OLEOBJ_E_INVALIDVERB;
        if (m_window)
            return S_OK;
        // A site passed in wins over the stored one.
        ComPtr<IOleClientSite> client = site ? ComPtr<IOleClientSite>(site) : m_site;
        ComPtr<IOleInPlaceSite> inPlace;
        if (!client || FAILED(client.As(&inPlace)))
            return E_UNEXPECTED;
        if (inPlace->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        inPlace->OnInPlaceActivate();
        HWND siteWindow = nullptr;
        // When the site has no window of its own, the parent passed in becomes the window's
        // parent.
        if (FAILED(inPlace->GetWindow(&siteWindow)) || !siteWindow)
            siteWindow = parent;
        ComPtr<IOleInPlaceFrame> frame;
        ComPtr<IOleInPlaceUIWindow> document;
        RECT pos{}, clip{};
        OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
        if (FAILED(inPlace->GetWindowContext(&frame, &document, &pos, &clip, &info)) && position)
            pos = *position;
        // A given position wins over the site's; with neither, the window starts empty at 0,0.
        if (position)
            pos = *position;
        if (!siteWindow || !RegisterWindowClass())
            return E_FAIL;
        // The last argument reaches WindowProc in WM_NCCREATE, which links window and object, so
        // m_window is already set while the window is still being created.
        m_window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, pos.left, pos.top,
                                   pos.right - pos.left, pos.bottom - pos.top, siteWindow, nullptr,
                                   nullptr, this);
        if (!m_window)
            return E_FAIL;
        // The live window keeps its object: Close (or the window's end) lets it go.
        AddRef();
        // Deactivate and WM_DESTROY tell this site when in-place activity ends.
        m_inPlaceSite = inPlace;
        inPlace->OnUIActivate();
        client->ShowObject();
        return S_OK;
    }

    // ---- IOleWindow, IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_window;
        return m_window ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // Only the position is used; the clip rectangle is ignored.
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override
    {
        if (!position)
            return E_INVALIDARG;
        if (!m_window)
            return OLE_E_NOT_INPLACEACTIVE;
        MoveWindow(m_window, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, TRUE);
        return S_OK;
    }

    // ---- IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID events, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (events != DIID_DWebBrowserEvents2)
            return CONNECT_E_NOCONNECTION;
        *point = &m_point;
        AddRef();
        return S_OK;
    }

    // ---- PageHost
    HWND PageWindow() override { return m_window; }
    void PageAlert(const std::wstring& text) override
    {
        // Copies, because ShowMessage takes writable strings.
        std::wstring message = text;
        std::wstring caption = L"Message from webpage";
        LRESULT answer = 0;
        // Only S_OK means the host showed the message itself; anything else falls back to a
        // message box owned by the top-level window.
        if (m_showUi && m_showUi->ShowMessage(m_window, message.data(), caption.data(),
                                              MB_OK | MB_ICONWARNING, nullptr, 0, &answer) == S_OK)
            return;
        MessageBoxW(m_window ? GetAncestor(m_window, GA_ROOT) : nullptr, text.c_str(),
                    caption.c_str(), MB_OK | MB_ICONWARNING);
    }
    void PageNavigate(const std::wstring& url) override
    {
        // Several requests before the message is handled leave only the last URL. Without a window
        // nothing is posted and the URL waits.
        m_pendingUrl = url;
        if (m_window)
            PostMessageW(m_window, kNavigateMessage, 0, 0);
    }
    // Borrowed, with no AddRef; valid while m_external holds it.
    IDispatch* PageExternal() override { return m_external.Get(); }
    ImageLoader* PageImages(bool make) override
    {
        // Made only on demand and only with a window, since the loader posts kPicturesMessage to
        // it; otherwise null may come back. Its User-Agent is the site's ambient one.
        if (!m_images && make && m_window)
            m_images = std::make_unique<ImageLoader>(m_window, kPicturesMessage,
                                                     WideToUtf8(AmbientUserAgent()));
        return m_images.get();
    }

    CEventPoint m_point{this};

private:
    // Private, so objects come only from Create, on the heap, where Release can delete them.
    CWebBrowser() = default;
    ~CWebBrowser()
    {
        m_page.reset();
        m_images.reset();
        if (m_window) {
            HWND window = m_window;
            m_window = nullptr;
            // The window's user data is cleared before DestroyWindow, so WindowProc finds no
            // object for WM_DESTROY and does not reach Handle of an object being destroyed.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }

    static bool RegisterWindowClass()
    {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // The class is registered without an instance handle, once; later calls find it already
        // there.
        if (GetClassInfoExW(nullptr, kWindowClass, &existing))
            return true;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, only a second button-down.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CWebBrowser::WindowProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc) != 0;
    }

    // Ends in-place activity: the window goes, and with it the reference it held.
    void Deactivate()
    {
        if (!m_window)
            return;
        HWND window = m_window;
        // Cleared, with the user data, before DestroyWindow so that WM_DESTROY goes to
        // DefWindowProc and does not release the window's reference a second time.
        m_window = nullptr;
        m_page.reset();
        m_images.reset();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        if (m_inPlaceSite) {
            m_inPlaceSite->OnUIDeactivate(FALSE);
            m_inPlaceSite->OnInPlaceDeactivate();
        }
        m_inPlaceSite = nullptr;
        // Drops the reference DoVerb added and may delete the object, so nothing may follow it;
        // Close holds its own reference across the call.
        Release();
    }

    HRESULT PutSize(LONG width, LONG height)
    {
        if (!m_window)
            return E_FAIL;
        // The window's origin is taken in screen coordinates and turned into the parent's, so it
        // stays in place: put_Width(300) on a 200 by 150 window gives 300 by 150 at the same spot.
        RECT rect;
        GetWindowRect(m_window, &rect);
        POINT origin{rect.left, rect.top};
        ScreenToClient(GetParent(m_window), &origin);
        int w = width >= 0 ? width : rect.right - rect.left;
        int h = height >= 0 ? height : rect.bottom - rect.top;
        MoveWindow(m_window, origin.x, origin.y, w, h, TRUE);
        return S_OK;
    }

    // Fires one event to every sink; the sinks may change while it runs.
    void Fire(DISPID id, std::vector<VARIANT>& args)
    {
        // Copies the sinks first, each with a reference, so a sink that advises or unadvises
        // during its call neither disturbs the loop nor frees a sink still to be called.
        std::vector<ComPtr<IDispatch>> sinks;
        for (auto& [cookie, sink] : m_point.sinks)
            sinks.push_back(sink);
        for (auto& sink : sinks) {
            DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
            VARIANT result;
            VariantInit(&result);
            // What a sink returns is discarded.
            sink->Invoke(id, IID_NULL, 1024, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
            VariantClear(&result);
        }
    }

    // True unless a sink set Cancel to anything but VARIANT_FALSE. The reference kept below holds
    // the object while sinks run, since one may close or release it.
    bool BeforeNavigate(const std::wstring& url)
    {
        ComPtr<IUnknown> keep(static_cast<IWebBrowser2*>(this));
        VARIANT urlValue, flags, frame, post, headers;
        VariantInit(&urlValue);
        urlValue.vt = VT_BSTR;
        urlValue.bstrVal = SysAllocStringLen(url.data(), UINT(url.size()));
        VariantInit(&flags);
        flags.vt = VT_I4;
        VariantInit(&frame);
        frame.vt = VT_BSTR;
        VariantInit(&post);
        VariantInit(&headers);
        headers.vt = VT_BSTR;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // DISPPARAMS lists arguments last first: args[6] is the browser and args[0] is Cancel,
        // passed by reference.
        std::vector<VARIANT> args(7);
        for (VARIANT& v : args)
            VariantInit(&v);
        args[6].vt = VT_DISPATCH;
        args[6].pdispVal = static_cast<IWebBrowser2*>(this);
        VARIANT* refs[] = {&urlValue, &flags, &frame, &post, &headers};
        // Fills args[5] down to args[1]: i = 0 puts the URL at args[5], i = 4 the headers at
        // args[1]; each points at its variant, so sinks can change them.
        for (int i = 0; i < 5; ++i) {
            args[size_t(5 - i)].vt = VT_BYREF | VT_VARIANT;
            args[size_t(5 - i)].pvarVal = refs[i];
        }
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        Fire(DISPID_BEFORENAVIGATE2, args);
        // Frees whatever BSTRs the variants hold now, including any a sink put there; the browser
        // pointer in args[6] was never referenced and is not released.
        for (VARIANT* v : refs)
            VariantClear(v);
        return cancel == VARIANT_FALSE;
    }

    // Two arguments, last first: args[1] is the browser and args[0] the current URL by reference.
    void NavigateEvent(DISPID id)
    {
        VARIANT urlValue;
        VariantInit(&urlValue);
        urlValue.vt = VT_BSTR;
        urlValue.bstrVal = SysAllocStringLen(m_url.data(), UINT(m_url.size()));
        std::vector<VARIANT> args(2);
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = static_cast<IWebBrowser2*>(this);
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &urlValue;
        Fire(id, args);
        VariantClear(&urlValue);
    }

    // One of the site's ambient properties, VT_EMPTY when it has none.
    VARIANT Ambient(DISPID id)
    {
        VARIANT value;
        VariantInit(&value);
        ComPtr<IDispatch> ambient;
        // Ambient properties come through the site's IDispatch; without a site or that interface
        // the result stays VT_EMPTY.
        if (!m_site || FAILED(m_site.As(&ambient)))
            return value;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        if (FAILED(ambient->Invoke(id, IID_NULL, 1024, DISPATCH_PROPERTYGET, &none, &value,
                                   nullptr, nullptr)))
            VariantClear(&value);
        return value;
    }
    // The site's ambient download control flags (DISPID_AMBIENT_DLCONTROL), 0 without one.
    DWORD DownloadControl()
    {
        VARIANT value = Ambient(DISPID_AMBIENT_DLCONTROL);
        // Any value that is not VT_I4 counts as no flags, so scripts run.
        DWORD flags = value.vt == VT_I4 ? DWORD(value.lVal) : 0;
        VariantClear(&value);
        return flags;
    }
    // The site's User-Agent for what pages fetch (DISPID_AMBIENT_USERAGENT), empty without one.
    std::wstring AmbientUserAgent()
    {
        VARIANT value = Ambient(DISPID_AMBIENT_USERAGENT);
        std::wstring agent = value.vt == VT_BSTR && value.bstrVal
                                 ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                 : std::wstring();
        VariantClear(&value);
        return agent;
    }

    void NavigateNow(const std::wstring& url)
    {
        ComPtr<IUnknown> keep(static_cast<IWebBrowser2*>(this));
        if (!BeforeNavigate(url))
            return;
        std::string html;
        std::string file;
        std::string folder;
        // about: URLs, a URL with no file, and a file that cannot be opened all give an empty
        // page; only the last two are reported to the debugger.
        if (!StartsWithNoCase(url, L"about:")) {
            file = FileOfUrl(url);
            std::ifstream stream;
            if (!file.empty())
                stream.open(file, std::ios::binary);
            if (stream) {
                std::ostringstream text;
                text << stream.rdbuf();
                html = text.str();
                size_t slash = file.rfind('/');
                // The folder of the file, or "." when the path has no slash.
                folder = slash == std::string::npos ? "." : file.substr(0, slash);
            } else {
                OutputDebugStringW((L"The page " + url + L" cannot be displayed\n").c_str());
            }
        }
        RECT client{};
        if (m_window)
            GetClientRect(m_window, &client);
        // The old page goes before the new one is made, and the new page's size is the window's
        // client area, zero without a window.
        m_page.reset();
        m_url = url;
        bool scripts = !(DownloadControl() & DLCTL_NO_SCRIPTS);
        m_page = std::make_shared<Page>(this, url, folder, ParseHtml(html), scripts, client.right,
                                        client.bottom);
        std::shared_ptr<Page> page = m_page;
        NavigateEvent(DISPID_NAVIGATECOMPLETE2);
        // A sink handling NavigateComplete2, or a script during Load, may navigate at once and
        // replace m_page; then the replaced page neither loads further nor fires DocumentComplete.
        // The local copy keeps it alive until here.
        if (m_page == page)
            page->Load();
        if (m_page == page)
            NavigateEvent(DISPID_DOCUMENTCOMPLETE);
        if (m_window)
            InvalidateRect(m_window, nullptr, FALSE);
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        ComPtr<IUnknown> keep(static_cast<IWebBrowser2*>(this));
        // Local copies hold the object and the page while a handler runs, even if that handler
        // navigates or closes the browser.
        std::shared_ptr<Page> page = m_page;
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The held buttons as bits: left 1, right 2, middle 4, so left and middle together give 5.
        int buttons = ((wParam & MK_LBUTTON) ? 1 : 0) | ((wParam & MK_RBUTTON) ? 2 : 0) |
                      ((wParam & MK_MBUTTON) ? 4 : 0);
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(m_window, &paint);
                if (page) {
                    page->Paint(dc, paint.rcPaint);
                } else {
                    // With no page the area is painted white.
                    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
                    FillRect(dc, &paint.rcPaint, white);
                    DeleteObject(white);
                }
                EndPaint(m_window, &paint);
                return 0;
            }
            case WM_SIZE:
                if (page)
                    page->Resize(LOWORD(lParam), HIWORD(lParam));
                return 0;
            case WM_TIMER:
                if (page)
                    page->Timer(wParam);
                else
                    KillTimer(m_window, wParam);
                return 0;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
                SetFocus(m_window);
                // Capture lets the button-up arrive even when the pointer left the window.
                SetCapture(m_window);
                if (page)
                    page->Mouse("mousedown", x, y, message == WM_LBUTTONDOWN ? 0 : 2, buttons, 0);
                return 0;
            case WM_LBUTTONDBLCLK:
                SetFocus(m_window);
                SetCapture(m_window);
                if (page) {
                    // With CS_DBLCLKS the second press comes as this message instead of a
                    // button-down, so the page is given its mousedown before the dblclick; the
                    // button-up that follows gives mouseup and click.
                    page->Mouse("mousedown", x, y, 0, buttons, 0);
                    page->Mouse("dblclick", x, y, 0, buttons, 0);
                }
                return 0;
            case WM_MOUSEMOVE:
                if (page)
                    page->Mouse("mousemove", x, y, 0, buttons, 0);
                return 0;
            case WM_LBUTTONUP:
                if (GetCapture() == m_window)
                    ReleaseCapture();
                if (page) {
                    page->Mouse("mouseup", x, y, 0, buttons, 0);
                    // No click when the mouseup handler replaced the page.
                    if (m_page == page)
                        page->Mouse("click", x, y, 0, buttons, 0);
                }
                return 0;
            case WM_RBUTTONUP: {
                if (GetCapture() == m_window)
                    ReleaseCapture();
                if (page)
                    page->Mouse("mouseup", x, y, 2, buttons, 0);
                // The host's menu is asked for when there is no page, when mouseup replaced it, or
                // when Mouse returns true for contextmenu.
                bool menu =
                    !page || m_page != page || page->Mouse("contextmenu", x, y, 2, buttons, 0);
                if (menu && m_uiHandler) {
                    // The host decides; the browser has no menu of its own to show otherwise.
                    POINT at{x, y};
                    ClientToScreen(m_window, &at);
                    m_uiHandler->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr);
                }
                return 0;
            }
            case WM_MOUSEWHEEL: {
                POINT at{x, y};
                // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here.
                ScreenToClient(m_window, &at);
                if (page)
                    page->Mouse("wheel", at.x, at.y, 0, buttons, GET_WHEEL_DELTA_WPARAM(wParam));
                return 0;
            }
            case kPicturesMessage:
                if (m_images)
                    for (const LoadResult& result : m_images->TakeResults()) {
                        // A handler may navigate, which replaces the page.
                        std::shared_ptr<Page> current = m_page;
                        if (current)
                            current->ImageLoaded(result);
                    }
                return 0;
            case kNavigateMessage:
                if (!m_pendingUrl.empty()) {
                    std::wstring url;
                    // The swap empties m_pendingUrl before NavigateNow, so a navigation asked for
                    // during it is kept and posted anew rather than lost or repeated.
                    url.swap(m_pendingUrl);
                    NavigateNow(url);
                }
                return 0;
            case WM_DESTROY:
                // The window goes with its parent: the object is no longer active in place.
                if (m_window) {
                    m_page.reset();
                    m_images.reset();
                    m_window = nullptr;
                    if (m_inPlaceSite)
                        m_inPlaceSite->OnInPlaceDeactivate();
                    m_inPlaceSite = nullptr;
                    Release();
                }
                return 0;
        }
        return DefWindowProcW(m_window, message, wParam, lParam);
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // WM_NCCREATE is the first message carrying the create parameters; messages before it find
        // no object and go to DefWindowProc.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* browser = static_cast<CWebBrowser*>(create->lpCreateParams);
            browser->m_window = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(browser));
        }
        auto* browser = reinterpret_cast<CWebBrowser*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // A window whose object is gone or has moved to another window is left to DefWindowProc; a
        // paint is still begun and ended so it stops repeating.
        if (!browser || browser->m_window != window) {
            if (message == WM_PAINT) {
                PAINTSTRUCT paint;
                BeginPaint(window, &paint);
                EndPaint(window, &paint);
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        }
        // Cleared on WM_DESTROY so that later messages, such as WM_NCDESTROY, no longer reach an
        // object Handle may have released.
        if (message == WM_DESTROY)
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return browser->Handle(message, wParam, lParam);
    }

    RefCount m_refs;
    HWND m_window = nullptr;
    ComPtr<IOleClientSite> m_site;
    ComPtr<IOleInPlaceSite> m_inPlaceSite;
    ComPtr<IDocHostUIHandler> m_uiHandler;
    ComPtr<IDocHostShowUI> m_showUi;
    ComPtr<IDispatch> m_external;
    DWORD m_hostFlags = 0;  // DOCHOSTUIFLAG_* from the host (no scroll bars are drawn either way)
    std::wstring m_hostApp;
    std::wstring m_hostObject;
    std::wstring m_url;
    std::wstring m_pendingUrl;  // a navigation a page asked for, done from the window's queue
    std::shared_ptr<Page> m_page;
    // The pictures' loader of the window's pages; made at the first load, ended with the window.
    std::unique_ptr<ImageLoader> m_images;
};

HRESULT CEventPoint::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The point answers only for itself; its reference is counted on the browser.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEventPoint::AddRef()
{
    return m_browser->AddRef();
}
ULONG CEventPoint::Release()
{
    return m_browser->Release();
}

HRESULT CEventPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    if (g_refuseSinks)
        return CONNECT_E_CANNOTCONNECT;
    ComPtr<IDispatch> events;
    // The sink is asked for the DWebBrowserEvents2 dispinterface first, then for plain IDispatch.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))) &&
        FAILED(sink->QueryInterface(IID_PPV_ARGS(&events))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie++;
    sinks[*cookie] = events;
    return S_OK;
}

HRESULT CEventPoint::Unadvise(DWORD cookie)
{
    // An unknown or already removed cookie gives CONNECT_E_NOCONNECTION.
    return sinks.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
}

// Initialized as the program starts, which registers Create as the maker of CLSID_WebBrowser
// objects.
const bool g_registered = RegisterSystemClass(CLSID_WebBrowser, &CWebBrowser::Create);

}  // namespace

std::string FileOfUrl(const std::wstring& url)
{
    std::wstring path = url;
    if (StartsWithNoCase(path, L"file:")) {
        path = path.substr(5);
        while (path.size() >= 1 && (path[0] == L'/' || path[0] == L'\\'))
            path.erase(0, 1);
        // %XX escapes are bytes of UTF-8 text, as a file URL's path is.
        std::string decoded;
        for (size_t i = 0; i < path.size(); ++i) {
            // An escape needs two hex digits after the percent sign; a percent sign without them
            // is kept as it stands.
            if (path[i] == L'%' && i + 2 < path.size() && std::iswxdigit(path[i + 1]) &&
                std::iswxdigit(path[i + 2])) {
                // Two hex digits give a value from 0 to 255, kept as one byte.
                decoded += char(std::stoi(std::wstring(path, i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                // Other characters go back to UTF-8, so escaped bytes and plain text form one
                // UTF-8 string, which Utf8ToWide then reads, turning bytes that are no text into
                // U+FFFD.
                decoded += WideToUtf8(std::wstring(1, path[i]));
            }
        }
        path = Utf8ToWide(decoded);
        // Without a drive letter the decoded path is taken as absolute, and the slash stripped
        // above comes back.
        if (!(path.size() >= 2 && path[1] == L':'))
            return WideToUtf8(L"/" + path);
    }
    // A drive path such as "C:\x" or "C:/x"; a bare "C:" matches neither this nor the slash rule
    // and gives empty text.
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
        (path[2] == L'\\' || path[2] == L'/'))
        return ToNativePath(path);
    if (!path.empty() && path[0] == L'/')
        return WideToUtf8(path);
    return {};
}

}  // namespace platform::browser

HRESULT OleSetContainedObject(IUnknown* object, BOOL)
{
    // Checks only that an object was given; nothing else is done.
    if (!object)
        return E_INVALIDARG;
    return S_OK;
}

namespace platform::testing {

// Affects only Advise calls made afterwards.
void RefuseBrowserEventSinks(bool refuse)
{
    platform::browser::g_refuseSinks = refuse;
}

}  // namespace platform::testing
