/*
 * Runs the real main dialog on a thread of its own for each test and gives tests helpers around
 * it: pixel reads, folder lookup, card copies, and a per-test home folder, GDI+, font and skin
 * module. SetUp prepares that world. BeginDialog starts UiThread, which makes a hidden runner
 * window and then runs DoModal. WaitDialogStarted polls through OnUi until the dialog is up. OnUi
 * hands a function to the runner with SendMessage, so it runs on the dialog's thread while the
 * test thread blocks. CloseDialog posts WM_CLOSE and waits for the thread, which deletes the
 * dialog after DoModal; TearDown closes a dialog left open.
 */
#include "DialogFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/gdiplus.h"
#include "ui/DPIScale.h"
#include "ui/NinePatch.h"
#include "ui/Settings.h"
#include "ui/SkinImage.h"

namespace fs = std::filesystem;

namespace apptest {

int Pixels::CountDiffering(RECT r, uint32_t ground, int tolerance) const
{
    int n = 0;
    // The rectangle is clamped to the picture, so only its pixels inside the picture are looked
    // at, and none when it lies wholly outside.
    for (int y = std::max(0, int(r.top)); y < std::min(int(size.cy), int(r.bottom)); ++y)
        for (int x = std::max(0, int(r.left)); x < std::min(int(size.cx), int(r.right)); ++x)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int(At(x, y) >> shift & 0xFF) - int(ground >> shift & 0xFF)) >
                    tolerance) {
                    // The break leaves the channel loop at the first channel over tolerance, so a
                    // pixel counts once; for example 0x203040 against ground 0x000000 with
                    // tolerance 24 counts on its low channel, 0x40 = 64.
                    ++n;
                    break;
                }
    return n;
}

Pixels ReadWindow(HWND window)
{
    Pixels pixels;
    // A failed read fails the test without stopping it, and the caller still gets whatever the
    // read left in `pixels`.
    EXPECT_TRUE(pt::ReadWindowPixels(window, &pixels.data, &pixels.size));
    return pixels;
}

Pixels ReadScreen(const RECT* area)
{
    Pixels pixels;
    EXPECT_TRUE(pt::ReadScreenPixels(&pixels.data, &pixels.size, area));
    return pixels;
}

std::string BuildDir()
{
    const char* build = std::getenv("KV_BUILD_DIR");
    return build ? build : "/tmp";
}

std::string FixturesDir()
{
    const char* fixtures = std::getenv("KV_FIXTURES");
    return fixtures ? fixtures : BuildDir() + "/fixtures";
}

std::string ProgramDir()
{
    // /proc/self/exe is the running program's link on Linux; canonical resolves it to the real
    // file, whose folder is returned.
    return fs::canonical("/proc/self/exe").parent_path().string();
}

void CopyFolder(const std::string& from, const std::string& to)
{
    // overwrite_existing lets a second copy onto the same target replace its files instead of
    // throwing.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool AddFrontCopies(const std::string& folder, int copies)
{
    // When several names contain "_F.", the last one met in directory order becomes the source,
    // and that order is not fixed.
    fs::path source;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("_F.") != std::string::npos)
            source = entry.path();
    if (source.empty())
        return false;
    for (int i = 0; i < copies; ++i) {
        char name[64];
        // Each i gets its own name: day 1 + i / 1440, hour i / 60 % 24, minute i % 60; i = 61
        // gives REC_2019_01_01_01_01_00_F.mp4, i = 1440 gives day 02 at 00:00. A name already in
        // the folder makes create_hard_link throw.
        std::snprintf(name, sizeof name, "REC_2019_01_%02d_%02d_%02d_00_F.mp4", 1 + i / 1440,
                      i / 60 % 24, i % 60);
        fs::create_hard_link(source, fs::path(folder) / name);
    }
    return true;
}

namespace {

// The window on the dialog's thread that runs the code OnUi sends it. It belongs to the test,
// not to the program: a session's end, which closes the program's windows, leaves it.
class CRunner : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // lParam is the address of the std::function that OnUi sends; it stays valid because
        // SendMessageW waits for this call to return.
        if (message == WM_APP + 1) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        }
        // Swallowing WM_CLOSE keeps the runner alive until UiThread destroys it after DoModal.
        if (message == WM_CLOSE)
            return 0;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

}  // namespace

void DialogFixture::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised test names hold '/', which would make nested folders in the temporary folder's
    // name.
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_pTemp = std::make_unique<testsupport::TempFolder>("tessaly-app-" + name);
    m_temp = m_pTemp->Native();
    fs::create_directories(m_temp + "/home");
    pt::SetHomeFolder(m_temp + "/home");
    // Sound goes to the layer's null device, which still runs the clock.
    setenv("PLATFORM_AUDIO", "null", 1);

    Gdiplus::GdiplusStartupInput input;
    // A failed ASSERT ends SetUp early; TearDown still runs and shuts GDI+ down only when a token
    // was set.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr), Gdiplus::Ok);
    pt::PinFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // 96 DPI is the 100 percent display scale.
    g_DPIScale.SetDPI(96);
    // A module already loaded by an earlier test of the same process is reused rather than loaded
    // again.
    g_hSkinModule = GetModuleHandleW(L"KvImageDll.dll");
    if (!g_hSkinModule)
        g_hSkinModule = LoadLibraryW(L"KvImageDll.dll");
    ASSERT_NE(g_hSkinModule, nullptr) << "the skin module beside the test program";
    ASSERT_TRUE(LoadLanguage(L"english"));
}

void DialogFixture::TearDown()
{
    // The dialog ends first, while the card, GDI+ and the temporary folder it may use still exist.
    if (m_hThread)
        CloseDialog();
    RemoveCard();
    // Cleared so the next test of the process does not see this test's nine-patch.
    delete g_pNinePatch;
    g_pNinePatch = nullptr;
    pt::PinFontFile("");
    if (m_gdiplusToken)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_pTemp.reset();
}

std::wstring DialogFixture::UseCard(const std::string& name)
{
    const fs::path given(name);
    // "card" becomes <fixtures>/card copied to <temp>/card; an absolute path is copied under its
    // last component only.
    const std::string from = given.is_absolute() ? name : FixturesDir() + "/" + name;
    EXPECT_TRUE(fs::is_directory(from)) << from << " (mkcard fixtures)";
    const std::string to = m_temp + "/" + (given.is_absolute() ? given.filename().string() : name);
    CopyFolder(from, to);
    m_cardRoot = pt::AddRemovableDrive(to);
    return m_cardRoot;
}

void DialogFixture::RemoveCard()
{
    if (!m_cardRoot.empty())
        pt::RemoveRemovableDrive(m_cardRoot);
    m_cardRoot.clear();
}

DWORD WINAPI DialogFixture::UiThread(LPVOID param)
{
    DialogFixture* self = static_cast<DialogFixture*>(param);
    CRunner runner;
    runner.CreateEx(0, AfxRegisterWndClass(0), L"runner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    self->m_pDialog = new CTessalyDlg();
    self->m_uiThreadId = GetCurrentThreadId();
    self->m_hRunner = runner.m_hWnd;
    self->m_nResult = self->m_pDialog->DoModal();
    // Cleared before the runner goes away, so a later OnUi fails its assertion instead of sending
    // to a destroyed window.
    self->m_hRunner = nullptr;
    runner.DestroyWindow();
    // As the application object does: the dialog lives exactly as long as its modal run.
    CTessalyDlg* dialog = self->m_pDialog;
    self->m_pDialog = nullptr;
    delete dialog;
    return 0;
}

void DialogFixture::StartDialog()
{
    BeginDialog();
    WaitDialogStarted();
}

void DialogFixture::BeginDialog()
{
    // Only one dialog may run at a time.
    ASSERT_EQ(m_hThread, nullptr) << "one dialog at a time";
    m_hThread = CreateThread(nullptr, 0, UiThread, this, 0, nullptr);
    ASSERT_NE(m_hThread, nullptr);
}

void DialogFixture::WaitDialogStarted()
{
    ASSERT_NE(m_hThread, nullptr);
    // The runner answers once the dialog's thread pumps messages again, that is in the modal
    // loop after OnInitDialog has returned. The dialog counts as started once it has painted
    // itself, as a user sees it before touching it: the layout follows size changes only from
    // the first paint on, and a test's own sent messages come before the dialog's paint, so
    // without this wait a loaded machine could let a test resize a dialog never painted.
    for (int waited = 0; waited < 20000; waited += 10) {
        // A thread that has already ended can never start the dialog, so the wait fails at once.
        if (WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0)
            FAIL() << "the dialog ended during its start-up";
        // Until UiThread publishes the runner, there is nothing to ask yet.
        if (m_hRunner.load()) {
            bool started = false;
            HWND window = nullptr;
            OnUi([&] {
                if (m_pDialog && m_pDialog->m_hWnd && m_pDialog->m_bInitDone &&
                    IsWindowVisible(m_pDialog->m_hWnd) && m_pDialog->m_dcCompose.IsCreated()) {
                    started = true;
                    window = m_pDialog->m_hWnd;
                }
            });
            if (started) {
                // Published only here; CloseDialog posts WM_CLOSE to this handle, and hwnd returns
                // it.
                m_hDialogWnd = window;
                return;
            }
        }
        Sleep(10);
    }
    FAIL() << "the dialog did not finish its start-up within 20 s";
}

void DialogFixture::OnUi(const std::function<void()>& fn)
{
    HWND runner = m_hRunner.load();
    ASSERT_NE(runner, nullptr) << "no dialog thread";
    // Blocks until the runner has run fn, so fn's captured references stay valid for the whole
    // call.
    SendMessageW(runner, WM_APP + 1, 0, reinterpret_cast<LPARAM>(&fn));
}

void DialogFixture::Pump(DWORD milliseconds)
{
    // Only sleeps; the dialog's thread keeps running its own message loop meanwhile.
    Sleep(milliseconds);
}

bool DialogFixture::WaitUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    return Eventually(
        [&] {
            bool held = false;
            OnUi([&] { held = done(); });
            return held;
        },
        milliseconds);
}

bool DialogFixture::Eventually(const std::function<bool()>& held, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Checked before the timeout, so `held` is asked at least once, even with 0 ms.
        if (held())
            return true;
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound.
        if (GetTickCount() - start >= milliseconds)
            return false;
        Sleep(10);
    }
}

INT_PTR DialogFixture::CloseDialog()
{
    if (!m_hThread)
        return -1;
    // PostMessageW keeps the test thread from blocking on the dialog; without a started window,
    // nothing is posted, and the wait depends on the dialog ending by itself.
    if (HWND window = m_hDialogWnd.load())
        PostMessageW(window, WM_CLOSE, 0, 0);
    return WaitDialogEnded();
}

INT_PTR DialogFixture::WaitDialogEnded()
{
    if (!m_hThread)
        return -1;
    const DWORD waited = WaitForSingleObject(m_hThread, 20000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the dialog did not close within 20 s";
    // On a timeout, the handle is kept and m_hThread stays set, so DialogRunning still reports
    // true and TearDown tries again.
    if (waited != WAIT_OBJECT_0)
        return -1;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_hDialogWnd = nullptr;
    return m_nResult;
}

std::string DialogFixture::SaveShot(const std::string& name)
{
    const std::string path = BuildDir() + "/" + name;
    EXPECT_TRUE(pt::SaveScreenPng(path));
    return path;
}

}  // namespace apptest
