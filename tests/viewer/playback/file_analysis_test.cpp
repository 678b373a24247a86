// Recording analysis on a card folder of small stand-in files: pairing, keys and channels, the
// folder scan and its order, name rules, the area search's strict bounds, and the shared
// instance used from two threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/kernel.h"
#include "platform/mfc.h"
#include "platform/testing.h"
#include "playback/FileAnalysis.h"
#include "playback/FolderListing.h"

namespace fs = std::filesystem;

namespace {

// A card folder as a removable drive. Files are stand-ins (a few bytes each): nothing here
// extracts telemetry, so nothing reads them.
class Card : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_card = m_temp.Path();
        m_root = platform::testing::AddRemovableDrive(m_card.string());
        m_analysis = CFileAnalysis::GetInstance();
    }
    void TearDown() override
    {
        CFileAnalysis::ReleaseInstance();
        platform::testing::RemoveRemovableDrive(m_root);
    }

    // Writes a file under the card (size bytes) and returns its Windows path.
    std::wstring Put(const std::string& relative, size_t size = 16)
    {
        fs::path p = m_card / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return Win(relative);
    }
    std::wstring Win(const std::string& relative) const
    {
        std::wstring w = m_root + platform::AnsiToWide(relative);
        for (WCHAR& c : w)
            if (c == L'/')
                c = L'\\';
        return w;
    }
    static std::wstring NameOf(const std::wstring& path)
    {
        return path.substr(path.rfind(L'\\') + 1);
    }

    BOOL Analyse(const std::wstring& path, RecFileMap& map)
    {
        return m_analysis->AnalysisFile(path, NameOf(path), map, FALSE, 0);
    }

    // key -> channel, in map order.
    static std::vector<std::pair<std::wstring, int>> Channels(const RecFileMap& map)
    {
        std::vector<std::pair<std::wstring, int>> out;
        for (const auto& [key, entry] : map)
            out.emplace_back(key, entry.m_nChannel);
        return out;
    }

    testsupport::TempFolder m_temp{"analysis"};
    fs::path m_card;
    std::wstring m_root;
    CFileAnalysis* m_analysis = nullptr;
};

using KeyChannels = std::vector<std::pair<std::wstring, int>>;

TEST_F(Card, EitherFileOfAPairInsertsBothWithTheirChannels)
{
    const std::wstring front = Put("cont_rec/REC_2018_09_12_10_30_00_F.mp4", 100);
    const std::wstring rear = Put("cont_rec/REC_2018_09_12_10_30_00_R.mp4", 200);
    const KeyChannels pair = {{L"REC_2018_09_12_10_30_00_F", CHANNEL_FRONT},
                              {L"REC_2018_09_12_10_30_00_R", CHANNEL_REAR}};
    for (const std::wstring& first : {front, rear}) {
        SCOPED_TRACE(platform::WideToAnsi(first));
        RecFileMap map;
        EXPECT_TRUE(Analyse(first, map));
        EXPECT_EQ(Channels(map), pair);
        EXPECT_EQ(map.at(L"REC_2018_09_12_10_30_00_F").m_nSize, 100u);
        EXPECT_EQ(map.at(L"REC_2018_09_12_10_30_00_R").m_nSize, 200u);
        EXPECT_EQ(map.at(L"REC_2018_09_12_10_30_00_F").m_nCodecState, CODEC_UNTESTED);
        EXPECT_FALSE(map.at(L"REC_2018_09_12_10_30_00_F").m_bTextParsed);
        // The other file of the pair changes nothing.
        EXPECT_TRUE(Analyse(first == front ? rear : front, map));
        EXPECT_EQ(Channels(map), pair);
    }
}

TEST_F(Card, ChannelsOfFilesWithoutPartners)
{
    struct Case {
        std::vector<std::string> files;
        std::string given;
        KeyChannels expected;
    };
    const Case cases[] = {
        {{"a/REC_2018_09_12_10_30_00_F.mp4"},
         "a/REC_2018_09_12_10_30_00_F.mp4",
         {{L"REC_2018_09_12_10_30_00_F", CHANNEL_SINGLE}}},
        {{"b/REC_2018_09_12_10_30_00_F.MP4", "b/REC_2018_09_12_10_30_00_R.mp4"},
         "b/REC_2018_09_12_10_30_00_F.MP4",
         {{L"REC_2018_09_12_10_30_00_F", CHANNEL_FRONT},
          {L"REC_2018_09_12_10_30_00_R", CHANNEL_REAR}}},
        // An AVI file is never paired.
        {{"c/REC_2018_09_12_10_30_00_F.avi", "c/REC_2018_09_12_10_30_00_R.avi"},
         "c/REC_2018_09_12_10_30_00_F.avi",
         {{L"REC_2018_09_12_10_30_00_F", CHANNEL_SINGLE}}},
        // A name that is no recording name has no partner.
        {{"d/holiday.mp4"}, "d/holiday.mp4", {{L"HOLIDAY", CHANNEL_SINGLE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        for (const std::string& f : c.files)
            Put(f);
        RecFileMap map;
        EXPECT_TRUE(Analyse(Win(c.given), map));
        EXPECT_EQ(Channels(map), c.expected);
        EXPECT_EQ(map.begin()->second.m_strPath, Win(c.given));
    }
}

TEST_F(Card, FilesThatCannotBeReadAreNotInserted)
{
    RecFileMap map;
    EXPECT_FALSE(Analyse(Win("cont_rec/REC_2018_09_12_10_30_00_F.mp4"), map));
    EXPECT_TRUE(map.empty());
}

TEST_F(Card, KeysAreNamesWithoutExtensionInUpperCase)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* key;
    };
    const Case cases[] = {
        {L"REC_2018_09_12_10_30_00_F.mp4", L"REC_2018_09_12_10_30_00_F"},
        {L"rec_a.Mp4", L"REC_A"},
        {L"Event_0001.AVI", L"EVENT_0001"},
        {L"\u00e9t\u00e9.avi", L"\u00e9T\u00e9"},  // only ASCII letters change
        {L".mp4", L""},
        {L"ab", L"AB"},  // shorter than an extension: the whole name
        {L"x", L"X"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecFileKey(c.name), c.key) << platform::WideToAnsi(c.name);
}

TEST_F(Card, ASecondFileWithTheSameKeyIsNotInserted)
{
    Put("cont_rec/clip.avi", 10);
    Put("cont_rec/CLIP.mp4", 20);
    RecFileMap map;
    EXPECT_TRUE(Analyse(Win("cont_rec/clip.avi"), map));
    EXPECT_TRUE(Analyse(Win("cont_rec/CLIP.mp4"), map));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(L"CLIP").m_nSize, 10u);
}

TEST_F(Card, ScanListsRecordingsOfTheTreeFolderBeforeSubFolders)
{
    Put("cont_rec/REC_2018_09_12_10_30_00_R.mp4");
    Put("cont_rec/REC_2018_09_12_10_30_00_F.mp4");
    Put("cont_rec/REC_2018_09_12_10_31_00_F.MP4");
    Put("cont_rec/REC_2018_09_12_10_32_00_F.avi");
    Put("cont_rec/REC_2018_09_12_10_33_00_F.mp4", 0);  // empty: not listed
    Put("cont_rec/notes.txt");
    Put("cont_rec/mp4");
    Put("cont_rec/old/REC_2018_09_12_10_30_00_F.mp4", 99);  // same name below: ignored
    Put("cont_rec/old/deeper/REC_2018_09_12_09_00_00_F.avi");
    fs::create_directories(m_card / "cont_rec" / "empty.mp4");  // a folder, size 0

    RecFileMap map;
    m_analysis->ScanFolder(Win("cont_rec"), map);
    const KeyChannels expected = {
        {L"REC_2018_09_12_09_00_00_F", CHANNEL_SINGLE},
        {L"REC_2018_09_12_10_30_00_F", CHANNEL_FRONT},
        {L"REC_2018_09_12_10_30_00_R", CHANNEL_REAR},
        {L"REC_2018_09_12_10_31_00_F", CHANNEL_SINGLE},
        {L"REC_2018_09_12_10_32_00_F", CHANNEL_SINGLE},
    };
    EXPECT_EQ(Channels(map), expected);
    EXPECT_EQ(map.at(L"REC_2018_09_12_10_30_00_F").m_nSize, 16u);
    EXPECT_EQ(map.at(L"REC_2018_09_12_09_00_00_F").m_strPath,
              Win("cont_rec/old/deeper/REC_2018_09_12_09_00_00_F.avi"));
    for (const auto& [key, entry] : map)
        EXPECT_TRUE(entry.m_TextData.m_GPSList.empty()) << "a scan extracts nothing";

    RecFileMap none;
    m_analysis->ScanFolder(Win("missing"), none);
    EXPECT_TRUE(none.empty());
}

TEST_F(Card, ScanEndsInAFolderTreeWithLinkLoops)
{
    Put("cont_rec/REC_2018_09_12_10_30_00_F.mp4");
    Put("cont_rec/sub/REC_2018_09_12_10_40_00_F.avi");
    fs::create_directory_symlink("..", m_card / "cont_rec" / "sub" / "up");
    fs::create_directory_symlink(".", m_card / "cont_rec" / "sub" / "here");
    fs::create_directory_symlink(m_card / "cont_rec", m_card / "cont_rec" / "again");
    RecFileMap map;
    m_analysis->ScanFolder(Win("cont_rec"), map);
    EXPECT_EQ(map.size(), 2u);
}

// The scan reads each folder once and looks partners up in that listing; a file alone would ask
// the file system, which resolves names without regard to case. Both must give the same map:
// here the scan is held against each listed file analysed alone, in listing order, on a folder
// of many fronts without partner and the cases where the listing and the file system could part.
TEST_F(Card, ScanFindsPartnersAsEachFileAloneWould)
{
    for (int i = 0; i < 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "cont_rec/REC_2018_09_11_%02d_%02d_00_F.mp4", i / 60,
                      i % 60);
        Put(name, 10 + size_t(i));
    }
    // Partners whose names differ in letter case from the composed name.
    Put("cont_rec/rec_2018_09_12_10_30_00_F.mp4", 100);
    Put("cont_rec/REC_2018_09_12_10_30_00_R.MP4", 200);
    Put("cont_rec/Event_2018_09_12_10_31_00_R.mp4", 300);
    Put("cont_rec/EVENT_2018_09_12_10_31_00_F.Mp4", 400);
    // A lower-case "f" is a rear letter: the composed front is the file itself, no partner.
    Put("cont_rec/REC_2018_09_12_10_32_00_f.mp4", 500);
    // A partner of size 0 is not listed by the scan, but paired with its front.
    Put("cont_rec/REC_2018_09_12_10_33_00_F.mp4", 600);
    Put("cont_rec/REC_2018_09_12_10_33_00_R.mp4", 0);
    // A folder, and a link to nothing, under the partner's name.
    Put("cont_rec/REC_2018_09_12_10_34_00_F.mp4", 700);
    fs::create_directories(m_card / "cont_rec" / "REC_2018_09_12_10_34_00_R.mp4");
    Put("cont_rec/REC_2018_09_12_10_35_00_F.mp4", 800);
    fs::create_symlink(m_card / "nowhere", m_card / "cont_rec" / "rec_2018_09_12_10_35_00_R.mp4");
    // Two files whose names differ only in case (this file system holds both): the file calls
    // take the one first in byte order for a name that matches neither exactly.
    Put("cont_rec/Rec_2018_09_12_10_36_00_F.mp4", 900);
    Put("cont_rec/rec_2018_09_12_10_36_00_R.mp4", 910);
    Put("cont_rec/REC_2018_09_12_10_36_00_R.mp4", 920);
    // A partner in a sub-folder is no partner; a sub-folder pairs its own files.
    Put("cont_rec/REC_2018_09_12_10_37_00_F.mp4", 1000);
    Put("cont_rec/sub/REC_2018_09_12_10_37_00_R.mp4", 1100);
    Put("cont_rec/sub/rec_2018_09_12_10_38_00_f.MP4", 1200);
    Put("cont_rec/sub/REC_2018_09_12_10_38_00_R.mp4", 1300);
    // AVI files are never paired.
    Put("cont_rec/rec_2018_09_12_10_39_00_F.avi", 1400);
    Put("cont_rec/REC_2018_09_12_10_39_00_R.AVI", 1500);

    RecFileMap scanned;
    m_analysis->ScanFolder(Win("cont_rec"), scanned);

    // Each file alone, as the scan listed them: a folder's files, then its sub-folders.
    RecFileMap alone;
    std::function<void(const std::wstring&)> each = [&](const std::wstring& folder) {
        std::vector<std::wstring> folders;
        CFileFind finder;
        BOOL more = finder.FindFile((folder + L"\\*.*").c_str());
        while (more) {
            more = finder.FindNextFile();
            if (finder.IsDots())
                continue;
            const std::wstring name = finder.GetFileName();
            std::wstring extension = name.size() >= 4 ? name.substr(name.size() - 4) : L"";
            for (WCHAR& c : extension)
                c = WCHAR(std::towlower(wint_t(c)));
            const bool recording = extension == L".mp4" || extension == L".avi";
            if (finder.IsDirectory())
                folders.push_back(finder.GetFilePath());
            else if (finder.GetLength() > 0 && recording)
                m_analysis->AnalysisFile(finder.GetFilePath(), name, alone, FALSE, 0);
        }
        for (const std::wstring& sub : folders)
            each(sub);
    };
    each(Win("cont_rec"));

    ASSERT_EQ(scanned.size(), alone.size());
    for (auto a = scanned.begin(), b = alone.begin(); a != scanned.end(); ++a, ++b) {
        SCOPED_TRACE(platform::WideToAnsi(a->first));
        EXPECT_EQ(a->first, b->first);
        EXPECT_EQ(a->second.m_strPath, b->second.m_strPath);
        EXPECT_EQ(a->second.m_nSize, b->second.m_nSize);
        EXPECT_EQ(a->second.m_nChannel, b->second.m_nChannel);
    }

    // And what that is: the pairs whose names differ in case are pairs.
    const struct {
        const wchar_t* key;
        int channel;
        ULONGLONG size;
    } expected[] = {
        {L"REC_2018_09_11_00_00_00_F", CHANNEL_SINGLE, 10},
        {L"REC_2018_09_11_04_59_00_F", CHANNEL_SINGLE, 309},
        {L"REC_2018_09_12_10_30_00_F", CHANNEL_FRONT, 100},
        {L"REC_2018_09_12_10_30_00_R", CHANNEL_REAR, 200},
        {L"EVENT_2018_09_12_10_31_00_F", CHANNEL_FRONT, 400},
        {L"EVENT_2018_09_12_10_31_00_R", CHANNEL_REAR, 300},
        {L"REC_2018_09_12_10_33_00_F", CHANNEL_FRONT, 600},
        {L"REC_2018_09_12_10_33_00_R", CHANNEL_REAR, 0},
        {L"REC_2018_09_12_10_35_00_F", CHANNEL_SINGLE, 800},
        {L"REC_2018_09_12_10_36_00_F", CHANNEL_FRONT, 900},
        {L"REC_2018_09_12_10_36_00_R", CHANNEL_REAR, 920},
        {L"REC_2018_09_12_10_37_00_F", CHANNEL_SINGLE, 1000},
        {L"REC_2018_09_12_10_37_00_R", CHANNEL_SINGLE, 1100},
        {L"REC_2018_09_12_10_39_00_F", CHANNEL_SINGLE, 1400},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(platform::WideToAnsi(e.key));
        auto found = scanned.find(e.key);
        ASSERT_NE(found, scanned.end());
        EXPECT_EQ(found->second.m_nChannel, e.channel);
        EXPECT_EQ(found->second.m_nSize, e.size);
    }
    EXPECT_EQ(scanned.at(L"REC_2018_09_12_10_30_00_R").m_strPath,
              Win("cont_rec/rec_2018_09_12_10_30_00_R.mp4"))
        << "a partner keeps the name composed from its front's";
}

// A listing resolves a name as the file calls do: the exact name first, else the entry equal to
// it without regard to case, the first in byte order when there are several.
TEST_F(Card, ListingResolvesNamesAsTheFileCallsDo)
{
    Put("f/REC_A.mp4");
    Put("f/rec_a.mp4");
    Put("f/Rec_B.MP4");
    Put("f/\u00e9t\u00e9.mp4");
    fs::create_directories(m_card / "f" / "Sub");
    const CFolderListing listing(Win("f"));
    EXPECT_EQ(listing.Entries().size(), 5u);
    for (const char* name : {"REC_A.mp4", "rec_a.mp4", "Rec_a.mp4", "rec_b.mp4", "REC_B.MP4",
                             "\u00c9T\u00c9.MP4", "sub", "REC_C.mp4", "REC_A.mp"}) {
        SCOPED_TRACE(name);
        const std::wstring path = Win(std::string("f/") + name);
        const std::wstring resolved = listing.Resolve(platform::AnsiToWide(name));
        if (PathFileExistsW(path.c_str())) {
            ASSERT_FALSE(resolved.empty());
            EXPECT_EQ(platform::ToNativePath(resolved), platform::ToNativePath(path));
        } else {
            EXPECT_TRUE(resolved.empty()) << platform::WideToAnsi(resolved);
        }
    }
    EXPECT_EQ(listing.Resolve(L"Rec_a.mp4"), Win("f/REC_A.mp4"));
    EXPECT_TRUE(CFolderListing(Win("missing")).Entries().empty());
}

TEST(RecordingNames, NewStyleNamesAreAviFilesWithTheirPrefix)
{
    CFileAnalysis* analysis = CFileAnalysis::GetInstance();
    struct Case {
        const wchar_t* path;
        BOOL newStyle;
    };
    const Case cases[] = {
        {L"E:\\cont_rec\\Rec_0001.avi", TRUE},
        {L"E:\\evt_rec\\Event_0001.AVI", TRUE},
        {L"Park_0001.avi", TRUE},
        {L"E:\\manual_rec\\Manual_0002.aVi", TRUE},
        {L"E:\\cont_rec\\Rec_0001.mp4", FALSE},
        {L"E:\\cont_rec\\rec_0001.avi", FALSE},
        {L"E:\\cont_rec\\REC_2018_09_12_10_30_00_F.avi", FALSE},
        {L"E:\\Rec_dir\\clip.avi", FALSE},
        {L"E:\\cont_rec\\Record.avi", FALSE},
        {L"E:\\cont_rec\\Rec_0001.avi.bak", FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysis->IsNewNameFile(c.path), c.newStyle) << platform::WideToAnsi(c.path);
    EXPECT_FALSE(analysis->IsMP4Recording(L"E:\\cont_rec\\REC_2018_09_12_10_30_00_F.AVI"));
    CFileAnalysis::ReleaseInstance();
}

RecFileInfo WithFixes(std::vector<std::pair<double, double>> fixes)
{
    RecFileInfo entry;
    for (auto [latitude, longitude] : fixes) {
        CGPSData fix;
        fix.m_dLatitude = latitude;
        fix.m_dLongitude = longitude;
        entry.m_TextData.m_GPSList.push_back(fix);
    }
    return entry;
}

TEST(AreaSearch, OnlyFixesStrictlyInsideTheBoxCount)
{
    RecFileMap from;
    from[L"A_INSIDE"] = WithFixes({{100, 100}, {3733.5, 12659.5}});
    from[L"B_ON_BORDERS"] = WithFixes(
        {{3733, 12659.5}, {3734, 12659.5}, {3733.5, 12659}, {3733.5, 12700}, {3733, 12659}});
    from[L"C_SOUTH_WEST"] = WithFixes({{-3733.5, -12659.5}});
    from[L"D_NOT_PARSED"] = RecFileInfo();
    from[L"E_OUTSIDE"] = WithFixes({{3800, 12659.5}});
    from[L"F_KEPT"] = WithFixes({{3733.5, 12659.5}});

    RecFileMap to;
    to[L"F_KEPT"] = WithFixes({});
    to[L"F_KEPT"].m_nSize = 7;
    CFileAnalysis::FindRecordsInArea(3733, 3734, 12659, 12700, from, to);
    std::vector<std::wstring> keys;
    for (const auto& [key, entry] : to)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"A_INSIDE", L"F_KEPT"}));
    EXPECT_EQ(to.at(L"A_INSIDE").m_TextData.m_GPSList.size(), 2u) << "a copy of the entry";
    EXPECT_EQ(to.at(L"F_KEPT").m_nSize, 7u) << "a key already there stays";

    RecFileMap south;
    CFileAnalysis::FindRecordsInArea(-3734, -3733, -12700, -12659, from, south);
    EXPECT_EQ(south.size(), 1u);
    EXPECT_TRUE(south.count(L"C_SOUTH_WEST"));
}

TEST(RecFileKeyOrder, KeysCompareAsUtf16CodeUnits)
{
    RecFileMap map;
    map[L"\U0001F600"] = RecFileInfo();  // a surrogate pair in UTF-16: D83D DE00
    map[L"\uFF21"] = RecFileInfo();      // FULLWIDTH A, one unit above the surrogates
    map[L"REC_B"] = RecFileInfo();
    map[L"REC_A"] = RecFileInfo();
    map[L"REC"] = RecFileInfo();
    std::vector<std::wstring> keys;
    for (const auto& [key, entry] : map)
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::wstring>{L"REC", L"REC_A", L"REC_B", L"\U0001F600", L"\uFF21"}));
}

// The file-parsing thread and the user-interface thread get and release the instance at once;
// one side's release never ends the other's use (AddressSanitizer sees a use after a delete,
// ThreadSanitizer a race on the instance).
TEST(AnalysisInstance, SharedByThreadsUntilTheLastRelease)
{
    CFileAnalysis* held = CFileAnalysis::GetInstance();
    auto worker = [] {
        for (int i = 0; i < 2000; ++i) {
            CFileAnalysis* a = CFileAnalysis::GetInstance();
            EXPECT_FALSE(a->IsNewNameFile(L"x.mp4"));
            CFileAnalysis::ReleaseInstance();
        }
    };
    std::thread one(worker), two(worker);
    one.join();
    two.join();
    EXPECT_EQ(CFileAnalysis::GetInstance(), held);
    CFileAnalysis::ReleaseInstance();
    EXPECT_TRUE(held->IsNewNameFile(L"Rec_1.avi"));
    CFileAnalysis::ReleaseInstance();
    CFileAnalysis::ReleaseInstance();  // none left: nothing happens
}

}  // namespace
