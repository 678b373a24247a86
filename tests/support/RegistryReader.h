// Reading what the code under test left in the registry, without going through that code.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel.h"

namespace testsupport {

// A value's bytes (at most 4096) and, when asked, its type; empty when the key or the value is
// missing.
inline std::vector<BYTE> ReadRegistryValue(HKEY root, const std::wstring& path, LPCWSTR name,
                                           DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(4096);
    DWORD size = DWORD(data.size());
    DWORD valueType = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &valueType, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {};
    if (type)
        *type = valueType;
    data.resize(size);
    return data;
}

// A REG_SZ value's text without its ending zero; `missing` when the key or the value is missing
// or the value is of another type.
inline std::wstring ReadRegistryString(HKEY root, const std::wstring& path, LPCWSTR name,
                                       const std::wstring& missing = L"<missing>")
{
    DWORD type = 0;
    const std::vector<BYTE> bytes = ReadRegistryValue(root, path, name, &type);
    if (bytes.empty() || type != REG_SZ)
        return missing;
    std::wstring text(reinterpret_cast<const WCHAR*>(bytes.data()), bytes.size() / sizeof(WCHAR));
    if (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

// Whether the key exists.
inline bool RegistryKeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace testsupport
