// Where the sound renderer's sound goes, on its own: a device SDL cannot open leaves the sound to
// the null device and leaves the program's standard error as it was, whatever the sound
// library underneath SDL had to say about it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "AudioOutput.h"
#include "TempFolder.h"

namespace {

// Sends this process's standard error into a file until the object ends.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::string& file) : m_file(file)
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    ~StandardErrorCapture() { Restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Puts standard error back and returns what was written meanwhile.
    std::string Restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
        std::ifstream in(m_file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_file;
    int m_saved = -1;
};

TEST(AudioOutput, ADeviceThatCannotOpenWritesNothingToStandardError)
{
    // SDL's ALSA driver asked for a device that does not exist fails on any machine, with a
    // sound card or without one, as the default device fails where there is no card.
    unsetenv("PLATFORM_AUDIO");
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "kv_no_such_device", 1);
    testsupport::TempFolder folder("audio");
    StandardErrorCapture capture(folder.Native("stderr.txt"));
    bool opened = false;
    bool real = true;
    {
        sysfilters::CAudioOutput output;
        opened = output.Open(48000, 2, [](int16_t* frames, int count) {
            std::fill(frames, frames + count * 2, int16_t(0));
        });
        real = output.IsReal();
    }
    const std::string errors = capture.Restore();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("AUDIODEV");
    EXPECT_TRUE(opened);
    EXPECT_FALSE(real) << "the null device stands in";
    EXPECT_EQ(errors, "");
}

}  // namespace
