// Reading and writing the viewer's registry strings, with values of other types, without a
// terminating zero and too long for the buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "RegistryReader.h"
#include "app/TessalyDlg.h"
#include "card_support.h"

using namespace cardtest;

namespace {

// All values in these tests live under this key of HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kRegistryKey = L"SOFTWARE\\KESTROVAN\\";

class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = m_temp.Path();
        platform::testing::SetHomeFolder(m_home.string());
    }

    // Writes bytes of any type and length as they are, so a test can store values that
    // RegWriteString would never produce, such as text without its terminating zero. A failed
    // ASSERT here returns from SetRaw only.
    void SetRaw(LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    TempFolder m_temp{"registry"};
    fs::path m_home;
};

TEST_F(RegistryValues, WrittenTextReadsBackWithItsZeroCounted)
{
    EXPECT_TRUE(CTessalyDlg::RegWriteString(HKEY_LOCAL_MACHINE, kRegistryKey, L"DASHCAMPATH",
                                            L"C:\\opt\\tessaly\\"));
    WCHAR buffer[130];
    // The size is given in bytes, sizeof buffer being 260 here, not in characters.
    EXPECT_TRUE(CTessalyDlg::RegReadString(HKEY_LOCAL_MACHINE, kRegistryKey, L"DASHCAMPATH", buffer,
                                           sizeof buffer));
    EXPECT_STREQ(buffer, L"C:\\opt\\tessaly\\");

    DWORD type = 0;
    const std::vector<BYTE> bytes =
        testsupport::ReadRegistryValue(HKEY_LOCAL_MACHINE, kRegistryKey, L"DASHCAMPATH", &type);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // Fifteen characters plus their zero make 16 WCHARs, 32 bytes: the writer stores the
    // terminator.
    EXPECT_EQ(bytes.size(), (std::wcslen(L"C:\\opt\\tessaly\\") + 1) * sizeof(WCHAR));
}

// The room is 10 bytes. NOZERO's 8 bytes are read and ended with a zero, and FITS fills the 10
// bytes zero included. FULL's 10 bytes leave no room for a zero, so it fails. Every failed read
// leaves an empty string.
TEST_F(RegistryValues, ReadsOnlyStringsThatFitAndAlwaysEndsTheText)
{
    DWORD number = 1;
    SetRaw(L"NUMBER", REG_DWORD, &number, sizeof number);
    SetRaw(L"BINARY", REG_BINARY, L"1", 2 * sizeof(WCHAR));
    SetRaw(L"NOZERO", REG_SZ, L"1234", 4 * sizeof(WCHAR));
    SetRaw(L"FULL", REG_SZ, L"12345", 5 * sizeof(WCHAR));
    SetRaw(L"FITS", REG_SZ, L"1234", 5 * sizeof(WCHAR));
    SetRaw(L"EMPTY", REG_SZ, L"", 0);
    struct {
        LPCWSTR name;
        BOOL ok;
        const wchar_t* text;
    } cases[] = {
        {L"MISSING", FALSE, L""},   {L"NUMBER", FALSE, L""}, {L"BINARY", FALSE, L""},
        {L"NOZERO", TRUE, L"1234"}, {L"FULL", FALSE, L""},   {L"FITS", TRUE, L"1234"},
        {L"EMPTY", TRUE, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << platform::WideToAnsi(c.name));
        WCHAR buffer[6];
        std::fill(std::begin(buffer), std::end(buffer), L'x');
        // Five characters of room.
        EXPECT_EQ(CTessalyDlg::RegReadString(HKEY_LOCAL_MACHINE, kRegistryKey, c.name, buffer,
                                             5 * sizeof(WCHAR)),
                  c.ok);
        EXPECT_STREQ(buffer, c.text);
        // buffer[5] lies beyond the 5 characters handed over, so it must keep its 'x'.
        EXPECT_EQ(buffer[5], L'x');  // nothing written past the buffer
    }
    WCHAR one[1] = {L'x'};
    // A size of one byte cannot hold even one WCHAR, so the read fails even for an empty value.
    EXPECT_FALSE(CTessalyDlg::RegReadString(HKEY_LOCAL_MACHINE, kRegistryKey, L"EMPTY", one,
                                            1));  // no room at all
}

}  // namespace
