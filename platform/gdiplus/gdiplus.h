// Shared inside the GDI+ part of the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gdiplus.h"

namespace platform::gdiplus {

// True while at least one GdiplusStartup token is outstanding. Any thread.
bool IsStarted();

// The largest picture a Bitmap decodes: pixels per side and pixels in all.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

// A decoded picture: straight ARGB (0xAARRGGBB), row after row from the top.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<Gdiplus::ARGB[]> pixels;
};

// Asked before each step of a decoding (a piece of the file read, a row decoded), on the
// decoding's thread: false ends the decoding there.
using DecodeStep = bool (*)(const void* context);

// Decodes a whole PNG file held in memory. Ok and the picture, or InvalidParameter (not a PNG,
// damaged, truncated) or OutOfMemory (too large, see above), or GenericError when `step` (if
// given, with `context`) ended it; never throws, whatever the bytes. Compressed data past the
// picture's last row is never inflated, so the work is bounded by the file's size and the
// picture's.
Gdiplus::Status DecodePng(const uint8_t* data, size_t size, Picture* picture,
                          DecodeStep step = nullptr, const void* context = nullptr);

}  // namespace platform::gdiplus
