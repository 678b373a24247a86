// The skinned labels in real windows, at 100 % and 150 %: the text blended over the parent's
// background and the nine-patch frame at its computed place, a label without a font, mouse
// input passed to the parent in the parent's coordinates, and texts set from another thread
// while the label's own thread paints (run under ThreadSanitizer too).
#include <atomic>
#include <thread>

#include "controls_support.h"
#include "face_support.h"
#include "ui/RStatic.h"
#include "ui/RStaticText.h"
#include "ui/TextBitmap.h"

namespace {

using namespace controltest;
using facetest::CFace;
using facetest::CountMismatches;

// Passed to GroundTest as the ground colour; Expected starts its reference face from the same
// colour, so the two compare equal where nothing is drawn.
constexpr uint32_t kGround = 0xFF303844u;

// A parent that records the mouse messages its children pass on.
class CMouseParent : public CWnd {
public:
    // These are the mouse messages in arrival order, each with the wParam and lParam the parent
    // received.
    std::vector<Received> mouse;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP are consecutive message values, so this
        // range records exactly those three.
        if (message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP)
            mouse.push_back({message, wParam, lParam});
        // The messages are recorded and still passed on to default processing.
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class StaticText : public facetest::GroundTest {
protected:
    StaticText() : GroundTest(kGround) {}
    // Each test gets one 13-unit, normal-weight font. The labels and Expected both use it, so the
    // reference text is rendered with the same font as the label's.
    void SetUp() override
    {
        GroundTest::SetUp();
        // The zeroed structure leaves every unset field at its default and keeps a terminator
        // after the face name.
        LOGFONTW description = {};
        description.lfHeight = 13;
        description.lfWeight = FW_NORMAL;
        // At most LF_FACESIZE − 1 characters are copied, so the final zero of the array is never
        // overwritten.
        wcsncpy(description.lfFaceName, L"Verdana", LF_FACESIZE - 1);
        font = DPICreateFontIndirect(&description);
    }
    void TearDown() override
    {
        GroundTest::TearDown();
        // The font is deleted only after the base class's teardown has run.
        DeleteObject(font);
    }
    void Create(CRStaticText& label, CWnd& parent, int x = 20, int y = 20)
    {
        // Every label is 207 × 22 design units with id 1400, at (x, y) in the given parent.
        ASSERT_TRUE(label.DPICreate(nullptr, L"", WS_CHILD | WS_VISIBLE, {x, y, x + 207, y + 22},
                                    &parent, 1400));
    }
    // The label's face: the frame over the ground, the text bitmap at the label's place.
    std::unique_ptr<CFace> Expected(const CRStaticText& label, const std::wstring& text,
                                    COLORREF colour, int align, const wchar_t* frame)
    {
        CRect client;
        label.GetClientRect(&client);
        auto face = std::make_unique<CFace>(client.Width(), client.Height(), kGround);
        // Draw receives &area, and the text placement below reads area afterwards. Whatever
        // rectangle Draw leaves there is the one the text is placed in; without a frame, that
        // rectangle is the whole client.
        RECT area = client;
        if (frame) {
            // The frame is drawn on a fully zero face first and then blended over the ground, as
            // the label blends it over its parent's background.
            CFace picture(client.Width(), client.Height(), 0);
            GetNinePatch()->Draw(picture.Surface(), frame, &area);
            face->Blend(picture.Surface(), 0, 0, client.Width(), client.Height());
        }
        SIZE size = {0, 0};
        HBITMAP bitmap = CreateTextBitmap(text, font, colour, &size);
        int x = area.left;
        int gap = area.right - area.left - size.cx;
        // Centring applies only when align is 1 and the text is narrower than the area. A wider
        // text keeps x at area.left. An odd gap puts the extra pixel on the left: a gap of 7 moves
        // x by 4.
        if (align == 1 && gap > 0)
            x += (gap + 1) / 2;
        // The text is centred vertically and then raised 2 pixels. An area 22 high with a text 16
        // high gives y = area.top + 3 − 2.
        int y = area.top + (area.bottom - area.top - size.cy) / 2 - 2;
        BlendTextBitmap(face->Surface(), bitmap, size, x, y);
        // The text bitmap is freed once it has been blended into the face.
        DeleteObject(bitmap);
        return face;
    }

    HFONT font = nullptr;
};

TEST_P(StaticText, BlendsTheTextAtItsPlaceOverTheFramedBackground)
{
    CRStaticText label;
    Create(label, dialog);
    // Of this style, the test reads strText and clrNormal. Its last field is 1 here and 0 for the
    // left label below, matching the align value each comparison passes to Expected.
    CRButtonText style{L"REC_2018_09_10_12_30_45_F", RGB(230, 230, 230), 0, RGB(1, 2, 3), 0, 13, 1};
    label.SetBackground(L"bg_text.9.png", font, background->Dc(), &style);
    EXPECT_EQ(label.GetText(), style.strText);
    // A count of 0 requires every pixel of the label to equal the reference face.
    EXPECT_EQ(
        CountMismatches(Read(label), 0, 0,
                        *Expected(label, style.strText, style.clrNormal, 1, L"bg_text.9.png")),
        0);
    pt::SaveWindowPng(label.GetSafeHwnd(),
                      ShotPath("label_centred_" + std::to_string(Percent()) + ".png"));

    // The same text again still paints; a long text starts at the rectangle's left.
    const std::wstring longText = L"A recording title far wider than the label itself";
    // The long text is wider than the area, so Expected's gap is negative and the text starts at
    // area.left.
    label.SetText(longText);
    EXPECT_EQ(CountMismatches(Read(label), 0, 0,
                              *Expected(label, longText, style.clrNormal, 1, L"bg_text.9.png")),
              0);
    // Left aligned without a frame: the text rectangle is the whole label.
    CRStaticText left;
    Create(left, dialog, 20, 60);
    CRButtonText leftStyle{L"12:30:45", RGB(255, 200, 0), 0, 0, 0, 13, 0};
    // The empty frame name matches the nullptr passed to Expected, whose text area is then the
    // whole client.
    left.SetBackground(L"", font, background->Dc(), &leftStyle);
    EXPECT_EQ(CountMismatches(Read(left), 0, 0,
                              *Expected(left, L"12:30:45", leftStyle.clrNormal, 0, nullptr)),
              0);
    pt::SaveWindowPng(left.GetSafeHwnd(),
                      ShotPath("label_left_" + std::to_string(Percent()) + ".png"));
}

TEST_P(StaticText, ALabelWithoutAFontStillShowsItsText)
{
    CRStaticText label;
    Create(label, dialog);
    // The label gets neither a font nor a style.
    label.SetBackground(L"", nullptr, background->Dc(), nullptr);
    label.SetText(L"Parsing 42 %");
    Pixels shown = Read(label);
    // More than 20 pixels differing from the ground shows that some text was drawn.
    EXPECT_GT(shown.CountDiffering({0, 0, shown.size.cx, shown.size.cy}, kGround), 20);
    label.SetText(L"");
    shown = Read(label);
    // After the text is cleared, no pixel may differ from the ground.
    EXPECT_EQ(shown.CountDiffering({0, 0, shown.size.cx, shown.size.cy}, kGround, 0), 0);
}

TEST_P(StaticText, PassesMouseInputToTheParentInTheParentsCoordinates)
{
    CMouseParent parent;
    ASSERT_TRUE(
        parent.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(50, 50, 600, 400), &dialog, 1));
    CRStaticText label;
    Create(label, parent, 30, 40);
    label.SetBackground(L"", font, background->Dc(), nullptr);
    Click(label, 5, 6);
    CRect place;
    label.GetWindowRect(&place);
    // The label's rectangle is taken in the parent's client coordinates, so the expected lParam is
    // the click point (5, 6) shifted by the label's offset.
    parent.ScreenToClient(&place);
    const LPARAM at = MAKELPARAM(place.left + 5, place.top + 6);
    // Other mouse messages may come first, so only the last three are compared.
    ASSERT_GE(parent.mouse.size(), 3u);
    std::vector<Received> last(parent.mouse.end() - 3, parent.mouse.end());
    EXPECT_EQ(last,
              (std::vector<Received>{
                  {WM_MOUSEMOVE, 0, at}, {WM_LBUTTONDOWN, MK_LBUTTON, at}, {WM_LBUTTONUP, 0, at}}));
}

TEST_P(StaticText, TextsFromAnotherThreadArePaintedOnTheLabelsThread)
{
    CRStaticText label, reference;
    Create(label, dialog);
    Create(reference, dialog, 20, 60);
    // The style starts with an empty text, so a read before the first SetText returns an empty
    // string.
    CRButtonText style{L"", RGB(255, 255, 255), 0, 0, 0, 13, 1};
    label.SetBackground(L"bg_text.9.png", font, background->Dc(), &style);
    reference.SetBackground(L"bg_text.9.png", font, background->Dc(), &style);

    std::atomic<bool> done{false};
    // The second thread sets the texts "0 %" to "100 %", 101 calls in all.
    std::thread parser([&] {
        for (int i = 0; i <= 100; ++i)
            label.SetText(std::to_wstring(i) + L" %");
        done = true;
    });
    // The main thread keeps reading and pumping while the other thread writes. done is atomic, so
    // its store is seen here and the loop ends.
    while (!done) {
        std::wstring text = label.GetText();  // never torn: a whole number and " %"
        // Each read must be either the initial empty text or a whole value ending in '%'. The text
        // is narrowed to a byte string only to print it on failure.
        EXPECT_TRUE(text.empty() || text.back() == L'%') << std::string(text.begin(), text.end());
        Pump();
    }
    parser.join();
    // One more pump paints whatever text arrived after the loop ended.
    Pump();
    EXPECT_EQ(label.GetText(), L"100 %");
    // The reference label paints "100 %" on this thread with the same style and frame. Identical
    // pixels show that the other label's last paint shows the last text.
    reference.SetText(L"100 %");
    Pixels a = Read(label), b = Read(reference);
    EXPECT_EQ(a.data, b.data);
}

TEST_P(StaticText, TheStaticControlIsPlacedInDesignUnits)
{
    CRStatic text;
    // The static is asked for 100 × 20 design units, so its client size must be S(100) × S(20) at
    // each scale.
    ASSERT_TRUE(text.DPICreateStatic(L"Front", SS_LEFT, {10, 10, 110, 30}, &dialog, 1500));
    CRect client;
    text.GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(S(100), S(20)));
    std::wstring shown;
    text.GetWindowText(shown);
    EXPECT_EQ(shown, L"Front");
}

// Each StaticText test runs at 100 % and 150 %.
INSTANTIATE_TEST_SUITE_P(Scales, StaticText, ::testing::Values(100, 150), PercentName);

}  // namespace
