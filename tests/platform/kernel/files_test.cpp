// File calls on a card folder: dispositions, reading and writing, listings with patterns, and
// the error codes Windows callers test for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "TempFolder.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace fs = std::filesystem;

namespace {

// Converts with platform::WideToAnsi, so listed names can be compared with narrow literals and
// printed in failure messages.
std::string Narrow(const std::wstring& text)
{
    return platform::WideToAnsi(text);
}

// Reads the whole file through the host file system rather than the layer, so the checks see what
// really reached the disk. If the file cannot be opened, the result is an empty string.
std::string ReadNative(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, so SetUp can write into folders that do not exist yet.
// An existing file is truncated and replaced.
void WriteNative(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A card folder with recordings, a settings folder and a few odd entries, as drive "X:\".
class CardFiles : public ::testing::Test {
protected:
    // Cont_Rec gets two .mp4 files whose names differ in case, an .avi file, a file with no
    // extension, a double-extension backup and a subfolder. Together they exercise every pattern
    // in PatternsMatchWithoutRegardToCase.
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        m_card = m_temp.Path();
        WriteNative(m_card / "Cont_Rec" / "A.MP4", "front");
        WriteNative(m_card / "Cont_Rec" / "b.mp4", "rear!");
        WriteNative(m_card / "Cont_Rec" / "c.avi", "avi");
        WriteNative(m_card / "Cont_Rec" / "noext", "");
        WriteNative(m_card / "Cont_Rec" / "AB.mp4.bak", "old");
        fs::create_directories(m_card / "Cont_Rec" / "Sub");
        WriteNative(m_card / "setting" / "setup.cfg", "device");
        m_root = platform::testing::AddRemovableDrive(m_card.string());
        // The root must be a drive letter, a colon and a backslash, because Win appends names to
        // it with no separator.
        ASSERT_EQ(m_root.size(), 3u);
    }
    void TearDown() override { platform::testing::RemoveRemovableDrive(m_root); }
    // The argument must not begin with a backslash, since the root already ends with one.
    std::wstring Win(const wchar_t* below) const { return m_root + below; }

    testsupport::TempFolder m_temp{"files"};
    fs::path m_card;
    std::wstring m_root;
};

// Closes a handle when the test leaves its scope.
struct Handle {
    // Holds INVALID_HANDLE_VALUE when the open failed. The destructor then skips CloseHandle, so a
    // failed open closes nothing.
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// Each case deletes the target, recreates it as "old" when the case needs an existing file, then
// opens it under a different-case name with one disposition.
TEST_F(CardFiles, EachDispositionCreatesOpensOrTruncatesAsWindowsDoes)
{
    struct Case {
        DWORD disposition;
        bool exists;
        // Whether CreateFileW is expected to return a usable handle.
        bool opens;
        // The last-error code is checked on success too. For example, CREATE_ALWAYS over an
        // existing file succeeds yet reports ERROR_ALREADY_EXISTS, while OPEN_EXISTING reports
        // ERROR_SUCCESS.
        DWORD error;
        const char* contentAfter;  // null: the file does not exist afterwards
    };
    // Worked cases: CREATE_NEW on an existing file fails and leaves "old" unchanged,
    // TRUNCATE_EXISTING on an existing file opens it and leaves it empty, and OPEN_ALWAYS on
    // nothing creates an empty file.
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                     (c.exists ? " on a file" : " on nothing"));
        // The native name is "Target.bin", while the Windows call uses "SETTING\\target.BIN", so
        // only a case-blind lookup finds it.
        fs::path native = m_card / "setting" / "Target.bin";
        // Removing the file first gives each case a known starting state, whatever the previous
        // case left.
        fs::remove(native);
        if (c.exists)
            WriteNative(native, "old");
        // With a nonzero sentinel in place, a successful call must itself set ERROR_SUCCESS to
        // pass.
        SetLastError(0xDEAD);
        // Lower case on purpose: an existing file is found whatever the case.
        Handle file(CreateFileW(Win(L"SETTING\\target.BIN").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        EXPECT_EQ(file.valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        // A new file takes the name as written; an existing one keeps its own.
        fs::path created = m_card / "setting" / "target.BIN";
        // Picks the pre-existing native name if it is still there, otherwise the name a new file
        // would take. If neither exists, the check below expects a null contentAfter.
        fs::path after = fs::exists(native) ? native : created;
        EXPECT_EQ(fs::exists(after), c.contentAfter != nullptr);
        if (c.contentAfter && fs::exists(after))
            EXPECT_EQ(ReadNative(after), c.contentAfter);
        // The created name is removed here because the remove at the top of the loop deletes only
        // the native name.
        fs::remove(m_card / "setting" / "target.BIN");
    }
}

// Each case must fail with no handle and with the exact last-error code listed. Afterwards the
// read-only file must still hold "keep" and still open for reading.
TEST_F(CardFiles, OpeningFailsWithTheErrorCallersTestFor)
{
    fs::path readOnly = m_card / "setting" / "locked.cfg";
    WriteNative(readOnly, "keep");
    // Without any write bit, both the GENERIC_WRITE case and the CREATE_ALWAYS case must be
    // refused.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    struct Case {
        const char* what;
        std::wstring path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // A file used as a folder counts as a missing path. A folder or a drive root opened as a file
    // is access denied. A wildcard or a bar in a name makes the name invalid. Disposition 9 and
    // TRUNCATE_EXISTING without write access are invalid parameters, and a UNC path is a bad path
    // name.
    const Case cases[] = {
        {"missing file", Win(L"Cont_Rec\\none.mp4"), GENERIC_READ, OPEN_EXISTING,
         ERROR_FILE_NOT_FOUND},
        {"missing folder", Win(L"nowhere\\a.mp4"), GENERIC_READ, OPEN_EXISTING,
         ERROR_PATH_NOT_FOUND},
        {"create in a missing folder", Win(L"nowhere\\a.mp4"), GENERIC_WRITE, CREATE_ALWAYS,
         ERROR_PATH_NOT_FOUND},
        {"file used as a folder", Win(L"setting\\setup.cfg\\x"), GENERIC_READ, OPEN_EXISTING,
         ERROR_PATH_NOT_FOUND},
        {"a folder", Win(L"Cont_Rec"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a drive's root", m_root, GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"wildcard in the name", Win(L"Cont_Rec\\*.mp4"), GENERIC_READ, OPEN_EXISTING,
         ERROR_INVALID_NAME},
        {"bar in a folder name", Win(L"a|b\\c.mp4"), GENERIC_READ, OPEN_EXISTING,
         ERROR_INVALID_NAME},
        {"writing a read-only file", Win(L"setting\\locked.cfg"), GENERIC_WRITE, OPEN_EXISTING,
         ERROR_ACCESS_DENIED},
        {"replacing a read-only file", Win(L"setting\\locked.cfg"), GENERIC_READ, CREATE_ALWAYS,
         ERROR_ACCESS_DENIED},
        {"no such disposition", Win(L"setting\\setup.cfg"), GENERIC_READ, 9,
         ERROR_INVALID_PARAMETER},
        {"truncating without write access", Win(L"setting\\setup.cfg"), GENERIC_READ,
         TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {"empty name", L"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"network path", L"\\\\server\\share\\a.mp4", GENERIC_READ, OPEN_EXISTING,
         ERROR_BAD_PATHNAME},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        HANDLE h = CreateFileW(c.path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, 0,
                               nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // Closes a handle that opened against expectation, so a failing case leaks nothing into
        // later ones.
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // Neither the write case nor the replace case may have changed the read-only file.
    EXPECT_EQ(ReadNative(readOnly), "keep");
    // A read-only file still opens for reading.
    Handle reader(CreateFileW(Win(L"SETTING\\LOCKED.CFG").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    EXPECT_TRUE(reader.valid());
}

TEST_F(CardFiles, ReadsWritesAndMovesThePosition)
{
    // Share mode 0 and CREATE_NEW: log.txt is not in the fixture, so the handle is the only one to
    // a new, empty file.
    Handle file(CreateFileW(Win(L"setting\\log.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.h, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    EXPECT_TRUE(FlushFileBuffers(file.h));

    LARGE_INTEGER size{}, position{}, move{};
    ASSERT_TRUE(GetFileSizeEx(file.h, &size));
    EXPECT_EQ(size.QuadPart, 10);

    // From FILE_END on the 10-byte file, a move of -4 lands on offset 6.
    move.QuadPart = -4;
    ASSERT_TRUE(SetFilePointerEx(file.h, move, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 6);
    char buffer[16] = {};
    // A sentinel of 99 would reveal a read that left the count untouched.
    DWORD got = 99;
    // The buffer holds 16 bytes, but only offsets 6 to 9 remain, so 4 bytes arrive and the
    // position reaches 10.
    ASSERT_TRUE(ReadFile(file.h, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "6789");  // a short read at the end is no failure
    ASSERT_TRUE(ReadFile(file.h, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(got, 0u);  // at the end: TRUE with nothing read

    // At position 10, a move of -20 would reach -10, so it must fail with ERROR_NEGATIVE_SEEK.
    move.QuadPart = -20;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetFilePointerEx(file.h, move, &position, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    move.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(file.h, move, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 10);  // a refused move leaves the position
    // 7 is none of FILE_BEGIN, FILE_CURRENT or FILE_END, so the call must fail.
    EXPECT_FALSE(SetFilePointerEx(file.h, move, &position, 7));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Beyond the end, a write leaves a zero-filled gap.
    move.QuadPart = 12;
    // The new-position pointer may be null when the caller does not need it.
    ASSERT_TRUE(SetFilePointerEx(file.h, move, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file.h, "!", 1, &written, nullptr));
    // The position is 12 on a 10-byte file, so bytes 10 and 11 read as zero and "!" lands at 12,
    // giving 13 bytes. The explicit length keeps the embedded zeros in the expected string.
    EXPECT_EQ(ReadNative(m_card / "setting" / "log.txt"), std::string("0123456789\0\0!", 13));
}

TEST_F(CardFiles, HandlesRefuseWhatTheyWereNotOpenedFor)
{
    Handle reader(CreateFileW(Win(L"setting\\setup.cfg").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    Handle writer(CreateFileW(Win(L"setting\\setup.cfg").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    Handle query(
        CreateFileW(Win(L"setting\\setup.cfg").c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid() && writer.valid() && query.valid());
    char buffer[8];
    // A nonzero start shows whether a failed read or write reset the count.
    DWORD count = 5;
    struct Case {
        const char* what;
        // std::function lets each case run a different call over the handles captured by
        // reference.
        std::function<BOOL()> call;
        DWORD error;
        bool movesData;  // a read or a write, which reports a count
    };
    const Case cases[] = {
        {"write through a reader", [&] { return WriteFile(reader.h, "x", 1, &count, nullptr); },
         ERROR_ACCESS_DENIED, true},
        {"flush a reader", [&] { return FlushFileBuffers(reader.h); }, ERROR_ACCESS_DENIED, false},
        {"read through a writer", [&] { return ReadFile(writer.h, buffer, 8, &count, nullptr); },
         ERROR_ACCESS_DENIED, true},
        {"read through a size query", [&] { return ReadFile(query.h, buffer, 8, &count, nullptr); },
         ERROR_ACCESS_DENIED, true},
        {"overlapped read", [&] { return ReadFile(reader.h, buffer, 8, &count, buffer); },
         ERROR_INVALID_PARAMETER, true},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        // Reset for each case, so one case's zero cannot satisfy the next case's check.
        count = 5;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // Reads and writes clear the count before anything else.
        if (c.movesData)
            EXPECT_EQ(count, 0u) << c.what;
    }

    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(query.h, &size));
    // Six is the length of "device", and the unchanged content shows the refused write through the
    // reader left the file alone.
    EXPECT_EQ(size.QuadPart, 6);
    EXPECT_EQ(ReadNative(m_card / "setting" / "setup.cfg"), "device");

    // Handles that are not files, or no longer open.
    HANDLE closed = CreateFileW(Win(L"setting\\setup.cfg").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    WIN32_FIND_DATAW data;
    Handle find(FindFirstFileW(Win(L"setting\\*").c_str(), &data));
    // Each of these must be rejected with ERROR_INVALID_HANDLE: a closed handle,
    // INVALID_HANDLE_VALUE, null, and a search handle, which is not a file.
    for (HANDLE bad : {closed, INVALID_HANDLE_VALUE, HANDLE(nullptr), find.h}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ReadFile(bad, buffer, 8, &count, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(GetFileSizeEx(bad, &size));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    // Closing an already closed handle fails too.
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// Every name a pattern lists, in listing order.
std::vector<std::string> List(const std::wstring& pattern, DWORD* error)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    // Cleared so that a code left by an earlier call cannot pass for this pattern's result.
    SetLastError(ERROR_SUCCESS);
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    // The first entry comes from FindFirstFileW, so it is stored before FindNextFileW is ever
    // called.
    do {
        names.push_back(Narrow(data.cFileName));
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    // The code is read before FindClose, so error holds what the last FindNextFileW left, normally
    // ERROR_NO_MORE_FILES.
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST_F(CardFiles, PatternsMatchWithoutRegardToCase)
{
    using Names = std::vector<std::string>;
    struct Case {
        std::wstring pattern;
        Names names;
        DWORD error;  // after the last entry, or of FindFirstFileW when nothing is listed
    };
    // The expected vectors also fix the order: "." and ".." first, then names compared without
    // case, so AB.mp4.bak comes before b.mp4 and Sub comes last. "*.mp" finds nothing because an
    // extension must match whole. A wildcard in a folder part gives ERROR_INVALID_NAME, and a
    // trailing backslash gives ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {Win(L"Cont_Rec\\*.mp4"), {"A.MP4", "b.mp4"}, ERROR_NO_MORE_FILES},
        {Win(L"cont_rec\\*.MP4"), {"A.MP4", "b.mp4"}, ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\*"),
         {".", "..", "A.MP4", "AB.mp4.bak", "b.mp4", "c.avi", "noext", "Sub"},
         ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\*.*"),
         {".", "..", "A.MP4", "AB.mp4.bak", "b.mp4", "c.avi", "noext", "Sub"},
         ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\?.mp4"), {"A.MP4", "b.mp4"}, ERROR_NO_MORE_FILES},
        // "?" may also match nothing before a dot, as on Windows.
        {Win(L"Cont_Rec\\??.mp4"), {"A.MP4", "b.mp4"}, ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\a?.mp4*"), {"A.MP4", "AB.mp4.bak"}, ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\*."), {".", "..", "noext", "Sub"}, ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\*.mp"), {}, ERROR_FILE_NOT_FOUND},
        {Win(L"Cont_Rec\\a.mp4"), {"A.MP4"}, ERROR_NO_MORE_FILES},
        {Win(L"CONT_REC"), {"Cont_Rec"}, ERROR_NO_MORE_FILES},
        {Win(L"Cont_Rec\\x*"), {}, ERROR_FILE_NOT_FOUND},
        // A drive's root lists neither "." nor "..".
        {Win(L"*"), {"Cont_Rec", "setting"}, ERROR_NO_MORE_FILES},
        {Win(L"nowhere\\*"), {}, ERROR_PATH_NOT_FOUND},
        {Win(L"setting\\setup.cfg\\*"), {}, ERROR_PATH_NOT_FOUND},
        {Win(L"Cont_Rec\\"), {}, ERROR_FILE_NOT_FOUND},
        {Win(L"Cont*\\*.mp4"), {}, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        // Vector equality checks the order as well as the names.
        EXPECT_EQ(List(c.pattern, &error), c.names) << Narrow(c.pattern);
        EXPECT_EQ(error, c.error) << Narrow(c.pattern);
    }
}

TEST_F(CardFiles, ListingsDescribeEachEntry)
{
    fs::path file = m_card / "Cont_Rec" / "A.MP4";
    // 2018-09-10 12:30:45 UTC, in seconds since 1970 and in 100 ns since 1601.
    struct timespec times[2] = {{1536582645, 0}, {1536582645, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The 11644473600 seconds between 1601 and 1970 are added, the sum is scaled to 100 ns ticks,
    // and the 5 ticks from the 500 ns are added at the end.
    const uint64_t expected = (1536582645ull + 11644473600ull) * 10000000ull + 5;

    WIN32_FIND_DATAW data;
    Handle find(FindFirstFileW(Win(L"Cont_Rec\\a.mp4").c_str(), &data));
    ASSERT_TRUE(find.valid());
    EXPECT_EQ(Narrow(data.cFileName), "A.MP4");
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A FILETIME splits its 64-bit tick count into two 32-bit halves, joined here high then low.
    uint64_t written =
        (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(written, expected);

    Handle folder(FindFirstFileW(Win(L"cont_rec\\sub").c_str(), &data));
    ASSERT_TRUE(folder.valid());
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.nFileSizeLow, 0u);  // folders have size 0, which the folder scan relies on

    // A single-entry search has nothing further to list. A second FindNextFileW call must fail the
    // same way rather than report a different error.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FindNextFileW(folder.h, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_FALSE(FindNextFileW(folder.h, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));

    // A search handle can be closed once. After that, and for a file handle from CreateFileW,
    // FindClose fails with ERROR_INVALID_HANDLE.
    HANDLE search = FindFirstFileW(Win(L"*").c_str(), &data);
    ASSERT_TRUE(FindClose(search));
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    Handle notAFind(CreateFileW(Win(L"setting\\setup.cfg").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(FindClose(notAFind.h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(CardFiles, ExistenceAndAttributesTellFileFromFolderFromNothing)
{
    fs::path readOnly = m_card / "setting" / "locked.cfg";
    WriteNative(readOnly, "keep");
    fs::permissions(readOnly, fs::perms::owner_read);
    struct Case {
        std::wstring path;
        bool exists;
        DWORD attributes;
        DWORD error;  // for the ones that do not exist
    };
    // The test expects files to carry the archive bit, with the read-only bit added when no write
    // permission is set. A folder, with or without a trailing backslash, and the root show only
    // the directory bit. Anything that does not exist yields INVALID_FILE_ATTRIBUTES.
    const Case cases[] = {
        {Win(L"Cont_Rec\\a.mp4"), true, FILE_ATTRIBUTE_ARCHIVE, 0},
        {Win(L"SETTING\\LOCKED.cfg"), true, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
        {Win(L"cont_rec"), true, FILE_ATTRIBUTE_DIRECTORY, 0},
        {Win(L"cont_rec\\"), true, FILE_ATTRIBUTE_DIRECTORY, 0},
        {m_root, true, FILE_ATTRIBUTE_DIRECTORY, 0},
        {Win(L"Cont_Rec\\z.mp4"), false, INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {Win(L"nowhere\\z.mp4"), false, INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {Win(L"Cont_Rec\\*.mp4"), false, INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // PathFileExistsW is compared with exactly TRUE or FALSE, not merely any nonzero value.
        EXPECT_EQ(PathFileExistsW(c.path.c_str()), c.exists ? TRUE : FALSE) << Narrow(c.path);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileAttributesW(c.path.c_str()), c.attributes) << Narrow(c.path);
        if (!c.exists)
            EXPECT_EQ(GetLastError(), c.error) << Narrow(c.path);
    }
    // A null path must report that no file exists.
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

TEST_F(CardFiles, CopiesReplaceWholeFilesOrKeepTheTarget)
{
    fs::path target = m_card / "setting" / "copy.mp4";
    struct timespec times[2] = {{1536582645, 0}, {1536582645, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (m_card / "Cont_Rec" / "A.MP4").c_str(), times, 0), 0);

    // copy.mp4 does not exist yet, so the copy succeeds even though failing on an existing target
    // is requested.
    ASSERT_TRUE(
        CopyFileW(Win(L"cont_rec\\a.mp4").c_str(), Win(L"setting\\copy.mp4").c_str(), TRUE));
    EXPECT_EQ(ReadNative(target), "front");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1536582645);  // the last write time travels with the copy

    SetLastError(ERROR_SUCCESS);
    // The target name differs only in case, so it names the existing copy.mp4 and the copy must
    // fail with ERROR_FILE_EXISTS.
    EXPECT_FALSE(
        CopyFileW(Win(L"Cont_Rec\\b.mp4").c_str(), Win(L"SETTING\\COPY.MP4").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadNative(target), "front");

    // A reader that opened the old file keeps reading it whole while the copy replaces it.
    Handle reader(CreateFileW(Win(L"setting\\copy.mp4").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader.valid());
    // The reader has not read anything yet, so reading after the overwrite tells whether the
    // replacement changed the bytes it already had open: it must still get the 5 bytes "front",
    // not "rear!".
    ASSERT_TRUE(
        CopyFileW(Win(L"Cont_Rec\\b.mp4").c_str(), Win(L"setting\\copy.mp4").c_str(), FALSE));
    EXPECT_EQ(ReadNative(target), "rear!");
    char buffer[16];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(reader.h, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "front");

    struct Case {
        const char* what;
        std::wstring from, to;
        DWORD error;
    };
    // A folder as source or target is access denied. A copy onto itself under a different case is
    // a sharing violation.
    const Case failures[] = {
        {"missing source", Win(L"Cont_Rec\\z.mp4"), Win(L"setting\\z.mp4"), ERROR_FILE_NOT_FOUND},
        {"source in a missing folder", Win(L"nowhere\\z.mp4"), Win(L"setting\\z.mp4"),
         ERROR_PATH_NOT_FOUND},
        {"target in a missing folder", Win(L"Cont_Rec\\b.mp4"), Win(L"nowhere\\z.mp4"),
         ERROR_PATH_NOT_FOUND},
        {"a folder as source", Win(L"Cont_Rec\\Sub"), Win(L"setting\\z.mp4"), ERROR_ACCESS_DENIED},
        {"a folder as target", Win(L"Cont_Rec\\b.mp4"), Win(L"Cont_Rec\\sub"), ERROR_ACCESS_DENIED},
        {"onto itself", Win(L"Cont_Rec\\b.mp4"), Win(L"CONT_REC\\B.MP4"), ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : failures) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileW(c.from.c_str(), c.to.c_str(), FALSE)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The failed copy of b.mp4 onto itself must leave it whole.
    EXPECT_EQ(ReadNative(m_card / "Cont_Rec" / "b.mp4"), "rear!");

    // No temporary file is left behind, whether a copy succeeded or failed.
    std::set<std::string> names;
    // A native listing of setting must show only copy.mp4 and setup.cfg, even after the failed
    // copies aimed at setting\z.mp4.
    for (const auto& entry : fs::directory_iterator(m_card / "setting"))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"copy.mp4", "setup.cfg"}));
}

TEST_F(CardFiles, DeletesFilesButNotFoldersOrReadOnlyFiles)
{
    fs::path readOnly = m_card / "setting" / "locked.cfg";
    WriteNative(readOnly, "keep");
    fs::permissions(readOnly, fs::perms::owner_read);

    // The name's case differs from the stored "A.MP4", so the delete must find the file without
    // regard to case.
    EXPECT_TRUE(DeleteFileW(Win(L"cont_rec\\A.mp4").c_str()));
    EXPECT_FALSE(fs::exists(m_card / "Cont_Rec" / "A.MP4"));
    struct Case {
        const char* what;
        std::wstring path;
        DWORD error;
    };
    // A folder or a read-only file is access denied and left in place. A pattern is an invalid
    // name and deletes nothing.
    const Case cases[] = {
        {"already deleted", Win(L"Cont_Rec\\A.MP4"), ERROR_FILE_NOT_FOUND},
        {"missing folder", Win(L"nowhere\\A.MP4"), ERROR_PATH_NOT_FOUND},
        {"a folder", Win(L"Cont_Rec\\Sub"), ERROR_ACCESS_DENIED},
        {"a read-only file", Win(L"setting\\locked.cfg"), ERROR_ACCESS_DENIED},
        {"a pattern", Win(L"Cont_Rec\\*.mp4"), ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(DeleteFileW(c.path.c_str())) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Both must survive the refused deletes, including the pattern that would have matched b.mp4.
    EXPECT_TRUE(fs::exists(readOnly));
    EXPECT_TRUE(fs::exists(m_card / "Cont_Rec" / "b.mp4"));
}

}  // namespace
