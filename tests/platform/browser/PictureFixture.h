// A browser fixture for the tests of pictures in pages: a page whose script loads Image objects
// by name and records how each ended, a disk cache under a home of the test's own, and a server
// of the test's own on 127.0.0.1 to answer the pictures.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../gdiplus/pictures.h"
#include "BrowserFixture.h"
#include "HttpServer.h"

namespace picturetest {

// A PNG of one colour.
inline std::string PlainPng(int width, int height, uint32_t argb = 0xFF336699u)
{
    std::vector<uint8_t> png = pngtest::Encode(pngtest::Picture(width, height, argb));
    return std::string(png.begin(), png.end());
}

// An answer of `body` declared as `type`, after the given headers.
inline testsupport::HttpServer::Response Served(
    const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {},
    const std::string& type = "image/jpeg")
{
    testsupport::HttpServer::Response response;
    response.headers = std::move(headers);
    response.headers.push_back({"Content-Type", type});
    response.body = body;
    return response;
}

// The page's side of every case: load(name, url) records 'load WxH' or 'error' in outcome[name]
// when the image's event fires, and events[name] counts them.
inline const char kLoaderScript[] = R"(<canvas></canvas><script>
    var outcome = {}, events = {}, kept = {};
    function load(name, url) {
        var img = new Image();
        img.onload = function () {
            outcome[name] = 'load ' + this.naturalWidth + 'x' + this.naturalHeight;
            events[name] = (events[name] || 0) + 1;
        };
        img.addEventListener('error', function (e) {
            outcome[name] = e.target === img ? 'error' : 'error without its target';
            events[name] = (events[name] || 0) + 1;
        });
        img.src = url;
        kept[name] = img;
        return img;
    }
    function settled(names) {
        for (var i = 0; i < names.length; i++)
            if (outcome[names[i]] === undefined)
                return false;
        return true;
    }
    var g = document.getElementsByTagName('canvas')[0].getContext('2d');
    </script>)";

// The browser with the loader page at hand. The layer's home (and with it the disk cache) is a
// folder of the fixture's own, named after `homeTag`, and the layer stays offline but for the
// loopback range. TearDown lifts the cache limits a test set, after the browser has closed.
class PicturePage : public browsertest::Browser {
protected:
    explicit PicturePage(const std::string& homeTag) : m_home(homeTag) {}

    void SetUp() override
    {
        setenv("PLATFORM_HOME", m_home.Path().c_str(), 1);
        setenv("PLATFORM_OFFLINE", "1", 1);
        Browser::SetUp();
    }
    void TearDown() override
    {
        Browser::TearDown();
        platform::testing::SetPictureCacheLimits(0, 0);
    }

    void LoaderPage() { Navigate(Page("loader.htm", kLoaderScript)); }
    void Load(const std::string& name, const std::string& url)
    {
        EXPECT_EQ(Run(Wide("load('" + name + "', '" + url + "');")), S_OK);
    }
    std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
    // Waits for every named load to end; their outcomes by name ("undefined" for one that has
    // not ended within the guard's time).
    std::map<std::string, std::string> Outcomes(const std::vector<std::string>& names)
    {
        std::string list = "[";
        for (const std::string& name : names)
            list += "'" + name + "',";
        list += "]";
        EXPECT_TRUE(PumpUntil([&] {
            Run(Wide("var done = settled(" + list + ");"));
            VARIANT v = Global(L"done");
            return v.vt == VT_BOOL && v.boolVal;
        }));
        std::map<std::string, std::string> result;
        for (const std::string& name : names) {
            Run(Wide("var one = String(outcome['" + name + "']);"));
            std::wstring text = Text(L"one");
            result[name] = std::string(text.begin(), text.end());
        }
        return result;
    }
    std::string Outcome(const std::string& name) { return Outcomes({name})[name]; }
    // On the loader page, loads each name from the server's path of that name and expects every
    // outcome to be `expected`; `run` tells the rounds of a test apart in its failures.
    void LoadEachExpecting(const std::vector<std::string>& names, const std::string& expected,
                           int run)
    {
        LoaderPage();
        for (const std::string& name : names)
            Load(name, m_server.Url("/" + name));
        for (auto& [name, outcome] : Outcomes(names))
            EXPECT_EQ(outcome, expected) << name << " run " << run;
    }
    std::filesystem::path CacheFolder() { return m_home.Path() / "cache" / "pictures"; }

    testsupport::TempFolder m_home;
    testsupport::HttpServer m_server;
};

}  // namespace picturetest
