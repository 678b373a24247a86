// Code-page conversion, the layer's one UTF-8 encoder and decoder with each caller's rules, and
// UTF-16LE: what survives a round trip, and the Win32 call conventions.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../../platform/kernel/text.h"
#include "platform/kernel.h"

namespace {

// Bytes to wide text through the Win32 call, with the size query first, as callers use it.
std::wstring ToWide(UINT codePage, const std::string& bytes)
{
    // A null output with size 0 asks for the unit count; empty input must answer 0 and any other
    // input more than 0.
    int needed = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    EXPECT_EQ(needed > 0, !bytes.empty());
    std::wstring text(size_t(needed), L'\0');
    // The second call is skipped for empty input, since a zero length is refused with
    // ERROR_INVALID_PARAMETER.
    if (needed > 0) {
        EXPECT_EQ(
            MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), text.data(), needed),
            needed);
    }
    return text;
}

std::string ToBytes(UINT codePage, const std::wstring& text)
{
    int needed = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    // Same rule as in ToWide: only empty text may need zero bytes.
    EXPECT_EQ(needed > 0, !text.empty());
    std::string bytes(size_t(needed), '\0');
    if (needed > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), bytes.data(),
                                      needed, nullptr, nullptr),
                  needed);
    }
    return bytes;
}

std::string Hex(const std::string& bytes)
{
    // Each byte becomes two lowercase digits and a space, so "\xC3\xA9" gives "c3 a9 "; comparing
    // hex strings shows zero bytes and makes failure messages readable.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// The tests expect these three code pages to convert identically, and each conversion test runs
// through all of them.
constexpr UINT kEightBitPages[] = {CP_ACP, CP_THREAD_ACP, CP_UTF8};

TEST(CodePages, DecodesValidUtf8AndEscapesEveryInvalidByte)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {"ascii", "REC_2018.mp4", L"REC_2018.mp4"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"zero byte inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"stray continuation", "\x80", L"\xDC80"},
        {"truncated sequence", "\xE2\x82", L"\xDCE2\xDC82"},
        {"truncated then ascii",
         "\xF0\x9F"
         "A",
         L"\xDCF0\xDC9F"
         L"A"},
        {"overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", L"\xDCF0\xDC80\xDC80\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
        {"never valid", "\xF5\xFE\xFF", L"\xDCF5\xDCFE\xDCFF"},
        {"binary inside telemetry", "M\x80\x7F\x81\x01\x01\x01", L"M\xDC80\x7F\xDC81\x01\x01\x01"},
    };
    for (const Case& c : cases) {
        for (UINT codePage : kEightBitPages) {
            SCOPED_TRACE(std::string(c.what) + " in code page " + std::to_string(codePage));
            // An invalid byte b becomes the unit 0xDC00 + b, so the stray 0x80 gives 0xDC80 and
            // the truncated "\xE2\x82" gives 0xDCE2 0xDC82; encoding turns such units back into
            // the same bytes.
            EXPECT_EQ(ToWide(codePage, c.bytes), c.text);
            EXPECT_EQ(Hex(ToBytes(codePage, c.text)), Hex(c.bytes));
        }
        // AnsiToWide and WideToAnsi must give the same results as the Win32 calls.
        EXPECT_EQ(platform::AnsiToWide(c.bytes), c.text) << c.what;
        EXPECT_EQ(Hex(platform::WideToAnsi(c.text)), Hex(c.bytes)) << c.what;
    }
}

TEST(CodePages, AnyByteStringSurvivesTheRoundTrip)
{
    // Random strings drawn mostly from bytes that start, continue or break UTF-8 sequences, so
    // that valid and invalid runs meet in every combination.
    std::mt19937 random(20180910);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                         0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED,
                                         0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFE, 0xFF};
    for (int round = 0; round < 4000; ++round) {
        // Lengths run from 1 to 24 bytes; two bytes in three come from the list and the rest are
        // uniform.
        std::string bytes(random() % 24 + 1, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random() % 3 ? interesting[random() % sizeof(interesting)]
                                               : random() % 256);
        }
        std::wstring text = platform::AnsiToWide(bytes);
        // The bytes must come back exactly, so the escapes lose nothing.
        ASSERT_EQ(Hex(platform::WideToAnsi(text)), Hex(bytes));
        // Rotates the three code pages over the rounds, checking each against AnsiToWide's result.
        UINT codePage = kEightBitPages[round % 3];
        ASSERT_EQ(ToWide(codePage, bytes), text) << Hex(bytes);
        ASSERT_EQ(Hex(ToBytes(codePage, text)), Hex(bytes));
    }
}

TEST(CodePages, CountsTheTerminatorOnlyForMinusOne)
{
    // -1 counts the terminating zero, in and out.
    wchar_t wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, wide, 8), 3);
    EXPECT_EQ(std::wstring(wide), L"ab");
    char narrow[8] = {'x', 'x', 'x', 'x'};
    // U+00E9 takes two UTF-8 bytes, and the terminator makes 3.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(narrow, "\xC3\xA9");
    // An explicit length writes no terminator.
    char exact[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", 2, exact, 4, nullptr, nullptr), 2);
    EXPECT_EQ(exact[2], 'x');

    // A size query writes nothing and answers what a conversion writes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\U0001F600", 1, nullptr, 0, nullptr, nullptr), 4);
}

TEST(CodePages, ReportsEachFailureWithItsError)
{
    struct Case {
        const char* what;
        // Each case is a lambda with no captures, so it runs only after SetLastError has cleared
        // the error.
        int (*call)();
        DWORD error;
    };
    const Case cases[] = {
        {"wide buffer too small",
         [] {
             wchar_t out[2];
             return MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 2);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"byte buffer too small",
         [] {
             char out[1];
             return WideCharToMultiByte(CP_ACP, 0, L"\u00E9", 1, out, 1, nullptr, nullptr);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"zero-length input",
         [] {
             wchar_t out[2];
             return MultiByteToWideChar(CP_ACP, 0, "a", 0, out, 2);
         },
         ERROR_INVALID_PARAMETER},
        {"null input",
         [] {
             wchar_t out[2];
             return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, out, 2);
         },
         ERROR_INVALID_PARAMETER},
        {"null output with a size",
         [] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 2); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page",
         [] {
             wchar_t out[2];
             return MultiByteToWideChar(1252, 0, "a", 1, out, 2);
         },
         ERROR_INVALID_PARAMETER},
        {"zero-length wide input",
         [] {
             char out[2];
             return WideCharToMultiByte(CP_ACP, 0, L"a", 0, out, 2, nullptr, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"default character with UTF-8",
         [] {
             char out[2];
             // A default character passed with CP_UTF8 is refused even when all of the text
             // converts.
             return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 2, "?", nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"strict decoding of an invalid byte",
         [] {
             wchar_t out[2];
             return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 2);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"strict encoding of a lone surrogate",
         [] {
             char out[4];
             return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, L"\xD800", 1, out, 4, nullptr,
                                        nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        // Reset to ERROR_SUCCESS so a failure that sets no error of its own fails the check.
        SetLastError(ERROR_SUCCESS);
        // Every one of these failures returns 0.
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePages, CharactersWithoutAnEightBitFormUseTheDefaultOrTheReplacement)
{
    // Lone surrogates outside the escape range and values beyond U+10FFFF have no bytes.
    const std::wstring text = std::wstring(L"a\xD800") + wchar_t(0x110000) + L"b";
    char out[16] = {};
    BOOL usedDefault = FALSE;
    // Four units give four bytes, with '?' for each of the two units that have no form.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out, 16, nullptr,
                                  &usedDefault),
              4);
    EXPECT_EQ(std::string(out, 4), "a??b");
    EXPECT_TRUE(usedDefault);

    // A default character from the caller takes the place of '?'.
    EXPECT_EQ(
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out, 16, "#", &usedDefault),
        4);
    EXPECT_EQ(std::string(out, 4), "a##b");

    // usedDefault is set back to FALSE when nothing needed the default.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ok", 2, out, 16, nullptr, &usedDefault), 2);
    EXPECT_FALSE(usedDefault);

    // Under CP_UTF8 each unit without a form becomes U+FFFD in three bytes, so 1 + 3 + 3 + 1 = 8.
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out, 16, nullptr, nullptr),
        8);
    EXPECT_EQ(Hex(std::string(out, 8)), Hex("a\xEF\xBF\xBD\xEF\xBF\xBD"
                                            "b"));
}

// The rules each caller of the one encoder and decoder uses.
platform::Utf8Encoding CodePageEncoding(platform::Unmappable unmappable)
{
    // Code-page callers turn escapes back into their bytes and choose whether the other units
    // without a form get the default character or fail.
    platform::Utf8Encoding rules;
    rules.escapesAsBytes = true;
    rules.unmappable = unmappable;
    return rules;
}

platform::Utf8Encoding CharacterReferenceEncoding()
{
    platform::Utf8Encoding rules;
    // Character references also treat NUL as having no form, so it comes out as U+FFFD, as the
    // reference column shows.
    rules.nulUnmappable = true;
    return rules;
}

platform::Utf8Decoding Decoding(platform::InvalidUtf8 invalid, bool surrogatePairs)
{
    platform::Utf8Decoding rules;
    rules.invalid = invalid;
    rules.surrogatePairs = surrogatePairs;
    return rules;
}

// The bytes in hex, or "fails".
std::string Encoded(const std::wstring& text, const platform::Utf8Encoding& rules)
{
    std::string bytes;
    // Returns "fails" when EncodeUtf8 returns false, so a table cell can hold either bytes or a
    // failure.
    return platform::EncodeUtf8(text, rules, &bytes) ? Hex(bytes) : "fails";
}

std::optional<std::wstring> Decoded(const std::string& bytes, const platform::Utf8Decoding& rules)
{
    std::wstring text;
    if (!platform::DecodeUtf8(bytes, rules, &text))
        return std::nullopt;
    return text;
}

TEST(Utf8, EachCallerEncodesTheEdgesByItsOwnRules)
{
    // Columns: the code pages (escapes back to bytes, '?' for the rest), the code pages with
    // WC_ERR_INVALID_CHARS, valid UTF-8 for libraries (fonts, the script engine, Cairo), and
    // HTML's character references (NUL has no form either).
    struct Case {
        const char* what;
        uint32_t c;
        std::string codePage, strict, valid, reference;
    };
    // U+FFFD in the same hex form Hex gives, trailing space included.
    const std::string fffd = "ef bf bd ";
    const Case cases[] = {
        {"NUL", 0x0000, "00 ", "00 ", "00 ", fffd},
        {"last of one byte", 0x007F, "7f ", "7f ", "7f ", "7f "},
        {"first of two bytes", 0x0080, "c2 80 ", "c2 80 ", "c2 80 ", "c2 80 "},
        {"last of two bytes", 0x07FF, "df bf ", "df bf ", "df bf ", "df bf "},
        {"first of three bytes", 0x0800, "e0 a0 80 ", "e0 a0 80 ", "e0 a0 80 ", "e0 a0 80 "},
        {"below the surrogates", 0xD7FF, "ed 9f bf ", "ed 9f bf ", "ed 9f bf ", "ed 9f bf "},
        {"first high surrogate", 0xD800, "3f ", "fails", fffd, fffd},
        {"first low surrogate", 0xDC00, "3f ", "fails", fffd, fffd},
        {"below the escapes", 0xDC7F, "3f ", "fails", fffd, fffd},
        {"first escape", 0xDC80, "80 ", "80 ", fffd, fffd},
        {"last escape", 0xDCFF, "ff ", "ff ", fffd, fffd},
        {"above the escapes", 0xDD00, "3f ", "fails", fffd, fffd},
        {"last low surrogate", 0xDFFF, "3f ", "fails", fffd, fffd},
        {"above the surrogates", 0xE000, "ee 80 80 ", "ee 80 80 ", "ee 80 80 ", "ee 80 80 "},
        {"last of three bytes", 0xFFFF, "ef bf bf ", "ef bf bf ", "ef bf bf ", "ef bf bf "},
        {"first of four bytes", 0x10000, "f0 90 80 80 ", "f0 90 80 80 ", "f0 90 80 80 ",
         "f0 90 80 80 "},
        {"last code point", 0x10FFFF, "f4 8f bf bf ", "f4 8f bf bf ", "f4 8f bf bf ",
         "f4 8f bf bf "},
        {"above U+10FFFF", 0x110000, "3f ", "fails", fffd, fffd},
        {"negative WCHAR", 0xFFFFFFFF, "3f ", "fails", fffd, fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is one unit; cast to wchar_t, 0xFFFFFFFF is a negative value, and every set of
        // rules handles it like a value above U+10FFFF.
        const std::wstring text(1, static_cast<wchar_t>(c.c));
        // Only 0xDC80 to 0xDCFF map back to bytes; the other surrogates and values out of range
        // give 0x3f under the default rule or fail under the strict one.
        EXPECT_EQ(Encoded(text, CodePageEncoding(platform::Unmappable::DefaultChar)), c.codePage);
        EXPECT_EQ(Encoded(text, CodePageEncoding(platform::Unmappable::Fail)), c.strict);
        EXPECT_EQ(Encoded(text, platform::Utf8Encoding()), c.valid);
        // WideToUtf8 must match the default rules, the valid column.
        EXPECT_EQ(Hex(platform::WideToUtf8(text)), c.valid);
        EXPECT_EQ(Encoded(text, CharacterReferenceEncoding()), c.reference);
    }
}

TEST(Utf8, EachCallerDecodesTheEdgesByItsOwnRules)
{
    // Columns: the code pages (escapes), strict readers (MB_ERR_INVALID_CHARS, the registry's
    // files), and the script engine's text (U+FFFD, encoded surrogate pairs joined).
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring escaped;
        bool strictReads;
        std::wstring script;
    };
    const Case cases[] = {
        {"NUL", std::string(1, '\0'), std::wstring(1, L'\0'), true, std::wstring(1, L'\0')},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600", true, L"\U0001F600"},
        {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", L"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80", false,
         L"\U0001F600"},
        {"lone high", "\xED\xA0\xBD", L"\xDCED\xDCA0\xDCBD", false, L"\xFFFD"},
        {"lone low", "\xED\xB8\x80", L"\xDCED\xDCB8\xDC80", false, L"\xFFFD"},
        {"low before high", "\xED\xB8\x80\xED\xA0\xBD", L"\xDCED\xDCB8\xDC80\xDCED\xDCA0\xDCBD",
         false, L"\xFFFD\xFFFD"},
        {"high before a letter", "\xED\xA0\xBD\x41", L"\xDCED\xDCA0\xDCBD\x41", false,
         L"\xFFFD\x41"},
        {"high before a cut sequence", "\xED\xA0\xBD\xED\xB8", L"\xDCED\xDCA0\xDCBD\xDCED\xDCB8",
         false, L"\xFFFD\xFFFD\xFFFD"},
        {"overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF", false, L"\xFFFD\xFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF", false,
         L"\xFFFD\xFFFD\xFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80", false,
         L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"truncated then a letter", "\xE2\x82\x41", L"\xDCE2\xDC82\x41", false,
         L"\xFFFD\xFFFD\x41"},
        {"never valid", "\xFE\xFF", L"\xDCFE\xDCFF", false, L"\xFFFD\xFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Escaping gives one unit per invalid byte, and only the NUL and four-byte cases pass the
        // strict rules.
        EXPECT_EQ(Decoded(c.bytes, Decoding(platform::InvalidUtf8::Escape, false)), c.escaped);
        EXPECT_EQ(Decoded(c.bytes, Decoding(platform::InvalidUtf8::Fail, false)).has_value(),
                  c.strictReads);
        // The script rules join an encoded high and low surrogate, so "encoded pair" gives U+1F600
        // while lone or misordered ones give U+FFFD.
        EXPECT_EQ(Decoded(c.bytes, Decoding(platform::InvalidUtf8::Replace, true)), c.script);
        // Without pairs, an encoded surrogate is as invalid as any other byte.
        EXPECT_EQ(Decoded(c.bytes, Decoding(platform::InvalidUtf8::Replace, false))->size(),
                  Decoded(c.bytes, Decoding(platform::InvalidUtf8::Escape, false))->size());
    }
}

TEST(Utf8, LibrariesOnlyEverGetValidUtf8)
{
    // Whatever wide text or bytes come in (escapes, lone surrogates, values above U+10FFFF,
    // invalid bytes), what the valid rules write reads back strictly, and the script engine's
    // decoding of it gives the text with only what had no form replaced.
    std::mt19937 random(1010);
    const uint32_t interesting[] = {0x0,    0x41,    0xE9,     0x7FF,    0xD7FF,    0xD800,
                                    0xDBFF, 0xDC00,  0xDC80,   0xDCFF,   0xDFFF,    0xFFFD,
                                    0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    for (int round = 0; round < 4000; ++round) {
        std::wstring text;
        size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i) {
            // Half the units come from the edge list and half are uniform below 0x110000.
            uint32_t c = random() % 2 ? interesting[random() % std::size(interesting)]
                                      : uint32_t(random() % 0x110000);
            text.push_back(static_cast<wchar_t>(c));
        }
        const std::string bytes = platform::WideToUtf8(text);
        ASSERT_TRUE(Decoded(bytes, Decoding(platform::InvalidUtf8::Fail, false))) << Hex(bytes);
        std::wstring expected = text;
        // The expected reading keeps each unit except surrogates and values above U+10FFFF, which
        // become U+FFFD.
        for (wchar_t& c : expected) {
            uint32_t u = static_cast<uint32_t>(c);
            if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
                c = 0xFFFD;
        }
        ASSERT_EQ(Decoded(bytes, Decoding(platform::InvalidUtf8::Replace, true)), expected);

        std::string raw(random() % 16, '\0');
        for (char& b : raw)
            b = static_cast<char>(random() % 3 ? 0xED - random() % 48 : random() % 256);
        // Replace decoding of any bytes, encoded again, must still pass strict decoding.
        std::wstring decoded = *Decoded(raw, Decoding(platform::InvalidUtf8::Replace, true));
        ASSERT_TRUE(
            Decoded(platform::WideToUtf8(decoded), Decoding(platform::InvalidUtf8::Fail, false)))
            << Hex(raw);
    }
}

TEST(Utf16Le, JoinsPairsKeepsLoneSurrogatesAndDropsAnOddByte)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;
        std::string written;  // what WideToUtf16Le gives back for `text`
    };
    const Case cases[] = {
        {"ascii", std::string("K\0V\0", 4), L"KV", std::string("K\0V\0", 4)},
        {"hangul", "\x5C\xD5", L"\uD55C", "\x5C\xD5"},
        {"pair", std::string("\x3D\xD8\x00\xDE", 4), L"\U0001F600",
         std::string("\x3D\xD8\x00\xDE", 4)},
        {"lone high at the end", std::string("A\0\x3D\xD8", 4), L"A\xD83D",
         std::string("A\0\x3D\xD8", 4)},
        {"lone low",
         std::string("\x00\xDE"
                     "A\0",
                     4),
         L"\xDE00"
         L"A",
         std::string("\x00\xDE"
                     "A\0",
                     4)},
        {"high before a non-surrogate",
         std::string("\x3D\xD8"
                     "A\0",
                     4),
         L"\xD83D"
         L"A",
         std::string("\x3D\xD8"
                     "A\0",
                     4)},
        {"two highs then a low", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), L"\xD83D\U0001F600",
         std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6)},
        {"odd trailing byte", std::string("A\0B", 3), L"A", std::string("A\0", 2)},
        {"empty", "", L"", ""},
    };
    for (const Case& c : cases) {
        // Reading takes little-endian units and joins a high unit followed by a low one into one
        // character, so 3D D8 00 DE gives 0xD83D, 0xDE00 and then U+1F600; other surrogates stay
        // as they are.
        EXPECT_EQ(platform::Utf16LeToWide(c.bytes.data(), c.bytes.size()), c.text) << c.what;
        // Writing splits characters above U+FFFF back into two units, so each case gives back its
        // input bytes, minus any odd byte.
        EXPECT_EQ(Hex(platform::WideToUtf16Le(c.text)), Hex(c.written)) << c.what;
    }
    // A value above U+10FFFF has no UTF-16 form and is written as U+FFFD, low byte first.
    EXPECT_EQ(Hex(platform::WideToUtf16Le(std::wstring(1, wchar_t(0x110000)))), Hex("\xFD\xFF"));
}

TEST(Utf16Le, AnyEvenByteStringSurvivesTheRoundTrip)
{
    std::mt19937 random(711);
    const uint16_t interesting[] = {0x0041, 0x00E9, 0xD7FF, 0xD800, 0xDBFF, 0xDC00,
                                    0xDC80, 0xDFFF, 0xE000, 0xFEFF, 0xFFFF};
    for (int round = 0; round < 4000; ++round) {
        std::string bytes;
        // From 0 to 15 units, so the empty string is covered as well.
        size_t units = random() % 16;
        for (size_t i = 0; i < units; ++i) {
            uint16_t unit =
                random() % 2 ? interesting[random() % std::size(interesting)] : uint16_t(random());
            // Low byte first makes the string little-endian.
            bytes.push_back(char(unit & 0xFF));
            bytes.push_back(char(unit >> 8));
        }
        std::wstring text = platform::Utf16LeToWide(bytes.data(), bytes.size());
        // Any even-length string comes back unchanged, since pairs are split again and lone
        // surrogates are kept.
        ASSERT_EQ(Hex(platform::WideToUtf16Le(text)), Hex(bytes));
    }
}

}  // namespace

// Names compare as the file systems compare them: unit by unit, a prefix first, and without
// regard to case through the same mapping that resolves names on a card.
TEST(CompareStringOrdinal, ComparesUnitsWithOrWithoutCase)
{
    struct Case {
        std::wstring a, b;
        BOOL ignoreCase;
        int expected;
    };
    const Case cases[] = {
        {L"REC_F.mp4", L"rec_f.MP4", TRUE, CSTR_EQUAL},
        {L"REC_F.mp4", L"rec_f.MP4", FALSE, CSTR_LESS_THAN},  // 'R' < 'r'
        {L"\u00e9t\u00e9", L"\u00c9T\u00c9", TRUE, CSTR_EQUAL},
        {L"\u00e9", L"\u00c9", FALSE, CSTR_GREATER_THAN},
        {L"a_", L"A", TRUE, CSTR_GREATER_THAN},  // a longer string after its prefix
        {L"A", L"a_", TRUE, CSTR_LESS_THAN},
        {L"a", L"B", TRUE, CSTR_LESS_THAN},  // by the upper-case forms
        {L"a", L"B", FALSE, CSTR_GREATER_THAN},
        {L"", L"", TRUE, CSTR_EQUAL},
        {std::wstring(L"a\0b", 3), std::wstring(L"A\0c", 3), TRUE, CSTR_LESS_THAN},
    };
    for (const Case& c : cases) {
        // WideToAnsi keeps the trace readable for the non-ASCII cases.
        SCOPED_TRACE(platform::WideToAnsi(c.a) + " / " + platform::WideToAnsi(c.b));
        // Explicit lengths let the comparison run past an embedded zero, where 'b' before 'c'
        // decides the last case.
        EXPECT_EQ(CompareStringOrdinal(c.a.c_str(), int(c.a.size()), c.b.c_str(), int(c.b.size()),
                                       c.ignoreCase),
                  c.expected);
    }
    // -1 counts up to the terminating zero.
    EXPECT_EQ(CompareStringOrdinal(L"abc", -1, L"ABC", 3, TRUE), CSTR_EQUAL);
    // Two units "ab" against "ABC" is a proper prefix, so it sorts first.
    EXPECT_EQ(CompareStringOrdinal(L"abc", 2, L"ABC", -1, TRUE), CSTR_LESS_THAN);

    SetLastError(0);
    // A null string is refused with ERROR_INVALID_PARAMETER even when its length is 0.
    EXPECT_EQ(CompareStringOrdinal(nullptr, 0, L"a", 1, TRUE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // Any length below -1 is refused in the same way.
    EXPECT_EQ(CompareStringOrdinal(L"a", -2, L"a", 1, FALSE), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}
