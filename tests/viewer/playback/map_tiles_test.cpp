// The map pages' street tiles, from a tile server of the test's own on 127.0.0.1: the tiles
// under the track and the marker in both datums, the attribution, what the requests say, a
// lower zoom standing in while a tile loads, the grid and a working window whatever the server
// does wrong, the disk cache when the server is gone, and the default pages offline.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "MapPageFixture.h"
#include "TileServer.h"

namespace {

using testsupport::TileServer;

constexpr uint32_t kGridGround = 0xE9EEF0;  // the map's own ground where no tile is

double WorldX(double lon) { return (lon + 180) / 360; }
double WorldY(double lat)
{
    double s = std::sin(lat * M_PI / 180);
    return 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI);
}

// WGS84 to GCJ-02, the datum of maps of China, for positions inside China: written here from
// the published formula, apart from the page's script, so that a page drawing in another datum
// puts its track beside the test's roads.
std::pair<double, double> ToGcj02(double lon, double lat)
{
    const double a = 6378245.0, ee = 0.00669342162296594323, pi = M_PI;
    const double x = lon - 105.0, y = lat - 35.0;
    double dLat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    dLat += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    dLat += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
    dLat += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    double dLon = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    dLon += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    dLon += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
    dLon += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    const double rad = lat / 180.0 * pi;
    double magic = std::sin(rad);
    magic = 1 - ee * magic * magic;
    const double root = std::sqrt(magic);
    dLat = dLat * 180.0 / ((a * (1 - ee)) / (magic * root) * pi);
    dLon = dLon * 180.0 / (a / root * std::cos(rad) * pi);
    return {lon + dLon, lat + dLat};
}

// A fix in Beijing, where GCJ-02 lies some 500 metres (at zoom 16, some 250 pixels) from WGS84.
constexpr double kLon = 116.397, kLat = 39.908;
const char kToFix[] = "MapMoveToAuto('116.397000','39.908000',16)";
// A short drive east along the latitude of the fix, through it.
const char kAlongTheRoad[] = "addPolyLine('116.395000,39.908000|116.399000,39.908000',\"red\",4,0.5)";

class MapTiles : public MapPageFixture {
protected:
    void SetUp() override
    {
        MapPageFixture::SetUp();
        // The pictures' disk cache of this test alone (a second run keeps the first one's).
        if (!std::getenv("KV_TILES_SECOND_RUN"))
            setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
    }

    std::string LogPath(const std::string& name) { return (m_folder / (name + ".log")).string(); }

    // Pixels of the host window in the box (x, y, width, height) for which `match` answers true.
    template <class Match>
    static int Count(const std::vector<uint32_t>& pixels, int x, int y, int width, int height,
                     Match match)
    {
        int count = 0;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column)
                count += match(At(pixels, column, row));
        return count;
    }

    // The attribution's text: dark pixels in the lower right corner.
    static int AttributionInk(const std::vector<uint32_t>& pixels)
    {
        return Count(pixels, kWidth - 140, kHeight - 13, 136, 12, [](uint32_t p) {
            return Channel(p, 16) < 0x90 && Channel(p, 8) < 0x90 && Channel(p, 0) < 0x90;
        });
    }

    // Drags the map 60 pixels to the right and answers whether the shown area followed.
    bool DragAnswers(int y)
    {
        Extent before = Area();
        const double perPixel = (before.east - before.west) / kWidth;
        using platform::testing::MouseButton;
        platform::testing::InjectMouseButton(200, y, MouseButton::Left, true);
        platform::testing::InjectMouseMove(230, y);
        platform::testing::InjectMouseMove(260, y);
        platform::testing::InjectMouseButton(260, y, MouseButton::Left, false);
        platform::testing::PumpMessages();
        Extent after = Area();
        return std::fabs(after.west - (before.west - 60 * perPixel)) < perPixel;
    }
};

// The roads of the test's tiles cross where the fix lies in each page's datum: the marker
// sits on the crossing, the track runs on the east-west road over the tile's pixels, and the
// attribution shows. Every request went to the configured server, with a User-Agent that
// names the program.
TEST_F(MapTiles, TheFixLiesOnTheRoadOfTheTilesInBothDatums)
{
    struct Case {
        const char* page;
        bool china;
    } cases[] = {{"mapView.htm", false}, {"mapView_baidu.htm", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        TileServer server(LogPath(c.china ? "china" : "plain"));
        ASSERT_TRUE(server.Started());
        auto [mapLon, mapLat] = c.china ? ToGcj02(kLon, kLat) : std::make_pair(kLon, kLat);
        OpenWithTiles(c.page, server.Template("ok", WorldX(mapLon), WorldY(mapLat)));
        m_form->ExecScript(kAlongTheRoad);
        m_form->ExecScript(kToFix);
        ASSERT_TRUE(WaitForTilesSettled());
        const Tiles tiles = TileState();
        EXPECT_GT(tiles.loaded, 0);
        EXPECT_EQ(tiles.failed, 0);

        auto pixels = Pixels();
        const int cx = kWidth / 2, cy = kHeight / 2;
        // The marker on the crossing...
        EXPECT_EQ(At(pixels, cx, cy), 0x1565C0u);
        // ...the north-south road through it, 6 pixels wide, in the ground...
        for (int dy : {-40, -20, 20, 40}) {
            EXPECT_TRUE(Near(At(pixels, cx, cy + dy), TileServer::kRoad)) << std::hex << At(pixels, cx, cy + dy);
            EXPECT_TRUE(Near(At(pixels, cx - 6, cy + dy), TileServer::kGround));
            EXPECT_TRUE(Near(At(pixels, cx + 6, cy + dy), TileServer::kGround));
        }
        // ...and the track, red at half opacity, over the east-west road's pixels.
        const uint32_t redOverRoad = 0xA02020;
        for (int dx : {-40, 40})
            EXPECT_TRUE(Near(At(pixels, cx + dx, cy), redOverRoad, 4)) << std::hex << At(pixels, cx + dx, cy);
        EXPECT_TRUE(Near(At(pixels, cx + 40, cy + 30), TileServer::kGround));
        EXPECT_TRUE(Near(At(pixels, cx - 90, cy - 60), TileServer::kGround));
        EXPECT_GT(AttributionInk(pixels), 20);

        const auto requests = server.Requests();
        EXPECT_GE(int(requests.size()), tiles.loaded);
        EXPECT_LE(int(requests.size()), tiles.requested);
        for (const auto& r : requests) {
            EXPECT_NE(r.userAgent.find("Tessaly"), std::string::npos) << r.userAgent;
            EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(server.Port()));
            EXPECT_EQ(r.path.rfind("/ok/", 0), 0u) << r.path;
        }
        // For looking at.
        platform::testing::SaveWindowPng(m_host, m_folder.parent_path().string() + "/map-tiles-" +
                                                     (c.china ? "china" : "plain") + ".png");
    }
}

// Zoomed in while the server stalls, the map shows the lower zoom's tiles scaled in place of
// those that are loading: the ground and the road, and none of the grid.
TEST_F(MapTiles, ALowerZoomStandsInWhileTilesLoad)
{
    TileServer server(LogPath("live"));
    ASSERT_TRUE(server.Started());
    OpenWithTiles("mapView.htm", server.Template("live", WorldX(kLon), WorldY(kLat)));
    m_form->ExecScript("MapMoveToAuto('116.397000','39.908000',15)");
    ASSERT_TRUE(WaitForTilesSettled());
    EXPECT_EQ(TileState().failed, 0);
    ASSERT_TRUE(server.SetLiveMode("hang"));

    const int cx = kWidth / 2, cy = kHeight / 2;
    // The wheel turns over the map, which goes to it without a click first.
    platform::testing::InjectWheel(cx, cy, 120);
    platform::testing::PumpMessages();
    const Tiles tiles = TileState();
    EXPECT_GT(tiles.loading, 0);
    auto pixels = Pixels();
    for (int dy : {-40, 40}) {
        for (int dx : {-3, 0, 3})
            EXPECT_TRUE(Near(At(pixels, cx + dx, cy + dy), TileServer::kRoad, 12))
                << dx << " " << std::hex << At(pixels, cx + dx, cy + dy);
        EXPECT_TRUE(Near(At(pixels, cx + 10, cy + dy), TileServer::kGround, 12));
    }
    EXPECT_EQ(Count(pixels, 20, 20, kWidth - 40, kHeight - 60,
                    [](uint32_t p) { return p == kGridGround; }),
              0);
}

// Whatever goes wrong with the server, the map is the grid map, with no attribution, and the
// window goes on answering: a drag moves the map, also while the loads still wait for a server
// that never answers.
TEST_F(MapTiles, AFailingServerLeavesTheGridAndAWindowThatAnswers)
{
    int y = 60;
    for (const char* mode : {"404", "500", "garbage", "huge", "hang"}) {
        SCOPED_TRACE(mode);
        const bool hang = std::string(mode) == "hang";
        TileServer server(LogPath(mode));
        ASSERT_TRUE(server.Started());
        OpenWithTiles("mapView.htm", server.Template(mode));
        m_form->ExecScript("MapMoveToAuto('126.970000','37.510000',12)");
        if (hang)
            ASSERT_TRUE(WaitForTiles([&](const Tiles& t) {
                return t.requested > 0 && !server.Requests().empty();
            }));
        else
            ASSERT_TRUE(WaitForTilesSettled());
        Tiles tiles = TileState();
        EXPECT_EQ(tiles.loaded, 0);
        if (!hang)
            EXPECT_EQ(tiles.failed, tiles.requested - tiles.cancelled);

        auto pixels = Pixels();
        const int grid = Count(pixels, 0, 0, kWidth, kHeight, [](uint32_t p) { return p == kGridGround; });
        EXPECT_GT(grid, kWidth * kHeight * 3 / 4);
        EXPECT_EQ(AttributionInk(pixels), 0);

        // The pages are dragged from different places, so that the second press is no double
        // click.
        y += 40;
        EXPECT_TRUE(DragAnswers(y));
        if (hang) {
            // The drag was handled while the first loads still waited.
            tiles = TileState();
            EXPECT_GT(tiles.loading, 0);
            EXPECT_EQ(tiles.loaded, 0);
        }
        // The page goes, and its loads with it, before the server does.
        OpenPath(ProgramFolder() / "mapView.htm");
    }
}

// A second run of the map, with the server gone, draws the tiles the first one saw from the
// disk cache. The second run is a program of its own (this test's own program, started again
// for this test with the first run's tiles in KV_TILES_SECOND_RUN), so that nothing of the
// first run's memory helps it.
TEST_F(MapTiles, ASecondRunWithTheServerGoneDrawsFromTheDiskCache)
{
    if (const char* second = std::getenv("KV_TILES_SECOND_RUN")) {
        OpenWithTiles("mapView.htm", second);
        m_form->ExecScript(kToFix);
        ASSERT_TRUE(WaitForTilesSettled());
        EXPECT_GT(TileState().loaded, 0);
        auto pixels = Pixels();
        const int cx = kWidth / 2, cy = kHeight / 2;
        EXPECT_TRUE(Near(At(pixels, cx, cy - 30), TileServer::kRoad));
        EXPECT_TRUE(Near(At(pixels, cx + 30, cy + 30), TileServer::kGround));
        EXPECT_GT(AttributionInk(pixels), 20);
        return;
    }

    TileServer server(LogPath("first"));
    ASSERT_TRUE(server.Started());
    const std::string tiles = server.Template("ok", WorldX(kLon), WorldY(kLat));
    OpenWithTiles("mapView.htm", tiles);
    m_form->ExecScript(kToFix);
    ASSERT_TRUE(WaitForTilesSettled());
    ASSERT_GT(TileState().loaded, 0);
    server.Stop();

    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "KV_TILES_SECOND_RUN='" + tiles + "' '" + program + "' --gtest_filter=" +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

// With the layer offline, the pages as they lie beside the program reach nothing outside
// this machine: every tile fails at once, nothing goes through the proxy that the environment
// names (a server of the test's own that logs what tries it), and the map is the grid map.
TEST_F(MapTiles, OfflineTheDefaultPagesReachNothing)
{
    TileServer proxy(LogPath("proxy"));
    ASSERT_TRUE(proxy.Started());
    const std::string through = "http://127.0.0.1:" + std::to_string(proxy.Port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(name, through.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("PLATFORM_OFFLINE", "1", 1);
    int y = 60;
    for (const char* page : {"mapView.htm", "mapView_baidu.htm"}) {
        SCOPED_TRACE(page);
        Open(page);
        m_form->ExecScript(kAlongTheRoad);
        m_form->ExecScript(kToFix);
        y += 40;
        EXPECT_TRUE(DragAnswers(y));
        ASSERT_TRUE(WaitForTilesSettled());
        const Tiles tiles = TileState();
        EXPECT_GT(tiles.requested, 0);
        EXPECT_EQ(tiles.loaded, 0);
        EXPECT_EQ(tiles.failed, tiles.requested - tiles.cancelled);
        auto pixels = Pixels();
        EXPECT_EQ(AttributionInk(pixels), 0);
        const int grid = Count(pixels, 0, 0, kWidth, kHeight, [](uint32_t p) { return p == kGridGround; });
        EXPECT_GT(grid, kWidth * kHeight / 2);
    }
    for (const auto& r : proxy.Requests())
        ADD_FAILURE() << "went out through the proxy: " << r.path;
}

}  // namespace
