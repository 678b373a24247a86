#include "AudioOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace sysfilters {

namespace {

bool NullAsked()
{
    const char* choice = std::getenv("PLATFORM_AUDIO");
    return choice && std::strcmp(choice, "null") == 0;
}

// ALSA writes its own error messages to standard error: a machine without a sound card gets
// eight lines from every device that SDL tries to open. The failure itself reaches us through
// SDL, and the null device stands in, so the messages are dropped. SDL loads the same ALSA
// library that this module links, so the handler covers SDL's use of it.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// SDL's audio subsystem is started by the first open that wants it and kept for the rest of the
// process. Quitting it joins the driver's device-watching thread, which sleeps in steps of
// 100 ms (ALSA's does), so a subsystem started and quit with every device would make every
// start and stop of a graph wait up to that long. False while SDL has no audio driver; the
// next open tries again.
bool SdlAudioStarted()
{
    static std::mutex lock;
    static bool started = false;  // guarded by lock
    std::lock_guard<std::mutex> guard(lock);
    if (!started) {
        snd_lib_error_set_handler(&DropAlsaMessage);
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return started;
}

}  // namespace

CAudioOutput::~CAudioOutput()
{
    Close();
}

bool CAudioOutput::Open(int sampleRate, int channels, Pull pull)
{
    Close();
    m_pull = std::move(pull);
    m_sampleRate = sampleRate;
    m_channels = channels;
    if (!NullAsked() && SdlAudioStarted()) {
        SDL_AudioSpec want{};
        want.freq = sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;
        want.callback = &CAudioOutput::SdlCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the device plays.
        m_sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_sdlDevice != 0) {
            SDL_PauseAudioDevice(m_sdlDevice, 0);
            m_open = true;
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_nullLock);
        m_stopNull = false;
    }
    try {
        m_nullThread = std::thread([this] { NullLoop(); });
    } catch (...) {
        return false;
    }
    m_open = true;
    return true;
}

void CAudioOutput::Close()
{
    if (m_sdlDevice != 0) {
        SDL_CloseAudioDevice(m_sdlDevice);  // waits for a callback under way
        m_sdlDevice = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_nullLock);
        m_stopNull = true;
    }
    m_nullStop.notify_all();
    if (m_nullThread.joinable())
        m_nullThread.join();
    m_open = false;
}

void CAudioOutput::SdlCallback(void* self, unsigned char* stream, int bytes)
{
    auto* output = static_cast<CAudioOutput*>(self);
    const int frameBytes = output->m_channels * 2;
    output->m_pull(reinterpret_cast<int16_t*>(stream), bytes / frameBytes);
}

void CAudioOutput::NullLoop()
{
    pthread_setname_np(pthread_self(), "kv-audio-null");
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    long long consumed = 0;  // frames handed to pull since begin
    std::vector<int16_t> buffer;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_nullLock);
            if (m_nullStop.wait_for(guard, std::chrono::milliseconds(10),
                                    [this] { return m_stopNull; }))
                return;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const long long due = static_cast<long long>(elapsed * m_sampleRate);
        const int count = static_cast<int>(std::min<long long>(due - consumed, m_sampleRate));
        if (count <= 0)
            continue;
        buffer.assign(size_t(count) * size_t(m_channels), 0);
        m_pull(buffer.data(), count);
        consumed += count;
    }
}

}  // namespace sysfilters
