// Pictures in pages that would cost the browser too much or mislead it, loaded from files and
// from a server of the test's own on 127.0.0.1: JPEGs of too many scans, cut short or damaged
// (errors, never stored), decodings that a cancel or a close ends while under way, JPEGs of ink
// (CMYK), things other than files at a disk cache entry's place, partial files that writers left
// in the disk cache, and two viewers sharing one disk cache.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "PictureFixture.h"
#include "jpeg.h"
#include "png.h"

namespace {

namespace fs = std::filesystem;
using picturetest::PlainPng;
using picturetest::Served;
using testsupport::HttpServer;

// Colours that change across the picture, so that a lost part of it would show.
uint32_t Gradient(int x, int y)
{
    return uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 | uint32_t((x + y) * 3 % 256);
}

class PictureLimits : public picturetest::PicturePage {
protected:
    PictureLimits() : PicturePage("picture-limits-home") {}

    void TearDown() override
    {
        PicturePage::TearDown();
        platform::testing::HoldPictureDecodes(false);
    }

    // What the debug output said of a picture that could not be shown.
    std::string Reason(const std::string& url)
    {
        std::wstring said;
        for (const std::wstring& text : platform::testing::DebugStrings())
            if (text.find(Wide(url) + L" cannot be shown: ") != std::wstring::npos)
                said = text;
        return std::string(said.begin(), said.end());
    }
    // The entries in the cache folder and the bytes they take.
    uint64_t CachedBytes()
    {
        uint64_t bytes = 0;
        std::error_code error;
        for (auto& entry : fs::directory_iterator(CacheFolder(), error))
            if (entry.path().extension() == ".pic" && entry.is_regular_file())
                bytes += entry.file_size();
        return bytes;
    }
    // The entry that holds `url`: its file's head names it.
    fs::path EntryOf(const std::string& url)
    {
        for (auto& entry : fs::directory_iterator(CacheFolder())) {
            if (!fs::is_regular_file(fs::symlink_status(entry.path())))
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::string magic, named;
            std::getline(file, magic);
            std::getline(file, named);
            if (named == url)
                return entry.path();
        }
        return {};
    }
};

// Lifts the hold on the decodings when the test ends, or after a minute at the latest, so that
// a decoding that a cancel failed to end holds up the test for a while but never hangs it.
class HoldGuard {
public:
    HoldGuard()
    {
        platform::testing::HoldPictureDecodes(true);
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait_for(hold, std::chrono::minutes(1), [this] { return m_done; });
            platform::testing::HoldPictureDecodes(false);
        });
    }
    ~HoldGuard()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;  // guarded by m_lock
    std::thread m_thread;
};

// Where a JPEG's first scan's coded data starts: after its start-of-scan segment.
size_t CodedDataOf(const std::string& jpeg)
{
    size_t scan = jpeg.find("\xFF\xDA");
    if (scan == std::string::npos)
        return std::string::npos;
    return scan + 2 + (size_t(uint8_t(jpeg[scan + 2])) << 8 | uint8_t(jpeg[scan + 3]));
}

// The JPEG with a marker (the end's unless told) laid over the middle of its only scan's coded
// data.
std::string BrokenOff(std::string jpeg, const char* marker = "\xFF\xD9")
{
    size_t scan = CodedDataOf(jpeg);
    jpeg.replace(scan + (jpeg.size() - 2 - scan) / 2, 2, marker);
    return jpeg;
}

// A JPEG of more scans than any picture needs is refused before its scans are all read (each
// is a pass over the whole picture), and so is one whose scans refine bits a coefficient has
// already (a pass over the picture for nothing, as often as the file repeats it), one that ends
// early, and one whose coded data breaks off, Huffman or arithmetic coded: the page sees an
// error, and the disk keeps none of them, so that a second browser asks the server again.
// Warnings that leave every pixel as coded still let a picture load, and so does an arithmetic
// coder's data that ends early because the zeros that would end it are left out (a picture of
// one colour in its lower half).
TEST_F(PictureLimits, TooManyScansARepeatedRefinementOrAnEarlyEndIsAnErrorAndNeverStored)
{
    const std::string baseline = jpegtest::Encode(32, 32, Gradient);
    const std::string progressive = jpegtest::Encode(32, 32, Gradient, true);
    const size_t scan = CodedDataOf(baseline);
    ASSERT_NE(scan, std::string::npos);
    const size_t coded = baseline.size() - 2 - scan;
    // Bytes that belong to no segment, before the second one.
    std::string stray = baseline;
    stray.insert(2 + 2 + (size_t(uint8_t(baseline[4])) << 8 | uint8_t(baseline[5])),
                 "\x01\x02\x03");
    auto flat = [](int, int) { return 0x808080u; };
    auto flatBelow = [](int x, int y) { return y < 16 ? Gradient(x, y) : 0x808080u; };
    const std::string arithmetic = jpegtest::EncodeArithmetic(32, 32, Gradient);
    struct Case {
        const char* name;
        std::string body;
        const char* outcome;
        const char* reason;  // what the debug output says, for an error
    } cases[] = {
        {"progressive", progressive, "load 32x32", ""},
        {"progressive-largest", jpegtest::Encode(1024, 1024, Gradient, true), "load 1024x1024", ""},
        {"scans-1000", jpegtest::EncodeScans(8, 8, Gradient, 1000), "load 8x8", ""},
        {"scans-1001", jpegtest::EncodeScans(8, 8, Gradient, 1001), "error",
         "more than 1000 scans"},
        {"scans-12000", jpegtest::EncodeScans(8, 8, Gradient, 12000), "error",
         "more than 1000 scans"},
        {"refinement-repeated", jpegtest::EncodeRepeatedRefinement(1024, 1024, flat, 1000), "error",
         "damaged JPEG picture"},
        {"refinement-repeated-once", jpegtest::EncodeRepeatedRefinement(32, 32, flat, 11),
         "error", "damaged JPEG picture"},
        {"baseline", baseline, "load 32x32", ""},
        {"stray-bytes", stray, "load 32x32", ""},
        {"cut-in-its-data", baseline.substr(0, scan + coded / 2), "error",
         "truncated JPEG picture"},
        {"cut-before-its-end", baseline.substr(0, baseline.size() - 2), "error",
         "truncated JPEG picture"},
        {"progressive-cut", progressive.substr(0, progressive.size() * 2 / 3), "error",
         "truncated JPEG picture"},
        {"data-broken-off", BrokenOff(baseline), "error", "damaged JPEG picture"},
        {"arithmetic", arithmetic, "load 32x32", ""},
        {"arithmetic-progressive", jpegtest::EncodeArithmetic(32, 32, Gradient, true), "load 32x32",
         ""},
        {"arithmetic-flat-below", jpegtest::EncodeArithmetic(64, 64, flatBelow), "load 64x64", ""},
        {"arithmetic-cut", arithmetic.substr(0, arithmetic.size() * 2 / 3), "error",
         "truncated JPEG picture"},
        {"arithmetic-broken-off", BrokenOff(arithmetic), "error", "damaged JPEG picture"},
        {"arithmetic-broken-off-by-a-restart", BrokenOff(arithmetic, "\xFF\xD0"), "error",
         "damaged JPEG picture"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        ASSERT_LT(c.body.size(), size_t(1) << 20) << c.name;
        m_server.Route("/" + std::string(c.name) + ".jpg", Served(c.body));
        names.push_back(c.name);
    }
    for (int run = 0; run < 2; ++run) {
        platform::testing::ClearDebugStrings();
        LoaderPage();
        for (const Case& c : cases)
            Load(c.name, m_server.Url("/" + std::string(c.name) + ".jpg"));
        auto outcomes = Outcomes(names);
        for (const Case& c : cases) {
            EXPECT_EQ(outcomes[c.name], c.outcome) << c.name << " run " << run;
            std::string reason = Reason(m_server.Url("/" + std::string(c.name) + ".jpg"));
            if (*c.reason)
                EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        }
        Shut();
        Open();
    }
    for (const Case& c : cases) {
        bool loaded = std::string(c.outcome) != "error";
        EXPECT_EQ(m_server.RequestsFor("/" + std::string(c.name) + ".jpg"), loaded ? 1 : 2)
            << c.name;
    }
}

// A decoding under way ends when its load is cancelled, PNG or JPEG: a page that goes away frees
// the decode threads for the next page's picture (a file) at once, and closing the browser does
// not wait for the decodings of its pictures. The decodings are held at their first step, so
// that each is surely under way; only a cancel (or the guard, a minute later) lets one go on.
// The PNGs carry a gigabyte of compressed zeros past their rows.
TEST_F(PictureLimits, ACancelOrACloseEndsTheDecodingsUnderWay)
{
    struct Kind {
        const char* extension;
        std::string body;
        const char* outcome;
    } kinds[] = {
        {".jpg", jpegtest::Encode(64, 64, Gradient, true), "load 64x64"},
        {".png", pngtest::RowsThenZeros(64, 64, 0xFF336699u, 900), "load 64x64"},
    };
    std::ofstream(m_folder / "next.png", std::ios::binary) << PlainPng(8, 8);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.extension);
        ASSERT_LT(kind.body.size(), size_t(1) << 20);
        const std::string a = "/a" + std::string(kind.extension);
        const std::string b = "/b" + std::string(kind.extension);
        const std::string c = "/c" + std::string(kind.extension);
        for (const std::string& path : {a, b, c})
            m_server.Route(path, Served(kind.body));
        const size_t cancelled = platform::testing::CancelledPictureDecodes();
        {
            HoldGuard holding;
            LoaderPage();
            // Two pictures take both decode threads.
            Load("a", m_server.Url(a));
            Load("b", m_server.Url(b));
            ASSERT_TRUE(PumpUntil([] { return platform::testing::HeldPictureDecodes() == 2; }));
            // The page goes: its decodings end, and the next page's picture is decoded.
            Navigate(L"about:blank");
            EXPECT_TRUE(PumpUntil([] { return platform::testing::HeldPictureDecodes() == 0; }));
            EXPECT_EQ(platform::testing::CancelledPictureDecodes(), cancelled + 2);
        }
        LoaderPage();
        Load("next", "next.png");
        EXPECT_EQ(Outcome("next"), "load 8x8");
        {
            // The browser closes while a decoding waits: the decoding ends, and so does the
            // close.
            HoldGuard holding;
            Load("c", m_server.Url(c));
            ASSERT_TRUE(PumpUntil([] { return platform::testing::HeldPictureDecodes() == 1; }));
            Shut();
            EXPECT_EQ(platform::testing::HeldPictureDecodes(), 0u);
            EXPECT_EQ(platform::testing::CancelledPictureDecodes(), cancelled + 3);
        }
        // None of them was stored: a new browser asks the server again.
        Open();
        LoaderPage();
        Load("a", m_server.Url(a));
        EXPECT_EQ(Outcome("a"), kind.outcome);
        EXPECT_EQ(m_server.RequestsFor(a), 2);
    }
}

// A PNG costs the work of its rows, whatever its compressed data holds besides: zeros past the
// last row (a gigabyte in a megabyte) are never inflated, nor is compressed text, which no
// picture shows. Four such pictures load at once and leave the decode threads free within a
// fraction of the work that inflating would take: the process's processor time counts the work
// wherever it runs, and a busy machine stretches it far less than it stretches the wall clock.
TEST_F(PictureLimits, APngCostsTheWorkOfItsRows)
{
    const std::string rowsThenZeros = pngtest::RowsThenZeros(8, 8, 0xFF336699u, 900);
    // 130 chunks of 7 MiB of zeros each, near the most that a chunk of text may unpack to.
    const std::string text = pngtest::CompressedText(8, 8, 0xFF336699u, 130, 7);
    const std::vector<std::pair<std::string, const std::string*>> pictures = {
        {"zeros-1", &rowsThenZeros},
        {"zeros-2", &rowsThenZeros},
        {"text-1", &text},
        {"text-2", &text},
    };
    std::vector<std::string> names;
    for (const auto& [name, body] : pictures) {
        ASSERT_LT(body->size(), size_t(1) << 20) << name;
        m_server.Route("/" + name + ".png", Served(*body, {}, "image/png"));
        names.push_back(name);
    }
    LoaderPage();
    auto processorTime = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = processorTime();
    for (const std::string& name : names)
        Load(name, m_server.Url("/" + name + ".png"));
    auto outcomes = Outcomes(names);
    const auto spent = processorTime() - start;
    for (const std::string& name : names)
        EXPECT_EQ(outcomes[name], "load 8x8") << name;
    // Inflating would take well over a second of a processor per picture.
    EXPECT_LT(spent, std::chrono::milliseconds(1500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
}

// A JPEG of ink (CMYK, or YCCK, which decodes to CMYK) shows the colours its inks make on white,
// whether written as Adobe's programs write it (inverted, with their marker) or plainly.
TEST_F(PictureLimits, AnInkPictureShowsTheColoursOfItsInks)
{
    // Quadrants of 16 x 16: full cyan, full magenta (top), full yellow, half black (bottom).
    auto inks = [](int x, int y) -> uint32_t {
        if (y < 16)
            return x < 16 ? 0xFF000000u : 0x00FF0000u;
        return x < 16 ? 0x0000FF00u : 0x00000080u;
    };
    struct Variant {
        const char* name;
        J_COLOR_SPACE coded;
        bool adobe;
    } variants[] = {
        {"adobe-cmyk", JCS_CMYK, true},
        {"adobe-ycck", JCS_YCCK, true},
        {"plain-cmyk", JCS_CMYK, false},
    };
    LoaderPage();
    for (const Variant& v : variants) {
        std::ofstream(m_folder / (std::string(v.name) + ".jpg"), std::ios::binary)
            << jpegtest::EncodeInk(32, 32, inks, v.coded, v.adobe);
        Load(v.name, std::string(v.name) + ".jpg");
    }
    for (const Variant& v : variants)
        ASSERT_EQ(Outcome(v.name), "load 32x32") << v.name;
    struct Expected {
        int x, y;
        uint32_t rgb;
    } expected[] = {
        {8, 8, 0x00FFFF},
        {24, 8, 0xFF00FF},
        {8, 24, 0xFFFF00},
        {24, 24, 0x7F7F7F},
    };
    for (size_t i = 0; i < std::size(variants); ++i) {
        int left = int(i) * 40;
        ASSERT_EQ(Run(Wide("g.drawImage(kept['" + std::string(variants[i].name) + "'], " +
                           std::to_string(left) + ", 0);")),
                  S_OK);
        for (const Expected& e : expected) {
            uint32_t got = PixelAt(left + e.x, e.y);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((e.rgb >> shift) & 0xFF), 8)
                    << variants[i].name << " at " << e.x << "," << e.y << ": " << std::hex << got;
        }
    }
}

// Whatever lies at an entry's place in the disk cache other than a plain file of an entry's
// size is no entry: a pipe (which nobody writes), a link (to a pipe, or to an entry elsewhere), a
// folder, a file larger than any entry. The load asks the server, as with no entry at all, and
// never waits on the pipe; the answer takes the place, so that the next run finds the picture on
// disk. What the links point to and what lies outside the cache's folder stays.
TEST_F(PictureLimits, OnlyAPlainFileIsADiskCacheEntry)
{
    const fs::path elsewhere = m_home.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path kept = elsewhere / "kept";
    std::ofstream(kept) << "kept";
    struct Case {
        const char* name;
        std::function<void(const fs::path& entry)> replace;
    } cases[] = {
        {"pipe",
         [](const fs::path& entry) {
             fs::remove(entry);
             ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
         }},
        {"link-to-pipe",
         [&](const fs::path& entry) {
             ASSERT_EQ(mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
             fs::remove(entry);
             fs::create_symlink(elsewhere / "pipe", entry);
         }},
        {"link-to-entry",
         [&](const fs::path& entry) {
             fs::rename(entry, elsewhere / "entry.pic");
             fs::create_symlink(elsewhere / "entry.pic", entry);
         }},
        {"oversized",
         [](const fs::path& entry) {
             std::ofstream(entry, std::ios::binary | std::ios::app) << std::string(3u << 20, 'x');
         }},
        {"folder",
         [&](const fs::path& entry) {
             fs::remove(entry);
             fs::create_directories(entry / "inner" / "deeper");
             std::ofstream(entry / "inner" / "file") << "x";
             fs::create_directory_symlink(elsewhere, entry / "inner" / "to-folder");
             fs::create_symlink(kept, entry / "to-file");
         }},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        m_server.Route("/" + std::string(c.name) + ".png",
                       Served(PlainPng(2, 2), {{"Cache-Control", "max-age=3600"}}));
        names.push_back(c.name);
    }
    auto url = [&](const Case& c) { return m_server.Url("/" + std::string(c.name) + ".png"); };
    LoaderPage();
    for (const Case& c : cases)
        Load(c.name, url(c));
    for (auto& [name, outcome] : Outcomes(names))
        ASSERT_EQ(outcome, "load 2x2") << name;
    std::map<std::string, fs::path> entries;
    for (const Case& c : cases) {
        entries[c.name] = EntryOf(url(c));
        ASSERT_FALSE(entries[c.name].empty()) << c.name;
    }
    for (const Case& c : cases)
        c.replace(entries[c.name]);
    Shut();
    Open();
    LoaderPage();
    for (const Case& c : cases)
        Load(c.name, url(c));
    auto outcomes = Outcomes(names);
    // A reader that waits on a pipe lets a writer open it without waiting; one is let go here,
    // so that a failing load fails this test rather than hanging it.
    for (const fs::path& pipe : {entries["pipe"], elsewhere / "pipe"}) {
        if (!fs::is_fifo(fs::symlink_status(pipe)))
            continue;
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_LT(fd, 0) << "a load waits on " << pipe;
        if (fd >= 0)
            ::close(fd);
    }
    for (const Case& c : cases) {
        EXPECT_EQ(outcomes[c.name], "load 2x2") << c.name;
        EXPECT_EQ(m_server.RequestsFor("/" + std::string(c.name) + ".png"), 2) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entries[c.name]))) << c.name;
        std::error_code error;
        EXPECT_LT(fs::file_size(entries[c.name], error), 1000u) << c.name;
    }
    std::ifstream keptFile(kept);
    std::string keptText;
    std::getline(keptFile, keptText);
    EXPECT_EQ(keptText, "kept");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(elsewhere / "entry.pic")));
    // The entries now serve the pictures.
    Shut();
    Open();
    LoaderPage();
    for (const Case& c : cases)
        Load(c.name, url(c));
    for (auto& [name, outcome] : Outcomes(names))
        EXPECT_EQ(outcome, "load 2x2") << name;
    for (const Case& c : cases)
        EXPECT_EQ(m_server.RequestsFor("/" + std::string(c.name) + ".png"), 2) << c.name;
}

// Two viewers share one disk cache: what the folder holds in all keeps to the cap, also when the
// other viewer's entries arrive between this one's. The other viewer is the test, writing its
// entries into the folder as a viewer does (a file of its own, renamed into place).
TEST_F(PictureLimits, ViewersSharingADiskCacheKeepItUnderTheCap)
{
    const std::string body = PlainPng(64, 64);
    const uint64_t entry = body.size() + 200;  // a body and its head
    const uint64_t cap = entry * 9 / 2;
    platform::testing::SetPictureCacheLimits(0, cap);
    LoaderPage();
    for (int i = 0; i < 10; ++i) {
        std::string name = "t" + std::to_string(i);
        m_server.Route("/" + name + ".png", Served(body));
        Load(name, m_server.Url("/" + name + ".png"));
        ASSERT_EQ(Outcome(name), "load 64x64") << name;
        EXPECT_LE(CachedBytes(), cap) << "after " << name;
        // The other viewer's entry.
        fs::path part = CacheFolder() / ("other" + std::to_string(i) + ".part");
        std::ofstream(part, std::ios::binary) << std::string(entry, 'o');
        fs::rename(part, CacheFolder() / ("0ther" + std::to_string(i) + ".pic"));
    }
    // The newest of this viewer's entries is kept.
    EXPECT_FALSE(EntryOf(m_server.Url("/t9.png")).empty());
}

// A viewer ended while writing an entry leaves its partial file behind. When a browser's disk
// cache opens, the partial files of writers that no longer run, and those older than a few
// minutes (the process may be another by now), are removed; a young one of a running writer
// (this process) is left to it, and counts under the cap with the entries. Only plain files go:
// a link named as a partial file stays, and so does what it points to.
TEST_F(PictureLimits, PartialFilesLeftBehindAreRemovedTheOthersCounted)
{
    const std::string body = PlainPng(64, 64);
    const uint64_t entry = body.size() + 200;
    const uint64_t cap = entry * 9 / 2;
    platform::testing::SetPictureCacheLimits(0, cap);
    // No process has the largest number the system would give one.
    std::string gone;
    std::getline(std::ifstream("/proc/sys/kernel/pid_max"), gone);
    ASSERT_FALSE(gone.empty());
    ASSERT_NE(::kill(pid_t(std::stol(gone)), 0), 0);
    const std::string running = std::to_string(getpid());
    fs::create_directories(CacheFolder());
    const fs::path kept = m_home.Path() / "kept";
    std::ofstream(kept) << "kept";
    auto partial = [&](const std::string& name, uint64_t size) {
        std::ofstream(CacheFolder() / name, std::ios::binary) << std::string(size, 'p');
        return CacheFolder() / name;
    };
    const fs::path ofGone = partial("00000000000000a1.pic.part" + gone + "-7", entry);
    const fs::path old = partial("00000000000000a2.pic.part" + running + "-7", entry);
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path young = partial("00000000000000a3.pic.part" + running + "-8", 2 * entry);
    const fs::path link = CacheFolder() / ("00000000000000a4.pic.part" + gone + "-7");
    fs::create_symlink(kept, link);
    // All the folder holds in plain files, entries and partial files alike.
    auto held = [&] {
        uint64_t bytes = 0;
        for (auto& file : fs::directory_iterator(CacheFolder()))
            if (file.is_regular_file() && !file.is_symlink())
                bytes += file.file_size();
        return bytes;
    };
    LoaderPage();
    for (int i = 0; i < 6; ++i) {
        std::string name = "t" + std::to_string(i);
        m_server.Route("/" + name + ".png", Served(body));
        Load(name, m_server.Url("/" + name + ".png"));
        ASSERT_EQ(Outcome(name), "load 64x64") << name;
        EXPECT_LE(held(), cap) << "after " << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(ofGone)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
    EXPECT_EQ(fs::file_size(young), 2 * entry);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(kept), 4u);
    EXPECT_FALSE(EntryOf(m_server.Url("/t5.png")).empty());
}

// While another viewer keeps writing into the shared folder, this one does not list the folder
// (some 20,000 entries when full) again at each of its own writes, only now and then: far below
// the cap nothing is at stake. Listings are seen as the folder being opened.
TEST_F(PictureLimits, AViewerSharingABusyDiskCacheListsItOnlyNowAndThen)
{
    const std::string body = PlainPng(64, 64);
    const uint64_t entry = body.size() + 200;
    platform::testing::SetPictureCacheLimits(0, entry * 1000);
    fs::create_directories(CacheFolder());
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, CacheFolder().c_str(), IN_OPEN), 0);
    // How often the folder itself was opened since the last call.
    auto listings = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(watch, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                count += (event->mask & IN_ISDIR) && event->len == 0;
                at += sizeof(inotify_event) + event->len;
            }
        return count;
    };
    LoaderPage();
    const int loads = 20;
    for (int i = 0; i < loads; ++i) {
        std::string name = "t" + std::to_string(i);
        m_server.Route("/" + name + ".png", Served(body));
        Load(name, m_server.Url("/" + name + ".png"));
        ASSERT_EQ(Outcome(name), "load 64x64") << name;
        fs::path part = CacheFolder() / ("other" + std::to_string(i) + ".part");
        std::ofstream(part, std::ios::binary) << std::string(entry, 'o');
        fs::rename(part, CacheFolder() / ("0ther" + std::to_string(i) + ".pic"));
    }
    EXPECT_LE(listings(), 3) << "in " << loads << " writes";
    ::close(watch);
}

}  // namespace
