// PNG decoding with libpng, into straight 8-bit ARGB. The file is handed to libpng's progressive
// reader piece by piece, so that the decoding can be asked between steps whether to go on, and
// ends its inflating at the picture's last row: compressed data past it is never expanded.
#include <algorithm>
#include <csetjmp>
#include <new>

#include <png.h>

#include "gdiplus.h"

using namespace Gdiplus;
using platform::gdiplus::DecodeStep;

namespace {

// How much of the file libpng is handed at once at first, between two questions whether to go
// on: a piece costs the rows its compressed data holds, or checking its bytes (past the last row,
// or in chunks passed over). Later pieces are as large as all the file handed before them:
// libpng gathers a chunk other than the pixels' whole before it reads it, copying what it has
// gathered at each piece, so that pieces of one size would cost a large chunk the square of its
// size.
constexpr size_t kFirstPiece = 16384;

// libpng's own handlers print; a damaged picture is an ordinary result here.
void FailQuietly(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void WarnQuietly(png_structp, png_const_charp) {}

// What the decoding keeps outside the frame that calls setjmp, so that nothing in that frame
// changes between setjmp and a longjmp, and nothing with a destructor is jumped over.
struct Decoding {
    const uint8_t* data;
    size_t size;
    size_t offset = 0;  // how much of the file libpng has been handed
    DecodeStep step;
    const void* context;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Status failure = InvalidParameter;
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<ARGB[]> pixels;
    int lastPass = 0;       // the pass whose rows complete the picture: 6 when interlaced
    bool rowsDone = false;  // the last pass's last row has come
    bool ended = false;     // the end chunk has been read
};

Decoding* DecodingOf(png_structp png)
{
    return static_cast<Decoding*>(png_get_progressive_ptr(png));
}

// Allocates the pixels; false (with the failure noted) when the picture is too large or memory
// runs out.
bool Allocate(Decoding* d)
{
    if (d->width == 0 || d->height == 0 || d->width > platform::gdiplus::kMaxSide ||
        d->height > platform::gdiplus::kMaxSide ||
        uint64_t(d->width) * d->height > platform::gdiplus::kMaxPixels) {
        d->failure = OutOfMemory;
        return false;
    }
    // Not zero-filled: the first pass writes every pixel (the later ones refine it), and a
    // picture whose last pass's last row never comes is no picture (see RowRead).
    d->pixels.reset(new (std::nothrow) ARGB[size_t(d->width) * d->height]);
    if (!d->pixels) {
        d->failure = OutOfMemory;
        return false;
    }
    return true;
}

// The header has been read: the transforms are chosen and the pixels allocated. Called inside
// libpng, which a failure leaves by png_error.
void HeaderRead(png_structp png, png_infop info)
{
    Decoding* d = DecodingOf(png);
    int colorType = png_get_color_type(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    // Every kind of picture becomes 8-bit B, G, R, A in memory, which is 0xAARRGGBB read as a
    // little-endian 32-bit value. No gamma is applied: the values stay the file's own.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // With the interlace handled here, every pass calls for every row of the picture, in order.
    d->lastPass = png_set_interlace_handling(png) > 1 ? 6 : 0;
    png_read_update_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != size_t(d->width) * 4 || !Allocate(d))
        png_error(png, "cannot decode");
}

// A row of a pass has been decoded (null where the pass has no pixels in it): its pixels go to
// their places in the picture's row. The decoding is asked first whether to go on. libpng reads
// on to the end chunk after compressed data that ends early, so the picture is whole only once
// the last pass's last row has come.
void RowRead(png_structp png, png_bytep row, png_uint_32 number, int pass)
{
    Decoding* d = DecodingOf(png);
    if (d->step && !d->step(d->context)) {
        d->failure = GenericError;
        png_error(png, "stopped");
    }
    if (number >= d->height)
        png_error(png, "cannot decode");
    auto* target = reinterpret_cast<png_bytep>(d->pixels.get() + size_t(number) * d->width);
    png_progressive_combine_row(png, target, row);
    d->rowsDone = pass == d->lastPass && number == d->height - 1;
}

void EndRead(png_structp png, png_infop)
{
    DecodingOf(png)->ended = true;
}

// Runs libpng over the bytes, up to the end chunk. Only the pointer to the decoding lives in this
// frame, because libpng reports errors by longjmp back to it.
bool Run(Decoding* d)
{
    if (setjmp(png_jmpbuf(d->png)))
        return false;
    // Of the chunks besides the header, the pixels and the end, only the palette and the
    // transparency are used. The others (text, colour profiles, gamma) are passed over without
    // being parsed, so that compressed text costs no inflating either.
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_progressive_read_fn(d->png, d, HeaderRead, RowRead, EndRead);
    while (!d->ended && d->offset < d->size) {
        if (d->step && !d->step(d->context)) {
            d->failure = GenericError;
            return false;
        }
        size_t piece = std::min(std::max(kFirstPiece, d->offset), d->size - d->offset);
        png_process_data(d->png, d->info, const_cast<png_bytep>(d->data + d->offset), piece);
        d->offset += piece;
    }
    // The chunks after the pixels are read as well: a file cut off before its end is truncated.
    return d->ended && d->rowsDone;
}

}  // namespace

namespace platform::gdiplus {

Status DecodePng(const uint8_t* data, size_t size, Picture* picture, DecodeStep step,
                 const void* context)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return InvalidParameter;
    Decoding d;
    d.data = data;
    d.size = size;
    d.step = step;
    d.context = context;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailQuietly, WarnQuietly);
    if (!d.png)
        return OutOfMemory;
    d.info = png_create_info_struct(d.png);
    if (!d.info) {
        png_destroy_read_struct(&d.png, nullptr, nullptr);
        return OutOfMemory;
    }
    bool ok = Run(&d);
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    if (!ok)
        return d.failure;
    picture->width = d.width;
    picture->height = d.height;
    picture->pixels = std::move(d.pixels);
    return Ok;
}

}  // namespace platform::gdiplus
