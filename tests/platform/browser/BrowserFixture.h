// The web-browser control in a minimal container of the test's own: the container's site, and a
// fixture that makes a browser in place on a window of the test, navigates it to pages written
// into a temporary folder, runs script in them and reads back their globals and pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/browser.h"
#include "platform/testing.h"

namespace browsertest {

// A container: client site, in-place site, the event sink (recording each event with its URL)
// and the ambient download control.
class Site final : public IOleClientSite, public IOleInPlaceSite, public IDispatch {
public:
    // Hosts the in-process web browser control inside a popup window for tests. Site answers the
    // control as its OLE client site, in-place site and dispatch sink. The Browser fixture builds
    // the window, the control and the event connection in SetUp. Navigation and script helpers go
    // through m_browser or m_object, so Open must have run first. Shut releases both, and TearDown
    // then destroys the window and checks that the site's count is back to 1. Tests write pages
    // with Page, load them with Navigate, wait on recorded events through PumpUntil, and reach the
    // page through Run, Global, Text, Number and Publish.
    HWND window = nullptr;
    // Each navigation event the site handles, with the URL it carried, in order of arrival.
    std::vector<std::pair<DISPID, std::wstring>> events;
    std::wstring cancelPrefix;  // BeforeNavigate2 cancels URLs that start with it
    // Written into BeforeNavigate2's Cancel argument when cancelPrefix matches; VARIANT_TRUE stops
    // that navigation.
    VARIANT_BOOL cancelValue = VARIANT_TRUE;
    // Answered for DISPID_AMBIENT_DLCONTROL on every request, 0 included.
    LONG dlControl = 0;
    std::wstring userAgent;  // answered as the ambient User-Agent unless empty
    // Starts at 1 for the fixture's own hold on this member object; Release never deletes, so the
    // count only records whether AddRef and Release balance.
    LONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // IUnknown is answered with the IOleClientSite pointer, so identity queries always return
        // the same address; IOleWindow comes through IOleInPlaceSite, which derives from it.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IDispatch)
            *object = static_cast<IDispatch*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override
    {
        *out = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // No frame or document window is given. The control is placed over the host window's whole
    // client area, clipped to the same rectangle, and the frame info is left as the caller passed
    // it.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO) override
    {
        *frame = nullptr;
        *doc = nullptr;
        GetClientRect(window, position);
        *clip = *position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
    // No type information, so callers must reach members by DISPID.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Ambient properties come first. The download-control flags are always answered; the user
        // agent only when one is set. Otherwise the user-agent request falls through to
        // DISP_E_MEMBERNOTFOUND.
        if (id == DISPID_AMBIENT_DLCONTROL) {
            result->vt = VT_I4;
            result->lVal = dlControl;
            return S_OK;
        }
        if (id == DISPID_AMBIENT_USERAGENT && !userAgent.empty()) {
            result->vt = VT_BSTR;
            // The new BSTR goes to the caller inside the result VARIANT.
            result->bstrVal = SysAllocString(userAgent.c_str());
            return S_OK;
        }
        if (id != DISPID_BEFORENAVIGATE2 && id != DISPID_NAVIGATECOMPLETE2 &&
            id != DISPID_DOCUMENTCOMPLETE)
            return DISP_E_MEMBERNOTFOUND;
        // The URL is a VARIANT reference: 5 of 7 arguments from the end before a navigation,
        // 0 of 2 after; the browser comes first (the highest index).
        UINT urlIndex = id == DISPID_BEFORENAVIGATE2 ? 5 : 0;
        // Seven arguments for BeforeNavigate2, two for the completion events; a different count is
        // reported as a test failure, not rejected.
        EXPECT_EQ(params->cArgs, id == DISPID_BEFORENAVIGATE2 ? 7u : 2u);
        EXPECT_EQ(params->rgvarg[params->cArgs - 1].vt, VT_DISPATCH);
        const VARIANT& url = params->rgvarg[urlIndex];
        EXPECT_EQ(url.vt, VT_BYREF | VT_VARIANT);
        // The text is copied into a std::wstring, so the browser keeps its own BSTR.
        std::wstring text = url.pvarVal->bstrVal;
        events.push_back({id, text});
        // rfind from position 0 can only match at the start, so this is a prefix test; an empty
        // prefix cancels nothing.
        if (id == DISPID_BEFORENAVIGATE2 && !cancelPrefix.empty() &&
            text.rfind(cancelPrefix, 0) == 0) {
            // Cancel is the last of the seven arguments, so it sits at index 0.
            EXPECT_EQ(params->rgvarg[0].vt, VT_BYREF | VT_BOOL);
            *params->rgvarg[0].pboolVal = cancelValue;
        }
        return S_OK;
    }
};

class Browser : public ::testing::Test {
protected:
    // Size of the host window and of the rectangle handed to DoVerb.
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 120;

    // COM is initialised per test, and the captured debug strings and message-box records start
    // empty, so checks such as DebugSaid see only this test's output.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        platform::testing::ClearDebugStrings();
        platform::testing::AnswerMessageBoxes({});
        platform::testing::ClearShownMessageBoxes();
        m_folder = m_temp.Path();
        // The system Static class is tried first. If that window cannot be made, the fixture
        // registers a class of its own, drawn by DefWindowProcW, and uses that.
        m_site.window = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                        kHeight, nullptr, nullptr, nullptr, nullptr);
        if (!m_site.window) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = L"BrowserTestHost";
            RegisterClassW(&wc);
            m_site.window = CreateWindowExW(0, L"BrowserTestHost", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                            kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        }
        ASSERT_NE(m_site.window, nullptr);
        Open();
    }

    // Shut runs while the host window still exists, and CoUninitialize comes after every COM
    // object has been released.
    void TearDown() override
    {
        Shut();
        DestroyWindow(m_site.window);
        // Resets the script time budget to 0 in case the test set one.
        platform::testing::SetScriptTimeBudget(0);
        // The browser let go of every reference it took on the site.
        EXPECT_EQ(m_site.refs, 1);
        CoUninitialize();
    }

    // Makes the browser, in place on the test's window, with the site as its event sink.
    void Open()
    {
        ASSERT_EQ(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                   reinterpret_cast<void**>(&m_object)),
                  S_OK);
        // The site is set before DoVerb, which then activates the control in place on the host
        // window over rect.
        ASSERT_EQ(m_object->SetClientSite(&m_site), S_OK);
        RECT rect{0, 0, kWidth, kHeight};
        ASSERT_EQ(m_object->DoVerb(OLEIVERB_SHOW, nullptr, &m_site, 0, m_site.window, &rect), S_OK);
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(m_object->QueryInterface(IID_PPV_ARGS(&container)), S_OK);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point), S_OK);
        // The site becomes the DWebBrowserEvents2 sink; m_cookie identifies this connection.
        ASSERT_EQ(point->Advise(static_cast<IDispatch*>(&m_site), &m_cookie), S_OK);
        ASSERT_EQ(m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser)),
                  S_OK);
    }
    // Closes and releases the browser.
    void Shut()
    {
        // The pointers are reset, so a second Shut, as in TearDown after a test that shut the
        // browser itself, does nothing more.
        if (m_browser)
            m_browser->Release();
        m_browser = nullptr;
        if (m_object) {
            // The control is closed, discarding any changes, before its pointer is released.
            m_object->Close(OLECLOSE_NOSAVE);
            m_object->Release();
        }
        m_object = nullptr;
    }

    // Handles the test thread's messages until `done` answers true; false when it has not within
    // `seconds` (a guard against a hang, not a measure of time).
    bool PumpUntil(const std::function<bool()>& done, int seconds = 30)
    {
        constexpr UINT_PTR kWakeTimer = 0x7E57;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // A 20 ms timer keeps WaitMessage from sleeping when no other message comes, so done and
        // the deadline are rechecked at least that often.
        SetTimer(m_site.window, kWakeTimer, 20, nullptr);
        bool ok;
        // done is asked before any wait, so a condition that is already true returns at once; the
        // result is the last answer it gave.
        while (!(ok = done()) && std::chrono::steady_clock::now() < giveUp) {
            WaitMessage();
            platform::testing::PumpMessages();
        }
        KillTimer(m_site.window, kWakeTimer);
        return ok;
    }

    std::wstring Page(const std::string& name, const std::string& html)
    {
        // The stream is a temporary closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode writes the html bytes unchanged, and a page of
        // the same name is overwritten.
        std::ofstream(m_folder / name, std::ios::binary) << html;
        return platform::ToWindowsPath((m_folder / name).string());
    }
    void Navigate(const std::wstring& url)
    {
        BSTR text = SysAllocString(url.c_str());
        // Only the URL is passed; flags, frame, post data and headers stay null.
        EXPECT_EQ(m_browser->Navigate(text, nullptr, nullptr, nullptr, nullptr), S_OK);
        SysFreeString(text);
    }
    // Empty when the browser has no document yet or its document is not an HTML document.
    ComPtr<IHTMLWindow2> Window()
    {
        ComPtr<IDispatch> dispatch;
        ComPtr<IHTMLDocument2> document;
        ComPtr<IHTMLWindow2> window;
        EXPECT_EQ(m_browser->get_Document(&dispatch), S_OK);
        if (dispatch && SUCCEEDED(dispatch.As(&document)))
            document->get_parentWindow(&window);
        return window;
    }
    HRESULT Run(const std::wstring& code)
    {
        ComPtr<IHTMLWindow2> window = Window();
        // A missing window gives E_FAIL without running anything.
        if (!window)
            return E_FAIL;
        BSTR text = SysAllocString(code.c_str());
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = window->execScript(text, nullptr, &result);
        // The script's own value is not expected back, so the result must stay VT_EMPTY.
        EXPECT_EQ(result.vt, VT_EMPTY);
        SysFreeString(text);
        return hr;
    }
    // A global of the page, through the window's IDispatchEx.
    VARIANT Global(const wchar_t* name)
    {
        // VT_EMPTY when the window lacks IDispatchEx or the name is not a global; the caller owns
        // any value inside and must clear it.
        VARIANT result;
        VariantInit(&result);
        ComPtr<IDispatchEx> members;
        if (FAILED(Window().As(&members)))
            return result;
        BSTR text = SysAllocString(name);
        DISPID id;
        if (SUCCEEDED(members->GetDispID(text, 0, &id))) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            members->InvokeEx(id, 1024, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        }
        SysFreeString(text);
        return result;
    }
    std::wstring Text(const wchar_t* name)
    {
        VARIANT v = Global(name);
        // Any non-string, an empty value included, reads as <not a string>, which a test can
        // compare against.
        std::wstring text = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"<not a string>";
        VariantClear(&v);
        return text;
    }
    LONG Number(const wchar_t* name)
    {
        VARIANT v = Global(name);
        // -999999 marks any value not held as VT_I4.
        LONG n = v.vt == VT_I4 ? v.lVal : -999999;
        VariantClear(&v);
        return n;
    }
    void Publish(const wchar_t* name, IDispatch* object)
    {
        ComPtr<IDispatchEx> members;
        ASSERT_EQ(Window().As(&members), S_OK);
        BSTR text = SysAllocString(name);
        DISPID id;
        // fdexNameEnsure creates the global when the page has none of that name.
        ASSERT_EQ(members->GetDispID(text, fdexNameEnsure, &id), S_OK);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_DISPATCH;
        value.pdispVal = object;
        // A property put needs its value named DISPID_PROPERTYPUT.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        EXPECT_EQ(
            members->InvokeEx(id, 1024, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            S_OK);
        SysFreeString(text);
    }
    HWND BrowserWindow()
    {
        ComPtr<IOleInPlaceObject> inPlace;
        HWND window = nullptr;
        if (SUCCEEDED(m_object->QueryInterface(IID_PPV_ARGS(&inPlace))))
            inPlace->GetWindow(&window);
        return window;
    }
    uint32_t PixelAt(int x, int y)
    {
        // Pending messages are handled first, so the latest paint is in the window before it is
        // read.
        platform::testing::PumpMessages();
        std::vector<uint32_t> pixels;
        SIZE size{};
        // Reads the host window, not the browser's own.
        EXPECT_TRUE(platform::testing::ReadWindowPixels(m_site.window, &pixels, &size));
        // Pixels run row by row, so (x, y) is at y times the width plus x; the mask keeps the low
        // 24 bits and drops the top byte.
        return pixels[size_t(y) * size_t(size.cx) + size_t(x)] & 0xFFFFFF;
    }
    bool DebugSaid(const std::wstring& part)
    {
        // Searches every debug string captured since SetUp cleared them, looking for part as a
        // substring.
        for (const std::wstring& text : platform::testing::DebugStrings())
            if (text.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    testsupport::TempFolder m_temp{"browser"};
    // Copied from the temporary folder's path in SetUp.
    std::filesystem::path m_folder;
    Site m_site;
    IOleObject* m_object = nullptr;
    IWebBrowser2* m_browser = nullptr;
    // The cookie Advise returned for the event connection.
    DWORD m_cookie = 0;
};

}  // namespace browsertest
