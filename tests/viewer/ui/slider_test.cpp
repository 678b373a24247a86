// The seek slider and the speed gauge in real windows, at 100 % and 150 %: the values that
// presses and drags report, the release reported wherever its press began, positions and
// where they draw the bar and the thumb, a vertical slider's direction, the passive gauge, a
// size change, and a slider no longer than its thumb.
#include <cmath>

#include "controls_support.h"
#include "face_support.h"
#include "ui/ControlMessages.h"
#include "ui/RSliderCtrl.h"

namespace {

using namespace controltest;
using facetest::CFace;

// Passed to GroundTest as the ground colour; every pixel check below masks with 0xFFFFFF, so only
// the colour channels are compared, never alpha.
constexpr uint32_t kGround = 0xFF202830u;

// Every Slider test runs once for each scale percent listed in the instantiation at the end of the
// file.
class Slider : public facetest::GroundTest {
protected:
    Slider() : GroundTest(kGround) {}
    // The slider is created in design units at y 100 to 107 with control id 1200, so each message
    // it posts carries 1200. The default width of 643 is the same length that SetImages9 receives.
    // Messages are pumped once before the caller presses or reads anything.
    void CreateSeek(CRSliderCtrl& slider, int width = 643)
    {
        ASSERT_TRUE(slider.DPICreate(nullptr, L"", WS_CHILD | WS_VISIBLE,
                                     {10, 100, 10 + width, 107}, &dialog, 1200));
        slider.SetNotifyId(ID_SLIDER_SEEK);
        slider.SetImages9(L"progress_bar.9.png", L"progress_bg.9.png", L"progress_point.png",
                          L"progress_point.png", L"progress_point.png", 643, 7);
        Pump();
    }
    // The client width is the slider's length in real pixels at the current scale, which is the
    // length that Expected needs.
    int Width(const CWnd& w)
    {
        CRect r;
        w.GetClientRect(&r);
        return r.Width();
    }
    // The value a press at x reports: (x - 5 + 1) x 100 / (L - 10), clamped, rounded half up.
    static long Expected(int x, int length)
    {
        // For example, length 643 and x = 214 give 210 × 100 / 633 = 33.17.
        float pos = float(x - 5 + 1) * 100.0f / float(length - 10);
        // The clamp keeps presses within about 5 pixels of either end at 0 or 100; x = 0 would
        // give −0.63, which becomes 0.
        pos = std::clamp(pos, 0.0f, 100.0f);
        // Adding 0.5 before the floor rounds half up: 33.17 becomes 33 and 33.5 would become 34.
        return long(std::floor(pos + 0.5f));
    }
};

TEST_P(Slider, PressesReportThePositionUnderThePointerAndDragsFollowIt)
{
    CRSliderCtrl slider;
    CreateSeek(slider);
    const int length = Width(slider);
    // The three presses land near the left end, near the right end and a third of the way along.
    // At 100 % these are x = 4, 637 and 214, which report 0, 100 and 33.
    for (int x : {4, length - 6, length / 3}) {
        SCOPED_TRACE(x);
        // The thumb is parked at the far end from the press so that the press hits the bar. A
        // press on the thumb sends nothing, as the second half of the test shows.
        slider.SetPos(x < length / 2 ? 100.0f : 0.0f);  // the thumb away from the press
        // Each pass clears the record so that it compares only its own press and release.
        dialog.received.clear();
        Press(slider, x, 3, true);
        Press(slider, x, 3, false);
        // A press on the bar reports its new position once; the release follows with lParam 0.
        EXPECT_EQ(dialog.received,
                  (std::vector<Received>{{WM_SLIDER_CHANGED, 1200, Expected(x, length)},
                                         {WM_SLIDER_RELEASED, 1200, 0}}));
    }
    // At 150 % the bar has more pixels, so these fixed figures hold only at 100 %.
    if (Percent() == 100) {  // the exact figures of a 643-pixel bar
        EXPECT_EQ(Expected(4, 643), 0);
        EXPECT_EQ(Expected(637, 643), 100);
    }

    // A press on the thumb sends nothing; each drag step posts, beyond the end clamped.
    slider.SetPos(50);
    // The thumb's centre at position 50 is taken so that the press grabs the thumb rather than the
    // bar.
    const RECT thumb = slider.GetThumbRect();
    const int x = (thumb.left + thumb.right) / 2;
    dialog.received.clear();
    Press(slider, x, 3, true);
    EXPECT_TRUE(dialog.received.empty());
    // The first move, to the same x, still posts the unchanged 50. The second move goes 1000
    // pixels past the end and posts 100.
    MoveTo(slider, x, 3);
    MoveTo(slider, x + 1000, 3);  // captured: beyond the end
    Press(slider, x + 1000, 3, false);
    EXPECT_EQ(dialog.received, (std::vector<Received>{{WM_SLIDER_CHANGED, 1200, 50},
                                                      {WM_SLIDER_CHANGED, 1200, 100},
                                                      {WM_SLIDER_RELEASED, 1200, 0}}));
    // The stored position stays at the clamp, 100, not at the pointer's far-off x.
    EXPECT_EQ(slider.GetPos(), 100.0f);
}

TEST_P(Slider, AReleaseOverTheSliderIsReportedWhereverThePressBegan)
{
    CRSliderCtrl slider;
    CreateSeek(slider);
    slider.SetPos(30);
    // The press goes to the dialog, so the slider never receives a button-down before the move and
    // release that follow.
    Press(dialog, 600, 600, true);
    MoveTo(slider, 100, 3);
    Press(slider, 100, 3, false);
    // The release alone is reported, with no change message before it.
    EXPECT_EQ(dialog.received, (std::vector<Received>{{WM_SLIDER_RELEASED, 1200, 0}}));
    // Nothing moved: no drag followed that pointer, and the next move drags nothing.
    MoveTo(slider, 200, 3);
    EXPECT_EQ(slider.GetPos(), 30.0f);
    EXPECT_TRUE(dialog.Of(WM_SLIDER_CHANGED).empty());
}

TEST_P(Slider, DrawsTheFilledBarUpToThePositionAndBlendsTheThumb)
{
    CRSliderCtrl slider;
    CreateSeek(slider);
    const int length = Width(slider);
    // SetPos clamps into 0 to 100 in both directions, as these four lines check.
    slider.SetPos(150);
    EXPECT_EQ(slider.GetPos(), 100.0f);
    slider.SetPos(-3);
    EXPECT_EQ(slider.GetPos(), 0.0f);
    slider.SetPos(49.5f);  // draws floor(50.0) percent
    // At 100 % the length is 643, so f = 633 × 50 / 100 = 316.
    const int f = (length - 10) * 50 / 100;
    EXPECT_EQ(slider.GetThumbRect().left, f);
    // The thumb keeps its 9 × 7 picture size at both scales, which lets the loop below compare it
    // pixel for pixel against the loaded picture.
    EXPECT_EQ(CRect(slider.GetThumbRect()).Size(), CSize(9, 7));

    // These are reference faces of the filled bar and the empty track, each stretched over the
    // full length. Their middle columns are what the slider should show left of the thumb and
    // right of it.
    CFace bar(length, S(7)), track(length, S(7));
    GetNinePatch()->Draw(bar.Surface(), L"progress_bar.9.png");
    GetNinePatch()->Draw(track.Surface(), L"progress_bg.9.png");
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    COffscreenDC point;
    LoadSkinImage(&dc, point, L"progress_point.png");
    Pixels shown = Read(slider);
    const int y = S(7) / 2;
    // The first sample is halfway into the filled part. The second is halfway between the thumb's
    // right edge (f + 9) and the slider's end, which lies in the track.
    EXPECT_EQ(shown.At(f / 2, y) & 0xFFFFFF, bar.At(length / 2, y) & 0xFFFFFF);
    EXPECT_EQ(shown.At((f + 9 + length) / 2, y) & 0xFFFFFF, track.At(length / 2, y) & 0xFFFFFF);
    const int top = (S(7) - 7) / 2;  // centred across the slider
    // ASSERT stops at the first differing thumb pixel and prints its column and row.
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(shown.At(f + i, top + j) & 0xFFFFFF,
                      facetest::SurfaceAt(point, i, j) & 0xFFFFFF)
                << i << "," << j;
    pt::SaveWindowPng(slider.GetSafeHwnd(),
                      ShotPath("slider_seek_50_" + std::to_string(Percent()) + ".png"));
    // The thumb's centre is pressed only to capture the pressed picture. It is released straight
    // after, so that the resize below runs without capture.
    Press(slider, f + 4, top + 3, true);
    pt::SaveWindowPng(slider.GetSafeHwnd(),
                      ShotPath("slider_seek_pressed_" + std::to_string(Percent()) + ".png"));
    Press(slider, f + 4, top + 3, false);

    // A wider slider draws its bars over the whole new width.
    slider.SetPos(100);
    // The slider is widened by 200 pixels while the position is 100, so the whole new width should
    // be filled bar.
    slider.MoveWindow(S(10), S(100), length + 200, S(7));
    Pump();
    Pixels wider = Read(slider);
    // The sample at length + 100 lies in the added part of the slider.
    EXPECT_EQ(wider.At(length + 100, y) & 0xFFFFFF, bar.At(length / 2, y) & 0xFFFFFF);
    // With the new length L' = length + 200, the thumb's left edge is (L' − 10) × 100 / 100 =
    // length + 190.
    EXPECT_EQ(slider.GetThumbRect().left, length + 200 - 10);
}

TEST_P(Slider, AVerticalSliderReportsTheMaximumAtTheTop)
{
    CRSliderCtrl slider;
    // This is an upright slider of 11 × 75 design units with id 1203.
    ASSERT_TRUE(
        slider.DPICreate(nullptr, L"", WS_CHILD | WS_VISIBLE, {40, 100, 51, 175}, &dialog, 1203));
    slider.SetNotifyId(ID_SLIDER_VOLUME);
    slider.SetImages9(L"volume_scroll.9.png", L"volume_scroll_bg.9.png", L"volume_handler_nor.png",
                      L"volume_handler_over.png", L"volume_handler_press.png", 3, 75);
    CRect client;
    slider.GetClientRect(&client);
    slider.SetPos(50);
    // The position is reset to 50 before each click so that both clicks change it and post: the
    // top row must report 100 and the bottom row 0.
    Click(slider, client.Width() / 2, 0);
    slider.SetPos(50);
    Click(slider, client.Width() / 2, client.Height() - 1);
    auto changed = dialog.Of(WM_SLIDER_CHANGED);
    // ASSERT ends the test before the indexing below if fewer than two changes arrived.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].lParam, 100);
    EXPECT_EQ(changed[1].lParam, 0);
    slider.SetPos(20);
    // For a client 75 pixels high, this is 63 × 20 / 100 = 12.
    EXPECT_EQ(slider.GetThumbRect().top, (client.Height() - 12) * 20 / 100);
    pt::SaveWindowPng(slider.GetSafeHwnd(),
                      ShotPath("slider_vertical_" + std::to_string(Percent()) + ".png"));
}

TEST_P(Slider, TheSpeedGaugeIgnoresThePointerAndHasNoThumb)
{
    CRSliderCtrl gauge;
    ASSERT_TRUE(
        gauge.DPICreate(nullptr, L"", WS_CHILD | WS_VISIBLE, {10, 200, 145, 208}, &dialog, 1205));
    gauge.SetNotifyId(ID_SLIDER_SPEED_GAUGE);
    // Style 2 is set before the images. The rest of the test expects the resulting gauge to take
    // no pointer input and draw no thumb.
    gauge.SetStyle(2);
    // Empty names are given for the three thumb pictures. The pictures are drawn over the
    // background DC at S(135) × S(8).
    gauge.SetImages(L"speed_gauge_full.png", L"speed_gauge_no.png", L"", L"", L"", background->Dc(),
                    S(135), S(8));
    gauge.SetPos(50);
    // A click at x = 20 would move a seek slider; here it must send nothing and leave the position
    // at 50.
    Click(gauge, 20, 3);
    EXPECT_TRUE(dialog.received.empty());
    EXPECT_EQ(gauge.GetPos(), 50.0f);
    EXPECT_TRUE(IsRectEmpty(&gauge.GetThumbRect()));
    // The full picture up to the middle, the empty one after it, both over the background.
    const int w = Width(gauge);
    // The references blend each picture, stretched to the full width, over the same ground colour
    // as the gauge's background.
    CFace full(w, S(8), kGround), empty(w, S(8), kGround);
    full.BlendPlain(L"speed_gauge_full.png", w, S(8), 0, 0, w, S(8));
    empty.BlendPlain(L"speed_gauge_no.png", w, S(8), 0, 0, w, S(8));
    Pixels shown = Read(gauge);
    // At position 50, the quarter point lies in the full half and the three-quarter point in the
    // empty half.
    EXPECT_EQ(shown.At(w / 4, S(4)) & 0xFFFFFF, full.At(w / 4, S(4)) & 0xFFFFFF);
    EXPECT_EQ(shown.At(w * 3 / 4, S(4)) & 0xFFFFFF, empty.At(w * 3 / 4, S(4)) & 0xFFFFFF);
    pt::SaveWindowPng(gauge.GetSafeHwnd(),
                      ShotPath("slider_gauge_" + std::to_string(Percent()) + ".png"));
}

TEST_P(Slider, ASliderNoLongerThanItsThumbStaysAtItsMinimum)
{
    CRSliderCtrl slider;
    // Plain Create is used instead of DPICreate, so the slider is 10 pixels long at both scales,
    // exactly the length at which length − 10 leaves no range.
    ASSERT_TRUE(
        slider.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 300, 20, 307), &dialog, 1200));
    slider.SetNotifyId(ID_SLIDER_SEEK);
    slider.SetImages9(L"progress_bar.9.png", L"progress_bg.9.png", L"progress_point.png",
                      L"progress_point.png", L"progress_point.png", 10, 7);
    // A press, a drag to the left and a release must all leave the position at 0, and any change
    // posted must report 0.
    Press(slider, 6, 3, true);
    MoveTo(slider, 3, 3);
    Press(slider, 3, 3, false);
    EXPECT_EQ(slider.GetPos(), 0.0f);
    for (const Received& r : dialog.Of(WM_SLIDER_CHANGED))
        EXPECT_EQ(r.lParam, 0);
    slider.SetPos(70);
    // Even SetPos(70) puts the thumb at 0, since (10 − 10) × 70 / 100 = 0.
    EXPECT_EQ(slider.GetThumbRect().left, 0);
}

// Each Slider test runs at 100 % and 150 %, and PercentName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Scales, Slider, ::testing::Values(100, 150), PercentName);

}  // namespace
