// GetFileAttributesExW: one entry's status, reported exactly as a listing of its folder reports
// it, and the errors for names that do not exist or cannot name one entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace fs = std::filesystem;

namespace {

// Fixture that builds, in a temporary folder, "Cont_Rec" holding a subfolder "Sub", a 10-byte
// "A.MP4" and a one-byte "locked.avi", then mounts that folder as a removable drive; every Windows
// path in the tests is m_root followed by a relative name.
class Entries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path would make every later path relative to the working folder, so SetUp stops
        // here instead.
        ASSERT_FALSE(m_temp.Path().empty());
        m_card = m_temp.Path();
        fs::create_directories(m_card / "Cont_Rec" / "Sub");
        std::ofstream(m_card / "Cont_Rec" / "A.MP4", std::ios::binary) << "0123456789";
        std::ofstream(m_card / "Cont_Rec" / "locked.avi", std::ios::binary) << "x";
        fs::permissions(m_card / "Cont_Rec" / "locked.avi", fs::perms::owner_read);
        // The returned root is kept because TearDown needs it to remove the same drive again.
        m_root = platform::testing::AddRemovableDrive(m_card.string());
    }
    void TearDown() override { platform::testing::RemoveRemovableDrive(m_root); }

    testsupport::TempFolder m_temp{"fileinfo"};
    fs::path m_card;
    std::wstring m_root;
};

// Each name differs in case from the stored entry, so the lookup has to ignore case. It covers a
// plain file, a read-only file and a folder. A name with no wildcard makes FindFirstFileW list
// just that one entry, so its data is the listing's view to compare against.
TEST_F(Entries, StatusMatchesTheListing)
{
    for (const wchar_t* name : {L"cont_rec\\a.mp4", L"CONT_REC\\locked.avi", L"Cont_Rec\\sub"}) {
        SCOPED_TRACE(platform::WideToAnsi(name));
        const std::wstring path = m_root + name;
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        WIN32_FIND_DATAW listed;
        HANDLE find = FindFirstFileW(path.c_str(), &listed);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        // Only the first entry's data is needed, so the search is closed at once.
        FindClose(find);
        EXPECT_EQ(data.dwFileAttributes, listed.dwFileAttributes);
        EXPECT_EQ(data.nFileSizeLow, listed.nFileSizeLow);
        EXPECT_EQ(data.nFileSizeHigh, listed.nFileSizeHigh);
        // FILETIME has no equality operator, so both halves are compared bytewise in one step.
        EXPECT_EQ(std::memcmp(&data.ftLastWriteTime, &listed.ftLastWriteTime, sizeof(FILETIME)), 0);
        EXPECT_EQ(std::memcmp(&data.ftCreationTime, &listed.ftCreationTime, sizeof(FILETIME)), 0);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(
        GetFileAttributesExW((m_root + L"Cont_Rec\\A.MP4").c_str(), GetFileExInfoStandard, &data));
    // Ten is the length of "0123456789", which SetUp wrote to A.MP4.
    EXPECT_EQ(data.nFileSizeLow, 10u);
    ASSERT_TRUE(GetFileAttributesExW((m_root + L"cont_rec\\locked.avi").c_str(),
                                     GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    // For the drive's root the test expects the directory bit alone, with no archive or read-only
    // bit.
    ASSERT_TRUE(GetFileAttributesExW(m_root.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

// A missing file in an existing folder gives ERROR_FILE_NOT_FOUND, while a missing folder or an
// empty name gives ERROR_PATH_NOT_FOUND. A wildcard is not one entry, so it gives
// ERROR_INVALID_NAME.
TEST_F(Entries, NamesThatAreNoEntryFail)
{
    struct Case {
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {m_root + L"cont_rec\\missing.mp4", ERROR_FILE_NOT_FOUND},
        {m_root + L"nofolder\\a.mp4", ERROR_PATH_NOT_FOUND},
        {m_root + L"cont_rec\\*.mp4", ERROR_INVALID_NAME},
        {L"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToAnsi(c.path));
        WIN32_FILE_ATTRIBUTE_DATA data;
        // Clearing the code first means a value left over from an earlier case cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(GetFileAttributesExW(c.path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
