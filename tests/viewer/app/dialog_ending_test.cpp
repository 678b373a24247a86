// Every way the main dialog ends, at every moment of its life: during its start-up behind the
// splash, while its parsing thread reads a large card, with a modal box up, in full screen; by
// its close button, by a quit that ends its run without a close (the timed end's last resort),
// and by SIGTERM (the layer's session end). Each ends the run, stops the parsing thread before
// the maps and labels go (the sanitizers report any late access), and tells the launcher that
// no camera is attached any more.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "../../support/launcher/LauncherProcess.h"
#include "DialogFixture.h"

namespace fs = std::filesystem;

namespace {

enum class Moment { StartUp, Parsing, ModalBox, FullScreen };
enum class Way { CloseButton, Quit, Signal };

const char* Name(Moment moment)
{
    switch (moment) {
        case Moment::StartUp:
            return "StartUp";
        case Moment::Parsing:
            return "Parsing";
        case Moment::ModalBox:
            return "ModalBox";
        case Moment::FullScreen:
            return "FullScreen";
    }
    return "";
}

const char* Name(Way way)
{
    switch (way) {
        case Way::CloseButton:
            return "CloseButton";
        case Way::Quit:
            return "Quit";
        case Way::Signal:
            return "Signal";
    }
    return "";
}

// The all-zero launcher notice, as the stand-in prints it.
const std::string kNoCamera = "notice 2014 36 " + std::string(72, '0');

// Recordings added to the card so that its parsing run outlasts the test's look at it.
const int kLargeCardCopies = 400;

class DialogEndingBase : public apptest::DialogFixture {
protected:
    // A copy of the card "card" with many more front recordings.
    void UseLargeCard()
    {
        UseCard("card");
        ASSERT_TRUE(apptest::AddFrontCopies(TempDir() + "/card/cont_rec", kLargeCardCopies));
    }

    // The splash shown by a dialog that is still starting: a visible window with the program's
    // caption on a thread of its own. Null when none showed within 20 s.
    HWND WaitForSplash()
    {
        HWND found = nullptr;
        Eventually(
            [&] {
                struct Look {
                    DWORD ui;
                    HWND found;
                } look = {UiThreadId(), nullptr};
                EnumWindows(
                    [](HWND window, LPARAM param) -> BOOL {
                        // The caption is asked only of windows whose thread answers: the
                        // dialog's own thread waits for the splash's end meanwhile.
                        Look* l = reinterpret_cast<Look*>(param);
                        if (!l->ui || !IsWindowVisible(window) ||
                            GetWindowThreadProcessId(window, nullptr) == l->ui)
                            return TRUE;
                        WCHAR caption[64] = {};
                        GetWindowTextW(window, caption, 64);
                        if (std::wstring(caption) == L"KESTROVAN DASHCAM TESSALY") {
                            l->found = window;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&look));
                found = look.found;
                return found != nullptr;
            },
            20000);
        return found;
    }

    // Holds a message box open over the dialog: the first recording of the shown list is made
    // one of a format that is refused, and played by the button, so that the refusal's box
    // comes up on the dialog's thread and stays (its scripted answer is no button of it).
    void HoldRefusalBoxOpen()
    {
        apptest::pt::AnswerMessageBoxes({0});
        apptest::pt::ClearShownMessageBoxes();
        OnUi([&] {
            const std::wstring first = dlg().m_pShownMap->begin()->first;
            dlg().m_pShownMap->at(first).m_nCodecState = CODEC_UNSUPPORTED;
            dlg().m_listPlay.SetSelectedItem(first);
        });
        PostMessageW(hwnd(), WM_COMMAND, ID_BTN_PLAY_FORCE, 0);
        ASSERT_TRUE(Eventually([] { return apptest::pt::ShownMessageBoxes().size() == 1; }))
            << "the refusal's box did not come up";
    }

    void TearDown() override
    {
        // Later boxes are answered by their default buttons again.
        apptest::pt::AnswerMessageBoxes({});
        apptest::DialogFixture::TearDown();
    }

    // Whether the launcher hears that no camera is attached among its next notices.
    static bool HearsNoCamera(launchertest::LauncherProcess& launcher)
    {
        for (int i = 0; i < 4; ++i) {
            const std::string line = launcher.ReadLine();
            if (line.empty())
                return false;
            if (line.rfind(kNoCamera, 0) == 0)
                return true;
        }
        return false;
    }
};

class DialogEndingTest : public DialogEndingBase,
                         public ::testing::WithParamInterface<std::tuple<Moment, Way>> {};

TEST_P(DialogEndingTest, EndsTheRunAndItsWorkWithoutTouchingWhatWentAway)
{
    const auto [moment, way] = GetParam();
    launchertest::LauncherProcess launcher;
    ASSERT_EQ(launcher.ReadLine(), "ready");

    // The moment.
    HWND closeTarget = nullptr;  // where the close button's command goes
    WPARAM closeCommand = ID_BTN_CLOSE;
    switch (moment) {
        case Moment::StartUp:
            UseLargeCard();
            BeginDialog();
            ASSERT_NE(WaitForSplash(), nullptr) << "no splash";
            // Not shown yet, the dialog has no button to press: the system's close reaches
            // its window.
            closeTarget = StartingDialog() ? StartingDialog()->m_hWnd : nullptr;
            ASSERT_NE(closeTarget, nullptr);
            closeCommand = 0;
            break;
        case Moment::Parsing: {
            UseLargeCard();
            StartDialog();
            int percent = -1;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    percent = dlg().m_nParsePercent.load();
                    return dlg().m_bParseDone.load() == 0 && percent >= 1;
                },
                20000))
                << "no parsing run under way";
            ASSERT_LT(percent, 95) << "the run nearly ended before the test could look";
            closeTarget = hwnd();
            break;
        }
        case Moment::ModalBox:
            UseCard("card");
            StartDialog();
            HoldRefusalBoxOpen();
            // The dialog is disabled under the box: its close arrives from the system.
            closeTarget = hwnd();
            closeCommand = 0;
            break;
        case Moment::FullScreen:
            UseCard("card");
            StartDialog();
            OnUi([&] {
                dlg().ToggleFullScreen();
                closeTarget = dlg().m_wndVideoMain.m_hWnd;
            });
            ASSERT_FALSE(IsWindowVisible(hwnd())) << "the dialog hides in full screen";
            // The full-screen caption's close button.
            closeCommand = ID_BTN_CAP_CLOSE;
            break;
    }

    // The way.
    switch (way) {
        case Way::CloseButton:
            if (closeCommand)
                PostMessageW(closeTarget, WM_COMMAND, closeCommand, 0);
            else
                PostMessageW(closeTarget, WM_CLOSE, 0, 0);
            break;
        case Way::Quit:
            PostThreadMessageW(UiThreadId(), WM_QUIT, 0, 0);
            break;
        case Way::Signal:
            raise(SIGTERM);
            break;
    }

    const INT_PTR result = WaitDialogEnded();
    if (way != Way::Quit)
        EXPECT_EQ(result, IDCANCEL) << "a close ends the run as the framework's close does";
    EXPECT_FALSE(DialogRunning());
    EXPECT_TRUE(HearsNoCamera(launcher)) << "the launcher was not told at the end";
    if (moment == Moment::ModalBox)
        EXPECT_EQ(apptest::pt::ShownMessageBoxes().size(), 1u) << "a box came up after the end";
}

INSTANTIATE_TEST_SUITE_P(
    EveryMomentEveryWay, DialogEndingTest,
    ::testing::Combine(::testing::Values(Moment::StartUp, Moment::Parsing, Moment::ModalBox,
                                         Moment::FullScreen),
                       ::testing::Values(Way::CloseButton, Way::Quit, Way::Signal)),
    [](const ::testing::TestParamInfo<std::tuple<Moment, Way>>& info) {
        return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param));
    });

// The delete question open when the end comes: nothing is deleted after it, whatever the way.
class DeleteQuestionEndingTest : public DialogEndingBase,
                                 public ::testing::WithParamInterface<Way> {};

TEST_P(DeleteQuestionEndingTest, KeepsTheFileItAskedAbout)
{
    UseCard("card");
    StartDialog();
    std::wstring path;
    OnUi([&] {
        const auto& entry = *dlg().m_pShownMap->begin();
        path = entry.second.m_strPath;
        dlg().m_listPlay.SetSelectedItem(entry.first);
    });
    const std::string native = platform::ToNativePath(path);
    ASSERT_TRUE(fs::exists(native)) << native;
    apptest::pt::AnswerMessageBoxes({0});
    apptest::pt::ClearShownMessageBoxes();
    PostMessageW(hwnd(), WM_COMMAND, ID_BOX_LIST_DELETE, 0);
    ASSERT_TRUE(Eventually([] { return apptest::pt::ShownMessageBoxes().size() == 1; }));
    if (GetParam() == Way::CloseButton)
        PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    else if (GetParam() == Way::Quit)
        PostThreadMessageW(UiThreadId(), WM_QUIT, 0, 0);
    else
        raise(SIGTERM);
    WaitDialogEnded();
    EXPECT_TRUE(fs::exists(native)) << "the recording was deleted after the end";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, DeleteQuestionEndingTest,
                         ::testing::Values(Way::CloseButton, Way::Quit, Way::Signal),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return std::string(Name(info.param));
                         });

}  // namespace
