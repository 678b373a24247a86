// Code pages and UTF-16 at the edges.
//
// Every 8-bit code page this layer offers (CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8) is UTF-8
// with one extension that makes the conversion lossless: a byte that does not belong to a valid,
// shortest-form UTF-8 sequence becomes the code unit U+DC80 + byte (0x80..0xFF become
// U+DC80..U+DCFF), and those code units turn back into their byte. Valid UTF-8 never decodes to a
// surrogate, so the escapes cannot be confused with decoded text, and any byte string survives a
// trip through wide text unchanged.
//
// The layer's one UTF-8 encoder and decoder live here as well (text.h); the code pages are
// their callers with the escape rules.
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "paths.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// A byte b that is not valid UTF-8 is carried as the code unit kEscapeBase + b.
constexpr uint32_t kEscapeBase = 0xDC00;
constexpr uint32_t kEscapeFirst = 0xDC80;
constexpr uint32_t kEscapeLast = 0xDCFF;

bool IsSupportedCodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool IsSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Code-page conversions: escapes back to their bytes, and the caller's choice for the rest.
Utf8Encoding CodePageEncoding(Unmappable mode, char defaultChar)
{
    Utf8Encoding rules;
    rules.escapesAsBytes = true;
    rules.unmappable = mode;
    rules.defaultChar = defaultChar;
    return rules;
}

Utf8Decoding CodePageDecoding(bool strict)
{
    Utf8Decoding rules;
    rules.invalid = strict ? InvalidUtf8::Fail : InvalidUtf8::Escape;
    return rules;
}

}  // namespace

size_t DecodeUtf8Char(const unsigned char* s, size_t n, bool surrogates, uint32_t* codePoint)
{
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;  // shorter forms are overlong
        if (b0 == 0xED && !surrogates)
            high = 0x9F;  // U+D800..U+DFFF are not characters
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;  // overlong
        if (b0 == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (n < length || s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(s[i]))
            return 0;
    }
    uint32_t value = b0 & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (s[i] & 0x3F);
    *codePoint = value;
    return length;
}

bool DecodeUtf8(std::string_view bytes, const Utf8Decoding& rules, std::wstring* out)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    out->clear();
    out->reserve(n);
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII, most of any text handed here, go over without decoding.
        size_t ascii = i;
        while (ascii < n && s[ascii] < 0x80)
            ++ascii;
        if (ascii > i) {
            size_t at = out->size();
            out->resize(at + (ascii - i));
            WCHAR* to = out->data() + at;
            for (; i < ascii; ++i)
                *to++ = static_cast<WCHAR>(s[i]);
            continue;
        }
        uint32_t codePoint;
        size_t length = DecodeUtf8Char(s + i, n - i, rules.surrogatePairs, &codePoint);
        if (length != 0 && !IsSurrogate(codePoint)) {
            out->push_back(static_cast<WCHAR>(codePoint));
            i += length;
            continue;
        }
        if (length != 0) {
            // An encoded surrogate (only with surrogatePairs): a high one and a low one after
            // it make one character; anything else is one invalid sequence of three bytes.
            uint32_t low;
            if (codePoint <= 0xDBFF && i + length < n &&
                DecodeUtf8Char(s + i + length, n - i - length, true, &low) == 3 && low >= 0xDC00 &&
                low <= 0xDFFF) {
                out->push_back(
                    static_cast<WCHAR>(0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00)));
                i += 2 * length;
                continue;
            }
        } else {
            length = 1;
        }
        switch (rules.invalid) {
            case InvalidUtf8::Fail:
                return false;
            case InvalidUtf8::Replace:
                out->push_back(static_cast<WCHAR>(kReplacementCharacter));
                break;
            case InvalidUtf8::Escape:
                for (size_t k = 0; k < length; ++k)
                    out->push_back(static_cast<WCHAR>(kEscapeBase + s[i + k]));
                break;
        }
        i += length;
    }
    return true;
}

bool AppendUtf8(uint32_t c, const Utf8Encoding& rules, std::string* out, bool* usedDefault)
{
    if (rules.escapesAsBytes && c >= kEscapeFirst && c <= kEscapeLast) {
        out->push_back(static_cast<char>(c - kEscapeBase));
        return true;
    }
    if (IsSurrogate(c) || c > 0x10FFFF || (c == 0 && rules.nulUnmappable)) {
        switch (rules.unmappable) {
            case Unmappable::Fail:
                return false;
            case Unmappable::Replace:
                c = kReplacementCharacter;
                break;
            case Unmappable::DefaultChar:
                out->push_back(rules.defaultChar);
                if (usedDefault)
                    *usedDefault = true;
                return true;
        }
    }
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return true;
}

bool EncodeUtf8(std::wstring_view text, const Utf8Encoding& rules, std::string* out,
                bool* usedDefault)
{
    out->clear();
    out->reserve(text.size());
    if (usedDefault)
        *usedDefault = false;
    for (WCHAR ch : text) {
        // ASCII but NUL (which the rules may refuse) is itself.
        if (ch > 0 && ch < 0x80) {
            out->push_back(static_cast<char>(ch));
            continue;
        }
        if (!AppendUtf8(static_cast<uint32_t>(ch), rules, out, usedDefault))
            return false;
    }
    return true;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string bytes;
    EncodeUtf8(text, Utf8Encoding(), &bytes);
    return bytes;
}

std::wstring AnsiToWide(const std::string& bytes)
{
    std::wstring text;
    DecodeUtf8(bytes, CodePageDecoding(false), &text);
    return text;
}

std::string WideToAnsi(const std::wstring& text)
{
    std::string bytes;
    EncodeUtf8(text, CodePageEncoding(Unmappable::DefaultChar, '?'), &bytes);
    return bytes;
}

std::wstring Utf16LeToWide(const void* data, size_t bytes)
{
    std::wstring text;
    if (!data)
        return text;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t units = bytes / 2;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            uint32_t next = p[2 * i + 2] | (uint32_t(p[2 * i + 3]) << 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                text.push_back(
                    static_cast<WCHAR>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
                ++i;
                continue;
            }
        }
        text.push_back(static_cast<WCHAR>(unit));
    }
    return text;
}

std::string WideToUtf16Le(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    auto put = [&bytes](uint32_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    };
    for (WCHAR ch : text) {
        uint32_t c = static_cast<uint32_t>(ch);
        if (c > 0x10FFFF) {
            put(kReplacementCharacter);
        } else if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return bytes;
}

}  // namespace platform

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                        LPWSTR wideChar, int cchWideChar)
{
    if (!platform::IsSupportedCodePage(codePage) || !multiByte || cbMultiByte == 0 ||
        cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !wideChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : size_t(cbMultiByte);
    // Plain ASCII, most text handed here, is one code unit a byte: counted and copied without
    // a decoded copy of its own (a long script would be decoded twice, to count and to convert).
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(multiByte);
    if (length <= size_t(INT_MAX) &&
        std::all_of(bytes, bytes + length, [](unsigned char b) { return b < 0x80; })) {
        if (cchWideChar == 0)
            return static_cast<int>(length);
        if (length > size_t(cchWideChar)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::copy(bytes, bytes + length, wideChar);
        return static_cast<int>(length);
    }
    std::wstring text;
    if (!platform::DecodeUtf8(std::string_view(multiByte, length),
                              platform::CodePageDecoding((flags & MB_ERR_INVALID_CHARS) != 0),
                              &text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (text.size() > size_t(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(text.size());
    if (cchWideChar == 0)
        return needed;
    if (needed > cchWideChar) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(wideChar, text.data(), text.size());
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar,
                        LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar)
{
    // As on Windows, UTF-8 has no default character: both arguments must be null for it.
    if (!platform::IsSupportedCodePage(codePage) || !wideChar || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !multiByte) ||
        (codePage == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = cchWideChar == -1 ? std::wcslen(wideChar) + 1 : size_t(cchWideChar);
    platform::Unmappable mode = platform::Unmappable::DefaultChar;
    if (flags & WC_ERR_INVALID_CHARS) {
        mode = platform::Unmappable::Fail;
    } else if (codePage == CP_UTF8) {
        mode = platform::Unmappable::Replace;
    }
    std::string bytes;
    bool usedDefault = false;
    if (!platform::EncodeUtf8(std::wstring_view(wideChar, length),
                              platform::CodePageEncoding(mode, defaultChar ? defaultChar[0] : '?'),
                              &bytes, &usedDefault)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    if (bytes.size() > size_t(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(bytes.size());
    if (cbMultiByte == 0)
        return needed;
    if (needed > cbMultiByte) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multiByte, bytes.data(), bytes.size());
    return needed;
}

int CompareStringOrdinal(LPCWSTR string1, int count1, LPCWSTR string2, int count2, BOOL ignoreCase)
{
    if (!string1 || !string2 || count1 < -1 || count2 < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length1 = count1 == -1 ? std::wcslen(string1) : size_t(count1);
    const size_t length2 = count2 == -1 ? std::wcslen(string2) : size_t(count2);
    const size_t common = std::min(length1, length2);
    for (size_t i = 0; i < common; ++i) {
        WCHAR a = string1[i], b = string2[i];
        if (a != b && ignoreCase) {
            a = platform::FoldCase(a);
            b = platform::FoldCase(b);
        }
        if (a != b)
            return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    if (length1 != length2)
        return length1 < length2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    return CSTR_EQUAL;
}
