/* Preloaded into ffplay by the renderer benchmark, which runs ffplay with `-stats` and SDL's
 * dummy video and audio drivers. It does two things.
 *
 * It writes a record of the playback to the file named by KV_FFPLAY_RECORD, one line per event
 * in the order they happen, times on CLOCK_MONOTONIC in nanoseconds:
 *   "P <time> <drawn>"   a new picture presented: the renderer presents after a texture was
 *                        filled from a decoded frame (presents of a picture already shown,
 *                        such as a window's refresh, are not new pictures); <drawn> is when
 *                        ffplay began to draw it (its clear of the window, right after it took
 *                        the picture from its queue), so that the present less that time is
 *                        what the drawing took;
 *   "S <time> <status>"  a status line of -stats, as ffplay prints it to stderr.
 * ffplay writes both from its one display thread, so a status line belongs to the last picture
 * recorded before it.
 *
 * When KV_FFPLAY_PACED_AUDIO is set, it also stands in for the sound device: SDL's dummy audio
 * driver sleeps a whole number of milliseconds after each buffer, so its sound clock runs about
 * 1 % fast against the real one (42 ms for a buffer of 42.67 ms at 48 kHz), and ffplay, which
 * lets the picture drift up to 40 ms from the sound before it corrects, would sit behind its
 * sound for the harness's sake. The stand-in asks ffplay's callback for buffer k at k buffers'
 * duration after the start on CLOCK_MONOTONIC, catching up at once after a hold-up as a sound
 * card keeps playing: the pace of the benchmark's own null sound device. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ffplay_textures.h"

static int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* ---- The record. Written from ffplay's display thread only. */

static int g_record = -1;
static int g_recordOpened;
static int64_t g_drawStarted; /* the last clear of the window */

static void Record(const char* kind, const char* text)
{
    if (!g_recordOpened) {
        g_recordOpened = 1;
        const char* path = getenv("KV_FFPLAY_RECORD");
        if (path)
            g_record = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (g_record < 0)
        return;
    char line[512];
    int length = snprintf(line, sizeof line, "%s %lld%s%s\n", kind, (long long)Now(),
                          text ? " " : "", text ? text : "");
    if (length <= 0)
        return;
    if (length >= (int)sizeof line)
        length = sizeof line - 1;
    /* The status line ends in a carriage return; the record keeps one line per event. */
    for (int i = 0; i < length - 1; ++i)
        if (line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';
    line[length - 1] = '\n';
    ssize_t written = write(g_record, line, (size_t)length);
    (void)written;
}

int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch)
{
    typedef int (*Next)(SDL_Texture*, const SDL_Rect*, void**, int*);
    static Next next;
    if (!next)
        next = (Next)dlsym(RTLD_NEXT, "SDL_LockTexture");
    g_filled = 1;
    return next ? next(texture, rect, pixels, pitch) : -1;
}

int SDL_RenderClear(SDL_Renderer* renderer)
{
    typedef int (*Next)(SDL_Renderer*);
    static Next next;
    if (!next)
        next = (Next)dlsym(RTLD_NEXT, "SDL_RenderClear");
    g_drawStarted = Now();
    return next ? next(renderer) : -1;
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    PresentOnward(renderer);
    if (g_filled) {
        char drawn[32];
        snprintf(drawn, sizeof drawn, "%lld", (long long)g_drawStarted);
        Record("P", drawn);
    }
    g_filled = 0;
}

/* ffplay prints its status line with fprintf(stderr, "%s", line), fortified. */
int __fprintf_chk(FILE* stream, int flag, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (stream == stderr && strcmp(format, "%s") == 0) {
        va_list copy;
        va_copy(copy, arguments);
        Record("S", va_arg(copy, const char*));
        va_end(copy);
    }
    (void)flag;
    const int result = vfprintf(stream, format, arguments);
    va_end(arguments);
    return result;
}

/* ---- The paced sound device. Its state is guarded by g_audioLock. */

static pthread_mutex_t g_audioLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_audioChanged = PTHREAD_COND_INITIALIZER;
static SDL_AudioSpec g_spec;
static int g_audioOpen;
static int g_audioPaused = 1;
static int g_audioStop;
static pthread_t g_audioThread;
static const SDL_AudioDeviceID kPacedDevice = 2;

static int PacedAsked(void)
{
    return getenv("KV_FFPLAY_PACED_AUDIO") != NULL;
}

static void* PaceLoop(void* unused)
{
    (void)unused;
    Uint8* buffer = malloc(g_spec.size ? g_spec.size : 1);
    pthread_mutex_lock(&g_audioLock);
    while (!g_audioStop) {
        if (g_audioPaused) {
            pthread_cond_wait(&g_audioChanged, &g_audioLock);
            continue;
        }
        /* Playing: buffer k is due k buffers after the start (or the last resume). */
        const int64_t start = Now();
        for (int64_t k = 0; !g_audioStop && !g_audioPaused; ++k) {
            const int64_t due = start + k * (int64_t)g_spec.samples * 1000000000 / g_spec.freq;
            pthread_mutex_unlock(&g_audioLock);
            const struct timespec at = {(time_t)(due / 1000000000), (long)(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) != 0) {
            }
            memset(buffer, g_spec.silence, g_spec.size);
            g_spec.callback(g_spec.userdata, buffer, (int)g_spec.size);
            pthread_mutex_lock(&g_audioLock);
        }
    }
    pthread_mutex_unlock(&g_audioLock);
    free(buffer);
    return NULL;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int capture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowedChanges)
{
    typedef SDL_AudioDeviceID (*Next)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    if (!PacedAsked() || capture || !desired || !desired->callback || desired->freq <= 0 ||
        desired->samples == 0 || desired->channels == 0) {
        Next next = (Next)dlsym(RTLD_NEXT, "SDL_OpenAudioDevice");
        return next ? next(device, capture, desired, obtained, allowedChanges) : 0;
    }
    pthread_mutex_lock(&g_audioLock);
    if (g_audioOpen) {
        pthread_mutex_unlock(&g_audioLock);
        return 0;
    }
    g_spec = *desired;
    g_spec.size = (Uint32)g_spec.samples * g_spec.channels * (SDL_AUDIO_BITSIZE(g_spec.format) / 8);
    g_spec.silence = SDL_AUDIO_ISSIGNED(g_spec.format) ? 0 : 0x80;
    g_audioPaused = 1;
    g_audioStop = 0;
    if (pthread_create(&g_audioThread, NULL, PaceLoop, NULL) != 0) {
        pthread_mutex_unlock(&g_audioLock);
        return 0;
    }
    g_audioOpen = 1;
    if (obtained)
        *obtained = g_spec;
    pthread_mutex_unlock(&g_audioLock);
    return kPacedDevice;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID id, int pause)
{
    typedef void (*Next)(SDL_AudioDeviceID, int);
    pthread_mutex_lock(&g_audioLock);
    if (id != kPacedDevice || !g_audioOpen) {
        pthread_mutex_unlock(&g_audioLock);
        Next next = (Next)dlsym(RTLD_NEXT, "SDL_PauseAudioDevice");
        if (next)
            next(id, pause);
        return;
    }
    g_audioPaused = pause != 0;
    pthread_cond_broadcast(&g_audioChanged);
    pthread_mutex_unlock(&g_audioLock);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id)
{
    typedef void (*Next)(SDL_AudioDeviceID);
    pthread_mutex_lock(&g_audioLock);
    if (id != kPacedDevice || !g_audioOpen) {
        pthread_mutex_unlock(&g_audioLock);
        Next next = (Next)dlsym(RTLD_NEXT, "SDL_CloseAudioDevice");
        if (next)
            next(id);
        return;
    }
    g_audioStop = 1;
    pthread_cond_broadcast(&g_audioChanged);
    pthread_mutex_unlock(&g_audioLock);
    pthread_join(g_audioThread, NULL);
    pthread_mutex_lock(&g_audioLock);
    g_audioOpen = 0;
    pthread_mutex_unlock(&g_audioLock);
}
