// The two map pages in the real host, driven with the viewer's script calls: the track and the
// position marker in the pixels, the shown area after a drag and a wheel zoom, and how the page
// for China differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "MapPageFixture.h"
#include "playback/FileAnalysis.h"
#include "playback/TextData.h"

namespace {

using MapPage = MapPageFixture;
using Extent = MapPageFixture::Extent;

const char kTrack[] =
    "addPolyLine('126.950000,37.500000|126.970000,37.510000|126.990000,37.505000|"
    "127.010000,37.520000',\"%s\",4,%s)";

std::string TrackCall(const char* color, const char* alpha)
{
    char text[512];
    std::snprintf(text, sizeof text, kTrack, color, alpha);
    return text;
}

TEST_F(MapPage, TheTrackIsDrawnInItsColourAndTheWholeTrackIsShown)
{
    struct Case {
        const char* color;
        const char* alpha;
        uint32_t expected;  // over the map's background #e9eef0
    } cases[] = {
        {"red", "1", 0xFF0000},
        {"blue", "1", 0x0000FF},
        {"red", "0.5", 0xF47778},
    };
    for (const char* page : {"mapView.htm", "mapView_baidu.htm"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(page) + " " + c.color + " " + c.alpha);
            Open(page);
            m_form->ExecScript(TrackCall(c.color, c.alpha));
            Extent area = Area();
            EXPECT_LT(area.west, 126.95);
            EXPECT_GT(area.east, 127.01);
            EXPECT_GT(area.north, 37.52);
            EXPECT_LT(area.south, 37.50);
            if (std::string(page) != "mapView.htm")
                continue;  // the China page draws the track moved by its datum
            auto pixels = Pixels();
            // The middle of the first segment, and a point well away from the track.
            POINT a = Where(area, 126.95, 37.50), b = Where(area, 126.97, 37.51);
            uint32_t on = At(pixels, (a.x + b.x) / 2, (a.y + b.y) / 2);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(Channel(on, shift), Channel(c.expected, shift), 3) << std::hex << on;
            POINT away = Where(area, 126.96, 37.518);
            EXPECT_NE(At(pixels, away.x, away.y), c.expected);
        }
    }
    // Removing the track takes it off the map.
    m_form->ExecScript("removePolyLine()");
    Extent area = Area();
    POINT a = Where(area, 126.95, 37.50), b = Where(area, 126.97, 37.51);
    const POINT was = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    EXPECT_NE(At(Pixels(), was.x, was.y), 0xF47778u);

    // The next recording's track, elsewhere, is drawn alone: nothing of the last one is left
    // where it lay on the screen.
    m_form->ExecScript("addPolyLine('127.300000,37.700000|127.310000,37.690000',\"blue\",4,1)");
    area = Area();
    EXPECT_GT(area.east, 127.31);
    const uint32_t there = At(Pixels(), was.x, was.y);
    EXPECT_FALSE(Channel(there, 16) > 0xD0 && Channel(there, 8) < 0x90) << std::hex << there;
    POINT c = Where(area, 127.30, 37.70), d = Where(area, 127.31, 37.69);
    EXPECT_EQ(At(Pixels(), (c.x + d.x) / 2, (c.y + d.y) / 2), 0x0000FFu);
}

TEST_F(MapPage, ATrackDrawnWhileTheMapIsCollapsedIsFittedWhenItGetsItsSize)
{
    // The viewer draws a recording's track while the page's window is still collapsed, and
    // shows the window once a position is known. The page then shows the whole track as if it
    // had been drawn at that size; a zoom chosen in between is kept.
    for (const char* page : {"mapView.htm", "mapView_baidu.htm"}) {
        SCOPED_TRACE(page);
        Open(page);
        m_form->ExecScript(TrackCall("red", "0.5"));
        const Extent fitted = Area();
        const double width = fitted.east - fitted.west;

        Open(page);
        m_form->MoveWindow(0, 0, 0, 0);
        m_form->ExecScript(TrackCall("red", "0.5"));
        m_form->ExecScript("MapMoveToAuto('126.970000','37.510000',-1)");
        m_form->MoveWindow(0, 0, kWidth, kHeight);
        const Extent shown = Area();
        EXPECT_NEAR(shown.west, fitted.west, width * 1e-6);
        EXPECT_NEAR(shown.east, fitted.east, width * 1e-6);
        EXPECT_NEAR(shown.north, fitted.north, width * 1e-6);
        EXPECT_NEAR(shown.south, fitted.south, width * 1e-6);

        Open(page);
        m_form->MoveWindow(0, 0, 0, 0);
        m_form->ExecScript(TrackCall("red", "0.5"));
        m_form->ExecScript("MapMoveToAuto('126.970000','37.510000',8)");
        m_form->MoveWindow(0, 0, kWidth, kHeight);
        const Extent chosen = Area();
        // Zoom 8 shows 400 pixels of 256 * 2^8 around the world.
        EXPECT_NEAR(chosen.east - chosen.west, 360.0 * kWidth / (256 << 8), 1e-3);
    }
}

TEST_F(MapPage, TheMarkerShowsThePositionAndTheViewFollowsIt)
{
    Open("mapView.htm");
    m_form->ExecScript(TrackCall("red", "0.5"));
    m_form->ExecScript("MapMoveToAuto('126.970000','37.510000',-1)");
    Extent area = Area();
    POINT at = Where(area, 126.97, 37.51);
    EXPECT_EQ(At(Pixels(), at.x, at.y), 0x1565C0u);

    // A position far outside the shown area brings the view along, at the same zoom.
    double width = area.east - area.west;
    m_form->ExecScript("MapMoveToAuto('129.000000','35.100000',-1)");
    Extent moved = Area();
    EXPECT_LT(moved.west, 129.0);
    EXPECT_GT(moved.east, 129.0);
    EXPECT_NEAR(moved.east - moved.west, width, width * 1e-6);
    at = Where(moved, 129.0, 35.1);
    EXPECT_EQ(At(Pixels(), at.x, at.y), 0x1565C0u);

    // The reset position takes the marker away.
    m_form->ExecScript("removePoint()");
    EXPECT_NE(At(Pixels(), at.x, at.y), 0x1565C0u);
    m_form->ExecScript("MapMoveToAuto('129.000000','35.100000',-1)");
    m_form->ExecScript("MapMoveToAuto('0','0',-1)");
    EXPECT_NE(At(Pixels(), at.x, at.y), 0x1565C0u);
}

TEST_F(MapPage, DraggingAndTheWheelChangeTheShownArea)
{
    // The pages are dragged from different places, so that the second press is no double click.
    int y = 100;
    for (const char* page : {"mapView.htm", "mapView_baidu.htm"}) {
        SCOPED_TRACE(page);
        Open(page);
        m_form->ExecScript(TrackCall("red", "0.5"));
        Extent before = Area();
        double perPixel = (before.east - before.west) / kWidth;
        using platform::testing::MouseButton;
        y += 60;
        platform::testing::InjectMouseButton(200, y, MouseButton::Left, true);
        platform::testing::InjectMouseMove(230, y);
        platform::testing::InjectMouseMove(260, y);
        platform::testing::InjectMouseButton(260, y, MouseButton::Left, false);
        platform::testing::PumpMessages();
        Extent dragged = Area();
        // Dragging the map 60 pixels to the right shows what lay to the west. The China page's
        // answers, moved back from its datum, may differ by up to two pixels (the offsets vary
        // from place to place).
        double slack = std::string(page) == "mapView.htm" ? 1e-5 : 2 * perPixel;
        EXPECT_NEAR(dragged.west, before.west - 60 * perPixel, slack);
        EXPECT_NEAR(dragged.east, before.east - 60 * perPixel, slack);
        EXPECT_NEAR(dragged.north, before.north, slack);

        // One wheel step forward halves the shown width around the cursor.
        platform::testing::InjectWheel(100, 150, 120);
        platform::testing::PumpMessages();
        Extent zoomed = Area();
        EXPECT_NEAR(zoomed.east - zoomed.west, (dragged.east - dragged.west) / 2, slack + 1e-5);
        double cursorLon = dragged.west + 100 * perPixel;
        EXPECT_NEAR(zoomed.west + 100 * perPixel / 2, cursorLon, slack + 1e-5);
        // And a step back restores it.
        platform::testing::InjectWheel(100, 150, -120);
        platform::testing::PumpMessages();
        Extent back = Area();
        EXPECT_NEAR(back.east - back.west, dragged.east - dragged.west, slack + 1e-5);
    }
}

TEST_F(MapPage, ThePageForChinaDrawsInItsDatumAndAnswersInWgs84)
{
    // Beijing, shown at zoom 12, so that the view is centred on the position.
    auto centre = [&](const char* page) {
        Open(page);
        m_form->ExecScript("MapMoveToAuto('116.397000','39.908000',12)");
        Extent area = Area();
        std::wstring x = m_form->RunScriptAndReadValue(
            "document.forms[0].extent.value = String(MapView.view().x * 360 - 180)");
        return std::make_pair(area, std::wcstod(x.c_str(), nullptr));
    };
    auto [plain, plainX] = centre("mapView.htm");
    auto [china, chinaX] = centre("mapView_baidu.htm");
    EXPECT_NEAR(plainX, 116.397, 1e-6);
    // The China map's own coordinates lie some hundred metres east of WGS84 here...
    EXPECT_GT(chinaX - 116.397, 0.005);
    EXPECT_LT(chinaX - 116.397, 0.02);
    // ...while both pages answer the area around the position in WGS84: within a few pixels,
    // since the China offsets vary from place to place (the China map's own coordinates would
    // put the centre some 18 pixels east).
    double perPixel = (plain.east - plain.west) / kWidth;
    EXPECT_NEAR((china.west + china.east) / 2, 116.397, 4 * perPixel);
    EXPECT_NEAR((china.north + china.south) / 2, 39.908, 4 * perPixel);
    EXPECT_NEAR(china.east - china.west, plain.east - plain.west, 4 * perPixel);
}

// A long track is moved through the China page's datum in one go, which interpolates the
// offset between exactly moved cell corners: every point must land where moving it on its own
// puts it (as the marker is moved), within two centimetres in China, and exactly near the
// border and outside it, where an offset may start or stop.
TEST_F(MapPage, TheChinaPageMovesALongTrackAsItMovesEachPoint)
{
    Open("mapView_baidu.htm");
    // The check moves 9,000 points one by one as well: on a busy machine under the sanitizers
    // that takes longer than a page's entry into script may, and a stopped script would answer
    // nothing. The page's own work is timed by the map benchmark, not here.
    platform::testing::SetScriptTimeBudget(120000);
    struct RestoreBudget {
        ~RestoreBudget() { platform::testing::SetScriptTimeBudget(0); }
    } restore;
    std::wstring answer = m_form->RunScriptAndReadValue(R"(
        var points = [], seed = 99;
        function next() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
        // Spread over China, its border area and beyond.
        for (var i = 0; i < 3000; i++)
            points.push(65 + next() * 80, -5 + next() * 66);
        // Drives of fixes a few metres apart, so that many share a cell: near Beijing, across
        // the western border line and along the northern one.
        var starts = [[116.3, 39.9], [71.95, 40.0], [120.0, 55.78]];
        for (var d = 0; d < starts.length; d++) {
            var lon = starts[d][0], lat = starts[d][1];
            for (var k = 0; k < 2000; k++) {
                lon += 0.00012 + 0.0001 * next();
                lat += 0.0001 * (next() - 0.5);
                points.push(lon, lat);
            }
        }
        var moved = new Float64Array(points);
        ChinaDatum.toMapAll(moved, moved.length);
        var worst = 0, borderMisses = 0;
        for (var j = 0; j < points.length; j += 2) {
            var one = ChinaDatum.toMap(points[j], points[j + 1]);
            var off = Math.max(Math.abs(one[0] - moved[j]), Math.abs(one[1] - moved[j + 1]));
            var x = points[j], y = points[j + 1];
            var inner = x > 72.054 && x < 137.7847 && y > 0.8793 && y < 55.7771;
            if (inner)
                worst = Math.max(worst, off);
            else if (off !== 0)
                borderMisses++;
        }
        document.forms[0].extent.value = worst + ' ' + borderMisses;
    )");
    double worst = -1;
    int borderMisses = -1;
    ASSERT_EQ(std::swscanf(answer.c_str(), L"%lf %d", &worst, &borderMisses), 2)
        << std::string(answer.begin(), answer.end());
    EXPECT_GE(worst, 0.0);
    EXPECT_LT(worst, 2e-7);  // degrees: about two centimetres
    EXPECT_EQ(borderMisses, 0);
}

// Every text the page draws and every disc (the marker's), as boxes on the canvas: the
// canvas's fillText and arc are wrapped to keep them, a text's box spanning its measured
// width and the font's size from its baseline. check() tells what is wrong with one
// drawing: two texts that overlap, a text under the marker, or a drawing without a degree
// label along each edge.
const char kLabelWatch[] = R"JS(
var drawn = {texts: [], discs: []};
(function () {
    var g = document.getElementById('map').getContext('2d');
    var fillText = g.fillText, arc = g.arc;
    g.fillText = function (text, x, y) {
        var size = parseFloat(/([0-9.]+)px/.exec(g.font)[1]);
        var w = g.measureText(text).width, a = g.textAlign, b = g.textBaseline;
        var left = a === 'right' || a === 'end' ? x - w : a === 'center' ? x - w / 2 : x;
        var top = b === 'top' ? y : b === 'bottom' ? y - size : b === 'middle' ? y - size / 2
                : y - size * 0.8;
        drawn.texts.push({text: String(text), l: left, t: top, r: left + w, b: top + size});
        return fillText.apply(g, arguments);
    };
    g.arc = function (x, y, r) {
        drawn.discs.push({l: x - r, t: y - r, r: x + r, b: y + r});
        return arc.apply(g, arguments);
    };
})();
function meets(p, q) { return p.l < q.r && q.l < p.r && p.t < q.b && q.t < p.b; }
function check() {
    var texts = drawn.texts, lon = 0, lat = 0;
    for (var i = 0; i < texts.length; i++) {
        if (/\u00B0[EW]?$/.test(texts[i].text)) lon++;
        if (/\u00B0[NS]$/.test(texts[i].text)) lat++;
        for (var j = i + 1; j < texts.length; j++)
            if (meets(texts[i], texts[j]))
                return '"' + texts[i].text + '" over "' + texts[j].text + '"';
        for (var k = 0; k < drawn.discs.length; k++)
            if (meets(texts[i], drawn.discs[k]))
                return '"' + texts[i].text + '" under the marker';
    }
    return lon && lat ? '' : lon + ' longitude and ' + lat + ' latitude labels';
}
// The map position (WGS84) under a point of the canvas.
function positionAt(px, py) {
    var v = MapView.view(), c = document.getElementById('map');
    var s = 256 * Math.pow(2, v.zoom);
    var x = (v.x + (px - c.width / 2) / s) * 360 - 180;
    var y = v.y + (py - c.height / 2) / s;
    var lat = (2 * Math.atan(Math.exp(Math.PI * (1 - 2 * y))) - Math.PI / 2) * 180 / Math.PI;
    return window.ChinaDatum ? ChinaDatum.fromMap(x, lat) : [x, lat];
}
// The view centred on positions a step apart, eighths of a grid cell across and down, each
// drawing checked; then, at each, the marker put as close to the middle of each text as it
// goes without the view following it (15 % of the canvas from its edges), wherever its disc
// would then cover part of the text. The first trouble, or ''.
function sweep(lon0, lat0, zoom, cell) {
    var c = document.getElementById('map');
    var x0 = c.width * 0.15 + 1, x1 = c.width * 0.85 - 1;
    var y0 = c.height * 0.15 + 1, y1 = c.height * 0.85 - 1;
    for (var i = 0; i < 8; i++) {
        for (var j = 0; j < 8; j++) {
            var lon = lon0 + cell * i / 8, lat = lat0 + cell * j / 8;
            drawn = {texts: [], discs: []};
            MapMoveToAuto(lon.toFixed(6), lat.toFixed(6), zoom);
            var where = ' at ' + lon.toFixed(6) + ',' + lat.toFixed(6);
            var trouble = check();
            if (trouble)
                return trouble + where;
            var texts = drawn.texts;
            for (var k = 0; k < texts.length; k++) {
                var t = texts[k];
                var px = Math.max(x0, Math.min(x1, (t.l + t.r) / 2));
                var py = Math.max(y0, Math.min(y1, (t.t + t.b) / 2));
                if (!meets(t, {l: px - 9, t: py - 9, r: px + 9, b: py + 9}))
                    continue;
                var p = positionAt(px, py);
                drawn = {texts: [], discs: []};
                MapMoveToAuto(p[0].toFixed(8), p[1].toFixed(8), -1);
                if (drawn.discs.length === 0)
                    return 'no marker drawn' + where;
                trouble = check();
                if (trouble)
                    return trouble + ', the marker by "' + t.text + '",' + where;
            }
        }
    }
    return '';
}
)JS";

// Wherever the view lies, no degree label is drawn over another or over the scale, and none
// lies under the marker; each edge keeps its labels. The corner where the first latitude
// label meets the first longitude label is where they met, and on the China page, whose
// marker is moved by its datum, the marker covered the label beside it.
TEST_F(MapPage, DegreeLabelsNeitherOverlapNorHideUnderTheMarker)
{
    platform::testing::SetScriptTimeBudget(120000);
    struct RestoreBudget {
        ~RestoreBudget() { platform::testing::SetScriptTimeBudget(0); }
    } restore;
    const struct {
        const char* page;
        double lon, lat;
        int zoom;
        double cell;  // the grid's step at that zoom, in degrees
    } cases[] = {
        {"mapView.htm", 127.0, 37.55, 16, 0.002},
        {"mapView.htm", 126.9, 37.5, 14, 0.01},
        {"mapView_baidu.htm", 116.397, 39.908, 16, 0.002},
        {"mapView_baidu.htm", 121.47, 31.23, 17, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " zoom " + std::to_string(c.zoom));
        Open(c.page);
        m_form->ExecScript(kLabelWatch);
        char call[160];
        std::snprintf(call, sizeof call,
                      "document.forms[0].extent.value = sweep(%.6f, %.6f, %d, %.6f)", c.lon, c.lat,
                      c.zoom, c.cell);
        const std::wstring trouble = Read(call);
        std::string said(trouble.size() * 4 + 1, '\0');
        said.resize(size_t(
            std::max(0, WideCharToMultiByte(CP_UTF8, 0, trouble.c_str(), int(trouble.size()),
                                            said.data(), int(said.size()), nullptr, nullptr))));
        EXPECT_TRUE(trouble.empty()) << said;
    }
}

}  // namespace

namespace {

// The viewer's form of a coordinate for the page: ddmm.mmmm to decimal degrees.
double ToDecimalDegrees(double v)
{
    long d = long(std::trunc(v)) / 100;
    return double(d) + (v - double(d) * 100) / 60;
}

TEST_F(MapPage, ARecordedTrackIsDrawnWhereItsFixesLie)
{
    const char* fixtures = std::getenv("KV_FIXTURES");
    ASSERT_NE(fixtures, nullptr) << "run the test through ctest";
    // KV_MAP_RECORDING names a longer recording to look at; the card's is a short one.
    const char* chosen = std::getenv("KV_MAP_RECORDING");
    std::string recording =
        chosen ? chosen : std::string(fixtures) + "/card/cont_rec/REC_2026_05_14_08_30_00_F.mp4";
    CTextData text;
    CFileAnalysis* analysis = CFileAnalysis::GetInstance();
    EnterCriticalSection(&g_csExtractText);
    analysis->ExtractText(platform::ToWindowsPath(recording), text);
    LeaveCriticalSection(&g_csExtractText);
    CFileAnalysis::ReleaseInstance();
    ASSERT_GE(text.m_GPSList.size(), 3u);

    // The track as the main dialog sends it: fixes off the axes, repeats of the previous left
    // out, longitude first.
    std::string track;
    std::vector<std::pair<double, double>> points;
    double lastLat = 0, lastLon = 0;
    for (const CGPSData& fix : text.m_GPSList) {
        if (fix.m_dLatitude == 0.0 || fix.m_dLongitude == 0.0 ||
            (fix.m_dLatitude == lastLat && fix.m_dLongitude == lastLon))
            continue;
        lastLat = fix.m_dLatitude;
        lastLon = fix.m_dLongitude;
        char point[64];
        points.push_back({ToDecimalDegrees(fix.m_dLongitude), ToDecimalDegrees(fix.m_dLatitude)});
        std::snprintf(point, sizeof point, "%s%f,%f", track.empty() ? "" : "|", points.back().first,
                      points.back().second);
        track += point;
    }
    ASSERT_GT(points.size(), 2u);
    Open("mapView.htm");
    m_form->ExecScript("addPolyLine('" + track + "',\"red\",4,0.5)");
    Extent area = Area();
    auto pixels = Pixels();
    // Every fix of the track lies under the track's colour (red at half opacity, over the map's
    // background or a grid line).
    int onTrack = 0;
    for (auto [x, y] : points) {
        POINT at = Where(area, x, y);
        uint32_t pixel =
            At(pixels, std::clamp<int>(at.x, 0, kWidth - 1), std::clamp<int>(at.y, 0, kHeight - 1));
        onTrack += Channel(pixel, 16) > 0xD0 && Channel(pixel, 8) < 0x90;
    }
    EXPECT_EQ(onTrack, int(points.size()));

    // The position of the middle fix gets the marker, and the view stays.
    auto [lon, lat] = points[points.size() / 2];
    char move[128];
    std::snprintf(move, sizeof move, "MapMoveToAuto('%f','%f',-1)", lon, lat);
    m_form->ExecScript(move);
    Extent same = Area();
    EXPECT_DOUBLE_EQ(same.west, area.west);
    POINT at = Where(area, lon, lat);
    EXPECT_EQ(At(Pixels(), at.x, at.y), 0x1565C0u);
    // For looking at: the map as the viewer shows it.
    platform::testing::SaveWindowPng(m_host,
                                     std::string(std::getenv("KV_BUILD_DIR")) + "/map-track.png");
}

}  // namespace
