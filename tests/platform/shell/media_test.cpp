// Removable drives as the viewer looks for its card: the drive calls on a card folder, and the
// notices a window gets when a card comes or goes.
#include <sys/statvfs.h>

#include <cstring>
#include <fstream>

#include "shell_harness.h"

using namespace shelltest;

namespace {

// Being at or above WM_USER, it is one of the messages RecordingProc records and hands to
// g_inspect. The shell notices registered below arrive under it, with the event in lParam and the
// item array in wParam.
constexpr UINT kMediaMessage = WM_USER + 0x58;  // the message the viewer registers
// Passed as the sources argument of each registration here that should succeed; the refusal test
// shows that SHCNRF_ShellLevel | SHCNRF_NewDelivery alone is turned down.
constexpr int kViewerSources = 0x2381F;

// Each test starts with an empty g_received and one recording window registered for media insert
// and remove notices under the desktop. m_card holds the path of a temporary folder that the tests
// mount as a drive.
class MediaNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_received.clear();
        // The pointers in wParam and lParam are dereferenced only here, while RecordingProc
        // handles the message. What they point to is copied into the Received record before it is
        // pushed, since afterwards only the raw values remain.
        g_inspect = [](Received& got) {
            if (got.message == WM_DEVICECHANGE && got.lParam) {
                auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(got.lParam);
                // Only a volume broadcast carries a unit mask; any other device type, or a null
                // lParam, leaves unitMask at 0.
                if (volume->dbcv_devicetype == DBT_DEVTYP_VOLUME)
                    got.unitMask = volume->dbcv_unitmask;
            }
            if (got.message == kMediaMessage && got.wParam) {
                auto* items = reinterpret_cast<LPITEMIDLIST*>(got.wParam);
                // The item's text is the drive's root, as the layer's items hold it.
                const BYTE* bytes = reinterpret_cast<const BYTE*>(items[0]);
                // An item starts with a USHORT byte count that includes itself. It is read with
                // memcpy so the read does not depend on the item's alignment.
                USHORT cb;
                std::memcpy(&cb, bytes, sizeof cb);
                // A count of 2 or less is an empty item, so no text is read. For a three-character
                // root the count is 2 + 4 × sizeof(wchar_t): the text and its terminator.
                if (cb > sizeof(USHORT))
                    got.item.assign(reinterpret_cast<const wchar_t*>(bytes + sizeof(USHORT)));
                // A media notice names exactly one item, so the array's second slot is null.
                EXPECT_EQ(items[1], nullptr);
            }
        };
        m_window = MakeWindow(L"Media", 10, 10, 100, 80);
        ASSERT_NE(m_window, nullptr);
        // The desktop item with fRecursive TRUE covers every path beneath it, so the registration
        // hears of a card on any drive letter.
        ASSERT_EQ(SHGetSpecialFolderLocation(m_window, CSIDL_DESKTOP, &m_desktop), S_OK);
        SHChangeNotifyEntry entry = {m_desktop, TRUE};
        m_id = SHChangeNotifyRegister(m_window, kViewerSources,
                                      SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED, kMediaMessage, 1,
                                      &entry);
        ASSERT_NE(m_id, 0u);
        m_card = m_cardFolder.Path();
    }
    void TearDown() override
    {
        // Runs even after a test has deregistered and zeroed m_id. The registration goes before
        // the PIDL it was given and the window it posts to. The pump drains what is still queued
        // while g_inspect is set.
        SHChangeNotifyDeregister(m_id);
        ILFree(m_desktop);
        DestroyWindow(m_window);
        platform::testing::PumpMessages();
        g_inspect = nullptr;
    }

    // One bit per drive letter, counting from A: a root starting with 'D' gives 1 << 3, which is
    // 0x8. root[0] must be an upper-case letter.
    static DWORD MaskOf(const std::wstring& root) { return DWORD(1) << (root[0] - L'A'); }

    HWND m_window = nullptr;
    PIDLIST_ABSOLUTE m_desktop = nullptr;
    ULONG m_id = 0;
    TempFolder m_cardFolder{"card"};
    fs::path m_card;
};

TEST_F(MediaNotices, CardAddedAndRemovedReachEveryWindowAndTheRegisteredOne)
{
    // Registered for nothing. It shows that the device broadcast reaches every top-level window,
    // while the shell notice reaches only the registered one.
    HWND other = MakeWindow(L"Other", 200, 10, 50, 50);
    std::wstring root = platform::testing::AddRemovableDrive(m_card.string());
    ASSERT_EQ(root.size(), 3u);
    platform::testing::PumpMessages();

    // Both top-level windows hear of the volume; only the registered one gets the shell notice.
    auto devices = ReceivedOf(WM_DEVICECHANGE);
    ASSERT_EQ(devices.size(), 2u);
    for (const Received& got : devices) {
        EXPECT_EQ(got.wParam, WPARAM(DBT_DEVICEARRIVAL));
        EXPECT_EQ(got.unitMask, MaskOf(root));
    }
    auto media = ReceivedOf(kMediaMessage);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].window, m_window);
    EXPECT_EQ(media[0].lParam, LPARAM(SHCNE_MEDIAINSERTED));
    EXPECT_EQ(media[0].item, root);
    EXPECT_EQ(GetDriveTypeW(root.c_str()), UINT(DRIVE_REMOVABLE));

    g_received.clear();
    ASSERT_TRUE(platform::testing::RemoveRemovableDrive(root));
    platform::testing::PumpMessages();
    devices = ReceivedOf(WM_DEVICECHANGE);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].wParam, WPARAM(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(devices[0].unitMask, MaskOf(root));
    media = ReceivedOf(kMediaMessage);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].lParam, LPARAM(SHCNE_MEDIAREMOVED));
    EXPECT_EQ(media[0].item, root);

    // Deregistered: the device notices still come, the shell's no longer.
    g_received.clear();
    // The first call ends the registration and the second finds nothing left. m_id is then zeroed
    // before TearDown calls again.
    EXPECT_TRUE(SHChangeNotifyDeregister(m_id));
    EXPECT_FALSE(SHChangeNotifyDeregister(m_id));
    m_id = 0;
    root = platform::testing::AddRemovableDrive(m_card.string());
    platform::testing::PumpMessages();
    EXPECT_EQ(ReceivedOf(WM_DEVICECHANGE).size(), 2u);
    EXPECT_TRUE(ReceivedOf(kMediaMessage).empty());
    platform::testing::RemoveRemovableDrive(root);
    DestroyWindow(other);
}

TEST_F(MediaNotices, CardFolderDeletedUnderTheProgramIsACardPulledOut)
{
    std::wstring root = platform::testing::AddRemovableDrive(m_card.string());
    ASSERT_EQ(root.size(), 3u);
    platform::testing::PumpMessages();
    g_received.clear();

    // The card is pulled by deleting its folder. That notice comes from the layer's own watcher
    // rather than this thread, so PumpUntil polls for it, for about ten seconds at most.
    fs::remove_all(m_card);
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(kMediaMessage).empty(); }))
        << "the watcher did not see the folder go";
    EXPECT_EQ(ReceivedOf(kMediaMessage)[0].lParam, LPARAM(SHCNE_MEDIAREMOVED));
    EXPECT_EQ(ReceivedOf(WM_DEVICECHANGE)[0].wParam, WPARAM(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(GetDriveTypeW(root.c_str()), UINT(DRIVE_NO_ROOT_DIR));

    // The card comes back: the same folder is a drive again.
    g_received.clear();
    fs::create_directories(m_card);
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(kMediaMessage).empty(); }));
    EXPECT_EQ(ReceivedOf(kMediaMessage)[0].lParam, LPARAM(SHCNE_MEDIAINSERTED));
    // Worked out afresh from the folder's Windows path rather than reusing root, so the check
    // holds whichever letter the card comes back under.
    std::wstring again = platform::ToWindowsPath(m_card.string());
    EXPECT_EQ(again.substr(0, 3), ReceivedOf(kMediaMessage)[0].item);
    EXPECT_EQ(GetDriveTypeW(again.substr(0, 3).c_str()), UINT(DRIVE_REMOVABLE));
    platform::testing::RemoveRemovableDrive(again.substr(0, 3));
}

TEST_F(MediaNotices, RegistrationsThatCannotBeServedAreRefused)
{
    SHChangeNotifyEntry entry = {m_desktop, TRUE};
    EXPECT_EQ(SHChangeNotifyRegister(nullptr, kViewerSources, SHCNE_MEDIAINSERTED, kMediaMessage, 1,
                                     &entry),
              0u);
    // Sources without the viewer's value are refused, and so is a registration with zero entries.
    EXPECT_EQ(SHChangeNotifyRegister(m_window, SHCNRF_ShellLevel | SHCNRF_NewDelivery,
                                     SHCNE_MEDIAINSERTED, kMediaMessage, 1, &entry),
              0u);
    EXPECT_EQ(SHChangeNotifyRegister(m_window, kViewerSources, SHCNE_MEDIAINSERTED, kMediaMessage,
                                     0, &entry),
              0u);
    PIDLIST_ABSOLUTE other = nullptr;
    // An id the layer does not serve fails with E_INVALIDARG and leaves the out pointer null.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x0011, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);

    // A registration for one drive hears only of that drive.
    std::wstring root = platform::testing::AddRemovableDrive(m_card.string());
    ASSERT_EQ(root.size(), 3u);
    TempFolder secondFolder("card2");
    const fs::path second = secondFolder.Path();
    std::wstring secondRoot = platform::testing::AddRemovableDrive(second.string());
    platform::testing::PumpMessages();
    g_received.clear();
    // The desktop registration is dropped so that only the single-drive registration below can
    // deliver.
    SHChangeNotifyDeregister(m_id);
    PIDLIST_ABSOLUTE drive = nullptr;
    {
        // An item list of the layer's own form for the second drive's root.
        std::vector<BYTE> bytes(2 + (secondRoot.size() + 1) * sizeof(wchar_t) + 2, 0);
        // The count covers itself and the text with its terminator. The vector adds two zero bytes
        // as the empty item that ends the list. With a three-character root and a 4-byte wchar_t,
        // cb is 2 + 16 = 18 and the buffer is 20 bytes.
        USHORT cb = USHORT(2 + (secondRoot.size() + 1) * sizeof(wchar_t));
        std::memcpy(bytes.data(), &cb, 2);
        std::memcpy(bytes.data() + 2, secondRoot.c_str(),
                    (secondRoot.size() + 1) * sizeof(wchar_t));
        drive = static_cast<PIDLIST_ABSOLUTE>(CoTaskMemAlloc(bytes.size()));
        std::memcpy(drive, bytes.data(), bytes.size());
    }
    // fRecursive FALSE: the entry covers just this drive's root, so removing the first drive must
    // not be reported.
    SHChangeNotifyEntry driveEntry = {drive, FALSE};
    m_id = SHChangeNotifyRegister(m_window, kViewerSources, SHCNE_MEDIAREMOVED, kMediaMessage, 1,
                                  &driveEntry);
    ASSERT_NE(m_id, 0u);
    platform::testing::RemoveRemovableDrive(root);
    platform::testing::RemoveRemovableDrive(secondRoot);
    platform::testing::PumpMessages();
    auto media = ReceivedOf(kMediaMessage);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].item, secondRoot);
    CoTaskMemFree(drive);
}

TEST(CardSpace, SizesComeFromTheCardsFileSystem)
{
    TempFolder cardFolder("space");
    const fs::path card = cardFolder.Path();
    std::wstring root = platform::testing::AddRemovableDrive(card.string());
    ASSERT_EQ(root.size(), 3u);
    // Created in lower case but queried below as CONT_REC, so the lookup must match the name
    // regardless of case.
    fs::create_directories(card / "cont_rec");
    struct statvfs vfs;
    ASSERT_EQ(statvfs(card.c_str(), &vfs), 0);
    // POSIX counts f_blocks in f_frsize units; f_bsize is used when f_frsize is 0.
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;

    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW((root + L"CONT_REC").c_str(), &available, &total, &free));
    EXPECT_EQ(total.QuadPart, uint64_t(vfs.f_blocks) * block);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_GT(free.QuadPart, 0u);

    // The viewer's capacity: sectors per cluster x bytes per sector x clusters is the volume.
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &freeClusters, &clusters));
    // The cluster product may round the volume down, but by less than one cluster. With 4096-byte
    // clusters and a 10000-byte total, 2 clusters give 8192. That is at most 10000 and above 10000
    // − 4096 = 5904.
    uint64_t product = uint64_t(sectors) * bytes * clusters;
    EXPECT_LE(product, total.QuadPart);
    EXPECT_GT(product, total.QuadPart - uint64_t(sectors) * bytes);

    SetLastError(0);
    EXPECT_FALSE(
        GetDiskFreeSpaceExW((root + L"missing\\deeper").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    platform::testing::RemoveRemovableDrive(root);
    EXPECT_FALSE(GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free));
}

}  // namespace
