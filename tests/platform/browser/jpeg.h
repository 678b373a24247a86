// JPEG pictures for the browser's tests and fuzz target, written with libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace jpegtest {

namespace detail {

// Compresses a picture of width x height pixels, each `components` samples in `space`, at
// quality 95. `configure` adjusts the coding after libjpeg's defaults are set; `fill` writes
// line y's samples into `row` (width * components bytes). The file is returned whole.
inline std::string Compress(int width, int height, int components, J_COLOR_SPACE space,
                            const std::function<void(jpeg_compress_struct&)>& configure,
                            const std::function<void(int y, uint8_t* row)>& fill)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    // Choosing the coded colour space resets the Adobe marker's flag, so the caller's changes
    // come before the quality, which only scales the quantisation tables.
    configure(info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    while (info.next_scanline < info.image_height) {
        fill(int(info.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// Fills a line of RGB samples from rgb(x, y) as 0xRRGGBB.
inline std::function<void(int, uint8_t*)> RgbLines(int width,
                                                   const std::function<uint32_t(int, int)>& rgb)
{
    return [width, &rgb](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            uint32_t c = rgb(x, y);
            row[size_t(x) * 3] = uint8_t(c >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(c);
        }
    };
}

}  // namespace detail

// A JPEG of the given size whose pixel (x, y) is rgb(x, y) as 0xRRGGBB; baseline, or
// progressive when asked.
inline std::string Encode(int width, int height, const std::function<uint32_t(int, int)>& rgb,
                          bool progressive = false)
{
    return detail::Compress(
        width, height, 3, JCS_RGB,
        [progressive](jpeg_compress_struct& info) {
            if (progressive)
                jpeg_simple_progression(&info);
        },
        detail::RgbLines(width, rgb));
}

// A JPEG of ink whose pixel (x, y) is cmyk(x, y) as 0xCCMMYYKK, each byte an ink's amount
// (255 is full), coded as `coded` (JCS_CMYK or JCS_YCCK). With `adobe` it is written as Adobe's
// programs write it: an Adobe marker, and every value inverted (255 is no ink); without, plain
// CMYK with no such marker.
inline std::string EncodeInk(int width, int height, const std::function<uint32_t(int, int)>& cmyk,
                             J_COLOR_SPACE coded, bool adobe)
{
    return detail::Compress(
        width, height, 4, JCS_CMYK,
        [coded, adobe](jpeg_compress_struct& info) {
            jpeg_set_colorspace(&info, coded);
            info.write_Adobe_marker = adobe ? TRUE : FALSE;
        },
        [width, adobe, &cmyk](int y, uint8_t* row) {
            for (int x = 0; x < width; ++x) {
                uint32_t c = cmyk(x, y);
                for (int i = 0; i < 4; ++i) {
                    uint8_t amount = uint8_t(c >> (24 - 8 * i));
                    row[size_t(x) * 4 + size_t(i)] = adobe ? uint8_t(255 - amount) : amount;
                }
            }
        });
}

// A JPEG as its header (the segments up to the first table or scan) and its scans, each with
// the tables written just before it; the end marker is left out.
struct Scans {
    std::string header;
    std::vector<std::string> scans;

    std::string File() const
    {
        std::string file = header;
        for (const std::string& scan : scans)
            file += scan;
        return file + "\xFF\xD9";
    }
};

// Splits a JPEG without restart markers: each scan ends where a marker follows its coded data
// (0xFF 0x00 is a coded 0xFF).
inline Scans Split(const std::string& file)
{
    const std::vector<uint8_t> jpeg(file.begin(), file.end());
    auto length = [&](size_t at) { return size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]; };
    size_t at = 2;
    // 0xC4 and 0xCC: Huffman or arithmetic coding tables.
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xC4 && jpeg[at + 1] != 0xCC &&
           jpeg[at + 1] != 0xDA)
        at += 2 + length(at);
    Scans split;
    split.header.assign(file, 0, at);
    size_t start = at;
    while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xD9) {
        bool scan = jpeg[at + 1] == 0xDA;
        at += 2 + length(at);
        if (!scan)
            continue;
        while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00))
            ++at;
        split.scans.push_back(file.substr(start, at - start));
        start = at;
    }
    return split;
}

// A progressive JPEG of `scans` scans that all decode to the one picture Encode would give: a
// first pass of four scans, each coding its coefficients to full precision (the DC of every
// component, then each component's AC), is repeated, its scans taken in turn, as a file of
// repeated scans would (no encoder writes one: the scans are copied byte for byte).
inline std::string EncodeScans(int width, int height, const std::function<uint32_t(int, int)>& rgb,
                               int scans)
{
    static const jpeg_scan_info kScript[] = {
        {3, {0, 1, 2}, 0, 0, 0, 0},
        {1, {0}, 1, 63, 0, 0},
        {1, {1}, 1, 63, 0, 0},
        {1, {2}, 1, 63, 0, 0},
    };
    const Scans pass = Split(detail::Compress(
        width, height, 3, JCS_RGB,
        [](jpeg_compress_struct& info) {
            info.scan_info = kScript;
            info.num_scans = 4;
        },
        detail::RgbLines(width, rgb)));
    Scans file{pass.header, {}};
    for (int i = 0; i < scans && !pass.scans.empty(); ++i)
        file.scans.push_back(pass.scans[size_t(i) % pass.scans.size()]);
    return file.File();
}

// A progressive JPEG (Encode's) whose last scan, a refinement of the brightness's last bit, is
// repeated until the file has `scans` scans: a progression no encoder writes, each repetition a
// pass over the whole picture that refines nothing.
inline std::string EncodeRepeatedRefinement(int width, int height,
                                            const std::function<uint32_t(int, int)>& rgb, int scans)
{
    Scans file = Split(Encode(width, height, rgb, true));
    while (!file.scans.empty() && file.scans.size() < size_t(scans))
        file.scans.push_back(file.scans.back());
    return file.File();
}

// A JPEG as Encode would write it, but arithmetic coded.
inline std::string EncodeArithmetic(int width, int height,
                                    const std::function<uint32_t(int, int)>& rgb,
                                    bool progressive = false)
{
    return detail::Compress(
        width, height, 3, JCS_RGB,
        [progressive](jpeg_compress_struct& info) {
            info.arith_code = TRUE;
            if (progressive)
                jpeg_simple_progression(&info);
        },
        detail::RgbLines(width, rgb));
}

}  // namespace jpegtest
