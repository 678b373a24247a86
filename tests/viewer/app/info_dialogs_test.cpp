// The device-information and update dialogs as the user sees them: their rows, texts and
// colours for records of every kind (garbage among them), and the update button's notice.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "DialogFixture.h"
#include "DialogThread.h"
#include "app/DeviceData.h"
#include "app/DeviceInfoDlg.h"
#include "app/UpdateDlg.h"
#include "card_support.h"

namespace {

namespace pt = platform::testing;

std::wstring TextOf(HWND dialog, int id)
{
    // The buffer holds at most 255 characters and a terminator, so longer texts come back cut
    // short; the 184-character firmware text of the garbage case fits.
    WCHAR text[256] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 256);
    return text;
}

// A control's place in the dialog's client area (pixels); empty for a control of zero size.
RECT PlaceOf(HWND dialog, int id)
{
    RECT r = {};
    HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &r);
    // A RECT is laid out as two POINTs, so mapping two points moves both corners from screen
    // coordinates into the dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A control counts as shown only if it is both visible and of non-zero width and height, so one
// shrunk to nothing counts as hidden.
bool Shows(HWND dialog, int id)
{
    RECT r = PlaceOf(dialog, id);
    return IsWindowVisible(GetDlgItem(dialog, id)) && r.right > r.left && r.bottom > r.top;
}

class InfoDialogs : public apptest::DialogFixture {
protected:
    // The record and card capacity are globals the dialog reads, so they are reset here for the
    // next test to start with neither.
    void TearDown() override
    {
        delete g_pBlackBoxData;
        g_pBlackBoxData = nullptr;
        g_fCardCapacityGB = 0;
        DialogFixture::TearDown();
    }
    // The global takes ownership of the parsed record; it is freed by the next call or by
    // TearDown.
    void UseRecord(const std::string& bytes)
    {
        delete g_pBlackBoxData;
        g_pBlackBoxData = DeviceRecordFromBytes(bytes.data(), bytes.size()).release();
    }
};

TEST_F(InfoDialogs, DeviceInformationRowsForEachKindOfRecord)
{
    std::string blank = cardtest::DeviceRecord("R208 (B)");
    // Zeroing these byte ranges must hide the safety-camera and MICOM rows (1013, 1014) rather
    // than show empty values.
    std::memset(&blank[224], 0, 4);    // no safety-camera version
    std::memset(&blank[356], 0, 104);  // no MICOM version
    std::string partial = cardtest::DeviceRecord("Q914");
    std::memset(&partial[224], 0, 4);
    partial.replace(224, 4, std::string("\x01\x02\x03\x04", 4));
    struct Row {
        int caption;
        std::wstring captionText;
        int value;
        std::wstring valueText;
    };
    struct {
        const char* what;
        bool record;
        std::string bytes;
        float capacity;
        std::vector<Row> rows;    // the rows shown, top to bottom
        std::vector<int> hidden;  // captions not shown
    } cases[] = {
        {"full record",
         true,
         cardtest::DeviceRecord("Q914", 45),
         29.72f,
         {{1009, L"Model Name", 1015, L"Q914"},
          {1010, L"Firmware Ver.", 1016, L"1.05.002"},
          {1012, L"Memory Size", 1017, L"29.72 GB"},
          {1013, L"Safety Camera Version", 1018, L"02.01.03.07"},
          {1014, L"MICOM Ver.", 1019, L"MC1.20"},
          {1021, L"Local ID", 1020, L"45"}},
         {}},
        {"no safety camera, no MICOM",
         true,
         blank,
         7.5f,
         {{1009, L"Model Name", 1015, L"R208 "},
          {1010, L"Firmware Ver.", 1016, L"1.05.002"},
          {1012, L"Memory Size", 1017, L"7.50 GB"},
          {1021, L"Local ID", 1020, L"0"}},
         {1013, 1014}},
        {"version bytes in order",
         true,
         partial,
         0.5f,
         {{1009, L"Model Name", 1015, L"Q914"},
          {1010, L"Firmware Ver.", 1016, L"1.05.002"},
          {1012, L"Memory Size", 1017, L"0.50 GB"},
          {1013, L"Safety Camera Version", 1018, L"04.03.02.01"},
          {1014, L"MICOM Ver.", 1019, L"MC1.20"},
          {1021, L"Local ID", 1020, L"0"}},
         {}},
        // A record without a zero byte anywhere: each text stops at the end of its field.
        {"garbage",
         true,
         std::string(764, 'A'),
         1.0f,
         {{1009, L"Model Name", 1015, std::wstring(32, L'A')},
          {1010, L"Firmware Ver.", 1016, std::wstring(184, L'A')},
          {1012, L"Memory Size", 1017, L"1.00 GB"},
          {1013, L"Safety Camera Version", 1018, L"65.65.65.65"},
          {1014, L"MICOM Ver.", 1019, std::wstring(104, L'A')},
          {1021, L"Local ID", 1020, L"1094795585"}},
         {}},
        {"no record",
         false,
         "",
         0.0f,
         {{1009, L"Model Name", 1015, L""},
          {1010, L"Firmware Ver.", 1016, L""},
          {1012, L"Memory Size", 1017, L""}},
         {1013, 1014, 1021}},
    };
    CBbInfoDlg dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With no record the global is null; only the three caption rows remain and every value
        // control is hidden.
        if (c.record)
            UseRecord(c.bytes);
        else {
            delete g_pBlackBoxData;
            g_pBlackBoxData = nullptr;
        }
        g_fCardCapacityGB = c.capacity;
        // DoModal runs on its own thread so this one can read the window while the dialog's loop
        // runs; WaitWindow yields null if no window appears.
        testsupport::DialogThread run([&] { return dialog.DoModal(); });
        HWND window = run.WaitWindow();
        ASSERT_NE(window, nullptr);
        WCHAR title[64] = {};
        GetWindowTextW(window, title, 64);
        EXPECT_STREQ(title, L"Dash Cam Info");
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const Row& row = c.rows[r];
            EXPECT_EQ(TextOf(window, row.caption), row.captionText);
            EXPECT_TRUE(Shows(window, row.caption)) << row.caption;
            // Shown rows stack 33 pixels apart from 26, with hidden rows leaving no gap: in the
            // second case Local ID moves up to row 3, top 26 + 99 = 125.
            EXPECT_EQ(PlaceOf(window, row.caption).top, LONG(26 + 33 * r)) << row.caption;
            EXPECT_EQ(PlaceOf(window, row.caption).left, 15);
            if (c.record) {
                EXPECT_EQ(TextOf(window, row.value), row.valueText);
                EXPECT_TRUE(Shows(window, row.value)) << row.value;
                EXPECT_EQ(PlaceOf(window, row.value).top, LONG(26 + 33 * r));
            } else {
                // Without a record the value controls are hidden while their captions still show.
                EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, row.value)));
            }
        }
        for (int id : c.hidden)
            EXPECT_FALSE(Shows(window, id)) << id;
        RECT client;
        GetClientRect(window, &client);
        RECT ok = PlaceOf(window, IDOK);
        // The OK button keeps a fixed offset from the client area's bottom-right corner: 85 pixels
        // from the right, 35 from the bottom.
        EXPECT_EQ(ok.left, client.right - 85);
        EXPECT_EQ(ok.top, client.bottom - 35);

        // Each divider lies 20 pixels below its row's top; under the last row the same spot must
        // be plain white.
        apptest::Pixels pixels = apptest::ReadWindow(window);
        // One line between every two rows, none below the last.
        for (size_t r = 0; r + 1 < c.rows.size(); ++r)
            EXPECT_EQ(pixels.At(200, int(46 + 33 * r)), 0xA3B5C6u) << r;
        EXPECT_EQ(pixels.At(200, int(46 + 33 * (c.rows.size() - 1))), 0xFFFFFFu);
        if (c.record) {
            // The values are orange on white.
            EXPECT_GT(pixels.CountDiffering(PlaceOf(window, 1016), 0xFFFFFF), 0);
            RECT value = PlaceOf(window, 1017);
            int orange = 0;
            for (int y = value.top; y < value.bottom; ++y)
                for (int x = value.left; x < value.right; ++x) {
                    uint32_t p = pixels.At(x, y);
                    // Pixels are packed as 0xRRGGBB: a strong red, some green and little blue
                    // count as orange.
                    orange += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0x60 && (p & 0xFF) < 0x80;
                }
            EXPECT_GT(orange, 10);
        }
        // The shot's name records whether a record was used and how many rows show, such as
        // "bbinfo_none_3.png" for the case without a record.
        std::string shot = std::string("bbinfo_") + (c.record ? "" : "none_") +
                           std::to_string(c.rows.size()) + ".png";
        pt::SaveWindowPng(window, apptest::BuildDir() + "/" + shot);
    }
}

TEST_F(InfoDialogs, UpdateDialogTextsAndItsNotice)
{
    // The dialog shows this global in control 1006, which is checked below.
    g_strAppVersion = L"1.0.0.02";
    CUpdateDlg dialog;
    testsupport::DialogThread run([&] { return dialog.DoModal(); });
    HWND window = run.WaitWindow();
    ASSERT_NE(window, nullptr);
    WCHAR title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Update");
    EXPECT_EQ(TextOf(window, 1004), L"Viewer Ver.");
    EXPECT_EQ(TextOf(window, 1005), L"Update to the latest version");
    EXPECT_EQ(TextOf(window, 1006), L"1.0.0.02");
    EXPECT_EQ(TextOf(window, 1007), L"Update");
    EXPECT_EQ(TextOf(window, IDOK), L"Ok");
    pt::SaveWindowPng(window, apptest::BuildDir() + "/update_dialog.png");

    // The installed version is orange.
    apptest::Pixels pixels = apptest::ReadWindow(window);
    RECT version = PlaceOf(window, 1006);
    int orange = 0;
    for (int y = version.top; y < version.bottom; ++y)
        for (int x = version.left; x < version.right; ++x) {
            uint32_t p = pixels.At(x, y);
            orange += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0x60 && (p & 0xFF) < 0x80;
        }
    EXPECT_GT(orange, 10);

    // The update button only shows the notice; the dialog stays.
    pt::ClearShownMessageBoxes();
    // Earlier boxes are cleared so only this click's box is counted, and the queued IDOK answers
    // it so the dialog's thread does not stay blocked.
    pt::AnswerMessageBoxes({IDOK});
    RECT button;
    GetWindowRect(GetDlgItem(window, 1007), &button);
    // GetWindowRect gives screen coordinates, which is what the injected click takes; it lands at
    // the button's centre.
    pt::InjectClick((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    Eventually(
        [&] {
            // Waiting for the dialog's thread to go idle lets the click be handled before the list
            // of boxes is read; the whole check gives up after 20000 ms.
            pt::WaitForThreadIdle(run.ThreadId());
            return !pt::ShownMessageBoxes().empty();
        },
        20000);
    std::vector<pt::ShownMessageBox> boxes = pt::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"작업 중.");
    EXPECT_EQ(boxes[0].caption, L"알림");
    // The low four bits of a message box's type select its buttons; only OK is expected.
    EXPECT_EQ(boxes[0].type & 0xF, UINT(MB_OK));
    EXPECT_EQ(boxes[0].owner, window);
    pt::WaitForThreadIdle(run.ThreadId());
    // After the notice is answered the dialog must still exist, as the button only shows the
    // notice and does not close the dialog.
    EXPECT_TRUE(IsWindow(window));
}

}  // namespace
