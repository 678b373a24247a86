// What the main dialog draws, read from the screen: the map's placeholder picture at the size it
// is shown, the play time with its separator whole beside the length, and the dialog's border
// beside the rear picture. At 100 and 150 percent.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "DialogFixture.h"
#include "app/PlayProgress.h"
#include "ui/DPIScale.h"
#include "ui/SkinImage.h"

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

// A device context's pixels as 0xRRGGBB, row by row from the top, copied through a top-down
// DIB section.
Pixels ReadSurface(CDC* dc, int width, int height)
{
    Pixels pixels;
    pixels.size = {width, height};
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc->GetSafeHdc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC copy = CreateCompatibleDC(dc->GetSafeHdc());
    if (!dib || !copy || !bits) {
        ADD_FAILURE() << "no DIB section";
        return pixels;
    }
    HGDIOBJ previous = SelectObject(copy, dib);
    BitBlt(copy, 0, 0, width, height, dc->GetSafeHdc(), 0, 0, SRCCOPY);
    const auto* row = static_cast<const uint32_t*>(bits);
    pixels.data.assign(row, row + size_t(width) * size_t(height));
    SelectObject(copy, previous);
    DeleteDC(copy);
    DeleteObject(dib);
    return pixels;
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

// The placeholder stands where the map page would be once the rear view is folded away without
// a recording. It shows the skin's picture made at its own size (in design units, as every
// button's picture is), not the picture of its creation size blown up.
TEST_P(DialogDrawing, TheMapPlaceholderIsTheSkinPictureMadeAtTheSizeItShows)
{
    StartDialog();
    OnUi([&] { dlg().SendMessage(WM_COMMAND, ID_BTN_FOLDN, 0); });
    RECT placeholder = ScreenRect(dlg().m_btnMapEmpty);
    bool visible = false;
    OnUi([&] { visible = dlg().m_btnMapEmpty.IsWindowVisible() != FALSE; });
    ASSERT_TRUE(visible);
    const int width = placeholder.right - placeholder.left;
    const int height = placeholder.bottom - placeholder.top;
    ASSERT_EQ(width, g_DPIScale.Scale(320));
    ASSERT_EQ(height, g_DPIScale.Scale(240));

    // The picture as the skin draws it at 320 x 240 design units, brought to pixels.
    Pixels expected;
    OnUi([&] {
        CClientDC screen(&dlg());
        COffscreenDC picture(&screen, 320, 240);
        DrawSkinImage(picture, L"map_empty.png");
        COffscreenDC shown(&screen, width, height);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        shown.GetDC()->AlphaBlend(0, 0, width, height, picture.GetDC(), 0, 0, 320, 240, blend);
        expected = ReadSurface(shown.GetDC(), width, height);
    });
    int differing = 0;
    Eventually([&] {
        const Pixels seen = ReadScreen(&placeholder);
        differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += ChannelDistance(seen.At(x, y), expected.At(x, y)) > 2;
        return differing == 0;
    });
    EXPECT_EQ(differing, 0) << "of " << width * height << " pixels";
    SaveShot(Name("map_placeholder"));
}

// The play time ends in the separator ("00:00:00 /"), which leans to the right: a label
// narrower than the text clips its upper part. The screen shows the whole text as the label's
// font draws it, unclipped, over the dialog's background, and the length starts after it.
TEST_P(DialogDrawing, ThePlayTimeShowsWithItsWholeSeparatorBeforeTheLength)
{
    StartDialog();
    const RECT play = ScreenRect(dlg().m_lblPlayTime);
    const RECT total = ScreenRect(dlg().m_lblTotalTime);
    const std::wstring text = PlayTimeText(0);
    // The text drawn on a copy of the dialog's background beneath the label, with room to spare.
    const int spare = g_DPIScale.Scale(20);
    Pixels expected;
    int textWidth = 0;
    OnUi([&] {
        RECT client = play;
        dlg().ScreenToClient(&client);
        const int width = client.right - client.left + spare;
        const int height = client.bottom - client.top;
        CClientDC screen(&dlg());
        COffscreenDC drawn(&screen, width, height);
        drawn.GetDC()->BitBlt(0, 0, width, height, dlg().m_dcBackground.GetDC(), client.left,
                              client.top, SRCCOPY);
        HGDIOBJ previous = drawn.GetDC()->SelectObject(HGDIOBJ(dlg().m_hFont2));
        drawn.GetDC()->SetBkMode(TRANSPARENT);
        drawn.GetDC()->SetTextColor(RGB(63, 168, 235));
        RECT area = {0, 0, width, height};
        drawn.GetDC()->DrawText(text, &area, DT_SINGLELINE);
        RECT measured = {0, 0, 0, 0};
        drawn.GetDC()->DrawText(text, &measured, DT_SINGLELINE | DT_CALCRECT);
        textWidth = measured.right - measured.left;
        drawn.GetDC()->SelectObject(previous);
        expected = ReadSurface(drawn.GetDC(), width, height);
    });
    ASSERT_GT(textWidth, 0);
    // The labels stand at the design's places (13 to 75 and 77 to 142 units across, 226 to 211
    // units above the bottom of the 711 units high dialog), but the play time reaches as far as its
    // text does, and the length keeps its distance after it.
    auto S = [](int v) { return g_DPIScale.Scale(v); };
    RECT window;
    GetWindowRect(hwnd(), &window);
    EXPECT_EQ(play.left - window.left, S(13));
    EXPECT_EQ(play.top - window.top, S(711 - 226));
    EXPECT_EQ(play.bottom - window.top, S(711 - 211));
    EXPECT_EQ(play.right - window.left, std::max(S(75), S(13) + textWidth));
    EXPECT_EQ(total.left - play.right, S(77) - S(75));
    EXPECT_EQ(total.right - total.left, S(142) - S(77));
    EXPECT_EQ(total.top, play.top);
    EXPECT_EQ(total.bottom, play.bottom);
    // Every column of the text, up to where the length's label begins.
    const RECT shownArea = {play.left, play.top, total.left, play.bottom};
    int differing = 0;
    Eventually([&] {
        const Pixels seen = ReadScreen(&shownArea);
        differing = 0;
        for (int y = 0; y < seen.size.cy; ++y)
            for (int x = 0; x < seen.size.cx && x < expected.size.cx; ++x)
                differing += ChannelDistance(seen.At(x, y), expected.At(x, y)) > 8;
        return differing == 0;
    });
    EXPECT_EQ(differing, 0) << "pixels of \"00:00:00 /\" not as drawn unclipped";
    SaveShot(Name("play_time"));
}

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
