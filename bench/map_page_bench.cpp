// The map page with a 10-hour drive (36,000 fixes, one a second): sending the track with
// addPolyLine and its first drawing (the goal is under 100 ms), and one frame of a drag
// (the goal is under 16 ms), in the real host and browser, on both pages (the China page moves
// every point through its datum first). Against plain Cairo stroking the same polyline into a
// surface of the same size, printed as a ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SecondsReporter.h"
#include "platform/browser.h"
#include "platform/testing.h"
#include "playback/JSObject.h"
#include "playback/WebForm.h"
#include "playback/WebformDispatchImpl.h"

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kFixes = 36000;

struct Fix {
    double lon, lat;
};

// A smooth drive at about 15 m/s whose heading wanders.
std::vector<Fix> Drive()
{
    std::vector<Fix> fixes;
    double lon = 126.9, lat = 37.5, heading = 0.3;
    unsigned seed = 12345;
    for (int i = 0; i < kFixes; ++i) {
        seed = seed * 1103515245u + 12345u;
        heading += ((seed >> 16) % 1000 / 1000.0 - 0.5) * 0.08;
        lat += 15.0 / 111320.0 * std::cos(heading);
        lon += 15.0 / (111320.0 * std::cos(lat * M_PI / 180)) * std::sin(heading);
        fixes.push_back({lon, lat});
    }
    return fixes;
}

std::string TrackCall(const std::vector<Fix>& fixes)
{
    std::string text = "addPolyLine('";
    char point[64];
    for (size_t i = 0; i < fixes.size(); ++i) {
        std::snprintf(point, sizeof point, "%s%f,%f", i ? "|" : "", fixes[i].lon, fixes[i].lat);
        text += point;
    }
    return text + "',\"red\",4,0.5)";
}

struct Viewer {
    explicit Viewer(const char* pageFile)
    {
        CoInitialize(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"MapBenchParent";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, L"MapBenchParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                 kHeight, nullptr, nullptr, nullptr, nullptr);
        page = new JSObject();
        page->AddRef();
        handler = new WebformDispatchImpl(page);
        form = new WebForm(handler);
        form->create(parent, nullptr, 0, 0, kWidth, kHeight, HMENU(103), TRUE);
        std::string folder = std::getenv("KV_BUILD_DIR") ? std::getenv("KV_BUILD_DIR") : ".";
        form->Navigate(platform::ToWindowsPath(folder + "/bin/" + pageFile).c_str());
        ComPtr<IOleInPlaceObject> inPlace;
        if (form->GetBrowser() &&
            SUCCEEDED(form->GetBrowser()->QueryInterface(IID_PPV_ARGS(&inPlace))))
            inPlace->GetWindow(&browser);
        if (!browser) {
            std::fprintf(stderr, "map page not loaded (set KV_BUILD_DIR to the build folder)\n");
            std::exit(1);
        }
    }
    // As the viewer ends: the host window goes with its parent and lets the browser go (which
    // lets its page go from the queue), then the objects are deleted and the page object
    // released.
    ~Viewer()
    {
        DestroyWindow(parent);
        platform::testing::PumpMessages();
        delete form;
        delete handler;
        page->Release();
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;
    HWND parent = nullptr;
    HWND browser = nullptr;
    JSObject* page = nullptr;
    WebformDispatchHandler* handler = nullptr;
    WebForm* form = nullptr;
};

enum Page { kPlain, kChina };

// One page at a time, as in the viewer: a page living beside the measured one would make it
// share the machine's caches with a second map and its track layer.
// The last one lives until the process ends.
Viewer& TheViewer(Page which)
{
    static Viewer* viewer = nullptr;
    static Page shown = kPlain;
    if (!viewer || shown != which) {
        delete viewer;
        viewer = new Viewer(which == kChina ? "mapView_baidu.htm" : "mapView.htm");
        shown = which;
    }
    return *viewer;
}

const std::vector<Fix>& TheDrive()
{
    static const std::vector<Fix> fixes = Drive();
    return fixes;
}

// Plain Cairo: project the fixes and stroke them at the map's width and opacity.
void StrokeReference(cairo_t* cr, const std::vector<Fix>& fixes, double dx)
{
    double x0 = fixes[0].lon, y0 = fixes[0].lat;
    double scale = 2000;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0.91, 0.93, 0.94);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_new_path(cr);
    for (const Fix& f : fixes)
        cairo_line_to(cr, (f.lon - x0) * scale + kWidth / 2 + dx,
                      (y0 - f.lat) * scale + kHeight / 2);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_surface_flush(cairo_get_target(cr));
}

void AddPolyLine(benchmark::State& state, Page page)
{
    Viewer& viewer = TheViewer(page);
    std::string call = TrackCall(TheDrive());
    for (auto _ : state) {
        state.PauseTiming();
        viewer.form->ExecScript("removePolyLine()");
        UpdateWindow(viewer.browser);
        state.ResumeTiming();
        viewer.form->ExecScript(call);
        UpdateWindow(viewer.browser);
    }
}

void BM_AddPolyLine(benchmark::State& state)
{
    AddPolyLine(state, kPlain);
}

void BM_AddPolyLineChina(benchmark::State& state)
{
    AddPolyLine(state, kChina);
}

void BM_AddPolyLineReference(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state)
        StrokeReference(cr, TheDrive(), 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void DragFrame(benchmark::State& state, Page page)
{
    Viewer& viewer = TheViewer(page);
    viewer.form->ExecScript(TrackCall(TheDrive()));
    UpdateWindow(viewer.browser);
    SendMessageW(viewer.browser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(480, 270));
    int x = 480, step = 3;
    for (auto _ : state) {
        x += step;
        if (x > 600 || x < 360)
            step = -step;
        SendMessageW(viewer.browser, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 270));
        UpdateWindow(viewer.browser);
    }
    SendMessageW(viewer.browser, WM_LBUTTONUP, 0, MAKELPARAM(x, 270));
}

void BM_DragFrame(benchmark::State& state)
{
    DragFrame(state, kPlain);
}

void BM_DragFrameChina(benchmark::State& state)
{
    DragFrame(state, kChina);
}

void BM_DragFrameReference(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    double dx = 0;
    for (auto _ : state)
        StrokeReference(cr, TheDrive(), dx += 3);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_AddPolyLine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddPolyLineChina)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddPolyLineReference)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragFrameChina)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragFrameReference)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> addReference = reporter.Seconds("BM_AddPolyLineReference");
    const std::optional<double> dragReference = reporter.Seconds("BM_DragFrameReference");
    reporter.Figure("plain Cairo stroking the track", addReference, bench::kMilliseconds);
    reporter.Figure("plain Cairo redrawing the track", dragReference, bench::kMilliseconds);
    for (const std::string page : {"", "China"}) {
        const std::string title = page.empty() ? "" : "the China page: ";
        const std::optional<double> add = reporter.Seconds("BM_AddPolyLine" + page);
        const std::optional<double> drag = reporter.Seconds("BM_DragFrame" + page);
        reporter.Figure(
            title + "addPolyLine of " + std::to_string(kFixes) + " fixes and the first drawing",
            add, bench::kMilliseconds, bench::Under(0.1));
        reporter.Ratio(title + "addPolyLine, ratio to plain Cairo", add, addReference);
        reporter.Figure(title + "one drag frame", drag, bench::kMilliseconds, bench::Under(16e-3));
        reporter.Ratio(title + "one drag frame, ratio to plain Cairo", drag, dragReference);
    }
    benchmark::Shutdown();
    return reporter.Finish();
}
