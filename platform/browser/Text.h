// Text between the script engine, Cairo and COM: the layer's UTF-8 (kernel/text.h) with the
// script engine's own rule that a character above U+FFFF may also come as two encoded
// surrogates (CESU-8).
#pragma once

#include <string>
#include <string_view>

#include "../kernel/text.h"

namespace platform::browser {

// UTF-8, also with surrogate pairs encoded one by one, to wide text; bytes that are no such
// text, and lone surrogates, become U+FFFD.
inline std::wstring Utf8ToWide(std::string_view text)
{
    Utf8Decoding rules;
    rules.surrogatePairs = true;
    std::wstring wide;
    DecodeUtf8(text, rules, &wide);
    return wide;
}

// Wide text to valid UTF-8 (platform::WideToUtf8): surrogates and values above U+10FFFF become
// U+FFFD, so that the engine and Cairo never see anything else.
using platform::WideToUtf8;

}  // namespace platform::browser
