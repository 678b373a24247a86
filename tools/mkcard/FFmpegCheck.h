// FFmpeg's errors as mkcard reports them. Every FFmpeg object mkcard creates is held by one of
// the layer's owners (platform/ffmpeg.h), so an error thrown half-way through writing a
// recording leaks nothing.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/ffmpeg.h"

namespace mkcard {

// FFmpeg's text for an error code, for messages.
inline std::string AvErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// Throws a runtime_error naming the failed step when err is negative; returns err otherwise.
inline int AvCheck(int err, const std::string& what)
{
    if (err < 0)
        throw std::runtime_error(what + ": " + AvErrorText(err));
    return err;
}

// Opens a file for reading with libavformat; the result is null and *err negative on failure.
inline platform::ffmpeg::InputContextPtr OpenInput(const std::string& path, int* err)
{
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err)
        *err = rc;
    return platform::ffmpeg::InputContextPtr(rc < 0 ? nullptr : raw);
}

}  // namespace mkcard
