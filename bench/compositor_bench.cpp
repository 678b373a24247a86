// Composing the 1920 x 1080 screen of 40 windows, four of them layered with per-pixel alpha,
// after a full invalidation: the goal is at least 200 frames per second. Measured beside a plain
// copy of the screen's bytes, which no composition can beat.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "../platform/screen/compositor.h"
#include "SecondsReporter.h"
#include "platform/testing.h"
#include "platform/user.h"

namespace {

// The screen is composed at 1920 x 1080, and main sets the same size through PLATFORM_SCREEN.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kWindows = 40;

// Each window paints its whole client area in its own colour, stored in GWLP_USERDATA, with a line
// of text drawn on top; WM_ERASEBKGND returns 1 because the paint already covers everything.
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        COLORREF colour = COLORREF(GetWindowLongPtrW(window, GWLP_USERDATA));
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, L"Tessaly 2026-05-14 08:30:00 front (x1.0)", -1, &client,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A picture with per-pixel alpha for a layered window: premultiplied, alpha rising from left to
// right, fully transparent in a border, as the translucent pop-ups are.
void GiveLayeredPicture(HWND window, int x, int y, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 of pixels is the top row, as the loop
    // below indexes it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            bool border = row < 8 || col < 8 || row >= height - 8 || col >= width - 8;
            // Alpha rises from 64 at the left edge to below 224 at the right, and each channel is
            // premultiplied from a grey of 200; for example, width 400 and column 200 give a = 144
            // and c = 144 * 200 / 255 = 112.
            uint32_t a = border ? 0 : 64 + uint32_t(col * 160 / width);
            uint32_t c = a * 200 / 255;
            pixels[size_t(row) * size_t(width) + size_t(col)] =
                (a << 24) | (c << 16) | (c << 8) | c;
        }
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    POINT at = {x, y};
    SIZE size = {width, height};
    POINT from = {0, 0};
    // A constant alpha of 255 leaves the per-pixel alpha alone, and AC_SRC_ALPHA blends using
    // those premultiplied pixels.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(window, nullptr, &at, &size, dc, &from, 0, &blend, ULW_ALPHA);
    // The old bitmap is selected back in before the DIB section is deleted, because a bitmap still
    // selected into a DC cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Forty windows scattered over the screen, overlapping, every tenth one layered.
void MakeScreen()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"CompositorBench";
    RegisterClassExW(&wc);
    // A fixed seed makes every run build the same screen; each draw shifts out the 8 low bits
    // before taking the remainder.
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < kWindows; ++i) {
        // Widths run from 160 to 639 and heights from 120 to 479, and x and y are drawn below the
        // screen size minus the window size, so every window stays on screen.
        int width = 160 + int(next(480));
        int height = 120 + int(next(360));
        int x = int(next(uint32_t(kWidth - width)));
        int y = int(next(uint32_t(kHeight - height)));
        // Windows 9, 19, 29 and 39 are layered, the four named in the printed figure.
        bool layered = i % 10 == 9;
        HWND window =
            CreateWindowExW(layered ? WS_EX_LAYERED | WS_EX_TOOLWINDOW : 0, L"CompositorBench", L"",
                            WS_POPUP, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(RGB(next(256), next(256), next(256))));
        if (layered)
            GiveLayeredPicture(window, x, y, width, height);
        // Shown without activation, so creating a window does not change the active window.
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    // Pending creation and paint messages are handled before any frame is measured.
    platform::testing::PumpMessages();
}

void BM_ComposeAfterFullInvalidation(benchmark::State& state)
{
    platform::screen::Compositor& compositor = platform::screen::Compositor::Get();
    for (auto _ : state)
        compositor.Compose(true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeAfterFullInvalidation)->Unit(benchmark::kMillisecond);

void BM_CopyScreenBytes(benchmark::State& state)
{
    // Each copy moves 1920 * 1080 four-byte pixels, which is 8,294,400 bytes.
    std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0x00808080u);
    std::vector<uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyScreenBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Both values are set before MakeScreen creates any window, and they overwrite any value
    // already in the environment.
    setenv("PLATFORM_SCREEN", "1920x1080", 1);
    setenv("PLATFORM_PRESENTER", "headless", 1);
    MakeScreen();
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> composed = reporter.Seconds("BM_ComposeAfterFullInvalidation");
    const std::optional<double> copied = reporter.Seconds("BM_CopyScreenBytes");
    // Turns seconds per frame into frames per second; for example, 0.004 s gives 250. A missing or
    // zero time gives no figure.
    const auto perSecond = [](std::optional<double> seconds) {
        return seconds && *seconds > 0 ? std::optional<double>(1 / *seconds) : std::nullopt;
    };
    reporter.Figure("composing 1920x1080, " + std::to_string(kWindows) +
                        " windows (4 layered), after a full invalidation",
                    perSecond(composed), bench::kFramesPerSecond, bench::AtLeast(200));
    reporter.Figure("a plain copy of the screen's bytes (the limit)", perSecond(copied),
                    bench::kFramesPerSecond);
    // Composing time divided by copying time, so a value near 1 means composition costs no more
    // than the copy.
    reporter.Ratio("ratio composition / plain copy, in time", composed, copied);
    benchmark::Shutdown();
    return reporter.Finish();
}
