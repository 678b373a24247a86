// A main-dialog stand-in for the map-page host's tests: a top-level window holding a WebForm
// with the viewer's handler and page object, pages written into a temporary folder, and the
// host window's pixels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/browser.h"
#include "platform/testing.h"
#include "playback/JSObject.h"
#include "playback/WebForm.h"
#include "playback/WebformDispatchImpl.h"

class WebFormFixture : public ::testing::Test {
protected:
    // The host's size in pixels; At assumes rows of kWidth pixels.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

    void SetUp() override
    {
        // The browser control needs COM on this thread; TearDown's CoUninitialize balances it.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        platform::testing::AnswerMessageBoxes({});
        platform::testing::ClearShownMessageBoxes();
        platform::testing::ClearDebugStrings();
        m_folder = m_temp.Path();
        // After the first test of the process, the class already exists and this registration
        // fails; the class kept has the same procedure.
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WebFormFixture::ParentProc;
        wc.lpszClassName = L"WebFormTestParent";
        RegisterClassW(&wc);
        // The parent is 100 pixels wider and taller than the host placed at its origin.
        m_parent = CreateWindowExW(0, L"WebFormTestParent", L"parent", WS_POPUP | WS_VISIBLE, 0, 0,
                                   kWidth + 100, kHeight + 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        // s_commands is static, so it is cleared for each test.
        s_commands.clear();
        m_page = new JSObject();
        // The fixture holds its own reference, released in TearDown after the handler that uses
        // the page is gone.
        m_page->AddRef();
        m_handler = std::make_unique<WebformDispatchImpl>(m_page);
        m_form = std::make_unique<WebForm>(m_handler.get());
        // 103 is the host's control identifier, passed as HMENU.
        m_host = m_form->create(m_parent, nullptr, 0, 0, kWidth, kHeight, HMENU(103), TRUE);
        ASSERT_NE(m_host, nullptr);
        ASSERT_NE(m_form->GetBrowser(), nullptr);
    }

    void TearDown() override
    {
        // The windows are destroyed, and their messages handled, before the form and the handler
        // they call into are freed.
        if (m_parent)
            DestroyWindow(m_parent);
        platform::testing::PumpMessages();
        m_form.reset();
        m_handler.reset();
        if (m_page)
            m_page->Release();
        CoUninitialize();
    }

    // Writes a file into the test's folder and returns its Windows path.
    std::wstring WriteFile(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(m_folder / name, std::ios::binary) << text;
        return platform::ToWindowsPath((m_folder / name).string());
    }

    // The first field's value after running code, as the map search reads it.
    std::wstring Read(const std::string& code) { return m_form->RunScriptAndReadValue(code); }

    // The browser's window inside the host.
    HWND BrowserWindow()
    {
        ComPtr<IOleInPlaceObject> inPlace;
        HWND window = nullptr;
        if (m_form->GetBrowser() &&
            SUCCEEDED(m_form->GetBrowser()->QueryInterface(IID_PPV_ARGS(&inPlace))))
            inPlace->GetWindow(&window);
        return window;
    }

    // The host window as shown (0xAARRGGBB), after pending paints.
    std::vector<uint32_t> Pixels()
    {
        platform::testing::PumpMessages();
        std::vector<uint32_t> pixels;
        SIZE size{};
        EXPECT_TRUE(platform::testing::ReadWindowPixels(m_host, &pixels, &size));
        // At indexes rows by kWidth, so a picture of any other width would be read wrongly.
        EXPECT_EQ(size.cx, kWidth);
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
    {
        // The top byte (alpha) is masked off, leaving 0xRRGGBB.
        return pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF;
    }

    bool DebugSaid(const std::wstring& part)
    {
        for (const std::wstring& text : platform::testing::DebugStrings())
            if (text.find(part) != std::wstring::npos)
                return true;
        return false;
    }

    static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The wParam of each WM_COMMAND is kept, in arrival order.
        if (message == WM_COMMAND)
            s_commands.push_back(wParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline std::vector<WPARAM> s_commands;
    testsupport::TempFolder m_temp{"webform"};
    std::filesystem::path m_folder;
    HWND m_parent = nullptr;
    HWND m_host = nullptr;
    JSObject* m_page = nullptr;
    std::unique_ptr<WebformDispatchImpl> m_handler;
    std::unique_ptr<WebForm> m_form;
};
