/*
 * Checks that MoveFileExW, given Windows-form paths, renames, replaces or refuses as Windows does,
 * judged by the Linux files it leaves behind. The fixture gives each test its own temporary
 * folder. Native and Windows name the same file in its Linux and Windows forms, and Read reports
 * what lies at a name afterwards, so each case can check the source and the target. The table test
 * empties the folder before every case, so no case sees the files left by another.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/kernel.h"

namespace {

class MoveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_folder = m_temp.Native();
    }

    std::string Native(const std::string& name) const { return m_folder + "/" + name; }
    std::wstring Windows(const std::string& name) const
    {
        // Goes through platform::ToWindowsPath, so the path handed to MoveFileExW must map back
        // through the library's own path table to this folder.
        return platform::ToWindowsPath(Native(name));
    }
    void Write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary, so it closes and flushes at the end of the statement, and the
        // bytes are on disk before the move is tried.
        std::ofstream(Native(name), std::ios::binary) << text;
    }
    // The file's bytes, or "<none>" when it does not exist, "<folder>" for a folder.
    std::string Read(const std::string& name) const
    {
        struct stat st;
        if (stat(Native(name).c_str(), &st) != 0)
            return "<none>";
        if (S_ISDIR(st.st_mode))
            return "<folder>";
        std::ifstream in(Native(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TempFolder m_temp{"move_test"};
    std::string m_folder;
};

TEST_F(MoveFileTest, RenamesReplacesOrRefusesAsWindowsDoes)
{
    // What sits at target.txt before the move: nothing, a file holding "old", or a folder.
    enum Target { kNone, kFile, kFolder };
    // ok is the expected return value; error is checked only when ok is FALSE; sourceAfter and
    // targetAfter are the Read results expected after the call.
    struct Case {
        const char* what;
        Target target;
        DWORD flags;
        BOOL ok;
        DWORD error;
        const char* sourceAfter;
        const char* targetAfter;
    } cases[] = {
        {"new name", kNone, 0, TRUE, 0, "<none>", "new"},
        {"new name, written through", kNone, MOVEFILE_WRITE_THROUGH, TRUE, 0, "<none>", "new"},
        {"replace", kFile, MOVEFILE_REPLACE_EXISTING, TRUE, 0, "<none>", "new"},
        {"replace, written through", kFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
         TRUE, 0, "<none>", "new"},
        {"existing target without the replace flag", kFile, 0, FALSE, ERROR_ALREADY_EXISTS, "new",
         "old"},
        {"folder in the way", kFolder, MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_ACCESS_DENIED, "new",
         "<folder>"},
        {"unknown flag", kNone, 0x2, FALSE, ERROR_INVALID_PARAMETER, "new", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case leaves target.txt behind, and the folder case leaves a folder under
        // that name that would block the next case's write, so everything is removed first.
        std::system(("rm -rf '" + m_folder + "'/*").c_str());
        Write("source.txt", "new");
        if (c.target == kFile)
            Write("target.txt", "old");
        if (c.target == kFolder)
            mkdir(Native("target.txt").c_str(), 0755);
        // Clearing the last error means a failing case can only match its code if MoveFileExW
        // itself set it.
        SetLastError(0);
        EXPECT_EQ(
            MoveFileExW(Windows("source.txt").c_str(), Windows("target.txt").c_str(), c.flags),
            c.ok);
        // Successful cases carry 0 in error and are not checked, since only a failed call is
        // expected to report a code.
        if (!c.ok)
            EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Read("source.txt"), c.sourceAfter);
        EXPECT_EQ(Read("target.txt"), c.targetAfter);
    }
}

TEST_F(MoveFileTest, TellsAMissingFileFromAMissingFolder)
{
    Write("source.txt", "new");
    // A missing source must give ERROR_FILE_NOT_FOUND, while a missing folder on the target side
    // must give ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(MoveFileExW(Windows("absent.txt").c_str(), Windows("target.txt").c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileExW(Windows("source.txt").c_str(), Windows("nowhere/target.txt").c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // The failed moves must leave the source where it was.
    EXPECT_EQ(Read("source.txt"), "new");
    // A null new name with no flags is refused as a bad parameter.
    EXPECT_FALSE(MoveFileExW(Windows("source.txt").c_str(), nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(MoveFileTest, FindsTheSourceWhateverTheCaseOfItsName)
{
    Write("Source.TXT", "new");
    std::wstring folder = platform::ToWindowsPath(m_folder);
    // The source is named in a different case from the one on disk and must still be found.
    EXPECT_TRUE(MoveFileExW((folder + L"\\SOURCE.txt").c_str(), (folder + L"\\target.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    // The old name must be gone, which shows the file was moved and not copied.
    EXPECT_EQ(Read("Source.TXT"), "<none>");
    EXPECT_EQ(Read("target.txt"), "new");
}

}  // namespace
