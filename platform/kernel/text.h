// UTF-8 for the whole layer: the code pages (text.cpp), the registry's hive files, face names
// for fontconfig, and the browser's script engine, Cairo and HTML. There is one encoder and one
// decoder; what their callers need differently at the edges (the code pages' byte escapes,
// surrogates, values above U+10FFFF, NUL, the script engine's encoded surrogate pairs) is
// chosen through the rules below.
//
// Wide text holds one character per WCHAR (32 bits). The code pages carry a byte b that is not
// valid UTF-8 as the code unit U+DC00 + b (U+DC80..U+DCFF), which is a surrogate and so never
// the result of decoding valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base.h"

namespace platform {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// Wide text to UTF-8

// What becomes of a character that has no UTF-8 form: a surrogate (U+D800..U+DFFF, the escapes
// included unless they are kept as bytes), a value above U+10FFFF, and NUL when the rules say
// so.
enum class Unmappable {
    Fail,         // the conversion fails
    Replace,      // U+FFFD is written
    DefaultChar,  // the rules' default character is written
};

struct Utf8Encoding {
    // U+DC80..U+DCFF become the byte they stand for (the code pages' round trip). Without it
    // the result is always valid UTF-8, as libraries that read it require.
    bool escapesAsBytes = false;
    // NUL, too, has no form (a character reference to U+0000 in HTML stands for U+FFFD).
    bool nulUnmappable = false;
    Unmappable unmappable = Unmappable::Replace;
    char defaultChar = '?';
};

// Appends the UTF-8 of one code unit of wide text to *out. Returns false, having written
// nothing, only when the character has no form and the rules say Unmappable::Fail; sets
// *usedDefault (when given) when it wrote the default character.
bool AppendUtf8(uint32_t c, const Utf8Encoding& rules, std::string* out,
                bool* usedDefault = nullptr);

// Wide text to UTF-8: *out is replaced. Returns false (with *out incomplete) only for
// Unmappable::Fail; *usedDefault (when given) tells whether a default character was written.
PLATFORM_API bool EncodeUtf8(std::wstring_view text, const Utf8Encoding& rules, std::string* out,
                             bool* usedDefault = nullptr);

// Wide text to valid UTF-8 by the default rules: U+FFFD for every surrogate (escapes too) and
// every value above U+10FFFF; NUL stays NUL.
PLATFORM_API std::string WideToUtf8(std::wstring_view text);

// ---------------------------------------------------------------------------------------------
// UTF-8 to wide text

// What becomes of a byte that does not belong to a valid, shortest-form sequence (a stray
// continuation byte, a truncated sequence, an overlong form, an encoded surrogate that is not
// taken as one, a value above U+10FFFF).
enum class InvalidUtf8 {
    Fail,     // the conversion fails
    Escape,   // each such byte b becomes U+DC00 + b (the code pages' round trip)
    Replace,  // each such byte becomes U+FFFD
};

struct Utf8Decoding {
    InvalidUtf8 invalid = InvalidUtf8::Replace;
    // Encoded surrogates (CESU-8, as the script engine keeps characters above U+FFFF): a high
    // one followed by a low one is joined into its character; a lone one is one invalid
    // sequence (a single U+FFFD with InvalidUtf8::Replace, its three bytes with Escape).
    bool surrogatePairs = false;
};

// Decodes the one sequence that starts at s[0] (n >= 1 bytes available): returns its length
// (1..4) and stores the code point, or returns 0 when s[0] starts no valid shortest-form
// sequence. With `surrogates`, encoded surrogates (ED A0..BF xx) are sequences too and give
// their surrogate code point.
size_t DecodeUtf8Char(const unsigned char* s, size_t n, bool surrogates, uint32_t* codePoint);

// UTF-8 to wide text: *out is replaced. Returns false (with *out incomplete) only for
// InvalidUtf8::Fail.
PLATFORM_API bool DecodeUtf8(std::string_view bytes, const Utf8Decoding& rules, std::wstring* out);

}  // namespace platform
