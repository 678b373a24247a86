// One folder's entries, read once, for a scan that asks about many names in it.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel.h"

// The entries of one folder as a single search ("*.*") lists them, with the names looked up in
// memory without regard to case, as the file calls resolve a name on a card. Asking the file
// system whether an absent name exists reads the whole folder to compare it without regard to
// case; a scan that asks that once for each of n files would read the folder n times, where
// this reads it once and answers each question in about log n comparisons.
//
// A listing is a snapshot: it does not follow later changes of the folder, so it lives only as
// long as the one scan of the folder that made it.
class CFolderListing {
public:
    struct Entry {
        std::wstring name;  // as listed
        std::wstring path;  // the folder, a backslash and the name
        ULONGLONG length;   // bytes; 0 for a folder
        BOOL directory;
    };

    // Lists the folder (a path without trailing backslash). A folder that does not exist or
    // cannot be read lists nothing.
    explicit CFolderListing(const std::wstring& folder);

    // Every entry but "." and "..", in listing order.
    const std::vector<Entry>& Entries() const { return m_entries; }

    // The path under which the file calls find `name` in this folder: the entry of exactly
    // that name, else the one equal to it without regard to case (on a file system that holds
    // several such, the first in byte order of their Linux names). Empty when there is none.
    std::wstring Resolve(const std::wstring& name) const;

private:
    // Orders m_byName: by name without regard to case, then by Linux name.
    bool Before(size_t a, size_t b) const;

    std::vector<Entry> m_entries;
    std::vector<std::string> m_native;  // each entry's name in the system code page
    std::vector<size_t> m_byName;       // indices of m_entries in the order of Before
};
