// A decoded picture for a page's images: premultiplied 32-bit pixels in a Cairo image surface,
// made on a loading thread and drawn on the page's. Cairo's reference counting is atomic, and a
// picture's pixels never change once it is made, so any thread may hold one.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::browser {

// The largest picture a page may load, pixels per side.
constexpr int kMaxPictureSide = 1024;

struct Picture {
    explicit Picture(cairo_surface_t* surface);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    cairo_surface_t* surface;
    int width;
    int height;
    size_t Bytes() const { return size_t(width) * size_t(height) * 4; }
};

// Decodes a PNG or JPEG file held in memory (told apart by their signatures). Null with a reason
// in *error for anything else, a damaged or truncated file, or a picture larger than
// kMaxPictureSide on a side; never throws, whatever the bytes. The work is bounded by the file's
// size and the picture's: a PNG's compressed data past its last row and its compressed text are
// never inflated, and a JPEG of more than kMaxJpegScans scans, or whose scans refine bits out of
// turn, is refused rather than decoded. Another thread may set *cancel (when given) to end a
// decoding under way early; it then fails with "cancelled".
std::shared_ptr<Picture> DecodePicture(const uint8_t* data, size_t size, std::string* error,
                                       const std::atomic<bool>* cancel = nullptr);

// The most scans a JPEG may have. A progressive picture has about ten; each scan is a pass over
// the whole picture, so that a file of many thousands of tiny scans would hold a thread for
// seconds.
constexpr int kMaxJpegScans = 1000;

}  // namespace platform::browser
