// Where the sound renderer's sound goes: an SDL2 audio device, or the null device, which
// consumes sound in real time and plays nothing. PLATFORM_AUDIO=null chooses the null device;
// without it SDL's default device is opened, and the null device stands in when SDL has none.
// SDL's audio subsystem, once an open has started it, stays started for the rest of the process,
// so its driver is the one SDL chose then; opening and closing a device costs no more than that.
//
// The device pulls: `pull` is called on the device's thread (SDL's audio thread, or the null
// device's own "kv-audio-null") with a buffer of interleaved 16-bit frames to fill completely.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sysfilters {

class CAudioOutput {
public:
    using Pull = std::function<void(int16_t* frames, int count)>;

    CAudioOutput() = default;
    ~CAudioOutput();
    CAudioOutput(const CAudioOutput&) = delete;
    CAudioOutput& operator=(const CAudioOutput&) = delete;

    // Opens a device for the rate and channels and starts pulling; false when not even the
    // null device could start (a thread could not be made). Closes an open one first.
    bool Open(int sampleRate, int channels, Pull pull);
    // Stops pulling and closes the device; once it returns `pull` is not called again.
    void Close();
    bool IsOpen() const { return m_open; }
    // True when SDL audio plays the sound.
    bool IsReal() const { return m_sdlDevice != 0; }

private:
    static void SdlCallback(void* self, unsigned char* stream, int bytes);
    void NullLoop();

    Pull m_pull;
    int m_channels = 0;
    int m_sampleRate = 0;
    bool m_open = false;
    unsigned m_sdlDevice = 0;  // SDL_AudioDeviceID, 0 for the null device
    std::mutex m_nullLock;
    std::condition_variable m_nullStop;  // wakes the null device's thread for Close
    bool m_stopNull = false;             // m_nullLock
    std::thread m_nullThread;
};

}  // namespace sysfilters
