// The web browser's picture decoding (PNG and JPEG, as fetched for a page's images): whatever
// the bytes, it either fails with a reason or gives a picture of at most 1024 pixels a side
// whose every pixel is validly premultiplied.
//
// Blind mutation rarely gets past a JPEG's headers, so the first byte chooses how the rest is
// used: as a file as it stands; as the coded data of a valid progressive JPEG's first scan (its
// headers kept); or as bytes laid over that JPEG from a chosen offset.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../platform/browser/Picture.h"
#include "../tests/platform/browser/jpeg.h"

namespace {

std::vector<uint8_t> g_jpeg;  // a valid picture to start from
size_t g_scanStart = 0;       // where the first scan's coded data starts

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "picture_fuzz: %s\n", what);
        std::abort();
    }
}

std::vector<uint8_t> Template()
{
    std::string jpeg = jpegtest::Encode(
        24, 17, [](int x, int y) { return uint32_t(x * 0x0B0701 + y * 0x0D0503); }, true);
    return std::vector<uint8_t>(jpeg.begin(), jpeg.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_jpeg = Template();
    // The first start-of-scan marker: its length field, then the coded data.
    for (size_t i = 0; i + 3 < g_jpeg.size(); ++i)
        if (g_jpeg[i] == 0xFF && g_jpeg[i + 1] == 0xDA) {
            g_scanStart = i + 2 + (size_t(g_jpeg[i + 2]) << 8 | g_jpeg[i + 3]);
            break;
        }
    Check(g_scanStart > 0 && g_scanStart < g_jpeg.size(), "the template has no scan");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes;
    switch (data[0] % 3) {
        case 0:
            bytes.assign(data + 1, data + size);
            break;
        case 1:
            bytes.assign(g_jpeg.begin(), g_jpeg.begin() + long(g_scanStart));
            bytes.insert(bytes.end(), data + 1, data + size);
            bytes.insert(bytes.end(), {0xFF, 0xD9});
            break;
        default: {
            bytes = g_jpeg;
            size_t at = size > 2 ? (size_t(data[1]) << 8 | data[2]) % bytes.size() : 0;
            for (size_t i = 3; i < size && at < bytes.size(); ++i, ++at)
                bytes[at] = data[i];
            break;
        }
    }
    std::string error;
    auto picture = platform::browser::DecodePicture(bytes.data(), bytes.size(), &error);
    if (!picture) {
        Check(!error.empty(), "a failure without a reason");
        return 0;
    }
    Check(picture->width >= 1 && picture->height >= 1 &&
              picture->width <= platform::browser::kMaxPictureSide &&
              picture->height <= platform::browser::kMaxPictureSide,
          "a picture of a size out of bounds");
    const unsigned char* pixels = cairo_image_surface_get_data(picture->surface);
    int stride = cairo_image_surface_get_stride(picture->surface);
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const unsigned char* p = pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
            Check(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3], "a pixel not premultiplied");
        }
    return 0;
}
