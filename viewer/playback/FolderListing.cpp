/*
 * Reads one folder once with an MFC file search, keeping each entry's name as listed and also
 * converted to the system code page, then sorts an index by case-insensitive name, using the
 * converted name to break ties. Resolve binary-searches that index for the run of names equal to
 * the wanted one regardless of case.
 */
#include "playback/FolderListing.h"

#include <algorithm>

#include "platform/mfc.h"

namespace {

int CompareNoCase(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE);
}

}  // namespace

CFolderListing::CFolderListing(const std::wstring& folder)
{
    CFileFind finder;
    BOOL more = finder.FindFile((folder + L"\\*.*").c_str());
    while (more) {
        // FindNextFile has to be called before the first entry can be read; its result only says
        // whether another entry follows, so the last entry is still stored.
        more = finder.FindNextFile();
        if (finder.IsDots())
            continue;
        m_entries.push_back(
            {finder.GetFileName(), finder.GetFilePath(), finder.GetLength(), finder.IsDirectory()});
        m_native.push_back(platform::WideToAnsi(m_entries.back().name));
    }
    m_byName.resize(m_entries.size());
    for (size_t i = 0; i < m_byName.size(); ++i)
        m_byName[i] = i;
    // The file search lists names in this order already, as a rule; a check costs one
    // comparison a name where sorting costs about log n.
    auto before = [this](size_t a, size_t b) { return Before(a, b); };
    if (!std::is_sorted(m_byName.begin(), m_byName.end(), before))
        std::sort(m_byName.begin(), m_byName.end(), before);
}

bool CFolderListing::Before(size_t a, size_t b) const
{
    const int order = CompareNoCase(m_entries[a].name, m_entries[b].name);
    if (order != CSTR_EQUAL)
        return order == CSTR_LESS_THAN;
    return m_native[a] < m_native[b];
}

std::wstring CFolderListing::Resolve(const std::wstring& name) const
{
    auto first = std::lower_bound(
        m_byName.begin(), m_byName.end(), name, [this](size_t index, const std::wstring& wanted) {
            return CompareNoCase(m_entries[index].name, wanted) == CSTR_LESS_THAN;
        });
    auto found = m_byName.end();
    for (auto it = first;
         it != m_byName.end() && CompareNoCase(m_entries[*it].name, name) == CSTR_EQUAL; ++it) {
        // An exact match wins; otherwise the run's first entry is kept, lowest by converted bytes:
        // asked for "readme.txt" with "README.txt" and "Readme.TXT" present, 'E' (0x45) sorts
        // before 'e' (0x65), so "README.txt" is returned.
        if (m_entries[*it].name == name)
            return m_entries[*it].path;
        if (found == m_byName.end())
            found = it;
    }
    return found == m_byName.end() ? std::wstring() : m_entries[*found].path;
}
