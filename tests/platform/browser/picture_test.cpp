// Pictures in pages: Image objects loading from files and from a server of the test's own on
// 127.0.0.1, what each kind of answer gives the page (load or error), the pixels drawImage puts
// on a canvas, the disk and memory caches, cancelled loads, the connections per host, and the
// offline mode that reaches nothing but the loopback range.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "PictureFixture.h"
#include "jpeg.h"

namespace {

using picturetest::PlainPng;
using testsupport::HttpServer;

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

// A PNG of 4 x 4 pixels in quadrants: red, green (top), blue, yellow (bottom).
std::string QuadrantPng()
{
    pngtest::Picture picture(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.At(x, y) = y < 2 ? (x < 2 ? 0xFFFF0000u : 0xFF00FF00u)
                                     : (x < 2 ? 0xFF0000FFu : 0xFFFFFF00u);
    return Bytes(pngtest::Encode(picture));
}

// A baseline JPEG of one colour.
std::string SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    uint32_t rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    return jpegtest::Encode(width, height, [rgb](int, int) { return rgb; });
}

// An answer of `body` declared as a PNG.
HttpServer::Response Picture(const std::string& body,
                             std::vector<std::pair<std::string, std::string>> headers = {})
{
    return picturetest::Served(body, std::move(headers), "image/png");
}

class Pictures : public picturetest::PicturePage {
protected:
    Pictures() : PicturePage("pictures-home") {}

    void TearDown() override
    {
        PicturePage::TearDown();
        platform::testing::SetPictureLoadTimeouts(0, 0);
    }

    size_t CachedFiles()
    {
        size_t count = 0;
        std::error_code error;
        for (auto& entry : std::filesystem::directory_iterator(CacheFolder(), error))
            count += entry.path().extension() == ".pic";
        return count;
    }
};

TEST_F(Pictures, EachAnswerEndsInALoadOrAnError)
{
    platform::testing::SetPictureLoadTimeouts(0, 400);  // for the server that never answers
    std::string big = QuadrantPng();
    // A valid picture made `total` bytes long by a private chunk before its end.
    auto padded = [&big](size_t total) {
        std::vector<uint8_t> png(big.begin(), big.end() - 12);
        pngtest::PutChunk(&png, "kvPd", std::vector<uint8_t>(total - big.size() - 12, 'p'));
        pngtest::PutChunk(&png, "IEND", {});
        return Bytes(png);
    };
    HttpServer::Response hang;
    hang.hang = true;
    HttpServer::Response garbage;
    garbage.raw = true;
    garbage.body = "this is no HTTP at all\r\n\r\n";
    HttpServer::Response endless;
    endless.endless = 50u << 20;
    HttpServer::Response undeclared = endless;
    undeclared.declared = false;
    HttpServer::Response toFile{302, {{"Location", "file:///etc/hostname"}}, ""};
    HttpServer::Response toTile{301, {{"Location", "/tile.png"}}, ""};
    struct Case {
        const char* name;
        HttpServer::Response response;
        const char* outcome;
    } cases[] = {
        {"tile.png", Picture(QuadrantPng()), "load 4x4"},
        {"photo.jpg", Picture(SolidJpeg(16, 8, 200, 40, 40)), "load 16x8"},
        {"widest.png", Picture(PlainPng(1024, 1)), "load 1024x1"},
        {"almost-1mb.png", Picture(PlainPng(500, 500)), "load 500x500"},
        {"missing.png", HttpServer::Response{404, {}, "no"}, "error"},
        {"failing.png", HttpServer::Response{500, {}, "oops"}, "error"},
        {"text.png", Picture("this is not a picture"), "error"},
        {"truncated.png", Picture(QuadrantPng().substr(0, 40)), "error"},
        {"too-wide.png", Picture(PlainPng(1025, 1)), "error"},
        {"padded.png", Picture(padded((1u << 20) + 1000)), "error"},
        {"no-http", garbage, "error"},
        {"endless", endless, "error"},
        {"endless-undeclared", undeclared, "error"},
        {"never", hang, "error"},
        {"to-file", toFile, "error"},
        {"moved", toTile, "load 4x4"},
    };
    LoaderPage();
    std::vector<std::string> names;
    for (Case& c : cases) {
        m_server.Route("/" + std::string(c.name), c.response);
        Load(c.name, m_server.Url("/" + std::string(c.name)));
        names.push_back(c.name);
    }
    // Files: beside the page, by a relative address, and one that is not there.
    std::ofstream(m_folder / "beside.png", std::ios::binary) << PlainPng(3, 2);
    Load("beside", "beside.png");
    Load("absent", "file:///no/such/picture.png");
    // Files of 1 MB, the most a picture may take, and a byte more.
    std::ofstream(m_folder / "1mb.png", std::ios::binary) << padded(1u << 20);
    std::ofstream(m_folder / "over-1mb.png", std::ios::binary) << padded((1u << 20) + 1);
    Load("1mb", "1mb.png");
    Load("over-1mb", "over-1mb.png");
    // A pipe is no file: reading it would wait for a writer that never comes.
    ASSERT_EQ(mkfifo((m_folder / "pipe.png").c_str(), 0600), 0);
    Load("pipe", "pipe.png");
    names.insert(names.end(), {"beside", "absent", "1mb", "over-1mb", "pipe"});
    auto outcomes = Outcomes(names);
    for (const Case& c : cases)
        EXPECT_EQ(outcomes[c.name], c.outcome) << c.name;
    EXPECT_EQ(outcomes["beside"], "load 3x2");
    EXPECT_EQ(outcomes["absent"], "error");
    EXPECT_EQ(outcomes["1mb"], "load 4x4");
    EXPECT_EQ(outcomes["over-1mb"], "error");
    EXPECT_EQ(outcomes["pipe"], "error");
    EXPECT_EQ(Run(L"var twice = ''; for (var k in events) if (events[k] !== 1) twice += k;"), S_OK);
    EXPECT_EQ(Text(L"twice"), L"");

    // Every request names the program and its version.
    for (const auto& request : m_server.Requests()) {
        std::string agent = request.headers.count("user-agent") ? request.headers.at("user-agent") : "";
        EXPECT_EQ(agent.rfind("Tessaly/", 0), 0u) << request.path << ": " << agent;
        EXPECT_GT(agent.size(), 8u);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(agent[8]))) << agent;
    }
}

TEST_F(Pictures, DrawImageScalesCutsSmoothsAndBlends)
{
    m_server.Route("/q.png", Picture(QuadrantPng()));
    m_server.Route("/c.jpg", Picture(SolidJpeg(8, 8, 30, 120, 200)));
    LoaderPage();
    Load("q", m_server.Url("/q.png"));
    Load("c", m_server.Url("/c.jpg"));
    ASSERT_EQ(Outcome("q"), "load 4x4");
    ASSERT_EQ(Outcome("c"), "load 8x8");
    ASSERT_EQ(Run(LR"(var q = kept.q;
        g.drawImage(q, 0, 0);
        g.imageSmoothingEnabled = false;
        g.drawImage(q, 10, 0, 40, 40);
        g.drawImage(q, 2, 0, 2, 2, 60, 0, 20, 20);
        g.drawImage(q, 2, 2, 4, 4, 90, 0, 40, 40);
        g.drawImage(q, 4, 2, -2, -2, 140, 60, 20, 20);
        g.globalAlpha = 0.5;
        g.drawImage(q, 0, 0, 2, 2, 140, 0, 20, 20);
        g.globalAlpha = 1;
        g.imageSmoothingEnabled = true;
        g.drawImage(q, 0, 50, 40, 40);
        g.drawImage(kept.c, 60, 50);
        g.save(); g.beginPath(); g.rect(100, 50, 10, 40); g.clip();
        g.drawImage(q, 100, 50, 40, 40);
        g.restore();
        g.drawImage(new Image(), 0, 0);
        g.save(); g.translate(170, 100);
        g.drawImage(q, 0, 0, 1e-300, 1e-300, 0, 0, 1e300, 1e300);
        g.drawImage(q, 0, 0, 4, 4, 0, 0, 0, 5);
        g.fillStyle = '#0000ff'; g.fillRect(0, 0, 10, 10);
        g.restore();
        var smoothing = String(g.imageSmoothingEnabled);)"),
              S_OK);
    EXPECT_EQ(Text(L"smoothing"), L"true");
    struct Expected {
        int x, y;
        uint32_t rgb;
    } exact[] = {
        {1, 1, 0xFF0000},    {3, 1, 0x00FF00},    {1, 3, 0x0000FF},    {3, 3, 0xFFFF00},
        // Scaled ten times without smoothing: each quadrant is 20 pixels of one colour.
        {10, 0, 0xFF0000},   {29, 19, 0xFF0000},  {30, 0, 0x00FF00},   {49, 39, 0xFFFF00},
        {10, 39, 0x0000FF},
        // A part of the picture: the green quadrant alone.
        {60, 0, 0x00FF00},   {79, 19, 0x00FF00},  {81, 10, 0xFFFFFF},
        // A part reaching past the picture is cut, and its destination with it.
        {90, 0, 0xFFFF00},   {109, 19, 0xFFFF00}, {111, 10, 0xFFFFFF}, {95, 25, 0xFFFFFF},
        // Negative sizes name the same rectangle from its other corner.
        {141, 61, 0x00FF00}, {159, 79, 0x00FF00},
        // Smoothed, the picture's edges repeat rather than fade.
        {0, 50, 0xFF0000},   {39, 89, 0xFFFF00},
        // The clip keeps what lies outside it.
        {111, 60, 0xFFFFFF}, {101, 60, 0xFF0000},
        // Sizes no context can draw change nothing, the transform included.
        {175, 105, 0x0000FF},
    };
    for (const Expected& e : exact)
        EXPECT_EQ(PixelAt(e.x, e.y), e.rgb) << e.x << "," << e.y;
    // Half alpha over white.
    uint32_t half = PixelAt(150, 10);
    EXPECT_EQ(half >> 16, 0xFFu);
    EXPECT_NEAR(int((half >> 8) & 0xFF), 128, 2);
    // Smoothing mixes the two quadrants where they meet.
    uint32_t seam = PixelAt(20, 60);
    EXPECT_GT(int(seam >> 16), 60);
    EXPECT_GT(int((seam >> 8) & 0xFF), 60);
    // The JPEG's colour, within its coding's error.
    uint32_t jpeg = PixelAt(64, 54);
    EXPECT_NEAR(int(jpeg >> 16), 30, 4);
    EXPECT_NEAR(int((jpeg >> 8) & 0xFF), 120, 4);
    EXPECT_NEAR(int(jpeg & 0xFF), 200, 4);
}

TEST_F(Pictures, TheDiskCacheServesWhatTheServerAllowedAlsoWhenItIsGone)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool fresh;   // used without asking the server again
        bool stored;  // shown from the disk once the server is gone
    } cases[] = {
        {"plain.png", {}, true, true},
        {"hour.png", {{"Cache-Control", "public, max-age=3600"}}, true, true},
        {"future.png", {{"Expires", "Fri, 01 Jan 2100 00:00:00 GMT"}}, true, true},
        {"stale.png", {{"Cache-Control", "max-age=0"}}, false, true},
        {"expired.png", {{"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"}}, false, true},
        {"revalidate.png", {{"Cache-Control", "no-cache"}}, false, true},
        {"private.png", {{"Cache-Control", "max-age=3600, no-store"}}, false, false},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        m_server.Route(std::string("/") + c.name, Picture(PlainPng(2, 2), c.headers));
        names.push_back(c.name);
    }
    // Each browser has a memory of its own: a new one sees only the disk.
    for (int run = 0; run < 2; ++run) {
        LoadEachExpecting(names, "load 2x2", run);
        Shut();
        Open();
    }
    EXPECT_EQ(CachedFiles(), 6u);
    for (const Case& c : cases)
        EXPECT_EQ(m_server.RequestsFor(std::string("/") + c.name), c.fresh ? 1 : 2) << c.name;

    // A server that answers with errors or garbage leaves the stored pictures showing.
    m_server.Route("/stale.png", HttpServer::Response{500, {}, "down"});
    m_server.Route("/expired.png", Picture("<html>maintenance</html>"));
    m_server.Route("/revalidate.png", HttpServer::Response{404, {}, "gone"});
    LoaderPage();
    for (const char* name : {"stale.png", "expired.png", "revalidate.png"})
        Load(name, m_server.Url(std::string("/") + name));
    for (auto& [name, outcome] : Outcomes({"stale.png", "expired.png", "revalidate.png"}))
        EXPECT_EQ(outcome, "load 2x2") << name << " answered badly";
    Shut();
    Open();

    m_server.Stop();
    LoaderPage();
    for (const Case& c : cases)
        Load(c.name, m_server.Url(std::string("/") + c.name));
    auto outcomes = Outcomes(names);
    for (const Case& c : cases)
        EXPECT_EQ(outcomes[c.name], c.stored ? "load 2x2" : "error") << c.name;

    // A damaged entry is no picture: the load fails without the server rather than showing it.
    for (auto& entry : std::filesystem::directory_iterator(CacheFolder()))
        std::filesystem::resize_file(entry.path(), std::filesystem::file_size(entry.path()) - 20);
    Shut();
    Open();
    LoaderPage();
    Load("cut", m_server.Url("/plain.png"));
    EXPECT_EQ(Outcome("cut"), "error");
}

TEST_F(Pictures, TheCachesKeepToTheirCaps)
{
    // Room on disk for three entries of this size, in memory for one picture.
    std::string body = PlainPng(64, 64);
    uint64_t diskCap = 3 * (body.size() + 200) + 100;
    platform::testing::SetPictureCacheLimits(64 * 64 * 4, diskCap);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        std::string name = "t" + std::to_string(i) + ".png";
        m_server.Route("/" + name, Picture(body));
        names.push_back(name);
    }
    LoaderPage();
    for (const std::string& name : names) {
        Load(name, m_server.Url("/" + name));
        EXPECT_EQ(Outcome(name), "load 64x64");
    }
    // The folder keeps under its cap (trimmed a little below it when it overflows).
    size_t kept = CachedFiles();
    EXPECT_GE(kept, 2u);
    EXPECT_LE(kept, 3u);
    uint64_t bytes = 0;
    for (auto& entry : std::filesystem::directory_iterator(CacheFolder()))
        bytes += std::filesystem::file_size(entry.path());
    EXPECT_LE(bytes, diskCap);
    // The last picture is still in memory (an image shows it at once), the one before is not.
    EXPECT_EQ(Run(Wide("var a = new Image(); a.src = '" + m_server.Url("/t5.png") +
                       "'; var b = new Image(); b.src = '" + m_server.Url("/t4.png") +
                       "'; var inMemory = [a.complete, a.naturalWidth, b.complete].join();")),
              S_OK);
    EXPECT_EQ(Text(L"inMemory"), L"true,64,false");
    // The newest entries stayed on disk, the oldest went.
    m_server.Stop();
    Shut();
    Open();
    LoaderPage();
    for (const std::string& name : names)
        Load(name, m_server.Url("/" + name));
    auto outcomes = Outcomes(names);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(outcomes[names[i]], i + kept >= names.size() ? "load 64x64" : "error") << i;
}

TEST_F(Pictures, LoadsNoLongerWantedAreCancelled)
{
    for (const char* path : {"/a", "/b", "/c", "/d", "/e", "/f"}) {
        HttpServer::Response hang;
        hang.hang = true;
        m_server.Route(path, hang);
    }
    m_server.Route("/tile.png", Picture(QuadrantPng()));
    LoaderPage();
    // A new source replaces the load under way; an empty one is an error of its own.
    Load("replaced", m_server.Url("/a"));
    Load("emptied", m_server.Url("/b"));
    EXPECT_EQ(Run(L"var waiting = kept.replaced.complete;"), S_OK);
    ASSERT_TRUE(m_server.WaitForRequests("/a"));
    ASSERT_TRUE(m_server.WaitForRequests("/b"));
    EXPECT_EQ(Run(Wide("kept.replaced.src = '" + m_server.Url("/tile.png") + "';")), S_OK);
    EXPECT_EQ(Run(L"kept.emptied.src = '';"), S_OK);
    EXPECT_TRUE(m_server.WaitForAbandoned("/a", 1));
    EXPECT_TRUE(m_server.WaitForAbandoned("/b", 1));
    EXPECT_EQ(Outcome("replaced"), "load 4x4");
    EXPECT_EQ(Outcome("emptied"), "error");
    VARIANT waiting = Global(L"waiting");
    EXPECT_TRUE(waiting.vt == VT_BOOL && !waiting.boolVal);

    // An image the page let go of is collected, and its load ends.
    EXPECT_EQ(Run(Wide("(function () { var lost = new Image(); lost.onload = function () {}; "
                       "lost.src = '" + m_server.Url("/c") + "'; })();")),
              S_OK);
    ASSERT_TRUE(m_server.WaitForRequests("/c"));
    EXPECT_EQ(Run(L"Duktape.gc();"), S_OK);
    EXPECT_TRUE(m_server.WaitForAbandoned("/c", 1));

    // Loads that never answer hold up nothing on the window's thread.
    Load("d", m_server.Url("/d"));
    EXPECT_EQ(Run(L"var clicks = 0; document.body.addEventListener('click', function () { clicks++; });"),
              S_OK);
    platform::testing::InjectClick(50, 50);
    platform::testing::PumpMessages();
    EXPECT_EQ(Number(L"clicks"), 1);

    // Navigating away ends the page's loads; so does closing the browser.
    ASSERT_TRUE(m_server.WaitForRequests("/d"));
    Navigate(L"about:blank");
    EXPECT_TRUE(m_server.WaitForAbandoned("/d", 1));
    LoaderPage();
    Load("e", m_server.Url("/e"));
    Load("f", m_server.Url("/f"));
    ASSERT_TRUE(m_server.WaitForRequests("/e"));
    ASSERT_TRUE(m_server.WaitForRequests("/f"));
    Shut();
    EXPECT_TRUE(m_server.WaitForAbandoned("/e", 1));
    EXPECT_TRUE(m_server.WaitForAbandoned("/f", 1));
}

// An image the page no longer reaches goes at once, by the engine's reference counting and not
// at its next full collection: its picture is given back, and its load ends. An empty source
// loads nothing; the image's error event still comes, once for each time.
TEST_F(Pictures, AnImageLetGoOfGoesAtOnce)
{
    platform::testing::SetPictureCacheLimits(1, 0);  // only the images hold their pictures
    HttpServer::Response hang;
    hang.hang = true;
    m_server.Route("/hang", hang);
    m_server.Route("/tile.png", Picture(QuadrantPng()));
    LoaderPage();
    const size_t before = platform::testing::LivePictures();
    EXPECT_EQ(Run(Wide("var shown = new Image(); shown.addEventListener('load', function () {}); "
                       "shown.src = '" + m_server.Url("/tile.png") + "';")),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] {
        Run(L"var done = shown.complete;");
        VARIANT v = Global(L"done");
        return v.vt == VT_BOOL && v.boolVal;
    }));
    EXPECT_EQ(platform::testing::LivePictures(), before + 1);
    EXPECT_EQ(Run(L"shown = null;"), S_OK);
    EXPECT_EQ(platform::testing::LivePictures(), before);

    EXPECT_EQ(Run(Wide("var loading = new Image(); loading.onerror = function () {}; "
                       "loading.src = '" + m_server.Url("/hang") + "';")),
              S_OK);
    ASSERT_TRUE(m_server.WaitForRequests("/hang"));
    EXPECT_EQ(Run(L"loading = null;"), S_OK);
    EXPECT_TRUE(m_server.WaitForAbandoned("/hang", 1));

    // A handler that empties the source again gets its next event on a later turn.
    platform::testing::ClearDebugStrings();
    EXPECT_EQ(Run(L"var empties = 0, again = new Image(); again.onload = function () { empties = -99; };"
                  L"again.onerror = function () { if (++empties < 3) again.src = ' '; };"
                  L"again.src = ''; var first = empties;"),
              S_OK);
    EXPECT_EQ(Number(L"first"), 0);
    EXPECT_TRUE(PumpUntil([&] { return Number(L"empties") == 3; }));
    EXPECT_EQ(Run(L"var state = [again.complete, again.naturalWidth, again.src].join();"), S_OK);
    EXPECT_EQ(Text(L"state"), L"true,0,");
    for (const std::wstring& text : platform::testing::DebugStrings())
        EXPECT_EQ(text.find(L"cannot be shown"), std::wstring::npos) << text;
}

// A stale entry with validators is asked about: "not modified" keeps it, with the freshness the
// answer gives.
TEST_F(Pictures, AStaleEntryIsRevalidated)
{
    m_server.Route("/tag.png", Picture(PlainPng(2, 2), {{"Cache-Control", "max-age=0"},
                                                        {"ETag", "\"v1\""}}));
    m_server.Route("/dated.png", Picture(PlainPng(2, 2), {{"Cache-Control", "no-cache"},
                                                          {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}}));
    auto run = [&] {
        Shut();
        Open();
        LoaderPage();
        Load("tag", m_server.Url("/tag.png"));
        Load("dated", m_server.Url("/dated.png"));
        return Outcomes({"tag", "dated"});
    };
    for (auto& [name, outcome] : run())
        EXPECT_EQ(outcome, "load 2x2") << name;
    // Not modified: the stored pictures show, now fresh for an hour (no request the next time).
    m_server.Route("/tag.png", HttpServer::Response{304, {{"Cache-Control", "max-age=3600"}}, ""});
    m_server.Route("/dated.png", HttpServer::Response{304, {{"Cache-Control", "max-age=3600"}}, ""});
    for (auto& [name, outcome] : run())
        EXPECT_EQ(outcome, "load 2x2") << name;
    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        bool second = &request - requests.data() >= 2;
        bool tagged = request.path == "/tag.png";
        EXPECT_EQ(request.headers.count("if-none-match"), second && tagged ? 1u : 0u);
        EXPECT_EQ(request.headers.count("if-modified-since"), second && !tagged ? 1u : 0u);
        if (second && tagged)
            EXPECT_EQ(request.headers.at("if-none-match"), "\"v1\"");
        if (second && !tagged)
            EXPECT_EQ(request.headers.at("if-modified-since"), "Tue, 01 Dec 2026 10:00:00 GMT");
    }
    for (auto& [name, outcome] : run())
        EXPECT_EQ(outcome, "load 2x2") << name;
    EXPECT_EQ(m_server.Requests().size(), 4u);
}

// A stored copy that no longer decodes is no copy to keep on "not modified": it is dropped and the
// picture fetched once more without validators, so that it shows at once, and the new entry is
// then asked about as any other, by either validator.
TEST_F(Pictures, ADamagedCopyAnsweredNotModifiedIsFetchedAgain)
{
    struct Case {
        const char* name;
        const char* validator;  // the answer's header
        const char* value;
        const char* asked;  // the request's header that names it
    } cases[] = {
        {"tag.png", "ETag", "\"v1\"", "if-none-match"},
        {"dated.png", "Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT", "if-modified-since"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        HttpServer::Response answer =
            Picture(PlainPng(2, 2), {{"Cache-Control", "max-age=0"}, {c.validator, c.value}});
        answer.conditional = true;
        m_server.Route(std::string("/") + c.name, answer);
        names.push_back(c.name);
    }
    auto run = [&](int number) {
        Shut();
        Open();
        LoadEachExpecting(names, "load 2x2", number);
    };
    run(0);
    // The pictures are cut short in their entries, whose heads stay whole.
    for (auto& entry : std::filesystem::directory_iterator(CacheFolder()))
        std::filesystem::resize_file(entry.path(), std::filesystem::file_size(entry.path()) - 20);
    run(1);
    run(2);
    // Each run asked once, but for the damaged copy's: named (not modified), then plainly.
    for (const Case& c : cases) {
        std::vector<bool> named;
        for (const auto& request : m_server.Requests())
            if (request.path == std::string("/") + c.name)
                named.push_back(request.headers.count(c.asked) == 1);
        EXPECT_EQ(named, (std::vector<bool>{false, true, false, true})) << c.name;
    }
}

// The host names the requests through its ambient User-Agent, which stays one header line.
TEST_F(Pictures, TheHostMayNameTheRequests)
{
    m_server.Route("/tile.png", Picture(QuadrantPng(), {{"Cache-Control", "no-store"}}));
    for (const wchar_t* agent : {L"MapHost/2.5 (test)", L"Split\r\nX-Injected: 1"}) {
        Shut();
        m_site.userAgent = agent;
        Open();
        LoaderPage();
        Load("tile", m_server.Url("/tile.png"));
        EXPECT_EQ(Outcome("tile"), "load 4x4");
    }
    auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers["user-agent"], "MapHost/2.5 (test)");
    EXPECT_EQ(requests[1].headers["user-agent"], "SplitX-Injected: 1");
    EXPECT_EQ(requests[1].headers.count("x-injected"), 0u);
}

// A picture in memory is the image's at once, its load event follows; a source set again before
// that event leaves only the new source's event.
TEST_F(Pictures, OnlyTheLastSourceFiresItsEvent)
{
    m_server.Route("/four.png", Picture(PlainPng(4, 4)));
    m_server.Route("/two.png", Picture(PlainPng(2, 2)));
    LoaderPage();
    Load("four", m_server.Url("/four.png"));
    Load("two", m_server.Url("/two.png"));
    ASSERT_EQ(Outcomes({"four", "two"}).size(), 2u);
    EXPECT_EQ(Run(Wide("var img = load('again', '" + m_server.Url("/four.png") +
                       "'); var at_once = img.complete + ' ' + img.width; img.src = '" +
                       m_server.Url("/two.png") + "';")),
              S_OK);
    EXPECT_EQ(Text(L"at_once"), L"true 4");
    EXPECT_EQ(Outcome("again"), "load 2x2");
    // The first source's event, already on its way, was dropped.
    platform::testing::PumpMessages();
    EXPECT_EQ(Run(L"var count = events.again;"), S_OK);
    EXPECT_EQ(Number(L"count"), 1);
}

TEST_F(Pictures, AHostGetsAtMostTwoConnectionsAtOnce)
{
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        HttpServer::Response held = Picture(PlainPng(1, 1));
        held.gated = true;
        names.push_back("slow" + std::to_string(i));
        m_server.Route("/" + names.back(), held);
    }
    LoaderPage();
    for (const std::string& name : names)
        Load(name, m_server.Url("/" + name));
    ASSERT_TRUE(m_server.WaitForWaiting(2));
    m_server.Release();
    for (auto& [name, outcome] : Outcomes(names))
        EXPECT_EQ(outcome, "load 1x1") << name;
    EXPECT_EQ(m_server.MostWaiting(), 2);
}

// A server is a host and a port: loads that hang at one port of a host hold up no picture of
// another port, and each port still gets two requests at once.
TEST_F(Pictures, LoadsHangingAtOnePortHoldUpNoOtherPort)
{
    HttpServer other;
    std::vector<std::string> hanging;
    for (int i = 0; i < 4; ++i) {
        HttpServer::Response hang;
        hang.hang = true;
        hanging.push_back("hang" + std::to_string(i));
        m_server.Route("/" + hanging.back(), hang);
    }
    other.Route("/tile.png", Picture(QuadrantPng()));
    LoaderPage();
    for (const std::string& name : hanging)
        Load(name, m_server.Url("/" + name));
    ASSERT_TRUE(m_server.WaitForWaiting(2));
    Load("tile", other.Url("/tile.png"));
    EXPECT_EQ(Outcome("tile"), "load 4x4");
    // The picture came while the other port's loads still hung, two of them sent.
    EXPECT_EQ(Run(L"var ended = 0; for (var k in outcome) ended += k.indexOf('hang') === 0;"),
              S_OK);
    EXPECT_EQ(Number(L"ended"), 0);
    EXPECT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(m_server.MostOpen(), 2);
}

TEST_F(Pictures, OfflineOnlyTheLoopbackRangeIsReached)
{
    m_server.Route("/tile.png", Picture(QuadrantPng()));
    m_server.Route("/away", HttpServer::Response{302, {{"Location", "http://192.0.2.7/t.png"}}, ""});
    LoaderPage();
    Load("named", "http://tiles.example.invalid/1/2/3.png");
    Load("address", "https://192.0.2.7/1/2/3.png");
    Load("v6", "http://[2001:db8::7]/1/2/3.png");
    Load("redirected", m_server.Url("/away"));
    Load("loopback", m_server.Url("/tile.png"));
    Load("localhost", "http://localhost:" + std::to_string(m_server.Port()) + "/tile.png");
    auto outcomes = Outcomes({"named", "address", "v6", "redirected", "loopback", "localhost"});
    EXPECT_EQ(outcomes["named"], "error");
    EXPECT_EQ(outcomes["address"], "error");
    EXPECT_EQ(outcomes["v6"], "error");
    EXPECT_EQ(outcomes["redirected"], "error");
    EXPECT_EQ(outcomes["loopback"], "load 4x4");
    EXPECT_EQ(outcomes["localhost"], "load 4x4");
    for (const wchar_t* url : {L"http://tiles.example.invalid/1/2/3.png cannot be shown: offline",
                               L"https://192.0.2.7/1/2/3.png cannot be shown: offline",
                               L"http://[2001:db8::7]/1/2/3.png cannot be shown: offline"})
        EXPECT_TRUE(DebugSaid(url)) << url;
    EXPECT_TRUE(DebugSaid(L"a redirect refused: offline"));
}

// A picture has one time limit, from its first request to its picture, whatever redirects it
// passes through: a chain whose hops each answer within the limit but together take longer
// fails at the limit, with a timeout; a chain that fits loads.
TEST_F(Pictures, RedirectsShareTheTimeLimit)
{
    constexpr int kLimit = 1500;  // ms
    platform::testing::SetPictureLoadTimeouts(0, kLimit);
    struct Case {
        const char* name;
        int hopMs;  // how long each of the three answers takes
        const char* outcome;
    } cases[] = {
        {"quick", kLimit / 5, "load 1x1"},
        {"slow", kLimit * 3 / 5, "error"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        std::string base = std::string("/") + c.name;
        HttpServer::Response first{302, {{"Location", base + "-1"}}, ""};
        HttpServer::Response second{302, {{"Location", base + ".png"}}, ""};
        HttpServer::Response last = Picture(PlainPng(1, 1));
        for (HttpServer::Response* hop : {&first, &second, &last})
            hop->delayMs = c.hopMs;
        m_server.Route(base, first);
        m_server.Route(base + "-1", second);
        m_server.Route(base + ".png", last);
        names.push_back(c.name);
    }
    LoaderPage();
    auto begun = std::chrono::steady_clock::now();
    for (const Case& c : cases)
        Load(c.name, m_server.Url(std::string("/") + c.name));
    auto outcomes = Outcomes(names);
    auto took = std::chrono::steady_clock::now() - begun;
    for (const Case& c : cases)
        EXPECT_EQ(outcomes[c.name], c.outcome) << c.name;
    // The slow chain ended at its second answer, near the limit, not after all three.
    EXPECT_EQ(m_server.RequestsFor("/slow.png"), 0);
    EXPECT_LT(took, std::chrono::milliseconds(2 * kLimit));
    EXPECT_TRUE(DebugSaid(Wide(m_server.Url("/slow") + " cannot be shown: timed out")));
}

// Loads beyond a host's two connections wait in the loader's own queue, and their time limit
// starts only when their request goes out: a slow host serves every picture in turn, and never
// more than two at once.
TEST_F(Pictures, PicturesWaitingForTheirHostAreNotTimedOut)
{
    constexpr int kLimit = 1500;  // ms
    platform::testing::SetPictureLoadTimeouts(0, kLimit);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        HttpServer::Response slow = Picture(PlainPng(1, 1));
        slow.delayMs = kLimit / 2;
        names.push_back("tile" + std::to_string(i));
        m_server.Route("/" + names.back() + ".png", slow);
    }
    LoaderPage();
    for (const std::string& name : names)
        Load(name, m_server.Url("/" + name + ".png"));
    for (auto& [name, outcome] : Outcomes(names))
        EXPECT_EQ(outcome, "load 1x1") << name;
    EXPECT_EQ(m_server.Requests().size(), names.size());
    EXPECT_LE(m_server.MostOpen(), 2);
    EXPECT_LE(m_server.MostWaiting(), 2);
}

// Through a proxy, plain http requests of every host go over connections to the proxy. The
// pictures of several hosts still go out two a host at once, and none is held back by libcurl
// with its time running: each answer takes two thirds of the limit, and every picture loads.
TEST_F(Pictures, PicturesOfSeveralHostsThroughAProxyAreNotTimedOut)
{
    constexpr int kLimit = 1500;  // ms
    platform::testing::SetPictureLoadTimeouts(0, kLimit);
    // Offline mode reaches no proxy. The hosts are loopback addresses where nothing listens, so
    // that a request that missed the proxy fails here rather than going anywhere.
    struct Environment {
        explicit Environment(const std::string& proxy)
        {
            for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"})
                if (const char* value = getenv(name))
                    saved[name] = value;
            setenv("PLATFORM_OFFLINE", "0", 1);
            setenv("http_proxy", proxy.c_str(), 1);
            unsetenv("no_proxy");
            unsetenv("NO_PROXY");
        }
        ~Environment()
        {
            unsetenv("http_proxy");
            for (const auto& [name, value] : saved)
                setenv(name.c_str(), value.c_str(), 1);
            setenv("PLATFORM_OFFLINE", "1", 1);
        }
        std::map<std::string, std::string> saved;
    } environment("http://127.0.0.1:" + std::to_string(m_server.Port()));
    Shut();
    Open();
    std::vector<std::string> names;
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        for (int i = 0; i < 3; ++i) {
            std::string url =
                std::string("http://") + host + ":9/tile" + std::to_string(i) + ".png";
            HttpServer::Response slow = Picture(PlainPng(1, 1));
            slow.delayMs = kLimit * 2 / 3;
            m_server.Route(url, slow);  // a proxy is asked for the whole address
            names.push_back(url);
        }
    }
    LoaderPage();
    for (const std::string& url : names)
        Load(url, url);
    for (auto& [name, outcome] : Outcomes(names))
        EXPECT_EQ(outcome, "load 1x1") << name;
    EXPECT_EQ(m_server.Requests().size(), names.size());
    EXPECT_LE(m_server.MostOpen(), 6);  // two for each of the three hosts
}

// A load given up while it waits for its host is never sent, also once the host is free.
TEST_F(Pictures, LoadsGivenUpWhileWaitingForTheirHostAreNeverSent)
{
    HttpServer::Response hang;
    hang.hang = true;
    m_server.Route("/busy0", hang);
    m_server.Route("/busy1", hang);
    m_server.Route("/queued.png", Picture(PlainPng(1, 1)));
    m_server.Route("/after.png", Picture(PlainPng(2, 2)));
    LoaderPage();
    Load("busy0", m_server.Url("/busy0"));
    Load("busy1", m_server.Url("/busy1"));
    ASSERT_TRUE(m_server.WaitForRequests("/busy0"));
    ASSERT_TRUE(m_server.WaitForRequests("/busy1"));
    Load("queued", m_server.Url("/queued.png"));
    EXPECT_EQ(Run(L"kept.queued.src = '';"), S_OK);
    // A free connection goes to the next load in line, which is no longer the one given up.
    EXPECT_EQ(Run(L"kept.busy0.src = '';"), S_OK);
    EXPECT_TRUE(m_server.WaitForAbandoned("/busy0", 1));
    Load("after", m_server.Url("/after.png"));
    EXPECT_EQ(Outcome("after"), "load 2x2");
    EXPECT_EQ(m_server.RequestsFor("/queued.png"), 0);
}

// "Not modified" speaks of the copy a request named by its validators. To a request that named
// none it is no picture: the load fails with that reason, or shows what the disk held without
// taking the answer's freshness for it. A request with validators is still answered by it.
TEST_F(Pictures, NotModifiedNeedsARequestWithValidators)
{
    HttpServer::Response notModified{304, {{"Cache-Control", "max-age=3600"}}, ""};
    m_server.Route("/never-stored.png", notModified);
    LoaderPage();
    Load("never-stored", m_server.Url("/never-stored.png"));
    EXPECT_EQ(Outcome("never-stored"), "error");
    std::wstring said;
    for (const std::wstring& text : platform::testing::DebugStrings())
        if (text.find(Wide(m_server.Url("/never-stored.png"))) != std::wstring::npos)
            said = text;
    EXPECT_NE(said.find(L"cannot be shown: HTTP 304"), std::wstring::npos) << said;

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        int requests;  // after three runs: the 304 refreshed the entry only when it was asked
    } cases[] = {
        {"untagged.png", {{"Cache-Control", "max-age=0"}}, 3},
        {"tagged.png", {{"Cache-Control", "max-age=0"}, {"ETag", "\"t1\""}}, 2},
        {"dated.png",
         {{"Cache-Control", "max-age=0"}, {"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}},
         2},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        m_server.Route(std::string("/") + c.name, Picture(PlainPng(2, 2), c.headers));
        names.push_back(c.name);
    }
    for (int run = 0; run < 3; ++run) {
        Shut();
        Open();
        LoadEachExpecting(names, "load 2x2", run);
        for (const Case& c : cases)
            m_server.Route(std::string("/") + c.name, notModified);
    }
    for (const Case& c : cases)
        EXPECT_EQ(m_server.RequestsFor(std::string("/") + c.name), c.requests) << c.name;
}

}  // namespace
