// PNG pictures for the browser's tests whose compressed data would cost far more to inflate than
// their pixels need, each under the 1 MB a body may have: the rows followed by a gigabyte of
// zeros in the same compressed stream, or by compressed text. Written with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../gdiplus/pictures.h"

namespace pngtest {

namespace detail {

// A zlib stream of `data` followed by `zeroMiB` MiB of zeros. The zeros are compressed once, a
// MiB at a time, after a full flush (which forgets what came before and ends on a byte), so
// that the same bytes code every further MiB; the check value counts them all.
inline std::vector<uint8_t> ZlibThenZeros(const std::vector<uint8_t>& data, size_t zeroMiB)
{
    constexpr size_t kMiB = size_t(1) << 20;
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> buffer(kMiB);
    auto run = [&](const uint8_t* in, size_t size, int flush) {
        std::vector<uint8_t> out;
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = uInt(size);
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    std::vector<uint8_t> stream = run(data.data(), data.size(), Z_FULL_FLUSH);
    const std::vector<uint8_t> zeros(kMiB, 0);
    const std::vector<uint8_t> mib = run(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    std::vector<uint8_t> end = run(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    uLong check = adler32(1, data.data(), uInt(data.size()));
    const uLong zerosCheck = adler32(1, zeros.data(), uInt(zeros.size()));
    for (size_t i = 0; i < zeroMiB; ++i) {
        stream.insert(stream.end(), mib.begin(), mib.end());
        check = adler32_combine(check, zerosCheck, z_off_t(kMiB));
    }
    end.resize(end.size() - 4);  // the check value of what was compressed only once
    stream.insert(stream.end(), end.begin(), end.end());
    PutBigEndian(&stream, uint32_t(check));
    return stream;
}

inline std::vector<uint8_t> Header(int width, int height)
{
    std::vector<uint8_t> header;
    PutBigEndian(&header, uint32_t(width));
    PutBigEndian(&header, uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    return header;
}

// The rows of an 8-bit RGBA picture of one colour, each after its filter byte (none).
inline std::vector<uint8_t> Rows(int width, int height, uint32_t argb)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.insert(raw.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                                   uint8_t(argb >> 24)});
    }
    return raw;
}

inline std::string File(const std::vector<uint8_t>& png)
{
    return std::string(png.begin(), png.end());
}

}  // namespace detail

// A PNG of one colour whose compressed pixel data goes on past its last row with `zeroMiB` MiB
// of zeros (930 MiB fit in 1 MB).
inline std::string RowsThenZeros(int width, int height, uint32_t argb, size_t zeroMiB)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(&png, "IHDR", detail::Header(width, height));
    PutChunk(&png, "IDAT", detail::ZlibThenZeros(detail::Rows(width, height, argb), zeroMiB));
    PutChunk(&png, "IEND", {});
    return detail::File(png);
}

// A PNG of one colour that carries `chunks` compressed text chunks (zTXt and iTXt in turn), each
// of `zeroMiB` MiB of zeros, before its pixels.
inline std::string CompressedText(int width, int height, uint32_t argb, int chunks, size_t zeroMiB)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(&png, "IHDR", detail::Header(width, height));
    const std::vector<uint8_t> text = detail::ZlibThenZeros({}, zeroMiB);
    for (int i = 0; i < chunks; ++i) {
        bool international = i % 2;
        // The keyword and its end, then for iTXt the compression flag, then the method (zlib);
        // iTXt's empty language tag and translated keyword follow.
        std::vector<uint8_t> chunk = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
        if (international)
            chunk.insert(chunk.end(), {1, 0, 0, 0});
        else
            chunk.push_back(0);
        chunk.insert(chunk.end(), text.begin(), text.end());
        PutChunk(&png, international ? "iTXt" : "zTXt", chunk);
    }
    std::vector<uint8_t> rows = detail::Rows(width, height, argb);
    PutChunk(&png, "IDAT", StoredZlib(rows));
    PutChunk(&png, "IEND", {});
    return detail::File(png);
}

}  // namespace pngtest
