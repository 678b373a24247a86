// A fresh folder for one test, removed with everything in it when the object ends.
#pragma once

#include <stdlib.h>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/kernel.h"

namespace testsupport {

// Made under $KV_BUILD_DIR/tmp (the build tree, which ctest names), else under the system's
// temporary folder, with the tag in its name; its path is canonical. Entries a test made
// read-only are removed as well.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "test")
    {
        namespace fs = std::filesystem;
        const char* build = std::getenv("KV_BUILD_DIR");
        std::error_code error;
        const fs::path base = build ? fs::path(build) / "tmp" : fs::temp_directory_path(error);
        fs::create_directories(base, error);
        std::string pattern = (base / (tag + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            m_path = fs::canonical(pattern, error);
        EXPECT_FALSE(m_path.empty()) << "cannot create a temporary folder under " << base;
    }
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        if (m_path.empty())
            return;
        std::error_code error;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(m_path, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path Path(const std::string& name) const { return m_path / name; }
    // The folder, or an entry in it, as a native path.
    std::string Native() const { return m_path.string(); }
    std::string Native(const std::string& name) const { return (m_path / name).string(); }
    // The same in the Windows form the code under test takes.
    std::wstring Windows() const { return platform::ToWindowsPath(Native()); }
    std::wstring Windows(const std::string& name) const
    {
        return platform::ToWindowsPath(Native(name));
    }
    // The names in the folder itself.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, error))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
