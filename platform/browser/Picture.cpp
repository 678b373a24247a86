// Pictures for a page's images: PNG through the layer's libpng decoder, JPEG through
// libjpeg-turbo, both into premultiplied pixels that Cairo draws.
#include "Picture.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "../gdiplus/gdiplus.h"
#include "platform/testing.h"

namespace platform::browser {

namespace {
std::atomic<size_t> g_livePictures{0};
}

Picture::Picture(cairo_surface_t* s)
    : surface(s),
      width(cairo_image_surface_get_width(s)),
      height(cairo_image_surface_get_height(s))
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

std::shared_ptr<Picture> DecodePng(const uint8_t* data, size_t size, std::string* error)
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
    if (gdiplus::DecodePng(data, size, &straight) != Gdiplus::Ok) {
        *error = "damaged PNG picture";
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

void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void JpegQuiet(j_common_ptr) {}

// What the decoding keeps outside the frame that calls setjmp, so that nothing in that frame
// changes between setjmp and a longjmp, and nothing with a destructor is jumped over.
struct JpegDecoding {
    jpeg_decompress_struct info;
    JpegErrors errors;
    const uint8_t* data;
    size_t size;
    cairo_surface_t* surface = nullptr;
    std::string* error;
};

bool RunJpeg(JpegDecoding* d)
{
    if (setjmp(d->errors.jump))
        return false;
    jpeg_mem_src(&d->info, d->data, static_cast<unsigned long>(d->size));
    jpeg_read_header(&d->info, TRUE);
    if (d->info.image_width > JDIMENSION(kMaxPictureSide) ||
        d->info.image_height > JDIMENSION(kMaxPictureSide)) {
        *d->error = "the picture is larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    // Opaque pixels in memory order B, G, R, A: Cairo's premultiplied format as it stands.
    d->info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d->info);
    d->surface = NewSurface(d->info.output_width, d->info.output_height, d->error);
    if (!d->surface)
        return false;
    cairo_surface_flush(d->surface);
    unsigned char* pixels = cairo_image_surface_get_data(d->surface);
    size_t stride = size_t(cairo_image_surface_get_stride(d->surface));
    while (d->info.output_scanline < d->info.output_height) {
        JSAMPROW row = pixels + size_t(d->info.output_scanline) * stride;
        jpeg_read_scanlines(&d->info, &row, 1);
    }
    jpeg_finish_decompress(&d->info);
    cairo_surface_mark_dirty(d->surface);
    return true;
}

std::shared_ptr<Picture> DecodeJpeg(const uint8_t* data, size_t size, std::string* error)
{
    JpegDecoding d;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = JpegFail;
    d.errors.manager.output_message = JpegQuiet;
    d.data = data;
    d.size = size;
    d.error = error;
    jpeg_create_decompress(&d.info);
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

std::shared_ptr<Picture> DecodePicture(const uint8_t* data, size_t size, std::string* error)
{
    error->clear();
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
        return DecodePng(data, size, error);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, error);
    *error = "not a PNG or JPEG picture";
    return nullptr;
}

}  // namespace platform::browser

namespace platform::testing {

size_t LivePictures()
{
    return platform::browser::g_livePictures.load(std::memory_order_relaxed);
}

}  // namespace platform::testing
