// Helpers shared by the UI foundation's tests: the temporary folder of tests/support, raw file
// bytes, UTF-16LE text with its byte-order mark, and a file-size limit that makes writes fail.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/kernel.h"

namespace testsupport {

inline void WriteBytes(const std::string& nativePath, const std::string& bytes)
{
    std::ofstream(nativePath, std::ios::binary) << bytes;
}

// The file's bytes; "<none>" when it cannot be opened.
inline std::string ReadBytes(const std::string& nativePath)
{
    std::ifstream in(nativePath, std::ios::binary);
    if (!in)
        return "<none>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Text as an ini file written by the system: FF FE, then UTF-16LE.
inline std::string Utf16File(const std::wstring& text)
{
    return "\xFF\xFE" + platform::WideToUtf16Le(text);
}

// While it lives, no file of this process may grow beyond the limit: writes past it fail (with
// EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved;
    void (*m_savedHandler)(int);
};

}  // namespace testsupport
