// What the three parts of a page share: Page.cpp (the engine's set-up and every entry into
// script), PageNatives.cpp (the native functions of the window, document and canvases) and
// PageBridge.cpp (values between script and COM). Only those three include it.
#pragma once

#include <duktape.h>

#include <string>

#include "Page.h"

namespace platform::browser {

constexpr size_t kCanvasPixelLimit = 64u << 20;  // pixels of all a page's canvases

// The page whose engine `ctx` belongs to.
Page* PageOf(duk_context* ctx);

inline std::string ToUtf8(duk_context* ctx, duk_idx_t index)
{
    duk_size_t length = 0;
    const char* text = duk_to_lstring(ctx, index, &length);
    return std::string(text, length);
}

inline void PushUtf8(duk_context* ctx, const std::string& text)
{
    duk_push_lstring(ctx, text.data(), text.size());
}

// Pushes an object that holds the window's native functions, for the prelude.
void PushNativeFunctions(duk_context* ctx);

template <class Body>
bool Page::Enter(const char* origin, Body body)
{
    if (!m_ctx)
        return false;
    if (m_depth == 0) {
        m_timedOut = false;
        m_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScriptTimeBudget());
    }
    ++m_depth;
    duk_int_t rc = duk_safe_call(
        m_ctx,
        [](duk_context* ctx, void* udata) -> duk_ret_t {
            (*static_cast<Body*>(udata))(ctx);
            return 0;
        },
        &body, 0, 1);
    --m_depth;
    if (rc != DUK_EXEC_SUCCESS)
        ReportError(origin);
    duk_pop(m_ctx);
    if (m_depth == 0)
        AfterScript();
    return rc == DUK_EXEC_SUCCESS;
}

}  // namespace platform::browser
