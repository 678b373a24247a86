// The viewer's built-in languages, in the order the Setting menu lists them: the name the
// settings file and the language resources use, the menu item's command id and the key of the
// item's text in the language texts.
#pragma once

#include "platform/base.h"
#include "res/resource.h"

struct LanguageEntry {
    const WCHAR* name;
    UINT id;
    const WCHAR* textKey;
};

inline constexpr LanguageEntry kLanguages[] = {
    {L"english", ID_BOX_LANG_ENGLISH, L"IDS_STRING_K_091"},
    {L"korean", ID_BOX_LANG_KOREAN, L"IDS_STRING_K_092"},
    {L"spanish", ID_BOX_LANG_SPANISH, L"IDS_STRING_K_093"},
    {L"chinesesimplified", ID_BOX_LANG_CHINESESIMPLIFIED, L"IDS_STRING_K_094"},
    {L"portuguese", ID_BOX_LANG_PORTUGUESE, L"IDS_STRING_K_098"},
    {L"french", ID_BOX_LANG_FRENCH, L"IDS_STRING_K_099"},
    {L"russian", ID_BOX_LANG_RUSSIAN, L"IDS_STRING_K_100"},
    {L"german", ID_BOX_LANG_GERMAN, L"IDS_STRING_K_108"},
    {L"italian", ID_BOX_LANG_ITALIAN, L"IDS_STRING_K_109"},
    {L"japanese", ID_BOX_LANG_JAPANESE, L"IDS_STRING_K_110"},
    {L"chinesetraditional", ID_BOX_LANG_CHINESETRADITIONAL, L"IDS_STRING_K_111"},
};
