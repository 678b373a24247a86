// The map pages in the real host: opening a page beside the program, or a copy of it whose
// tile template points elsewhere, the viewer's reset calls, the shown area as the map search
// reads it, where a position lies in the window, and waiting for the page's tiles.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TileServer.h"
#include "WebFormFixture.h"

class MapPageFixture : public WebFormFixture {
public:
    struct Extent {
        double west = 0, north = 0, east = 0, south = 0;
    };

    // How the page's tiles fared (MapView.tiles()).
    struct Tiles {
        int requested = -1, loaded = -1, failed = -1, cancelled = -1, loading = -1, shown = -1;
        int hasSource = 0;  // 1 when the page has a usable tile template (and the browser pictures)
    };

protected:
    static std::filesystem::path ProgramFolder()
    {
        const char* build = std::getenv("KV_BUILD_DIR");
        EXPECT_NE(build, nullptr) << "run the test through ctest";
        return std::filesystem::path(build ? build : ".") / "bin";
    }

    // Opens the page as it lies beside the program, then sends the viewer's reset.
    void Open(const char* page) { OpenPath(ProgramFolder() / page); }

    // Opens a copy of the page, in the test's folder, whose tile template is `tiles`.
    void OpenWithTiles(const char* page, const std::string& tiles)
    {
        namespace fs = std::filesystem;
        const fs::path copies = m_folder / "pages";
        fs::create_directories(copies);
        fs::copy_file(ProgramFolder() / "mapView.js", copies / "mapView.js",
                      fs::copy_options::overwrite_existing);
        std::ifstream in(ProgramFolder() / page, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string html = text.str();
        ASSERT_TRUE(testsupport::TileServer::ReplaceTemplate(&html, tiles))
            << page << " has no tile template";
        std::ofstream(copies / page, std::ios::binary) << html;
        OpenPath(copies / page);
    }

    void OpenPath(const std::filesystem::path& path)
    {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        m_form->Navigate(platform::ToWindowsPath(path.string()).c_str());
        for (const char* call :
             {"initialize()", "removePolyLine()", "removePoint()", "MapMoveToAuto('0','0',-1)"})
            m_form->ExecScript(call);
    }

    Extent Area()
    {
        std::wstring answer = m_form->RunScriptAndReadValue("fnGetExtentWGS84()");
        Extent e;
        EXPECT_EQ(
            std::swscanf(answer.c_str(), L"%lf,%lf,%lf,%lf", &e.west, &e.north, &e.east, &e.south),
            4)
            << std::string(answer.begin(), answer.end());
        return e;
    }

    // Where a position lies in the host window, from the shown area (Web Mercator).
    static POINT Where(const Extent& e, double lon, double lat)
    {
        auto y = [](double degrees) { return std::log(std::tan(M_PI / 4 + degrees * M_PI / 360)); };
        return {LONG(std::lround((lon - e.west) / (e.east - e.west) * kWidth)),
                LONG(std::lround((y(e.north) - y(lat)) / (y(e.north) - y(e.south)) * kHeight))};
    }

    static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }
    static bool Near(uint32_t a, uint32_t b, int slack = 3)
    {
        for (int shift : {16, 8, 0})
            if (std::abs(Channel(a, shift) - Channel(b, shift)) > slack)
                return false;
        return true;
    }

    Tiles TileState()
    {
        std::wstring answer = Read(
            "var t = MapView.tiles(); document.forms[0].extent.value = [t.requested, t.loaded, "
            "t.failed, t.cancelled, t.loading, t.shown, t.source ? 1 : 0].join(' ')");
        Tiles t;
        EXPECT_EQ(std::swscanf(answer.c_str(), L"%d %d %d %d %d %d %d", &t.requested, &t.loaded,
                               &t.failed, &t.cancelled, &t.loading, &t.shown, &t.hasSource),
                  7)
            << std::string(answer.begin(), answer.end());
        return t;
    }

    // Handles the page's messages until `done` answers true for its tile state, waiting for
    // each next message; false if that has not happened within two minutes (a bound for a
    // loaded machine, not a measure of speed), and at once for a page without tiles.
    template <class Done>
    bool WaitForTiles(Done done)
    {
        if (!TileState().hasSource) {
            ADD_FAILURE() << "the page has no tile source";
            return false;
        }
        const UINT_PTR wake = SetTimer(nullptr, 0, 100, nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        bool reached = false;
        while (!(reached = done(TileState())) && std::chrono::steady_clock::now() < end) {
            WaitMessage();
            platform::testing::PumpMessages();
        }
        KillTimer(nullptr, wake);
        platform::testing::PumpMessages();
        return reached;
    }

    // Waits until no tile of the page is loading any more, at least one having been asked for
    // (the page draws each tile as it arrives).
    bool WaitForTilesSettled()
    {
        return WaitForTiles([](const Tiles& t) { return t.requested > 0 && t.loading == 0; });
    }
};
