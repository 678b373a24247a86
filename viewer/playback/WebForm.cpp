/*
 * Hosts a web browser control in a child window and links it to the owner through
 * WebformDispatchHandler. create registers the window class and makes the window. At WM_NCCREATE
 * the window procedure builds the browser in place, subscribes this object to its events and
 * stores the object in the window, and WM_DESTROY undoes all of that. The object is itself the
 * browser's client site, in-place site, frame, UI handler and event sink, and QueryInterface hands
 * out each of those roles. Navigation events go to the handler. Navigate, ExecScript,
 * RunScriptAndReadValue and AddCustomObject drive the page through IWebBrowser2 and the page's
 * window.
 */
#include "playback/WebForm.h"

#include <vector>

#include "platform/kernel.h"

namespace {

const wchar_t kClassName[] = L"WebformClass";

// Text in the system code page to wide text and back.
std::wstring FromAnsi(const std::string& text)
{
    // Conversion takes two passes: a size query with a null buffer, then the real conversion. When
    // the size query fails it returns 0 and the result is empty.
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string ToAnsi(const wchar_t* text, size_t length)
{
    if (!text || length == 0)
        return {};
    // The explicit length means no terminator is counted and embedded nulls are kept, and the same
    // holds in FromAnsi.
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text, int(length), narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

// The string behind an event's URL argument (a VARIANT reference to a BSTR).
std::string UrlOf(const VARIANT& argument)
{
    const VARIANT* v = &argument;
    // Event arguments may come as a reference to a VARIANT, so that wrapper is removed first.
    // Anything other than a non-null BSTR gives an empty string, which the event handlers treat as
    // nothing to report.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    if (v->vt != VT_BSTR || !v->bstrVal)
        return {};
    return ToAnsi(v->bstrVal, SysStringLen(v->bstrVal));
}

// A BSTR for the lifetime of a call.
struct Bstr {
    // The length is passed explicitly, so the BSTR holds the whole wstring, embedded nulls
    // included.
    explicit Bstr(const std::wstring& text)
        : value(SysAllocStringLen(text.data(), UINT(text.size())))
    {
    }
    ~Bstr() { SysFreeString(value); }
    // Copying is deleted so that each BSTR is freed exactly once.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR value;
};

}  // namespace

WebForm::WebForm(WebformDispatchHandler* handler) : m_pHandler(handler) {}

WebForm::~WebForm() = default;

HRESULT STDMETHODCALLTYPE WebForm::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // Each interface is cast to the base that implements it, so the pointer handed out has that
    // interface's vtable. IOleWindow comes through IOleInPlaceSite, and IOleInPlaceUIWindow
    // through IOleInPlaceFrame.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *object = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
        *object = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
        *object = static_cast<IOleInPlaceFrame*>(this);
    else if (iid == IID_IDispatch)
        *object = static_cast<IDispatch*>(this);
    else if (iid == IID_IDocHostUIHandler)
        *object = static_cast<IDocHostUIHandler*>(this);
    else if (iid == IID_IDocHostShowUI)
        *object = static_cast<IDocHostShowUI*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A successful query adds a reference, as COM requires, and the browser releases it later.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE WebForm::AddRef()
{
    return ULONG(++m_ref);
}

// The owner deletes the object; the count only follows the browser's references.
ULONG STDMETHODCALLTYPE WebForm::Release()
{
    LONG count = --m_ref;
    if (count == 0)
        OutputDebugStringW(L"WebForm::Release(): delete this");
    return ULONG(count);
}

HWND WebForm::create(HWND parent, HINSTANCE instance, int x, int y, int width, int height, HMENU id,
                     BOOL scrollBars)
{
    m_scrollBars = scrollBars ? 1 : 0;
    m_id = id;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // The class is registered only when the instance does not already have it, so a second form
    // reuses the first registration.
    if (!GetClassInfoExW(instance, kClassName, &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &WebForm::WebformWndProc;
        wc.cbWndExtra = 4;
        wc.hInstance = instance;
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc)) {
            MessageBoxW(nullptr, L"Could not auto register the webform", L"WebForm::create", MB_OK);
            return nullptr;
        }
    }
    // this goes in as the creation parameter, and WebformWndProc reads it back at WM_NCCREATE.
    m_hWnd = CreateWindowExW(0, kClassName, L"Tessaly map", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                             x, y, width, height, parent, id, instance, this);
    return m_hWnd;
}

LRESULT CALLBACK WebForm::WebformWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The browser is built during WM_NCCREATE, using the object handed in through CREATESTRUCTW.
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<WebForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->m_hWnd = window;
        form->CreateBrowser();
        // The object is stored in the window, with one reference of its own, only when the browser
        // exists. Without one, every later message stays in this function, so WndProc and
        // WM_DESTROY's Release never run.
        if (form->m_pBrowser) {
            form->AddRef();
            SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(form));
        } else {
            MessageBoxW(nullptr, L"web->ibrowser is NULL", L"WM_CREATE", MB_OK);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* form = reinterpret_cast<WebForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form)
        return form->WndProc(window, message, wParam, lParam);
    if (message == WM_PAINT) {
        // A host without a browser still paints white, and validates what it painted.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void WebForm::CreateBrowser()
{
    IOleObject* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object))) ||
        !object)
        return;
    RECT client{};
    GetClientRect(m_hWnd, &client);
    IOleClientSite* site = static_cast<IOleClientSite*>(this);
    // The steps run in order, and the first that does not return S_OK stops the chain: site, host
    // names, contained-object mark, then in-place activation over m_hWnd's client rectangle. The
    // object is then closed and released.
    if (object->SetClientSite(site) != S_OK || object->SetHostNames(L"MyHost", L"MyDoc") != S_OK ||
        OleSetContainedObject(object, TRUE) != S_OK ||
        object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, m_hWnd, &client) != S_OK) {
        object->Close(OLECLOSE_NOSAVE);
        object->Release();
        return;
    }
    bool connected = false;
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&container)))) {
        ComPtr<IConnectionPoint> point;
        // This object, as IDispatch, becomes the sink for DWebBrowserEvents2. The cookie is kept
        // for CloseBrowser's Unadvise.
        if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)) &&
            SUCCEEDED(point->Advise(static_cast<IDispatch*>(this), &m_cookie)))
            connected = true;
    }
    if (connected) {
        // m_pBrowser gets a reference of its own here, so the local object's reference can be
        // released below in either case.
        object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowser));
    } else {
        // Without its events the browser is of no use: it is closed, so that it lets go of
        // this site and its window, rather than left active with nobody holding it.
        object->Close(OLECLOSE_NOSAVE);
    }
    object->Release();
}

void WebForm::CloseBrowser()
{
    if (!m_pBrowser)
        return;
    ComPtr<IConnectionPointContainer> container;
    // The sink is removed using the cookie stored by CreateBrowser, before the browser is
    // released.
    if (SUCCEEDED(m_pBrowser->QueryInterface(IID_PPV_ARGS(&container)))) {
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point)))
            point->Unadvise(m_cookie);
    }
    ComPtr<IOleObject> object;
    // IOleObject is fetched before the browser pointer is dropped. m_pBrowser is null while Close
    // runs, so members such as OnPosRectChange see no browser.
    m_pBrowser->QueryInterface(IID_PPV_ARGS(&object));
    m_pBrowser->Release();
    m_pBrowser = nullptr;
    if (object)
        object->Close(OLECLOSE_NOSAVE);
}

LRESULT WebForm::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // Scroll bars are the browser's job, through GetHostInfo, so the host window drops the
            // scroll styles it was created with.
            if (create->style & (WS_HSCROLL | WS_VSCROLL))
                SetWindowLongW(window, GWL_STYLE,
                               GetWindowLongW(window, GWL_STYLE) & ~LONG(WS_HSCROLL | WS_VSCROLL));
            break;
        }
        case WM_DESTROY:
            CloseBrowser();
            // This gives back the reference WebformWndProc took when it stored the object.
            // Clearing the window data afterwards keeps later messages away from this object.
            if (m_ref > 0)
                Release();
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        case WM_SIZE:
            if (m_pBrowser) {
                // WM_SIZE carries the new client width in the low word and the height in the high
                // word.
                m_pBrowser->put_Width(LOWORD(lParam));
                m_pBrowser->put_Height(HIWORD(lParam));
            }
            break;
        case WM_SETTEXT:
            // The text set on the window is treated as a URL to load, and DefWindowProcW still
            // stores it as the window text.
            Navigate(reinterpret_cast<LPCWSTR>(lParam));
            break;
        case WM_PAINT: {
            // Painting validates the update region: a paint that leaves it would come back forever.
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            EndPaint(window, &paint);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void WebForm::Navigate(LPCWSTR url)
{
    if (!url || !m_pBrowser)
        return;
    // The whole URL goes to the browser, however long (a fixed buffer would cut it).
    Bstr target(url);
    // The pending flag is set before Navigate, and DISPID_DOCUMENTCOMPLETE clears it. If it is
    // already clear when Navigate returns, the document completed during the call, and the parent
    // is told through WM_COMMAND with the control's id and the window.
    m_flags |= kDocumentPending;
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    m_pBrowser->Navigate(target.value, &flags, nullptr, nullptr, nullptr);
    if (!(m_flags & kDocumentPending) && m_hWnd)
        PostMessageW(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(UINT(UINT_PTR(m_id)), 3),
                     LPARAM(m_hWnd));
}

IHTMLWindow2* WebForm::PageWindow()
{
    if (!m_pBrowser)
        return nullptr;
    ComPtr<IDispatch> dispatch;
    if (FAILED(m_pBrowser->get_Document(&dispatch)) || !dispatch)
        return nullptr;
    ComPtr<IHTMLDocument2> document;
    if (FAILED(dispatch.As(&document)))
        return nullptr;
    // The window is returned with its reference. ExecScript, RunScriptAndReadValue and
    // AddCustomObject each Attach it, so it is released once.
    IHTMLWindow2* window = nullptr;
    if (FAILED(document->get_parentWindow(&window)))
        return nullptr;
    return window;  // the caller releases it
}

void WebForm::ExecScript(std::string code)
{
    ComPtr<IHTMLWindow2> window;
    window.Attach(PageWindow());
    if (!window)
        return;
    Bstr text(FromAnsi(code));
    VARIANT result;
    VariantInit(&result);
    // With no language given, execScript uses the page's default, and the result is thrown away.
    window->execScript(text.value, nullptr, &result);
    VariantClear(&result);
}

std::wstring WebForm::RunScriptAndReadValue(std::string code)
{
    std::wstring value;
    ComPtr<IHTMLWindow2> window;
    window.Attach(PageWindow());
    if (!window)
        return value;
    {
        Bstr text(FromAnsi(code));
        Bstr language(L"JScript");
        VARIANT result;
        VariantInit(&result);
        window->execScript(text.value, language.value, &result);
        VariantClear(&result);
    }
    // After the script has run, every form's elements are read through IDispatch's "value"
    // property.
    ComPtr<IDispatch> dispatch;
    if (FAILED(m_pBrowser->get_Document(&dispatch)) || !dispatch)
        return value;
    ComPtr<IHTMLDocument2> document;
    ComPtr<IHTMLElementCollection> forms;
    if (FAILED(dispatch.As(&document)) || FAILED(document->get_forms(&forms)) || !forms)
        return value;
    LONG formCount = 0;
    forms->get_length(&formCount);
    for (LONG i = 0; i < formCount; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IDispatch> item;
        ComPtr<IHTMLFormElement> form;
        if (FAILED(forms->item(index, index, &item)) || !item || FAILED(item.As(&form)))
            continue;
        LONG length = 0;
        form->get_length(&length);
        // Elements are walked from last to first, and value is cleared for each one. The result is
        // therefore what the form's item returns for n = 0 in the last form the loop reaches; it
        // is empty when that lookup fails or yields no string.
        for (LONG n = length - 1; n >= 0; --n) {
            VARIANT name;
            VariantInit(&name);
            name.vt = VT_I4;
            name.lVal = n;
            ComPtr<IDispatch> element;
            value.clear();
            if (FAILED(form->item(name, index, &element)) || !element)
                continue;
            wchar_t member[] = L"value";
            LPOLESTR names[] = {member};
            DISPID id = DISPID_UNKNOWN;
            if (FAILED(element->GetIDsOfNames(IID_NULL, names, 1, 1024, &id)))
                continue;
            VARIANT result;
            VariantInit(&result);
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            if (SUCCEEDED(element->Invoke(id, IID_NULL, 1024, DISPATCH_PROPERTYGET, &none, &result,
                                          nullptr, nullptr)) &&
                result.vt == VT_BSTR && result.bstrVal)
                value.assign(result.bstrVal, SysStringLen(result.bstrVal));
            VariantClear(&result);
        }
    }
    return value;
}

void WebForm::AddCustomObject(IDispatch* object, std::string name)
{
    ComPtr<IHTMLWindow2> window;
    window.Attach(PageWindow());
    if (!window)
        return;
    ComPtr<IDispatchEx> members;
    if (FAILED(window.As(&members)))
        return;
    Bstr member(FromAnsi(name));
    DISPID id = DISPID_UNKNOWN;
    // fdexNameEnsure creates the member on the page's window when it does not exist yet, so the
    // put below always has a DISPID.
    if (FAILED(members->GetDispID(member.value, fdexNameEnsure, &id)))
        return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = object;
    DISPID named = DISPID_PROPERTYPUT;
    // A property put must name its argument DISPID_PROPERTYPUT. After the call, scripts reach the
    // object through the page's window under that name.
    DISPPARAMS params{&value, &named, 1, 1};
    members->InvokeEx(id, 1024, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

void WebForm::MoveWindow(int left, int top, int right, int bottom)
{
    if (m_hWnd)
        ::MoveWindow(m_hWnd, left, top, right - left, bottom - top, TRUE);
}

HRESULT STDMETHODCALLTYPE WebForm::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_hWnd;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebForm::GetWindowContext(IOleInPlaceFrame** frame,
                                                    IOleInPlaceUIWindow** document, LPRECT position,
                                                    LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document)
        *document = nullptr;
    if (info) {
        info->fMDIApp = FALSE;
        info->hwndFrame = m_hWnd;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The position and the clip rectangle are both the host's whole client area.
    if (position)
        *position = client;
    if (clip)
        *clip = client;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebForm::OnPosRectChange(LPCRECT position)
{
    if (!m_pBrowser)
        return S_OK;
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(m_pBrowser->QueryInterface(IID_PPV_ARGS(&inPlace))))
        inPlace->SetObjectRects(position, position);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebForm::GetHostInfo(DOCHOSTUIINFO* info)
{
    if (!info)
        return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_NO3DOUTERBORDER;
    // Unless create asked for scroll bars, the page shows none.
    if (!m_scrollBars)
        info->dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebForm::GetExternal(IDispatch** external)
{
    if (!external)
        return E_POINTER;
    *external = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebForm::ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD, LPOLESTR, DWORD,
                                               LRESULT*)
{
    // S_FALSE means the host has shown nothing, so the browser shows its own message.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE WebForm::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                          VARIANT* result, EXCEPINFO*, UINT*)
{
    switch (member) {
        case DISPID_BEFORENAVIGATE2: {
            if (!params || params->cArgs < 7 || !params->rgvarg)
                return S_OK;
            // The arguments arrive in reverse order. Of BeforeNavigate2's seven, the URL is the
            // second, so it sits at rgvarg[5], and Cancel, the last, sits at rgvarg[0].
            std::string url = UrlOf(params->rgvarg[5]);
            if (url.empty())
                return S_OK;
            bool cancel = false;
            if (m_pHandler)
                m_pHandler->BeforeNavigate(url, &cancel);
            VARIANT& argument = params->rgvarg[0];
            // The browser takes any nonzero Cancel as a cancel.
            if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal)
                *argument.pboolVal = cancel ? 1 : 0;
            return S_OK;
        }
        case DISPID_NAVIGATECOMPLETE2: {
            if (!params || params->cArgs < 2 || !params->rgvarg)
                return S_OK;
            // NavigateComplete2 has two arguments, so its URL, the second, sits at rgvarg[0].
            std::string url = UrlOf(params->rgvarg[0]);
            if (url.empty())
                return S_OK;
            if (m_pHandler)
                m_pHandler->NavigateComplete(url, this);
            return S_OK;
        }
        case DISPID_DOCUMENTCOMPLETE:
            // Clearing this flag tells Navigate that the document completed during its call.
            m_flags &= ~unsigned(kDocumentPending);
            return S_OK;
        case DISPID_AMBIENT_DLCONTROL:
            if (result) {
                VariantClear(result);
                result->vt = VT_I4;
                // This ambient property asks the browser to download silently, and to fetch
                // images, videos and background sounds.
                result->lVal = DLCTL_SILENT | DLCTL_BGSOUNDS | DLCTL_VIDEOS | DLCTL_DLIMAGES;
            }
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}
