// Pictures for a page's images: PNG through the layer's libpng decoder, JPEG through
// libjpeg-turbo, both into premultiplied pixels that Cairo draws.
#include "Picture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
// After jpeglib.h: the codes of its messages.
#include <jerror.h>

#include "../gdiplus/gdiplus.h"
#include "platform/testing.h"

namespace platform::browser {

namespace {
std::atomic<size_t> g_livePictures{0};
}

Picture::Picture(cairo_surface_t* s)
    : surface(s), width(cairo_image_surface_get_width(s)), height(cairo_image_surface_get_height(s))
{
    g_livePictures.fetch_add(1, std::memory_order_relaxed);
}

Picture::~Picture()
{
    cairo_surface_destroy(surface);
    g_livePictures.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A surface for a picture of the given size, or null when it is too large or memory runs out.
cairo_surface_t* NewSurface(uint32_t width, uint32_t height, std::string* error)
{
    if (width == 0 || height == 0 || width > uint32_t(kMaxPictureSide) ||
        height > uint32_t(kMaxPictureSide)) {
        *error = "the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
        return nullptr;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        *error = "out of memory";
        return nullptr;
    }
    return surface;
}

// While a test holds the decodings, one waits here until the hold is lifted or its load is
// cancelled. The cancel flag is set without a notice, so the wait looks at it every few
// milliseconds; only held decodings (tests) ever wait.
std::mutex g_holdLock;
std::condition_variable g_holdWake;
std::atomic<bool> g_hold{false};  // changed under g_holdLock, read without it
std::atomic<size_t> g_held{0};
std::atomic<size_t> g_cancelledDecodes{0};

// The decoding still counts as held when this returns: the caller stops counting it only after
// counting it as cancelled, so that whoever sees no decoding held sees the cancelled ones counted.
void WaitWhileHeld(const std::atomic<bool>* cancel)
{
    g_held.fetch_add(1);
    std::unique_lock<std::mutex> hold(g_holdLock);
    while (g_hold && !(cancel && cancel->load()))
        g_holdWake.wait_for(hold, std::chrono::milliseconds(2));
}

// Asked at each step of a decoding, PNG or JPEG: false when its load has been cancelled, which
// ends the decoding there. `cancel` may be null (nothing can cancel the decoding).
bool GoOn(const std::atomic<bool>* cancel)
{
    bool held = g_hold.load(std::memory_order_relaxed);
    if (held)
        WaitWhileHeld(cancel);
    bool cancelled = cancel && cancel->load(std::memory_order_relaxed);
    if (cancelled)
        g_cancelledDecodes.fetch_add(1);
    if (held)
        g_held.fetch_sub(1);
    return !cancelled;
}

std::shared_ptr<Picture> DecodePng(const uint8_t* data, size_t size, std::string* error,
                                   const std::atomic<bool>* cancel)
{
    // The header's size is checked before the decoder allocates for it.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        *error = "damaged PNG picture";
        return nullptr;
    }
    uint32_t width = BigEndian32(data + 16), height = BigEndian32(data + 20);
    if (width > uint32_t(kMaxPictureSide) || height > uint32_t(kMaxPictureSide)) {
        *error = "the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
        return nullptr;
    }
    gdiplus::Picture straight;
    auto step = [](const void* context) {
        return GoOn(static_cast<const std::atomic<bool>*>(context));
    };
    Gdiplus::Status status = gdiplus::DecodePng(data, size, &straight, step, cancel);
    if (status != Gdiplus::Ok) {
        *error = status == Gdiplus::GenericError ? "cancelled" : "damaged PNG picture";
        return nullptr;
    }
    cairo_surface_t* surface = NewSurface(straight.width, straight.height, error);
    if (!surface)
        return nullptr;
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < straight.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
        const Gdiplus::ARGB* from = straight.pixels.get() + size_t(y) * straight.width;
        for (uint32_t x = 0; x < straight.width; ++x) {
            uint32_t p = from[x], a = p >> 24;
            auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 |
                     scale(p & 0xFF);
        }
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Picture>(surface);
}

// libjpeg reports errors through its error manager, which jumps back to the decoding.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// What the decoding keeps outside the frame that calls setjmp, so that nothing in that frame
// changes between setjmp and a longjmp, and nothing with a destructor is jumped over.
struct JpegDecoding {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    const uint8_t* data;
    size_t size;
    const std::atomic<bool>* cancel;
    cairo_surface_t* surface = nullptr;
    std::vector<uint8_t> row;  // one row of ink for a CMYK picture, before it becomes colour
    std::string* error;
};

JpegDecoding* DecodingOf(j_common_ptr info)
{
    return static_cast<JpegDecoding*>(info->client_data);
}

[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

[[noreturn]] void JpegFailWith(j_common_ptr info, const char* why)
{
    *DecodingOf(info)->error = why;
    JpegFail(info);
}

// libjpeg only warns where coded data is missing or cannot be decoded, and fills the gap with
// grey; such a picture is damaged, and a cut one is truncated. So is a picture whose scans refine
// bits of a coefficient out of turn (bits it already has, or not yet): no encoder writes one, its
// pixels are not the coded ones, and a scan repeated in that way would cost a pass over the whole
// picture each time for nothing. An arithmetic coder leaves out the zero bytes that would end its
// data, so a marker may come early in a whole scan; its data breaking off shows only in what
// follows, here stray bytes where the next segment should start (or bytes after the end, see
// RunJpeg). Other warnings leave every pixel as coded (stray bytes between segments of a Huffman
// coded picture or before the first scan, an unknown JFIF version or Adobe transform, a bad
// colour profile, unusual scan parameters) and are let pass.
void JpegMessage(j_common_ptr common, int level)
{
    if (level >= 0)
        return;  // trace output
    switch (common->err->msg_code) {
        case JWRN_JPEG_EOF:
            JpegFailWith(common, "truncated JPEG picture");
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
            JpegFailWith(common, "damaged JPEG picture");
        case JWRN_EXTRANEOUS_DATA: {
            const jpeg_decompress_struct& info = DecodingOf(common)->info;
            if (info.arith_code && info.input_scan_number > 0)
                JpegFailWith(common, "damaged JPEG picture");
            return;
        }
        default:
            return;
    }
}
void JpegQuiet(j_common_ptr) {}

// libjpeg's progress report, before each step of input (a row of blocks of a scan) and of
// output (a row of pixels): a cancelled load or a file of too many scans ends the decoding there.
void JpegProgress(j_common_ptr common)
{
    JpegDecoding* d = DecodingOf(common);
    if (!GoOn(d->cancel))
        JpegFailWith(common, "cancelled");
    // The reason is a literal: a string built here would be jumped over, never freed.
    static_assert(kMaxJpegScans == 1000, "the reason names the limit");
    if (d->info.input_scan_number > kMaxJpegScans)
        JpegFailWith(common, "the JPEG picture has more than 1000 scans");
}

// Ink to light, one channel: a value of 0 to 255 of each of the colour's ink and the black ink
// (or of what is left uncovered by them, in the inverted form Adobe's programs write).
inline uint32_t Uncovered(uint32_t ink, uint32_t black, bool inverted)
{
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    return (ink * black + 127) / 255;
}

bool RunJpeg(JpegDecoding* d)
{
    if (setjmp(d->errors.jump))
        return false;
    jpeg_mem_src(&d->info, d->data, static_cast<unsigned long>(d->size));
    jpeg_read_header(&d->info, TRUE);
    if (d->info.image_width > JDIMENSION(kMaxPictureSide) ||
        d->info.image_height > JDIMENSION(kMaxPictureSide)) {
        *d->error =
            "the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    // Opaque pixels in memory order B, G, R, A: Cairo's premultiplied format as it stands. The
    // library turns no ink into colour: a CMYK (or YCCK) picture comes out as ink, turned into
    // colour here row by row.
    bool ink = d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK;
    d->info.out_color_space = ink ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&d->info);
    d->surface = NewSurface(d->info.output_width, d->info.output_height, d->error);
    if (!d->surface)
        return false;
    if (ink)
        d->row.resize(size_t(d->info.output_width) * 4);
    cairo_surface_flush(d->surface);
    unsigned char* pixels = cairo_image_surface_get_data(d->surface);
    size_t stride = size_t(cairo_image_surface_get_stride(d->surface));
    while (d->info.output_scanline < d->info.output_height) {
        unsigned char* target = pixels + size_t(d->info.output_scanline) * stride;
        JSAMPROW row = ink ? d->row.data() : target;
        if (jpeg_read_scanlines(&d->info, &row, 1) != 1 || !ink)
            continue;
        auto* out = reinterpret_cast<uint32_t*>(target);
        bool inverted = d->info.saw_Adobe_marker;
        for (JDIMENSION x = 0; x < d->info.output_width; ++x) {
            const uint8_t* p = d->row.data() + size_t(x) * 4;
            out[x] = 0xFF000000u | Uncovered(p[0], p[3], inverted) << 16 |
                     Uncovered(p[1], p[3], inverted) << 8 | Uncovered(p[2], p[3], inverted);
        }
    }
    jpeg_finish_decompress(&d->info);
    // An arithmetic coded picture ends at its end marker (see JpegMessage): data after it is the
    // rest of a scan that a marker broke off.
    if (d->info.arith_code && d->info.src->bytes_in_buffer > 0) {
        *d->error = "damaged JPEG picture";
        return false;
    }
    cairo_surface_mark_dirty(d->surface);
    return true;
}

std::shared_ptr<Picture> DecodeJpeg(const uint8_t* data, size_t size, std::string* error,
                                    const std::atomic<bool>* cancel)
{
    JpegDecoding d;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = JpegFail;
    d.errors.manager.emit_message = JpegMessage;
    d.errors.manager.output_message = JpegQuiet;
    d.data = data;
    d.size = size;
    d.cancel = cancel;
    d.error = error;
    jpeg_create_decompress(&d.info);
    d.info.client_data = &d;
    d.progress = {};
    d.progress.progress_monitor = JpegProgress;
    d.info.progress = &d.progress;
    bool ok = RunJpeg(&d);
    jpeg_destroy_decompress(&d.info);
    if (!ok) {
        if (d.surface)
            cairo_surface_destroy(d.surface);
        if (error->empty())
            *error = "damaged JPEG picture";
        return nullptr;
    }
    return std::make_shared<Picture>(d.surface);
}

}  // namespace

std::shared_ptr<Picture> DecodePicture(const uint8_t* data, size_t size, std::string* error,
                                       const std::atomic<bool>* cancel)
{
    error->clear();
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
        return DecodePng(data, size, error, cancel);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, error, cancel);
    *error = "not a PNG or JPEG picture";
    return nullptr;
}

}  // namespace platform::browser

namespace platform::testing {

size_t LivePictures()
{
    return platform::browser::g_livePictures.load(std::memory_order_relaxed);
}

void HoldPictureDecodes(bool hold)
{
    using namespace platform::browser;
    {
        std::lock_guard<std::mutex> guard(g_holdLock);
        g_hold = hold;
    }
    g_holdWake.notify_all();
}

size_t HeldPictureDecodes()
{
    return platform::browser::g_held.load();
}

size_t CancelledPictureDecodes()
{
    return platform::browser::g_cancelledDecodes.load();
}

}  // namespace platform::testing
