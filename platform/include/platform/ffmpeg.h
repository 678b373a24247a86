// Owners for FFmpeg objects: each std::unique_ptr frees its object with the call FFmpeg pairs
// with its allocation, so that every exit path releases it exactly once. Not part of Windows,
// and header-only: libplatform does not link FFmpeg, so whoever includes this links it.
// It lives in the layer because the layer's system filters are the lowest users of FFmpeg and
// every folder above (filtercore, the filters, the tools, tests, benchmarks) may include it.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace platform::ffmpeg {

// An input context opened by avformat_open_input.
struct InputContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An output context from avformat_alloc_output_context2; closes its file when one was opened.
struct OutputContextCloser {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
// A custom I/O context from avio_alloc_context, with its buffer: the one it was given or the
// one FFmpeg put in its place. The format context using it must be closed first.
struct IoContextFreer {
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextCloser>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFreer>;

// The URL for a native path: the file protocol is named explicitly, so that a name holding a
// colon is never taken for another protocol.
inline std::string FileUrl(const std::string& nativePath)
{
    return "file:" + nativePath;
}

}  // namespace platform::ffmpeg
