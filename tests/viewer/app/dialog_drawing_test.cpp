// What the main dialog draws, read from the screen: the dialog's border beside the rear picture.
// At 100 and 150 percent.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "DialogFixture.h"
#include "ui/DPIScale.h"

namespace {

using apptest::Pixels;
using apptest::ReadScreen;

// The largest difference of a colour channel between two 0xRRGGBB pixels.
int ChannelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

class DialogDrawing : public apptest::DialogFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        apptest::DialogFixture::SetUp();
        g_DPIScale.SetDPI(GetParam() * 96 / 100);
    }
    void TearDown() override
    {
        apptest::DialogFixture::TearDown();
        g_DPIScale.SetDPI(96);
    }
    std::string Name(const std::string& what)
    {
        return "dialog_drawing_" + what + "_" + std::to_string(GetParam()) + ".png";
    }
    // A child's rectangle on the screen.
    RECT ScreenRect(CWnd& child)
    {
        RECT r = {0, 0, 0, 0};
        OnUi([&] { child.GetWindowRect(&r); });
        return r;
    }
};

// The dialog's border runs down its right edge in one colour; beside the rear picture it is not
// painted over by the picture's frame, whose column lies just inside it.
TEST_P(DialogDrawing, TheRightBorderRunsUnbrokenBesideTheRearPicture)
{
    StartDialog();
    RECT window;
    GetWindowRect(hwnd(), &window);
    const RECT sub = ScreenRect(dlg().m_wndVideoSub);
    const int border = window.right - 1;
    ASSERT_LT(sub.right, border) << "the rear picture reaches the border";
    const RECT edge = {border, window.top, border + 1, window.bottom};
    int wrong = 0;
    std::string where;
    Eventually([&] {
        const Pixels seen = ReadScreen(&edge);
        // The border's colour beside the title bar.
        const uint32_t colour = seen.At(0, g_DPIScale.Scale(40));
        wrong = 0;
        where.clear();
        for (int y = sub.top - window.top; y < sub.bottom - window.top; ++y)
            if (ChannelDistance(seen.At(0, y), colour) > 8) {
                if (!wrong++)
                    where = "first at row " + std::to_string(y);
            }
        return wrong == 0;
    });
    EXPECT_EQ(wrong, 0) << "rows beside the rear picture without the border, " << where;
    SaveShot(Name("right_border"));
}

INSTANTIATE_TEST_SUITE_P(Scales, DialogDrawing, ::testing::Values(100, 150),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "At" + std::to_string(info.param);
                         });

}  // namespace
