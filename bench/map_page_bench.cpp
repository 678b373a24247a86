// The map page with a 10-hour drive (36,000 fixes, one a second): sending the track with
// addPolyLine and its first drawing (the goal is under 100 ms), and one frame of a drag
// (the goal is under 16 ms), in the real host and browser, on both pages (the China page moves
// every point through its datum first), without tiles. Against plain Cairo stroking the same
// polyline into a surface of the same size, printed as a ratio.
//
// Then with street tiles from a tile server of its own on 127.0.0.1 (tests/support/
// tile_server.py): one drag frame over a full view of tiles (under 16 ms), against plain Cairo
// painting the same tiles and the track's layer; the track sent to a new page whose tiles are
// all in the disk cache, with the server gone, until the track and every tile of its view are
// drawn (under 100 ms); and the memory the map holds after 500 tiles were seen, above the same
// tour of a map without tiles (at most 80 MB), each tour in a program of its own.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ResidentMemory.h"
#include "SecondsReporter.h"
#include "TileServer.h"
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
    explicit Viewer(const std::string& pagePath)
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
        form->Navigate(platform::ToWindowsPath(pagePath).c_str());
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

enum Page { kPlain, kChina, kTiled };

// The build tree: $KV_BUILD_DIR, else the one this program was built into (it lies in its
// "bench" folder), as `make bench` starts it.
std::filesystem::path BuildFolder()
{
    if (const char* build = std::getenv("KV_BUILD_DIR"))
        return build;
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// The bench's own folder for page copies and the pictures' disk cache, under the build tree;
// removed when the program ends.
const std::filesystem::path& WorkFolder()
{
    // Never destroyed, so that the removal at exit still has it.
    static const std::filesystem::path* folder = [] {
        auto* f = new std::filesystem::path(BuildFolder() / "tmp" /
                                            ("map-page-bench-" + std::to_string(getpid())));
        std::filesystem::create_directories(*f);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(WorkFolder(), ignored);
        });
        return f;
    }();
    return *folder;
}

// A copy of a page beside the program, in `folder` (beside a copy of its script), with the tile
// template `tiles` ('' for a map without tiles, as it was before tiles).
std::string PageCopy(const char* page, const std::string& tiles, const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path program = BuildFolder() / "bin";
    const fs::path copies = WorkFolder() / folder;
    fs::create_directories(copies);
    fs::copy_file(program / "mapView.js", copies / "mapView.js", fs::copy_options::overwrite_existing);
    std::ifstream in(program / page, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string html = text.str();
    if (!testsupport::TileServer::ReplaceTemplate(&html, tiles)) {
        std::fprintf(stderr, "%s has no tile template (set KV_BUILD_DIR to the build folder)\n", page);
        std::exit(1);
    }
    std::ofstream(copies / page, std::ios::binary) << html;
    return (copies / page).string();
}

// The tile server of the tiled benchmarks, started at the first need.
testsupport::TileServer& Server()
{
    static testsupport::TileServer* server = nullptr;
    if (!server) {
        server = new testsupport::TileServer((WorkFolder() / "tiles.log").string());
        if (!server->Started()) {
            std::fprintf(stderr, "the tile server (python3 %s) did not start\n", KV_TILE_SERVER);
            std::exit(1);
        }
    }
    return *server;
}

std::string PagePath(Page which)
{
    switch (which) {
        case kPlain:
            return PageCopy("mapView.htm", "", "plain");
        case kChina:
            return PageCopy("mapView_baidu.htm", "", "china");
        case kTiled:
            return PageCopy("mapView.htm", Server().Template("ok", 0.85, 0.35), "tiled");
    }
    return {};
}

Viewer*& ShownViewer()
{
    static Viewer* viewer = nullptr;
    return viewer;
}

void CloseTheViewer()
{
    delete ShownViewer();
    ShownViewer() = nullptr;
}

// One page at a time, as in the viewer: a page living beside the measured one would make it
// share the machine's caches with a second map and its track layer.
// The last one lives until the process ends.
Viewer& TheViewer(Page which)
{
    Viewer*& viewer = ShownViewer();
    static Page shown = kPlain;
    if (!viewer || shown != which) {
        CloseTheViewer();
        viewer = new Viewer(PagePath(which));
        shown = which;
    }
    return *viewer;
}

// The page's tiles: loads asked for, arrived and failed, and those still loading.
struct TileCounts {
    int requested = 0, loaded = 0, failed = 0, loading = 0;
};

TileCounts Tiles(Viewer& viewer)
{
    std::wstring answer = viewer.form->RunScriptAndReadValue(
        "var t = MapView.tiles(); document.forms[0].extent.value = [t.requested, t.loaded, "
        "t.failed, t.loading].join(' ')");
    TileCounts t;
    std::swscanf(answer.c_str(), L"%d %d %d %d", &t.requested, &t.loaded, &t.failed, &t.loading);
    return t;
}

// Handles the page's messages until none of its tiles is loading (the page draws each as it
// arrives), then paints; false (and a line on the error output) when that took over a minute or
// a tile failed.
bool TilesSettled(Viewer& viewer)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const UINT_PTR wake = SetTimer(nullptr, 0, 50, nullptr);
    TileCounts t;
    while ((t = Tiles(viewer)).loading > 0 && std::chrono::steady_clock::now() < end) {
        WaitMessage();
        platform::testing::PumpMessages();
    }
    KillTimer(nullptr, wake);
    platform::testing::PumpMessages();
    UpdateWindow(viewer.browser);
    if (t.loading > 0 || t.failed > 0) {
        std::fprintf(stderr, "tiles: %d asked for, %d arrived, %d failed, %d still loading\n",
                     t.requested, t.loaded, t.failed, t.loading);
        return false;
    }
    return true;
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

// The timed drag, the button held from the middle of the map: each frame moves the mouse 3
// pixels, back and forth between 360 and 600, and paints.
void Drag(benchmark::State& state, Viewer& viewer)
{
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

void DragFrame(benchmark::State& state, Page page)
{
    Viewer& viewer = TheViewer(page);
    viewer.form->ExecScript(TrackCall(TheDrive()));
    UpdateWindow(viewer.browser);
    SendMessageW(viewer.browser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(480, 270));
    Drag(state, viewer);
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

// ---- with tiles

// The server's tile as plain Cairo paints it: the ground with a road across.
cairo_surface_t* ReferenceTile()
{
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    cairo_t* cr = cairo_create(tile);
    cairo_set_source_rgb(cr, 0xC8 / 255.0, 0xDC / 255.0, 0xB4 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0x40 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
    cairo_rectangle(cr, 100, 0, 6, 256);
    cairo_rectangle(cr, 0, 60, 256, 6);
    cairo_fill(cr);
    cairo_destroy(cr);
    return tile;
}

void BM_DragFrameTiles(benchmark::State& state)
{
    Viewer& viewer = TheViewer(kTiled);
    viewer.form->ExecScript(TrackCall(TheDrive()));
    // Every tile of the drag's range loaded first: the views at both of its ends.
    SendMessageW(viewer.browser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(480, 270));
    for (int x : {480, 360, 600, 480}) {
        SendMessageW(viewer.browser, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 270));
        if (!TilesSettled(viewer)) {
            state.SkipWithError("the tiles did not arrive");
            return;
        }
    }
    Drag(state, viewer);
    const TileCounts tiles = Tiles(viewer);
    state.counters["tiles_held"] = tiles.loaded;
    if (tiles.failed > 0)
        state.SkipWithError("tiles failed");
}

// Plain Cairo: the tiles of a full view, then the track's layer over them, both moved as the
// drag moves the map.
void BM_DragFrameTilesReference(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_surface_t* tile = ReferenceTile();
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kWidth, 2 * kHeight);
    {
        cairo_t* lc = cairo_create(layer);
        cairo_translate(lc, kWidth / 2, kHeight / 2);
        StrokeReference(lc, TheDrive(), 0);
        cairo_destroy(lc);
    }
    int dx = 0, step = 3;
    for (auto _ : state) {
        dx += step;
        if (dx > 120 || dx < -120)
            step = -step;
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0.91, 0.93, 0.94);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        const int shift = ((dx % 256) + 256) % 256;
        for (int ty = 0; ty * 256 < kHeight + 256; ++ty)
            for (int tx = -1; tx * 256 < kWidth; ++tx) {
                cairo_set_source_surface(cr, tile, tx * 256 + shift, ty * 256 - 100);
                cairo_rectangle(cr, tx * 256 + shift, ty * 256 - 100, 256, 256);
                cairo_fill(cr);
            }
        cairo_set_source_surface(cr, layer, dx - kWidth / 2, -kHeight / 2);
        cairo_paint(cr);
        cairo_surface_flush(surface);
    }
    cairo_surface_destroy(layer);
    cairo_surface_destroy(tile);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The track sent to a new page (a new browser: nothing in its memory) whose tiles all lie in
// the disk cache, the server gone; timed until the track and every tile of the view it fits
// are drawn.
void BM_TrackOverWarmCache(benchmark::State& state)
{
    CloseTheViewer();
    auto server = std::make_unique<testsupport::TileServer>((WorkFolder() / "warm.log").string());
    if (!server->Started()) {
        state.SkipWithError("the tile server did not start");
        return;
    }
    const std::string page = PageCopy("mapView.htm", server->Template("ok", 0.85, 0.35), "warm");
    const std::string call = TrackCall(TheDrive());
    {
        Viewer warming(page);
        warming.form->ExecScript(call);
        if (!TilesSettled(warming)) {
            state.SkipWithError("the tiles did not arrive");
            return;
        }
    }
    server.reset();
    // One round untimed, from the disk cache as the timed ones, so that the first of these
    // does not also pay for the program's first decoding of tiles and first track.
    {
        Viewer first(page);
        first.form->ExecScript(call);
        if (!TilesSettled(first)) {
            state.SkipWithError("the tiles did not come from the disk cache");
            return;
        }
    }
    int tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto viewer = std::make_unique<Viewer>(page);
        UpdateWindow(viewer->browser);
        state.ResumeTiming();
        viewer->form->ExecScript(call);
        const bool settled = TilesSettled(*viewer);
        state.PauseTiming();
        tiles = Tiles(*viewer).loaded;
        viewer.reset();
        state.ResumeTiming();
        if (!settled || tiles == 0) {
            state.SkipWithError("the tiles did not come from the disk cache");
            break;
        }
    }
    state.counters["tiles"] = tiles;
}

// ---- memory: each tour in a program of its own

constexpr int kTourStops = 40;
constexpr int kTourTiles = 500;

// The page with the drive, moved to kTourStops places at zoom 14 a few views apart, each time
// until its tiles are in; prints the resident memory and the tiles seen.
int MemoryTour(bool withTiles)
{
    const std::string page = withTiles ? PageCopy("mapView.htm", Server().Template("ok", 0.85, 0.35), "tour")
                                       : PageCopy("mapView.htm", "", "tour");
    Viewer viewer(page);
    viewer.form->ExecScript(TrackCall(TheDrive()));
    UpdateWindow(viewer.browser);
    for (int i = 0; i < kTourStops; ++i) {
        char call[128];
        std::snprintf(call, sizeof call, "MapMoveToAuto('%f','%f',14)", 126.0 + i * 0.25, 37.5);
        viewer.form->ExecScript(call);
        if (withTiles ? !TilesSettled(viewer) : (platform::testing::PumpMessages(), UpdateWindow(viewer.browser), false))
            return 1;
    }
    std::printf("resident_kb %ld tiles %d\n", bench::ResidentKilobytes(), Tiles(viewer).loaded);
    return 0;
}

// Runs this program's tour in a program of its own; its resident kilobytes and tiles seen.
bool RunTour(bool withTiles, long* kilobytes, int* tiles)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "'" + program + "' --memory-tour " + (withTiles ? "tiles" : "plain");
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, out))
        found = found || std::sscanf(line, "resident_kb %ld tiles %d", kilobytes, tiles) == 2;
    return pclose(out) == 0 && found;
}

void BM_MemoryAfterTiles(benchmark::State& state)
{
    long plain = 0, tiled = 0;
    int seen = 0, none = 0;
    for (auto _ : state) {
        if (!RunTour(false, &plain, &none) || !RunTour(true, &tiled, &seen)) {
            state.SkipWithError("a memory tour failed");
            return;
        }
    }
    if (seen < kTourTiles) {
        state.SkipWithError("the tour saw too few tiles");
        return;
    }
    state.counters["above_MB"] = double(tiled - plain) / 1024.0;
    state.counters["tiles_seen"] = seen;
}

BENCHMARK(BM_AddPolyLine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddPolyLineChina)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddPolyLineReference)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragFrameChina)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragFrameReference)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_DragFrameTiles)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragFrameTilesReference)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_TrackOverWarmCache)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MemoryAfterTiles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Nothing leaves this machine: the only tile server is the bench's own on 127.0.0.1, and
    // the pictures' disk cache is the bench's own.
    setenv("PLATFORM_OFFLINE", "1", 1);
    setenv("XDG_CACHE_HOME", (WorkFolder() / "cache").c_str(), 0);
    if (argc == 3 && std::string(argv[1]) == "--memory-tour")
        return MemoryTour(std::string(argv[2]) == "tiles");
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
    const std::optional<double> tilesDrag = reporter.Seconds("BM_DragFrameTiles");
    const std::optional<double> tilesReference = reporter.Seconds("BM_DragFrameTilesReference");
    reporter.Figure("plain Cairo painting a view of tiles and the track's layer", tilesReference,
                    bench::kMilliseconds);
    reporter.Figure("one drag frame over a full view of tiles", tilesDrag, bench::kMilliseconds,
                    bench::AtMost(16e-3));
    reporter.Ratio("one drag frame over tiles, ratio to plain Cairo", tilesDrag, tilesReference);
    reporter.Figure("addPolyLine of " + std::to_string(kFixes) +
                        " fixes over a warm disk cache, until the track and its tiles are drawn",
                    reporter.Seconds("BM_TrackOverWarmCache"), bench::kMilliseconds,
                    bench::AtMost(0.1));
    reporter.Figure("memory after " + std::to_string(kTourTiles) +
                        " tiles seen, above the same tour without tiles",
                    reporter.Counter("BM_MemoryAfterTiles", "above_MB"), bench::kMegabytes,
                    bench::AtMost(80));
    benchmark::Shutdown();
    return reporter.Finish();
}
